// New decks and documents, blank or copied from a saved template, against the
// Google fake; and showing a deck in the presentation view.
#include "gdocs_head/create.h"

#include <gmock/gmock.h>

#include <mutex>

#include "gslides/gslides.h"
#include "gslides_head/create.h"
#include "head_world.h"
#include "lifecycle/lifecycle.h"
#include "pptx_preview/presentations.h"
#include "pptx_preview/view.h"
#include "runtime/runtime.h"

namespace {

using namespace gslides_head_test;
using gslides_head::SavedTemplate;
using gslides_head::TemplateServices;
using hubtest::google_fixture::document_id;
using testing::HasSubstr;

// Expected addresses are put together here by hand, so a change in how the code under test builds
// its links shows up as a failing comparison.
constexpr const char* kEditorHost = "https://docs.google.com";

std::string deck_url(const std::string& id) { return std::string(kEditorHost) + "/presentation/d/" + id + "/edit"; }

// Returns what follows the prefix, so "gslides:abc" with "gslides:" gives "abc". A function that
// returns a value cannot use ASSERT, so a wrong prefix is recorded as a failure and the cut still
// happens. A result without preview_ref throws from at().
std::string id_after(const Json& result, std::string_view prefix) {
    const std::string ref = result.at("preview_ref").get<std::string>();
    EXPECT_TRUE(ref.starts_with(prefix)) << ref;
    return ref.substr(prefix.size());
}

// Counts pieces, not bytes: 200 times a two-byte letter is a text of 400 bytes. A count of zero
// gives an empty text.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// ---------------------------------------------------------------- blank decks

class BlankDecks : public HeadWorld {};

// Creates a deck through the fake and checks both sides: the JSON answered to the caller and the
// deck that Google then holds under the answered id.
TEST_F(BlankDecks, a_new_deck_answers_its_addresses_title_and_size) {
    const auto made = run(gslides_head::create(app(), "Board update"));
    ASSERT_TRUE(made.ok()) << made.error().message;
    const std::string id = id_after(*made, "gslides:");
    const auto stored = google.presentation(id);
    ASSERT_TRUE(stored.has_value()) << "Google holds no deck " << id;
    EXPECT_EQ(stored->at("title"), "Board update");
    // Google's new deck has its title slide.
    const Json expected{{"presentation_url", deck_url(id)},
                        {"preview_ref", "gslides:" + id},
                        {"slide_count", 1},
                        {"slide_size_px", {{"height", 540.0}, {"width", 960.0}}},
                        {"slides", 1},
                        {"title", "Board update"}};
    // The whole object is compared, so a member added to the answer fails here as well as a
    // missing or changed one.
    EXPECT_EQ(*made, expected);
    // The creation token reaches the new deck without asking the broker again.
    EXPECT_EQ(google.creation_tokens().size(), 1u);
    EXPECT_TRUE(run(gslides_head::read(app(), id)).ok());
    // This has to stand after the read: the empty list means something only once a call that needs
    // a token for this deck has succeeded.
    EXPECT_TRUE(google.tokens_for(id).empty());
}

// Feeds created_deck hand-written replies, with no request involved. Sizes come in EMU, at 9525 to
// the pixel: 12192000 / 9525 = 1280 and 6858000 / 9525 = 720. Without a page size the result falls
// back to 960 by 540, and a member of the wrong type, such as the number 7 as title, counts as
// absent, so the asked title is used.
TEST_F(BlankDecks, the_result_is_built_from_what_google_answered) {
    const struct {
        const char* name;
        Json reply;
        Json expected;  // without the two addresses
    } cases[] = {
        {"all reported",
         {{"presentationId", "abc"},
          {"title", "Reported"},
          {"slides", Json::array({Json::object(), Json::object()})},
          {"pageSize",
           {{"width", {{"magnitude", 12192000}, {"unit", "EMU"}}},
            {"height", {{"magnitude", 6858000}, {"unit", "EMU"}}}}}},
         {{"slide_count", 2},
          {"slide_size_px", {{"height", 720.0}, {"width", 1280.0}}},
          {"slides", 2},
          {"title", "Reported"}}},
        {"bare",
         {{"presentationId", "abc"}},
         {{"slide_count", 0},
          {"slide_size_px", {{"height", 540.0}, {"width", 960.0}}},
          {"slides", 0},
          {"title", "Asked"}}},
        {"odd members",
         {{"presentationId", "abc"}, {"title", 7}, {"slides", "three"}},
         {{"slide_count", 0},
          {"slide_size_px", {{"height", 540.0}, {"width", 960.0}}},
          {"slides", 0},
          {"title", "Asked"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = gslides_head::created_deck(c.reply, "Asked");
        ASSERT_TRUE(built.ok()) << built.error().message;
        Json expected{{"presentation_url", deck_url("abc")}, {"preview_ref", "gslides:abc"}};
        // The two addresses are the same for the three cases, so they are set once above and the
        // case's own members are merged in.
        for (const auto& [key, value] : c.expected.items()) expected[key] = value;
        EXPECT_EQ(*built, expected);
    }
    // Four ways to have no usable id: no such member, an empty text, a number, and a reply that is
    // JSON null. They share one refusal, because without an id no address or reference can be
    // built.
    for (const Json& reply : {Json::object(), Json{{"presentationId", ""}}, Json{{"presentationId", 12}}, Json()}) {
        auto refused = gslides_head::created_deck(reply, "Asked");
        ASSERT_FALSE(refused.ok()) << reply.dump();
        EXPECT_EQ(refused.error(), (gslides_head::Failure{502, "Google created no presentation id"}));
    }
}

// Google's own status does not become the caller's status: a 500 from Google is answered as 502,
// with the original number and message kept in the text.
TEST_F(BlankDecks, a_refused_creation_answers_googles_failure) {
    const hubtest::FaultTarget create{"/v1/presentations", false, "POST"};
    google.fail(create, 1, 500, R"({"error":{"code":500,"message":"Backend error","status":"INTERNAL"}})");
    const auto failed = run(gslides_head::create(app(), "Deck"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), (gslides_head::Failure{502, "Google Slides answered 500: Backend error"}));
    // A reply without the new deck's id.
    google.fail(create, 1, 200, "{}");
    // The request itself succeeds with status 200 here, so the refusal comes from checking the
    // reply and matches the one created_deck gives when called directly.
    const auto idless = run(gslides_head::create(app(), "Deck"));
    ASSERT_FALSE(idless.ok());
    EXPECT_EQ(idless.error(), (gslides_head::Failure{502, "Google created no presentation id"}));
}

// ---------------------------------------------------------------- templates

// The templates store, guides and service as a test scripts them.
class ScriptedTemplates {
   public:
    // What the code under test sent to the service, kept for later checks. It shares its name with
    // the callable type gslides_head::ServiceCall, which is why that one is written with its
    // namespace below.
    struct ServiceCall {
        std::string method;
        std::string path;
        std::optional<Json> body;
    };

    // Both templates start in a user space, for which no edition is recorded. Tests that want the
    // record change space_type and space_id before they run a copy.
    SavedTemplate slides{"tpl-7", "Quarterly", hubtest::google_fixture::deck_id, "user", "me", "Mine", 3.0};
    SavedTemplate docs{"dtpl-2", "Memo", document_id, "user", "me", "Mine", 1.0};
    // Left empty, there is no edition name and a copy without a title takes the template's own
    // name.
    std::optional<std::string> edition;
    // When set, service calls fail with this text, but they are still listed in service_calls().
    std::optional<std::string> service_failure;
    // When set, both the slides and the docs lookup fail with this text, after the lookup has been
    // noted.
    std::optional<std::string> lookup_failure;

    // The callbacks keep a pointer to this object, so it must outlive their registration.
    // TemplateCopies sees to that by clearing the registration in its destructor.
    TemplateServices services() {
        TemplateServices made;
        made.find_slides = [this](std::string_view name, std::optional<std::string> project) {
            return find(slides, name, std::move(project));
        };
        made.find_docs = [this](std::string_view name, std::optional<std::string> project) {
            return find(docs, name, std::move(project));
        };
        made.remember_origin = [this](std::string_view kind, std::string_view file, std::string_view tpl) {
            std::lock_guard lock(mutex_);
            origins_.push_back({std::string(kind), std::string(file), std::string(tpl)});
        };
        made.edition_name = [this](std::string template_id) { return name_edition(this, std::move(template_id)); };
        // Goes by the name alone and ignores the project. It touches none of the recorded lists,
        // so it takes no lock.
        made.is_doc_template = [this](std::string_view name, std::optional<std::string>) { return name == docs.name; };
        return made;
    }

    // Hands over a callable that also points back to this object, under the same lifetime rule as
    // services().
    gslides_head::ServiceCall service_call() {
        return [this](std::string method, std::string path, std::optional<Json> body) {
            return answer_service(this, std::move(method), std::move(path), std::move(body));
        };
    }

    // The three readers return copies made under the lock, so a test can look through a list
    // without holding the mutex and without seeing later entries.
    std::vector<std::vector<std::string>> origins() const {
        std::lock_guard lock(mutex_);
        return origins_;
    }
    std::vector<ServiceCall> service_calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> lookups() const {
        std::lock_guard lock(mutex_);
        return lookups_;
    }

   private:
    // Does not compare the name with the saved template: whatever is asked for is found unless
    // lookup_failure is set. The request is noted first, as "Quarterly|proj-7" with a project or
    // "Quarterly|-" without one.
    core::Result<SavedTemplate> find(const SavedTemplate& saved, std::string_view name,
                                     std::optional<std::string> project) {
        std::lock_guard lock(mutex_);
        lookups_.push_back(std::string(name) + "|" + project.value_or("-"));
        if (lookup_failure) return core::fail(*lookup_failure);
        return saved;
    }

    // A static coroutine with its own parameters instead of a coroutine lambda: parameters are
    // kept in the coroutine's frame, while a lambda's captures stay in the lambda object and could
    // be gone when the body runs. The lock is never held across a suspension, since nothing is
    // awaited inside.
    static runtime::Task<std::optional<std::string>> name_edition(ScriptedTemplates* self, std::string template_id) {
        std::lock_guard lock(self->mutex_);
        self->edition_asked_.push_back(std::move(template_id));
        co_return self->edition;
    }

    // Notes the call before deciding its outcome, so failed calls are listed too. The failure text
    // is copied out under the lock, and the lock is released before the result is returned.
    static runtime::Task<core::Result<Json>> answer_service(ScriptedTemplates* self, std::string method,
                                                            std::string path, std::optional<Json> body) {
        std::optional<std::string> failure;
        {
            std::lock_guard lock(self->mutex_);
            self->calls_.push_back({std::move(method), std::move(path), std::move(body)});
            failure = self->service_failure;
        }
        if (failure) co_return core::fail(*failure);
        co_return Json{{"ok", true}};
    }

    // Guards the recorded lists below, and is mutable so that the const readers can lock it. The
    // public fields above are written by tests without it, so change them between runs, not during
    // one.
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> origins_;
    std::vector<std::string> edition_asked_;
    std::vector<ServiceCall> calls_;
    std::vector<std::string> lookups_;
};

// Registers the scripted templates and service for one test. The registration lives outside the
// app object, so it would carry over into later tests if the destructor did not take it back.
class TemplateCopies : public HeadWorld {
   protected:
    TemplateCopies() {
        gslides_head::set_template_services(templates.services());
        gslides_head::set_service_call(templates.service_call());
    }
    // The body runs before the templates member is destroyed, so the registered callbacks are gone
    // before the object they point to.
    ~TemplateCopies() override {
        gslides_head::set_template_services(TemplateServices{});
        gslides_head::set_service_call({});
    }

    // The deck Google holds under the result's id.
    Json copied_deck(const Json& result) {
        // The missing deck is recorded as a failure, and JSON null is returned because ASSERT
        // cannot be used here. A caller that then reads a member with at() gets an exception.
        const auto stored = google.presentation(id_after(result, "gslides:"));
        EXPECT_TRUE(stored.has_value());
        return stored.value_or(Json());
    }

    ScriptedTemplates templates;
};

// The name is chosen in order: the trimmed title, then the edition name, then the template's name.
// It is cut to 200 characters, not bytes: 250 two-byte letters are 500 bytes and come out as 200
// letters in 400 bytes, with no letter split.
TEST_F(TemplateCopies, the_copy_is_named_from_the_title_the_guide_or_the_template) {
    const std::string long_title = repeated("\u00e9", 250);  // two bytes each
    const struct {
        const char* name;
        std::optional<std::string> title;
        std::optional<std::string> edition;
        std::string expected;
    } cases[] = {
        {"trimmed title", "  Board deck \t", "Quarterly 2026-12", "Board deck"},
        {"blank title, edition", "   ", "Quarterly 2026-12", "Quarterly 2026-12"},
        {"no title, no edition", std::nullopt, std::nullopt, "Quarterly"},
        {"long title", long_title, std::nullopt, repeated("\u00e9", 200)},
        {"long edition", std::nullopt, repeated("x", 250), repeated("x", 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case sets an edition together with a title, which shows that the title wins
        // and is not merely used for want of an edition.
        templates.edition = c.edition;
        const auto made = run(gslides_head::create_from_template(app(), "Quarterly", std::nullopt, c.title));
        ASSERT_TRUE(made.ok()) << made.error().message;
        EXPECT_EQ(made->at("title"), c.expected);
        EXPECT_EQ(made->at("template"), "Quarterly");
        // The answer alone could carry the right title while the copy was made under another, so
        // the deck stored at Google is checked as well.
        EXPECT_EQ(copied_deck(*made).at("title"), c.expected) << "the name Drive was given";
        // Read again after the copy: the template's three slides.
        EXPECT_EQ(made->at("slides"), 3);
        EXPECT_EQ(made->at("slide_count"), 3);
    }
}

// Tagging and remembering the origin happen for all three kinds of space, while the edition is
// posted for a project space alone.
TEST_F(TemplateCopies, a_copy_is_tagged_remembered_and_recorded_with_its_project) {
    const struct {
        const char* name;
        std::optional<std::string> space_type;
        std::optional<std::string> space_id;
        bool recorded;
    } cases[] = {
        {"project space", "project", "proj 7/x", true},
        {"user space", "user", "me", false},
        {"not shared", std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        templates.slides.space_type = c.space_type;
        templates.slides.space_id = c.space_id;
        // The scripted templates live through the whole loop, so the calls of earlier cases are
        // still listed and the count has to be a difference: 1 - 0 for the first case, then 1 - 1.
        const std::size_t calls_before = templates.service_calls().size();
        const auto made = run(gslides_head::create_from_template(app(), "Quarterly", "proj-7", "Copy"));
        ASSERT_TRUE(made.ok()) << made.error().message;
        const std::string id = id_after(*made, "gslides:");

        EXPECT_EQ(templates.origins().back(), (std::vector<std::string>{"slides", id, "tpl-7"}));
        // The lookup gets the project the caller passed, proj-7. The path checked below is built
        // from the template's own space id, "proj 7/x", so the two values differ on purpose.
        EXPECT_EQ(templates.lookups().back(), "Quarterly|proj-7");
        const auto tagged = google.drive_file(id);
        ASSERT_TRUE(tagged.has_value());
        EXPECT_EQ(tagged->at("appProperties"), (Json{{"plotwrightTemplate", "tpl-7"}}));

        const auto calls = templates.service_calls();
        ASSERT_EQ(calls.size() - calls_before, c.recorded ? 1u : 0u);
        if (!c.recorded) continue;
        EXPECT_EQ(calls.back().method, "POST");
        // The space id travels as one path segment.
        EXPECT_EQ(calls.back().path, "/api/projects/proj%207%2Fx/template-editions");
        const Json record{
            {"deck_url", deck_url(id)}, {"guide_version", 3.0}, {"template_id", "tpl-7"}, {"title", "Copy"}};
        EXPECT_EQ(calls.back().body, record);
    }
}

// Once the copy exists, giving up would leave the caller without the address of a deck that is
// already in Drive. Three later steps are made to fail at once here: the tag, the second read and
// the edition record.
TEST_F(TemplateCopies, failures_after_the_copy_are_logged_and_the_deck_is_returned) {
    templates.slides.space_type = "project";
    templates.slides.space_id = "proj-7";
    templates.service_failure = "500 the service is down";
    // The id of the copy is not known before the run, so the fault names just the start of the
    // path, together with the method.
    google.fail({"/drive/v3/files/", true, "PATCH"}, 1, 500,
                R"({"error":{"code":500,"message":"Backend error","status":"INTERNAL"}})");
    google.fail({"/v1/presentations/", true, "GET"}, 1, 404,
                R"({"error":{"code":404,"message":"Requested entity was not found.","status":"NOT_FOUND"}})");
    testing::internal::CaptureStderr();
    const auto made = run(gslides_head::create_from_template(app(), "Quarterly", std::nullopt, "Kept"));
    // Ends the capture before the first ASSERT. An early return with the capture still on would
    // swallow later output, and Google Test allows just one stderr capture at a time.
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made.ok()) << made.error().message;
    const std::string id = id_after(*made, "gslides:");
    EXPECT_TRUE(google.presentation(id).has_value());
    EXPECT_THAT(logged, HasSubstr("[template-guides] could not record the edition for the project: 500 the service is "
                                  "down\n"));
    EXPECT_THAT(logged, HasSubstr("[gslides] tag copy with template: Api { status: 500, message: "
                                  "\"tagging the copy with its template\" }\n"));
    // The re-read failed: the copy's own reply stands, which lists no slides.
    const Json expected{{"presentation_url", deck_url(id)},
                        {"preview_ref", "gslides:" + id},
                        {"slide_count", 0},
                        {"slide_size_px", {{"height", 540.0}, {"width", 960.0}}},
                        {"slides", 0},
                        {"template", "Quarterly"},
                        {"title", "Kept"}};
    EXPECT_EQ(*made, expected);
    // The origin is still remembered although the three other steps failed.
    EXPECT_EQ(templates.origins().size(), 1u);
}

TEST_F(TemplateCopies, a_project_copy_without_a_registered_service_call_is_kept_and_the_gap_logged) {
    templates.slides.space_type = "project";
    templates.slides.space_id = "proj-7";
    // Takes back the fixture's service call but leaves the template services in place, so the copy
    // runs and only the record has nowhere to go.
    gslides_head::set_service_call({});
    testing::internal::CaptureStderr();
    const auto made = run(gslides_head::create_from_template(app(), "Quarterly", std::nullopt, "Kept"));
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_TRUE(google.presentation(id_after(*made, "gslides:")).has_value());
    EXPECT_THAT(logged, HasSubstr("[template-guides] could not record the edition for the project: no service "
                                  "client is registered\n"));
    EXPECT_TRUE(templates.service_calls().empty());
}

// Before a copy exists, a failure is the caller's answer. The advice about sharing is added when
// two things hold: the template is in a project space, and Google answered 403 or 404. A user's
// own template or a 500 gets the plain message.
TEST_F(TemplateCopies, failures_before_the_copy_leave_nothing_behind) {
    // The copy is asked for on the template's file, so the exact path is known beforehand.
    const std::string copy_path = std::string("/drive/v3/files/") + hubtest::google_fixture::deck_id + "/copy";
    const std::string advice =
        " This template belongs to Growth team. Ask the person who manages it to share the file with you in Google "
        "Drive, or to move it into a shared drive the team can open.";
    const struct {
        const char* name;
        std::optional<std::string> space_type;
        int google_status;
        std::string google_message;
        gslides_head::Failure expected;
    } cases[] = {
        {"gone, in a project",
         "project",
         404,
         "File not found.",
         {502, "Google Slides answered 404: File not found." + advice}},
        {"refused, in a project",
         "project",
         403,
         "Forbidden.",
         {502, "Google Slides answered 403: Forbidden." + advice}},
        {"gone, the user's own", "user", 404, "File not found.", {502, "Google Slides answered 404: File not found."}},
        {"broken, in a project", "project", 500, "Backend error", {502, "Google Slides answered 500: Backend error"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        templates.slides.space_type = c.space_type;
        // This name ends up in the advice, as "belongs to Growth team".
        templates.slides.space_name = "Growth team";
        google.fail({copy_path, false, "POST"}, 1, c.google_status,
                    Json{{"error", {{"code", c.google_status}, {"message", c.google_message}}}}.dump());
        const auto failed = run(gslides_head::create_from_template(app(), "Quarterly", std::nullopt, std::nullopt));
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), c.expected);
    }
    // Set after the loop, because from here on lookups fail and no copy request would be reached.
    // The lookup's text is passed on unchanged, with status 400 and not 502, since Google was not
    // involved.
    templates.lookup_failure = "No Google Slides template named \"Nope\" is saved. Saved: Quarterly.";
    const auto unknown = run(gslides_head::create_from_template(app(), "Nope", std::nullopt, std::nullopt));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), (gslides_head::Failure{400, *templates.lookup_failure}));
    // Checked once for the four refused copies and the unknown name together.
    EXPECT_TRUE(templates.origins().empty());
    EXPECT_TRUE(templates.service_calls().empty());
}

class NoTemplates : public HeadWorld {};

TEST_F(NoTemplates, copies_answer_501_until_templates_are_registered) {
    // The registration is shared by the whole process, so it is emptied explicitly and the test
    // does not depend on which test ran before it.
    gslides_head::set_template_services(TemplateServices{});
    EXPECT_FALSE(gslides_head::has_template_services());
    EXPECT_FALSE(gslides_head::is_doc_template("Memo", std::nullopt));
    const auto deck = run(gslides_head::create_from_template(app(), "Quarterly", std::nullopt, std::nullopt));
    ASSERT_FALSE(deck.ok());
    EXPECT_EQ(deck.error(), (gslides_head::Failure{501,
                                                   "Creating Google Slides decks from templates is not available "
                                                   "in this build yet."}));
    const auto doc = run(gdocs_head::create_from_template(app(), "Memo", std::nullopt, std::nullopt));
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error(), (gslides_head::Failure{501,
                                                  "Creating Google Docs documents from templates is not "
                                                  "available in this build yet."}));
    // The refusal comes before any request to the service, so not even a token was asked for.
    EXPECT_TRUE(google.service_requests().empty());
}

// ---------------------------------------------------------------- documents

std::string doc_url(const std::string& id) { return std::string(kEditorHost) + "/document/d/" + id + "/edit"; }

// Takes over the template registration from TemplateCopies. The copies here use the docs template
// and its lookup.
class Documents : public TemplateCopies {};

// Besides the answer, the access object must know the new id as a document. The second half makes
// creation succeed with an empty reply, which is refused for want of an id.
TEST_F(Documents, a_blank_document_is_marked_as_one_and_named) {
    const auto made = run(gdocs_head::create(app(), "Minutes"));
    ASSERT_TRUE(made.ok()) << made.error().message;
    const std::string id = id_after(*made, "gdocs:");
    ASSERT_TRUE(google.document(id).has_value());
    EXPECT_TRUE(access->is_document(id));
    EXPECT_EQ(*made, (Json{{"document_url", doc_url(id)},
                           {"kind", "google_docs"},
                           {"preview_ref", "gdocs:" + id},
                           {"title", "Minutes"}}));

    google.fail({"/v1/documents", false, "POST"}, 1, 200, "{}");
    const auto idless = run(gdocs_head::create(app(), "Minutes"));
    ASSERT_FALSE(idless.ok());
    EXPECT_EQ(idless.error(), (gslides_head::Failure{502, "Google created no document id"}));
}

// No title is passed, so the edition name "Memo 16 Dec" is expected in three places: the answer,
// the stored document and the name given to the copy.
TEST_F(Documents, a_template_copy_asks_for_document_tokens_and_is_tagged) {
    templates.edition = "Memo 16 Dec";
    testing::internal::CaptureStderr();
    const auto made = run(gdocs_head::create_from_template(app(), "Memo", "proj-1", std::nullopt));
    const std::string quiet = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made.ok()) << made.error().message;
    const std::string id = id_after(*made, "gdocs:");
    EXPECT_EQ(*made, (Json{{"document_url", doc_url(id)},
                           {"kind", "google_docs"},
                           {"preview_ref", "gdocs:" + id},
                           {"template", "Memo"},
                           {"title", "Memo 16 Dec"}}));
    // Both ids must be marked: the template's, because it is the file being copied, and the new
    // one, so that later calls treat the copy as a document.
    EXPECT_TRUE(access->is_document(document_id));
    EXPECT_TRUE(access->is_document(id));
    const auto copy = google.document(id);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->at("title"), "Memo 16 Dec");
    EXPECT_EQ(google.drive_file(id)->at("appProperties"), (Json{{"plotwrightTemplate", "dtpl-2"}}));
    // Compares the complete list, so a second entry or one of kind "slides" would fail too.
    EXPECT_EQ(templates.origins(), (std::vector<std::vector<std::string>>{{"docs", id, "dtpl-2"}}));
    EXPECT_EQ(templates.lookups(), (std::vector<std::string>{"Memo|proj-1"}));
    EXPECT_THAT(quiet, testing::Not(HasSubstr("tag copy")));
    // The broker was asked for the template as a document.
    bool asked_as_document = false;
    // Other requests to the service may be in the list, so the search goes by path and then by
    // body. A body that does not parse is passed over, and one without documentId gives an empty
    // text that does not match.
    for (const auto& request : google.service_requests()) {
        if (request.path() != "/api/google/access-token") continue;
        const auto body = core::parse_json(request.body);
        if (body.ok() && body->value("documentId", "") == document_id) asked_as_document = true;
    }
    EXPECT_TRUE(asked_as_document);
    // A document copy is not read again and records no edition.
    EXPECT_TRUE(templates.service_calls().empty());
    for (const auto& request : google.google_requests()) {
        EXPECT_NE(request.path(), "/v1/documents/" + id) << "read again";
    }
}

// The two failures differ in when they happen: a refused tag comes after the copy, so the document
// is kept and the failure logged, while a copy reply without an id leaves nothing to return.
TEST_F(Documents, a_failing_tag_is_logged_and_an_idless_copy_refused) {
    google.fail({"/drive/v3/files/", true, "PATCH"}, 1, 403, R"({"error":{"code":403,"message":"No."}})");
    testing::internal::CaptureStderr();
    const auto made = run(gdocs_head::create_from_template(app(), "Memo", std::nullopt, "Notes"));
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_EQ(made->at("title"), "Notes");
    EXPECT_THAT(logged, HasSubstr("[gdocs] tag copy with template: Api { status: 403, message: "
                                  "\"tagging the copy with its template\" }\n"));

    google.fail({std::string("/drive/v3/files/") + document_id + "/copy", false, "POST"}, 1, 200, R"({"name":"x"})");
    const auto idless = run(gdocs_head::create_from_template(app(), "Memo", std::nullopt, "Notes"));
    ASSERT_FALSE(idless.ok());
    // Drive's copy answered without an id: the copy itself refuses it.
    EXPECT_EQ(idless.error().status, 502);
    EXPECT_THAT(idless.error().message, HasSubstr("Google copied no presentation id"));
}

// ---------------------------------------------------------------- the presentation view

class DeckPreview : public HeadWorld {
   protected:
    // Runs before the members below are destroyed, so the view services are shut down while
    // everything they were built with still exists.
    ~DeckPreview() override { pptx_preview::shutdown(services); }

