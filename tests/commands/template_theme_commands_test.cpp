// The thumbnail and theme commands of the Templates view, called by a page
// the whole way a page's call goes, against the loopback fake of Google.
#include "commands/template_theme_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch_fixture.h"
#include "gslides/client.h"
#include "slide_templates/store.h"
#include "slide_templates/theme.h"
#include "support/eventually.h"
#include "support/fake_google.h"
#include "thumb_cache/templates.h"

namespace template_theme_commands_test {

using namespace commands_test;
namespace gc = gslides::client;
namespace st = slide_templates;
using hubtest::google_fixture::deck_id;
using hubtest::google_fixture::document_id;

class TemplateThemeCommands : public DispatchTest {
   protected:
    TemplateThemeCommands() {
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        // EXPECT is used throughout because the ASSERT macros return from the function, which
        // GoogleTest does not allow in a constructor. A failure is recorded and the set-up goes
        // on.
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        gc::AccessOptions options;
        options.session_token = [] { return std::optional<std::string>("session-token"); };
        // This function and emit capture the fixture itself, so the access state may call them
        // only while the fixture is alive.
        options.service_base = [this]() -> core::Result<std::string> { return google.base_url(); };
        options.emit = [this](std::string_view event, const Json& payload) { shell.emit(event, payload); };
        // Calls meant for Google go to the same loopback server that plays the service.
        options.endpoints = gc::GoogleEndpoints::loopback(google.base_url());
        states->manage(std::make_shared<gc::Access>(std::move(options)));
        // Saves one template of each kind, g1 for slides and d1 for a document. Their file ids are
        // those of the loaded fixtures, so a command given "g1" has to look up the deck's id
        // before it can ask the fake for it.
        const auto saved = st::update_store([](st::File& file) -> core::Result<bool> {
            st::SlideTemplate slides;
            slides.id = "g1";
            slides.name = "Deck";
            slides.url = "https://docs.google.com/presentation/d/" + std::string(deck_id) + "/edit";
            slides.presentation_id = deck_id;
            file.google_slides.push_back(slides);
            st::DocTemplate doc;
            doc.id = "d1";
            doc.name = "Memo";
            doc.url = "https://docs.google.com/document/d/" + std::string(document_id) + "/edit";
            doc.document_id = document_id;
            file.google_docs.push_back(doc);
            return true;
        });
        EXPECT_TRUE(saved.ok()) << saved.error();
        page = open("hub");
    }

    hubtest::FakeGoogle google;
    std::shared_ptr<platform::RecordingDriver> page;
};

TEST_F(TemplateThemeCommands, thumbnails_answer_raw_png_bytes_and_announce_a_newer_picture) {
    struct Case {
        // The commands take id, the template's own; the picture cache goes by kind and file_id.
        // Both are needed to call a command and then reach its cached picture.
        std::string command, id, kind, file_id;
    };
    const std::vector<Case> cases = {
        {"slide_template_thumbnail", "g1", "slides", deck_id},
        {"doc_template_thumbnail", "d1", "docs", document_id},
    };
    // Runs on across the cases, because the page keeps the events of the first one: the first pass
    // waits for 1 event and the second for 2. Starting again at 1 would let the second pass go
    // ahead on the old event.
    std::size_t updates = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Nothing cached: fetched from Google and answered as bytes, not JSON.
        const auto fetched = page->invoke(c.command, {{"id", c.id}});
        ASSERT_TRUE(fetched.ok()) << *fetched.error;
        ASSERT_TRUE(fetched.bytes.has_value());
        EXPECT_FALSE(fetched.json.has_value());
        // The eight-byte PNG signature. It contains no zero byte, so the literal is compared in
        // full.
        EXPECT_TRUE(fetched.bytes->starts_with("\x89PNG\r\n\x1a\n"));

        // An outdated picture is answered as it is, then replaced.
        const auto paths = thumb_cache::template_paths(c.kind, c.file_id);
        ASSERT_TRUE(paths.ok()) << paths.error();
        // "OLD" cannot be mistaken for the fetched PNG, and the revision stored with it differs
        // from the file's current one, which makes the picture outdated.
        thumb_cache::write_template(paths->picture, "OLD", paths->revision, "an-older-revision");
        const auto cached = page->invoke(c.command, {{"id", c.id}});
        ASSERT_TRUE(cached.ok()) << *cached.error;
        EXPECT_EQ(cached.bytes, std::optional<std::string>("OLD"));
        ASSERT_TRUE(page->wait_for_events("template-thumb-updated", ++updates));
        EXPECT_EQ(page->events_named("template-thumb-updated").back(), (Json{{"id", c.id}, {"kind", c.kind}}));
        const std::string key = c.kind + ":" + c.file_id;
        // The event may arrive while the refresh still holds its key. Claiming the key succeeds
        // only after the refresh has let go, and it is given back at once so that the next command
        // is not kept from using it.
        ASSERT_TRUE(hubtest::eventually([&] {
            if (!thumb_cache::begin_refresh(key)) return false;
            thumb_cache::end_refresh(key);
            return true;
        }));
        const auto fresh = page->invoke(c.command, {{"id", c.id}});
        ASSERT_TRUE(fresh.ok()) << *fresh.error;
        // Equal to the first fetch, so the refresh replaced "OLD" in the cache and did not merely
        // announce a change.
        EXPECT_EQ(fresh.bytes, fetched.bytes);

        const auto missing = page->invoke(c.command, {{"id", c.id + "x"}});
        EXPECT_EQ(missing.error, std::optional<std::string>("That template is no longer saved."));
    }
}

