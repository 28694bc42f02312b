// POST /mcp/chart_defaults/for_target: the chart defaults that apply to a
// presentation, with the deck's own house style for charts, asked by the
// presentation tools before they place a chart. Whatever goes wrong on the
// way (the store, the reference, Google) answers null for that member; only a
// body that is no JSON at all is refused.
#include "gslides_head/head.h"
#include "mcp_http/body_reader.h"
#include "mcp_http/routes.h"
#include "mcp_http/slides_head_context.h"
#include "runtime/runtime.h"
#include "slide_templates/deck_defaults.h"

namespace mcp_http {
namespace {

// A text member of the body; a member of another type counts as absent.
std::optional<std::string> text_member_of(const core::Json& body, std::string_view key) {
    if (!body.is_object()) return std::nullopt;
    const auto found = body.find(std::string(key));
    if (found == body.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

slide_templates::Target target_of(const core::Json& body) {
    return slide_templates::Target{text_member_of(body, "presentation_url"), text_member_of(body, "preview_ref"),
                                   text_member_of(body, "file_path"), text_member_of(body, "document_url")};
}

// The chart defaults id; without Google access the store alone decides.
runtime::Task<std::optional<std::string>> chart_defaults_of(const HttpState& http, const HttpRequest& request,
                                                            slide_templates::Target target) {
    if (auto* access = http.app.states->find<gslides::client::Access>()) {
        auto deciding = slide_templates::chart_defaults_for_deck(gslides::client::Google{*access, request.grant},
                                                                 std::move(target));
        auto decided = co_await std::move(deciding);
        co_return decided;
    }
    auto deciding = [&target] { return slide_templates::chart_defaults_for_target(target); };
    auto decided = co_await runtime::run_blocking(std::move(deciding));
    co_return decided;
}

// The deck's house style for charts; null for no deck, no style or a failure.
runtime::Task<core::Json> brand_style_of(const HttpState& http, const HttpRequest& request,
                                         const slide_templates::Target& target) {
    auto app = slides_head_app(http, request);
    if (!app.ok()) co_return core::Json(nullptr);
    auto styling = gslides_head::chart_style(*app, target.presentation_url, target.preview_ref);
    auto style = co_await std::move(styling);
    if (!style.ok() || !style->has_value()) co_return core::Json(nullptr);
    co_return std::move(**style);
}

}  // namespace

runtime::Task<HttpResponse> route_chart_defaults_for_target(const HttpState& http, HttpRequest& request) {
    auto body = read_any_json_body(request);
    if (!body.ok()) co_return to_response(body.error());
    const slide_templates::Target target = target_of(*body);

    auto deciding = chart_defaults_of(http, request, target);
    const std::optional<std::string> chart_defaults_id = co_await std::move(deciding);
    auto styling = brand_style_of(http, request, target);
    core::Json brand_style = co_await std::move(styling);

    core::Json reply = core::Json::object();
    reply["brand_style"] = std::move(brand_style);
    reply["chart_defaults_id"] = chart_defaults_id ? core::Json(*chart_defaults_id) : core::Json(nullptr);
    co_return json_response(reply);
}

}  // namespace mcp_http
