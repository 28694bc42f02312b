// Writing values and keys as TOML text. Private to the module.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "toml_edit/strings.h"

#include <string>
#include <string_view>

namespace toml_edit::detail {

// A basic string in double quotes; the text must be valid UTF-8.
std::string render_string(std::string_view text);

// A key bare where TOML allows it, else quoted; keys joined by dots.
std::string render_key(std::string_view key);
std::string render_keys(const Keys& keys);

// A JSON value as a TOML value on one line: arrays as [a, b], objects as
// inline tables { k = v }. Fails for null (TOML has no null), for text that is
// not UTF-8 and for integers beyond 64-bit signed.
core::Result<std::string> render_value(const core::Json& value);

}  // namespace toml_edit::detail
