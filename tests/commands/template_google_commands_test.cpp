// The Google template commands called by a page the whole way a page's call
// goes, against the loopback fake of Google and the service, with the states
// start-up registers: new decks and documents from templates shown in the
// Hub, saving and copying templates with the front end's arguments, the
// chart defaults of a previewed file, and where a template's file lives.
#include "commands/template_google_commands.h"

#include <gtest/gtest.h>

#include <mutex>

#include "dispatch_fixture.h"
#include "gslides/client.h"
#include "lifecycle/lifecycle.h"
#include "popup/app_state.h"
#include "pptx_preview/presentations.h"
#include "pptx_preview/recent.h"
#include "slide_templates/blank_google.h"
#include "pptx_preview/view.h"
#include "session/session.h"
#include "sharing/sharing.h"
#include "slide_templates/google_templates.h"
#include "slide_templates/hooks.h"
#include "slide_templates/store.h"
#include "support/fake_google.h"

namespace template_google_commands_test {
namespace {

using namespace commands_test;
namespace gc = gslides::client;
namespace st = slide_templates;
using hubtest::google_fixture::deck_id;
using hubtest::google_fixture::document_id;

// Has to equal the template id in the Drive tag of the deck fixture: the chart defaults test saves
// a template under this id and expects the lookup for deck_id to reach it. A change to the
// fixture's tag needs the same change here.
constexpr const char* kTaggedTemplate = "1hubTemplateFixtureQwErTy0987";

// Registers the states the commands look up, with one FakeGoogle playing both Google and the
// service, and opens the page through which the tests call. Hooks installed outside the fixture's
// own members are taken back in the destructor, so they do not stay for the next test.
class TemplateGoogleCommands : public DispatchTest {
   protected:
    // The environment names the fake before the session and sharing states are made, and the page
    // is opened last, when the states its calls need are registered.
    TemplateGoogleCommands() {
        // A constructor cannot use the ASSERT macros, because they return a value-less return from
        // the enclosing function. EXPECT records the failure and the set-up goes on.
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        home.env().set("PLOTWRIGHT_SESSION_TOKEN", "session-token").set("PLOTWRIGHT_URL", google.base_url());
        auto sessions = std::make_shared<session::SessionState>();
        states->manage(sessions);
        // Sharing gets the same session object that was just registered, so commands and sharing
        // work with one session.
        sharing = sharing::Sharing::create({.sessions = sessions, .runtime = &runtime});
        states->manage(sharing);
        st::install(*sharing);

        gc::AccessOptions options;
        // The same token text as in the environment above, so both ways to the service present one
        // session.
        options.session_token = [] { return std::optional<std::string>("session-token"); };
        options.service_base = [this]() -> core::Result<std::string> { return google.base_url(); };
        // Keeps the event's name and drops its payload, which is enough for prompts() to count.
        // The lock is needed because a test may count from another thread while a command is still
        // running.
        options.emit = [this](std::string_view name, const Json&) {
            std::lock_guard lock(mutex);
            emitted.emplace_back(name);
        };
        options.endpoints = gc::GoogleEndpoints::loopback(google.base_url());
        states->manage(std::make_shared<gc::Access>(std::move(options)));
        // The fixture keeps its own pointers to these states, so a test can look into the very
        // objects the commands change, as with the pending presentation in previews.
        states->manage(windows);
        states->manage(life);
        states->manage(previews);
        page = open("hub");
    }
    // The previews are shut down first, while the fake and the runtime still exist. Sharing then
    // lets go of the template hooks before the store's side of them is uninstalled.
    ~TemplateGoogleCommands() override {
        pptx_preview::shutdown(*previews);
        sharing->register_templates(nullptr);
        st::uninstall();
    }

