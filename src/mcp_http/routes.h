// The route table of the local HTTP API: 53 paths under "/mcp/", 54 method
// registrations, behind the protective layers (layers.h).
//
// Each handler takes the state and the request and answers; a JSON body or
// query is read into the route's record first (records.h), and a body that
// does not read is answered by the reader (415, 400, 422) before the route's
// own work.
#pragma once

#include "mcp_http/http_message.h"
#include "mcp_http/http_state.h"
#include "mcp_http/layers.h"
#include "runtime/forward.h"

#include <span>
#include <string_view>

namespace mcp_http {

using RouteHandler = runtime::Task<HttpResponse> (*)(const HttpState&, HttpRequest&);

struct Route {
    std::string_view method;
    std::string_view path;
    RouteHandler handler;
};

// In registration order.
std::span<const Route> route_table();

// Dispatches by path and method: 404 for a path outside the table, 405 for a
// listed path asked with another method.
Handler make_router(HttpState state);

// The router behind the layers, as both listeners serve it.
Handler make_hub_handler(HttpState state);

// ---- liveness and the bridge's configuration
runtime::Task<HttpResponse> route_mcp_port(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_browser_config(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_pptx_config_http(const HttpState&, HttpRequest&);

// ---- developer entry points, refused in this build
runtime::Task<HttpResponse> route_screenshot(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_eval(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_eval_result_post(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_eval_result_get(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_dev_hub_session(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_dev_tool(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_dev_invoke(const HttpState&, HttpRequest&);

// ---- chart windows
runtime::Task<HttpResponse> route_create(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_create_async(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_edit(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_edit_async(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_open_async(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_get(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_apply(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_op(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_export_png(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_export_svg(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_save(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_save_as(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_close(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_list_windows(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_wait_ready(const HttpState&, HttpRequest&);

// ---- chart defaults
runtime::Task<HttpResponse> route_chart_template_resolve(const HttpState&, HttpRequest&);

// ---- presentation files, previews, projects and the editor relay
runtime::Task<HttpResponse> route_presentation_preview(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_editor_call(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_place_chart(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_file_charts(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_file_load(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_file_commit(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_file_inspect(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_file_sessions(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_file_projects(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_slide_thumbnail(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_gslides_create(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_gdocs_inspect(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_gdocs_commit(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_chart_defaults_for_target(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_client_seen(const HttpState&, HttpRequest&);

// ---- the bridge's peers
runtime::Task<HttpResponse> route_browser_ws(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_pptx_ws_http(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_browser_windows(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_browser_export_png(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_browser_chart(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_browser_export_upload(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_ce_sessions_http(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_presentations(const HttpState&, HttpRequest&);
runtime::Task<HttpResponse> route_pptx_sessions_http(const HttpState&, HttpRequest&);

}  // namespace mcp_http
