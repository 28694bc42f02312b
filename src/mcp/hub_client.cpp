/*
 * Carries requests to a Hub on the loopback address and turns each answer into JSON or an error
 * text. The get and post variants differ in method, time-out and logging, and meet in send(),
 * which adds the token, awaits exchange() and hands the response to parse(). The liveness probe
 * goes straight to exchange(), so it carries no token and leaves the record of the last answering
 * port alone. send() keeps that record: an HTTP answer notes the port, a transport failure forgets
 * it. The functions in hub_client supply the diagnostics and sandbox checks that the error paths
 * use.
 */
#include "mcp/hub_client.h"

#include "brand/brand.h"
#include "browser_bridge/tokens.h"
#include "core/env.h"
#include "core/files.h"
#include "core/text.h"
#include "http_client/http_client.h"
#include "mcp/connect_config.h"
#include "mcp/log.h"
#include "paths/paths.h"
#include "runtime/runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace mcp {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUrlTemplate = "http://127.0.0.1:{}{}";

// Like the hints below, it begins with a blank because parse() appends it straight after the
// response body.
constexpr const char* kRouteMissingHint =
    " Hub bridge route missing \u2014 update Hub, or confirm Hub (not only the docs site) is running.";
constexpr const char* kLoginGateHint =
    " Hub login gate rejected this \u2014 sign in inside Hub (not Cursor mcp_auth), then retry. list_charts can "
    "succeed while create_chart is blocked.";
constexpr const char* kAuthRejectedHint =
    " Auth rejected \u2014 the adapter reads ~/.plotwright/mcp-token automatically; check that it and Hub use the same "
    "PLOTWRIGHT_HOME, then restart Hub.";
constexpr const char* kNotConnectedHint =
    " No PowerPoint or Slides add-in is connected. To edit a .pptx file on disk without PowerPoint, call open_file, "
    "then file_tools and file_call.";

// diagnostics() fills the five placeholders by position. The text passes through the brand rewrite
// and is formatted at run time, so the compiler does not notice a placeholder added here without
// its argument.
constexpr const char* kDiagnosticsTemplate =
    "\ndiagnostics:\n  port_file: {}\n  port: {}\n  mcp_token: {}\n  install: {}\n  autolaunch: {}\n  note: no manual "
    "launch or file hunting needed \u2014 report this block instead.";

// Set by the agent hosts that run their tools in a sandbox; any value counts.
constexpr const char* kSandboxMarkers[] = {"CODEX_SANDBOX",  "CODEX_THREAD_ID", "CHATGPT_LOCAL_WORKSPACE",
                                           "CURSOR_SANDBOX", "SANDBOX",         "APP_SANDBOX_CONTAINER_ID"};
// Keep these in lower case: looks_like_sandbox_block() lowers the failure text before searching
// it, so an entry with a capital could not match.
constexpr std::string_view kSandboxRefusals[] = {"operation not permitted", "permission denied", "not permitted",
                                                 "network is unreachable", "blocked"};

// An empty text counts as blank, which parse() relies on for answers without a body. Taking
// unsigned char keeps std::isspace defined for bytes above 127.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Without a '?' find() returns npos, and substr() then keeps the whole path.
std::string without_query(std::string_view path) { return std::string(path.substr(0, path.find('?'))); }

}  // namespace

bool autolaunch_disabled() {
    const auto value = core::env_var(kNoAutolaunchVariable);
    // Other values, such as "TRUE", "yes" or an empty string, leave autolaunch on.
    return value && (*value == "1" || *value == "true");
}

Milliseconds hub_wait_timeout(Milliseconds hub_budget) {
    // An agent may ask for any wait; the sum saturates instead of wrapping.
    if (hub_budget > Milliseconds::max() - kHubWaitMargin) return Milliseconds::max();
    // A budget of 5 s gives 60 s, because 15 s is below the default; a budget of 120 s gives 130
    // s.
    return std::max(hub_budget + kHubWaitMargin, kRequestTimeout);
}

std::optional<fs::path> HubClient::port_file() {
    auto folder = paths::plotwright_dir();
    if (!folder.ok()) return std::nullopt;
    return *folder / kPortFileName;
}

std::optional<Port> port_file_value(const fs::path& path) {
    auto bytes = core::read_file(path);
    if (!bytes.ok() || !core::is_valid_utf8(*bytes)) return std::nullopt;
    const auto value = core::parse_unsigned_decimal(core::trim_unicode_whitespace(*bytes));
    // The range is checked before the cast, which would otherwise wrap: 65536 would become port 0
    // and 70000 would become 4464.
    if (!value || *value == 0 || *value > 65535) return std::nullopt;
    return static_cast<Port>(*value);
}

