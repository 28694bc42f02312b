// The quenda executable as a user or an agent starts it: real processes, an
// isolated or temporary home, signals.
#include "support/child_process.h"
#include "support/env.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

using hubtest::Child;
using hubtest::wait_for_text;

TEST(Startup, a_silent_isolated_hub_starts_logs_and_quits_on_sigterm) {
    hubtest::IsolatedHome home;
    const auto log = home.home() / "hub.log";
    Child hub({QUENDA_BINARY, "--silent-boot"}, log);
    ASSERT_TRUE(hub.spawned());
    ASSERT_TRUE(wait_for_text(log, "started, silently", 10s)) << hubtest::read_file(log);
    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(10s), 0) << hubtest::read_file(log);
    EXPECT_NE(hubtest::read_file(log).find("received SIGTERM; quitting"), std::string::npos);
}

TEST(Startup, says_it_is_ready_for_agents_as_soon_as_its_api_serves) {
    hubtest::IsolatedHome home;
    home.env().set("PLOTWRIGHT_MCP_DEBUG", "1");
    const auto log = home.home() / "hub.log";
    Child hub({QUENDA_BINARY, "--silent-boot"}, log);
    ASSERT_TRUE(hub.spawned());
    ASSERT_TRUE(wait_for_text(log, "started, silently", 10s)) << hubtest::read_file(log);
    // The status refresh ticks every 2 s; its first tick came before the API
    // was bound. Readiness is announced right after the API starts, before
    // the start-up line is written, not at the next tick.
    const std::string text = hubtest::read_file(log);
    const auto ready = text.find("hub-connection-status: Ready for agents");
    ASSERT_NE(ready, std::string::npos) << text;
    EXPECT_LT(ready, text.find("started, silently")) << text;
    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(10s), 0) << hubtest::read_file(log);
}

TEST(Startup, a_second_launch_is_handed_to_the_running_hub) {
    // Outside isolated mode, with a home of its own.
    hubtest::TempDir dir;
    hubtest::ScopedEnv env;
    env.unset("PLOTWRIGHT_EVAL").unset("PLOTWRIGHT_HOME").set("HOME", dir.path().string());
    const auto first_log = dir / "first.log";
    Child first({QUENDA_BINARY, "--silent-boot"}, first_log);
    ASSERT_TRUE(wait_for_text(first_log, "started, silently", 10s)) << hubtest::read_file(first_log);

    const auto second_log = dir / "second.log";
    Child second({QUENDA_BINARY}, second_log);
    EXPECT_EQ(second.wait(10s), 0) << hubtest::read_file(second_log);
    EXPECT_NE(hubtest::read_file(second_log).find("handed this launch to the running Hub"), std::string::npos);
    EXPECT_TRUE(wait_for_text(first_log, "a second launch arrived", 10s)) << hubtest::read_file(first_log);

    first.signal(SIGINT);
    EXPECT_EQ(first.wait(10s), 0) << hubtest::read_file(first_log);
}

}  // namespace
