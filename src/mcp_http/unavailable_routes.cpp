// Routes whose work belongs to parts of the Hub that are not built yet:
// presentation files and previews, the editor relay. Each already keeps
// its final contract up to its work: it reads and checks its body (415, 400
// and 422 as every route), passes the sign-in gate where its work will, and
// only then answers 501 with a sentence that says what this build cannot do
// yet.
//
// This file is the one list of them; a route leaves it when its work lands.
#include "mcp_http/body_reader.h"
#include "mcp_http/file_routes.h"
#include "mcp_http/records.h"
#include "mcp_http/routes.h"
#include "mcp_http/sign_in_gate.h"
#include "runtime/runtime.h"

namespace mcp_http {
namespace {

enum class Gate { none, sign_in };

HttpResponse unavailable(std::string_view sentence) { return text_response(501, std::string(sentence)); }

// Reads the route's body record, then the gate, then the refusal.
template <typename Body>
runtime::Task<HttpResponse> after_body(const HttpState& http, HttpRequest& request, Gate gate, std::string_view sentence) {
    auto body = Body::read(request);
    if (!body.ok()) co_return to_response(body.error());
    if (gate == Gate::sign_in) {
        if (auto passed = co_await require_hub_auth(http); !passed.ok()) co_return to_response(passed.error());
    }
    co_return unavailable(sentence);
}

}  // namespace

runtime::Task<HttpResponse> route_editor_call(const HttpState& http, HttpRequest& request) {
    co_return co_await after_body<EditorCallBody>(http, request, Gate::sign_in, kEditorRelayUnavailable);
}

// The project list reads no body: whatever is sent, the answer is the list.
runtime::Task<HttpResponse> route_file_projects(const HttpState&, HttpRequest&) {
    co_return unavailable("Hub projects are not available in this build yet.");
}

}  // namespace mcp_http
