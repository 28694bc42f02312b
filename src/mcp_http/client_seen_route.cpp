// The notice by which an adapter says which AI client started it. The kind
// goes into the set of clients seen during this run, which the front end's
// AI-client list reads, and the front end hears that the list changed.
#include "mcp/connections.h"
#include "mcp_http/body_reader.h"
#include "mcp_http/routes.h"
#include "popup/app_state.h"
#include "runtime/runtime.h"

namespace mcp_http {
namespace {

// A member that is a JSON text, else "".
std::string text_member(const core::Json& body, const char* key) {
    if (!body.is_object()) return {};
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

runtime::Task<HttpResponse> route_client_seen(const HttpState& http, HttpRequest& request) {
    auto body = read_any_json_body(request);
    if (!body.ok()) co_return to_response(body.error());
    const auto kind =
        mcp::connections::provider_from_mcp_client(text_member(*body, "clientName"), text_member(*body, "ancestors"));
    if (kind) {
        const std::string id(mcp::connections::provider_id_text(*kind));
        // A lock that cannot be taken only skips the record; the notice is still answered.
        static_cast<void>(http.app_state().mcp_clients_seen.with([&](popup::AppState::Labels& seen) { seen.insert(id); }));
        http.shell().emit(mcp::connections::kChangedEvent, core::Json(nullptr));
    }
    co_return json_response(core::Json{{"ok", true}});
}

}  // namespace mcp_http
