// Real MCP servers as connectors: the "everything" server over stdio and
// over streamable HTTP, and a small server of our own, reached through the
// chat's commands exactly as the Hub reaches them.
#include "connectors/live.h"
#include "connectors/live_fixture.h"
#include "connectors/node_peer.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include "support/peers.h"

namespace live_test {
namespace {

namespace fs = std::filesystem;
using connectors_test::NodePeer;

// One id serves in all of these tests. Each saves a store holding a single connector, so it never
// stands for two at once.
constexpr const char* kEverything = "u-00000000a1";

std::string everything_script() {
    return (connectors_test::node_dir() / "node_modules" / "@modelcontextprotocol" / "server-everything" / "dist" /
            "index.js")
        .string();
}

class LivePeers : public LiveTest {
protected:
    void SetUp() override {
        // The base reset comes first, so it is done whatever HUB_NEED then decides about the
        // packages.
        LiveTest::SetUp();
        HUB_NEED("node", "@modelcontextprotocol/sdk", "@modelcontextprotocol/server-everything");
    }
    core::Result<core::Json> call(std::string id, std::string tool, core::Json arguments = core::Json::object()) {
        // No test has to connect first: the first call for an id brings up the connection, and
        // later calls find it in state.live.clients.
        return run(connectors::connectors_call(state, std::move(id), std::move(tool), std::move(arguments)));
    }
    void save_everything_stdio() {
        save({stdio_connector(kEverything, "Everything", connectors_test::node_program(),
                              {everything_script(), "stdio"})});
    }
};

// One tool call and what its content must flatten to: text is the complete expected string, and
// images is the number of pictures kept apart from it.
struct FlatCase {
    const char* tool;
    core::Json arguments;
    std::string text;
    std::size_t images;
};

TEST_F(LivePeers, EverythingOverStdioFlattensEachKindOfContent) {
    save_everything_stdio();
    // Text parts are joined by line breaks in the order they came, and pictures go to their own
    // list. The tiny image shows both: the texts around it become two adjoining lines, and the
    // images count is 1.
    const FlatCase cases[] = {
        {"echo", {{"message", "hi there"}}, "Echo: hi there", 0},
        {"get-tiny-image", core::Json::object(), "Here's the image you requested:\nThe image above is the MCP logo.", 1},
        // Text content present: the structured copy is not added.
        {"get-structured-content", {{"location", "New York"}},
         R"({"temperature":33,"conditions":"Cloudy","humidity":82})", 0},
        {"get-resource-links", {{"count", 2}},
         "Here are 2 resource links to resources available in this server:\n"
         "[resource] demo://resource/dynamic/blob/1\n[resource] demo://resource/dynamic/text/2",
         0},
        // A resource given only as a blob adds nothing.
        {"get-resource-reference", {{"resourceType", "Blob"}, {"resourceId", 1}},
         "Returning resource reference for Resource 1:\n"
         "You can access this resource using the URI: demo://resource/dynamic/blob/1",
         0},
    };
    // The cases run against the same connector without a drop in between, which the client count
    // after the loop relies on.
    for (const auto& [tool, arguments, text, images] : cases) {
        SCOPED_TRACE(tool);
        auto answer = call(kEverything, tool, arguments);
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(answer->at("text"), text);
        ASSERT_EQ(answer->at("images").size(), images);
        EXPECT_EQ(answer->at("is_error"), false);
        // Only the type and the beginning of the data are compared, enough to see that the
        // picture's content was passed on.
        if (images == 1) {
            EXPECT_EQ(answer->at("images")[0]["mime"], "image/png");
            EXPECT_TRUE(answer->at("images")[0]["data"].get<std::string>().starts_with("iVBOR"));
        }
    }
    // One process served every call.
    EXPECT_EQ(state.live.clients.size(), 1u);

    auto text_resource = call(kEverything, "get-resource-reference", {{"resourceType", "Text"}, {"resourceId", 1}});
    ASSERT_TRUE(text_resource.ok()) << text_resource.error();
    const std::string flat = text_resource->at("text");
    // A text resource is put into the answer, unlike the blob above. Its text goes on with a
    // varying part after "created at ", so only the beginning and the end can be compared exactly.
    EXPECT_TRUE(flat.starts_with("Returning resource reference for Resource 1:\n"
                                 "Resource 1: This is a plaintext resource created at "))
        << flat;
    EXPECT_TRUE(flat.ends_with("\nYou can access this resource using the URI: demo://resource/dynamic/text/1")) << flat;
}

TEST_F(LivePeers, TheConnectorsEnvironmentSecretsReachItsProcessAndTheHubsOwnDoNot) {
    save_everything_stdio();
    // The secret must be stored before the first call, because that call starts the process and a
    // running process does not pick up new variables.
    connectors::secrets::put(kEverything, connectors::Secret{.env = {{"LIVE_API_KEY", "s3cret"}}});
    auto answer = call(kEverything, "get-env");
    ASSERT_TRUE(answer.ok()) << answer.error();
    auto env = core::parse_json(answer->at("text").get<std::string>());
    ASSERT_TRUE(env.ok()) << env.error();
    EXPECT_EQ(env->value("LIVE_API_KEY", ""), "s3cret");
    // The test's own environment must really hold such a variable. Without this check the loop
    // below could pass merely because there was nothing to keep out.
    ASSERT_NE(std::getenv("PLOTWRIGHT_HOME"), nullptr);
    for (const auto& [name, value] : env->items()) {
        EXPECT_FALSE(name.starts_with("PLOTWRIGHT_")) << name;
    }
}

TEST_F(LivePeers, ChatToolsListTheEverythingServer) {
    save_everything_stdio();
    const core::Json answer = chat_tools();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0]["error"], nullptr) << answer[0]["error"];
    const core::Json* echo = nullptr;
    for (const auto& tool : answer[0]["tools"]) {
        // The pointer refers into answer, which is const and lives to the end of the test, so it
        // stays valid after the loop.
        if (tool["name"] == "echo") echo = &tool;
    }
    ASSERT_NE(echo, nullptr) << answer.dump();
    EXPECT_EQ((*echo)["description"], "Echoes back the input string");
    EXPECT_EQ((*echo)["read_only"], true);
    EXPECT_EQ((*echo)["input_schema"]["properties"]["message"]["type"], "string");
}

