/*
 * Each reader looks a member up once and checks its type before taking the value. The bool result
 * says whether the record is still valid, not whether the member was there; only the required text
 * fails when missing.
 */
#include "connectors/json_fields.h"

#include "core/json.h"

namespace connectors::json_fields {

bool read_text(const core::Json& object, std::string_view key, std::string& out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool read_optional_text(const core::Json& object, std::string_view key, std::optional<std::string>& out) {
    const auto it = object.find(key);
    // Null and missing leave out untouched, so an optional that already holds a text keeps it.
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Appends without clearing: for ["a", 1] it adds "a" and then returns false, so out counts only on
// true.
bool read_texts(const core::Json& object, std::string_view key, std::vector<std::string>& out) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_array()) return false;
    for (const auto& item : *it) {
        if (!item.is_string()) return false;
        out.push_back(item.get<std::string>());
    }
    return true;
}

bool read_bool(const core::Json& object, std::string_view key, bool& out) {
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

bool read_auth(const core::Json& object, AuthKind& out) {
    const auto it = object.find("auth");
    if (it == object.end()) return true;
    // A value that is not a string becomes nullopt and fails together with an unknown word.
    const auto parsed = it->is_string() ? parse_auth(it->get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) return false;
    out = *parsed;
    return true;
}

}  // namespace connectors::json_fields
