// Routes whose work belongs to parts of the Hub that are not built yet:
// presentation files and previews, Google documents, the editor relay,
// chart templates and defaults. Each reads its body like any route, then
// answers 501 naming what is missing, so agents learn plainly that this
// build cannot do it.
//
// This file is the one list of them; a route leaves it when its work lands.
#include "mcp_http/body_reader.h"
#include "mcp_http/routes.h"
#include "runtime/runtime.h"

namespace mcp_http {
namespace {

HttpResponse unavailable(std::string_view what) {
    return text_response(501, fmt::format("{} is not available in this build yet", what));
}

HttpResponse unavailable_after_body(const HttpRequest& request, std::string_view what) {
    auto body = read_any_json_body(request);
    if (!body.ok()) return to_response(body.error());
    return unavailable(what);
}

}  // namespace

runtime::Task<HttpResponse> route_presentation_preview(const HttpState&, HttpRequest& request) {
    co_return unavailable_after_body(request, "The presentation preview");
}

runtime::Task<HttpResponse> route_editor_call(const HttpState&, HttpRequest& request) {
    co_return unavailable_after_body(request, "The editor relay");
}

runtime::Task<HttpResponse> route_file_charts(const HttpState&, HttpRequest& request) {
    co_return unavailable_after_body(request, "Listing the charts of presentation files");
}

runtime::Task<HttpResponse> route_file_load(const HttpState&, HttpRequest& request) {
    co_return unavailable_after_body(request, "Loading charts of presentation files");
}

runtime::Task<HttpResponse> route_file_commit(const HttpState&, HttpRequest& request) {
    co_return unavailable_after_body(request, "Writing to presentation files");
}

runtime::Task<HttpResponse> route_file_inspect(const HttpState&, HttpRequest& request) {
    co_return unavailable_after_body(request, "Inspecting presentation files");
}

runtime::Task<HttpResponse> route_file_sessions(const HttpState&, HttpRequest&) {
    co_return unavailable("Chart sessions on presentation files");
}

runtime::Task<HttpResponse> route_file_projects(const HttpState&, HttpRequest& request) {
    co_return unavailable_after_body(request, "Projects and office files");
}

runtime::Task<HttpResponse> route_slide_thumbnail(const HttpState&, HttpRequest& request) {
    co_return unavailable_after_body(request, "Google Slides thumbnails");
}

runtime::Task<HttpResponse> route_gslides_create(const HttpState&, HttpRequest& request) {
    co_return unavailable_after_body(request, "Creating Google Slides decks");
}

runtime::Task<HttpResponse> route_gdocs_inspect(const HttpState&, HttpRequest& request) {
    co_return unavailable_after_body(request, "Inspecting Google Docs");
}

runtime::Task<HttpResponse> route_gdocs_commit(const HttpState&, HttpRequest& request) {
    co_return unavailable_after_body(request, "Writing to Google Docs");
}

runtime::Task<HttpResponse> route_chart_template_resolve(const HttpState&, HttpRequest& request) {
    co_return unavailable_after_body(request, "Chart templates");
}

runtime::Task<HttpResponse> route_chart_defaults_for_target(const HttpState&, HttpRequest& request) {
    co_return unavailable_after_body(request, "Chart defaults");
}

}  // namespace mcp_http
