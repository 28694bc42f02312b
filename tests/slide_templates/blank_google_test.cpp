// Blank Google decks and documents against the Google fake: what is made,
// how it is shown in the presentation view, and what a failed creation
// leaves (nothing).
#include "slide_templates/blank_google.h"

#include <gtest/gtest.h>

#include <string>

#include "gslides/errors.h"
#include "head_world.h"
#include "lifecycle/lifecycle.h"
#include "pptx_preview/presentations.h"
#include "pptx_preview/recent.h"
#include "pptx_preview/view.h"
#include "runtime/runtime.h"

namespace {

using gslides_head_test::HeadWorld;
using Json = core::Json;

using BlankMaker = runtime::Task<core::Result<Json>> (*)(gslides_head::App, pptx_preview::App);

// Adds a preview app on top of the head world, so a test can create a file through `app()` and
// then read what the preview side recorded about it. Both sides share the hub's runtime.
class BlankGoogleFiles : public HeadWorld {
   protected:
    // Runs in the destructor body, while `services`, `record` and the hub in the base class still
    // exist. Members and base are destroyed only after this body ends.
    ~BlankGoogleFiles() override { pptx_preview::shutdown(services); }

    // The creation's own failures come back as they are.
    core::Result<Json> make(BlankMaker maker) { return hub.runtime.block_on(maker(app(), view)); }

    // The recent list as the front end reads it.
    Json recent() { return pptx_preview::list_recent_presentations(services); }

