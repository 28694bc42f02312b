#include "mcp/catalog.h"

#include "chart_templates/chart_templates.h"
#include "core/json.h"
#include "core/log.h"
#include "mcp/project_tools.h"
#include "mcp/schema_parts.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <map>

namespace mcp::tools {
namespace {

// The built-in tools' hints; a generated tool's follow from the generated
// set (only project tools that change something are destructive).
constexpr std::array<std::string_view, 16> kReadOnly{
    "list_charts",          "get_active_chart",          "list_open_presentations",
    "wait_for_chart_ready", "get_chart_state",           "get_chart_data",
    "get_chart_layout",     "explain_label_placement",   "render_chart_preview",
    "check_chart",          "describe_chart_types",      "get_recipe",
    "inspect_presentation", "open_presentation_preview", "file_tools",
    "list_projects"};
constexpr std::array<std::string_view, 16> kDestructive{
    "set_chart_data",    "close_chart",         "apply_chart_ops",     "edit_chart",
    "format_numbers",    "set_chart_furniture", "configure_axes",      "apply_house_style",
    "style_series",      "setup_chart_type",    "manage_annotations",  "manage_axis_breaks",
    "manage_text_boxes", "set_layout",          "update_presentation", "file_call"};
constexpr std::array<std::string_view, 8> kIdempotent{"set_chart_data",   "format_numbers",    "set_chart_furniture",
                                                      "configure_axes",   "apply_house_style", "style_series",
                                                      "setup_chart_type", "set_layout"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The first character by its full Unicode upper-case mapping (which may be
// more than one character, as "ß" gives "SS"); a word that does not begin
// with well-formed UTF-8 stays as it is.
std::string capitalised(std::string_view word) {
    std::int32_t end = 0;
    UChar32 first = 0;
    U8_NEXT(word.data(), end, static_cast<std::int32_t>(word.size()), first);
    if (first < 0) return std::string(word);
    std::string upper;
    icu::UnicodeString(first).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
    upper.append(word.substr(static_cast<std::size_t>(end)));
    return upper;
}

std::string word_title(std::string_view word) {
    if (word == "cagr") return "CAGR";
    if (word == "png") return "PNG";
    if (word == "svg") return "SVG";
    if (word.empty()) return {};
    return capitalised(word);
}

std::string text_member_or_empty(const core::Json& element, std::string_view key) {
    const core::Json* value = core::json_member(&element, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The catalog of this build and an index of its schemas by tool name, made
// together so that the index points into the catalog it was made from.
struct BuiltCatalog {
    BuiltCatalog() {
        std::vector<std::string> unresolved;
        tools = assemble_catalog(catalog_unlimited(), project_tools::generated(), &unresolved);
        for (const std::string& place : unresolved) {
            core::log_debug("mcp", "chart-settings limit without a place in the catalog: {}", place);
        }
        for (const core::Json& entry : tools) {
            const core::Json* name = core::json_member(&entry, "name");
            const core::Json* schema = core::json_member(&entry, "inputSchema");
            // The first entry of a name that has a schema answers for it.
            if (name && name->is_string() && schema) schemas.emplace(name->get<std::string>(), schema);
        }
    }
    core::Json tools;
    std::map<std::string, const core::Json*, std::less<>> schemas;
};

const BuiltCatalog& built_catalog() {
    static const BuiltCatalog built;
    return built;
}

}  // namespace

std::string tool_title(std::string_view name) {
    std::string title;
    while (true) {
        const std::size_t underscore = name.find('_');
        title += word_title(name.substr(0, underscore));
        if (underscore == std::string_view::npos) return title;
        title += ' ';
        name.remove_prefix(underscore + 1);
    }
}

core::Json tool(std::string_view name, std::string_view description, core::Json input_schema) {
    const bool read_only = listed(kReadOnly, name) || project_tools::is_read_only(name);
    const bool destructive = listed(kDestructive, name) || (project_tools::is_project_tool(name) && !read_only);
    const bool idempotent = read_only || listed(kIdempotent, name);
    const std::string title = tool_title(name);
    return {{"annotations",
             {{"destructiveHint", destructive},
              {"idempotentHint", idempotent},
              {"openWorldHint", false},
              {"readOnlyHint", read_only},
              {"title", title}}},
            {"description", description},
            {"inputSchema", std::move(input_schema)},
            {"name", name},
            {"title", title}};
}

core::Json generated_entry(const core::Json& element) {
    const core::Json* schema = core::json_member(&element, "inputSchema");
    return tool(text_member_or_empty(element, "name"), text_member_or_empty(element, "description"),
                schema && schema->is_object() ? *schema : core::Json{{"type", "object"}});
}

core::Json assemble_catalog(core::Json built_in, const core::Json& generated_set,
                            std::vector<std::string>* unresolved_limits) {
    core::Json tools = built_in.is_array() ? std::move(built_in) : core::Json::array();
    for (std::string_view list : {"tools", "office_tools", "workspace_tools"}) {
        const core::Json* elements = core::json_member(&generated_set, list);
        if (!elements || !elements->is_array()) continue;
        for (const core::Json& element : *elements) tools.push_back(generated_entry(element));
    }
    auto unresolved = chart_templates::inject_schema_limits(tools);
    if (unresolved_limits) *unresolved_limits = std::move(unresolved);
    // The limits were added as new members at the end of their objects.
    return parts::sorted_keys(tools);
}

const core::Json& catalog() { return built_catalog().tools; }

const core::Json* schema_for(std::string_view name) {
    const auto& schemas = built_catalog().schemas;
    const auto found = schemas.find(name);
    return found == schemas.end() ? nullptr : found->second;
}

core::Json project_property() {
    const core::Json* tools = core::json_member(&project_tools::generated(), "tools");
    if (tools && tools->is_array() && !tools->empty()) {
        const core::Json* project = core::json_member(
            core::json_member(core::json_member(&tools->front(), "inputSchema"), "properties"), "project");
        // A generated set whose first tool lacks the property must not put a
        // null schema into the file tools' arguments.
        if (project && project->is_object()) return parts::sorted_keys(*project);
    }
    return {{"minLength", 1}, {"type", "string"}};
}

}  // namespace mcp::tools
