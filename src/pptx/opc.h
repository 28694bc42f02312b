// What the slide editor does to a package as a whole, on top of the parts,
// relationships and content types that pptx_file::Package keeps: a part read
// as an XML tree and stored back, relationships added and removed, a part
// copied under the next free name with everything that describes it, a part
// removed with everything that describes it, an image type registered.
//
// They change the package in memory step by step and do not undo their own
// partial work: a caller that needs all or nothing keeps a copy of the
// package (copies share the part buffers) and puts it back on failure.
#pragma once

#include "core/result.h"
#include "pptx/xml.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pptx_file {
class Package;
}

namespace pptx::opc {

using pptx_file::Package;

struct SlideSize {
    std::int64_t width = 0;   // EMU
    std::int64_t height = 0;  // EMU
    bool operator==(const SlideSize&) const = default;
};

// 13.333 by 7.5 inches, 16:9: what a deck that states no size is shown at.
inline constexpr SlideSize default_slide_size{12'192'000, 6'858'000};

// The size the presentation's first sldSz gives, else the default.
SlideSize slide_size(const Package& package);

// The part as a tree; "the package has no {}", "{} is not UTF-8", or
// "<part>: <parse message>".
core::Result<xml::Document> doc(const Package& package, std::string_view part);

// Stores the tree's text as the part, adding the part when missing.
void put_doc(Package& package, std::string_view part, const xml::Document& document);

// The id of a relationship of `short_type` ("slide", "image", ...) from
// `source` to `target`, added when the source has none yet.
core::Result<std::string> relate(Package& package, std::string_view source, std::string_view short_type,
                                 std::string_view target);

// Removes the source's relationships with this id (none is no failure).
core::Result<void> unrelate(Package& package, std::string_view source, std::string_view id);

// Copies a part under its stem's next free number, with its relationships
// part (targets unchanged: the copy sits in the same folder) and its content
// type override; returns the new name.
core::Result<std::string> copy_part(Package& package, std::string_view part);

// Removes the part, its relationships part and its content type override.
// Relationships that point to it are the caller's to remove.
void remove_part(Package& package, std::string_view part);

// The content type of a picture by its extension (any letter case), or
// nothing for a type the editor does not place.
std::optional<std::string_view> image_content_type(std::string_view extension);

// Maps the lower-cased extension to its image content type in
// "[Content_Types].xml", or refuses a type the editor does not place.
core::Result<void> ensure_media_type(Package& package, std::string_view extension);

// "ppt/slides/slide12.xml" -> ("ppt/slides/slide", ".xml"): the name before
// its last full stop without trailing digits, and the extension with its
// full stop (empty when there is none).
std::pair<std::string, std::string> split_part_name(std::string_view part);

}  // namespace pptx::opc
