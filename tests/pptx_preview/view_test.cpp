// Bringing files into the presentation view: openings, the pending request,
// activation and the active presentation.
#include "pptx_preview/view.h"

#include "popover/popover.h"
#include "pptx_file/package_support.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/recent.h"
#include "preview_fixture.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace preview_test {
namespace {

// Adds two helpers to PreviewTest: bytes of a deck the package reader accepts, and the id at the
// top of the recent list, which shows whether an opening listed its file.
class View : public PreviewTest {
protected:
    // The deck has one slide, so a test that opens it under a .pptx name can expect a slide count
    // of 1. Its bytes also serve under another extension to show that the name decides the kind.
    std::string deck_bytes() { return package_test::small_deck().to_bytes().value(); }
    // Gives the bare id, without the "pptx-file:" prefix that references carry, or an empty string
    // when nothing is listed. The id is copied out while the lock is still held, so the result
    // stays valid after the lock goes.
    std::string first_id() {
        auto held = record.lock();
        const auto& list = pptx_preview::recent_mut(*held);
        return list.empty() ? "" : list.front().id;
    }
};

// Follows one opening through its result, the recent list, the events and the pending request. The
// expected id and path come from the canonical path, so a temporary directory reached through a
// symlink still matches.
TEST_F(View, an_opening_lists_the_file_leaves_its_request_and_tells_the_windows_in_order) {
    const fs::path deck = file("Q3.pptx", deck_bytes());
    // Slide 3 is asked for although the deck has one slide. The opening succeeds and the request
    // below still says 3, so the number is passed on without a check against the slide count.
    const auto opened = pptx_preview::open_presentation_preview_inner(app, deck, 3, /*focus=*/false);
    ASSERT_TRUE(opened.ok()) << opened.error();
    const std::string id = pptx_preview::preview_id(fs::canonical(deck));
    EXPECT_EQ(opened->slides, 1u);
    EXPECT_EQ(opened->preview_ref, "pptx-file:" + id);
    EXPECT_EQ(opened->file_path, fs::canonical(deck).string());
    EXPECT_FALSE(opened->reused);
    EXPECT_EQ(first_id(), id);

    // The same object is expected both in the event and as the pending request, so a window that
    // hears the event and one that asks later get the same answer.
    const Json request{{"preview_ref", "pptx-file:" + id}, {"slide", 3}};
    // The list event comes first, so the file is already listed when a window is told to show it.
    EXPECT_EQ(heard_names(), (std::vector<std::string>{"recent-presentations-changed", "presentation-open"}));
    EXPECT_EQ(heard("presentation-open"), std::vector<Json>{request});
    // An agent's preview shows the hub window without taking the user's focus.
    const auto hub = popover::pooled_label(windows, popover::kControlPanelKind);
    ASSERT_TRUE(hub);
    EXPECT_TRUE(shell.window_info(*hub)->visible);
    EXPECT_EQ(shell.activations(), 0);

    // Taking the request also clears it, which is why the second call gives null. A window that
    // asks twice does not open the file twice.
    EXPECT_EQ(pptx_preview::take_pending_presentation(services), request);
    EXPECT_EQ(pptx_preview::take_pending_presentation(services), Json(nullptr));
}

// The deck must be opened and then activated before the second opening, because reuse is reported
// for the file that the view is showing.
TEST_F(View, opening_the_shown_file_again_reuses_the_view_and_tells_the_windows_again) {
    const fs::path deck = file("deck.pptx", deck_bytes());
    // A second listed file gives the deck something to lose the top place to; with one entry the
    // check that it is back on top would hold by itself.
    listed(file("other.pptx", deck_bytes()));
    ASSERT_TRUE(pptx_preview::open_presentation_preview_inner(app, deck, std::nullopt, false).ok());
    const std::string reference = "pptx-file:" + first_id();
    ASSERT_TRUE(pptx_preview::activate_presentation(app, reference).ok());
    // Listing the other file again moves it above the deck, so the next opening has to bring the
    // deck back up.
    listed(dir / "other.pptx");

    const auto again = pptx_preview::open_presentation_preview_inner(app, deck, std::nullopt, /*focus=*/true);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_TRUE(again->reused);
    EXPECT_EQ("pptx-file:" + first_id(), reference) << "back on top";
    // An opening without a slide writes null rather than leaving the key out, and a reused view
    // still gets its own event.
    EXPECT_EQ(heard("presentation-open"), (std::vector<Json>{{{"preview_ref", reference}, {"slide", nullptr}},
                                                             {{"preview_ref", reference}, {"slide", nullptr}}}));
    // Two openings are expected to give two list events; the direct calls to listed and the
    // activation add none.
    EXPECT_EQ(heard("recent-presentations-changed").size(), 2u);
    // With focus the Hub comes forward on the main thread.
    EXPECT_TRUE(hubtest::eventually([&] { return shell.activations() > 0; }));
}

// The cases also fix the order of the checks. "notes.txt" is both relative and of the wrong kind
// and is answered for its kind, so the kind is checked before the path; then come existence, being
// a regular file, and the content.
TEST_F(View, an_opening_refuses_what_the_view_cannot_show) {
    const fs::path fake_deck = file("fake.pptx", "not a zip");
    // These three bytes begin like a zip signature, which has four, so a match on a part of it is
    // not enough.
    const fs::path fake_sheet = file("fake.xlsx", "PK\x03");
    file("notes.txt", "text");
    fs::create_directory(dir / "folder.docx");
    // The path is kept as the fixture gives it, because refusals made before the file's content is
    // read repeat the caller's spelling, while the two content refusals name the canonical path.
    const std::string root = dir.path().string();
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"budget.xlsx", "file_path must be absolute; got budget.xlsx."},
        {"notes.txt", "notes.txt is not a .pptx, .xlsx, .docx, .doc, .odt, .rtf or .md file."},
        {root + "/notes.txt", root + "/notes.txt is not a .pptx, .xlsx, .docx, .doc, .odt, .rtf or .md file."},
        {"deck.pptx", "file_path must be absolute; got deck.pptx."},
        {root + "/gone.pptx", "No file exists at " + root + "/gone.pptx."},
        {root + "/gone.md", "No file exists at " + root + "/gone.md."},
        {root + "/folder.docx", root + "/folder.docx is not a file."},
        {fake_deck.string(), fs::canonical(fake_deck).string() +
                                 " is not an Office file (.pptx, .xlsx, .docx and .odt files are zip archives)."},
        {fake_sheet.string(), fs::canonical(fake_sheet).string() +
                                  " is not an Office file (.pptx, .xlsx, .docx and .odt files are zip archives)."},
    };
    for (const auto& c : cases) {
        const auto opened = pptx_preview::open_presentation_preview_inner(app, c.path, std::nullopt, false);
        ASSERT_FALSE(opened.ok()) << c.path;
        EXPECT_EQ(opened.error(), c.error);
    }
    // Checked once after the loop, since a trace left by one refused case would still be there: no
    // list entry, no event and no pending request.
    EXPECT_EQ(first_id(), "") << "nothing listed";
    EXPECT_TRUE(heard_names().empty());
    EXPECT_EQ(pptx_preview::take_pending_presentation(services), Json(nullptr));
}

