// Finding a live Hub, and launching one when none answers.
//
// Within a process the client's launch gate lets one call launch at a time;
// between processes the lock file "mcp-launch.lock" does: only the process
// that creates it launches, every other one waits for the holder's Hub by
// polling the port file. A Hub that finds another one running hands over to
// it and exits; the wait then adopts whichever Hub publishes a live port.
#include "brand/brand.h"
#include "core/env.h"
#include "core/files.h"
#include "core/text.h"
#include "mcp/connect_config.h"
#include "mcp/hub_client.h"
#include "mcp/log.h"
#include "mcp/processes.h"
#include "paths/paths.h"
#include "runtime/runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

namespace mcp {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr Milliseconds kLockStaleAfter{30'000};
constexpr auto kWaitDeadline = 30s;
constexpr auto kPollInterval = 100ms;
constexpr auto kExitGrace = 3s;

constexpr const char* kSilentBootArgument = "--silent-boot";
constexpr const char* kModeVariable = "PLOTWRIGHT_MCP_MODE";
constexpr const char* kSilentBootVariable = "PLOTWRIGHT_SILENT_BOOT";

constexpr const char* kAutolaunchDisabled =
    "Hub is not running and auto-launch is disabled (PLOTWRIGHT_MCP_NO_AUTOLAUNCH=1). Ask the user to open "
    "Plotwright, then retry.";
constexpr const char* kNotInstalled =
    "Plotwright is not installed where this adapter can find it, so Hub could not be started. Searched: {}. Ask "
    "the user to install Plotwright and open it once. ";
constexpr const char* kNeverHealthy =
    "Hub published port {} but never answered its health check (stage: port published, bridge not serving)";
constexpr const char* kNeverPublished =
    "Hub was launched but never published a port within {}s (stage: no port file \u2014 the app is still starting, "
    "or it opened a window that is waiting for input)";
constexpr const char* kExitedEarly = "Plotwright exited {}ms after launch ({}) without serving the MCP bridge. {}{}{}";
// Why it ended is in its own output, which the adapter does not keep.
constexpr const char* kSeeItsOutput = "Started from a terminal, it says why. ";

std::int64_t epoch_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<Milliseconds>(since).count());
}

std::int64_t millis_since(Clock::time_point start) {
    return std::chrono::duration_cast<Milliseconds>(Clock::now() - start).count();
}

// The lock's time stamp: its second line, trimmed, an unsigned decimal
// number with an optional "+".
std::optional<std::int64_t> lock_stamp(const std::string& content) {
    const auto first_break = content.find('\n');
    if (first_break == std::string::npos) return std::nullopt;
    std::string line = content.substr(first_break + 1);
    if (const auto second_break = line.find('\n'); second_break != std::string::npos) line.resize(second_break);
    if (!core::is_valid_utf8(line)) return std::nullopt;
    const auto stamp = core::parse_unsigned_decimal(core::trim_unicode_whitespace(line));
    if (!stamp) return std::nullopt;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(*stamp, INT64_MAX));
}

bool is_stale(std::int64_t stamp) {
    const std::int64_t age = std::max<std::int64_t>(0, epoch_millis() - stamp);
    return age > kLockStaleAfter.count();
}

processes::Environment hub_environment() {
    processes::Environment environment;
    for (auto& [name, value] : core::env_all()) {
        if (name == kModeVariable || name == kSilentBootVariable) continue;
        environment.emplace_back(std::move(name), std::move(value));
    }
    environment.emplace_back(kSilentBootVariable, "1");
    return environment;
}

std::string installed_list() {
    std::vector<std::string> names;
    for (const auto& candidate : connect_config::installed_binary_candidates()) names.push_back(candidate.string());
    return fmt::format("{}", fmt::join(names, ", "));
}

}  // namespace

std::vector<fs::path> HubClient::launch_candidates() {
    std::vector<fs::path> candidates;
    if (auto self = processes::current_executable()) candidates.push_back(std::move(*self));
    if (paths::isolated_home()) return candidates;
    for (auto& installed : connect_config::installed_binary_candidates()) candidates.push_back(std::move(installed));
    // The stand-in for "which quenda": the command as the search path finds it.
    if (auto on_path = processes::find_on_path(paths::kBrandWord)) candidates.push_back(std::move(*on_path));
    return candidates;
}

runtime::Task<std::optional<Port>> HubClient::live_port() {
    const auto port = read_port();
    if (!port) co_return std::nullopt;
    if (recently_answered() == port) co_return port;
    const bool alive = co_await is_alive(*port);
    if (alive) note_answer_from(*port);
    co_return alive ? port : std::nullopt;
}

void HubClient::note_answer_from(Port port) {
    std::lock_guard lock(answered_mutex_);
    answered_port_ = port;
    answered_at_ = Clock::now();
}

void HubClient::forget_answers() {
    std::lock_guard lock(answered_mutex_);
    answered_port_.reset();
}

std::optional<Port> HubClient::recently_answered() const {
    std::lock_guard lock(answered_mutex_);
    if (!answered_port_ || Clock::now() - answered_at_ > kRecentAnswer) return std::nullopt;
    return answered_port_;
}

runtime::Task<core::Result<Port>> HubClient::ensure_port() {
    if (const auto live = co_await live_port()) co_return *live;
    auto gate = co_await launch_gate_.lock();
    // A call that waited for the gate while another launched finds its Hub here.
    if (const auto live = co_await live_port()) co_return *live;
    co_return co_await launch_and_wait();
}

