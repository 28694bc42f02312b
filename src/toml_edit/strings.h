// TOML strings and keys. Private to the module.
#pragma once

#include "toml_edit/cursor.h"

#include <string>
#include <vector>

namespace toml_edit::detail {

using Keys = std::vector<std::string>;

// At a quote: a basic, literal, multi-line basic or multi-line literal
// string, escapes decoded. Line breaks inside multi-line strings read as LF.
core::Result<std::string> scan_string(Cursor& cursor);

// A key: bare or quoted parts joined by dots, blanks allowed around the dots.
core::Result<Keys> scan_keys(Cursor& cursor);

// Whether the key can be written bare.
bool is_bare_key(std::string_view key);

}  // namespace toml_edit::detail