std::optional<Port> HubClient::read_port() {
    const auto path = port_file();
    return path ? port_file_value(*path) : std::nullopt;
}

runtime::Task<ProbeOutcome> HubClient::probe_alive(Port port) {
    http_client::Request request;
    request.url = fmt::format(kUrlTemplate, port, kLivenessPath);
    request.timeout = kProbeTimeout;
    const auto answer = co_await exchange(std::move(request));
    if (answer.ok()) {
        // Something that listens on the port but answers with a failing status is not alive; the
        // status is kept so that is_alive() can log it.
        if (answer->ok()) co_return ProbeOutcome{ProbeOutcome::Kind::alive, 0, {}};
        co_return ProbeOutcome{ProbeOutcome::Kind::http_status, static_cast<std::uint16_t>(answer->status), {}};
    }
    const std::string& failure = answer.error();
    // A marker variable alone is enough: inside a marked sandbox even a plain refused connection
    // is reported as blocked, not unreachable.
    const bool blocked = hub_client::looks_like_sandbox_block(failure) || hub_client::sandbox_env_hint();
    co_return ProbeOutcome{blocked ? ProbeOutcome::Kind::blocked : ProbeOutcome::Kind::unreachable, 0, failure};
}

runtime::Task<bool> HubClient::is_alive(Port port) {
    // Measured around the await, so time spent queueing for the blocking pool counts as well as
    // the exchange itself.
    const auto start = Clock::now();
    const ProbeOutcome outcome = co_await probe_alive(port);
    const auto elapsed = std::chrono::duration_cast<Milliseconds>(Clock::now() - start).count();
    switch (outcome.kind) {
        case ProbeOutcome::Kind::alive: co_return true;
        case ProbeOutcome::Kind::unreachable:
            mcp::log("health probe {} unreachable after {}ms: {}", port, elapsed, outcome.failure);
            break;
        case ProbeOutcome::Kind::blocked:
            mcp::log("health probe {} blocked after {}ms: {}", port, elapsed, outcome.failure);
            break;
        case ProbeOutcome::Kind::http_status:
            mcp::log("health probe {} answered HTTP {} after {}ms", port, outcome.status, elapsed);
            break;
    }
    co_return false;
}

runtime::Task<core::Result<core::Json>> HubClient::get(Port port, std::string path) {
    return send("GET", port, std::move(path), std::nullopt, kRequestTimeout, true);
}

runtime::Task<core::Result<core::Json>> HubClient::get_with_timeout(Port port, std::string path, Milliseconds timeout) {
    return send("GET", port, std::move(path), std::nullopt, timeout, true);
}

runtime::Task<core::Result<core::Json>> HubClient::post(Port port, std::string path, core::Json body) {
    return send("POST", port, std::move(path), std::move(body), kRequestTimeout, true);
}

runtime::Task<core::Result<core::Json>> HubClient::post_with_timeout(Port port, std::string path, core::Json body,
                                                                     Milliseconds timeout) {
    return send("POST", port, std::move(path), std::move(body), timeout, true);
}

runtime::Task<core::Result<core::Json>> HubClient::probe_get(Port port, std::string path) {
    return send("GET", port, std::move(path), std::nullopt, kProbeTimeout, false);
}

// A coroutine that may be suspended long after the get or post wrapper has returned, so it takes
// method, path and body by value and owns them until it finishes.
runtime::Task<core::Result<core::Json>> HubClient::send(std::string method, Port port, std::string path,
                                                        std::optional<core::Json> body, Milliseconds timeout,
                                                        bool timing) {
    if (observer_) observer_(method, path, timeout);
    const auto start = Clock::now();
    http_client::Request request;
    // Copied, not moved: method and path are needed again after the exchange, for the error text
    // and the timing line.
    request.method = method;
    request.url = fmt::format(kUrlTemplate, port, path);
    request.timeout = timeout;
    if (body) {
        request.body = core::to_sorted_json(*body);
        request.header("Content-Type", "application/json");
    }
    // Read now, for this request: a Hub that restarted may have a new token.
    if (auto token = browser_bridge::read_mcp_token()) request.header(kTokenHeader, std::move(*token));

    const auto answer = co_await exchange(std::move(request));
    if (!answer.ok()) {
        // The port that answered before may belong to a Hub that has gone, so a later live_port()
        // must not skip its probe on the strength of it.
        forget_answers();
        co_return core::fail("request to {} failed: {}", path, answer.error());
    }
    // Done before parse() judges the answer: a 403 or a body with broken JSON still shows that the
    // port is being served.
    note_answer_from(port);
    auto parsed = parse(*answer, path);
    // Written for error answers too, but not for transport failures, which have returned above.
    // The time includes parsing.
    if (timing) log_timing(method, path, start);
    co_return parsed;
}

