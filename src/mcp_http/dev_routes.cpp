// Developer entry points. This build refuses them all, whatever the
// environment says: each answers 403 with its text once its body has read.
#include "mcp_http/records.h"
#include "mcp_http/routes.h"
#include "runtime/runtime.h"

namespace mcp_http {
namespace {

// The text is only joined together, so `what` must bring its own verb: "screenshot is" gives
// "screenshot is dev-only; launch with PLOTWRIGHT_DEV_TOOLS=1", and a plural subject needs "are".
HttpResponse refusal(std::string_view what) {
    return text_response(403, fmt::format("{} dev-only; launch with PLOTWRIGHT_DEV_TOOLS=1", what));
}

// Body is a record type with a static `read`. A body that does not read is answered with its own
// error instead of the 403, and what was read is dropped unused.
template <typename Body>
HttpResponse refuse_after_reading(const HttpRequest& request, std::string_view what) {
    auto body = Body::read(request);
    if (!body.ok()) return to_response(body.error());
    return refusal(what);
}

// Same order as refuse_after_reading, for routes whose body has no record type of its own.
HttpResponse refuse_after_any_json(const HttpRequest& request, std::string_view what) {
    auto body = read_any_json_body(request);
    if (!body.ok()) return to_response(body.error());
    return refusal(what);
}

}  // namespace

runtime::Task<HttpResponse> route_screenshot(const HttpState&, HttpRequest& request) {
    co_return refuse_after_reading<ScreenshotBody>(request, "screenshot is");
}

runtime::Task<HttpResponse> route_eval(const HttpState&, HttpRequest& request) {
    co_return refuse_after_reading<EvalBody>(request, "eval is");
}

runtime::Task<HttpResponse> route_eval_result_post(const HttpState&, HttpRequest& request) {
    co_return refuse_after_any_json(request, "eval_result is");
}

// No body is read on this route, so the 403 is the answer whatever was sent.
runtime::Task<HttpResponse> route_eval_result_get(const HttpState&, HttpRequest&) { co_return refusal("eval_result is"); }

runtime::Task<HttpResponse> route_dev_hub_session(const HttpState&, HttpRequest&) { co_return refusal("hub_session is"); }

runtime::Task<HttpResponse> route_dev_tool(const HttpState&, HttpRequest& request) {
    co_return refuse_after_any_json(request, "dev tools are");
}

runtime::Task<HttpResponse> route_dev_invoke(const HttpState&, HttpRequest& request) {
    co_return refuse_after_any_json(request, "dev commands are");
}

}  // namespace mcp_http
