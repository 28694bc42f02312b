/*
 * Turns the relationship elements of a rels text into a list whose internal targets are full part
 * names, and produces the text for new ones. Part names are handled as lists of segments split at
 * "/": reading applies a target to the folder of its source part, and relative_target does the
 * reverse. To add a relationship, a caller can parse the list, take an unused id from next_rel_id,
 * build the target with relative_target and pass both to add_rel. Nothing here keeps state between
 * calls.
 */
#include "pptx_file/relationships.h"

#include "core/text.h"
#include "pptx_file/xml_scan.h"

#include <limits>

namespace pptx_file {
namespace {

// The segments are views into `path`, so its text must outlive them. There is always at least one:
// an empty path gives one empty segment, which is why folder_of can pop the last without a check.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t slash = path.find('/', begin);
        segments.push_back(path.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin));
        if (slash == std::string_view::npos) return segments;
        begin = slash + 1;
    }
}

std::string join_path(const std::vector<std::string_view>& segments) {
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out.push_back('/');
        out.append(segments[i]);
    }
    return out;
}

// The folder segments of a part name: every segment but the last.
std::vector<std::string_view> folder_of(std::string_view part) {
    std::vector<std::string_view> segments = split_path(part);
    segments.pop_back();
    return segments;
}

// An internal Target as the part name it points to.
std::string resolve_target(std::string_view target, std::string_view source) {
    // A leading "/" counts from the package root, so the source's folder plays no part and the
    // rest is kept as written.
    if (target.starts_with('/')) return std::string(target.substr(1));
    std::vector<std::string_view> resolved = folder_of(source);
    for (const std::string_view segment : split_path(target)) {
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            // From "ppt/slides/slide1.xml", "../media/a.png" drops "slides" and gives
            // "ppt/media/a.png". A ".." with no folder left to drop is ignored.
            if (!resolved.empty()) resolved.pop_back();
            continue;
        }
        resolved.push_back(segment);
    }
    return join_path(resolved);
}

// The number in an id "rId<n>" (n an unsigned 32-bit decimal, "+" allowed).
std::optional<std::uint64_t> rel_id_number(std::string_view id) {
    if (!id.starts_with("rId")) return std::nullopt;
    const auto number = core::parse_unsigned_decimal(id.substr(3));
    if (!number || *number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return number;
}

}  // namespace

std::string rels_part_for(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    // An empty part name lands here too and gives "_rels/.rels".
    if (slash == std::string_view::npos) return fmt::format("_rels/{}.rels", part);
    return fmt::format("{}/_rels/{}.rels", part.substr(0, slash), part.substr(slash + 1));
}

core::Result<std::vector<Rel>> parse_rels(std::string_view rels_xml, std::string_view source) {
    std::vector<Rel> rels;
    for (const Attributes& attributes : TRY(elements(rels_xml, "Relationship"))) {
        const std::string* id = find_attribute(attributes, "Id");
        const std::string* target = find_attribute(attributes, "Target");
        if (id == nullptr || target == nullptr) continue;
        const std::string* type = find_attribute(attributes, "Type");
        const std::string* mode = find_attribute(attributes, "TargetMode");
        // A missing TargetMode means internal. An external target must skip resolve_target, which
        // would treat a URL as a path and drop its empty segment.
        const bool external = mode != nullptr && core::iequals_ascii(*mode, "External");
        rels.push_back(Rel{.id = *id,
                           .rel_type = type ? *type : std::string(),
                           .target = external ? *target : resolve_target(*target, source),
                           .external = external});
    }
    return rels;
}

std::string relative_target(std::string_view from, std::string_view to) {
    const std::vector<std::string_view> folder = folder_of(from);
    const std::vector<std::string_view> segments = split_path(to);
    std::size_t common = 0;
    while (common < folder.size() && common < segments.size() && folder[common] == segments[common]) ++common;
    // One ".." for each folder of `from` that `to` does not share: from "ppt/slides/slide1.xml" to
    // "ppt/media/a.png" only "ppt" is common, giving "../media/a.png".
    std::vector<std::string_view> out(folder.size() - common, "..");
    out.insert(out.end(), segments.begin() + static_cast<std::ptrdiff_t>(common), segments.end());
    return join_path(out);
}

std::string next_rel_id(const std::vector<Rel>& rels) {
    std::uint64_t highest = 0;
    for (const Rel& rel : rels) {
        if (const auto number = rel_id_number(rel.id)) highest = std::max(highest, *number);
    }
    std::uint64_t candidate = highest + 1;
    // Ids numbered above the 32-bit limit don't count towards `highest`, so the candidate may
    // exist already: with "rId4294967295" and "rId4294967296" in the list, the first candidate is
    // the latter and the loop moves on to "rId4294967297".
    const auto taken = [&](std::uint64_t n) {
        const std::string id = fmt::format("rId{}", n);
        return std::any_of(rels.begin(), rels.end(), [&](const Rel& rel) { return rel.id == id; });
    };
    while (taken(candidate)) ++candidate;
    return fmt::format("rId{}", candidate);
}

// The id is not checked against those already in the text, so the caller must pass a free one.
core::Result<std::string> add_rel(std::string_view rels_xml, std::string_view id, std::string_view type,
                                  std::string_view target) {
    const std::string snippet = fmt::format(R"(<Relationship Id="{}" Type="{}" Target="{}"/>)", escape_attr(id),
                                            escape_attr(type), escape_attr(target));
    return insert_before_close(rels_xml, "Relationships", snippet);
}

}  // namespace pptx_file