runtime::Task<core::Result<http_client::Response>> HubClient::exchange(http_client::Request request) {
    // Holds up the awaiting thread until the exchange ends, at worst for the request's time-out;
    // no other task can run on that thread meanwhile.
    if (on_calling_thread_) co_return http_client::send(request);
    auto answer = co_await runtime::run_blocking(http_client::send, std::move(request));
    co_return answer;
}

// A success answer yields its JSON. Otherwise the error text is built from the status, the path,
// the body, at most one hint and, for some statuses, the diagnostics block.
core::Result<core::Json> HubClient::parse(const http_client::Response& response, std::string_view path) {
    if (response.ok()) {
        auto value = core::read_json(response.body);
        if (!value.ok()) return core::fail("invalid JSON from {}: {}", path, value.error());
        return std::move(*value);
    }
    const std::string body = core::to_utf8_lossy(response.body);
    const int status = response.status;
    const char* hint = "";
    bool with_diagnostics = false;
    // Only a 404 without text is taken for a missing route. One with a message is the route's own
    // answer and goes on to the "not connected" check below.
    if (status == 404 && is_blank(body)) {
        hint = kRouteMissingHint;
        with_diagnostics = true;
    } else if (status == 401 || status == 403) {
        // Both statuses bring the diagnostics, but a hint is added only for the login gate or a
        // blank body; other text is passed on without one.
        with_diagnostics = true;
        if (contains(body, "not_authenticated")) {
            hint = kLoginGateHint;
        } else if (is_blank(body)) {
            hint = kAuthRejectedHint;
        }
    } else if (contains(core::ascii_lower(body), "not connected")) {
        hint = kNotConnectedHint;
    }
    std::string_view reason = http_client::reason_phrase(status);
    // The status always has words after it: 404 reads "404 Not Found", and a code without a known
    // phrase is marked as unknown.
    const std::string status_text =
        reason.empty() ? fmt::format("{} <unknown status code>", status) : fmt::format("{} {}", status, reason);
    // The hint is ours and is branded; the body is the Hub's and stays as sent.
    return core::fail("HTTP {} from {}: {}{}{}", status_text, path, body, brand::agent_text(hint),
                      with_diagnostics ? hub_client::diagnostics() : std::string());
}

void HubClient::log_timing(std::string_view method, std::string_view path, Clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<Milliseconds>(Clock::now() - start).count();
    mcp::log("{} {} \u2014 {}ms", method, without_query(path), elapsed);
}

runtime::Task<void> HubClient::note_client_seen(std::string client_name, std::string ancestors) {
    // The published port is used without a probe. A stale port file leads to a failed post, whose
    // result is dropped, after at most kRequestTimeout.
    const auto port = read_port();
    if (!port) co_return;
    core::Json notice{{"ancestors", std::move(ancestors)}, {"clientName", std::move(client_name)}};
    (void)co_await post(*port, kClientSeenPath, std::move(notice));
}

std::string open_the_app() {
    const auto installed = connect_config::find_installed_binary();
    const std::string command = installed.found ? installed.found->string() : std::string(paths::kBrandWord);
    return fmt::format("Ask the user to start {} by running {} in a terminal, then retry. ", paths::kProductName, command);
}

namespace hub_client {

// Each value that cannot be read has wording of its own, so the block is complete even when the
// folder, port, token and binary are all missing. The token is reported as present or absent and
// its value is not printed.
std::string diagnostics() {
    const auto port_path = HubClient::port_file();
    const auto port = HubClient::read_port();
    const auto installed = connect_config::find_installed_binary();
    const std::string install = installed.found
                                    ? installed.found->string()
                                    : fmt::format("not found \u2014 searched {}", fmt::join(installed.searched, ", "));
    return fmt::format(
        fmt::runtime(brand::agent_text(kDiagnosticsTemplate)), port_path ? port_path->string() : "<unresolvable>",
        port ? std::to_string(*port) : "absent/empty (Hub has not published a port)",
        browser_bridge::read_mcp_token() ? "present" : "absent", install,
        autolaunch_disabled()
            ? "disabled (PLOTWRIGHT_MCP_NO_AUTOLAUNCH=1)"
            : "enabled \u2014 the adapter starts Hub itself on the first call that needs it");
}

bool sandbox_env_hint() {
    return std::any_of(std::begin(kSandboxMarkers), std::end(kSandboxMarkers),
                       [](const char* name) { return std::getenv(name) != nullptr; });
}

bool looks_like_sandbox_block(std::string_view failure) {
    const std::string lower = core::ascii_lower(failure);
    return std::any_of(std::begin(kSandboxRefusals), std::end(kSandboxRefusals),
                       [&](std::string_view refusal) { return contains(lower, refusal); });
}

}  // namespace hub_client
}  // namespace mcp
