// Typed reading of a command's sent arguments.
//
// A command declares its sent parameters as a list of fields: the camelCase
// key, the type, and whether it is optional. The dispatcher checks every
// declared key in declaration order before the body runs, so a body reads its
// values through Args without further checks. Keys nobody declared are
// ignored; an optional parameter treats an absent key and null alike.
//
// Objects are read field by field with the same rules one level down (keys
// there are the record's own, as the front end sends them), lists and maps
// item by item. The reason a value cannot be read names where it failed:
//     expected a boolean, got a string
//     field "x": expected a number, got a string
//     item 1: expected an integer from 0 to 255, got the number 256
//     missing field "kind"
#pragma once

#include "core/json.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace commands {

using core::Json;

enum class ArgKind : std::uint8_t {
    text,     // a string
    integer,  // a number without fraction inside [min, max]
    number,   // any number, held as a double
    boolean,
    json,     // anything, taken unchanged (null included)
    object,   // an object; the declared fields are read, others ignored
    list,     // an array of `element`
    map,      // an object whose every value is an `element`
};

struct ArgField;

struct ArgType {
    ArgKind kind = ArgKind::json;
    std::int64_t min = 0;
    std::int64_t max = 0;
    const ArgField* fields = nullptr;
    std::size_t field_count = 0;
    const ArgType* element = nullptr;
};

struct ArgField {
    std::string_view key;
    ArgType type;
    bool optional = false;
};

// ---------------------------------------------------------------- declaring

// Types refer to their fields and elements by address, so compound types are
// built from named constants of static storage (see command_table.cpp), never
// from temporaries.
namespace arg {

inline constexpr ArgType kText{ArgKind::text};
inline constexpr ArgType kNumber{ArgKind::number};
inline constexpr ArgType kBoolean{ArgKind::boolean};
inline constexpr ArgType kJson{ArgKind::json};
inline constexpr ArgType kAnyObject{ArgKind::object};

constexpr ArgType integer(std::int64_t min, std::int64_t max) { return {ArgKind::integer, min, max}; }
inline constexpr ArgType kByte = integer(0, 255);
inline constexpr ArgType kUint32 = integer(0, std::numeric_limits<std::uint32_t>::max());
inline constexpr ArgType kNonNegative = integer(0, std::numeric_limits<std::int64_t>::max());

template <std::size_t N>
constexpr ArgType object(const ArgField (&fields)[N]) {
    return {ArgKind::object, 0, 0, fields, N, nullptr};
}
constexpr ArgType list(const ArgType& element) { return {ArgKind::list, 0, 0, nullptr, 0, &element}; }
constexpr ArgType map(const ArgType& value) { return {ArgKind::map, 0, 0, nullptr, 0, &value}; }

constexpr ArgField required(std::string_view key, ArgType type) { return {key, type, false}; }
constexpr ArgField optional(std::string_view key, ArgType type) { return {key, type, true}; }

// The common shapes of command parameters.
constexpr ArgField text(std::string_view key) { return required(key, kText); }
constexpr ArgField optional_text(std::string_view key) { return optional(key, kText); }
constexpr ArgField boolean(std::string_view key) { return required(key, kBoolean); }
constexpr ArgField optional_boolean(std::string_view key) { return optional(key, kBoolean); }
constexpr ArgField number(std::string_view key) { return required(key, kNumber); }
constexpr ArgField optional_number(std::string_view key) { return optional(key, kNumber); }
constexpr ArgField json(std::string_view key) { return required(key, kJson); }
constexpr ArgField optional_json(std::string_view key) { return optional(key, kJson); }

}  // namespace arg

// ---------------------------------------------------------------- reading

// Why `value` cannot be read as `type`; nothing when it can.
std::optional<std::string> unreadable_reason(const Json& value, const ArgType& type);

// What the type accepts, as the reasons name it ("a string", "an integer from 0 to 255").
std::string describe(const ArgType& type);

// The values of one call's declared parameters, as read. Accessors are only
// for keys the command declared with a matching type: the dispatcher has
// checked them, so they do not fail (a mismatch is a programming error).
class Args {
public:
    // Records a read value; optional parameters that were absent are not put.
    void put(std::string_view key, Json value);

    bool has(std::string_view key) const;

    std::string text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    double number(std::string_view key) const;
    std::optional<double> optional_number(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    std::optional<std::int64_t> optional_integer(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> optional_boolean(std::string_view key) const;
    // JSON values, objects, lists and maps as the page sent them.
    const Json& json(std::string_view key) const;
    // The value moved out, for a body that hands a large one on; the key
    // reads null afterwards.
    Json take_json(std::string_view key);
    std::optional<Json> optional_json(std::string_view key) const;

private:
    const Json* find(std::string_view key) const;
    const Json& get(std::string_view key) const;

    std::vector<std::pair<std::string_view, Json>> values_;
};

}  // namespace commands
