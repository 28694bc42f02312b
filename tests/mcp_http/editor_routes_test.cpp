// The editor relay's routes as agents call them: "/mcp/file/editor" behind
// the sign-in gate, with the hub window's editor played by a page that takes
// and answers requests through the front end's commands; the project list
// agents name projects by; and the developer command route, refused.
#include "hub_fixture.h"

#include "session/session.h"
#include "workspaces/state.h"

#include <gmock/gmock.h>

#include <fmt/format.h>

namespace mcp_http_test {
namespace {

using testing::HasSubstr;
using namespace std::chrono_literals;

// Calls the editor relay, the project list and the developer route, and checks both the answers
// and what the hub window heard. The constructor puts a deck in a project folder and registers
// that folder in the workspace index, which has to happen before a call can be matched to a
// project. set_editor decides how the page replies, and events_named shows which requests reached
// it. Tests that need a signed-out Hub clear the session and also remove the token from the
// environment.
class EditorRoutes : public HubFixture {
protected:
    EditorRoutes() {
        std::filesystem::create_directories(dir / "Quarterly");
        // Answers are compared as text with root and deck, so both are canonical; a temporary
        // folder reached through a symbolic link would otherwise be spelled differently.
        root = std::filesystem::canonical(dir / "Quarterly").string();
        hubtest::write_file(dir / "Quarterly" / "deck.pptx", "a deck");
        deck = std::filesystem::canonical(dir / "Quarterly" / "deck.pptx").string();
        // The index is shared state. The lock is held to the end of the constructor, so it covers
        // both the new entry and the save.
        std::lock_guard lock(workspaces::state::STATE());
        workspaces::Index& index = workspaces::index_mut();
        index.workspaces.push_back({"a1b2c3d4e5", "Quarterly", root, 1'700'000'000'000, {}, std::nullopt});
        EXPECT_TRUE(workspaces::save_index(index).ok());
    }

    Reply editor(Json body) { return call("POST", "/mcp/file/editor", std::move(body)); }

