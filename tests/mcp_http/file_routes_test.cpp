// Charts in a local deck through the routes agents call: listing, loading,
// operations on a chart's session, exports, the readiness wait, the window
// state, saving, closing, committing and inspecting. The renderers are the
// chart page stand-in's windows.
#include "hub_fixture.h"
#include "lifecycle/lifecycle.h"
#include "pptx_preview/presentations.h"
#include "pptx_file/chart_pictures.h"
#include "pptx_file/package_support.h"
#include "pptx_file_head/head.h"
#include "pptx_preview/file_facts.h"
#include "runner_fixtures.h"
#include "test_decks.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace {

using namespace mcp_http_test;
using testing::HasSubstr;
namespace fs = std::filesystem;

// Takes a three-slide deck through the file routes, from listing and editing to saving, committing
// and inspecting. Most steps name the chart by its reference, which the Hub knows once the deck
// has been listed by path, so those tests call list first. The first operation that needs a
// renderer opens a session, and edits stay there until a save writes them to the file. The helpers
// read that session from two sides: its window label directly, and its unwritten_changes through
// the sessions route.
class FileRoutes : public HubFixture {
protected:
    FileRoutes() {
        // The presentation view's services, as start-up registers them.
        states->manage(std::make_shared<lifecycle::LifecycleState>());
        // The services are shared with the states, so the routes and the destructor below work on
        // the same object.
        states->manage(previews);
        // Slide 2 holds a chart picture, slide 3 a plain picture.
        const auto deck_bytes =
            runner_test::bytes_of(head_test::test_deck(3, {{2, head_test::PictureKind::chart_png}, {3, head_test::PictureKind::plain_png}}));
        hubtest::write_file(dir / "deck.pptx", deck_bytes);
        // The preview id is derived from the path, so the canonical form is taken first; the tests
        // expect this id and this path in the answers.
        deck = fs::canonical(dir / "deck.pptx").string();
        id = pptx_preview::preview_id(deck);
        // The part after the id is the slide id, 257 for slide 2 of this deck. The operations test
        // puts a letter there to get a refusal.
        chart = "pptx-file:" + id + "/257/3";
    }

    // Reading the deck by path is also what makes its id known to the Hub. Without it a chart
    // reference is refused with a 404, as for the unknown id in the refusal test.
    Reply list() { return call("POST", "/mcp/file/charts", Json{{"file_path", deck}}); }

    // The window_label field carries a chart reference here and not the label of a window.
    Reply op(std::string_view name, Json args = Json::object()) {
        return call("POST", "/mcp/op", Json{{"window_label", chart}, {"op", name}, {"args", std::move(args)}});
    }

    // The renderer of the chart's session.
    std::string session_label_of_chart() {
        const auto session = pptx_file_head::find_session(*pptx_file::FileChartRef::parse(chart));
        // No session gives an empty label, so a label that is needed after closing has to be read
        // before it.
        return session ? session->label : std::string();
    }

    // Returns null when the chart has no session. A check of unwritten_changes against true or
    // false then fails, so it proves as well that a session exists.
    Json session_entry() {
        const Json sessions = call("GET", "/mcp/file/sessions").json();
        for (const Json& session : sessions["sessions"]) {
            if (session["chart_ref"] == chart) return session;
        }
        return Json();
    }

    // The inherited states hold the services too and are destroyed after this class's own members.
    // Shutting down here stops the services while record still exists.
    ~FileRoutes() override { pptx_preview::shutdown(*previews); }

    // Members are initialized in the order of declaration, so record has to stand before previews,
    // which is built from it.
    pptx_preview::Presentations record;
    std::shared_ptr<pptx_preview::Services> previews = std::make_shared<pptx_preview::Services>(record);
    std::string deck;
    std::string id;
    std::string chart;
};

