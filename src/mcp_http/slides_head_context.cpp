/*
 * Joins the chart channel with a Google client made from the registered access and this request's
 * own grant, one App per call.
 */
#include "mcp_http/slides_head_context.h"

#include "gslides/client.h"

namespace mcp_http {

RouteResult<gslides_head::App> slides_head_app(const HttpState& http, const HttpRequest& request) {
    auto* access = http.app.states->find<gslides::client::Access>();
    if (!access) return RouteError{500, std::string(kNoGoogleAccessText)};
    return gslides_head::App{http.channel(), gslides::client::Google{*access, request.grant}};
}

}  // namespace mcp_http