    std::string root;
    std::string deck;
};

TEST_F(EditorRoutes, a_call_is_answered_with_the_editors_reply_and_its_file_and_project) {
    // The reply repeats the tool's name, so the answer shows which tool arrived. The first field
    // of the turn says that the page takes the request.
    set_editor([](const Json& payload) {
        return EditorTurn{true, Json{{"ok", true}, {"text", fmt::format("ran {}", payload["tool"].get<std::string>())}}};
    });
    const Reply answered = editor(Json{{"action", "call"}, {"file_path", deck}, {"tool", "inspect"}, {"args", {{"slide", 2}}}});
    ASSERT_EQ(answered.status, 200) << answered.body;
    // The route adds file_path and workspace to the fields the editor replied with.
    EXPECT_EQ(answered.json(), (Json{{"file_path", deck}, {"ok", true}, {"text", "ran inspect"}, {"workspace", root}}));
    const auto heard = hub_window->events_named("mcp-editor-call");
    // A request is announced repeatedly until it is taken, so the number of events is not fixed
    // and the test reads just the first.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0]["workspaceId"], "a1b2c3d4e5");
    EXPECT_EQ(heard[0]["args"], (Json{{"slide", 2}}));

    // A project call reaches the editor with the project's folder.
    const Reply project = editor(Json{{"action", "project_call"}, {"file_path", root + "/"}, {"tool", "get_project_settings"}});
    ASSERT_EQ(project.status, 200) << project.body;
    EXPECT_EQ(project.json()["text"], "ran get_project_settings");
    // The folder was sent with a trailing slash and comes back without it.
    EXPECT_EQ(project.json()["file_path"], root);
    // The hub window was shown without taking the focus.
    EXPECT_NE(shell.focused_window().value_or(""), hub_window->page()->label());
}

TEST_F(EditorRoutes, replies_that_are_not_ok_are_answered_200_and_others_unchanged) {
    // An object reply gains the file and project even when it is not ok, and no error text is made
    // up when the editor gave none. A reply that is plain text has no place for fields and stays
    // as it is.
    const std::vector<std::pair<Json, std::string>> cases{
        {Json{{"ok", false}}, fmt::format(R"({{"file_path":"{}","ok":false,"workspace":"{}"}})", deck, root)},
        {Json{{"ok", false}, {"error", "No slide 9."}},
         fmt::format(R"({{"error":"No slide 9.","file_path":"{}","ok":false,"workspace":"{}"}})", deck, root)},
        {Json("just text"), R"("just text")"},
    };
    for (const auto& [reply, body] : cases) {
        // The reply is captured by copy, because the fixture may hold this function after the loop
        // and its cases are gone.
        set_editor([reply](const Json&) { return EditorTurn{true, reply}; });
        const Reply answered = editor(Json{{"action", "save"}, {"file_path", deck}});
        EXPECT_EQ(answered.status, 200) << answered.body;
        EXPECT_EQ(answered.body, body);
    }
}

TEST_F(EditorRoutes, refusals_come_as_plain_text_before_the_editor_hears_anything) {
    // The file has to exist, so that the refusal is about Markdown and not about a missing file.
    // The upper-case extension shows that letter case does not matter.
    hubtest::write_file(dir / "Quarterly" / "notes.MD", "# notes");
    const std::string notes = (dir / "Quarterly" / "notes.MD").string();
    struct Case {
        Json body;
        int status;
        std::string text;
    };
    // Actions are matched with their letter case, so "Open" is unknown. Paths are not trimmed: "
    // deck.pptx" counts as relative and "gone.pptx " is looked up with its space. The office_call
    // case passes the folder above the project, which no project holds. A missing field is refused
    // with 422 while the 400s come from the checks on its content.
    const std::vector<Case> cases{
        {Json{{"action", "Open"}, {"file_path", deck}}, 400, "Unknown action Open."},
        {Json{{"action", "open"}, {"file_path", " deck.pptx"}}, 400, "file_path must be an absolute path; got  deck.pptx."},
        {Json{{"action", "project_call"}, {"file_path", deck}}, 400,
         fmt::format("folder must be a project folder in Hub; {} is not a folder.", deck)},
        {Json{{"action", "open"}, {"file_path", notes}}, 400, "Hub's file tools don't work on Markdown files."},
        {Json{{"action", "open"}, {"file_path", root + "/gone.pptx "}}, 400, fmt::format("No file at {}/gone.pptx .", root)},
        {Json{{"action", "office_call"}, {"file_path", dir.path().string()}}, 400,
         fmt::format("No Hub project holds {}.", std::filesystem::canonical(dir.path()).string())},
        {Json{{"action", "open"}}, 422, "missing field `file_path`"},
    };
    for (const Case& c : cases) {
        const Reply refused = editor(c.body);
        EXPECT_EQ(refused.status, c.status) << c.body.dump() << ": " << refused.body;
        EXPECT_THAT(refused.body, HasSubstr(c.text)) << c.body.dump();
        if (c.status == 400) {
            EXPECT_EQ(refused.header("Content-Type").value_or(""), "text/plain; charset=utf-8");
        }
    }
    EXPECT_TRUE(hub_window->events_named("mcp-editor-call").empty());
}

TEST_F(EditorRoutes, signed_out_the_gate_answers_even_for_an_unknown_action) {
    session::clear(*states->find<session::SessionState>());
    home.env().unset("PLOTWRIGHT_SESSION_TOKEN");
    // Signed in, an unknown action gets a 400. The 401 for "explode" therefore shows that the gate
    // comes before the action is looked at.
    for (const char* action : {"open", "explode"}) {
        const Reply refused = editor(Json{{"action", action}, {"file_path", deck}});
        EXPECT_EQ(refused.status, 401) << refused.body;
        EXPECT_THAT(refused.body, HasSubstr("\"error\":\"not_authenticated\""));
    }
    EXPECT_TRUE(hub_window->events_named("mcp-editor-call").empty());
}

TEST_F(EditorRoutes, an_editor_that_never_takes_the_request_times_out_with_the_brand_name) {
    // A false first field plays a page that hears the announcement but never takes the request.
    set_editor([](const Json&) { return EditorTurn{false, std::nullopt}; });
    // A tenth of the usual deadline: the wait ends the same way, still after
    // several announcements 50 ms apart.
    mcp_http::Timings timings = quick_timings();
    // At 50 ms apart, 300 ms has room for about six announcements. The check below asks for two,
    // which leaves slack on a slow machine.
    timings.editor_deadline = 300ms;
    const Reply late = call_on(handler_with(timings), "POST", "/mcp/file/editor", Json{{"action", "open"}, {"file_path", deck}});
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(late.body, "Hub's main window did not take the request. Open Quenda and call again.");
    // Announced again and again meanwhile.
    EXPECT_GE(hub_window->events_named("mcp-editor-call").size(), 2u);
}

TEST_F(EditorRoutes, the_project_list_needs_no_sign_in) {
    // The editor route answers 401 in this same state, so the 200 below shows that the list is
    // outside the gate.
    session::clear(*states->find<session::SessionState>());
    home.env().unset("PLOTWRIGHT_SESSION_TOKEN");
    const Reply listed = call("POST", "/mcp/file/projects", Json::object());
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_EQ(listed.json(),
              (Json{{"projects", Json::array({Json{{"exists", true},
                                                   {"folder", root},
                                                   {"name", "Quarterly"},
                                                   {"open", false},
                                                   {"templates", Json::array()}}})}}));
    // Whatever the body: the list.
    EXPECT_EQ(call("POST", "/mcp/file/projects", Json::array({1})).json(), listed.json());
}

TEST_F(EditorRoutes, developer_commands_are_refused_whoever_asks) {
    // The signed-in round has to come first, because the sign-out inside the loop is not undone.
    for (const bool signed_in : {true, false}) {
        if (!signed_in) {
            session::clear(*states->find<session::SessionState>());
            home.env().unset("PLOTWRIGHT_SESSION_TOKEN");
        }
        for (const Json& body : {Json::object(), Json::array({1, "run_shell"})}) {
            const Reply refused = call("POST", "/mcp/dev/invoke", body);
            // Signed out, the answer is still 403 and not 401, and the array body gets the same
            // text as the empty object.
            EXPECT_EQ(refused.status, 403) << body.dump();
            EXPECT_EQ(refused.body, "dev commands are dev-only; launch with PLOTWRIGHT_DEV_TOOLS=1");
        }
    }
}

}  // namespace
}  // namespace mcp_http_test
