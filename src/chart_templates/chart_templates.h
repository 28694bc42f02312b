// Chart defaults (chart templates): the house styles of charts, flat objects
// keyed by setting id. This module holds the compiled-in settings registry
// that says which settings exist and what limits their values have, and
// writes those limits into the MCP tools' input schemas, so that agents and
// the Hub's own checks see one set of limits.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chart_templates {

enum class SettingType { string, integer, boolean, enumeration, color_list, unsupported };

// One setting of the registry, as far as the Hub interprets it.
struct SettingDef {
    std::string id;
    std::string label;
    SettingType type = SettingType::unsupported;
    bool templatable = false;
    std::optional<std::int64_t> min;
    std::optional<std::int64_t> max;
    std::optional<std::uint64_t> max_length;
    std::optional<std::uint64_t> min_items;
    std::optional<std::uint64_t> max_items;
    std::vector<std::string> options;
    // Other spellings of enum values and the option each stands for, held in
    // byte order of the alias.
    std::map<std::string, std::string> aliases;
    std::optional<std::string> format;
    bool allow_empty = false;
    // Places in MCP tool input schemas: "tool:/json/pointer".
    std::vector<std::string> mcp;
};

// The registry's settings in document order.
using Registry = std::vector<SettingDef>;

// Reads a settings document ("version", "surfaces", "bindingSets",
// "settings"); only "settings" is kept. Errors name the setting by position
// and the member at fault.
core::Result<Registry> parse_registry(std::string_view text);

// The registry of a text compiled into the program: a text that does not
// read is a fault of the build, and stops the program ("settings.json is
// valid").
Registry parse_compiled_registry(std::string_view text);

// The compiled-in registry (REGISTRY), parsed once on first use and shared
// read-only by every thread.
const Registry& registry();

// The templatable setting with this exact id, first in document order.
const SettingDef* find_setting(std::string_view id);

// The pattern a colour setting's schema gets, and the one for each entry of
// a colour list.
inline constexpr std::string_view kColorPattern = "^(transparent|#?[0-9a-fA-F]{6})$";
inline constexpr std::string_view kHexColorPattern = "^#?[0-9a-fA-F]{6}$";

// Writes the limits of every setting of `settings` into the schema places
// its `mcp` list names inside `tools` (a tool list: objects with "name" and
// "inputSchema"), changing it in place; a later setting on the same place
// overwrites an earlier one's member. Returns the places it could not
// resolve (no such tool, no input schema, a pointer that leads nowhere or to
// a non-object), as their texts; a place without ":" is not a place and is
// skipped.
std::vector<std::string> inject_schema_limits(core::Json& tools, const Registry& settings);

// The same with the compiled-in registry.
std::vector<std::string> inject_schema_limits(core::Json& tools);

}  // namespace chart_templates
