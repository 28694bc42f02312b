// The way agents' tool code reaches the running Hub: the port file, a health
// probe, GET and POST with the MCP token on the loopback HTTP API, and
// answers turned into a JSON value or one error text written for the agent.
// ensure_port() finds a live Hub or launches one (launch.cpp).
//
// Nothing is cached: the port file and the token file are read again for
// every operation, so a Hub that restarts on another port, or a token that is
// rewritten, is picked up by the next call. Every failure is a text; nothing
// here stops the process or retries.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "runtime/forward.h"
#include "runtime/mutex.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http_client {
struct Request;
struct Response;
}

namespace mcp {

using Port = std::uint16_t;
using Milliseconds = std::chrono::milliseconds;

inline constexpr const char* kPortFileName = "mcp-port";
inline constexpr const char* kLaunchLockFileName = "mcp-launch.lock";
inline constexpr const char* kTokenHeader = "X-Plotwright-Token";
inline constexpr const char* kLivenessPath = "/mcp/port";
inline constexpr const char* kClientSeenPath = "/mcp/client_seen";
inline constexpr const char* kNoAutolaunchVariable = "PLOTWRIGHT_MCP_NO_AUTOLAUNCH";
// The advice that ends every "Hub is not running" answer: how to start the
// Hub on this system, naming the installed binary when one is found (else
// the command), and ending with a blank.
std::string open_the_app();

// How long a port that answered stays known to be alive without a probe.
inline constexpr Milliseconds kRecentAnswer{2'000};

// Every request but the probes may take this long, connection included.
inline constexpr Milliseconds kRequestTimeout{60'000};
inline constexpr Milliseconds kProbeTimeout{800};
// What a request whose Hub-side wait has a budget of its own adds to that
// budget, so the Hub's own time-out answer arrives before ours fires.
inline constexpr Milliseconds kHubWaitMargin{10'000};

// The time-out for a request that makes the Hub wait up to `hub_budget`
// (a chart window, PowerPoint, the user's click): the budget plus the margin,
// never less than the default, at most Milliseconds::max().
Milliseconds hub_wait_timeout(Milliseconds hub_budget);

// PLOTWRIGHT_MCP_NO_AUTOLAUNCH is exactly "1" or "true".
bool autolaunch_disabled();

struct ProbeOutcome {
    enum class Kind { alive, http_status, unreachable, blocked };
    Kind kind = Kind::unreachable;
    // The answer's status for http_status.
    std::uint16_t status = 0;
    // The transport failure for unreachable and blocked.
    std::string failure;

    bool operator==(const ProbeOutcome&) const = default;
};

// What the launcher started: a Hub process it may watch.
struct Launched {
    pid_t pid = 0;
};

// Where a launch looks for the Hub's executable; the default is the list
// launch_candidates() builds. Tests name their own.
struct LaunchOptions {
    std::optional<std::vector<std::filesystem::path>> candidates;
};

// The port a port file holds: its text trimmed, an optional "+", then 1 to
// 65535 in decimal; nothing for anything else (a missing file included).
std::optional<Port> port_file_value(const std::filesystem::path& path);

class HubClient {
public:
    HubClient() = default;
    explicit HubClient(LaunchOptions options) : options_(std::move(options)) {}
    HubClient(const HubClient&) = delete;
    HubClient& operator=(const HubClient&) = delete;

    // "mcp-port" in the product folder; none when the folder is unknown.
    static std::optional<std::filesystem::path> port_file();
    // The published port, as port_file_value reads it.
    static std::optional<Port> read_port();

    // GET /mcp/port without a token, 800 ms.
    runtime::Task<ProbeOutcome> probe_alive(Port port);
    // True when alive; every other outcome is logged.
    runtime::Task<bool> is_alive(Port port);
    // The published port when the Hub behind it answers the probe (or, when
    // the file still names it, answered a request within kRecentAnswer).
    runtime::Task<std::optional<Port>> live_port();

    runtime::Task<core::Result<core::Json>> get(Port port, std::string path);
    runtime::Task<core::Result<core::Json>> get_with_timeout(Port port, std::string path, Milliseconds timeout);
    runtime::Task<core::Result<core::Json>> post(Port port, std::string path, core::Json body);
    runtime::Task<core::Result<core::Json>> post_with_timeout(Port port, std::string path, core::Json body,
                                                              Milliseconds timeout);
    // A GET with the probe's 800 ms and no timing line, for the doctor.
    runtime::Task<core::Result<core::Json>> probe_get(Port port, std::string path);

    // A 2xx answer's JSON, or the error text for the agent (hints and the
    // diagnostics block where they help).
    static core::Result<core::Json> parse(const http_client::Response& response, std::string_view path);
    // Makes every request, probes included, on the run-time thread that
    // awaits it, instead of on the blocking pool and back: for a caller that
    // makes one request at a time and has nothing else for that thread to do
    // meanwhile (the adapter). A request is still bounded by its own
    // time-out. Set it before the client is used.
    void send_on_calling_thread() { on_calling_thread_ = true; }

    // Sees every request of get, post and their variants just before it is
    // sent: method, path with query, and the time-out it is sent with, so a
    // test can check a minute-long time-out without waiting for it. Set it
    // before the client is used.
    using RequestObserver = std::function<void(std::string_view method, std::string_view path, Milliseconds timeout)>;
    void observe_requests(RequestObserver observer) { observer_ = std::move(observer); }

    // "{method} {path without query} — {ms}ms" in the debug log.
    static void log_timing(std::string_view method, std::string_view path,
                           std::chrono::steady_clock::time_point start);

    // Posts the client notice to a Hub that has published a port; never
    // launches one. Failures are ignored.
    runtime::Task<void> note_client_seen(std::string client_name, std::string ancestors);

    // A live port: the published one when it answers, else a Hub launched
    // (or awaited) under the launch lock. The error says which stage failed.
    runtime::Task<core::Result<Port>> ensure_port();

    static std::optional<std::filesystem::path> launch_lock_file();
    // True when this process may launch: it made the lock, or no lock could be
    // made for a reason other than an existing one.
    static bool acquire_launch_lock();
    static void release_launch_lock();
    // Starts the first candidate that starts; the not-installed error when none does.
    core::Result<Launched> launch_hub() const;
    runtime::Task<core::Result<Port>> wait_for_port(std::optional<Launched> launched);

    // The candidates of a launch, in order: the running executable, and
    // outside isolated mode the installed locations and "quenda" on PATH.
    static std::vector<std::filesystem::path> launch_candidates();

private:
    runtime::Task<core::Result<core::Json>> send(std::string method, Port port, std::string path,
                                                 std::optional<core::Json> body, Milliseconds timeout,
                                                 bool timing);
    runtime::Task<core::Result<Port>> launch_and_wait();

    // A port that answered a request moments ago is taken without a new
    // probe: an agent's calls come in bursts, and the probe would double
    // every call's round trips. A transport failure forgets it at once.
    void note_answer_from(Port port);
    void forget_answers();
    std::optional<Port> recently_answered() const;

    // The HTTP exchange itself, where send_on_calling_thread() says.
    runtime::Task<core::Result<http_client::Response>> exchange(http_client::Request request);

    LaunchOptions options_;
    RequestObserver observer_;
    bool on_calling_thread_ = false;
    mutable std::mutex answered_mutex_;
    std::optional<Port> answered_port_;
    std::chrono::steady_clock::time_point answered_at_{};
    // Serialises the slow path of ensure_port among this client's calls.
    runtime::AsyncMutex launch_gate_;
};

namespace hub_client {

// The block appended to launch failures and some request failures, with
// every value read now.
std::string diagnostics();
// True when any agent-sandbox marker variable is set, even to "".
bool sandbox_env_hint();
// True when a transport failure reads like a sandbox refusal.
bool looks_like_sandbox_block(std::string_view failure);

}  // namespace hub_client
}  // namespace mcp
