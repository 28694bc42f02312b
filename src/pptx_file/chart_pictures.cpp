/*
 * Turns chart references, tag payloads and slide edits from text into values and back, without
 * touching a package itself. A reference is split into file, slide and shape ids, and a payload
 * goes from base64 through the chart codec to JSON. When a chart is replaced, merge_tags combines
 * its tags with those already there, and apply_edits makes all splices of a slide in one pass over
 * offsets taken from the unedited text.
 */
#include "pptx_file/chart_pictures.h"

#include "chart_png/chart_png.h"
#include "core/text.h"
#include "crypto/crypto.h"
#include "pptx_file/numbers.h"

#include <fmt/format.h>

#include <algorithm>

namespace pptx_file {
namespace {

constexpr std::string_view kFileRefPrefix = "pptx-file:";

constexpr std::string_view kNotAFileRef =
    "{} is not a presentation chart ref. Expected pptx-file:<file>/<slide id>/<shape id>, as returned by "
    "list_charts with file_path.";

}  // namespace

std::string_view source_name(ChartSource source) {
    switch (source) {
        case ChartSource::tags: return "tags";
        case ChartSource::png: return "png";
        case ChartSource::none: break;
    }
    return {};
}

std::string_view payload_status(const ChartInfo& info) {
    // Goes by from_tags and not by the marker, so a marked picture whose payload failed to decode
    // counts as "png" if the image has the data, else as "missing".
    if (info.from_tags) return info.png_has_data ? "tags+png" : "tags";
    if (info.png_has_data) return "png";
    return info.tagged ? "missing" : "none";
}

core::Result<FileChartRef> FileChartRef::parse(std::string_view text) {
    const std::string trimmed(core::trim_unicode_whitespace(core::to_utf8_lossy(text)));
    std::string_view rest = trimmed;
    if (rest.starts_with(kFileRefPrefix)) rest.remove_prefix(kFileRefPrefix.size());
    std::vector<std::string_view> pieces;
    // Empty pieces are kept, so "f1/256/4" gives three pieces while "f1/256/4/" gives four and is
    // refused. A file id can therefore hold no slash.
    for (std::size_t from = 0;;) {
        const std::size_t slash = rest.find('/', from);
        pieces.push_back(rest.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
        if (slash == std::string_view::npos) break;
        from = slash + 1;
    }
    if (pieces.size() != 3) return core::fail(fmt::runtime(kNotAFileRef), text);
    const auto slide_id = parse_u32(pieces[1]);
    if (!slide_id) return core::fail("{}: slide id must be a number.", text);
    const auto shape_id = parse_u32(pieces[2]);
    if (!shape_id) return core::fail("{}: shape id must be a number.", text);
    if (pieces[0].empty()) return core::fail("{}: the file id is empty.", text);
    return FileChartRef{std::string(pieces[0]), *slide_id, *shape_id};
}

std::string FileChartRef::to_ref() const { return fmt::format("{}{}/{}/{}", kFileRefPrefix, file_id, slide_id, shape_id); }

core::Result<core::Json> decode_tag_payload(std::string_view text) {
    const std::string valid = core::to_utf8_lossy(text);
    auto bytes = crypto::base64_decode(core::trim_unicode_whitespace(valid));
    if (!bytes.ok()) return core::fail("payload is not base64: {}", bytes.error());
    return chart_png::decode_chart_data_codec_bytes(*bytes);
}

std::vector<Tag> merge_tags(std::vector<Tag> tags, const std::vector<Tag>& updates) {
    for (const Tag& update : updates) {
        const auto same = std::find_if(tags.begin(), tags.end(),
                                       [&](const Tag& tag) { return core::iequals_ascii(tag.first, update.first); });
        if (same != tags.end()) {
            same->second = update.second;
        } else {
            tags.push_back(update);
        }
    }
    return tags;
}

std::string apply_edits(std::string_view text, std::vector<TextEdit> edits) {
    std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
        // Sorts from the back of the text to the front. At an equal begin the longer range goes
        // first, so an insertion at 20 is made after the replacement of [20, 30) and ends up in
        // front of it.
        return std::pair(a.begin, a.end) > std::pair(b.begin, b.end);
    });
    std::string out(text);
    for (const TextEdit& edit : edits) {
        // Offsets past the end are pulled back to it, and an end before its begin makes a plain
        // insertion, so replace() never gets a position out of range and cannot throw for it.
        const std::size_t begin = std::min(edit.begin, out.size());
        const std::size_t end = std::clamp(edit.end, begin, out.size());
        out.replace(begin, end - begin, edit.text);
    }
    return out;
}

}  // namespace pptx_file
