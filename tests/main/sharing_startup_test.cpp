// The desktop Hub's synchronisation with the service as a user meets it: the
// quenda executable against the loopback fake service.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/env.h"
#include "support/fake_google.h"

namespace {

using namespace std::chrono_literals;

// Whether the Hub synchronised with `google`: a request of the run reached
// it, or the run's failure against it was logged.
bool synchronised(const hubtest::FakeGoogle& google, const std::filesystem::path& log) {
    if (!google.service_requests().empty()) return true;
    return hubtest::read_file(log).find("[sharing] sync against " + google.base_url() + " ") != std::string::npos;
}

TEST(SharingStartup, a_signed_in_hub_synchronises_soon_after_start_up) {
    hubtest::FakeGoogle google;
    hubtest::IsolatedHome home;
    home.env().set("PLOTWRIGHT_SESSION_TOKEN", "session-token").set("PLOTWRIGHT_URL", google.base_url());
    const auto log = home.home() / "hub.log";
    hubtest::Child hub({QUENDA_BINARY, "--silent-boot"}, log);
    ASSERT_TRUE(hub.spawned());
    ASSERT_TRUE(hubtest::wait_for_text(log, "started, silently", 10s)) << hubtest::read_file(log);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!synchronised(google, log) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(synchronised(google, log)) << hubtest::read_file(log);

    // Every part of the synchronisation is in this build.
    const std::string text = hubtest::read_file(log);
    EXPECT_EQ(text.find("not in this build yet"), std::string::npos) << text;
    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(10s), 0) << hubtest::read_file(log);
}

TEST(SharingStartup, a_signed_out_hub_sends_the_service_nothing) {
    hubtest::FakeGoogle google;
    hubtest::IsolatedHome home;
    home.env().unset("PLOTWRIGHT_SESSION_TOKEN").set("PLOTWRIGHT_URL", google.base_url());
    const auto log = home.home() / "hub.log";
    hubtest::Child hub({QUENDA_BINARY, "--silent-boot"}, log);
    ASSERT_TRUE(hub.spawned());
    ASSERT_TRUE(hubtest::wait_for_text(log, "started, silently", 10s)) << hubtest::read_file(log);
    // Past the start-up delay and the loop's first look for a session.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(synchronised(google, log)) << hubtest::read_file(log);
    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(10s), 0) << hubtest::read_file(log);
}

}  // namespace
