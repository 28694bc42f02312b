// Tool calls that run in the Hub's editor window instead of the dispatcher:
// the file-editor tools, the generated project, office and workspace tools,
// and four presentation tools given a local file (the local-file remap).
// Google Slides decks go to the Google Slides editor's tools instead.
//
// Agents name a project's files for the file-editor tools by paths relative
// to the project, as list_files shows them; such a path is placed in the
// project's folder here. The remapped presentation tools always took whole
// paths, and theirs go to the editor as given.
#include "gslides/gslides.h"
#include "mcp/presentation_tools.h"
#include "mcp/project_tools.h"
#include "mcp/tool_args.h"
#include "mcp/tool_bodies.h"
#include "mcp/tool_results.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace mcp::tools {
namespace {

constexpr const char* kEditorPath = "/mcp/file/editor";
constexpr const char* kProjectCallAction = "project_call";

constexpr const char* kGoogleDocsRefusal =
    "Google Docs have no file_tools yet: use inspect_presentation and update_presentation with document_url.";
constexpr const char* kLocalFileGuide =
    "Local files are edited in Hub's editor now, as Hub's own chat does: open_file (or create_file) returns the "
    "editing tools, and file_call runs them. For a .pptx that includes set_text, add_slide, insert_chart, "
    "update_chart and render_slide.";
constexpr std::string_view kRetiredPrefix = "pptx-file:";

struct EditorAction {
    std::string_view tool;
    std::string_view action;
};

constexpr std::array<EditorAction, 6> kFileEditorActions{{{"open_file", "open"},
                                                          {"create_file", "create"},
                                                          {"file_tools", "tools"},
                                                          {"file_call", "call"},
                                                          {"save_file", "save"},
                                                          {"close_file", "close"}}};

// One request the remap sends: an action and, for "call", the editor's tool.
struct RemapStep {
    std::string action;
    std::optional<std::string> tool;
    core::Json args = core::Json::object();
};

std::optional<std::string_view> file_editor_action(std::string_view tool) {
    for (const EditorAction& entry : kFileEditorActions) {
        if (entry.tool == tool) return entry.action;
    }
    return std::nullopt;
}

// A path inside a project: not absolute, not "~", not a Google reference.
bool is_project_relative(std::string_view path) {
    return !path.starts_with('/') && !path.starts_with('~') && !path.starts_with("gslides:") &&
           !path.starts_with("gdocs:");
}

std::optional<std::string> project_arg(const core::Json& arguments) {
    const auto project = arg_str(arguments, "project");
    return project ? std::optional<std::string>(*project) : std::nullopt;
}

// The user's Apply of a project change may take minutes; every other editor
// call is answered by the editor itself.
Milliseconds editor_timeout(std::string_view action) {
    return hub_wait_timeout(action == kProjectCallAction ? kProjectApplyBudget : kEditorCallBudget);
}

runtime::Task<core::Result<core::Json>> send_to_editor(HubClient& client, Port port, core::Json body) {
    const std::string action = body.value("action", std::string());
    co_return co_await client.post_with_timeout(port, kEditorPath, std::move(body), editor_timeout(action));
}

runtime::Task<core::Result<std::string>> project_folder(HubClient& client, Port port, std::optional<std::string> project) {
    auto projects = co_await client.post(port, "/mcp/file/projects", core::Json::object());
    if (!projects.ok()) co_return projects.take_error();
    co_return resolve_project_folder(*projects, project);
}

// The path the editor gets: a project-relative one joined to its project's folder.
runtime::Task<core::Result<std::string>> editor_file_path(HubClient& client, Port port, std::string path,
                                                          std::optional<std::string> project) {
    if (!is_project_relative(path)) co_return path;
    auto folder = co_await project_folder(client, port, std::move(project));
    if (!folder.ok()) co_return folder.take_error();
    co_return project_tools::project_file(*folder, path);
}

std::string google_slides_address(std::string_view id) {
    return fmt::format("https://docs.google.com/presentation/d/{}/edit", id);
}

runtime::Task<core::Result<core::Json>> generated_tool(HubClient& client, std::string name, core::Json arguments) {
    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    auto folder = co_await project_folder(client, *port, project_arg(arguments));
    if (!folder.ok()) co_return folder.take_error();
    core::Json body{{"action", project_tools::is_project_tool(name) ? kProjectCallAction : "office_call"},
                    {"file_path", std::move(*folder)},
                    {"tool", name},
                    {"args", project_tools::chat_args(arguments)}};
    auto reply = co_await send_to_editor(client, *port, std::move(body));
    if (!reply.ok()) co_return reply.take_error();
    co_return editor_reply_content(std::move(*reply));
}

runtime::Task<core::Result<core::Json>> file_editor_tool(HubClient& client, std::string name, std::string_view action,
                                                         core::Json arguments) {
    const auto given_path = arg_str(arguments, "file_path");
    if (!given_path) co_return core::fail("file_path (or presentation_url) is required.");
    const std::string path(*given_path);
    if (path.starts_with("gslides:")) {
        auto id = gslides::presentation_id(path);
        if (!id.ok()) co_return core::fail("{} is not a Google Slides deck.", path);
        co_return co_await google_editor_tool(client, std::move(name), google_slides_address(*id), std::move(arguments));
    }
    if (path.starts_with("gdocs:")) co_return core::fail(kGoogleDocsRefusal);

    const bool calls_a_tool = name == "file_call";
    const auto editor_tool_name = arg_str(arguments, "tool");
    // Checked before anything is asked of the Hub.
    if (calls_a_tool && !editor_tool_name) co_return core::fail("tool is required.");

    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return port.take_error();
    auto file_path = co_await editor_file_path(client, *port, path, project_arg(arguments));
    if (!file_path.ok()) co_return file_path.take_error();

    core::Json body{{"action", std::string(action)}, {"file_path", std::move(*file_path)}};
    if (calls_a_tool) {
        body["tool"] = std::string(*editor_tool_name);
        const core::Json* call_args = core::json_member(&arguments, "args");
        body["args"] = call_args ? *call_args : core::Json::object();
    }
    if (const auto template_name = arg_str(arguments, "template")) body["template"] = std::string(*template_name);
    auto reply = co_await send_to_editor(client, *port, std::move(body));
    if (!reply.ok()) co_return reply.take_error();
    co_return editor_reply_content(std::move(*reply));
}

bool is_retired_ref(const core::Json* value) {
    if (!value || !value->is_string()) return false;
    const std::string& text = value->get_ref<const std::string&>();
    return text.starts_with(kRetiredPrefix);
}

bool holds_retired_ref(const core::Json& arguments) {
    if (is_retired_ref(core::json_member(&arguments, "chart_ref")) ||
        is_retired_ref(core::json_member(&arguments, "preview_ref"))) {
        return true;
    }
    const core::Json* edits = core::json_member(&arguments, "edits");
    if (!edits || !edits->is_array()) return false;
    return std::any_of(edits->begin(), edits->end(),
                       [](const core::Json& edit) { return is_retired_ref(core::json_member(&edit, "chart_ref")); });
}

// The slide numbers asked for, from 1: whole JSON numbers only.
std::vector<std::uint64_t> requested_slides(const core::Json& arguments) {
    std::vector<std::uint64_t> slides;
    const core::Json* listed = core::json_member(&arguments, "slides");
    if (!listed || !listed->is_array()) return slides;
    for (const core::Json& slide : *listed) {
        const auto number = json_count(slide);
        if (number && *number >= 1) slides.push_back(*number);
    }
    return slides;
}

std::optional<std::vector<RemapStep>> remap_steps(std::string_view tool, const core::Json& arguments) {
    if (tool == "list_charts") return std::vector<RemapStep>{{"call", "list_charts"}};
    if (tool == "create_presentation") return std::vector<RemapStep>{{"create", std::nullopt}};
    if (tool == "open_presentation_preview") return std::vector<RemapStep>{{"open", std::nullopt}};
    if (tool != "inspect_presentation") return std::nullopt;
    std::vector<RemapStep> steps{{"call", "inspect_presentation"}};
    for (const std::uint64_t slide : requested_slides(arguments)) {
        steps.push_back({"call", "inspect_slide", core::Json{{"index", slide - 1}}});
    }
    return steps;
}

}  // namespace

