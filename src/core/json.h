// JSON reading and writing.
//
// Files and answers are written in the pretty form: two-space indent,
// `"key": value`, members in insertion order. Readers of fields give clear
// errors that name the field, so a caller can pass them on unchanged.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Parses one JSON document; the error is "invalid JSON: " and the parser's
// description of where and what.
Result<Json> parse_json(std::string_view text);

// Pretty form (two-space indent). Strings that hold ill-formed UTF-8 are
// written with U+FFFD in place of the bad bytes instead of failing.
std::string to_pretty_json(const Json& value);
// Compact form, one line, no blanks.
std::string to_compact_json(const Json& value);

// A JSON type's name as it reads in messages ("a string", "an object", ...).
std::string_view json_type_name(const Json& value);

// Typed field readers. `object` must be an object; the errors are
//   "expected an object, got {type}"
//   "missing field \"{key}\""
//   "field \"{key}\" must be {what}, got {type}"
Result<std::string> json_string(const Json& object, std::string_view key);
Result<std::int64_t> json_int(const Json& object, std::string_view key);
Result<double> json_number(const Json& object, std::string_view key);
Result<bool> json_bool(const Json& object, std::string_view key);
Result<Json> json_object(const Json& object, std::string_view key);
Result<Json> json_array(const Json& object, std::string_view key);

// Optional variants: a missing field or null gives an empty optional; a
// present field of the wrong type is still an error.
Result<std::optional<std::string>> json_optional_string(const Json& object, std::string_view key);
Result<std::optional<std::int64_t>> json_optional_int(const Json& object, std::string_view key);
Result<std::optional<bool>> json_optional_bool(const Json& object, std::string_view key);

}  // namespace core