TEST_F(FileRoutes, a_deck_lists_its_pictures_and_which_charts_have_a_session) {
    const Reply listed = list();
    ASSERT_EQ(listed.status, 200) << listed.body;
    const Json answer = listed.json();
    EXPECT_EQ(answer["file_path"], deck);
    EXPECT_EQ(answer["file_name"], "deck.pptx");
    EXPECT_EQ(answer["preview_ref"], "pptx-file:" + id);
    EXPECT_EQ(answer["slides"], 3);
    EXPECT_EQ(answer["pictures"], 2);
    // Both pictures are listed but one counts as a chart: the plain picture on slide 3 has the
    // payload "none".
    EXPECT_EQ(answer["charts"], 1);
    EXPECT_EQ(answer["open_in_powerpoint"], false);
    EXPECT_EQ(answer["items"][0]["chart_ref"], chart);
    EXPECT_EQ(answer["items"][0]["payload"], "png");
    EXPECT_EQ(answer["items"][0]["title"], "Revenue");
    EXPECT_FALSE(answer["items"][0].contains("editing"));
    EXPECT_EQ(answer["items"][1]["payload"], "none");
    EXPECT_FALSE(answer["items"][1].contains("recover_from"));

    // A chart PNG of this name beside the deck is what the second listing offers as recover_from
    // for the plain picture. The first listing, made before the file existed, has no such field.
    hubtest::write_file(dir / "Chart 3.png", head_test::sample_chart_png());
    // The edit opens a session, which gives the chart its editing and unwritten_changes fields in
    // the next listing.
    ASSERT_EQ(op("edit", {{"title", "Edited"}}).status, 200);
    // A chart reference names its deck too.
    const Json again = call("POST", "/mcp/file/charts", Json{{"preview_ref", chart}}).json();
    EXPECT_EQ(again["items"][0]["editing"], true);
    EXPECT_EQ(again["items"][0]["unwritten_changes"], true);
    EXPECT_EQ(again["items"][0]["title"], "Revenue") << "the file is not written by an op";
    EXPECT_EQ(again["items"][1]["recover_from"], (dir / "Chart 3.png").string());
}

