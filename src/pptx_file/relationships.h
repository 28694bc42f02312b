// Relationships between the parts of a package: the rels part that belongs
// to a part, reading one, resolving and writing targets, and adding one by a
// text splice that leaves every other byte of the rels part as it was.
#pragma once

#include "core/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace pptx_file {

struct Rel {
    std::string id;        // e.g. "rId3"
    std::string rel_type;  // empty when the Type attribute is missing
    // For an internal relationship the part name it points to, resolved
    // (no leading "/"); for an external one the Target exactly as written.
    std::string target;
    bool external = false;
    bool operator==(const Rel&) const = default;
};

// "ppt/slides/slide1.xml" -> "ppt/slides/_rels/slide1.xml.rels".
std::string rels_part_for(std::string_view part);

// The relationships in a rels text, targets resolved against `source`, the
// part the rels part belongs to. A Relationship without Id or Target is left
// out.
core::Result<std::vector<Rel>> parse_rels(std::string_view rels_xml, std::string_view source);

// The Target text that points from one part to another.
std::string relative_target(std::string_view from, std::string_view to);

// "rId" + one more than the highest numbered id in the list.
std::string next_rel_id(const std::vector<Rel>& rels);

// The rels text with one more (internal) Relationship at the end.
core::Result<std::string> add_rel(std::string_view rels_xml, std::string_view id, std::string_view type,
                                  std::string_view target);

}  // namespace pptx_file
