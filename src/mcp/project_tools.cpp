#include "mcp/project_tools.h"

#include "core/json.h"

#include <algorithm>
#include <array>

namespace mcp::project_tools {
extern const std::string_view kGeneratedToolsJson;

namespace {

constexpr std::array<std::string_view, 12> kReadOnlyTools{
    "read_csv",          "list_files",          "read_markdown",       "list_templates",
    "list_colleagues",   "find_in_markdown",    "read_example_deck",   "show_project_page",
    "read_template_guide", "get_project_context", "get_project_settings", "list_templates_outside_project"};

bool listed_in(std::string_view list, std::string_view name) {
    const core::Json* tools = core::json_member(&generated(), list);
    if (!tools || !tools->is_array()) return false;
    return std::any_of(tools->begin(), tools->end(), [&](const core::Json& tool) {
        const core::Json* tool_name = core::json_member(&tool, "name");
        return tool_name && tool_name->is_string() && tool_name->get_ref<const std::string&>() == name;
    });
}

}  // namespace

const core::Json& generated() {
    // The text is part of the program and a test parses it, so a failure
    // here is a build fault; it still leaves an empty set, never a crash.
    static const core::Json set = [] {
        auto parsed = core::parse_json(kGeneratedToolsJson);
        return parsed ? std::move(*parsed) : core::Json::object();
    }();
    return set;
}

bool is_project_tool(std::string_view name) { return listed_in("tools", name); }
bool is_office_tool(std::string_view name) { return listed_in("office_tools", name); }
bool is_workspace_tool(std::string_view name) { return listed_in("workspace_tools", name); }

bool is_read_only(std::string_view name) {
    return std::find(kReadOnlyTools.begin(), kReadOnlyTools.end(), name) != kReadOnlyTools.end();
}

std::optional<std::string> generated_instructions() {
    const core::Json* text = core::json_member(&generated(), "instructions");
    if (!text || !text->is_string() || text->get_ref<const std::string&>().empty()) return std::nullopt;
    return text->get<std::string>();
}

}  // namespace mcp::project_tools