runtime::Task<core::Result<Port>> HubClient::launch_and_wait() {
    if (autolaunch_disabled()) {
        co_return core::fail("{}{}", brand::agent_text(kAutolaunchDisabled), hub_client::diagnostics());
    }

    const bool holds_lock = acquire_launch_lock();
    std::optional<Launched> launched;
    if (holds_lock) {
        // Emptied so that the wait cannot adopt the dead Hub's port.
        if (const auto path = port_file()) {
            if (const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); fd >= 0) {
                ::close(fd);
            }
        }
        mcp::log("Hub not running \u2014 launching Plotwright\u2026");
        auto started = launch_hub();
        if (!started.ok()) {
            release_launch_lock();
            co_return core::fail("{}{}", started.error(), hub_client::diagnostics());
        }
        launched = *started;
    } else {
        mcp::log("another process is launching Hub \u2014 waiting for it");
    }

    const auto start = Clock::now();
    auto port = co_await wait_for_port(launched);
    // The Hub runs on by itself; it is only reaped when it ends some day.
    if (launched && launched->pid > 0) processes::reap_when_done(launched->pid);
    if (holds_lock) release_launch_lock();
    if (port.ok()) {
        mcp::log("hub ready on port {} after {}ms", *port, millis_since(start));
    } else {
        mcp::log("hub never became ready ({}ms)", millis_since(start));
    }
    co_return port;
}

std::optional<fs::path> HubClient::launch_lock_file() {
    auto folder = paths::plotwright_dir();
    if (!folder.ok()) return std::nullopt;
    return *folder / kLaunchLockFileName;
}

bool HubClient::acquire_launch_lock() {
    const auto path = launch_lock_file();
    if (!path) return true;
    // The lock only works inside a folder that exists: a fresh home has none
    // until the first Hub has run.
    (void)paths::create_plotwright_dir();
    const std::string content = fmt::format("{}\n{}\n", ::getpid(), epoch_millis());
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Written whole under a name of our own, then linked into place: a
        // lock created empty and filled afterwards would look stale to a
        // second adapter reading it in between, which would then remove it
        // and launch a second Hub.
        const fs::path mine = path->parent_path() / fmt::format(".{}.{}", kLaunchLockFileName, ::getpid());
        const int fd = ::open(mine.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return true;
        const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        ::close(fd);
        const int linked = written ? ::link(mine.c_str(), path->c_str()) : -1;
        const int link_error = errno;
        ::unlink(mine.c_str());
        if (linked == 0) return true;
        if (!written || link_error != EEXIST) return true;
        if (attempt == 2) return false;
        const auto existing = core::read_file_bytes(*path);
        if (!existing.ok()) continue;  // gone meanwhile: try again
        const auto stamp = lock_stamp(*existing);
        if (stamp && !is_stale(*stamp)) return false;
        // Stale (or unreadable as a lock): removed only if it still holds
        // what was judged, so a fresh lock another adapter just took stays.
        const auto again = core::read_file_bytes(*path);
        if (again.ok() && *again == *existing) {
            std::error_code ignored;
            fs::remove(*path, ignored);
        }
    }
    return false;
}

void HubClient::release_launch_lock() {
    if (const auto path = launch_lock_file()) {
        std::error_code ignored;
        fs::remove(*path, ignored);
    }
}

core::Result<Launched> HubClient::launch_hub() const {
    const auto candidates = options_.candidates ? *options_.candidates : launch_candidates();
    const auto environment = hub_environment();
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (!fs::exists(candidate, ec)) continue;
        mcp::log("launching hub: {}", candidate.string());
        auto pid = processes::spawn_detached(candidate, {kSilentBootArgument}, environment);
        if (pid.ok()) return Launched{*pid};
        mcp::log("could not start {}: {}", candidate.string(), pid.error());
    }
    return core::fail(fmt::runtime(brand::agent_text(kNotInstalled)), installed_list());
}

runtime::Task<core::Result<Port>> HubClient::wait_for_port(std::optional<Launched> launched) {
    const auto start = Clock::now();
    std::optional<Port> last_seen;
    std::optional<int> exit_status;
    Clock::time_point exited_at;
    while (Clock::now() - start < kWaitDeadline) {
        if (const auto port = read_port()) {
            last_seen = port;
            const bool alive = co_await is_alive(*port);
            if (alive) {
                mcp::log("hub serving on {} after {}ms", *port, millis_since(start));
                co_return *port;
            }
        }
        if (launched) {
            if (const auto status = processes::try_wait(launched->pid)) {
                exit_status = status;
                exited_at = Clock::now();
                launched->pid = 0;
                break;
            }
        }
        co_await runtime::sleep(kPollInterval);
    }

    if (!exit_status) {
        const std::string stage = last_seen ? fmt::format(kNeverHealthy, *last_seen)
                                            : fmt::format(kNeverPublished, kWaitDeadline.count());
        co_return core::fail("{}. {}Do not launch it yourself.{}", stage, open_the_app(), hub_client::diagnostics());
    }

    // The launched process ended, most likely after handing over to a Hub
    // that was already running: give that Hub a moment to answer.
    while (Clock::now() - exited_at < kExitGrace) {
        if (const auto live = co_await live_port()) {
            mcp::log("adopted the Hub this launch handed off to");
            co_return *live;
        }
        co_await runtime::sleep(kPollInterval);
    }
    const auto exited_after = std::chrono::duration_cast<Milliseconds>(exited_at - start).count();
    co_return core::fail(fmt::runtime(brand::agent_text(kExitedEarly)), exited_after, processes::exit_status_text(*exit_status), kSeeItsOutput,
                         open_the_app(), hub_client::diagnostics());
}

}  // namespace mcp
