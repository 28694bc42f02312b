/*
 * Carries out one HTTP exchange with the service and turns its outcome into JSON or an error text.
 * The awaitable calls and the blocking one all end in call_blocking, which reads the session,
 * checks the method, has the request built, sends it and interprets the reply. A missing session
 * is reported before a bad method, and nothing is sent in either case. Error texts made here for
 * failures without a reply do not begin with a status, which is how friendly() tells them from the
 * service's answers.
 */
#include "sharing/api.h"

#include "core/json.h"
#include "core/text.h"
#include "http_client/http_client.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "sharing/sharing.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace sharing {
namespace {

// Bounds only the raw-text fallback of status_error; a message taken from the JSON is passed on at
// full length.
constexpr std::size_t kMessageCharacters = 200;

// The ranges are spelled out so that the locale has no say and non-ASCII bytes fail. The
// string_view ends before the literal's terminating NUL, so that character is refused too.
bool is_tchar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The "errors" rule: the member whose key sorts first by bytes (the reader
// keeps the service's order), its first element when it is a list; only a
// string counts.
const std::string* errors_message(const core::Json& value) {
    // For {"name": ["too long"], "email": ["taken"]} this gives "taken", because "email" sorts
    // before "name". The pointer leads into `value`, which must outlive its use.
    const core::Json* errors = core::json_member(&value, "errors");
    if (!errors || !errors->is_object() || errors->empty()) return nullptr;
    auto first = errors->begin();
    for (auto it = errors->begin(); it != errors->end(); ++it) {
        if (it.key() < first.key()) first = it;
    }
    const core::Json* taken = &first.value();
    // An empty list stays a list here, fails the string test below and leaves status_error to try
    // "message".
    if (taken->is_array() && !taken->empty()) taken = &taken->front();
    return taken->is_string() ? &taken->get_ref<const std::string&>() : nullptr;
}

// Everything a call does off the run time's workers: the session (its first
// read may wait for the credential store), the address and the exchange.
core::Result<core::Json> call_blocking(session::SessionState* sessions, const std::string& method,
                                       const std::string& path, const std::optional<core::Json>& body,
                                       bool via_agent) {
    // Without a session store the call counts as signed out.
    const auto signed_in = sessions ? session::load(*sessions) : std::nullopt;
    if (!signed_in) return core::fail(std::string(kSignInFirstText));
    if (!is_method_token(method)) return core::fail(std::string(kInvalidMethodText));
    auto request = service_request(signed_in->token, method, path, body, via_agent);
    if (!request.ok()) return core::fail(fmt::format(fmt::runtime(kUnreachableText), request.error()));
    auto response = http_client::send(*request);
    if (!response.ok()) return core::fail(fmt::format(fmt::runtime(kUnreachableText), response.error()));
    const std::string text = reply_text(response->body);
    core::Json value = reply_value(text);
    // Success does not depend on the body: a 2xx reply that is empty or not JSON gives null, not
    // an error.
    if (response->ok()) return value;
    return core::fail(status_error(response->status, value, text));
}

}  // namespace

core::Result<std::string> service_url(std::string_view path) {
    // All trailing slashes go, since `path` brings its own. The path is appended as it stands, so
    // callers encode ids beforehand.
    std::string url = TRY(session::hub_base_url());
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + std::string(path);
}

// Does not check the method itself; call_blocking does so first, and a direct caller needs
// is_method_token for the same guarantee.
core::Result<http_client::Request> service_request(std::string_view token, std::string method, std::string_view path,
                                                   const std::optional<core::Json>& body, bool via_agent) {
    http_client::Request request;
    request.method = std::move(method);
    request.url = TRY(service_url(path));
    request.timeout = http_client::kDefaultTimeout;
    // A redirect therefore comes back as a reply outside 2xx and ends as an error carrying its
    // status.
    request.follow_redirects = false;
    request.header("Authorization", "Bearer " + std::string(token));
    request.header("Accept", "application/json");
    request.header("X-Plotwright-Client", "hub");
    request.header("X-Hub-Brand", "quenda");
    if (via_agent) request.header("X-Plotwright-Via-Agent", "1");
    // An engaged optional holding JSON null still sends the body "null"; only an empty optional
    // sends none.
    if (body) {
        request.header("Content-Type", "application/json");
        request.body = core::to_compact_json(*body);
    }
    return request;
}

bool is_method_token(std::string_view method) {
    // all_of is true for an empty range, so emptiness needs its own test.
    return !method.empty() && std::all_of(method.begin(), method.end(), is_tchar);
}

std::string reply_text(std::string_view body) { return core::to_utf8_lossy(body); }

core::Json reply_value(std::string_view text) {
    auto parsed = core::read_json(text);
    return parsed.ok() ? std::move(*parsed) : core::Json();
}

// A 422 with {"errors": {"name": ["too long"]}, "message": "Invalid"} gives "422 too long"; with
// "errors" empty it gives "422 Invalid".
std::string status_error(int status, const core::Json& value, std::string_view text) {
    if (const std::string* message = errors_message(value)) return fmt::format("{} {}", status, *message);
    if (const core::Json* message = core::json_member(&value, "message"); message && message->is_string()) {
        return fmt::format("{} {}", status, message->get_ref<const std::string&>());
    }
    return fmt::format("{} {}", status, core::first_characters(text, kMessageCharacters));
}

core::Result<core::Json> api_blocking(const Sharing& app, const std::string& method, const std::string& path,
                                      const std::optional<core::Json>& body, bool via_agent) {
    return call_blocking(app.options().sessions.get(), method, path, body, via_agent);
}

runtime::Task<core::Result<core::Json>> api_as(Sharing& app, std::string method, std::string path,
                                               std::optional<core::Json> body, bool via_agent) {
    // The call owns its inputs: a cancelled task resumes at once while the
    // exchange runs on to its end.
    auto call = [sessions = app.options().sessions, method = std::move(method), path = std::move(path),
                 body = std::move(body), via_agent] {
        // Uses the captured copy of the sessions pointer, not `app`, which may be gone by the time
        // the exchange ends.
        return call_blocking(sessions.get(), method, path, body, via_agent);
    };
    co_return co_await runtime::run_blocking(std::move(call));
}

runtime::Task<core::Result<core::Json>> api(Sharing& app, std::string method, std::string path,
                                            std::optional<core::Json> body) {
    auto call = api_as(app, std::move(method), std::move(path), std::move(body), false);
    co_return co_await std::move(call);
}

std::string friendly(std::string error) {
    const std::size_t space = error.find(' ');
    // Only a first space at index 3 after three digits marks a status: "409 Name taken" becomes
    // "Name taken", while "Sign in to ..." has its first space at index 4 and stays whole. This
    // also makes substr(4) valid, even for "409 " with nothing after it.
    if (space != 3) return error;
    if (!std::all_of(error.begin(), error.begin() + 3, [](char c) { return c >= '0' && c <= '9'; })) return error;
    std::string rest = error.substr(4);
    if (error.compare(0, 3, "404") == 0) {
        return std::string(rest.find("route") != std::string::npos ? kUnsupportedText : kNoLongerSharedText);
    }
    return rest;
}

}  // namespace sharing
