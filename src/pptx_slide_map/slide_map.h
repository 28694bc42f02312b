// A deck's outline without drawing it: per slide its id, position, layout
// name, title, first text boxes and how many pictures and charts it holds,
// and one slide drawn to PNG by its id. The template guides show both to the
// user and to agents.
//
// The outline comes from one quick pass of the XML pull reader over each
// slide part, with no shape tree built; nothing is changed. Both functions
// are blocking work (unzipping, parsing, drawing): callers on the run time
// use runtime::run_blocking.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pptx_file {
class Package;
struct XmlTag;
}  // namespace pptx_file

namespace pptx_slide_map {

// How much of a slide the outline keeps.
inline constexpr std::size_t kMaxTextBoxes = 12;
inline constexpr std::size_t kMaxTextChars = 160;  // code points, not bytes
inline constexpr std::size_t kMaxNameChars = 28;   // of a name made from the text

// One shape with text, as the slide pass records it.
struct TextShape {
    std::string placeholder;  // "TITLE", "BODY", ...; empty for a shape that is no placeholder
    std::string name;         // its own name, or one made from its text
    std::string text;         // non-empty paragraphs joined by " / ", at most 160 characters
    bool operator==(const TextShape&) const = default;
};

struct SlideContent {
    std::vector<TextShape> shapes;     // document order
    std::size_t pictures_and_charts = 0;
    bool operator==(const SlideContent&) const = default;
};

// {"slides": [{"images_and_charts", "key", "layout", "number", "text_boxes":
// [{"name", "placeholder", "text"}], "title"}], "title"}, every object's keys
// in byte order. Fails only when the package or its slide list cannot be
// read; a slide part that is missing, not text or broken part-way still has
// its entry with whatever could be read.
core::Result<core::Json> slide_map(std::string_view pptx_bytes, std::string_view title);

// The text shapes and the count of pictures and charts of one slide's XML.
// Never fails: at an XML fault the pass stops and keeps what it has.
SlideContent parse_slide(std::string_view slide_xml);

// The name of the slide's layout (its cSld name); empty when it cannot be found.
std::string layout_name(const pptx_file::Package& package, std::string_view slide_part);

// The decoded value of the attribute keyed exactly `name` (a prefixed key
// such as p:name does not match); nothing when absent or not decodable.
std::optional<std::string> attr(const pptx_file::XmlTag& tag, std::string_view name);

// The slide whose id `slide_id` names (blanks around it allowed), drawn
// `width` pixels wide.
core::Result<std::vector<std::uint8_t>> slide_png(std::string_view pptx_bytes, std::string_view slide_id,
                                                 std::uint32_t width);

}  // namespace pptx_slide_map
