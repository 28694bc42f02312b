// Reading JSON5: JSON as people write it in settings files.
//
// Accepted beyond JSON: `//` and `/* */` comments; a trailing comma in
// objects and arrays; strings in single quotes, with escaped line breaks,
// \x and \v escapes and any other character escaped as itself; unquoted keys
// (ECMAScript identifiers; beyond ASCII any character that is not white
// space); hex integers; a leading or trailing decimal point; an explicit
// plus sign; Infinity and NaN; the Unicode white-space characters.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <string_view>

namespace json5 {

// Parses one JSON5 value. Nesting is bounded like core::read_json (512
// levels) and the reading is linear in the size of the text. A repeated key
// keeps its first place and takes the last value. Infinity, NaN and numbers
// too large for a double read as null: JSON has no form for them. Errors
// say what is wrong and where ("expected ':' after the key but found a
// string at line 3, column 12").
core::Result<core::Json> parse(std::string_view text);

}  // namespace json5
