// Small pieces the catalog's schema builders are written with. Private to
// the catalog's sources.
#pragma once

#include "core/json.h"

#include <initializer_list>
#include <span>
#include <string_view>

namespace mcp::tools::parts {

// The value with the members of every object, nested ones included, in
// ascending byte order of their keys: how the catalog publishes its objects.
inline core::Json sorted_keys(const core::Json& value) {
    // nlohmann::json keeps its objects in a std::map, whose std::string keys
    // compare byte by byte (as unsigned char).
    return core::Json(nlohmann::json(value));
}

// {"type": type}
inline core::Json typed(std::string_view type) { return {{"type", type}}; }

// {"type": type, "description": description}
inline core::Json described(std::string_view type, std::string_view description) {
    return {{"type", type}, {"description", description}};
}

// A type list, such as ["number", "null"].
inline core::Json types(std::string_view first, std::string_view second) { return core::Json::array({first, second}); }

// {"type": [first, second]}
inline core::Json either(std::string_view first, std::string_view second) { return {{"type", types(first, second)}}; }

// A list of texts, in the order given.
inline core::Json texts(std::span<const std::string_view> values) {
    core::Json list = core::Json::array();
    for (std::string_view value : values) list.push_back(value);
    return list;
}
inline core::Json texts(std::initializer_list<std::string_view> values) {
    return texts(std::span<const std::string_view>(values.begin(), values.size()));
}

// {"type": "string", "enum": values}
inline core::Json string_enum(std::initializer_list<std::string_view> values) {
    return {{"type", "string"}, {"enum", texts(values)}};
}

// {"type": "string", "enum": values, "description": description}
inline core::Json string_enum(std::initializer_list<std::string_view> values, std::string_view description) {
    core::Json property = string_enum(values);
    property["description"] = description;
    return property;
}

// {"type": "array", "items": item}
inline core::Json array_of(core::Json item) { return {{"type", "array"}, {"items", std::move(item)}}; }

// An object that admits only its own properties; "required" only when the
// list is not empty.
inline core::Json closed_object(core::Json properties, std::initializer_list<std::string_view> required = {}) {
    core::Json schema{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
    if (required.size() > 0) schema["required"] = texts(required);
    return schema;
}

// The same with a description.
inline core::Json described_object(std::string_view description, core::Json properties,
                                   std::initializer_list<std::string_view> required = {}) {
    core::Json schema = closed_object(std::move(properties), required);
    schema["description"] = description;
    return schema;
}

// An object that passes whatever it holds: a whole document or another
// tool's arguments, checked by whoever reads them.
inline core::Json open_object() { return {{"type", "object"}, {"additionalProperties", true}}; }

// The property without an "enum" that lists nothing: such an enum accepts
// no value and is not valid JSON Schema, and clients that check the listed
// schemas reject the whole tool list over it. It happens only while a list
// the enum is made from (the recipes) is empty.
inline core::Json without_empty_enum(core::Json property) {
    if (const auto values = property.find("enum"); values != property.end() && values->is_array() && values->empty()) {
        property.erase(values);
    }
    return property;
}

}  // namespace mcp::tools::parts