TEST_F(LivePeers, DroppingAStdioConnectorLeavesNoProcessOfItsGroup) {
    // A shell that starts a long sleep beside the server: both are in the
    // connector's process group and both must go.
    const std::string line = "sleep 300 & exec '" + connectors_test::node_program() + "' '" + everything_script() +
                             "' stdio";
    // Because of exec, node takes over the shell's process id, while the sleep remains a separate
    // process in the same group. Ending only the server's own process would leave the sleep
    // behind.
    save({stdio_connector(kEverything, "Shell", "sh", {"-c", line})});
    auto answer = call(kEverything, "echo", {{"message", "up"}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    // The id has to be read before the drop, as the client is gone from the map afterwards. It is
    // used as the group id too.
    const int group = state.live.clients.at(kEverything)->process_id();
    // Zero must be ruled out: kill(0, ...) addresses the caller's own group, and the checks would
    // then be about the test itself.
    ASSERT_GT(group, 0);
    // Signal 0 delivers nothing and only asks whether the group exists. This proves that there was
    // something to end.
    ASSERT_EQ(::kill(-group, 0), 0);

    drop(kEverything);
    EXPECT_FALSE(state.live.clients.contains(kEverything));
    // The group exists as long as one member does, even one that has ended but is not yet reaped,
    // hence the polling. ESRCH is required so that another error, such as a lack of permission,
    // does not count as gone.
    const bool gone = hubtest::eventually([&] { return ::kill(-group, 0) == -1 && errno == ESRCH; },
                                          std::chrono::seconds(10));
    // The process listing is made only when the expectation fails, to show what was left.
    EXPECT_TRUE(gone) << hubtest::run_to_end({"ps", "-o", "pid=,pgid=,stat=,args=", "-g", std::to_string(group)},
                                             std::chrono::seconds(5))
                             .out;
}

TEST_F(LivePeers, EverythingOverHttpRunsALongOperation) {
    NodePeer peer("connector_peers/live_everything_http.mjs");
    // The peer's port is known only after this wait. An address built earlier would carry port 0.
    ASSERT_TRUE(peer.wait_ready()) << peer.err();
    save({http_connector(kEverything, "Everything", peer.url("/mcp"))});
    auto answer = call(kEverything, "trigger-long-running-operation", {{"duration", 0.3}, {"steps", 3}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->at("text"), "Long running operation completed. Duration: 0.3 seconds, Steps: 3.");
}

TEST_F(LivePeers, OwnServerNotificationsAndToolFailures) {
    NodePeer peer("connector_peers/live_sdk_http.mjs");
    ASSERT_TRUE(peer.wait_ready()) << peer.err();
    save({http_connector(kEverything, "Weather", peer.url("/mcp"))});

    // Notifications on the answer's event stream come before the answer.
    auto counted = call(kEverything, "count");
    ASSERT_TRUE(counted.ok()) << counted.error();
    // The whole answer is compared as text, so an additional field or a notification mixed into
    // the text would fail the test.
    EXPECT_EQ(counted->dump(), R"({"text":"counted to 3","images":[],"is_error":false})");

    // A tool's own failure is an answer, not a failure of the command.
    auto failed = call(kEverything, "forecast");
    ASSERT_TRUE(failed.ok()) << failed.error();
    EXPECT_EQ(failed->dump(), R"({"text":"no such city","images":[],"is_error":true})");
    // The connection stays after a tool's failure, whereas a failed listing drops it.
    EXPECT_TRUE(state.live.clients.contains(kEverything));
}

}  // namespace
}  // namespace live_test
