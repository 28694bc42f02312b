// How the Hub calls the service's JSON API: one operation for every caller
// (sharing, templates, guides, the front end's proxy).
//
// A call reads the signed-in session and the service's address afresh, sends
// the request with the bearer token and the Hub's identifying headers, and
// answers the reply's JSON (null for an empty or non-JSON body), or an error
// text. An error the service answered always begins with its three-digit
// status ("409 ...", "403 ..."), so callers can branch on it before they
// reword it for people with friendly().
//
// Headers, in this order: Authorization (bearer), Accept: application/json,
// X-Plotwright-Client: hub, X-Hub-Brand: quenda, X-Plotwright-Via-Agent: 1
// (only for calls made for an AI agent), Content-Type: application/json (only
// with a body). Redirects are not followed; a request may take 60 s.
#pragma once

// The complete type: the default arguments below are optional JSON values.
#include "core/json.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <optional>
#include <string>
#include <string_view>

namespace http_client {
struct Request;
}

namespace sharing {

class Sharing;

inline constexpr std::string_view kSignInFirstText = "Sign in to Plotwright first.";
inline constexpr std::string_view kInvalidMethodText = "invalid HTTP method";
inline constexpr std::string_view kUnreachableText = "Plotwright could not be reached: {}";
inline constexpr std::string_view kUnsupportedText =
    "This Plotwright server does not support this yet. Update Hub or try again after the next release.";
inline constexpr std::string_view kNoLongerSharedText = "That is no longer shared with you.";

// The call. `path` begins with "/" and may carry a query; `method` is sent as
// written (no change of case) and must be an HTTP method token.
runtime::Task<core::Result<core::Json>> api_as(Sharing& app, std::string method, std::string path,
                                               std::optional<core::Json> body, bool via_agent);
// api_as without the agent flag: background work and plain reads.
runtime::Task<core::Result<core::Json>> api(Sharing& app, std::string method, std::string path,
                                            std::optional<core::Json> body = std::nullopt);

// The same call on the calling thread, which it blocks: for work that is
// already on the blocking pool and sends many requests one after another
// (each api_as call is two hops between the run time and the pool).
core::Result<core::Json> api_blocking(const Sharing& app, const std::string& method, const std::string& path,
                                      const std::optional<core::Json>& body = std::nullopt, bool via_agent = false);

// The error text for people: "404 ..." becomes kUnsupportedText when the
// message holds "route", else kNoLongerSharedText; any other "NNN message"
// loses its status; every other text comes back unchanged.
std::string friendly(std::string error);

// ---- the pieces of a call (the request, for callers that read the reply
// their own way), and for its tests

// The service's address without its trailing "/", then `path`; the
// address's own error when it has none that may be used.
core::Result<std::string> service_url(std::string_view path);
// The request of a call as described above, with the session's `token`.
core::Result<http_client::Request> service_request(std::string_view token, std::string method, std::string_view path,
                                                   const std::optional<core::Json>& body, bool via_agent);

// RFC 9110's token: one or more of the letters, digits and !#$%&'*+-.^_`|~.
bool is_method_token(std::string_view method);
// The reply body as text: UTF-8 whatever the charset, each ill-formed
// subpart one U+FFFD.
std::string reply_text(std::string_view body);
// The reply's JSON: one document, white space around it allowed; null for
// anything else.
core::Json reply_value(std::string_view text);
// The error of a reply outside 2xx: "{status} {message}", the message the
// first-sorting member of an "errors" object (its first element when an
// array) when that is a string, else a string "message", else the first 200
// characters of the text.
std::string status_error(int status, const core::Json& value, std::string_view text);

}  // namespace sharing
