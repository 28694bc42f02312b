// Finding and launching the Hub, with a stand-in Hub: a small script that
// records how it was started and publishes the port of a fake Hub.
#include "mcp/hub_client.h"
#include "mcp/processes.h"
#include "runtime/runtime.h"
#include "sandbox_env.h"
#include "support/env.h"
#include "support/fake_http_server.h"
#include "support/stderr_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mcp::HubClient;

// Records "<argument> <silent boot> <mode> <session id> <pid> [<port file>]"
// and publishes HUBTEST_FAKE_PORT, or exits with HUBTEST_EXIT when set.
constexpr const char* kFakeHub = R"sh(#!/bin/sh
set -- "$1" "${PLOTWRIGHT_SILENT_BOOT-unset}" "${PLOTWRIGHT_MCP_MODE-unset}" "$(cut -d' ' -f6 /proc/$$/stat)" "$$"
echo "$* [$(cat "$PLOTWRIGHT_HOME/mcp-port" 2>/dev/null)]" >> "$PLOTWRIGHT_HOME/launches"
if [ -n "$HUBTEST_EXIT" ]; then exit "$HUBTEST_EXIT"; fi
printf '%s\n' "$HUBTEST_FAKE_PORT" > "$PLOTWRIGHT_HOME/mcp-port"
)sh";

