/*
 * Runs tool calls and connection tests from start to finish against a fake MCP server and checks
 * both the answer and what is left behind in the live state. A test saves its connectors, scripts
 * the fake's replies, then goes through connectors_call or connectors_test on the fixture's shared
 * state. The maps of clients, tools, errors and sign-in marks are keyed by connector id, so the
 * tests can seed them beforehand and see what a call removed or kept. Request counts on the fake
 * tell a reused connection from a new one.
 */
#include "connectors/editing.h"
#include "connectors/live.h"
#include "connectors/live_fixture.h"

#include <gtest/gtest.h>

namespace live_test {
namespace {

constexpr const char* kDocs = "u-00000000d0";

class LiveCalls : public LiveTest {
protected:
    core::Result<core::Json> call(std::string id, std::string tool, core::Json arguments = core::Json::object()) {
        return run(connectors::connectors_call(state, std::move(id), std::move(tool), std::move(arguments)));
    }
};

// Covers three refusals: a connector that is off, a tool that is off, and an id that was not
// saved. The tool name in the second refusal appears as the caller wrote it, followed by the
// connector's name.
TEST_F(LiveCalls, SwitchesAreCheckedBeforeAnyConnection) {
    FakeMcp mcp;
    auto off = http_connector("u-0000000001", "Off", mcp.url());
    off.prefs.enabled = false;
    auto docs = http_connector(kDocs, "Docs", mcp.url());
    docs.prefs.disabled_tools = {"delete"};
    save({off, docs});
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"u-0000000001", "read", "Off is switched off."},
        {kDocs, "delete", "delete is switched off for Docs."},
        {"u-ffffffffff", "read", std::string(connectors::kNoSuchConnectorText)},
    };
    for (const auto& [id, tool, text] : cases) {
        auto answer = call(id, tool);
        ASSERT_FALSE(answer.ok()) << tool;
        EXPECT_EQ(answer.error(), text);
    }
    // The total is read after the loop, so it covers all three refusals at once: not even a
    // handshake may reach the server.
    EXPECT_EQ(mcp.total(), 0u);
    // Only the exact name is switched off.
    EXPECT_TRUE(call(kDocs, "Delete").ok());
}

TEST_F(LiveCalls, AResultIsFlattenedCappedAndTheClientKept) {
    FakeMcp mcp;
    mcp.on("tools/call", [](const core::Json& id, const core::Json& params) {
        // The handler checks the request itself. A wrong tool name or wrong arguments come back as
        // an RPC error, which fails the assertion on the answer and prints the parameters
        // received.
        if (params["name"] != "read" || params["arguments"] != core::Json{{"path", "a"}}) {
            return FakeMcp::rpc_error(id, "unexpected call " + params.dump());
        }
        // The text is one character over the limit, so it must come back capped. The flag isError
        // is the string "true" rather than a boolean, and the expected is_error is false: only a
        // real boolean may mark a failure here.
        return FakeMcp::result(id, {{"content", core::Json::array({
                                                    {{"type", "text"}, {"text", std::string(24001, 'x')}},
                                                    {{"type", "image"}, {"data", "iVBOR"}, {"mimeType", "image/png"}},
                                                })},
                                    {"isError", "true"}});
    });
    save({http_connector(kDocs, "Docs", mcp.url())});
    auto answer = call(kDocs, "read", {{"path", "a"}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    const core::Json expected = {{"text", connectors::cap(std::string(24001, 'x'))},
                                 {"images", core::Json::array({{{"mime", "image/png"}, {"data", "iVBOR"}}})},
                                 {"is_error", false}};
    EXPECT_EQ(answer->dump(), expected.dump());
    EXPECT_TRUE(state.live.clients.contains(kDocs));

    // The second call must use the client kept by the first, so the handshake count stays at 1.
    ASSERT_TRUE(call(kDocs, "read", {{"path", "a"}}).ok());
    EXPECT_EQ(mcp.count("initialize"), 1u);
}

TEST_F(LiveCalls, AnUnauthorisedCallMarksSignInAndDrops) {
    FakeMcp mcp;
    const std::string metadata = "http://127.0.0.1:1/.well-known/oauth-protected-resource";
    // The metadata address travels in the fake's refusal and must end up as the value of the
    // sign-in mark, while the client that was refused is forgotten.
    mcp.on("tools/call", [&](const core::Json&, const core::Json&) { return FakeMcp::unauthorized(metadata); });
    save({http_connector(kDocs, "Docs", mcp.url())});
    auto answer = call(kDocs, "read");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "Sign in to Docs in Settings → Connectors, then try again.");
    ASSERT_TRUE(state.live.needs_sign_in.contains(kDocs));
    EXPECT_EQ(state.live.needs_sign_in[kDocs], metadata);
    EXPECT_FALSE(state.live.clients.contains(kDocs));
}

TEST_F(LiveCalls, AFailedCallDropsTheClientAndTheNextConnectsAfresh) {
    FakeMcp mcp;
    int calls = 0;
    mcp.on("tools/call", [&](const core::Json& id, const core::Json&) {
        // Only the first call fails. The counter lives outside the handler, so it keeps counting
        // across the reconnect and the second call gets a proper result.
        if (++calls == 1) return FakeMcp::rpc_error(id, "nope");
        return FakeMcp::result(id, {{"content", core::Json::array({{{"type", "text"}, {"text", "fine"}}})}});
    });
    save({http_connector(kDocs, "Docs", mcp.url())});
    // An empty tool list is seeded so that its removal along with the client can be seen. The
    // failure itself goes to the caller only and leaves no entry in errors.
    state.live.tools[kDocs] = {};
    auto failed = call(kDocs, "read");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "tools/call: nope");
    EXPECT_FALSE(state.live.clients.contains(kDocs));
    EXPECT_FALSE(state.live.tools.contains(kDocs));
    EXPECT_FALSE(state.live.errors.contains(kDocs));

    auto next = call(kDocs, "read");
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(next->at("text"), "fine");
    EXPECT_EQ(mcp.count("initialize"), 2u);
}

