// The agent set-up commands called from a page: AI clients' MCP entries and
// their restart offer, in a temporary home.
#include "dispatch_fixture.h"
#include "popup/app_state.h"

#include <gtest/gtest.h>

namespace {

using namespace commands_test;

// Calls the MCP commands from an opened page and checks three things together: the answer, the
// client's configuration file and the `mcp-connections-changed` events the page receives. The
// fixture registers its AppState with the commands, so a test can prepare or inspect the same
// state they work on. HOME points to a temporary directory, where the tests then look for the
// written files. A command that fails must leave the page without an event.
class AgentSetupCommands : public DispatchTest {
protected:
    AgentSetupCommands() {
        states->manage(state);
        // XDG_CONFIG_HOME is unset because a value from the surrounding session could lead
        // configuration lookups out of the temporary home.
        home.env().set("HOME", user.path().string()).unset("XDG_CONFIG_HOME");
    }
    std::shared_ptr<popup::AppState> state = std::make_shared<popup::AppState>();
    hubtest::TempDir user;
};

TEST_F(AgentSetupCommands, connecting_and_disconnecting_tell_the_front_end) {
    auto page = open("popover-control-panel-1");
    const auto connected = page->invoke("mcp_connect", {{"providerId", "cursor"}});
    ASSERT_TRUE(connected.ok()) << *connected.error;
    const auto path = user.path() / ".cursor" / "mcp.json";
    EXPECT_EQ((*connected.json)["connected"], true);
    EXPECT_EQ((*connected.json)["message"], "Connected Cursor to " + path.string());
    EXPECT_NE(hubtest::read_file(path).find("\"--mcp\""), std::string::npos);
    ASSERT_TRUE(page->wait_for_events("mcp-connections-changed", 1));

    const auto disconnected = page->invoke("mcp_disconnect", {{"providerId", "cursor"}});
    ASSERT_TRUE(disconnected.ok()) << *disconnected.error;
    EXPECT_EQ(*disconnected.json, Json({{"id", "cursor"},
                                        {"connected", false},
                                        {"message", "Removed Quenda from " + path.string()},
                                        {"restartHint", ""}}));
    // The count includes the event from connecting: one then and one now make two.
    ASSERT_TRUE(page->wait_for_events("mcp-connections-changed", 2));
    EXPECT_EQ(page->events_named("mcp-connections-changed").back(), Json(nullptr));
}

TEST_F(AgentSetupCommands, a_refused_change_sends_no_event) {
    auto page = open("popover-control-panel-1");
    // A file that is not valid JSON makes the command refuse to connect.
    hubtest::write_file(user.path() / ".cursor" / "mcp.json", "{ broken");
    const auto refused = page->invoke("mcp_connect", {{"providerId", "cursor"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error->starts_with("Existing ")) << *refused.error;
    // Provider ids are case-sensitive: "cursor" is known, "Cursor" is not.
    EXPECT_EQ(page->invoke("mcp_connect", {{"providerId", "Cursor"}}).error, "Unknown MCP provider: Cursor");
    EXPECT_TRUE(page->events_named("mcp-connections-changed").empty());
}

TEST_F(AgentSetupCommands, the_list_and_the_restart_offer_answer_for_every_client) {
    auto page = open("popover-control-panel-1");
    // Marks the client as seen although the temporary home has no entry for it. Listing must
    // answer `clientReached` with false and also take the id out of the set, so the command
    // changes state as well as reading it.
    ASSERT_TRUE(state->mcp_clients_seen.with([](auto& seen) { seen.insert("cursor"); }).ok());
    const auto list = page->invoke("mcp_list_connections", Json::object());
    ASSERT_TRUE(list.ok()) << *list.error;
    ASSERT_EQ(list.json->size(), 6u);
    EXPECT_EQ((*list.json)[3]["id"], "cursor");
    EXPECT_EQ((*list.json)[3]["clientReached"], false);
    EXPECT_FALSE(state->mcp_clients_seen.with([](auto& seen) { return seen.contains("cursor"); }).value());

    EXPECT_EQ(*page->invoke("mcp_restart_offer", {{"providerId", "opencode"}}).json,
              Json({{"running", false}, {"relaunchable", false}, {"appName", ""}}));
    EXPECT_EQ(page->invoke("mcp_restart_client", {{"providerId", "opencode"}}).error, "OpenCode is not open.");
    EXPECT_TRUE(page->invoke("mcp_restart_offer", Json::object()).error->starts_with("invalid args `"));
}

}  // namespace
