#include "core/json.h"

namespace core {
namespace {

Result<const Json*> field(const Json& object, std::string_view key) {
    if (!object.is_object()) return fail("expected an object, got {}", json_type_name(object));
    auto it = object.find(key);
    if (it == object.end()) return fail("missing field \"{}\"", key);
    return &*it;
}

Result<const Json*> optional_field(const Json& object, std::string_view key) {
    if (!object.is_object()) return fail("expected an object, got {}", json_type_name(object));
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return static_cast<const Json*>(nullptr);
    return &*it;
}

Error wrong_type(std::string_view key, std::string_view what, const Json& got) {
    return fail("field \"{}\" must be {}, got {}", key, what, json_type_name(got));
}

bool is_whole_number(const Json& value) {
    return value.is_number_integer() || value.is_number_unsigned();
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        return fail("invalid JSON: {}", e.what());
    }
}

std::string to_pretty_json(const Json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string to_compact_json(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string_view json_type_name(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "a number";
        default: return "a binary value";
    }
}

Result<std::string> json_string(const Json& object, std::string_view key) {
    const Json* value = TRY(field(object, key));
    if (!value->is_string()) return wrong_type(key, "a string", *value);
    return value->get<std::string>();
}

Result<std::int64_t> json_int(const Json& object, std::string_view key) {
    const Json* value = TRY(field(object, key));
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX) {
        return fail("field \"{}\" is too large", key);
    }
    if (!is_whole_number(*value)) return wrong_type(key, "a whole number", *value);
    return value->get<std::int64_t>();
}

Result<double> json_number(const Json& object, std::string_view key) {
    const Json* value = TRY(field(object, key));
    if (!value->is_number()) return wrong_type(key, "a number", *value);
    return value->get<double>();
}

Result<bool> json_bool(const Json& object, std::string_view key) {
    const Json* value = TRY(field(object, key));
    if (!value->is_boolean()) return wrong_type(key, "a boolean", *value);
    return value->get<bool>();
}

Result<Json> json_object(const Json& object, std::string_view key) {
    const Json* value = TRY(field(object, key));
    if (!value->is_object()) return wrong_type(key, "an object", *value);
    return *value;
}

Result<Json> json_array(const Json& object, std::string_view key) {
    const Json* value = TRY(field(object, key));
    if (!value->is_array()) return wrong_type(key, "an array", *value);
    return *value;
}

Result<std::optional<std::string>> json_optional_string(const Json& object, std::string_view key) {
    const Json* value = TRY(optional_field(object, key));
    if (value == nullptr) return std::optional<std::string>();
    if (!value->is_string()) return wrong_type(key, "a string", *value);
    return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<std::int64_t>> json_optional_int(const Json& object, std::string_view key) {
    const Json* value = TRY(optional_field(object, key));
    if (value == nullptr) return std::optional<std::int64_t>();
    if (!is_whole_number(*value)) return wrong_type(key, "a whole number", *value);
    return std::optional<std::int64_t>(value->get<std::int64_t>());
}

Result<std::optional<bool>> json_optional_bool(const Json& object, std::string_view key) {
    const Json* value = TRY(optional_field(object, key));
    if (value == nullptr) return std::optional<bool>();
    if (!value->is_boolean()) return wrong_type(key, "a boolean", *value);
    return std::optional<bool>(value->get<bool>());
}

}  // namespace core
