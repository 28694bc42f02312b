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
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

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

core::Json texts_json(const std::vector<std::string>& texts) {
    core::Json out = core::Json::array();
    for (const auto& text : texts) out.push_back(text);
    return out;
}

}  // namespace connectors::json_fields