bool is_file_editor_tool(std::string_view name) { return file_editor_action(name).has_value(); }

runtime::Task<core::Result<core::Json>> editor_tool(HubClient& client, std::string name, core::Json arguments) {
    if (const auto deck = arg_str(arguments, "presentation_url")) {
        co_return co_await google_editor_tool(client, std::move(name), std::string(*deck), std::move(arguments));
    }
    if (arg_str(arguments, "document_url")) co_return core::fail(kGoogleDocsRefusal);
    if (const auto action = file_editor_action(name)) {
        co_return co_await file_editor_tool(client, std::move(name), *action, std::move(arguments));
    }
    co_return co_await generated_tool(client, std::move(name), std::move(arguments));
}

runtime::Task<std::optional<core::Json>> local_file_remap(HubClient& client, std::string name,
                                                          const core::Json& arguments) {
    if (arg_str(arguments, "presentation_url") || arg_str(arguments, "document_url")) co_return std::nullopt;
    if (holds_retired_ref(arguments)) {
        co_return text_result(fmt::format("pptx-file:* refs are retired. {}", kLocalFileGuide), true);
    }
    const auto given_path = arg_str(arguments, "file_path");
    if (!given_path) co_return std::nullopt;
    auto steps = remap_steps(name, arguments);
    if (!steps) co_return std::nullopt;

    auto port = co_await client.ensure_port();
    if (!port.ok()) co_return text_result(port.error(), true);
    // Sent as given: these older tools took whole paths only, and the
    // editor refuses any other.
    const std::string file_path(*given_path);
    const auto template_name = arg_str(arguments, "template");

    std::vector<std::string> texts;
    for (RemapStep& step : *steps) {
        core::Json body{{"action", step.action}, {"file_path", file_path}, {"args", std::move(step.args)}};
        if (step.tool) body["tool"] = *step.tool;
        if (template_name) body["template"] = std::string(*template_name);
        auto reply = co_await send_to_editor(client, *port, std::move(body));
        if (!reply.ok()) co_return text_result(reply.error(), true);
        const core::Json* ok = core::json_member(&*reply, "ok");
        if (!ok || !ok->is_boolean() || !ok->get<bool>()) co_return editor_reply_content(std::move(*reply));
        const auto text = arg_str(*reply, "text");
        texts.emplace_back(text.value_or(""));
    }
    texts.push_back(fmt::format("note: {} on a local file now runs in Hub's editor. {}", name, kLocalFileGuide));
    co_return text_result(fmt::format("{}", fmt::join(texts, "\n\n")), false);
}

}  // namespace mcp::tools
