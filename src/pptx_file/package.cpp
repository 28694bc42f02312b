// The package's parts: lookups, replacement and fresh names, relationships,
// the slide list and the content types.
#include "pptx_file/package.h"

#include "core/text.h"
#include "pptx_file/xml_scan.h"

#include <limits>
#include <unordered_set>

namespace pptx_file {
namespace {

// Answers questions about the package, and edits it, by scanning the part list and the XML text
// inside the parts; nothing is cached, so a change made through set_part is seen by the next call.
// Slide listing joins two parts: the ids in presentation.xml are matched against that part's
// relationships to find each slide's part name. The content type methods read the current XML,
// build a changed copy and store it through set_part. Failures travel back as core::Result errors.
constexpr std::string_view kContentTypes = "[Content_Types].xml";
constexpr std::string_view kPresentation = "ppt/presentation.xml";

bool any_attribute_iequals(const std::vector<Attributes>& found, std::string_view key, std::string_view value) {
    return std::any_of(found.begin(), found.end(), [&](const Attributes& attributes) {
        const std::string* have = find_attribute(attributes, key);
        return have != nullptr && core::iequals_ascii(*have, value);
    });
}

// The range is checked before the cast: 4294967296 would otherwise wrap to id 0. A missing,
// malformed or too large id gives nullopt, and slides() then skips the entry.
std::optional<std::uint32_t> slide_id(const XmlTag& tag) {
    const auto text = attr(tag, "id");
    if (!text) return std::nullopt;
    const auto number = core::parse_unsigned_decimal(*text);
    if (!number || *number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*number);
}

}  // namespace

PartBytes Package::part(std::string_view name) const {
    for (const Part& part : parts_) {
        if (part.name == name) return part.bytes;
    }
    return nullptr;
}

core::Result<std::string_view> Package::part_str(std::string_view name) const {
    for (const Part& part : parts_) {
        if (part.name != name) continue;
        if (!core::is_valid_utf8(*part.bytes)) return core::fail("{} is not UTF-8", name);
        return std::string_view(*part.bytes);
    }
    return core::fail("the package has no {}", name);
}

void Package::set_part(std::string_view name, std::string bytes) {
    set_part(name, std::make_shared<const std::string>(std::move(bytes)));
}

void Package::set_part(std::string_view name, PartBytes bytes) {
    // Keeps Part::bytes non-null, which part_str relies on when it dereferences the pointer
    // unchecked.
    if (!bytes) bytes = std::make_shared<const std::string>();
    for (Part& part : parts_) {
        if (part.name == name) {
            // Only this package's pointer changes; copies of the package still hold the old
            // buffer.
            part.bytes = std::move(bytes);
            return;
        }
    }
    parts_.push_back(Part{std::string(name), std::move(bytes)});
}

// The name is not reserved: two calls with no set_part between them return the same one. With
// "ppt/media/Image1.png" present, prefix "ppt/media/image" and suffix ".png" give
// "ppt/media/image2.png".
std::string Package::unused_part_name(std::string_view prefix, std::string_view suffix) const {
    std::unordered_set<std::string> taken;
    taken.reserve(parts_.size());
    for (const Part& part : parts_) taken.insert(core::ascii_lower(part.name));
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = fmt::format("{}{}{}", prefix, n, suffix);
        if (!taken.contains(core::ascii_lower(candidate))) return candidate;
    }
}

core::Result<std::vector<Rel>> Package::rels(std::string_view part) const {
    const std::string rels_name = rels_part_for(part);
    // Holding the pointer keeps the buffer alive while it is checked and parsed.
    const PartBytes bytes = this->part(rels_name);
    if (!bytes) return std::vector<Rel>{};
    if (!core::is_valid_utf8(*bytes)) return core::fail("{} is not UTF-8", rels_name);
    return parse_rels(*bytes, part);
}

core::Result<std::vector<Slide>> Package::slides() const {
    const std::vector<Rel> presentation_rels = TRY(rels(kPresentation));
    const std::string_view text = TRY(part_str(kPresentation));
    std::vector<Slide> slides;
    auto scanned = scan_tags(text, [&](const XmlTag& tag) {
        if (local_name(tag.name) != "sldId") return;
        const auto id = slide_id(tag);
        // The suffix picks the prefixed relationship id, apart from the plain id read above: in
        // id="256" r:id="rId2" it finds rId2.
        const auto rid = attr_suffix(tag, ":id");
        if (!id || !rid) return;
        const auto rel = std::find_if(presentation_rels.begin(), presentation_rels.end(),
                                      [&](const Rel& r) { return r.id == *rid && !r.external; });
        if (rel == presentation_rels.end()) return;
        // The index counts slides kept so far, so skipped entries leave no gap: if the second of
        // three does not resolve, the third gets index 2.
        slides.push_back(Slide{.part = rel->target, .index = slides.size() + 1, .id = *id});
    });
    if (!scanned.ok()) return core::fail("presentation.xml: {}", scanned.error());
    return slides;
}

// The values are escaped although callers pass plain tokens ("png",
// "image/png"): a stray quote must not break the one part every reader
// needs first.
core::Result<void> Package::ensure_default_content_type(std::string_view extension, std::string_view content_type) {
    const std::string_view text = TRY(part_str(kContentTypes));
    // Only the extension is compared, so an entry already there keeps its content type.
    if (any_attribute_iequals(TRY(elements(text, "Default")), "Extension", extension)) return {};
    const std::string snippet = fmt::format(R"(<Default Extension="{}" ContentType="{}"/>)", escape_attr(extension),
                                            escape_attr(content_type));
    std::string changed = TRY(insert_before_close(text, "Types", snippet));
    // The new text must be complete by now, because replacing the part can free the buffer that
    // `text` views.
    set_part(kContentTypes, std::move(changed));
    return {};
}

core::Result<void> Package::ensure_override_content_type(std::string_view part, std::string_view content_type) {
    const std::string_view text = TRY(part_str(kContentTypes));
    // Part names are stored without a leading slash, while PartName has one:
    // "ppt/slides/slide4.xml" is looked up as "/ppt/slides/slide4.xml".
    const std::string part_name = fmt::format("/{}", part);
    if (any_attribute_iequals(TRY(elements(text, "Override")), "PartName", part_name)) return {};
    const std::string snippet = fmt::format(R"(<Override PartName="{}" ContentType="{}"/>)", escape_attr(part_name),
                                            escape_attr(content_type));
    std::string changed = TRY(insert_before_close(text, "Types", snippet));
    set_part(kContentTypes, std::move(changed));
    return {};
}

}  // namespace pptx_file
