// Creating Google decks and documents and showing a Google deck through the
// routes agents call, against the Google fake.
#include <gmock/gmock.h>

#include "gslides/client.h"
#include "gslides_head/create.h"
#include "hub_fixture.h"
#include "lifecycle/lifecycle.h"
#include "pptx_preview/presentations.h"
#include "pptx_preview/view.h"
#include "session/session.h"
#include "slide_templates/blank_deck.h"
#include "slide_templates/lookup.h"
#include "support/fake_google.h"
#include "workspaces/state.h"

namespace {

using namespace mcp_http_test;
using hubtest::google_fixture::deck_id;
using hubtest::google_fixture::document_id;
using testing::HasSubstr;
namespace gc = gslides::client;

// Puts a Google fake behind the Hub's routes. The access object, the lifecycle state and the
// preview services are handed to the managed states, so requests sent through call() find them as
// they would in a running Hub. The fixture keeps its own handles on the fake, the recent-files
// record and the previews, and tests use these to check what a request left behind.
class GoogleCreateRoutes : public HubFixture {
   protected:
    GoogleCreateRoutes() {
        // A failed load is reported but does not end the constructor, so the checks in the test
        // body that follow may fail for the same reason.
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        gc::AccessOptions options;
        options.session_token = [] { return std::optional<std::string>("session-token"); };
        // Both the service and the Google endpoints lead to the fake, so no request leaves the
        // machine. This lambda reads the fake through the fixture at each call, so it may be
        // called only while the fixture's members live.
        options.service_base = [this]() -> core::Result<std::string> { return google.base_url(); };
        options.endpoints = gc::GoogleEndpoints::loopback(google.base_url());
        states->manage(std::make_shared<gc::Access>(std::move(options)));
        states->manage(std::make_shared<lifecycle::LifecycleState>());
        states->manage(previews);
    }
    // Template services are set through a free function and are not a member, so a set registered
    // by one test would otherwise still be there for the next one in the process. The previews are
    // shut down here because this body runs before the members and before the base class ends the
    // shell.
    ~GoogleCreateRoutes() override {
        gslides_head::set_template_services(gslides_head::TemplateServices{});
        pptx_preview::shutdown(*previews);
    }

    Reply create(Json body) { return call("POST", "/mcp/gslides/create", std::move(body)); }

    // Saved templates: "Quarterly" copies the fixture deck, "Memo" the fixture document.
    void register_templates() {
        // The lookups compare names exactly. A request for " Memo " therefore succeeds only if the
        // route trims the name before it asks, which the documents test relies on.
        gslides_head::TemplateServices services;
        services.find_slides = [](std::string_view name,
                                  std::optional<std::string>) -> core::Result<gslides_head::SavedTemplate> {
            if (name != "Quarterly") return core::fail("No Google Slides template named \"{}\" is saved.", name);
            return gslides_head::SavedTemplate{"tpl-1", "Quarterly", deck_id, "user", "me", "Mine", 1.0};
        };
        services.find_docs = [](std::string_view name,
                                std::optional<std::string>) -> core::Result<gslides_head::SavedTemplate> {
            if (name != "Memo") return core::fail("No Google Docs template named \"{}\" is saved.", name);
            return gslides_head::SavedTemplate{"dtpl-1", "Memo", document_id, "user", "me", "Mine", 1.0};
        };
        // This answer picks the kind of copy: a name it claims goes to the document lookup even
        // when the request does not set document, and other names go to the deck lookup.
        services.is_doc_template = [](std::string_view name, std::optional<std::string>) { return name == "Memo"; };
        gslides_head::set_template_services(std::move(services));
    }