TEST_F(FileRoutes, a_deck_the_hub_does_not_know_is_refused_and_google_decks_need_google_access) {
    struct Case {
        std::string path;
        Json body;
        int status;
        std::string text;
    };
    // The Google cases show how a body is sorted before anything is opened: a presentation_url
    // wins over a file_path, and " gslides:abc" is recognized in spite of its leading space. The
    // two commits hold a mixed pair of references in opposite order, and the first one decides
    // between the 500 and the 404. "deck/1" has neither prefix and is refused as a reference.
    const Case cases[] = {
        {"/mcp/file/charts", Json{{"preview_ref", "pptx-file:0123456789"}}, 404,
         "No presentation with id 0123456789 is known to Hub. Call list_charts with file_path to read the deck first."},
        {"/mcp/file/charts", Json::object(), 400, "Pass file_path (an absolute path to a .pptx) or preview_ref."},
        // This Hub has no Google access: a body that names a deck reaches the Google side and stops there.
        {"/mcp/file/charts", Json{{"file_path", "/tmp/x.pptx"}, {"presentation_url", "https://docs.google.com/x"}}, 500,
         "Google access is not set up in this Hub."},
        {"/mcp/file/inspect", Json{{"file_path", " gslides:abc"}}, 500, "Google access is not set up in this Hub."},
        {"/mcp/file/commit", Json{{"chart_refs", {"gslides:a/b/c", chart}}}, 500, "Google access is not set up in this Hub."},
        {"/mcp/file/load", Json{{"chart_ref", "gslides:a/b/c"}, {"chart_data", Json::object()}}, 500,
         "Google access is not set up in this Hub."},
        // Only the first chart reference chooses the deck's head.
        {"/mcp/file/commit", Json{{"chart_refs", {"pptx-file:0123456789/256/3", "gslides:a/b/c"}}}, 404,
         "No presentation with id 0123456789 is known to Hub."},
        {"/mcp/file/load", Json{{"chart_ref", "deck/1"}, {"chart_data", Json::object()}}, 400,
         "is not a presentation chart ref"},
    };
    for (const Case& c : cases) {
        const Reply reply = call("POST", c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body.dump() << ": " << reply.body;
        EXPECT_THAT(reply.body, HasSubstr(c.text)) << c.path;
    }
}

TEST_F(FileRoutes, loading_chart_data_replaces_the_charts_session) {
    ASSERT_EQ(list().status, 200);
    ASSERT_EQ(op("edit", {{"title", "First"}}).status, 200);
    // The label is kept to tell the old renderer from the new one after the load.
    const std::string first = session_label_of_chart();
    // Null, an array and a text are refused before the open session is touched.
    for (const Json& wrong : {Json(), Json::array(), Json("text")}) {
        const Reply refused = call("POST", "/mcp/file/load", Json{{"chart_ref", chart}, {"chart_data", wrong}});
        EXPECT_EQ(refused.status, 400) << wrong.dump();
        EXPECT_EQ(refused.body, "chart_data must be a chartData object.");
    }
    EXPECT_TRUE(shell.has_window(first)) << "a refused load closed the open session";

    Json loaded_chart = head_test::sample_chart();
    loaded_chart["title"] = "Loaded";
    // The spaces around the reference are trimmed; the answer below holds it without them.
    const Reply loaded = call("POST", "/mcp/file/load", Json{{"chart_ref", " " + chart + " "}, {"chart_data", loaded_chart}});
    ASSERT_EQ(loaded.status, 200) << loaded.body;
    // The label of the new renderer cannot be known beforehand, so it is taken from the answer and
    // checked against the old label and the open windows.
    const std::string renderer = loaded.json()["renderer"];
    EXPECT_EQ(loaded.json(), (Json{{"chart_ref", chart}, {"renderer", renderer}, {"status", "loaded"}}));
    EXPECT_NE(renderer, first);
    EXPECT_FALSE(shell.has_window(first));
    EXPECT_EQ(chart_data_of(renderer)["title"], "Loaded");
    // Loaded data counts as unwritten, since the load changes the session and not the deck.
    EXPECT_EQ(session_entry()["unwritten_changes"], true);
}

TEST_F(FileRoutes, operations_run_in_the_charts_renderer_and_mark_changes) {
    ASSERT_EQ(list().status, 200);
    // Reading the chart needs no renderer.
    const Reply read = op("get_chart_data");
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.json()["status"], "unchanged");
    EXPECT_EQ(read.json()["surface"], "pptx_file");
    EXPECT_EQ(read.json()["details"]["chart_data"]["title"], "Revenue");
    // Without a session the data is read from the picture in the file, which the source field
    // reports.
    EXPECT_EQ(read.json()["details"]["source"], "png");
    EXPECT_TRUE(session_entry().is_null()) << "a read opened a session";

    struct Case {
        std::string op;
        Json args;
        std::string status;
        bool edited;
    };
    // The cases build on each other. check_chart opens the session and leaves it without changes,
    // the first edit changes the title, and the repeated edit changes nothing. Its status is
    // "unchanged", yet edited stays true, because that flag describes the whole session and not
    // the last operation.
    const Case cases[] = {
        {"check_chart", Json::object(), "unchanged", false},
        {"edit", Json{{"title", "Changed"}}, "unwritten", true},
        {"edit", Json{{"title", "Changed"}}, "unchanged", true},  // skipped: the chart already has it
    };
    for (const Case& c : cases) {
        const Reply done = op(c.op, c.args);
        ASSERT_EQ(done.status, 200) << c.op << ": " << done.body;
        EXPECT_EQ(done.json()["status"], c.status) << c.op << " " << c.args.dump();
        EXPECT_EQ(session_entry()["unwritten_changes"], c.edited) << c.op;
    }
    // The same read that found "Revenue" in the file now finds the edited title, so an open
    // session goes before the file.
    const Reply from_session = op("get_chart_data");
    EXPECT_EQ(from_session.json()["details"]["chart_data"]["title"], "Changed");

    // An argument the operation does not know fails with 500, while a reference that cannot be
    // parsed is a 400.
    const Reply refused = op("edit", {{"no_such_argument", 1}});
    EXPECT_EQ(refused.status, 500);
    const Reply malformed = call("POST", "/mcp/op", Json{{"window_label", "pptx-file:" + id + "/x/3"}, {"op", "edit"}});
    EXPECT_EQ(malformed.status, 400);
    EXPECT_THAT(malformed.body, HasSubstr("slide id must be a number"));
}

