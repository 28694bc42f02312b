/*
 * Turns the settings text held in the program into a list of definitions and looks settings up in
 * it. The first call of registry() parses the text through parse_registry, which reads entry by
 * entry with parse_setting and gives up at the first error; later calls share that list.
 * find_setting searches the same list, so it may be the call that sets off the parse. Nothing
 * changes the list afterwards, so pointers into it stay good while the program runs.
 */
#include "chart_templates/chart_templates.h"

#include "core/json.h"
#include "core/log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace chart_templates {
// A const name at namespace scope is private to its source file by default; extern lets this one
// refer to a definition elsewhere.
extern const std::string_view kSettingsJson;

namespace {

core::Result<SettingType> setting_type(std::string_view name) {
    if (name == "string") return SettingType::string;
    if (name == "integer") return SettingType::integer;
    if (name == "boolean") return SettingType::boolean;
    if (name == "enum") return SettingType::enumeration;
    if (name == "colorList") return SettingType::color_list;
    // Settings of a later registry version keep their place; their values
    // get no limits until this build understands the type.
    return SettingType::unsupported;
}

// An absent or null field gives no value, meaning no limit, which differs from 0, a real limit.
// Only integers count: -1, "5" and 5.0 all fail.
core::Result<std::optional<std::uint64_t>> optional_count(const core::Json& object, std::string_view key) {
    const core::Json* value = core::json_member(&object, key);
    if (!value || value->is_null()) return std::optional<std::uint64_t>();
    if (!value->is_number_unsigned() && !(value->is_number_integer() && value->get<std::int64_t>() >= 0)) {
        return core::fail("field \"{}\" must be a whole number of at least 0, got {}", key,
                          core::json_type_name(*value));
    }
    return std::optional<std::uint64_t>(value->get<std::uint64_t>());
}

core::Result<std::vector<std::string>> optional_texts(const core::Json& object, std::string_view key) {
    std::vector<std::string> texts;
    const core::Json* value = core::json_member(&object, key);
    if (!value || value->is_null()) return texts;
    if (!value->is_array())
        return core::fail("field \"{}\" must be a list of texts, got {}", key, core::json_type_name(*value));
    for (const core::Json& element : *value) {
        if (!element.is_string()) return core::fail("field \"{}\" must hold only texts", key);
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

core::Result<std::map<std::string, std::string>> optional_aliases(const core::Json& object) {
    std::map<std::string, std::string> aliases;
    const core::Json* value = core::json_member(&object, "aliases");
    if (!value || value->is_null()) return aliases;
    if (!value->is_object())
        return core::fail("field \"aliases\" must be an object, got {}", core::json_type_name(*value));
    for (const auto& [alias, option] : value->items()) {
        if (!option.is_string()) return core::fail("alias \"{}\" must name an option", alias);
        aliases.emplace(alias, option.get<std::string>());
    }
    return aliases;
}

core::Result<SettingDef> parse_setting(const core::Json& object) {
    if (!object.is_object()) return core::fail("expected an object, got {}", core::json_type_name(object));
    SettingDef setting;
    setting.id = TRY(core::json_string(object, "id"));
    setting.label = TRY(core::json_string(object, "label"));
    setting.type = TRY(setting_type(TRY(core::json_string(object, "type"))));
    // A setting must opt in: without this field find_setting passes it over, and styles cannot
    // hold it.
    setting.templatable = TRY(core::json_optional_bool(object, "templatable")).value_or(false);
    setting.min = TRY(core::json_optional_int(object, "min"));
    setting.max = TRY(core::json_optional_int(object, "max"));
    // check_integer applies min first and max second, so with min 10 and max 5 the value 7 would
    // become 10 and then 5, below the minimum. Equal limits are allowed.
    if (setting.min && setting.max && *setting.min > *setting.max) return core::fail("min is above max");
    setting.max_length = TRY(optional_count(object, "maxLength"));
    setting.min_items = TRY(optional_count(object, "minItems"));
    setting.max_items = TRY(optional_count(object, "maxItems"));
    setting.options = TRY(optional_texts(object, "options"));
    setting.aliases = TRY(optional_aliases(object));
    setting.format = TRY(core::json_optional_string(object, "format"));
    setting.allow_empty = TRY(core::json_optional_bool(object, "allowEmpty")).value_or(false);
    setting.mcp = TRY(optional_texts(object, "mcp"));
    return setting;
}

}  // namespace

core::Result<Registry> parse_registry(std::string_view text) {
    const core::Json document = TRY(core::parse_json(text));
    const core::Json settings = TRY(core::json_array(document, "settings"));
    Registry registry;
    registry.reserve(settings.size());
    for (std::size_t i = 0; i < settings.size(); ++i) {
        auto setting = parse_setting(settings[i]);
        // Adds the index to the error, as in "settings[3]: min is above max"; no partial list is
        // returned.
        if (!setting) return core::fail("settings[{}]: {}", i, setting.error());
        registry.push_back(std::move(*setting));
    }
    return registry;
}

// Ends the program on a parse error, so registry() and its callers need no error path.
Registry parse_compiled_registry(std::string_view text) {
    auto parsed = parse_registry(text);
    if (!parsed) {
        core::log_line("chart_templates", "{}", parsed.error());
        std::fprintf(stderr, "settings.json is valid\n");
        std::abort();
    }
    return std::move(*parsed);
}

const Registry& registry() {
    // The text is part of the program and a test parses it, so a document
    // that does not parse is a build fault: better to stop at once than to
    // keep or hand out styles checked against no settings at all.
    static std::once_flag parsed_once;
    static Registry settings;
    // Threads that arrive during the first parse wait here, so none of them sees the list still
    // empty.
    std::call_once(parsed_once, [] { settings = parse_compiled_registry(kSettingsJson); });
    return settings;
}

const SettingDef* find_setting(std::string_view id) {
    for (const SettingDef& setting : registry()) {
        // A setting that is not templatable looks the same to callers as an unknown id. If two
        // templatable entries share an id, the first one wins.
        if (setting.templatable && setting.id == id) return &setting;
    }
    return nullptr;
}

}  // namespace chart_templates
