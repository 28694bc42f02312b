// The quenda executable as a user or an agent starts it: real processes, an
// isolated or temporary home, signals.
#include "support/child_process.h"
#include "support/env.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

using hubtest::Child;
using hubtest::wait_for_text;

TEST(Startup, a_silent_isolated_hub_starts_logs_and_quits_on_sigterm) {
    hubtest::IsolatedHome home;
    const auto log = home.home() / "hub.log";
    Child hub({QUENDA_BINARY, "--silent-boot"}, log);
    ASSERT_TRUE(hub.spawned());
    // An ASSERT, because the signal below is meant for a Hub that is fully up, not for one still
    // starting.
    ASSERT_TRUE(wait_for_text(log, "started, silently", 10s)) << hubtest::read_file(log);
    hub.signal(SIGTERM);
    // Exit code 0 shows that the Hub handled the signal and quit in order.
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
    // The status refresh ticks every 2 s and starts once the API is
    // announced. Readiness is announced right after the API starts, before
    // the start-up line is written, not at a tick of the refresh.
    const std::string text = hubtest::read_file(log);
    const auto ready = text.find("hub-connection-status: Ready for agents");
    // Checked apart from the order, so that a missing line is reported as missing and not as late.
    ASSERT_NE(ready, std::string::npos) << text;
    // Both are offsets into one log, so the smaller one was written first.
    EXPECT_LT(ready, text.find("started, silently")) << text;
    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(10s), 0) << hubtest::read_file(log);
}

TEST(Startup, a_second_launch_is_handed_to_the_running_hub) {
    // Outside isolated mode, with a home of its own.
    hubtest::TempDir dir;
    hubtest::ScopedEnv env;
    // A HOME in the temporary folder keeps the second launch from reaching a Hub that the
    // developer has running.
    env.unset("PLOTWRIGHT_EVAL").unset("PLOTWRIGHT_HOME").set("HOME", dir.path().string());
    const auto first_log = dir / "first.log";
    Child first({QUENDA_BINARY, "--silent-boot"}, first_log);
    ASSERT_TRUE(wait_for_text(first_log, "started, silently", 10s)) << hubtest::read_file(first_log);

    const auto second_log = dir / "second.log";
    // Started without "--silent-boot", as a user would open the program a second time. Finding a
    // running Hub is no error, hence exit code 0.
    Child second({QUENDA_BINARY}, second_log);
    EXPECT_EQ(second.wait(10s), 0) << hubtest::read_file(second_log);
    EXPECT_NE(hubtest::read_file(second_log).find("handed this launch to the running Hub"), std::string::npos);
    // Each side has to log the hand-over. This one is waited for, because the second process may
    // have ended before the first gets to write its line.
    EXPECT_TRUE(wait_for_text(first_log, "a second launch arrived", 10s)) << hubtest::read_file(first_log);

    // SIGINT here, where the other tests send SIGTERM: both must lead to a clean exit.
    first.signal(SIGINT);
    EXPECT_EQ(first.wait(10s), 0) << hubtest::read_file(first_log);
}

TEST(Startup, a_second_hub_on_a_held_isolated_home_says_so_and_exits_1) {
    hubtest::IsolatedHome home;
    const auto first_log = home.home() / "first.log";
    Child first({QUENDA_BINARY, "--silent-boot"}, first_log);
    ASSERT_TRUE(wait_for_text(first_log, "started, silently", 10s)) << hubtest::read_file(first_log);

    const auto second_log = home.home() / "second.log";
    Child second({QUENDA_BINARY, "--silent-boot"}, second_log);
    // In isolated mode there is no hand-over as in the test above: a second Hub on the same home
    // refuses to start and exits with 1.
    EXPECT_EQ(second.wait(10s), 1) << hubtest::read_file(second_log);
    // The message must name the home, so that the reader knows which one is taken.
    EXPECT_NE(hubtest::read_file(second_log).find("another Hub is running on " + home.home().string()),
              std::string::npos)
        << hubtest::read_file(second_log);

    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(10s), 0) << hubtest::read_file(first_log);
    // The home is free again once its Hub is gone.
    const auto third_log = home.home() / "third.log";
    Child third({QUENDA_BINARY, "--silent-boot"}, third_log);
    ASSERT_TRUE(wait_for_text(third_log, "started, silently", 10s)) << hubtest::read_file(third_log);
    third.signal(SIGTERM);
    EXPECT_EQ(third.wait(10s), 0) << hubtest::read_file(third_log);
}

