#include "pptx/opc.h"

#include "core/text.h"
#include "pptx_file/package.h"

#include <algorithm>
#include <array>

namespace pptx::opc {
namespace {

constexpr std::string_view kPresentation = "ppt/presentation.xml";
constexpr std::string_view kContentTypes = "[Content_Types].xml";
constexpr std::string_view kRelationshipTypeBase =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kEmptyRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";

struct ImageType {
    std::string_view extension;
    std::string_view content_type;
};

constexpr std::array<ImageType, 8> kImageTypes{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"svg", "image/svg+xml"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
}};

std::string_view last_segment(std::string_view type) {
    const std::size_t slash = type.rfind('/');
    return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

// The Override element of the content types that names this part.
bool overrides(const xml::Element& element, std::string_view part) {
    if (xml::local_name(element.name) != "Override") return false;
    const auto name = element.attr("PartName");
    return name && core::iequals_ascii(*name, fmt::format("/{}", part));
}

// The package without the named parts. Package has no way to drop a part, so
// the rest is carried over into a fresh one; the buffers are shared, never
// copied.
void drop_parts(Package& package, std::string_view a, std::string_view b) {
    const auto& parts = package.parts();
    if (std::none_of(parts.begin(), parts.end(), [&](const auto& p) { return p.name == a || p.name == b; })) return;
    Package kept;
    for (const auto& part : parts) {
        if (part.name != a && part.name != b) kept.set_part(part.name, part.bytes);
    }
    package = std::move(kept);
}

}  // namespace

SlideSize slide_size(const Package& package) {
    const auto presentation = doc(package, kPresentation);
    if (!presentation.ok()) return default_slide_size;
    const xml::Element* size = presentation->root.child("sldSz");
    if (size == nullptr) return default_slide_size;
    const auto cx = size->attr_i64("cx");
    const auto cy = size->attr_i64("cy");
    if (!cx || !cy) return default_slide_size;
    return SlideSize{*cx, *cy};
}

core::Result<xml::Document> doc(const Package& package, std::string_view part) {
    const std::string_view text = TRY(package.part_str(part));
    auto parsed = xml::Document::parse(text);
    if (!parsed.ok()) return core::fail("{}: {}", part, parsed.error());
    return std::move(parsed).value();
}

void put_doc(Package& package, std::string_view part, const xml::Document& document) {
    std::string out;
    out.reserve(4096);
    document.write(out);
    package.set_part(part, std::move(out));
}

core::Result<std::string> relate(Package& package, std::string_view source, std::string_view short_type,
                                 std::string_view target) {
    const std::vector<pptx_file::Rel> rels = package.rels(source).value_or(std::vector<pptx_file::Rel>{});
    for (const pptx_file::Rel& rel : rels) {
        if (!rel.external && rel.target == target && last_segment(rel.rel_type) == short_type) return rel.id;
    }
    const std::string rels_name = pptx_file::rels_part_for(source);
    std::string_view rels_text = kEmptyRelationships;
    if (package.part(rels_name)) {
        const auto existing = package.part_str(rels_name);
        if (!existing.ok()) return core::fail("{} is not UTF-8", rels_name);
        rels_text = *existing;
    }
    std::string id = pptx_file::next_rel_id(rels);
    std::string added = TRY(pptx_file::add_rel(rels_text, id, fmt::format("{}{}", kRelationshipTypeBase, short_type),
                                               pptx_file::relative_target(source, target)));
    package.set_part(rels_name, std::move(added));
    return id;
}

core::Result<void> unrelate(Package& package, std::string_view source, std::string_view id) {
    const std::string rels_name = pptx_file::rels_part_for(source);
    if (!package.part(rels_name)) return {};
    xml::Document rels = TRY(doc(package, rels_name));
    std::erase_if(rels.root.children, [&](const xml::Node& node) {
        const xml::Element* element = node.element();
        return element != nullptr && element->attr("Id") == id;
    });
    put_doc(package, rels_name, rels);
    return {};
}

core::Result<std::string> copy_part(Package& package, std::string_view part) {
    const pptx_file::PartBytes bytes = package.part(part);
    if (!bytes) return core::fail("the package has no {}", part);
    const auto [stem, extension] = split_part_name(part);
    std::string copy = package.unused_part_name(stem, extension);
    package.set_part(copy, bytes);
    if (const pptx_file::PartBytes rels = package.part(pptx_file::rels_part_for(part))) {
        package.set_part(pptx_file::rels_part_for(copy), rels);
    }
    const auto types = doc(package, kContentTypes);
    if (types.ok()) {
        for (const xml::Node& node : types->root.children) {
            const xml::Element* element = node.element();
            if (element == nullptr || !overrides(*element, part)) continue;
            if (const auto content_type = element->attr("ContentType")) {
                TRY(package.ensure_override_content_type(copy, *content_type));
            }
            break;
        }
    }
    return copy;
}

void remove_part(Package& package, std::string_view part) {
    drop_parts(package, part, pptx_file::rels_part_for(part));
    auto types = doc(package, kContentTypes);
    if (!types.ok()) return;
    const std::size_t removed = std::erase_if(types->root.children, [&](const xml::Node& node) {
        const xml::Element* element = node.element();
        return element != nullptr && overrides(*element, part);
    });
    if (removed > 0) put_doc(package, kContentTypes, *types);
}

std::optional<std::string_view> image_content_type(std::string_view extension) {
    const std::string lower = core::ascii_lower(extension);
    for (const ImageType& type : kImageTypes) {
        if (type.extension == lower) return type.content_type;
    }
    return std::nullopt;
}

core::Result<void> ensure_media_type(Package& package, std::string_view extension) {
    const std::string lower = core::ascii_lower(extension);
    const auto content_type = image_content_type(lower);
    if (!content_type) {
        return core::fail("images of type .{} are not supported; use png, jpg, gif, bmp, svg or tiff.", lower);
    }
    return package.ensure_default_content_type(lower, *content_type);
}

std::pair<std::string, std::string> split_part_name(std::string_view part) {
    const std::size_t dot = part.rfind('.');
    std::string_view stem = dot == std::string_view::npos ? part : part.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : part.substr(dot);
    while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.remove_suffix(1);
    return {std::string(stem), std::string(extension)};
}

}  // namespace pptx::opc
