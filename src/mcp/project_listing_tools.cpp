// The tools that work on whole presentations and projects: creating a Google
// Slides deck, a Google Doc or a local .pptx (inside a project's folder when
// there is one), and listing the Hub's projects with how to work in them.
// Every reply ends with a "next:" line naming the tool that follows.
#include "core/json.h"
#include "mcp/project_tools.h"
#include "mcp/tool_args.h"
#include "mcp/tool_bodies.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <vector>

namespace mcp::tools {
namespace {

constexpr const char* kProjectsPath = "/mcp/file/projects";

constexpr const char* kNextForDocument =
    "next: inspect_presentation with this document_url lists its paragraphs and indexes; update_presentation fills "
    "in text and inserts charts.";
constexpr const char* kNextForDeck =
    "next: update_presentation with this presentation_url adds slides, text and charts (insert_chart with chart: { "
    "type, categories, series, title }).";
constexpr const char* kNextForFile =
    "next: update_presentation with this file_path adds slides, text and charts. The first edit opens the file in "
    "its workspace.";

core::Json text_or_null(const core::Json& arguments, std::string_view key) {
    const auto text = arg_str(arguments, key);
    return text ? core::Json(std::string(*text)) : core::Json(nullptr);
}

bool flag_or_false(const core::Json& arguments, std::string_view key) {
    const core::Json* value = core::json_member(&arguments, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::string created_text(const core::Json& answer, std::string_view key) {
    const auto text = arg_str(answer, key);
    return text ? std::string(*text) : std::string();
}

std::string created_slides(const core::Json& answer) {
    const core::Json* slides = core::json_member(&answer, "slides");
    return slides ? core::to_sorted_json(*slides) : "null";
}

// The folder a new presentation goes into: the project the agent named (a
// name that resolves to nothing ends the tool), or without a name the one
// project there is, or none.
core::Result<core::Json> creation_folder(const core::Json& projects, const core::Json& arguments) {
    if (const auto named = arg_str(arguments, "folder")) {
        auto folder = resolve_project_folder(projects, *named);
        if (!folder.ok()) return folder.take_error();
        return core::Json(std::move(*folder));
    }
    auto folder = resolve_project_folder(projects, std::nullopt);
    return folder.ok() ? core::Json(std::move(*folder)) : core::Json(nullptr);
}

std::string creation_reply(const core::Json& answer) {
    std::vector<std::string> lines;
    const auto template_name = arg_str(answer, "template");
    if (const auto document = arg_str(answer, "document_url")) {
        lines.push_back(fmt::format("document_url: {}", *document));
        lines.push_back("title: " + created_text(answer, "title"));
        if (template_name) lines.push_back(fmt::format("template: {}", *template_name));
        lines.push_back("shown: Hub presentation view");
        lines.push_back(kNextForDocument);
    } else if (const auto file = arg_str(answer, "file_path")) {
        lines.push_back(fmt::format("file_path: {}", *file));
        lines.push_back("template: " + created_text(answer, "template"));
        lines.push_back("slides: " + created_slides(answer));
        lines.push_back(fmt::format("shown: {}", arg_str(answer, "shown").value_or("workspace")));
        lines.push_back(kNextForFile);
    } else {
        lines.push_back("presentation_url: " + created_text(answer, "presentation_url"));
        lines.push_back("title: " + created_text(answer, "title"));
        lines.push_back("slides: " + created_slides(answer));
        if (template_name) lines.push_back(fmt::format("template: {}", *template_name));
        lines.push_back(fmt::format("shown: {}", arg_str(answer, "shown").value_or("sidebar")));
        lines.push_back(kNextForDeck);
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace

runtime::Task<ToolText> create_presentation(HubClient& client, core::Json arguments) {
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    // Without the list no project can be named, and none is chosen for the agent.
    auto projects = co_await client.post(*port, kProjectsPath, core::Json::object());
    auto folder = creation_folder(projects.ok() ? *projects : core::Json(nullptr), arguments);
    if (!folder.ok()) co_return folder.take_error();

    core::Json body{{"title", text_or_null(arguments, "title")},
                    {"template", text_or_null(arguments, "template")},
                    {"file_path", text_or_null(arguments, "file_path")},
                    {"overwrite", flag_or_false(arguments, "overwrite")},
                    {"document", flag_or_false(arguments, "document")},
                    {"folder", std::move(*folder)}};
    auto answer = co_await client.post(*port, "/mcp/gslides/create", std::move(body));
    if (!answer.ok()) co_return answer.take_error();

    if (const auto document = arg_str(*answer, "document_url")) {
        // Shown as a courtesy: the document exists whether or not the view opens.
        core::Json preview{{"document_url", std::string(*document)}};
        (void)co_await client.post(*port, "/mcp/presentation_preview", std::move(preview));
    }
    co_return creation_reply(*answer);
}

runtime::Task<ToolText> list_projects(HubClient& client) {
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    auto projects = co_await client.post(*port, kProjectsPath, core::Json::object());
    if (!projects.ok()) co_return projects.take_error();
    // Pretty, members in byte order as every JSON text the tools write.
    const nlohmann::json sorted(*projects);
    co_return project_tools::list_projects_reply(
        sorted.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace mcp::tools
