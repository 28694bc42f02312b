// The front end's side of the editor relay through the dispatcher: the hub
// window's page takes and answers a relayed request with mcp_editor_ack and
// mcp_editor_reply, as the real editor does.
#include "dispatch_fixture.h"

#include "mcp_editor/mcp_editor.h"
#include "popup/app_state.h"
#include "support/eventually.h"
#include "workspaces/state.h"

#include <future>

namespace commands_test {
namespace {

using namespace std::chrono_literals;

class EditorRelayCommands : public DispatchTest {
protected:
    EditorRelayCommands() {
        workspaces::reset_for_testing();
        hub_page = std::make_shared<platform::RecordingDriver>();
        shell.set_driver_factory("popover-control-panel-", [page = hub_page](const auto&) { return page; });
        std::filesystem::create_directories(dir / "project");
        hubtest::write_file(dir / "project" / "deck.pptx", "a deck");
        deck = std::filesystem::canonical(dir / "project" / "deck.pptx").string();
        std::lock_guard lock(workspaces::state::STATE());
        workspaces::Index& index = workspaces::index_mut();
        index.workspaces.push_back({workspaces::new_id(), "project", std::filesystem::canonical(dir / "project"),
                                    workspaces::now_ms(), {}, std::nullopt});
        EXPECT_TRUE(workspaces::save_index(index).ok());
    }
    ~EditorRelayCommands() override { workspaces::reset_for_testing(); }

    std::future<core::Result<Json>> relay_later() {
        mcp_editor::App relay_app{shell, windows, mcp_editor::Timings{50ms, 5000ms, 5000ms}};
        mcp_editor::Request request{"call", deck, "inspect", Json::object(), std::nullopt};
        return std::async(std::launch::async, [this, relay_app, request] {
            return runtime.block_on(mcp_editor::run(relay_app, request));
        });
    }

    // The request the hub window heard first.
    std::string heard_id() {
        EXPECT_TRUE(hub_page->wait_for_events("mcp-editor-call", 1));
        const auto heard = hub_page->events_named("mcp-editor-call");
        return heard.empty() ? std::string() : heard.front()["requestId"].get<std::string>();
    }

    hubtest::TempDir dir;
    popup::AppState windows;
    std::shared_ptr<platform::RecordingDriver> hub_page;
    std::string deck;
};

TEST_F(EditorRelayCommands, the_page_takes_and_answers_a_request_and_a_second_reply_is_dropped) {
    auto answer = relay_later();
    const std::string id = heard_id();
    ASSERT_FALSE(id.empty());
    const InvokeResponse taken = hub_page->invoke("mcp_editor_ack", {{"requestId", id}});
    ASSERT_TRUE(taken.ok()) << *taken.error;
    EXPECT_EQ(taken.json, Json(nullptr));
    // Taken: announced no more.
    const std::size_t heard = hub_page->events_named("mcp-editor-call").size();
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(hub_page->events_named("mcp-editor-call").size(), heard + 1);

    const InvokeResponse first = hub_page->invoke("mcp_editor_reply", {{"requestId", id}, {"reply", {{"ok", true}, {"text", "first"}}}});
    ASSERT_TRUE(first.ok()) << *first.error;
    const InvokeResponse second = hub_page->invoke("mcp_editor_reply", {{"requestId", id}, {"reply", "second"}});
    ASSERT_TRUE(second.ok()) << *second.error;
    auto answered = answer.get();
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ((*answered)["text"], "first");
    EXPECT_EQ((*answered)["file_path"], deck);
}

TEST_F(EditorRelayCommands, a_null_reply_is_an_answer_too) {
    auto answer = relay_later();
    const std::string id = heard_id();
    ASSERT_TRUE(hub_page->invoke("mcp_editor_reply", {{"requestId", id}, {"reply", nullptr}}).ok());
    auto answered = answer.get();
    ASSERT_TRUE(answered.ok()) << answered.error();
    EXPECT_EQ(*answered, Json(nullptr));
}

TEST_F(EditorRelayCommands, reads_its_arguments_and_ignores_requests_it_does_not_know) {
    const auto page = open("popover-control-panel-test");
    struct Case {
        std::string command;
        Json args;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases{
        {"mcp_editor_ack", {{"requestId", "no-such-request"}}, std::nullopt},
        {"mcp_editor_reply", {{"requestId", "no-such-request"}, {"reply", {{"ok", true}}}}, std::nullopt},
        {"mcp_editor_ack", Json::object(),
         "invalid args `requestId` for command `mcp_editor_ack`: command mcp_editor_ack missing required key requestId"},
        {"mcp_editor_ack", {{"requestId", 7}},
         "invalid args `requestId` for command `mcp_editor_ack`: expected a string, got a number"},
        {"mcp_editor_reply", {{"requestId", "r"}},
         "invalid args `reply` for command `mcp_editor_reply`: command mcp_editor_reply missing required key reply"},
    };
    for (const Case& c : cases) {
        const InvokeResponse response = page->invoke(c.command, c.args);
        if (!c.error) {
            EXPECT_TRUE(response.ok()) << c.command << ": " << response.error.value_or("");
            EXPECT_EQ(response.json, Json(nullptr));
            continue;
        }
        ASSERT_FALSE(response.ok()) << c.command << " " << c.args.dump();
        EXPECT_EQ(*response.error, *c.error);
    }
}

}  // namespace
}  // namespace commands_test