TEST_F(TemplateThemeCommands, set_colours_answer_null_and_the_scheme_reads_them_back) {
    Json colors = Json::object();
    // In the order in which the scheme command answers, so a position here is a position in the
    // expected list: ACCENT1 is at 4 and ACCENT6 at 9.
    const char* names[] = {"DARK1",   "LIGHT1",  "DARK2",   "LIGHT2",  "ACCENT1",   "ACCENT2",
                           "ACCENT3", "ACCENT4", "ACCENT5", "ACCENT6", "HYPERLINK", "FOLLOWED_HYPERLINK"};
    // Untidy on purpose: between setting and reading back, the spaces are trimmed and the digits
    // put in upper case, giving "#1A1A1A".
    for (const char* name : names) colors[name] = " #1a1A1a ";
    // The doubled sign must collapse to one, giving "#4472C4". This is also the only color that
    // differs, so a scheme in the wrong order would show.
    colors["ACCENT1"] = "##4472c4";
    const auto set = page->invoke("presentation_template_set_theme_colors", {{"id", "g1"}, {"colors", colors}});
    ASSERT_TRUE(set.ok()) << *set.error;
    // An optional that holds a JSON null, which is not the same as an answer without JSON.
    EXPECT_EQ(set.json, std::optional<Json>(Json(nullptr)));

    const auto scheme = page->invoke("presentation_template_theme_scheme", {{"id", "g1"}});
    ASSERT_TRUE(scheme.ok()) << *scheme.error;
    std::vector<std::string> expected(12, "#1A1A1A");
    expected[4] = "#4472C4";
    EXPECT_EQ(scheme.json, std::optional<Json>(Json(expected)));
    const auto accents = page->invoke("presentation_template_theme_colors", {{"id", "g1"}});
    ASSERT_TRUE(accents.ok()) << *accents.error;
    // The accents are positions 4 up to but not including 10 of the scheme, six colors that start
    // with the one that differs.
    EXPECT_EQ(accents.json,
              std::optional<Json>(Json(std::vector<std::string>(expected.begin() + 4, expected.begin() + 10))));

    // The other eleven colors are still valid. One missing name is enough to refuse the set, and
    // the text says which.
    colors.erase("ACCENT3");
    const auto refused = page->invoke("presentation_template_set_theme_colors", {{"id", "g1"}, {"colors", colors}});
    EXPECT_EQ(refused.error, std::optional<std::string>("The theme needs a color for ACCENT3."));
}

TEST_F(TemplateThemeCommands, the_theme_commands_answer_json_or_their_texts) {
    const auto theme = page->invoke("presentation_template_theme", {{"id", "g1"}});
    ASSERT_TRUE(theme.ok()) << *theme.error;
    ASSERT_TRUE(theme.json.has_value());
    // Compared with the fake's own deck, so the masters must pass through the command unchanged.
    EXPECT_EQ((*theme.json)["masters"], (*google.presentation(deck_id))["masters"]);

    const auto blank_theme = page->invoke("presentation_template_theme", {{"id", "blank"}});
    EXPECT_EQ(blank_theme.error, std::optional<std::string>("Only Google Slides templates show their theme here."));
    // The same id that has no theme to show does have colors: for "blank" the answer is the
    // library's own list and not an error.
    const auto blank_colors = page->invoke("presentation_template_theme_colors", {{"id", "blank"}});
    ASSERT_TRUE(blank_colors.ok()) << *blank_colors.error;
    EXPECT_EQ(blank_colors.json, std::optional<Json>(Json(st::colors())));
    const auto font = page->invoke("presentation_template_theme_font", {{"id", "g1"}});
    ASSERT_TRUE(font.ok()) << *font.error;
    // Checked first because get<std::string>() throws on any other JSON type, which would end the
    // test without a useful message.
    ASSERT_TRUE(font.json.has_value() && font.json->is_string());
    // The expected font is worked out from the fake's deck by the library. The fallback "?" avoids
    // reading an empty optional should the deck name no font.
    EXPECT_EQ(font.json->get<std::string>(), st::slides_theme_font(*google.presentation(deck_id)).value_or("?"));
    // Neither built in nor saved, so unlike "blank" it gets the text for a template that is gone.
    const auto unknown = page->invoke("presentation_template_theme_font", {{"id", "nope"}});
    EXPECT_EQ(unknown.error, std::optional<std::string>("That template is no longer saved."));
}

}  // namespace template_theme_commands_test
