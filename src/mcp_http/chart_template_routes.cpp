// The chart-default lookup the chart tools make before they create a chart.
// Whatever the store says, the answer is 200: a style, or the reason there is
// none, for the tool to pass on to the agent. The store is read on the
// blocking pool: it takes the store's file lock and reads the disk.
#include "chart_templates/style_store.h"
#include "mcp_http/body_reader.h"
#include "mcp_http/routes.h"
#include "runtime/runtime.h"

namespace mcp_http {

runtime::Task<HttpResponse> route_chart_template_resolve(const HttpState&, HttpRequest& request) {
    auto body = read_any_json_body(request);
    if (!body.ok()) co_return to_response(body.error());
    // A name of any other type names nothing, as no name does.
    std::optional<std::string> key;
    if (body->is_object()) {
        if (const auto name = body->find("name"); name != body->end() && name->is_string()) key = name->get<std::string>();
    }
    const auto lookup = [&key] {
        return chart_templates::resolve_style(key ? std::optional<std::string_view>(*key) : std::nullopt);
    };
    auto style = co_await runtime::run_blocking(lookup);
    if (!style.ok()) co_return json_response(core::Json{{"ok", false}, {"error", style.error()}});
    co_return json_response(core::Json{{"ok", true}, {"style", std::move(*style)}});
}

}  // namespace mcp_http
