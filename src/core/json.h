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

// Deepest nesting a document may have. Values built from outside text are
// walked recursively later (copy, dump, compare), so the depth is bounded.
inline constexpr std::size_t kMaxJsonDepth = 512;

// What a member given twice in one object does: keep its first place and
// take the last value, or make the text unreadable ("member \"k\" given
// twice"), for files whose readers must not guess which value was meant.
enum class DuplicateKeys { last_wins, refuse };

// Parses one JSON document without recursion, with nesting bounded by
// `max_depth` and members found through a hash index (so hostile documents
// with huge objects cannot stall it). The error is the reader's description
// only: "nesting deeper than 512 levels", or where and what went wrong.
// An escaped half of a UTF-16 surrogate pair standing alone ("\ud800")
// is refused: the grammar allows it, but it names no character.
Result<Json> read_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth,
                       DuplicateKeys duplicates = DuplicateKeys::last_wins);

// read_json for a message from another program (a client, a connector, the
// browser extension), where such a half reads as U+FFFD: a JavaScript or
// Python program that cut a string between the halves of a pair writes it,
// and its message must still be answered.
Result<Json> read_peer_message(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// The same, the error prefixed "invalid JSON: ".
Result<Json> parse_json(std::string_view text);

// Pretty form (two-space indent). Strings that hold ill-formed UTF-8 are
// written with U+FFFD in place of the bad bytes instead of failing.
std::string to_pretty_json(const Json& value);
// The pretty form as Python's json.dumps(value, indent=2, ensure_ascii=False)
// writes it: also its numbers (1e+16 and 1e-05 with an exponent, 1e15 in
// full), so a file that more than one program writes stays byte-stable.
std::string to_indented_json(const Json& value);
// Compact form, one line, no blanks.
std::string to_compact_json(const Json& value);
// The compact form as Python's json.dumps(value, separators=(",", ":"),
// ensure_ascii=False) writes it, numbers included (see to_indented_json).
std::string to_portable_compact_json(const Json& value);
// Compact form with the members of every object, nested ones included, in
// ascending byte order of their keys: how the Hub writes the JSON values it
// builds for peers (answers, events, frames). Ill-formed UTF-8 in strings is
// written as U+FFFD.
std::string to_sorted_json(const Json& value);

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

// The member `key` of `object`; null when `object` is null, not an object or
// has no such member, so lookups chain: json_member(json_member(&doc, "a"), "b").
const Json* json_member(const Json* object, std::string_view key);

// The member `key` of `object` when it is a string; nothing when `object` is
// not an object, has no such member or holds something else there.
std::optional<std::string> json_string_member(const Json& object, std::string_view key);

// Makes room in `object` (an object, or null, which becomes an empty one)
// for `more` members without copying the ones it holds. An object is a
// vector of (key, value) pairs underneath, and a vector that grows copies
// such pairs, values and all: a picture added before two small members was
// copied twice. Members added after this call, up to `more`, move nothing.
void reserve_members(Json& object, std::size_t more);

// The optional's value as JSON, or null when it is empty.
template <typename T>
Json json_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json();
}

// Optional variants: a missing field or null gives an empty optional; a
// present field of the wrong type is still an error.
Result<std::optional<std::string>> json_optional_string(const Json& object, std::string_view key);
Result<std::optional<std::int64_t>> json_optional_int(const Json& object, std::string_view key);
Result<std::optional<bool>> json_optional_bool(const Json& object, std::string_view key);

}  // namespace core
