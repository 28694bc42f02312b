/*
 * Maps a request's path and method to the function that answers it, and builds the handler for the
 * Hub. There a request passes the protective layers first, then a step that marks it authenticated
 * where its path needs the token, then dispatch, which searches the fixed table and awaits the
 * matching route. make_router gives the lookup alone, without layers or marking.
 */
#include "mcp_http/routes.h"

#include "runtime/runtime.h"

#include <array>
#include <memory>

namespace mcp_http {
namespace {

// The size must follow the rows: one row too many fails to compile, but one too few leaves a
// value-initialised Route at the end. Some handlers serve several paths, such as
// route_browser_chart for browser and pptx, so changing one affects both.
constexpr std::array<Route, 54> kRoutes{{
    {"POST", "/mcp/create", &route_create},
    {"POST", "/mcp/edit", &route_edit},
    {"POST", "/mcp/create_async", &route_create_async},
    {"POST", "/mcp/edit_async", &route_edit_async},
    {"POST", "/mcp/open_async", &route_open_async},
    {"POST", "/mcp/presentation_preview", &route_presentation_preview},
    {"POST", "/mcp/file/editor", &route_editor_call},
    {"POST", "/mcp/apply", &route_apply},
    {"POST", "/mcp/op", &route_op},
    {"POST", "/mcp/export_png", &route_export_png},
    {"POST", "/mcp/export_svg", &route_export_svg},
    {"GET", "/mcp/wait_ready", &route_wait_ready},
    {"POST", "/mcp/place_chart", &route_place_chart},
    {"POST", "/mcp/save", &route_save},
    {"POST", "/mcp/save_as", &route_save_as},
    {"POST", "/mcp/close", &route_close},
    {"GET", "/mcp/windows", &route_list_windows},
    {"POST", "/mcp/screenshot", &route_screenshot},
    {"POST", "/mcp/eval", &route_eval},
    {"POST", "/mcp/eval_result", &route_eval_result_post},
    {"GET", "/mcp/eval_result", &route_eval_result_get},
    {"GET", "/mcp/dev/hub_session", &route_dev_hub_session},
    {"POST", "/mcp/dev/tool", &route_dev_tool},
    {"POST", "/mcp/dev/invoke", &route_dev_invoke},
    {"GET", "/mcp/get", &route_get},
    {"POST", "/mcp/file/charts", &route_file_charts},
    {"POST", "/mcp/file/load", &route_file_load},
    {"POST", "/mcp/file/commit", &route_file_commit},
    {"POST", "/mcp/file/inspect", &route_file_inspect},
    {"GET", "/mcp/file/sessions", &route_file_sessions},
    {"POST", "/mcp/file/projects", &route_file_projects},
    {"POST", "/mcp/gslides/thumbnail", &route_slide_thumbnail},
    {"POST", "/mcp/gslides/create", &route_gslides_create},
    {"POST", "/mcp/gdocs/inspect", &route_gdocs_inspect},
    {"POST", "/mcp/gdocs/commit", &route_gdocs_commit},
    {"POST", "/mcp/chart_templates/resolve", &route_chart_template_resolve},
    {"POST", "/mcp/chart_defaults/for_target", &route_chart_defaults_for_target},
    {"GET", "/mcp/port", &route_mcp_port},
    {"POST", "/mcp/client_seen", &route_client_seen},
    {"GET", "/mcp/browser/config", &route_browser_config},
    {"GET", "/mcp/browser/ws", &route_browser_ws},
    {"GET", "/mcp/browser/windows", &route_browser_windows},
    {"GET", "/mcp/browser/export_png", &route_browser_export_png},
    {"GET", "/mcp/browser/chart", &route_browser_chart},
    {"POST", "/mcp/browser/export_upload", &route_browser_export_upload},
    {"GET", "/mcp/browser/sessions", &route_ce_sessions_http},
    {"GET", "/mcp/sessions", &route_ce_sessions_http},
    {"GET", "/mcp/presentations", &route_presentations},
    {"GET", "/mcp/pptx/config", &route_pptx_config_http},
    {"GET", "/mcp/pptx/ws", &route_pptx_ws_http},
    {"GET", "/mcp/pptx/sessions", &route_pptx_sessions_http},
    {"POST", "/mcp/pptx/export_upload", &route_browser_export_upload},
    {"GET", "/mcp/pptx/windows", &route_browser_windows},
    {"GET", "/mcp/pptx/chart", &route_browser_chart},
}};

runtime::Task<HttpResponse> dispatch(const HttpState& state, HttpRequest& request) {
    bool path_known = false;
    for (const Route& route : kRoutes) {
        if (route.path != request.path) continue;
        path_known = true;
        // A wrong method does not end the search, because a path may have one row for each method,
        // as /mcp/eval_result has for POST and GET.
        if (route.method == request.method) co_return co_await route.handler(state, request);
    }
    // GET on /mcp/save finds the path but no method and gets 405; a path in no row gets 404.
    co_return text_response(path_known ? 405 : 404, path_known ? "method not allowed" : "not found");
}

}  // namespace

std::span<const Route> route_table() { return kRoutes; }

Handler make_router(HttpState state) {
    // Copies of the returned handler share this one state. dispatch receives only a reference to
    // it, so the handler must outlive the tasks it starts.
    auto shared = std::make_shared<const HttpState>(std::move(state));
    return [shared](HttpRequest& request) { return dispatch(*shared, request); };
}

Handler make_hub_handler(HttpState state) {
    Handler router = make_router(std::move(state));
    // Behind the layers, a request on a path that needs the token has shown it.
    Handler marked = [router = std::move(router)](HttpRequest& request) {
        // Exempt paths get through without a token, so reaching this point proves nothing about
        // them and they stay unmarked. The hook may be unset.
        if (!is_token_exempt_path(request.path) && request.mark_authenticated) request.mark_authenticated();
        return router(request);
    };
    // The layers go outermost so that they run before the marking step.
    return with_protective_layers(std::move(marked), hub_layer_options());
}

}  // namespace mcp_http
