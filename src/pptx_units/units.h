// Lengths, font sizes and colours as agents and the front end write them,
// turned into what a presentation stores. Every back end (the .pptx editor,
// the slide-edit frames, the Google Slides compiler) reads them here, so "2in",
// 18 or "#1b7a6e" means the same wherever it is used.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pptx::units {

// A length in EMU (914400 per inch). A JSON number is pixels; a string is a
// number and a unit: px, pt, in or ", cm, mm, emu, or % of `reference` (the
// slide's width or height). `name` names the argument in messages. Zero and
// negative lengths pass; the result saturates at the 64-bit limits.
core::Result<std::int64_t> length(const core::Json& value, std::int64_t reference, std::string_view name);

// A font size in hundredths of a point, from a JSON number of points
// between 1 and 4000.
core::Result<std::int64_t> centipoints(const core::Json& value, std::string_view name);

// Six upper-case hex digits without "#", from "#1b7a6e", "1B7A6E", "#abc" and
// the like.
core::Result<std::string> hex_color(std::string_view text);

}  // namespace pptx::units