    // The order of these members matters: services is built from record, and view from life and
    // services. Members are initialised from top to bottom and destroyed in reverse.
    lifecycle::LifecycleState life;
    pptx_preview::Presentations record;
    pptx_preview::Services services{record};
    pptx_preview::App view{hub.shell, *hub.state, life, hub.runtime, services};
};

// The spaces around the reference and its "/slide-2/chart-1" part are dropped, leaving the bare
// deck reference in the answer.
TEST_F(DeckPreview, a_chart_reference_shows_its_deck_and_again_reuses_the_view) {
    const std::string deck = hubtest::google_fixture::deck_id;
    const std::string chart_ref = "gslides:" + deck + "/slide-2/chart-1";
    const auto shown = run(gslides_head::open_preview(4, app(), view, " " + chart_ref + " "));
    ASSERT_TRUE(shown.ok()) << shown.error().message;
    EXPECT_EQ(*shown, (Json{{"presentation_url", deck_url(deck)},
                            {"preview_ref", "gslides:" + deck},
                            {"reused", false},
                            {"slides", 3},
                            {"title", "Quarterly review"}}));
    // The slide is the 4 passed as first argument, not the 2 named in the reference.
    EXPECT_EQ(pptx_preview::take_pending_presentation(services),
              (Json{{"preview_ref", "gslides:" + deck}, {"slide", 4}}));
    EXPECT_TRUE(gslides_head::cached_deck(deck).has_value());

    // Reuse is reported once the deck is active in the view. The second request gives the editor
    // address in place of the reference, so both spellings must lead to the same deck.
    ASSERT_TRUE(pptx_preview::activate_presentation(view, "gslides:" + deck).ok());
    const auto again = run(gslides_head::open_preview(std::nullopt, app(), view, deck_url(deck)));
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again->at("reused"), true);
}

// Text that holds no deck id is refused with 400 and the parser's own message. A well-formed id
// that Google does not know gives 404, unlike failed creations and copies, which answer 502.
TEST_F(DeckPreview, text_naming_no_deck_and_a_missing_deck_are_refused) {
    const std::string bad = "not a deck";
    const auto refused = run(gslides_head::open_preview(std::nullopt, app(), view, bad));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), (gslides_head::Failure{400, gslides::presentation_id(bad).error()}));

    const auto missing =
        run(gslides_head::open_preview(std::nullopt, app(), view, "gslides:1noSuchDeckAtAllAnywhere0"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().status, 404);
    // Stands after both attempts, so it covers the two of them: neither left a deck waiting to be
    // shown.
    EXPECT_EQ(pptx_preview::take_pending_presentation(services), Json(nullptr)) << "nothing was shown";
}

}  // namespace
