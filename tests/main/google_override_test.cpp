// Where the running Hub sends its Google requests: Google's own addresses,
// or in isolated mode a loopback stand-in named in the environment.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "support/child_process.h"
#include "support/env.h"

namespace {

using namespace std::chrono_literals;

using hubtest::Child;
using hubtest::wait_for_text;

// Starts a silent Hub, waits until it is up, stops it and answers its log.
std::string log_of_a_silent_run(const std::filesystem::path& log) {
    // The child is local to this call, so the Hub has ended before a caller sees the log.
    Child hub({QUENDA_BINARY, "--silent-boot"}, log);
    EXPECT_TRUE(hub.spawned());
    EXPECT_TRUE(wait_for_text(log, "started, silently", 10s)) << hubtest::read_file(log);
    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(10s), 0) << hubtest::read_file(log);
    // Read again after the exit, not kept from the wait above: the callers also check that some
    // lines are missing, and that only counts on the log of the whole run.
    return hubtest::read_file(log);
}

TEST(GoogleOverride, an_isolated_hub_takes_a_loopback_origin_and_says_so) {
    hubtest::IsolatedHome home;
    home.env().set("PLOTWRIGHT_EVAL_GOOGLE_URL", "http://127.0.0.1:59321/");
    const std::string log = log_of_a_silent_run(home.home() / "hub.log");
    EXPECT_NE(log.find("[gslides] Google's APIs are served by http://127.0.0.1:59321 (PLOTWRIGHT_EVAL_GOOGLE_URL)"),
              std::string::npos)
        << log;
    // Accepting and refusing exclude each other; each test here looks for one message and for the
    // absence of the other.
    EXPECT_EQ(log.find("ignoring PLOTWRIGHT_EVAL_GOOGLE_URL"), std::string::npos) << log;
}

TEST(GoogleOverride, an_isolated_hub_ignores_an_origin_off_this_machine) {
    hubtest::IsolatedHome home;
    home.env().set("PLOTWRIGHT_EVAL_GOOGLE_URL", "https://google-stand-in.example.com");
    const std::string log = log_of_a_silent_run(home.home() / "hub.log");
    EXPECT_NE(log.find("[gslides] ignoring PLOTWRIGHT_EVAL_GOOGLE_URL: \"https://google-stand-in.example.com\" is not "
                       "on this machine"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("served by"), std::string::npos) << log;
}

TEST(GoogleOverride, a_hub_outside_isolated_mode_ignores_it) {
    hubtest::TempDir dir;
    hubtest::ScopedEnv env;
    // With both variables gone the Hub falls back on HOME, which points into the temporary folder
    // so that the run stays away from the real home of whoever runs the tests.
    env.unset("PLOTWRIGHT_EVAL").unset("PLOTWRIGHT_HOME").set("HOME", dir.path().string());
    // The same loopback origin that the isolated Hub accepts above, so the mode is the one thing
    // left to refuse it for.
    env.set("PLOTWRIGHT_EVAL_GOOGLE_URL", "http://127.0.0.1:59321");
    const std::string log = log_of_a_silent_run(dir / "hub.log");
    EXPECT_NE(log.find("[gslides] ignoring PLOTWRIGHT_EVAL_GOOGLE_URL: it is honoured in isolated mode only"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("served by"), std::string::npos) << log;
}

}  // namespace
