// TOML booleans, numbers, dates and times. Private to the module.
#pragma once

#include "core/json.h"
#include "toml_edit/cursor.h"

namespace toml_edit::detail {

// At a value that is neither a string, an array nor an inline table.
// Integers read as 64-bit integers; floats as doubles, with inf, nan and
// floats too large for a double as null (JSON has no form for them); dates
// and times as their text, as written.
core::Result<core::Json> scan_scalar(Cursor& cursor);

}  // namespace toml_edit::detail