std::int64_t now_millis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class LaunchTest : public testing::Test {
protected:
    LaunchTest() {
        mcptest::clear_agent_environment(home.env());
        home.env().unset("HUBTEST_EXIT");
        home.env().set("HUBTEST_FAKE_PORT", std::to_string(hub.port()));
        hub.expect("GET", "/mcp/port").reply(200, R"({"port":1})").repeatedly();
        hubtest::write_file(script, kFakeHub);
        ::chmod(script.c_str(), 0755);
    }
    std::vector<std::string> launches() const {
        std::vector<std::string> lines;
        std::istringstream in(hubtest::read_file(home.home() / "launches"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    fs::path lock() const { return home.home() / "mcp-launch.lock"; }
    void write_lock(const std::string& content) { hubtest::write_file(lock(), content); }

    hubtest::IsolatedHome home;
    hubtest::FakeHttpServer hub;
    fs::path script = home.home().parent_path() / "bin" / "fake-hub";
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 2}};
};

TEST_F(LaunchTest, launches_the_first_candidate_that_starts_detached_and_silent) {
    const fs::path not_executable = home.home().parent_path() / "bin" / "plain-file";
    hubtest::write_file(not_executable, "#!/bin/sh\n");
    HubClient client(mcp::LaunchOptions{{{home.home() / "missing", not_executable, script}}});
    home.env().set("PLOTWRIGHT_MCP_MODE", "1").set("PLOTWRIGHT_MCP_DEBUG", "1");
    // A port file left by a dead Hub.
    const std::uint16_t dead = [] {
        hubtest::FakeHttpServer gone;
        return gone.port();
    }();
    hubtest::write_file(home.home() / "mcp-port", std::to_string(dead) + "\n");

    hubtest::StderrCapture captured;
    const auto port = runtime.block_on(client.ensure_port());
    ASSERT_TRUE(port.ok()) << port.error();
    EXPECT_EQ(*port, hub.port());

    const auto lines = launches();
    ASSERT_EQ(lines.size(), 1u);
    std::istringstream fields(lines[0]);
    std::string argument, silent, mode, session, pid, port_file;
    fields >> argument >> silent >> mode >> session >> pid >> port_file;
    EXPECT_EQ(argument, "--silent-boot");
    EXPECT_EQ(silent, "1");
    EXPECT_EQ(mode, "unset");
    EXPECT_EQ(session, pid) << "the Hub leads a session of its own";
    EXPECT_EQ(port_file, "[]") << "the dead port was cleared before the launch";
    EXPECT_FALSE(fs::exists(lock()));

    // The dead port cost two probes before the launch.
    const std::string log = captured.text();
    const std::string probe = "health probe " + std::to_string(dead) + " unreachable after ";
    EXPECT_NE(log.find(probe), std::string::npos) << log;
    EXPECT_NE(log.find(probe, log.find(probe) + 1), std::string::npos) << log;
    EXPECT_NE(log.find("launching hub: " + script.string()), std::string::npos);
    EXPECT_NE(log.find("hub ready on port " + std::to_string(hub.port())), std::string::npos);
}

TEST_F(LaunchTest, a_live_hub_is_used_without_launching) {
    hubtest::write_file(home.home() / "mcp-port", std::to_string(hub.port()));
    HubClient client(mcp::LaunchOptions{{{script}}});
    EXPECT_EQ(runtime.block_on(client.ensure_port()).value(), hub.port());
    EXPECT_TRUE(launches().empty());
}

TEST_F(LaunchTest, two_calls_of_one_client_launch_once) {
    HubClient client(mcp::LaunchOptions{{{script}}});
    std::optional<core::Result<mcp::Port>> first, second;
    std::thread a([&] { first.emplace(runtime.block_on(client.ensure_port())); });
    std::thread b([&] { second.emplace(runtime.block_on(client.ensure_port())); });
    a.join();
    b.join();
    EXPECT_EQ(first->value(), hub.port());
    EXPECT_EQ(second->value(), hub.port());
    EXPECT_EQ(launches().size(), 1u);
}

TEST_F(LaunchTest, the_lock_file_decides_who_launches) {
    struct Case {
        const char* name;
        std::optional<std::string> existing;
        bool acquired;
    };
    const Case cases[] = {
        {"no lock", std::nullopt, true},
        {"fresh lock", "1\n" + std::to_string(now_millis() - 29'000) + "\n", false},
        {"lock from the future", "1\n" + std::to_string(now_millis() + 60'000) + "\n", false},
        {"fresh lock with CRLF and a plus", "1\r\n+" + std::to_string(now_millis()) + "\r\n", false},
        {"stale lock", "1\n" + std::to_string(now_millis() - 31'000) + "\n", true},
        {"single line", "12345\n", true},
        {"no number", "1\nsoon\n", true},
        {"negative", "1\n-5\n", true},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        fs::remove(lock(), ignored);
        if (c.existing) write_lock(*c.existing);
        EXPECT_EQ(HubClient::acquire_launch_lock(), c.acquired) << c.name;
        const std::string content = hubtest::read_file(lock());
        if (c.acquired) {
            EXPECT_EQ(content.substr(0, content.find('\n')), std::to_string(::getpid())) << c.name;
        } else {
            EXPECT_EQ(content, *c.existing) << c.name;
        }
    }
    HubClient::release_launch_lock();
    EXPECT_FALSE(fs::exists(lock()));
    HubClient::release_launch_lock();  // nothing to remove: no failure
}

TEST_F(LaunchTest, waits_for_the_process_that_holds_the_lock_without_launching_or_clearing_the_port_file) {
    const std::string held = "1\n" + std::to_string(now_millis()) + "\n";
    write_lock(held);
    hubtest::write_file(home.home() / "mcp-port", "1\n");  // dead: nothing listens on port 1
    std::thread other_launcher([&] {
        std::this_thread::sleep_for(300ms);
        hubtest::write_file(home.home() / "mcp-port", std::to_string(hub.port()) + "\n");
    });
    HubClient client(mcp::LaunchOptions{{{script}}});
    const auto port = runtime.block_on(client.ensure_port());
    other_launcher.join();
    EXPECT_EQ(port.value(), hub.port());
    EXPECT_TRUE(launches().empty());
    EXPECT_EQ(hubtest::read_file(lock()), held) << "only the holder removes the lock";
}

TEST_F(LaunchTest, auto_launch_is_off_only_for_1_and_true) {
    for (const char* value : {"1", "true"}) {
        home.env().set("PLOTWRIGHT_MCP_NO_AUTOLAUNCH", value);
        HubClient client(mcp::LaunchOptions{{{script}}});
        const auto refused = runtime.block_on(client.ensure_port());
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(refused.error().starts_with(
            "Hub is not running and auto-launch is disabled (PLOTWRIGHT_MCP_NO_AUTOLAUNCH=1). Ask the user to open "
            "Quenda, then retry.\ndiagnostics:\n"))
            << refused.error();
        EXPECT_FALSE(fs::exists(lock()));
    }
    EXPECT_TRUE(launches().empty());
    for (const char* value : {"TRUE", "yes", "0"}) {
        home.env().set("PLOTWRIGHT_MCP_NO_AUTOLAUNCH", value);
        std::error_code ignored;
        fs::remove(home.home() / "mcp-port", ignored);
        HubClient client(mcp::LaunchOptions{{{script}}});
        EXPECT_TRUE(runtime.block_on(client.ensure_port()).ok()) << value;
    }
    EXPECT_EQ(launches().size(), 3u);
}

TEST_F(LaunchTest, nothing_to_start_names_the_installed_locations_and_frees_the_lock) {
    HubClient client(mcp::LaunchOptions{{{home.home() / "missing"}}});
    const auto refused = runtime.block_on(client.ensure_port());
    ASSERT_FALSE(refused.ok());
    const std::string link = (home.home().parent_path() / "user" / ".local" / "bin" / "quenda").string();
    EXPECT_TRUE(refused.error().starts_with(
        "Quenda is not installed where this adapter can find it, so Hub could not be started. Searched: " + link +
        ". Ask the user to install Quenda and open it once. \ndiagnostics:\n"))
        << refused.error();
    EXPECT_FALSE(fs::exists(lock()));
}

TEST_F(LaunchTest, a_hub_that_exits_without_serving_is_reported_with_its_exit_status) {
    home.env().set("HUBTEST_EXIT", "3");
    HubClient client(mcp::LaunchOptions{{{script}}});
    const auto refused = runtime.block_on(client.ensure_port());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(std::regex_search(
        refused.error(),
        std::regex("^Quenda exited \\d+ms after launch \\(exit status: 3\\) without serving the MCP bridge\\. "
                   "Started from a terminal, it says why\\. Ask the user to start Quenda by running quenda in a "
                   "terminal, then retry\\. \ndiagnostics:\n")))
        << refused.error();
    EXPECT_FALSE(fs::exists(lock()));
}

TEST(LaunchCandidates, in_isolated_mode_only_this_executable) {
    hubtest::IsolatedHome home;
    EXPECT_EQ(HubClient::launch_candidates(), std::vector<fs::path>{*mcp::processes::current_executable()});
    hubtest::TempDir user;
    home.env().unset("PLOTWRIGHT_EVAL").set("HOME", user.path().string());
    const auto candidates = HubClient::launch_candidates();
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(candidates[1], user.path() / ".local" / "bin" / "quenda");
}

TEST(ExitStatus, reads_like_the_system_reports_it) {
    EXPECT_EQ(mcp::processes::exit_status_text(3 << 8), "exit status: 3");
    EXPECT_EQ(mcp::processes::exit_status_text(15), "signal: 15 (SIGTERM)");
    EXPECT_EQ(mcp::processes::exit_status_text(11 | 0x80), "signal: 11 (SIGSEGV) (core dumped)");
}

}  // namespace
