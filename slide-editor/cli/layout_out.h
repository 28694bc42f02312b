// `slide-editor layout`: every text body of a deck laid out in its shape's
// text rectangle and printed as JSON, so that the layout can be read
// against other programs' rendering of the same deck.
#pragma once

#include "dump.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace slide_editor {

// Per slide (every slide, or only slide `slide`, counted from 1) the text
// bodies of its shapes and group members, each laid out without field
// values: lines with their text, glyph runs with face, size and glyphs,
// decorations and the layout's measurements. An error for a deck that does
// not import or a slide number it does not have.
std::variant<std::string, DumpError> layout_json(std::span<const std::uint8_t> bytes,
                                                 std::optional<std::size_t> slide);

}  // namespace slide_editor