// Here the files carry a supported extension and start like zip archives, so the refusal has to
// come from reading the package and not from the signature check.
TEST_F(View, an_opening_refuses_a_deck_the_package_reader_refuses_in_its_words) {
    std::string truncated = deck_bytes();
    // An end of central directory record without a comment is 22 bytes long, so this cut removes
    // exactly that record and leaves the start of the archive intact.
    truncated.resize(truncated.size() - 22);  // the end record is gone
    // Each of the two entries unpacks to 300 MB, below the 512 MB allowed for one part. The error
    // names zero2.bin, so it is the sum of 600 MB that passes a limit, at the second entry.
    const std::string bomb = package_test::archive_bytes(
        {{"entries", {package_test::kPresentationEntry, {{"name", "ppt/media/zero{}.bin"}, {"zeros", 300 << 20}, {"count", 2}}}}});
    const std::string outside = package_test::archive_bytes(
        {{"entries", {package_test::kPresentationEntry, {{"name", "../../x"}, {"text", "x"}}}}});
    const struct {
        const char* name;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"truncated.pptx", truncated, "not a PowerPoint package (.pptx files are zip archives): "},
        {"bomb.pptx", bomb, "ppt/media/zero2.bin unpacks to more than Hub opens (512 MB per part, "},
        {"outside.pptx", outside, "the package has an entry named \"../../x\" outside its root."},
    };
    for (const auto& c : cases) {
        const auto opened = pptx_preview::open_presentation_preview_inner(app, file(c.name, c.bytes), std::nullopt, false);
        ASSERT_FALSE(opened.ok()) << c.name;
        // The prefix pins the reason for the refusal. The comparison with Package::read below then
        // pins the full text, so the rest of the wording may change in the reader without a change
        // here.
        EXPECT_TRUE(opened.error().starts_with(c.error)) << opened.error();
        const auto read = pptx_file::Package::read(c.bytes);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(opened.error(), read.error()) << "the editing tools' words";
    }
    EXPECT_EQ(first_id(), "") << "nothing listed";
    EXPECT_TRUE(heard_names().empty());
}