    // Writes the store file straight to disk, so a test can begin with saved templates without an
    // add command or a synchronisation. A failed ASSERT in here leaves this helper only, not the
    // test that called it.
    void put_store(const st::File& file) {
        const auto path = st::file_path();
        ASSERT_TRUE(path.ok());
        ASSERT_TRUE(st::save(*path, file).ok());
    }
    // Reads the file anew at each call, so it shows what the last command saved and not what the
    // test put there.
    st::File store() { return st::read_store().value(); }
    // Counts the grant prompts raised so far. It takes the lock because the grant test polls it
    // from a second thread while the command runs.
    std::size_t prompts() {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(emitted.begin(), emitted.end(), gc::kGrantNeededEvent));
    }
    // Picks out the Drive requests in the order they came, so back() is the latest one. Requests
    // to the Slides and Docs paths do not disturb the counts.
    std::vector<hubtest::RecordedRequest> drive_requests() const {
        std::vector<hubtest::RecordedRequest> out;
        for (auto& request : google.google_requests()) {
            if (request.path().starts_with("/drive/")) out.push_back(std::move(request));
        }
        return out;
    }

    // Declared before the other members, so it is destroyed after them: members go in the reverse
    // order of their declaration.
    hubtest::FakeGoogle google;
    std::shared_ptr<popup::AppState> windows = std::make_shared<popup::AppState>();
    std::shared_ptr<lifecycle::LifecycleState> life = std::make_shared<lifecycle::LifecycleState>();
    std::shared_ptr<sharing::Sharing> sharing;
    // Has to stay above previews, whose initialiser takes it: members are initialised in the order
    // they are declared.
    pptx_preview::Presentations recent;
    std::shared_ptr<pptx_preview::Services> previews = std::make_shared<pptx_preview::Services>(recent);
    std::shared_ptr<platform::RecordingDriver> page;
    // Guards emitted, which the emit callback fills and prompts() reads.
    std::mutex mutex;
    std::vector<std::string> emitted;
};

// Sets only what the tests tell apart: the id, the name and the Google file behind the template. A
// test that needs more sets it afterwards, as the chart defaults test does with chart_defaults_id.
st::SlideTemplate deck_template(std::string id, std::string name, std::string presentation_id) {
    return st::SlideTemplate{std::move(id), std::move(name), "u", std::move(presentation_id), std::nullopt, {}};
}

st::DocTemplate doc_template(std::string id, std::string name, std::string file) {
    return st::DocTemplate{std::move(id), std::move(name), "u", std::move(file), std::nullopt, {}};
}

// Both copy commands go through the same checks; they differ in the list they search and in the
// prefix of the reference they answer. The closing loop shows that the lists are kept apart: d1
// asked for as a deck is refused with the same text as an id that was never saved.
TEST_F(TemplateGoogleCommands, a_copy_answers_the_creation_and_shows_the_new_file_tagged_with_its_template) {
    st::File saved;
    saved.google_slides = {deck_template("s1", "Review", deck_id)};
    saved.google_docs = {doc_template("d1", "Report", document_id)};
    put_store(saved);
    const struct {
        const char* command;
        const char* id;
        const char* prefix;
        bool document;
    } cases[] = {{"slide_templates_copy", "s1", "gslides:", false}, {"doc_templates_copy", "d1", "gdocs:", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto answer = page->invoke(c.command, {{"id", c.id}});
        // GoogleTest evaluates the streamed text only when the assertion fails, so the error is
        // not read after a success.
        ASSERT_TRUE(answer.ok()) << *answer.error;
        const std::string ref = answer.json->at("preview_ref");
        ASSERT_TRUE(ref.starts_with(c.prefix)) << ref;
        // Cuts the prefix off, so "gslides:abc" gives "abc", the bare id under which the fake
        // keeps its files.
        const std::string copy = ref.substr(std::string(c.prefix).size());
        EXPECT_NE(copy, c.document ? document_id : deck_id);
        // The whole object is compared, so the tag has to be the one property the copy carries.
        EXPECT_EQ(google.drive_file(copy)->at("appProperties"), (Json{{"plotwrightTemplate", c.id}}));
        // Shown in the Hub: the open request waits for the view.
        EXPECT_EQ(pptx_preview::take_pending_presentation(*previews), (Json{{"preview_ref", ref}, {"slide", nullptr}}));
        // First in Recent files, under the copy's title.
        const Json listed = pptx_preview::list_recent_presentations(*previews);
        ASSERT_TRUE(listed.is_array() && !listed.empty()) << listed.dump();
        // Searches the entry's text instead of a named member, so the check does not depend on how
        // a recent entry is laid out.
        EXPECT_NE(listed.front().dump().find(copy), std::string::npos) << listed.dump();
        EXPECT_NE(listed.front().dump().find(answer.json->at("title").get<std::string>()), std::string::npos)
            << listed.dump();
    }
    // The new files' origins point at their templates.
    const auto origins = store().origins;
    // Origins stand in the order the copies were made: index 0 is the deck's, index 1 the
    // document's. The size is asserted first because the indexing below relies on it.
    ASSERT_EQ(origins.size(), 2u);
    EXPECT_EQ(origins[0].template_id, "s1");
    EXPECT_EQ(origins[1].kind, "docs");

    // Naming std::pair in the first element gives the list its type; the bare braces after it
    // convert to that type.
    for (const auto& [command, id] :
         {std::pair{"slide_templates_copy", "d1"}, {"doc_templates_copy", "s1"}, {"slide_templates_copy", "gone"}}) {
        const auto refused = page->invoke(command, {{"id", id}});
        ASSERT_FALSE(refused.ok()) << command << " " << id;
        EXPECT_EQ(*refused.error, st::kNoLongerSavedText);
    }
}

// Calls show_created_doc directly, so the reply can be given titles of the wrong kind. Only a
// string counts as a title: 42 leads to the fallback just as a missing member does.
TEST_F(TemplateGoogleCommands, a_created_document_is_shown_under_its_title_or_else_the_fallback) {
    // Built from the fixture's own states, so what is shown lands in the previews that the checks
    // below read.
    const pptx_preview::App view{shell, *windows, *life, runtime, *previews};
    const std::string doc = "1createdDocShownHerexxxxxxxxxxxxxxxxxxxxxxx";
    const struct {
        Json reply;
        std::string shown_title;
    } cases[] = {
        {{{"preview_ref", "gdocs:" + doc}, {"title", "From the reply"}}, "From the reply"},
        {{{"preview_ref", "gdocs:" + doc}, {"title", 42}}, "Template name"},
        {{{"preview_ref", "gdocs:" + doc}}, "Template name"},
    };
    // The second round shows the same document as the first under another title, so the front
    // entry has to take the new title and not keep the earlier one.
    for (const auto& c : cases) {
        ASSERT_TRUE(st::show_created_doc(view, c.reply, "Template name").ok()) << c.reply.dump();
        EXPECT_EQ(pptx_preview::take_pending_presentation(*previews),
                  (Json{{"preview_ref", "gdocs:" + doc}, {"slide", nullptr}}));
        const Json listed = pptx_preview::list_recent_presentations(*previews);
        ASSERT_FALSE(listed.empty());
        EXPECT_NE(listed.front().dump().find(c.shown_title), std::string::npos) << listed.dump();
    }
}

// The call holds the test's thread while the grant is missing, so a second thread plays the user
// who answers the prompt.
TEST_F(TemplateGoogleCommands, a_copy_waits_for_a_missing_grant_and_goes_on_once_granted) {
    st::File saved;
    saved.google_slides = {deck_template("s1", "Review", deck_id)};
    put_store(saved);
    google.set_verdict(deck_id, hubtest::BrokerVerdict::needs_permission());
    // The grant wait asks again for 45 s of real time here: hold the deck's
    // token request to one answer by granting it after the first prompt.
    std::thread granting([&] {
        // Polls at most 200 times at 20 ms, about 4 s, and then grants in either case. A prompt
        // that never comes therefore shows as a wrong count below and not as a long wait.
        for (int i = 0; i < 200 && prompts() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        google.set_verdict(deck_id, hubtest::BrokerVerdict::authorized());
    });
    const auto answer = page->invoke("slide_templates_copy", {{"id", "s1"}});
    // Joined before the first ASSERT: leaving the test with a thread still joinable would end the
    // whole program.
    granting.join();
    // One prompt for the whole wait, however often the token was asked for meanwhile.
    EXPECT_EQ(prompts(), 1u);
    ASSERT_TRUE(answer.ok()) << *answer.error;  // the copy went on once granted
}

// Takes one template through adding, copying, moving and removal; the later steps use the id that
// the adding answered. Arguments the user left unset arrive as null and must not travel to the
// service as values.
TEST_F(TemplateGoogleCommands, saving_and_copying_take_the_front_ends_nulls_as_absent) {
    const auto added = page->invoke("slide_templates_add",
                                    {{"name", "Board"}, {"url", deck_id}, {"space", nullptr}, {"viaAgent", nullptr}});
    ASSERT_TRUE(added.ok()) << *added.error;
    const auto operations = google.template_operations();
    ASSERT_EQ(operations.size(), 1u);
    // The member has to be missing altogether, as a null in the body would still be a value sent
    // to the service.
    EXPECT_FALSE(operations[0]["body"].contains("space"));
    const std::string id = added.json->at("id");
    EXPECT_EQ(added.json->at("space").at("type"), "user");  // as the service listed it

    const auto copied = page->invoke("document_template_copy_to",
                                     {{"id", id}, {"space", nullptr}, {"name", nullptr}, {"viaAgent", nullptr}});
    ASSERT_TRUE(copied.ok()) << *copied.error;
    EXPECT_EQ(copied.json, Json(nullptr));
    const auto sent = google.template_operations().back();
    // With space, name and viaAgent all null nothing is left to send, and the body is then an
    // empty object.
    EXPECT_EQ(sent["body"], Json::object());

    const auto moved =
        page->invoke("document_template_move", {{"id", id}, {"space", {{"type", "user"}, {"id", "me"}}}});
    ASSERT_TRUE(moved.ok()) << *moved.error;
    const auto removed = page->invoke("slide_templates_remove", {{"id", id}, {"viaAgent", true}});
    ASSERT_TRUE(removed.ok()) << *removed.error;
    EXPECT_EQ(google.template_operations().back()["method"], "DELETE");
    // Deleting on the service is not enough: the template has to leave the local store as well.
    for (const auto& t : store().google_slides) EXPECT_NE(t.id, id);
}

// The Hub knows t1 as "Ours" at version 1 when the service's record changes, so the move is
// refused as a conflict. The answer says their version is loaded, and the store has to bear that
// out by the time the call returns.
TEST_F(TemplateGoogleCommands, a_moved_template_someone_else_changed_answers_the_conflict_after_the_sync) {
    google.add_template_space(Json{{"type", "project"},
                                   {"id", "proj-1"},
                                   {"name", "Marketing"},
                                   {"can_edit", true},
                                   {"templates", Json::array({Json{{"id", "t1"},
                                                                   {"kind", "gslides"},
                                                                   {"name", "Ours"},
                                                                   {"file_id", "f1"},
                                                                   {"url", "u"},
                                                                   {"can_edit", true},
                                                                   {"version", 1}}})}});
    // Brings t1 into the local store, where the move finds it along with the version it believes
    // to be current.
    ASSERT_TRUE(page->invoke("sharing_refresh", Json::object()).ok());
    google.change_template("t1", Json{{"name", "Theirs"}});
    const auto moved =
        page->invoke("document_template_move", {{"id", "t1"}, {"space", {{"type", "user"}, {"id", "me"}}}});
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(*moved.error, "Someone changed this template a moment ago. Hub has loaded their version; try again.");
    // The test asks for no refresh after the change, so the move itself has to bring in the new
    // name.
    EXPECT_EQ(store().google_slides.at(0).name, "Theirs");
}

// The deck has no origin at first, so its template has to be found through the tag on its Drive
// file. The template then names the chart default.
TEST_F(TemplateGoogleCommands, the_chart_defaults_of_a_previewed_file_come_from_its_origin_or_its_drive_tag) {
    // The chart store holds c-q3, so the id set on the template below names a chart template that
    // exists.
    hubtest::write_file(home.app_data() / "chart-templates.json",
                        Json{{"version", 1},
                             {"default_id", "c-q3"},
                             {"seeded", true},
                             {"templates", Json::array({Json{{"id", "c-q3"},
                                                             {"name", "Q3"},
                                                             {"builtin", false},
                                                             {"style", Json::object()},
                                                             {"shared", false},
                                                             {"version", 0}}})},
                             {"owner_id", nullptr},
                             {"dirty_ids", Json::array()},
                             {"deleted_ids", Json::array()}}
                            .dump());
    st::File saved;
    // The template's own file differs from deck_id, so the deck can lead to it through the tag but
    // not through a matching file id.
    auto tagged = deck_template(kTaggedTemplate, "Tagged", "1theTemplateDeckItself00000");
    tagged.chart_defaults_id = "c-q3";
    saved.google_slides = {tagged};
    put_store(saved);

    // A local file has no Drive record to ask for, so the answer is null. It is checked first,
    // while the request list is still empty.
    const auto local = page->invoke("chart_defaults_for_file", {{"previewRef", "pptx-file:0123456789"}});
    ASSERT_TRUE(local.ok());
    EXPECT_EQ(local.json, Json(nullptr));
    EXPECT_TRUE(drive_requests().empty());

    const auto deck = page->invoke("chart_defaults_for_file", {{"previewRef", std::string("gslides:") + deck_id}});
    ASSERT_TRUE(deck.ok()) << *deck.error;
    EXPECT_EQ(deck.json, Json("c-q3"));
    const auto again = page->invoke("chart_defaults_for_file", {{"previewRef", std::string("gslides:") + deck_id}});
    EXPECT_EQ(again.json, Json("c-q3"));
    // One request serves two calls: the first read the tag and recorded the origin, the second was
    // answered from that record.
    EXPECT_EQ(drive_requests().size(), 1u);

    // A document is looked up as one: it carries no tag, so nothing is recorded.
    const auto doc = page->invoke("chart_defaults_for_file", {{"previewRef", std::string("gdocs:") + document_id}});
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc.json, Json(nullptr));
    EXPECT_EQ(drive_requests().back().path(), std::string("/drive/v3/files/") + document_id);
    ASSERT_EQ(store().origins.size(), 1u);
    EXPECT_EQ(store().origins[0].kind, "slides");

    // Here null is a value and not an absent argument: it clears the template's default.
    const auto cleared = page->invoke("presentation_template_set_chart_defaults",
                                      {{"id", kTaggedTemplate}, {"chartDefaultsId", nullptr}});
    ASSERT_TRUE(cleared.ok()) << *cleared.error;
    EXPECT_EQ(cleared.json, Json(nullptr));
    // The origin still leads to the template, which now has no default, so the answer turns to
    // null although the deck itself did not change.
    EXPECT_EQ(page->invoke("chart_defaults_for_file", {{"previewRef", std::string("gslides:") + deck_id}}).json,
              Json(nullptr));
}

TEST_F(TemplateGoogleCommands, the_drive_location_says_who_owns_the_file_and_whether_it_is_on_a_shared_drive) {
    // Added as a presentation only, without a Drive record. The fake then answers Drive's
    // questions with an owner of its own, which is the "Fake User" of the third row.
    google.add_presentation(Json{{"presentationId", "1ownDeckWithoutDriveRecordxxxxxxxxxxxxxxxxx"},
                                 {"title", "Mine"},
                                 {"revisionId", "r"},
                                 {"slides", Json::array()}});
    // Tests odd members together: "yes" is not the boolean true and gives false, an empty owners
    // list gives null, and the driveId makes it a shared drive.
    google.add_drive_file(Json{{"id", "1noOwnersListedxxxxxxxxxxxxxxxxxxxxxxxxxx"},
                               {"driveId", "0Ashared"},
                               {"owners", Json::array()},
                               {"ownedByMe", "yes"}});
    const struct {
        std::string file;
        Json answer;
    } cases[] = {
        {deck_id, {{"owned_by_me", false}, {"owner", "Ada Lovelace"}, {"shared_drive", true}}},
        {document_id, {{"owned_by_me", true}, {"owner", "Grace Hopper"}, {"shared_drive", false}}},
        {"1ownDeckWithoutDriveRecordxxxxxxxxxxxxxxxxx",
         {{"owned_by_me", true}, {"owner", "Fake User"}, {"shared_drive", false}}},
        {"1noOwnersListedxxxxxxxxxxxxxxxxxxxxxxxxxx",
         {{"owned_by_me", false}, {"owner", nullptr}, {"shared_drive", true}}},
    };
    for (const auto& c : cases) {
        const auto answer = page->invoke("template_drive_location", {{"fileId", c.file}});
        ASSERT_TRUE(answer.ok()) << c.file << ": " << *answer.error;
        EXPECT_EQ(answer.json, c.answer) << c.file;
        // The whole query is checked because Drive finds files on shared drives only with
        // supportsAllDrives, and returns these members only when fields asks for them.
        EXPECT_EQ(drive_requests().back().target, "/drive/v3/files/" + c.file +
                                                      "?supportsAllDrives=true&fields=driveId,ownedByMe,"
                                                      "owners(displayName)");
    }

    // Not granted: the message at once, and no prompt.
    const std::string closed = "1notGrantedToHubxxxxxxxxxxxxxxxxxxxxxxxxxx";
    google.add_presentation(
        Json{{"presentationId", closed}, {"title", "Closed"}, {"revisionId", "r"}, {"slides", Json::array()}});
    google.set_verdict(closed, hubtest::BrokerVerdict::needs_permission());
    // Taken after the set-up, so the difference counts this one call's requests to the service.
    const std::size_t before = google.service_requests().size();
    const auto refused = page->invoke("template_drive_location", {{"fileId", closed}});
    ASSERT_FALSE(refused.ok());
    EXPECT_FALSE(refused.error->empty());
    EXPECT_EQ(prompts(), 0u);
    EXPECT_EQ(google.service_requests().size(), before + 1);  // one token request, no waiting
    // The id goes as it came: an address is not taken apart.
    const auto address = page->invoke("template_drive_location",
                                      {{"fileId", std::string("https://docs.google.com/presentation/d/") + deck_id}});
    ASSERT_FALSE(address.ok()) << address.json->dump();
}

// Feeds the conversion replies that Drive should not send, to show that it neither throws nor
// takes a wrong type for an answer.
TEST(DriveLocationAnswers, unexpected_member_types_give_false_or_null) {
    // Only the first owner is looked at, so "Second" is passed over. An empty driveId is still a
    // string and counts as a shared drive, while null does not. The braces matter: three around
    // displayName make a list holding one object, two make a bare object.
    const struct {
        Json reply;
        Json answer;
    } cases[] = {
        {Json::object(), {{"owned_by_me", false}, {"owner", nullptr}, {"shared_drive", false}}},
        {{{"ownedByMe", 1}, {"owners", {{{"displayName", 7}}}}, {"driveId", nullptr}},
         {{"owned_by_me", false}, {"owner", nullptr}, {"shared_drive", false}}},
        {{{"ownedByMe", true}, {"owners", {Json::object(), {{"displayName", "Second"}}}}, {"driveId", ""}},
         {{"owned_by_me", true}, {"owner", nullptr}, {"shared_drive", true}}},
        {{{"owners", {{"displayName", "not a list of objects"}}}},
         {{"owned_by_me", false}, {"owner", nullptr}, {"shared_drive", false}}},
        {Json::array(), {{"owned_by_me", false}, {"owner", nullptr}, {"shared_drive", false}}},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::drive_location_answer(c.reply), c.answer) << c.reply.dump();
}

}  // namespace
}  // namespace template_google_commands_test
