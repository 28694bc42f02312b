#include "chart_png/chart_png.h"

#include "core/files.h"
#include "core/json.h"

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

namespace chart_png {
namespace {

constexpr const char* kInvalidSignature = "invalid png signature";
constexpr const char* kChunkPastEnd = "png chunk length exceeds file size";
constexpr const char* kEmptyPayload = "empty chart data payload";
constexpr const char* kInflateFailed = "failed to inflate chart data: {}";
constexpr const char* kJsonFailed = "failed to parse chart data json";
constexpr const char* kLegacyJsonFailed = "failed to parse legacy chart data json";
constexpr const char* kUnknownVersion = "unknown chart data codec version: 0x{:02x}";
constexpr const char* kReadFailed = "failed to read png file: {}";

// Length, type and CRC around every chunk's data.
constexpr std::size_t kChunkFrame = 12;
constexpr std::size_t kInflateBuffer = 32 * 1024;

std::uint32_t read_be32(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

// Calls visit(type, data) for every chunk, as views into the bytes, so that
// finding the chart chunk copies nothing else. A declared length is only
// trusted after it is compared with the bytes actually present, and the
// comparison is written so that no sum can wrap.
template <typename Visit>
core::Status for_each_chunk(std::string_view bytes, Visit&& visit) {
    if (bytes.size() < ChartPng::signature.size() || bytes.substr(0, ChartPng::signature.size()) != ChartPng::signature) {
        return core::fail(kInvalidSignature);
    }
    std::size_t at = ChartPng::signature.size();
    while (bytes.size() - at >= kChunkFrame) {
        const std::uint32_t length = read_be32(bytes, at);
        if (length > bytes.size() - at - kChunkFrame) return core::fail(kChunkPastEnd);
        visit(bytes.substr(at + 4, 4), bytes.substr(at + 8, length));
        at += kChunkFrame + length;
    }
    return {};
}

// Inflates a zlib stream up to its end, refusing output beyond the cap
// before it is stored. Bytes after the end of the stream are ignored.
core::Result<std::string> inflate_bounded(std::string_view stream) {
    z_stream z{};
    if (const int rc = inflateInit(&z); rc != Z_OK) return core::fail(kInflateFailed, zError(rc));
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};

    std::string inflated;
    char buffer[kInflateBuffer];
    std::string_view unread = stream;
    while (true) {
        // avail_in is 32 bits wide, a payload need not be.
        if (z.avail_in == 0 && !unread.empty()) {
            const std::size_t take = std::min<std::size_t>(unread.size(), UINT_MAX);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(unread.data()));
            z.avail_in = static_cast<uInt>(take);
            unread.remove_prefix(take);
        }
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof buffer - z.avail_out;
        if (produced > ChartDataCodec::max_inflated_bytes - inflated.size()) {
            return core::fail(kInflateFailed, "inflated size exceeds the 64 MiB limit");
        }
        inflated.append(buffer, produced);
        if (rc == Z_STREAM_END) return inflated;
        if (rc == Z_OK) continue;
        // With fresh output room and input refilled above, no progress
        // means every byte was consumed before the stream's end.
        if (rc == Z_BUF_ERROR) return core::fail(kInflateFailed, "unexpected end of zlib stream");
        if (rc == Z_NEED_DICT) return core::fail(kInflateFailed, "zlib stream needs a preset dictionary");
        return core::fail(kInflateFailed, z.msg ? z.msg : zError(rc));
    }
}

core::Result<core::Json> parse_chart_json(std::string_view text, std::string_view failure) {
    auto parsed = core::read_json(text, ChartDataCodec::max_json_depth);
    if (!parsed.ok()) return core::fail("{}: {}", failure, parsed.error());
    return parsed;
}

// The data of the first chart chunk, as a view into the picture. The walk
// goes on past it: a picture whose later chunks run past the end is damaged
// and refused as a whole.
core::Result<std::optional<std::string_view>> find_chart_payload(std::string_view png_bytes) {
    std::optional<std::string_view> payload;
    TRY(for_each_chunk(png_bytes, [&](std::string_view type, std::string_view data) {
        if (!payload && type == ChartPng::chart_data_chunk_type) payload = data;
    }));
    return payload;
}

}  // namespace

core::Result<std::vector<PngChunk>> parse_png_chunks(std::string_view png_bytes) {
    std::vector<PngChunk> chunks;
    TRY(for_each_chunk(png_bytes, [&](std::string_view type, std::string_view data) {
        chunks.push_back(PngChunk{std::string(type), std::string(data)});
    }));
    return chunks;
}

core::Result<std::optional<std::string>> extract_chart_payload_bytes(std::string_view png_bytes) {
    const std::optional<std::string_view> payload = TRY(find_chart_payload(png_bytes));
    if (!payload) return std::optional<std::string>{};
    return std::optional<std::string>{std::string(*payload)};
}

core::Result<core::Json> decode_chart_data_codec_bytes(std::string_view payload) {
    if (payload.empty()) return core::fail(kEmptyPayload);
    const auto form = static_cast<unsigned char>(payload.front());
    if (form == ChartDataCodec::version_1) {
        const std::string text = TRY(inflate_bounded(payload.substr(1)));
        return parse_chart_json(text, kJsonFailed);
    }
    // The first byte selects the form, so leading blanks are an unknown
    // version rather than legacy JSON.
    if (form == '{' || form == '[') return parse_chart_json(payload, kLegacyJsonFailed);
    return core::fail(kUnknownVersion, static_cast<unsigned>(form));
}

core::Result<std::optional<core::Json>> extract_chart_data_from_png_bytes(std::string_view png_bytes) {
    const std::optional<std::string_view> payload = TRY(find_chart_payload(png_bytes));
    if (!payload) return std::optional<core::Json>{};
    core::Json chart_data = TRY(decode_chart_data_codec_bytes(*payload));
    return std::optional<core::Json>{std::move(chart_data)};
}

core::Result<std::optional<core::Json>> extract_chart_data_from_png_path(const std::filesystem::path& path) {
    // Relative to what? The Hub's working folder means nothing to the caller.
    if (!path.is_absolute()) return core::fail(kReadFailed, "the path is not absolute");
    auto file = core::BoundedFile::open(path, kMaxChartPngFileBytes);
    if (!file.ok()) return core::fail(kReadFailed, file.error());
    auto head = file->read(ChartPng::signature.size());
    if (!head.ok()) return core::fail(kReadFailed, head.error());
    if (*head != ChartPng::signature) return core::fail("invalid png signature");
    auto rest = file->read_rest();
    if (!rest.ok()) return core::fail(kReadFailed, rest.error());
    return extract_chart_data_from_png_bytes(*head + *rest);
}

std::optional<std::pair<double, double>> canvas_dimensions_from_chart_data(const core::Json& chart_data) {
    if (!chart_data.is_object()) return std::nullopt;
    const auto canvas = chart_data.find("canvas");
    if (canvas == chart_data.end() || !canvas->is_object()) return std::nullopt;
    const auto width = canvas->find("width");
    const auto height = canvas->find("height");
    if (width == canvas->end() || height == canvas->end()) return std::nullopt;
    if (!width->is_number() || !height->is_number()) return std::nullopt;
    const double w = width->get<double>();
    const double h = height->get<double>();
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    return std::pair{w, h};
}

}  // namespace chart_png
