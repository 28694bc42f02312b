#include "mcp/project_tools.h"

#include "core/text.h"
#include "core/json.h"
#include "mcp/reply_lines.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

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

// Whether a relative path, split as paths are parsed ("//" as one separator,
// a trailing "/" ignored, an inner "." dropped), names something inside the
// folder it is joined to.
bool stays_inside(std::string_view path) {
    if (path.empty()) return false;
    const std::filesystem::path parsed{std::string(path)};
    if (parsed.has_root_directory()) return false;
    bool first = true;
    for (const auto& component : parsed) {
        const std::string& part = component.native();
        // std::filesystem keeps what the path grammar drops: an empty last
        // part for a trailing "/", and "." parts after the first.
        if (part.empty() || (part == "." && !first)) continue;
        if (part == "." || part == "..") return false;
        first = false;
    }
    return true;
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

core::Result<std::string> project_file(std::string_view folder, std::string_view file_path) {
    const std::string_view trimmed = reply_lines::trim(file_path);
    if (!stays_inside(trimmed)) {
        return core::fail("{}: give an absolute path, or a path inside the project as list_files shows it.", file_path);
    }
    if (folder.empty()) return std::string(trimmed);
    return fmt::format("{}{}{}", folder, folder.ends_with('/') ? "" : "/", trimmed);
}

core::Json chat_args(const core::Json& arguments) {
    if (arguments.is_null()) return core::Json::object();
    core::Json args = arguments;
    if (args.is_object()) args.erase("project");
    return args;
}

std::string list_projects_reply(std::string_view projects_text) {
    return fmt::format("{}\n\nHow to work with these projects:\n{}", projects_text,
                       generated_instructions().value_or(std::string()));
}

}  // namespace mcp::project_tools

namespace mcp::tools {
namespace {

constexpr std::string_view kNoProjects =
    "Hub has no projects yet; the user adds one in Hub (Projects \u2192 New project).";

struct Project {
    std::string name;
    std::string folder;
    bool open = false;
};

std::string text_or_empty(const core::Json& object, std::string_view key) {
    const core::Json* value = core::json_member(&object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::vector<Project> projects_of(const core::Json& projects) {
    std::vector<Project> list;
    if (!projects.is_array()) return list;
    for (const core::Json& project : projects) {
        const core::Json* open = core::json_member(&project, "open");
        list.push_back({text_or_empty(project, "name"), text_or_empty(project, "folder"),
                        open && open->is_boolean() && open->get<bool>()});
    }
    return list;
}

template <typename Match>
std::vector<const Project*> projects_where(const std::vector<Project>& projects, Match match) {
    std::vector<const Project*> found;
    for (const Project& project : projects) {
        if (match(project)) found.push_back(&project);
    }
    return found;
}

core::Result<std::string> folder_of_named(const std::vector<Project>& projects, std::string_view name,
                                          const core::Json& listed) {
    auto found = projects_where(projects, [&](const Project& p) { return p.name == name; });
    if (found.empty()) {
        const std::string lowered = core::lower_unicode(name);
        found = projects_where(projects, [&](const Project& p) { return core::lower_unicode(p.name) == lowered; });
    }
    if (found.size() == 1) return found.front()->folder;
    if (found.empty()) return core::fail("No Hub project is called \"{}\". {}", name, project_lines(listed));
    return core::fail("More than one Hub project is called \"{}\"; pass its folder. {}", name, project_lines(listed));
}

}  // namespace

core::Result<std::string> resolve_project_folder(const core::Json& project_list, std::optional<std::string_view> project) {
    static const core::Json kNoList = core::Json::array();
    const core::Json* listed_member = core::json_member(&project_list, "projects");
    const core::Json& listed = listed_member && listed_member->is_array() ? *listed_member : kNoList;
    const std::vector<Project> projects = projects_of(listed);

    const std::string_view name = project ? reply_lines::trim(*project) : std::string_view();
    if (!name.empty()) {
        if (name.starts_with('/') || name.starts_with('~')) return std::string(name);
        return folder_of_named(projects, name, listed);
    }
    if (projects.size() == 1) return projects.front().folder;
    const auto open = projects_where(projects, [](const Project& p) { return p.open; });
    if (open.size() == 1) return open.front()->folder;
    return core::fail("project is required (`project`, or `folder` for create_presentation): name the project or pass "
                      "its folder. {}",
                      project_lines(listed));
}

std::string project_lines(const core::Json& projects) {
    const std::vector<Project> list = projects_of(projects);
    if (list.empty()) return std::string(kNoProjects);
    std::string lines = "Hub's projects (name: folder):";
    for (const Project& project : list) lines += fmt::format("\n- \"{}\": {}", project.name, project.folder);
    return lines;
}

}  // namespace mcp::tools
