/*
 * Checks how the chat's tool list is put together from several connectors, and when the cached
 * clients, tools and errors in state.live are kept or thrown away. Each test scripts FakeMcp
 * servers, saves connectors that point at them or resolves one directly, then runs the command to
 * its end. Results are judged from the returned JSON, from the requests the servers recorded and
 * from the maps in state.live.
 */
#include "connectors/live.h"
#include "connectors/live_fixture.h"
#include "connectors/resolve.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

namespace live_test {
namespace {

using connectors::StoredConnector;

using LiveLists = LiveTest;

core::Json tool(std::string name, core::Json extra = core::Json::object()) {
    core::Json item = {{"name", std::move(name)}};
    // Keys in extra are merged over the name, so {{"description", "Reads"}} gives a tool with both
    // fields, and a "name" in extra would win.
    item.update(extra);
    return item;
}

TEST_F(LiveLists, NothingToOfferGivesAnEmptyList) {
    EXPECT_EQ(chat_tools(), core::Json::array());

    FakeMcp mcp;
    auto off = http_connector("u-0000000001", "Off", mcp.url());
    off.prefs.enabled = false;
    // Each connector is left out for its own reason: the first is switched off, the second is a
    // local program under a policy that forbids those. The zero request count below shows that the
    // disabled one was not even contacted.
    save({off, stdio_connector("u-0000000002", "Local", "node", {})}, connectors::Policy{.allow_local = false});
    EXPECT_EQ(chat_tools(), core::Json::array());
    EXPECT_EQ(mcp.total(), 0u);
}

TEST_F(LiveLists, ConnectorsKeepTheirOrderSlugsAndSwitches) {
    FakeMcp broken;
    // The handshake itself fails here, so this connector has no tools to show. It must still
    // appear in the answer, with an empty list and the error text, and must not hold back the
    // others.
    broken.on("initialize", [](const core::Json& id, const core::Json&) { return FakeMcp::rpc_error(id, "down"); });
    FakeMcp files;
    files.list(core::Json::array({
        tool("read", {{"description", "Reads"}, {"annotations", {{"readOnlyHint", true}}}}),
        tool("delete", {{"inputSchema", {{"type", "object"}, {"required", {"path"}}}}}),
        tool("Delete"),
    }));
    FakeMcp skipped;
    auto off = http_connector("u-0000000003", "Off", skipped.url());
    off.prefs.enabled = false;
    auto second = http_connector("u-0000000002", "Files", files.url());
    // Names are matched with their case: switching off "Delete" has to leave "delete" in the
    // answer.
    second.prefs.disabled_tools = {"Delete"};
    // Only "read" names a listed tool. The extra "Read" matches none and must do no harm.
    second.prefs.always_allow = {"read", "Read"};
    // The disabled connector sits between the two enabled ones, so the answer has two entries and
    // the one saved third moves up to index 1.
    save({http_connector("u-0000000001", "Files", broken.url()), off, second});

    const core::Json answer = chat_tools();
    ASSERT_EQ(answer.size(), 2u) << answer.dump();
    const std::string first_slug = answer[0]["slug"];
    EXPECT_EQ(first_slug, connectors::slug_for("Files", {}));
    EXPECT_EQ(answer[0]["id"], "u-0000000001");
    EXPECT_EQ(answer[0]["tools"], core::Json::array());
    EXPECT_EQ(answer[0]["error"], "initialize: down");

    const core::Json expected_tools = core::Json::parse(R"([
        {"name": "read", "description": "Reads", "input_schema": {"type": "object"}, "read_only": true,
         "always_allow": true},
        {"name": "delete", "description": "", "input_schema": {"type": "object", "required": ["path"]},
         "read_only": false, "always_allow": false}])");
    // Both connectors are called "Files", so the second slug is computed with the first one passed
    // in as taken. Swapping the order of the two would swap their slugs.
    const core::Json expected_second = {{"id", "u-0000000002"},
                                        {"name", "Files"},
                                        {"slug", connectors::slug_for("Files", {first_slug})},
                                        {"tools", expected_tools},
                                        {"error", nullptr}};
    // Comparing the dumped text checks the order of the keys as well as their values.
    EXPECT_EQ(answer[1].dump(), expected_second.dump());
    EXPECT_NE(answer[1]["slug"], answer[0]["slug"]);
    EXPECT_EQ(skipped.total(), 0u);