// Returns a pointer into dto, so dto must outlive it. An id that is not listed gives nullptr,
// which callers check before reading the entry.
const core::Json* state_entry(const core::Json& dto, const std::string& id) {
    for (const auto& entry : dto.at("connectors")) {
        if (entry.at("id") == id) return &entry;
    }
    return nullptr;
}

TEST_F(LiveCalls, TheConnectionTestReconnectsAndReportsInTheState) {
    FakeMcp mcp;
    mcp.list(core::Json::array({{{"name", "read"}}}));
    std::string closed_url;
    {
        // The server exists only inside this block. Once it is destroyed, its address is still
        // well formed but nobody answers there, which gives a real connection failure.
        hubtest::FakeHttpServer gone;
        closed_url = gone.url("/mcp");
    }
    save({http_connector(kDocs, "Docs", mcp.url()), http_connector("u-00000000e0", "Down", closed_url)});
    // This call leaves a live client behind. The handshake count of 2 after the test then proves
    // that connectors_test made a new connection instead of trusting the old one.
    ASSERT_TRUE(call(kDocs, "read").ok());
    state.live.errors[kDocs] = "earlier failure";

    auto healthy = run(connectors::connectors_test(state, kDocs));
    ASSERT_TRUE(healthy.ok()) << healthy.error();
    EXPECT_EQ(mcp.count("initialize"), 2u);
    EXPECT_EQ(mcp.count("tools/list"), 1u);
    EXPECT_FALSE(state.live.errors.contains(kDocs));
    EXPECT_EQ(state.live.tools[kDocs].size(), 1u);
    const core::Json* docs = state_entry(*healthy, kDocs);
    ASSERT_NE(docs, nullptr) << healthy->dump();
    // Comparing with nullptr asks for a JSON null: the key must be present even when there is no
    // error.
    EXPECT_EQ(docs->at("error"), nullptr);

    // A connector that can't be reached still gives a successful result; the failure is reported
    // in its entry and in the live errors. Only an unknown id, checked below, makes the test
    // itself fail.
    auto down = run(connectors::connectors_test(state, "u-00000000e0"));
    ASSERT_TRUE(down.ok()) << down.error();
    const core::Json* entry = state_entry(*down, "u-00000000e0");
    ASSERT_NE(entry, nullptr) << down->dump();
    ASSERT_TRUE(entry->at("error").is_string()) << entry->dump();
    EXPECT_EQ(entry->at("error"), state.live.errors["u-00000000e0"]);
    EXPECT_TRUE(entry->at("error").get<std::string>().starts_with("Could not reach the connector")) << entry->dump();

    auto missing = run(connectors::connectors_test(state, "u-ffffffffff"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), connectors::kNoSuchConnectorText);
}

}  // namespace
}  // namespace live_test