TEST_F(FileRoutes, exports_readiness_and_the_window_state_reach_the_renderer) {
    ASSERT_EQ(list().status, 200);
    const std::string png = (dir / "frame.png").string();
    // With no size or color options the picture is rendered at the frame it has on the slide, and
    // the note says so.
    const Reply at_frame = call("POST", "/mcp/export_png", Json{{"window_label", chart}, {"file_path", png}});
    ASSERT_EQ(at_frame.status, 200) << at_frame.body;
    EXPECT_EQ(at_frame.json()["note"], "rendered at the picture's frame, as update_presentation would write it");
    EXPECT_EQ(at_frame.json()["png_path"], png);
    EXPECT_GT(at_frame.json()["width"].get<int>(), 0);
    // Runs the external program pngcheck, which has to be installed where the tests run; exit code
    // 0 means that it accepts the file.
    EXPECT_EQ(runner_test::run_program({"pngcheck", png}).exit_code, 0);

    // A background color is enough to leave the frame rendering: the note goes and the canvas size
    // appears. No file_path is passed either, and the export still succeeds.
    const Reply with_options =
        call("POST", "/mcp/export_png", Json{{"window_label", chart}, {"background_color", "#ffffff"}});
    ASSERT_EQ(with_options.status, 200) << with_options.body;
    EXPECT_FALSE(with_options.json().contains("note"));
    EXPECT_TRUE(with_options.json().contains("canvas_width"));
    EXPECT_EQ(with_options.json()["surface"], "pptx_file");

    const std::string svg = (dir / "chart.svg").string();
    const Reply exported_svg = call("POST", "/mcp/export_svg", Json{{"window_label", chart}, {"file_path", svg}});
    ASSERT_EQ(exported_svg.status, 200) << exported_svg.body;
    EXPECT_EQ(exported_svg.json()["svg_path"], svg);

    const Reply ready = call("GET", "/mcp/wait_ready?window_label=" + chart + "&timeout_ms=2000");
    ASSERT_EQ(ready.status, 200) << ready.body;
    EXPECT_EQ(ready.json()["surface"], "pptx_file");
    // The wait answers with the chart reference, while the window state below answers with the
    // label of the renderer behind it.
    EXPECT_EQ(ready.json()["chart_ref"], chart);
    EXPECT_EQ(ready.json()["status"], "ready");

    const Reply state = call("GET", "/mcp/get?window_label=" + chart);
    ASSERT_EQ(state.status, 200) << state.body;
    EXPECT_EQ(state.json()["window_label"], session_label_of_chart());
    EXPECT_EQ(state.json()["chart_data"]["title"], "Revenue");
}

TEST_F(FileRoutes, saving_writes_the_chart_and_keeps_a_clean_session_that_closing_discards) {
    ASSERT_EQ(list().status, 200);
    ASSERT_EQ(op("edit", {{"title", "Saved title"}}).status, 200);
    // The leading spaces are trimmed before the reference is read.
    const Reply saved = call("POST", "/mcp/save", Json{{"window_label", "  " + chart}});
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.json()["status"], "written");
    EXPECT_EQ(saved.json()["surface"], "pptx_file");
    EXPECT_EQ(saved.json()["result"]["charts"][0]["verified"], true);
    EXPECT_EQ(saved.json()["result"]["charts"][0]["title"], "Saved title");
    // Saving clears the mark but keeps the session, so its window is still there for the close
    // below.
    EXPECT_EQ(session_entry()["unwritten_changes"], false);
    // Read before closing, because afterwards no session is left to give the label.
    const std::string renderer = session_label_of_chart();
    EXPECT_TRUE(shell.has_window(renderer));

    // The first close discards the session. The second finds none and still answers 200 with ok,
    // so closing twice does no harm.
    for (const bool discarded : {true, false}) {
        const Reply closed = call("POST", "/mcp/close", Json{{"window_label", chart}});
        ASSERT_EQ(closed.status, 200) << closed.body;
        EXPECT_EQ(closed.json(), (Json{{"discarded_session", discarded}, {"ok", true}, {"surface", "pptx_file"}}));
    }
    EXPECT_FALSE(shell.has_window(renderer));
}

