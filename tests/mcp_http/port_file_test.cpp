// The port file: what counts as a port, and the write, republish and exit
// clean-up around a running Hub.
#include "mcp/hub_client.h"
#include "mcp_http/port_file.h"
#include "popup/app_state.h"
#include "runtime/runtime.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace mcp_http;
using mcp::kPortFileName;
using mcp::port_file_value;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PortFile : public testing::Test {
protected:
    fs::path file() const { return home.home() / kPortFileName; }
    // Only stores the number in the state; no socket is opened.
    void bind(std::uint16_t port) { state.bridge.http_port.store(port); }

    hubtest::IsolatedHome home;
    popup::AppState state;
};

TEST_F(PortFile, reads_a_port_and_nothing_else) {
    struct Case { const char* content; std::optional<std::uint16_t> port; };
    // Outer white space, one plus sign and leading zeros are accepted. Zero, a minus sign, inner
    // spaces and letters are not, and 65536 is refused, not wrapped round to 16 bits.
    const Case cases[] = {
        {"5847\n", 5847}, {"  5847 \n\n", 5847}, {"\n+5847", 5847}, {"65535", 65535}, {"1", 1},
        {"0", std::nullopt}, {"65536", std::nullopt}, {"", std::nullopt}, {"58a7", std::nullopt},
        {"-5847", std::nullopt}, {"++5847", std::nullopt}, {"5847 5848", std::nullopt}, {"0005847", 5847}, {"99999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        hubtest::write_file(file(), c.content);
        EXPECT_EQ(port_file_value(file()), c.port) << '"' << c.content << '"';
    }
    fs::remove(file());
    EXPECT_EQ(port_file_value(file()), std::nullopt);
}

// Republishing answers true only when it had to write: once for a missing file and once for a file
// that names another port.
TEST_F(PortFile, written_at_start_republished_when_lost_removed_at_exit) {
    bind(5901);
    ASSERT_TRUE(write_port_file(state, 5901).ok());
    EXPECT_EQ(hubtest::read_file(file()), "5901\n");
    EXPECT_FALSE(republish_port_file(state));  // it holds our port

    fs::remove(file());
    EXPECT_TRUE(republish_port_file(state));
    EXPECT_EQ(hubtest::read_file(file()), "5901\n");
    hubtest::write_file(file(), "7000\n");
    EXPECT_TRUE(republish_port_file(state));
    EXPECT_EQ(hubtest::read_file(file()), "5901\n");

    cleanup_port_file(state);
    EXPECT_FALSE(fs::exists(file()));
}

// At exit a valid port other than ours is kept, since another Hub may be using it. " +5901 \n" is
// removed because it reads as our own port, and content that is no port is removed as well.
TEST_F(PortFile, exit_leaves_another_hubs_port_and_removes_anything_else) {
    struct Case { const char* content; bool kept; };
    const Case cases[] = {{"7000\n", true}, {"0", false}, {"letters", false}, {"", false}, {" +5901 \n", false}};
    bind(5901);
    for (const auto& c : cases) {
        // Written anew for each case, because a clean-up works once per write, as the end of this
        // test shows.
        ASSERT_TRUE(write_port_file(state, 5901).ok());
        hubtest::write_file(file(), c.content);
        cleanup_port_file(state);
        EXPECT_EQ(fs::exists(file()), c.kept) << '"' << c.content << '"';
    }
    // A second clean-up has nothing left to remove.
    hubtest::write_file(file(), "5901\n");
    cleanup_port_file(state);
    EXPECT_TRUE(fs::exists(file()));
}

// No port is stored in the state yet, so there is nothing to publish.
TEST_F(PortFile, nothing_is_written_before_the_server_is_bound) {
    EXPECT_FALSE(republish_port_file(state));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PortFile, an_unusable_product_folder_fails_the_write) {
    // A plain file in the middle of the path makes the folder impossible to create whatever the
    // user's rights, so the test does not depend on permissions.
    hubtest::write_file(home.home() / "blocker", "a file, not a folder");
    home.env().set("PLOTWRIGHT_HOME", (home.home() / "blocker" / "home").string());
    const auto written = write_port_file(state, 5901);
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(written.error().starts_with("failed to create " + (home.home() / "blocker" / "home").string() + ": "))
        << written.error();
}

TEST_F(PortFile, the_heartbeat_puts_a_deleted_file_back) {
    // Local to the test, so it is destroyed before the fixture's state, which the heartbeat works
    // on.
    runtime::Runtime runtime(runtime::RuntimeOptions{2, 4});
    bind(5902);
    start_port_file_heartbeat(runtime, state, 20ms);
    // Looks every 10 ms for up to five seconds and stops as soon as the file appears. Nothing
    // wrote the file before, so it can only come from the heartbeat.
    for (int i = 0; i < 500 && !fs::exists(file()); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(hubtest::read_file(file()), "5902\n");
}

}  // namespace
