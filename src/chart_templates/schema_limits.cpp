/*
 * Copies the limits of the settings registry into the input schemas of a tool list, so that the
 * schemas state limits the style checks apply. For each place a setting names,
 * inject_schema_limits finds the tool's schema, follows the pointer to one object inside it and
 * has write_limits add the keywords for the setting's type. The tool list is changed in place, and
 * places that lead to no object are returned.
 */
#include "chart_templates/chart_templates.h"

#include "core/json.h"

namespace chart_templates {
namespace {

// Follows an RFC 6901 pointer ("" is the whole value, "~1" stands for "/"
// and "~0" for "~") through objects and arrays; nothing when it leads nowhere.
core::Json* resolve_pointer(core::Json& root, std::string_view pointer) {
    core::Json* node = &root;
    if (pointer.empty()) return node;
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    while (true) {
        const std::size_t slash = pointer.find('/');
        const std::string_view raw = pointer.substr(0, slash);
        std::string token;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '~') {
                token += raw[i];
                continue;
            }
            // A "~" at the end or before another character is malformed, so the pointer leads
            // nowhere.
            if (i + 1 == raw.size() || (raw[i + 1] != '0' && raw[i + 1] != '1')) return nullptr;
            // Decoding in a single pass turns "~01" into "~1"; replacing "~1" in a second pass
            // would wrongly make it "/".
            token += raw[++i] == '0' ? '~' : '/';
        }
        if (node->is_object()) {
            const auto found = node->find(token);
            if (found == node->end()) return nullptr;
            node = &*found;
        } else if (node->is_array()) {
            // An index is plain digits without leading zeros; at most nine of them keeps stoul
            // from overflowing, even with a 32-bit long.
            if (token.empty() || token.find_first_not_of("0123456789") != std::string::npos ||
                (token.size() > 1 && token.front() == '0') || token.size() > 9) {
                return nullptr;
            }
            const std::size_t index = std::stoul(token);
            if (index >= node->size()) return nullptr;
            node = &(*node)[index];
        } else {
            return nullptr;
        }
        if (slash == std::string_view::npos) return node;
        pointer.remove_prefix(slash + 1);
    }
}

core::Json* find_input_schema(core::Json& tools, std::string_view name) {
    for (core::Json& tool : tools) {
        if (!tool.is_object()) continue;
        const auto tool_name = tool.find("name");
        if (tool_name == tool.end() || !tool_name->is_string() || tool_name->get_ref<const std::string&>() != name) {
            continue;
        }
        // The first tool of that name decides, with or without a schema.
        const auto schema = tool.find("inputSchema");
        return schema == tool.end() ? nullptr : &*schema;
    }
    return nullptr;
}

void write_limits(core::Json& target, const SettingDef& setting) {
    switch (setting.type) {
        case SettingType::enumeration: {
            core::Json values(setting.options);
            // check_enum accepts aliases as well as options, so the schema has to list both.
            for (const auto& [alias, option] : setting.aliases) values.push_back(alias);
            target["enum"] = std::move(values);
            break;
        }
        case SettingType::string:
            // A colour gets no maxLength, just as check_string applies none to it.
            if (setting.format == "color") {
                target["pattern"] = kColorPattern;
            } else if (setting.max_length) {
                target["maxLength"] = *setting.max_length;
            }
            break;
        case SettingType::integer:
            if (setting.min) target["minimum"] = *setting.min;
            if (setting.max) target["maximum"] = *setting.max;
            break;
        case SettingType::color_list:
            if (setting.min_items) target["minItems"] = *setting.min_items;
            if (setting.max_items) target["maxItems"] = *setting.max_items;
            // Replaces an existing "items" entirely. Pairs that each start with a string become a
            // JSON object here, not an array.
            target["items"] = {{"pattern", kHexColorPattern}, {"type", "string"}};
            break;
        case SettingType::boolean:
        case SettingType::unsupported: break;
    }
}

}  // namespace

std::vector<std::string> inject_schema_limits(core::Json& tools, const Registry& settings) {
    std::vector<std::string> unresolved;
    for (const SettingDef& setting : settings) {
        for (const std::string& place : setting.mcp) {
            // Splits at the first colon: "draw:/properties/width" means the tool "draw" and the
            // pointer "/properties/width". Nothing after the colon means the whole schema.
            const std::size_t colon = place.find(':');
            if (colon == std::string::npos) continue;
            core::Json* schema =
                tools.is_array() ? find_input_schema(tools, std::string_view(place).substr(0, colon)) : nullptr;
            core::Json* target = schema ? resolve_pointer(*schema, std::string_view(place).substr(colon + 1)) : nullptr;
            if (!target || !target->is_object()) {
                unresolved.push_back(place);
                continue;
            }
            write_limits(*target, setting);
        }
    }
    return unresolved;
}

std::vector<std::string> inject_schema_limits(core::Json& tools) { return inject_schema_limits(tools, registry()); }

}  // namespace chart_templates
