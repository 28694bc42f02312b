// A parsed metafile picture as JSON for the slide-editor tool: its natural
// size and its items in drawing order.
#pragma once

#include "metafile/picture.h"

#include <string>

namespace slide_editor {

// {"width", "height", "items": [...]}. Each item has a "kind" ("shape",
// "bitmap", "tile" or "text"); paths are lists of ["move", x, y],
// ["line", x, y], ["cubic", c1x, c1y, c2x, c2y, x, y] and ["close"]; colours
// are "#RRGGBBAA"; "clip" is null or a list of [left, top, right, bottom].
std::string picture_json(const sheetloom_metafile::Picture& picture);

// The message for a parse error, naming the file.
std::string parse_error_message(sheetloom_metafile::Error error, const std::string& file);

}  // namespace slide_editor
