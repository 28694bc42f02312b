// Connectors with a live connection: the status the settings page shows for
// them, and the edits that close the connection so the next use reconnects.
#include "connectors/editing.h"
#include "connectors/settings_state.h"
#include "editing_fixture.h"

#include <csignal>
#include <memory>

namespace editing_test {
namespace {

// The macro is wrapped in std::string so that + joins two strings and not two character pointers.
const std::string kServer = std::string(HUB_EDITING_FIXTURES) + "/tiny_mcp_server.py";

// Puts real child processes into the live table, so a test can check both the table entry and
// whether the process behind it still runs.
class LiveClients : public RegistryTest {
protected:
    // Connects the id to a running server, as a use of the connector would.
    int connect(const std::string& id) {
        // There are two results to open: the one from run and, inside it, the one from starting
        // the client. The function returns an int, so ASSERT cannot be used here; a failed start
        // is reported and gives 0, which running() takes as not running.
        auto made = run(client::Client::stdio("/usr/bin/python3", {kServer}, {}));
        EXPECT_TRUE(made.ok());
        if (!made.ok() || !made.value().ok()) {
            ADD_FAILURE() << "the tiny server did not start";
            return 0;
        }
        auto client = made.value().value();
        state.live.clients[id] = client;
        return client->process_id();
    }

    // Signal 0 sends nothing and only asks whether the process exists. The pid > 0 guard matters
    // because kill with 0 addresses the caller's own process group, which would make a failed
    // start look alive.
    static bool running(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }
};

TEST_F(LiveClients, a_live_connection_shows_unless_the_connector_is_refused_or_off) {
    Store saved;
    saved.policy = Policy{.allow_custom = true, .allow_local = false, .managed = true};
    auto off = http("u-0000000002", "Off", "https://off.example.com/mcp");
    off.prefs.enabled = false;
    saved.connectors = {http("u-0000000001", "On", "https://on.example.com/mcp"), off,
                        stdio("u-0000000003", "Refused", "server")};
    store(saved);
    // All three get a live client, even the refused one, so the different statuses below can only
    // come from the policy and the enabled switch.
    for (const char* id : {"u-0000000001", "u-0000000002", "u-0000000003"}) connect(id);

    const Json dto = run(state_dto(state, false)).value();
    EXPECT_EQ(connector_in(dto, "u-0000000001").at("status"), "connected");
    EXPECT_EQ(connector_in(dto, "u-0000000002").at("status"), "off");
    EXPECT_EQ(connector_in(dto, "u-0000000003").at("status"), "blocked");
}

TEST_F(LiveClients, edits_that_change_a_connection_close_it_and_tool_switches_do_not) {
    store({.connectors = {stdio("u-0000000001", "A", "a"), stdio("u-0000000002", "B", "b"),
                          stdio("u-0000000003", "C", "c"), stdio("u-0000000004", "D", "d")}});
    const int saved = connect("u-0000000001");
    const int switched = connect("u-0000000002");
    const int signed_out = connect("u-0000000003");
    const int removed = connect("u-0000000004");
    // Without this check, a server that never started would pass the final test for stopped
    // processes.
    ASSERT_TRUE(running(saved) && running(switched) && running(signed_out) && running(removed));

    // Neither a tool switch nor enabling a connector that is already on may touch the connection.
    ok(run(connectors_set_tool(state, "u-0000000002", "t", false, true)));
    ok(run(connectors_set_enabled(state, "u-0000000002", true)));
    EXPECT_TRUE(state.live.clients.contains("u-0000000002"));
    EXPECT_TRUE(running(switched));

    // Four ways to close a connection, one for each connector: a changed command (a becomes a2),
    // switching off, signing out and removing.
    ok(run(connectors_save(state, Json{{"id", "u-0000000001"}, {"name", "A"}, {"kind", "stdio"}, {"command", "a2"}})));
    ok(run(connectors_set_enabled(state, "u-0000000002", false)));
    ok(run(connectors_sign_out(state, "u-0000000003")));
    ok(run(connectors_remove(state, "u-0000000004")));
    // The empty table shows that the entries are gone; the loop after it shows that the processes
    // have ended as well.
    EXPECT_TRUE(state.live.clients.empty());
    for (const int pid : {saved, switched, signed_out, removed}) EXPECT_FALSE(running(pid)) << pid;
}

}  // namespace
}  // namespace editing_test