TEST_F(FileRoutes, a_commit_that_writes_shows_the_file_in_the_editor) {
    ASSERT_EQ(list().status, 200);
    // The same edit is sent with each commit, and each one that writes adds another text box to
    // its deck.
    const Json edit{{"slide", 1}, {"ops", Json::array({Json{{"op", "add_text_box"}, {"text", "note"}}})}};
    // A dry run writes nothing to show, so its answer has no "shown" field.
    const Reply dry = call("POST", "/mcp/file/commit", Json{{"file_path", deck}, {"slide_edits", {edit}}, {"dry_run", true}});
    ASSERT_EQ(dry.status, 200) << dry.body;
    EXPECT_FALSE(dry.json().contains("shown"));
    const Reply real = call("POST", "/mcp/file/commit", Json{{"preview_ref", "pptx-file:" + id}, {"slide_edits", {edit}}});
    ASSERT_EQ(real.status, 200) << real.body;
    EXPECT_EQ(real.json()["written"], true);
    EXPECT_EQ(real.json()["shown"], "workspace");
    EXPECT_EQ(real.json()["slides_changed"], Json::array({1}));
    const auto opened = hub_window->events_named("mcp-editor-call");
    // Exactly one event after two commits: the dry run did not ask the editor to open anything.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["action"], "open");

    // Shown already: the editor is told that the file changed.
    const Reply again = call("POST", "/mcp/file/commit", Json{{"file_path", deck}, {"slide_edits", {edit}}});
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["shown"], "workspace, already open");
    ASSERT_TRUE(hub_window->wait_for_events("mcp-file-rewritten", 1));
    // The count is still one, so an open file is announced as rewritten and not opened a second
    // time.
    EXPECT_EQ(hub_window->events_named("mcp-editor-call").size(), 1u);

    // An editor that never takes the request: the commit stands, and says why.
    const std::filesystem::path copy = dir / "copy.pptx";
    // The deck is already shown in the editor, so it would not be opened again. A copy under a new
    // path makes the commit ask for an open.
    std::filesystem::copy_file(deck, copy);
    // The page now hears the request and never takes it. Writing comes before showing, so written
    // stays true and the reason goes into "shown".
    set_editor([](const Json&) { return EditorTurn{false, std::nullopt}; });
    const Reply unseen = call("POST", "/mcp/file/commit", Json{{"file_path", copy.string()}, {"slide_edits", {edit}}});
    ASSERT_EQ(unseen.status, 200) << unseen.body;
    EXPECT_EQ(unseen.json()["written"], true);
    EXPECT_EQ(unseen.json()["shown"], "no (Hub's main window did not take the request. Open Quenda and call again.)");
}

TEST_F(FileRoutes, inspecting_describes_the_slides_asked_for) {
    // Thumbnails are asked for, yet the slide comes without one here and the call still succeeds.
    const Reply described = call("POST", "/mcp/file/inspect", Json{{"file_path", deck}, {"slides", {2}}, {"thumbnails", true}});
    ASSERT_EQ(described.status, 200) << described.body;
    const Json answer = described.json();
    EXPECT_EQ(answer["file_path"], deck);
    EXPECT_EQ(answer["file_name"], "deck.pptx");
    EXPECT_EQ(answer["preview_ref"], "pptx-file:" + id);
    EXPECT_EQ(answer["open_in_powerpoint"], false);
    EXPECT_EQ(answer["slide_count"], 3);
    // slide_count is that of the whole deck, 3, while the list holds just slide 2, the one asked
    // for.
    ASSERT_EQ(answer["slides"].size(), 1u);
    EXPECT_FALSE(answer["slides"][0].contains("thumbnail_png"));
}

TEST_F(FileRoutes, a_preview_shows_a_local_file_and_refuses_what_it_cannot_show) {
    const Reply shown = call("POST", "/mcp/presentation_preview", Json{{"file_path", deck}, {"slide", 2}});
    ASSERT_EQ(shown.status, 200) << shown.body;
    // The deck was not shown before, so reused is false. The slides field counts the deck's slides
    // and does not repeat the slide that was asked for.
    EXPECT_EQ(shown.json(), (Json{{"file_path", deck}, {"preview_ref", "pptx-file:" + id}, {"reused", false}, {"slides", 3}}));
    struct Case {
        Json body;
        int status;
        std::string text;
    };
    // A blank document_url counts as not given. notes.MD is never created in this test, so its
    // refusal shows that the Markdown check comes before the check that the file exists.
    const Case cases[] = {
        {Json{{"document_url", "  "}}, 400, "file_path or presentation_url is required."},
        {Json{{"file_path", (dir / "notes.MD").string()}}, 400, "Hub's file tools don't work on Markdown files."},
        {Json{{"file_path", (dir / "gone.pptx").string()}}, 400, "No file exists at " + (dir / "gone.pptx").string() + "."},
        // A deck wins over a local file; this Hub was given no Google access.
        {Json{{"file_path", deck}, {"presentation_url", "gslides:abc"}}, 500, "Google access is not set up in this Hub."},
        // So does a document.
        {Json{{"document_url", "gdocs:abc"}, {"file_path", deck}}, 500, "Google access is not set up in this Hub."},
    };
    for (const Case& c : cases) {
        const Reply refused = call("POST", "/mcp/presentation_preview", c.body);
        EXPECT_EQ(refused.status, c.status) << c.body.dump() << ": " << refused.body;
        EXPECT_THAT(refused.body, HasSubstr(c.text)) << c.body.dump();
    }
}

