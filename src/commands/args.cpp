/*
 * Checks JSON values against declared types and hands them out as C++ values. unreadable_reason
 * walks a value and its type together, calling itself for fields, items and map values, and
 * returns the first failure with its place in front. Args stores key and value pairs and converts
 * them on access without checking again, so a value must have passed the check before it is put.
 */
#include "commands/args.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cstdint>

namespace commands {

namespace {

// How a value appears in a reason: its JSON type, or for a number that an
// integer parameter refused, the number itself (the type alone would read
// "expected an integer, got a number").
std::string shown(const Json& value, const ArgType& type) {
    if (type.kind == ArgKind::integer && value.is_number()) return fmt::format("the number {}", value.dump());
    return std::string(core::json_type_name(value));
}

std::string mismatch(const Json& value, const ArgType& type) {
    return fmt::format("expected {}, got {}", describe(type), shown(value, type));
}

bool integer_in_range(const Json& value, const ArgType& type) {
    // The signed test below is true for unsigned values too, so these come first; otherwise a
    // number above the int64 range would wrap to a negative one when read.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        // The bounds become unsigned only once they cannot be negative: a max of -1 would turn
        // into the largest uint64 and admit everything, and a min of -5 is raised to 0. With 0 to
        // 255, 256 fails the last test.
        return type.max >= 0 && n >= static_cast<std::uint64_t>(std::max<std::int64_t>(type.min, 0)) &&
               n <= static_cast<std::uint64_t>(type.max);
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return n >= type.min && n <= type.max;
    }
    return false;  // a fraction, or not a number at all
}

std::optional<std::string> unreadable_field(const Json& object, const ArgField& field) {
    const auto it = object.find(field.key);
    const bool absent = it == object.end();
    // Null counts as absent only for an optional field. A required field sent as null goes on to
    // the type check, which accepts it for ArgKind::json and refuses it for the other kinds.
    if (field.optional && (absent || it->is_null())) return std::nullopt;
    if (absent) return fmt::format("missing field \"{}\"", field.key);
    if (auto reason = unreadable_reason(*it, field.type)) return fmt::format("field \"{}\": {}", field.key, *reason);
    return std::nullopt;
}

}  // namespace

std::string describe(const ArgType& type) {
    switch (type.kind) {
        case ArgKind::text: return "a string";
        case ArgKind::integer: return fmt::format("an integer from {} to {}", type.min, type.max);
        case ArgKind::number: return "a number";
        case ArgKind::boolean: return "a boolean";
        case ArgKind::json: return "any JSON value";
        case ArgKind::object:
        case ArgKind::map: return "an object";
        case ArgKind::list: return "an array";
    }
    return "a value";
}

std::optional<std::string> unreadable_reason(const Json& value, const ArgType& type) {
    switch (type.kind) {
        case ArgKind::text:
            if (value.is_string()) return std::nullopt;
            break;
        case ArgKind::integer:
            if (integer_in_range(value, type)) return std::nullopt;
            break;
        case ArgKind::number:
            if (value.is_number()) return std::nullopt;
            break;
        case ArgKind::boolean:
            if (value.is_boolean()) return std::nullopt;
            break;
        case ArgKind::json:
            return std::nullopt;
        case ArgKind::object:
            if (!value.is_object()) break;
            // The first failure in declared order wins; a type without fields accepts any object.
            for (std::size_t i = 0; i < type.field_count; ++i) {
                if (auto reason = unreadable_field(value, type.fields[i])) return reason;
            }
            return std::nullopt;
        case ArgKind::list:
            if (!value.is_array()) break;
            for (std::size_t i = 0; i < value.size(); ++i) {
                // Places are added from the inside out: a string in field "x" of the second item
                // reads item 1: field "x": expected a number, got a string.
                auto reason = unreadable_reason(value[i], *type.element);
                if (reason) return fmt::format("item {}: {}", i, *reason);
            }
            return std::nullopt;
        case ArgKind::map:
            if (!value.is_object()) break;
            for (const auto& [key, item] : value.items()) {
                auto reason = unreadable_reason(item, *type.element);
                if (reason) return fmt::format("field \"{}\": {}", key, *reason);
            }
            return std::nullopt;
    }
    // Reached through break, when the value's own kind or range is wrong; failures deeper inside
    // have already returned.
    return mismatch(value, type);
}

// ---------------------------------------------------------------- Args

void Args::put(std::string_view key, Json value) { values_.emplace_back(key, std::move(value)); }

// The first entry with the key wins, so a second put of the same key stays hidden. The pointer
// leads into values_ and holds only until the next put, which may move the entries.
const Json* Args::find(std::string_view key) const {
    for (const auto& [name, value] : values_) {
        if (name == key) return &value;
    }
    return nullptr;
}

const Json& Args::get(std::string_view key) const {
    const Json* value = find(key);
    assert(value && "a body read a parameter its command does not declare as required");
    return *value;
}

bool Args::has(std::string_view key) const { return find(key) != nullptr; }

std::string Args::text(std::string_view key) const { return get(key).get<std::string>(); }
double Args::number(std::string_view key) const { return get(key).get<double>(); }
std::int64_t Args::integer(std::string_view key) const { return get(key).get<std::int64_t>(); }
bool Args::boolean(std::string_view key) const { return get(key).get<bool>(); }
const Json& Args::json(std::string_view key) const { return get(key); }

Json Args::take_json(std::string_view key) {
    // The entry get() finds is this object's own, and this call may change it.
    return std::move(const_cast<Json&>(get(key)));
}

// Only an absent key gives nullopt. A stored null would make get<std::string>() throw, so a null
// sent for an optional parameter must not be put.
std::optional<std::string> Args::optional_text(std::string_view key) const {
    if (const Json* value = find(key)) return value->get<std::string>();
    return std::nullopt;
}
std::optional<double> Args::optional_number(std::string_view key) const {
    if (const Json* value = find(key)) return value->get<double>();
    return std::nullopt;
}
std::optional<std::int64_t> Args::optional_integer(std::string_view key) const {
    if (const Json* value = find(key)) return value->get<std::int64_t>();
    return std::nullopt;
}
std::optional<bool> Args::optional_boolean(std::string_view key) const {
    if (const Json* value = find(key)) return value->get<bool>();
    return std::nullopt;
}
std::optional<Json> Args::optional_json(std::string_view key) const {
    if (const Json* value = find(key)) return *value;
    return std::nullopt;
}

}  // namespace commands