    // The cache keeps every listed tool; the switches apply to the answer only.
    ASSERT_EQ(state.live.tools["u-0000000002"].size(), 3u);
}

TEST_F(LiveLists, ASecondCallAnswersFromTheLiveConnections) {
    FakeMcp mcp;
    mcp.list(core::Json::array({tool("read")}));
    save({http_connector("u-0000000001", "Docs", mcp.url())});
    const core::Json first = chat_tools();
    const core::Json second = chat_tools();
    EXPECT_EQ(first, second);
    EXPECT_EQ(second[0]["tools"][0]["name"], "read");
    // Equal answers alone could come from listing twice, so the counts are what prove the reuse:
    // one handshake and one listing for two calls.
    EXPECT_EQ(mcp.count("tools/list"), 1u);
    EXPECT_EQ(mcp.count("initialize"), 1u);
}

TEST_F(LiveLists, ListingsRunTogether) {
    // The first server answers its listing only once the second one has been
    // asked for its own: listing one after the other would fail it.
    FakeMcp first;
    FakeMcp second;
    second.list(core::Json::array({tool("b")}));
    first.on("tools/list", [&](const core::Json& id, const core::Json&) {
        const bool together = hubtest::eventually([&] { return second.count("tools/list") > 0; },
                                                  std::chrono::seconds(20));
        // A wait that runs out becomes an error answer, so a sequential listing shows up as
        // "listed alone" in the first connector's error field and not as a hang.
        if (!together) return FakeMcp::rpc_error(id, "listed alone");
        return FakeMcp::result(id, {{"tools", core::Json::array({tool("a")})}});
    });
    save({http_connector("u-0000000001", "First", first.url()), http_connector("u-0000000002", "Second", second.url())});

    const core::Json answer = chat_tools();
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0]["error"], nullptr) << answer[0]["error"];
    EXPECT_EQ(answer[0]["tools"][0]["name"], "a");
    EXPECT_EQ(answer[1]["tools"][0]["name"], "b");
}

TEST_F(LiveLists, AListTakenOverADroppedConnectionIsNotCached) {
    // The connector is edited (its client dropped) while its listing runs:
    // the old list must not outlive the connection it came from.
    FakeMcp mcp;
    mcp.on("tools/list", [&](const core::Json& id, const core::Json&) {
        // The drop happens inside the server's handler, while load_tools is still waiting for this
        // very reply. That fixes the order without any sleep: connection made, client dropped,
        // list delivered.
        auto dropped = runtime.block_on(connectors::drop_client(state, "u-0000000001"));
        if (!dropped.ok()) return FakeMcp::rpc_error(id, dropped.error());
        return FakeMcp::result(id, {{"tools", core::Json::array({tool("old")})}});
    });
    const StoredConnector stored = http_connector("u-0000000001", "Docs", mcp.url());
    // The caller still receives the tools it asked for. Only the shared maps must stay without an
    // entry, or a later call would show "old" for an edited connector.
    auto listed = run(connectors::load_tools(state, resolved(stored), connectors::Policy{}));
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed->at(0).name, "old");
    EXPECT_FALSE(state.live.clients.contains("u-0000000001"));
    EXPECT_FALSE(state.live.tools.contains("u-0000000001"));
}

TEST_F(LiveLists, AFailedListingDropsTheConnectionAndRecordsItsText) {
    struct FailCase {
        const char* what;
        FakeMcp::Answer answer;
        std::string text;
    };
    // Neither case touches the handshake, so the failure meets a connection that is already
    // established and has to be removed again.
    const FailCase cases[] = {
        {"sign-in needed", [](const core::Json&, const core::Json&) { return FakeMcp::unauthorized("http://127.0.0.1:1/m"); },
         std::string(connectors::kNeedsSignInText)},
        {"error answer", [](const core::Json& id, const core::Json&) { return FakeMcp::rpc_error(id, "boom"); },
         "tools/list: boom"},
    };
    for (const auto& [what, answer, text] : cases) {
        SCOPED_TRACE(what);
        // Each case gets a new server under the same connector id. A client left over from the
        // case before would still point at the earlier server, so the drop matters to the next
        // round too.
        FakeMcp mcp;
        mcp.on("tools/list", answer);
        const StoredConnector stored = http_connector("u-0000000001", "Docs", mcp.url());
        auto listed = run(connectors::load_tools(state, resolved(stored), connectors::Policy{}));
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(listed.error(), text);
        // The recorded text has to equal the returned one; for an error answer it is the method, a
        // colon and the server's message, as in "tools/list: boom".
        EXPECT_EQ(state.live.errors["u-0000000001"], text);
        EXPECT_FALSE(state.live.clients.contains("u-0000000001"));
        EXPECT_FALSE(state.live.tools.contains("u-0000000001"));
    }
}

}  // namespace
}  // namespace live_test