TEST_F(FileRoutes, a_deck_the_package_reader_refuses_gets_one_400_from_inspect_commit_and_preview) {
    std::string truncated = hubtest::read_file(deck);
    // A zip end record without a comment is 22 bytes long, and readers find the entries through
    // it.
    truncated.resize(truncated.size() - 22);  // the end record is gone
    const Json presentation = package_test::kPresentationEntry;
    // Each deck breaks one limit. many.pptx has the presentation entry and 20,001 others, 20,002
    // in all. bomb.pptx holds two parts of 300 MB: each is under 512 MB, so the refusal of the
    // second is for what they unpack to together. In outside.pptx the name goes down one folder
    // and up two, which ends above the root.
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } decks[] = {
        {"truncated.pptx", truncated, "not a PowerPoint package (.pptx files are zip archives): "},
        {"many.pptx", package_test::archive_bytes({{"entries", {presentation, {{"name", "ppt/x/{}.xml"}, {"count", 20'001}}}}}),
         "the package has 20002 entries; more than 20000 is not a presentation Hub opens."},
        {"bomb.pptx",
         package_test::archive_bytes({{"entries", {presentation, {{"name", "ppt/media/zero{}.bin"}, {"zeros", 300 << 20}, {"count", 2}}}}}),
         "ppt/media/zero2.bin unpacks to more than Hub opens (512 MB per part, "},
        {"outside.pptx", package_test::archive_bytes({{"entries", {presentation, {{"name", "ppt/../../x"}, {"text", "x"}}}}}),
         "the package has an entry named \"ppt/../../x\" outside its root."},
    };
    const Json edit{{"slide", 1}, {"ops", Json::array({Json{{"op", "add_text_box"}, {"text", "note"}}})}};
    for (const auto& d : decks) {
        const fs::path path = dir / d.name;
        hubtest::write_file(path, d.bytes);
        const std::string file_path = path.string();
        const Reply inspected = call("POST", "/mcp/file/inspect", Json{{"file_path", file_path}});
        const Reply committed = call("POST", "/mcp/file/commit", Json{{"file_path", file_path}, {"slide_edits", {edit}}});
        const Reply previewed = call("POST", "/mcp/presentation_preview", Json{{"file_path", file_path}});
        // Pointers let the loop go over the three replies without copying them.
        for (const Reply* reply : {&inspected, &committed, &previewed}) {
            EXPECT_EQ(reply->status, 400) << d.name << ": " << reply->body;
            EXPECT_THAT(reply->body, HasSubstr(d.text)) << d.name;
        }
        // The refusal has to be the same text from the three routes, not merely contain the same
        // reason.
        EXPECT_EQ(committed.body, inspected.body) << d.name;
        EXPECT_EQ(previewed.body, inspected.body) << d.name;
        // The commit was sent with an edit, so equal bytes show that the refusal came before any
        // writing.
        EXPECT_EQ(hubtest::read_file(path), d.bytes) << d.name << " unchanged";
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    // A directory iterator gives names in no fixed order, so they are sorted before the
    // comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bomb.pptx", "deck.pptx", "many.pptx", "outside.pptx", "truncated.pptx"}))
        << "no temporary file beside the decks";
}

TEST_F(FileRoutes, the_session_overview_carries_an_empty_google_part) {
    // No deck was listed or opened in this test. The Google part is still there, with two empty
    // lists, so a caller can read it without first checking for it.
    const Json sessions = call("GET", "/mcp/file/sessions").json();
    EXPECT_EQ(sessions["google_slides"], (Json{{"open_in_chrome", Json::array()}, {"sessions", Json::array()}}));
    EXPECT_TRUE(sessions["active_presentation"].is_null());
}

}  // namespace