TEST(Startup, the_port_file_appears_beside_private_tokens_even_after_a_crash_emptied_them) {
    namespace fs = std::filesystem;
    // No token files yet, or what a crash left of unflushed ones.
    const std::vector<std::optional<std::string>> left = {std::nullopt, "", std::string(37, '\0')};
    for (const auto& content : left) {
        hubtest::IsolatedHome home;
        for (const char* name : {"mcp-token", "browser-bridge-token"}) {
            // For nullopt nothing is written and the Hub starts without token files.
            if (content) hubtest::write_file(home.home() / name, *content);
        }
        const auto log = home.home() / "hub.log";
        Child hub({QUENDA_BINARY, "--silent-boot"}, log);
        // Waits for the port file and not for the start-up line. The tokens are read the moment
        // the port is there, so a Hub that wrote them after it would be caught.
        ASSERT_TRUE(wait_for_text(home.home() / "mcp-port", "\n", 10s)) << hubtest::read_file(log);
        // A client that finds the port file finds its token.
        for (const char* name : {"mcp-token", "browser-bridge-token"}) {
            const std::string token = hubtest::read_file(home.home() / name);
            // A new token has 37 characters and, as the next line checks, no zero byte, so what
            // the crash left must have been replaced.
            EXPECT_EQ(token.size(), 37u) << name;
            EXPECT_EQ(token.find('\0'), std::string::npos) << name;
            // Exactly 0600: reading and writing for the owner and nothing for others, also where
            // the file existed before.
            EXPECT_EQ(fs::status(home.home() / name).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        }
        hub.signal(SIGTERM);
        EXPECT_EQ(hub.wait(10s), 0) << hubtest::read_file(log);
    }
}

TEST(Startup, removes_the_stale_temporaries_of_earlier_writes_and_nothing_else) {
    namespace fs = std::filesystem;
    hubtest::IsolatedHome home;
    const std::string uuid = "0b7d2a6e-5c1f-4e8a-9f3b-2d4c6e8a0b1c";
    const std::string other_uuid = "1c8e3b7f-6d2a-4f9b-8a4c-3e5d7f9b1c2d";
    // "stale" asks for an old modification time, "swept" tells whether the Hub must remove the
    // file.
    struct Placed {
        fs::path path;
        bool stale;
        bool swept;
    };
    fs::create_directories(home.app_data());
    // A file goes only if it is old and its name has the full pattern with a real UUID. The first
    // two meet both, one in each folder the Hub cleans. The third has the right name but is fresh
    // and may belong to a write still going on. The last two are old, but their names do not fit.
    const Placed placed[] = {
        {home.app_data() / (".slide-templates.json.plotwright-" + uuid + ".tmp"), true, true},
        {home.home() / (".session.json.plotwright-" + uuid + ".tmp"), true, true},
        {home.app_data() / (".chart-templates.json.plotwright-" + other_uuid + ".tmp"), false, false},
        {home.app_data() / ".x.tmp", true, false},
        {home.app_data() / ".workspaces.json.plotwright-not-a-uuid.tmp", true, false},
    };
    for (const Placed& file : placed) {
        hubtest::write_file(file.path, "partial");
        // Set back by two hours after writing, since the write itself sets the time to now.
        if (file.stale) fs::last_write_time(file.path, fs::file_time_type::clock::now() - std::chrono::hours(2));
    }
    // A link under a temporary's name is not the Hub's file.
    const fs::path link = home.app_data() / (".connectors.json.plotwright-" + other_uuid + ".tmp");
    // The link points to an old file that stays in place. A sweep that followed links would find a
    // fitting name with an old time, and remove it.
    fs::create_symlink(placed[3].path, link);

    const auto log = home.home() / "hub.log";
    Child hub({QUENDA_BINARY, "--silent-boot"}, log);
    // The checks follow at once, so the sweep has to be finished by the time this line is logged.
    ASSERT_TRUE(wait_for_text(log, "started, silently", 10s)) << hubtest::read_file(log);
    for (const Placed& file : placed) EXPECT_EQ(fs::exists(file.path), !file.swept) << file.path;
    // Looks at the link itself without following it; fs::exists would answer for the target.
    EXPECT_TRUE(fs::is_symlink(link));
    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(10s), 0) << hubtest::read_file(log);
}

}  // namespace