    hubtest::FakeGoogle google;
    pptx_preview::Presentations record;
    // Built from record, so it must be declared after it: members are initialised in the order of
    // their declaration.
    std::shared_ptr<pptx_preview::Services> previews = std::make_shared<pptx_preview::Services>(record);
};

// Each title is checked twice, in the answer and in the deck the fake now holds, so a route that
// only echoed the right title would fail. Titles of spaces alone count as absent.
TEST_F(GoogleCreateRoutes, a_blank_deck_gets_its_title_and_is_shown_in_the_sidebar) {
    // The title has 300 characters but 450 bytes, since the accented letter takes two bytes in
    // UTF-8. The expected cut keeps 200 characters: 150 plain ones and 50 accented ones, which is
    // 150 + 50 * 2 = 250 bytes. A limit counted in bytes would keep too few letters.
    const std::string accented = std::string(150, 'a') + [] {
        std::string text;
        for (int i = 0; i < 150; ++i) text += "\u00e8";
        return text;
    }();
    const struct {
        const char* name;
        Json body;
        std::string title;
    } cases[] = {
        {"trimmed", {{"title", "  Plan for Q1 \n"}}, "Plan for Q1"},
        {"blank", {{"title", "   "}}, "Untitled presentation"},
        {"absent", Json::object(), "Untitled presentation"},
        {"300 characters", {{"title", accented}}, accented.substr(0, 150 + 50 * 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply made = create(c.body);
        ASSERT_EQ(made.status, 200) << made.body;
        const Json answer = made.json();
        EXPECT_EQ(answer["title"], c.title);
        EXPECT_EQ(answer["shown"], "sidebar");
        EXPECT_EQ(answer["slides"], 1);
        // Drops the eight characters of "gslides:" to get the bare id, which the address and the
        // fake both use.
        const std::string id = answer["preview_ref"].get<std::string>().substr(8);
        EXPECT_EQ(answer["presentation_url"], "https://docs.google.com/presentation/d/" + id + "/edit");
        // Must stop the case on failure, because the next line reads through the optional.
        ASSERT_TRUE(google.presentation(id).has_value());
        EXPECT_EQ(google.presentation(id)->at("title"), c.title);
        EXPECT_EQ(pptx_preview::take_pending_presentation(*previews),
                  (Json{{"preview_ref", "gslides:" + id}, {"slide", nullptr}}));
    }
}

// Covers the two ways to a document: the document flag, and a template that the services claim as
// a document. Without a usable title a blank document is called "Untitled document", while a copy
// takes the name of its template, "Memo".
TEST_F(GoogleCreateRoutes, documents_and_docs_templates_are_not_shown_as_decks) {
    register_templates();
    const struct {
        const char* name;
        Json body;
        std::string title;
        bool from_template;
    } cases[] = {
        {"blank document", {{"document", true}, {"title", " "}}, "Untitled document", false},
        {"docs template without document", {{"template", " Memo "}, {"title", "Notes"}}, "Notes", true},
        {"docs template with document", {{"template", "Memo"}, {"document", true}}, "Memo", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply made = create(c.body);
        ASSERT_EQ(made.status, 200) << made.body;
        const Json answer = made.json();
        EXPECT_EQ(answer["kind"], "google_docs");
        EXPECT_EQ(answer["title"], c.title);
        EXPECT_FALSE(answer.contains("shown"));
        // The template key is present only for copies; a blank document must leave it out, not
        // answer it as null or empty.
        EXPECT_EQ(answer.contains("template"), c.from_template);
        // Drops the six characters of "gdocs:"; the deck prefix is two characters longer.
        const std::string id = answer["preview_ref"].get<std::string>().substr(6);
        ASSERT_TRUE(google.document(id).has_value()) << answer.dump();
    }
    // One check after the loop is enough: nothing takes a pending deck between the cases, so one
    // queued by an earlier case would show up here.
    EXPECT_EQ(pptx_preview::take_pending_presentation(*previews), Json(nullptr));
}

// The request names a subfolder, not the project's root, so the route has to find the project that
// contains it. The project's last field, "svc-9", is what the lookups must receive; a folder
// outside any project gives them no scope.
TEST_F(GoogleCreateRoutes, a_folder_inside_a_linked_project_scopes_the_template_lookups) {
    // Created before the index entry is built, because canonical() throws when the path does not
    // exist.
    std::filesystem::create_directories(dir / "Linked" / "drafts");
    {
        // The lock covers only this block. It must be released before the requests below, which
        // are handled while this thread waits for them.
        std::lock_guard lock(workspaces::state::STATE());
        workspaces::Index& index = workspaces::index_mut();
        index.workspaces.push_back({"f0e1d2c3b4", "Linked", std::filesystem::canonical(dir / "Linked"), 1, {}, "svc-9"});
        ASSERT_TRUE(workspaces::save_index(index).ok());
    }
    // Shared with the lambdas by value: they stay registered until the fixture's destructor, after
    // this function's locals are gone, so a reference to a local vector would dangle.
    auto asked = std::make_shared<std::vector<std::optional<std::string>>>();
    gslides_head::TemplateServices services;
    services.find_slides = [asked](std::string_view, std::optional<std::string> project) -> core::Result<gslides_head::SavedTemplate> {
        asked->push_back(project);
        return gslides_head::SavedTemplate{"tpl-1", "Quarterly", deck_id, "project", "svc-9", "Linked", 1.0};
    };
    // Answers false so that the request goes on to the deck lookup, which makes both callbacks
    // record the scope they were given.
    services.is_doc_template = [asked](std::string_view, std::optional<std::string> project) {
        asked->push_back(project);
        return false;
    };
    gslides_head::set_template_services(std::move(services));

    for (const std::string& folder : {(dir / "Linked" / "drafts").string(), std::string("/nowhere")}) {
        asked->clear();
        const Reply copied = create(Json{{"template", "Quarterly"}, {"folder", folder}});
        ASSERT_EQ(copied.status, 200) << copied.body;
        const std::optional<std::string> expected =
            folder == "/nowhere" ? std::nullopt : std::optional<std::string>("svc-9");
        // Two entries are expected, one from is_doc_template and one from find_slides. For the
        // drafts folder that is "svc-9" twice, for /nowhere it is no value twice. A route that
        // scoped only one of the lookups would fail here.
        EXPECT_EQ(*asked, (std::vector<std::optional<std::string>>{expected, expected})) << folder;
    }
}

// The steps build on each other: a copy that works, then refusals with the services registered,
// then none registered, and last no session. Clearing the session has to come last, because the
// gate would then answer in place of the checks before it.
TEST_F(GoogleCreateRoutes, a_slides_template_copy_is_shown_and_failures_answer_their_status) {
    register_templates();
    const Reply copied = create(Json{{"template", "Quarterly"}, {"folder", "/nowhere"}});
    ASSERT_EQ(copied.status, 200) << copied.body;
    EXPECT_EQ(copied.json()["template"], "Quarterly");
    // The copy has the three slides of the fixture deck, where a blank deck has one.
    EXPECT_EQ(copied.json()["slides"], 3);
    EXPECT_EQ(copied.json()["shown"], "sidebar");

    // A name that is not saved or a path that cannot be used gives 400, a body of the wrong type
    // gives 422. In the second case file_path wins over both document and template, and it is
    // trimmed first: " new.pptx " is reported as new.pptx.
    const struct {
        const char* name;
        Json body;
        int status;
        std::string text;
    } cases[] = {
        {"unknown template", {{"template", "Nope"}}, 400, "No Google Slides template named \"Nope\" is saved."},
        {"local file on a relative path",
         {{"file_path", " new.pptx "}, {"document", true}, {"template", "Quarterly"}},
         400,
         "file_path must be absolute; got new.pptx."},
        {"wrong body", {{"document", "yes"}}, 422, "document: invalid type: string \"yes\", expected a boolean"},
    };
    // Counted after the successful copy, whose own requests to Google must not be taken for
    // requests made by the refusals.
    const std::size_t google_before = google.google_requests().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply refused = create(c.body);
        EXPECT_EQ(refused.status, c.status) << refused.body;
        EXPECT_THAT(refused.body, HasSubstr(c.text));
    }
    EXPECT_EQ(google.google_requests().size(), google_before) << "nothing was created";

    // With empty services the same request that worked above answers 501, which sets a missing
    // feature apart from the 400 of a name that is not saved.
    gslides_head::set_template_services(gslides_head::TemplateServices{});
    const Reply unregistered = create(Json{{"template", "Quarterly"}});
    EXPECT_EQ(unregistered.status, 501);
    EXPECT_EQ(unregistered.body, "Creating Google Slides decks from templates is not available in this build yet.");

    // Signed out: the gate answers before anything is created.
    session::clear(*states->find<session::SessionState>());
    const Reply gated = create(Json{{"title", "Deck"}});
    EXPECT_EQ(gated.status, 401) << gated.body;
    EXPECT_THAT(gated.body, HasSubstr("\"error\":\"not_authenticated\""));
    // Still the count from before the refusals, so neither the 501 nor the 401 answer came after a
    // call to Google.
    EXPECT_EQ(google.google_requests().size(), google_before);
}

TEST_F(GoogleCreateRoutes, a_file_path_makes_a_local_pptx_from_a_powerpoint_template) {
    // Nothing here creates the "made" folder, so the route has to create the parent folders
    // itself.
    const std::filesystem::path target = dir / "made" / "Deck.pptx";
    const std::size_t google_before = google.google_requests().size();
    // Title, folder and document play no part in a local file.
    const Reply made = create(Json{{"file_path", "  " + target.string() + " "}, {"template", " BLANK "},
                                   {"title", "Ignored"}, {"document", true}, {"folder", "/nowhere"}});
    ASSERT_EQ(made.status, 200) << made.body;
    // Can be computed only after the request, since canonical() needs the file to exist.
    const std::string canonical = std::filesystem::canonical(target).string();
    // Keys in ascending byte order, as every answer built at run time.
    EXPECT_EQ(made.json(), (Json{{"file_path", canonical},
                                 {"shown", "workspace"},
                                 {"slides", 1},
                                 {"template", "Blank"}}));
    // The template was asked for as " BLANK ", so names are matched without regard to case or
    // outer spaces, and the answer gives the saved spelling, "Blank".
    EXPECT_EQ(hubtest::read_file(target), slide_templates::blank_pptx_bytes());
    // Copies the list while the temporary lock is held; the lock is released at the end of this
    // statement, and the checks below work on the copy.
    const auto recent = record.lock()->recent;
    ASSERT_TRUE(recent.has_value());
    ASSERT_FALSE(recent->empty());
    EXPECT_EQ(recent->front().path, canonical);
    EXPECT_EQ(slide_templates::origin_of("pptx", canonical)->template_id, "blank");
    EXPECT_EQ(google.google_requests().size(), google_before) << "Google is not asked";

    // Marks the file with other content, so that a refusal which still wrote to it would be
    // noticed after the loop.
    hubtest::write_file(target, "the user's own work");
    // The second case passes overwrite and is refused all the same: the flag permits replacing a
    // file but does not lift the rule on the file extension.
    const struct {
        const char* name;
        Json body;
        std::string text;
    } refusals[] = {
        {"existing file", {{"file_path", target.string()}},
         target.string() + " already exists. Choose another file_path, or pass overwrite: true to replace it."},
        {"not a pptx", {{"file_path", (dir / "x.potx").string()}, {"overwrite", true}},
         "file_path must end in .pptx; got " + (dir / "x.potx").string() + "."},
        {"unknown template", {{"file_path", (dir / "y.pptx").string()}, {"template", "Board"}},
         "No saved PowerPoint template \"Board\". Hub has Blank."},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        const Reply refused = create(c.body);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.body, c.text);
    }
    EXPECT_EQ(hubtest::read_file(target), "the user's own work");

    // No template is named here, and the file still gets the blank deck's bytes, so Blank is also
    // the default.
    const Reply replaced = create(Json{{"file_path", target.string()}, {"overwrite", true}});
    ASSERT_EQ(replaced.status, 200) << replaced.body;
    EXPECT_EQ(hubtest::read_file(target), slide_templates::blank_pptx_bytes());
    // The editor shows the file already: it is told of the change, and the
    // answer has no `shown`.
    EXPECT_FALSE(replaced.json().contains("shown")) << replaced.body;
    ASSERT_TRUE(hub_window->wait_for_events("mcp-file-rewritten", 1));
    // One editor call for both creations together: the first one opened the file, and the
    // replacement must not open it again.
    EXPECT_EQ(hub_window->events_named("mcp-editor-call").size(), 1u);
}

// Only the reading of the deck fails, after it was created. The answer must still be 200 with the
// deck's title, because the deck exists by then; the reason it could not be shown goes into shown.
TEST_F(GoogleCreateRoutes, a_deck_whose_preview_fails_is_still_answered) {
    google.fail({"/v1/presentations/", true, "GET"}, 1, 404,
                R"({"error":{"code":404,"message":"Requested entity was not found.","status":"NOT_FOUND"}})");
    const Reply made = create(Json{{"title", "Orphan"}});
    ASSERT_EQ(made.status, 200) << made.body;
    const Json answer = made.json();
    EXPECT_EQ(answer["title"], "Orphan");
    EXPECT_THAT(answer["shown"].get<std::string>(), testing::StartsWith("no (Google Slides has no "));
    // A deck that could not be read must not be left waiting for the sidebar.
    EXPECT_EQ(pptx_preview::take_pending_presentation(*previews), Json(nullptr));
}

// The reference carries a slide and image path after the id, and the answer must come back with
// the id alone. The local file does not exist and is not asked for, because the deck is handled
// first.
TEST_F(GoogleCreateRoutes, a_preview_of_a_deck_shows_it_before_any_local_file) {
    const Reply shown = call("POST", "/mcp/presentation_preview",
                             Json{{"presentation_url", "gslides:" + std::string(deck_id) + "/p2/img"},
                                  {"file_path", (dir / "ignored.pptx").string()},
                                  {"slide", 2}});
    ASSERT_EQ(shown.status, 200) << shown.body;
    EXPECT_EQ(shown.json(),
              (Json{{"presentation_url", "https://docs.google.com/presentation/d/" + std::string(deck_id) + "/edit"},
                    {"preview_ref", "gslides:" + std::string(deck_id)},
                    {"reused", false},
                    {"slides", 3},
                    {"title", "Quarterly review"}}));
    // The pending entry has a null slide even though the request asked for slide 2.
    EXPECT_EQ(pptx_preview::take_pending_presentation(*previews),
              (Json{{"preview_ref", "gslides:" + std::string(deck_id)}, {"slide", nullptr}}));

    // Text that is no reference gives 400, a well-formed reference to a deck that is not there
    // gives 404. In the last case the deck does exist, so a 404 that names the document proves
    // that the document was tried first.
    const struct {
        Json body;
        int status;
        std::string text;
    } cases[] = {
        {{{"presentation_url", "not a deck"}}, 400, "not a deck"},
        {{{"presentation_url", "gslides:1missingDeckFixture000000"}}, 404, "Google Slides has no "},
        // A document comes before a deck.
        {{{"document_url", "gdocs:1missingDocZz9y8X7w6V5u4T3s2R1"}, {"presentation_url", deck_id}}, 404,
         "1missingDocZz9y8X7w6V5u4T3s2R1"},
    };
    for (const auto& c : cases) {
        const Reply refused = call("POST", "/mcp/presentation_preview", c.body);
        EXPECT_EQ(refused.status, c.status) << c.body.dump() << ": " << refused.body;
        EXPECT_THAT(refused.body, HasSubstr(c.text)) << c.body.dump();
    }
}

}  // namespace
