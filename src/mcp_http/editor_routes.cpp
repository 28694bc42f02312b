// The editor relay's routes: an agent's file, project or office tool call
// carried into the Hub's editor ("/mcp/file/editor"), and the projects agents
// name those calls by ("/mcp/file/projects").
#include "mcp_editor/mcp_editor.h"
#include "mcp_http/file_routes.h"
#include "mcp_http/records.h"
#include "mcp_http/routes.h"
#include "mcp_http/sign_in_gate.h"
#include "pptx_preview/recent.h"
#include "pptx_preview/view.h"
#include "runtime/runtime.h"
#include "workspaces/mcp_log.h"

#include <utility>

namespace mcp_http {

mcp_editor::App editor_relay(const HttpState& http) {
    mcp_editor::Timings timings{http.timings.editor_reemit, http.timings.editor_deadline,
                                http.timings.editor_project_deadline};
    pptx_preview::Services* services = http.app.states->find<pptx_preview::Services>();
    platform::Shell* shell = http.app.shell;
    auto remember = [services, shell](const std::filesystem::path& path) {
        if (services) pptx_preview::remember_file(*shell, *services, path);
    };
    return mcp_editor::App{http.shell(), http.app_state(), timings, std::move(remember)};
}

runtime::Task<std::optional<core::Result<bool>>> reveal_written_file(const HttpState& http, const core::Json& result) {
    const core::Json* file_path = core::json_member(&result, "file_path");
    if (!file_path || !file_path->is_string()) co_return std::nullopt;
    auto revealing = mcp_editor::reveal_edited_file(editor_relay(http), file_path->get<std::string>());
    core::Result<bool> revealed = co_await std::move(revealing);
    co_return revealed;
}

runtime::Task<HttpResponse> route_editor_call(const HttpState& http, HttpRequest& request) {
    auto body = EditorCallBody::read(request);
    if (!body.ok()) co_return to_response(body.error());
    if (auto gate = co_await require_hub_auth(http); !gate.ok()) co_return to_response(gate.error());
    mcp_editor::Request call{std::move(body->action), std::move(body->file_path), std::move(body->tool),
                             std::move(body->args), std::move(body->template_name)};
    // The relay refuses an unknown action before it asks anything of the file system.
    auto relaying = mcp_editor::run(editor_relay(http), std::move(call));
    auto answer = co_await std::move(relaying);
    if (!answer.ok()) co_return text_response(400, answer.error());
    co_return json_response(*answer);
}

// The project list reads no body: whatever is sent, the answer is the list.
runtime::Task<HttpResponse> route_file_projects(const HttpState&, HttpRequest&) {
    auto list = [] {
        const auto shown = pptx_preview::active_presentation();
        return workspaces::mcp_projects(shown ? std::optional<std::filesystem::path>(shown->second) : std::nullopt);
    };
    auto projects = co_await runtime::run_blocking(list);
    co_return json_response(projects);
}

}  // namespace mcp_http