// The workbook row holds the bytes of a real deck and still has no slide count, so the extension
// decides and not the content. The .doc, .rtf and .md rows hold no zip data and open all the same.
TEST_F(View, counts_slides_only_for_decks_and_checks_only_zip_kinds_for_the_signature) {
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::uint32_t> slides;
    } cases[] = {
        {"one.pptx", deck_bytes(), 1u},
        {"sheet.xlsx", deck_bytes(), std::nullopt},
        {"old.doc", "\xD0\xCF\x11\xE0 compound file", std::nullopt},
        {"letter.rtf", "{\\rtf1 hi}", std::nullopt},
        {"notes.md", "# Notes", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto opened = pptx_preview::open_presentation_preview_inner(app, file(c.name, c.bytes), std::nullopt, false);
        ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.error();
        EXPECT_EQ(opened->slides, c.slides) << c.name;
    }
}

TEST_F(View, the_open_file_dialog_offers_the_shown_kinds_and_opens_the_choice) {
    // One answer for each dialog, in order: an empty path for a cancel, a deck, and a file of a
    // kind that the view does not show. A fourth dialog would make at() throw.
    std::vector<fs::path> answers{{}, file("deck.pptx", deck_bytes()), file("notes.txt", "x")};
    std::size_t asked = 0;
    shell.set_file_dialog_policy([&](const platform::FileDialog&) {
        const auto answer = answers.at(asked++);
        return answer.empty() ? platform::FileDialogAnswer{} : platform::FileDialogAnswer{answer};
    });

    EXPECT_TRUE(pptx_preview::open_presentation_from_dialog(app).ok()) << "a cancel is no failure";
    EXPECT_EQ(pptx_preview::take_pending_presentation(services), Json(nullptr));
    EXPECT_TRUE(pptx_preview::open_presentation_from_dialog(app).ok());
    EXPECT_EQ(pptx_preview::take_pending_presentation(services)["preview_ref"], "pptx-file:" + first_id());
    // The filters do not replace the check on the chosen file: a dialog can still return another
    // kind, and it gets the same refusal as a path passed in directly.
    EXPECT_EQ(pptx_preview::open_presentation_from_dialog(app).error(),
              answers[2].string() + " is not a .pptx, .xlsx, .docx, .doc, .odt, .rtf or .md file.");

    const auto shown = shell.shown_file_dialogs();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].dialog.kind, platform::FileDialogKind::open_file);
    // Copied into pairs of plain strings so that one comparison covers names, extensions and their
    // order. The first filter is the union of the four that follow.
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    for (const auto& filter : shown[0].dialog.filters) filters.emplace_back(filter.name, filter.extensions);
    EXPECT_EQ(filters, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                           {"Presentation, spreadsheet, document or Markdown",
                            {"pptx", "xlsx", "docx", "doc", "odt", "rtf", "md", "markdown"}},
                           {"PowerPoint presentation", {"pptx"}},
                           {"Excel workbook", {"xlsx"}},
                           {"Word document", {"docx", "doc", "odt", "rtf"}},
                           {"Markdown", {"md", "markdown"}},
                       }));
}

// ---------------------------------------------------------------- Google files

TEST_F(View, a_google_file_opens_is_activated_and_is_known_to_be_on_screen) {
    const auto opened = pptx_preview::open_google_file(app, "1Doc", "", true, 2, false);
    ASSERT_TRUE(opened.ok()) << opened.error();
    // The value inside the result tells whether the view was reused. It is false here and true in
    // the last line of the test, once the document has been activated.
    EXPECT_FALSE(*opened);
    EXPECT_EQ(heard_names(), (std::vector<std::string>{"recent-presentations-changed", "presentation-open"}));
    EXPECT_EQ(pptx_preview::take_pending_presentation(services), (Json{{"preview_ref", "gdocs:1Doc"}, {"slide", 2}}));

    const auto shown = pptx_preview::activate_presentation(app, "gdocs:1Doc");
    ASSERT_TRUE(shown.ok()) << shown.error();
    EXPECT_EQ(*shown, (Json{{"exists", true},
                            {"file_name", ""},
                            {"file_path", "https://docs.google.com/document/d/1Doc/edit"},
                            {"kind", "google_docs"},
                            {"preview_ref", "gdocs:1Doc"}}));
    // Document ids are compared with their case, so "1doc" is another document than "1Doc".
    EXPECT_TRUE(pptx_preview::google_deck_on_screen("1Doc", record));
    EXPECT_FALSE(pptx_preview::google_deck_on_screen("1doc", record));
    // The active presentation is a reference with a local path, and a Google file has no such
    // path, so there is none although the document is on screen.
    EXPECT_EQ(pptx_preview::active_presentation(record), std::nullopt);
    EXPECT_TRUE(*pptx_preview::open_google_file(app, "1Doc", "Plan", true, std::nullopt, false)) << "reused";
}

