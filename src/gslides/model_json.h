// Reading Google's replies without exceptions and without copies: every
// helper takes a pointer that may be null and gives null, nothing or an
// empty range for what is missing or of another JSON type.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"

namespace gslides::model_json {

using core::Json;

inline const Json* member(const Json* value, std::string_view key) {
    if (!value || !value->is_object()) return nullptr;
    for (const auto& [name, item] : value->get_ref<const Json::object_t&>()) {
        if (name == key) return &item;
    }
    return nullptr;
}

// The value a JSON pointer of plain member names reaches: at(v, {"shape", "text"}).
inline const Json* at(const Json* value, std::initializer_list<std::string_view> keys) {
    for (const std::string_view key : keys) {
        value = member(value, key);
        if (!value) return nullptr;
    }
    return value;
}
inline const Json* at(const Json& value, std::initializer_list<std::string_view> keys) { return at(&value, keys); }

inline const std::string* string_at(const Json* value) {
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}
inline const std::string* string_at(const Json& value, std::initializer_list<std::string_view> keys) {
    return string_at(at(&value, keys));
}

inline std::optional<std::string> optional_string(const Json* value) {
    if (const std::string* text = string_at(value)) return *text;
    return std::nullopt;
}

inline std::string string_or_empty(const Json* value) {
    const std::string* text = string_at(value);
    return text ? *text : std::string();
}

inline std::optional<double> number(const Json* value) {
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

// A JSON integer that is not negative.
inline std::optional<std::uint64_t> count(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    return std::nullopt;
}

inline std::span<const Json> items(const Json* value) {
    if (!value || !value->is_array()) return {};
    const auto& array = value->get_ref<const Json::array_t&>();
    return {array.data(), array.size()};
}
inline std::span<const Json> items(const Json& value, std::initializer_list<std::string_view> keys) {
    return items(at(&value, keys));
}

}  // namespace gslides::model_json