    // The order of these four members matters, because members are built in declaration order:
    // `services` is built from `record`, and `view` from `life` and `services`.
    lifecycle::LifecycleState life;
    pptx_preview::Presentations record;
    pptx_preview::Services services{record};
    pptx_preview::App view{hub.shell, *hub.state, life, hub.runtime, services};
};

// Both kinds run in one fixture, so the recent list carries over from the first round to the
// second. That is why each round looks at row 0 and the total is checked once at the end.
TEST_F(BlankGoogleFiles, each_kind_is_made_untitled_and_shown_first_in_recent_files) {
    const struct {
        const char* kind;
        BlankMaker maker;
        const char* title;
        const char* prefix;
        bool document;
    } cases[] = {
        {"deck", &slide_templates::slide_decks_create_blank, "Untitled presentation", "gslides:", false},
        {"document", &slide_templates::doc_create_blank, "Untitled document", "gdocs:", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto made = make(c.maker);
        ASSERT_TRUE(made.ok()) << made.error();
        EXPECT_EQ((*made)["title"], c.title);
        const std::string ref = (*made)["preview_ref"].get<std::string>();
        // Stops the test before the prefix is cut off; with another prefix the remaining text
        // would not be the id. For example, "gslides:abc" leaves "abc".
        ASSERT_TRUE(ref.starts_with(c.prefix)) << ref;
        const std::string id = ref.substr(std::string(c.prefix).size());
        // Asks the fake itself, so the title is checked in what Google stored as well as in the
        // answer of the creation.
        const auto stored = c.document ? google.document(id) : google.presentation(id);
        ASSERT_TRUE(stored.has_value()) << "Google holds nothing under " << id;
        EXPECT_EQ(stored->at("title"), c.title);
        if (c.document) {
            EXPECT_EQ((*made)["kind"], "google_docs");
            EXPECT_TRUE(made->contains("document_url"));
        } else {
            EXPECT_EQ((*made)["slide_count"], 1);
            EXPECT_TRUE(made->contains("presentation_url"));
            EXPECT_TRUE(made->contains("slide_size_px"));
        }

        const Json listed = recent();
        ASSERT_FALSE(listed.empty());
        EXPECT_EQ(listed[0]["preview_ref"], ref);
        EXPECT_EQ(listed[0]["file_name"], c.title) << listed[0].dump();
        // The pending presentation is taken in the same round that made it, before the next
        // creation can set another. A new file is handed over with no particular slide, hence the
        // null.
        EXPECT_EQ(pptx_preview::take_pending_presentation(services), (Json{{"preview_ref", ref}, {"slide", nullptr}}));
    }
    EXPECT_EQ(recent().size(), 2u) << "one file each";
}

// The fallback differs from the recent list's own name for an untitled file,
// so the row shows which one was handed over.
TEST_F(BlankGoogleFiles, a_creation_without_a_text_title_is_shown_under_the_fallback_title) {
    // The `created` answers are written by hand and no creation is run, so a title can be missing
    // or have a type that a real answer would not normally have.
    const struct {
        const char* name;
        bool document;
        Json created;
        const char* shown_title;
    } cases[] = {
        {"deck, no title", false, {{"preview_ref", "gslides:deckA"}}, "Shown deck"},
        {"deck, numeric title", false, {{"preview_ref", "gslides:deckB"}, {"title", 7}}, "Shown deck"},
        {"deck, null title", false, {{"preview_ref", "gslides:deckC"}, {"title", nullptr}}, "Shown deck"},
        {"deck, its title", false, {{"preview_ref", "gslides:deckD"}, {"title", "Board"}}, "Board"},
        {"document, no title", true, {{"preview_ref", "gdocs:docA"}}, "Shown document"},
        {"document, list title", true, {{"preview_ref", "gdocs:docB"}, {"title", {"x"}}}, "Shown document"},
        {"document, its title", true, {{"preview_ref", "gdocs:docC"}, {"title", "Minutes"}}, "Minutes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto show = [&] {
            return c.document ? slide_templates::show_created_doc(view, c.created, "Shown document")
                              : slide_templates::show_created_deck(view, c.created, "Shown deck");
        };
        // `show` captures the view and the case by reference. That holds because `block_on`
        // returns after the work is done, while both are still alive, and the list read below then
        // includes this round's file.
        const core::Status shown = hub.runtime.block_on(runtime::run_blocking(show));
        ASSERT_TRUE(shown.ok()) << shown.error();
        // Rows of earlier rounds stay in the list, so the newest is read by position. After the
        // numeric title, row 0 must be "gslides:deckB" shown as "Shown deck".
        const Json first = recent()[0];
        EXPECT_EQ(first["preview_ref"], c.created["preview_ref"]);
        EXPECT_EQ(first["file_name"], c.shown_title);
    }
}

TEST_F(BlankGoogleFiles, a_failed_creation_answers_its_message_and_shows_nothing) {
    const struct {
        const char* name;
        BlankMaker maker;
        // Kept as a function and called just before its own creation, since both cases set up the
        // same fake and would otherwise overwrite each other.
        std::function<void()> fault;
        std::string message;
    } cases[] = {
        {"signed out", &slide_templates::slide_decks_create_blank,
         [&] { google.set_create_verdict(hubtest::BrokerVerdict::raw(401, R"({"message":"no session"})")); },
         std::string(gslides::client::kNotSignedInText)},
        {"Docs refuses", &slide_templates::doc_create_blank,
         [&] {
             // Replaces the 401 verdict left by the signed-out case, so that this creation gets
             // past the broker and meets the refusal of the POST below.
             google.set_create_verdict(hubtest::BrokerVerdict::authorized());
             google.fail({"/v1/documents", false, "POST"}, 1, 500,
                         R"({"error":{"code":500,"message":"Backend error","status":"INTERNAL"}})");
         },
         // The creation words every Google refusal the same way.
         "Google Slides answered 500: Backend error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.fault();
        const auto made = make(c.maker);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error(), c.message);
        // The fixture is shared by both cases and neither may leave a row, so the list must still
        // be empty after the second one too.
        EXPECT_TRUE(recent().empty());
        EXPECT_EQ(pptx_preview::take_pending_presentation(services), Json(nullptr));
    }
}

}  // namespace
