// The value of a JSON5 number literal as core::Json. Private to the module.
#pragma once

#include "core/json.h"

#include <string_view>

namespace json5::detail {

// `literal` is a number the scanner accepted: an optional sign, then
// Infinity, NaN, a hex integer or a decimal number. Whole numbers stay
// integers while they fit 64 bits (signed, or unsigned when positive) and
// become doubles beyond. Infinity, NaN and decimals too large for a double
// have no JSON form and read as null, which is also what a browser's
// JSON.stringify makes of them.
core::Json number_value(std::string_view literal);

}  // namespace json5::detail