// ---------------------------------------------------------------- activation

TEST_F(View, activation_clears_the_pending_request_and_makes_a_deck_the_active_presentation) {
    const fs::path deck = file("deck.pptx", deck_bytes());
    ASSERT_TRUE(pptx_preview::open_presentation_preview_inner(app, deck, std::nullopt, false).ok());
    const std::string id = first_id();
    // Activation accepts the bare id as well as the prefixed reference. Its answer repeats the
    // form it was given, while active_presentation below gives the prefixed form.
    const auto shown = pptx_preview::activate_presentation(app, id);
    ASSERT_TRUE(shown.ok()) << shown.error();
    EXPECT_EQ(*shown, (Json{{"exists", true},
                            {"file_name", "deck.pptx"},
                            {"file_path", fs::canonical(deck).string()},
                            {"kind", "presentation"},
                            {"preview_ref", id}}));
    EXPECT_EQ(pptx_preview::take_pending_presentation(services), Json(nullptr));
    EXPECT_EQ(pptx_preview::active_presentation(record),
              std::make_pair("pptx-file:" + id, fs::canonical(deck)));

    // A workbook in the view is no deck for the file head.
    const std::string sheet = listed(file("sheet.xlsx", "PK"));
    ASSERT_TRUE(pptx_preview::activate_presentation(app, sheet).ok());
    EXPECT_EQ(pptx_preview::active_presentation(record), std::nullopt);
    pptx_preview::deactivate_presentation(services);
    EXPECT_EQ(pptx_preview::active_presentation(record), std::nullopt);
}

TEST_F(View, a_failed_activation_leaves_the_view_as_it_was) {
    const fs::path deck = file("deck.pptx", deck_bytes());
    // Listed through the fixture because an opening would refuse a .png; this gives an entry that
    // is in the list but cannot be shown.
    const std::string chart = listed(file("chart.png", "png"));
    ASSERT_TRUE(pptx_preview::open_presentation_preview_inner(app, deck, std::nullopt, false).ok());
    ASSERT_TRUE(pptx_preview::activate_presentation(app, first_id()).ok());
    // The activation above cleared the first request, so the deck is opened again with slide 4.
    // That leaves a request which a failed activation could wrongly take away.
    ASSERT_TRUE(pptx_preview::open_presentation_preview_inner(app, deck, 4, false).ok());

    EXPECT_EQ(pptx_preview::activate_presentation(app, "pptx-file:0000000000").error(),
              "That file is not in Recent files.");
    EXPECT_EQ(pptx_preview::activate_presentation(app, chart).error(),
              fs::canonical(dir / "chart.png").string() +
                  " is not a presentation, spreadsheet, document or Markdown file.");
    EXPECT_EQ(pptx_preview::take_pending_presentation(services)["slide"], 4);
    EXPECT_EQ(pptx_preview::active_presentation(record)->second, fs::canonical(deck));
}

TEST_F(View, removing_the_shown_file_from_the_list_empties_the_view) {
    const std::string deck = listed(file("deck.pptx", deck_bytes()));
    ASSERT_TRUE(pptx_preview::activate_presentation(app, deck).ok());
    // The file was activated by its bare id and is removed by its prefixed reference, so both
    // forms must lead to the same entry.
    pptx_preview::remove_recent_presentation(shell, services, "pptx-file:" + deck);
    EXPECT_EQ(pptx_preview::active_presentation(record), std::nullopt);
    auto held = record.lock();
    // The field itself is read because active_presentation also gives nothing for a shown
    // workbook, so its empty answer alone does not prove that the view is empty.
    EXPECT_FALSE(held->active.has_value());
}

}  // namespace
}  // namespace preview_test
