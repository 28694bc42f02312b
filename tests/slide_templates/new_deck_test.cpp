/*
 * Covers the two steps of making a PowerPoint file from a template: prepare_package, which checks
 * a deck and turns a template package into a presentation, and create_pptx, which picks a
 * template, writes the target and records it. The decks are built from the Blank deck by editing
 * its parts, apart from one test that needs decks from a corpus. The create_pptx tests run in a
 * temporary home with a temporary target folder, and collect the paths handed to the remember
 * callback. After a failure they check what is on disk as well as the message, because a refused
 * call must leave other files alone.
 */
#include "slide_templates/new_deck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "pptx_file/package.h"
#include "pptx_file/write_atomic.h"
#include "slide_templates/blank_deck.h"
#include "slide_templates/lookup.h"
#include "slide_templates/store.h"
#include "support/env.h"
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;

// The content type of the main part is what tells a presentation from a template package. The
// tests look for these strings in [Content_Types].xml.
constexpr std::string_view kPresentationType =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
constexpr std::string_view kTemplateType =
    "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml";

// The Blank deck with one more slide, made a template package (or not).
std::string two_slide_deck(bool as_template) {
    // A slide has to be entered in several places to be part of a deck: the slide list, the
    // relationships of the presentation, the content types, and its own part with its own
    // relationships. The steps below add slide 2 to each of them.
    auto package = pptx_file::Package::read(slide_templates::blank_pptx_bytes());
    EXPECT_TRUE(package.ok());
    std::string presentation(*package->part_str("ppt/presentation.xml"));
    // The searched text has to match the Blank deck's XML to the letter. If that deck changes its
    // slide id or relationship id, this must follow, or the new slide never gets into the list.
    presentation = core::replace_all(presentation, R"(<p:sldId id="256" r:id="rId2"/>)",
                                     R"(<p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId9"/>)");
    package->set_part("ppt/presentation.xml", presentation);
    std::string rels(*package->part_str("ppt/_rels/presentation.xml.rels"));
    // The Id has to be the rId9 used in the slide list above, as that is how the presentation
    // finds slide2.xml.
    rels = core::replace_all(rels, "</Relationships>",
                             "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                             "relationships/slide\" Target=\"slides/slide2.xml\"/></Relationships>");
    package->set_part("ppt/_rels/presentation.xml.rels", rels);
    package->set_part("ppt/slides/slide2.xml", std::string(*package->part_str("ppt/slides/slide1.xml")));
    package->set_part("ppt/slides/_rels/slide2.xml.rels",
                      std::string(*package->part_str("ppt/slides/_rels/slide1.xml.rels")));
    std::string types(*package->part_str("[Content_Types].xml"));
    types = core::replace_all(types, "</Types>",
                              "<Override PartName=\"/ppt/slides/slide2.xml\" ContentType=\"application/"
                              "vnd.openxmlformats-officedocument.presentationml.slide+xml\"/></Types>");
    // Swapping the type is the only difference between the two variants, so a test that compares
    // them sees nothing but the effect of the template type.
    if (as_template) types = core::replace_all(types, kPresentationType, kTemplateType);
    package->set_part("[Content_Types].xml", types);
    auto bytes = package->to_bytes();
    EXPECT_TRUE(bytes.ok());
    return *bytes;
}

// Reads the types back out of the packed bytes, so a test sees what was really written and not a
// package still in memory.
std::string content_types_of(const std::string& bytes) {
    auto package = pptx_file::Package::read(bytes);
    EXPECT_TRUE(package.ok());
    return std::string(*package->part_str("[Content_Types].xml"));
}

TEST(PreparePackage, turns_a_template_package_into_a_presentation) {
    auto prepared = slide_templates::prepare_package(two_slide_deck(true));
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    EXPECT_EQ(prepared->slides, 2u);
    const std::string types = content_types_of(prepared->bytes);
    // Both checks are needed: the template type must be gone, and the presentation type must have
    // taken its place, not merely been left out.
    EXPECT_EQ(types.find(kTemplateType), std::string::npos);
    EXPECT_NE(types.find(kPresentationType), std::string::npos);
}

TEST(PreparePackage, keeps_a_presentation_byte_for_byte) {
    // Decks written by other programs, so that repacking would show.
    HUB_NEED("corpus/pptx");
    std::size_t kept = 0;
    for (const fs::path& deck : peers::corpus_decks()) {
        const std::string original = hubtest::read_file(deck);
        auto prepared = slide_templates::prepare_package(original);
        // Decks that prepare_package refuses are skipped, as this test is only about those it
        // accepts.
        if (!prepared.ok()) continue;
        // A template package would rightly be changed, so finding one among the corpus decks means
        // the input does not suit this test.
        ASSERT_EQ(content_types_of(original).find(kTemplateType), std::string::npos) << deck;
        EXPECT_TRUE(prepared->bytes == original) << deck;
        ++kept;
    }
    // Guards against passing without having compared anything, for instance if every deck had been
    // refused and skipped.
    EXPECT_GT(kept, 10u);
}

TEST(PreparePackage, refuses_what_is_no_deck_or_has_no_slides) {
    auto blank = pptx_file::Package::read(slide_templates::blank_pptx_bytes());
    ASSERT_TRUE(blank.ok());
    std::string presentation(*blank->part_str("ppt/presentation.xml"));
    // Removes the whole slide list, leaving a readable package with a presentation part but no
    // slides. That gets it past the earlier checks to the one for slides.
    blank->set_part("ppt/presentation.xml",
                    core::replace_all(presentation, R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>)", ""));
    const std::string slideless = *blank->to_bytes();
    // A proper zip package that lacks ppt/presentation.xml, so it passes the zip check and fails
    // at the next one.
    pptx_file::Package no_presentation;
    no_presentation.set_part("word/document.xml", std::string("<w:document/>"));
    const std::string not_a_deck = *no_presentation.to_bytes();

    struct Case {
        std::string name;
        std::string bytes;
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"not a zip", "plain text", "This file is not a PowerPoint package (.pptx files are zip archives): "},
        {"zip without a presentation", not_a_deck,
         "This file is the package has no ppt/presentation.xml, so it is not a presentation."},
        {"no slides", slideless, "This presentation has no slides. Add at least one slide, then add it again."},
    };
    for (const Case& c : cases) {
        auto prepared = slide_templates::prepare_package(c.bytes);
        ASSERT_FALSE(prepared.ok()) << c.name;
        // Only the start is compared, because the first message goes on with the details of the
        // zip error.
        EXPECT_TRUE(prepared.error().starts_with(c.message_start)) << c.name << ": " << prepared.error();
    }
}

// Gives each test its own store, its own target folder and a list of the paths that create_pptx
// reported as made.
class CreatePptx : public ::testing::Test {
   protected:
    hubtest::IsolatedHome home;
    hubtest::TempDir dir;
    std::vector<fs::path> remembered;

    slide_templates::RememberFile remember() {
        // The callback holds a pointer to the fixture, so it must not be called after the test has
        // ended.
        return [this](const fs::path& path) { remembered.push_back(path); };
    }

    // A saved PowerPoint template with its file.
    void save_pptx(const std::string& id, const std::string& name, const std::string& bytes, std::uint64_t slides) {
        // The deck is stored under the path derived from the id, and the record carries the same
        // id. That id is the only link between the two.
        auto stored = slide_templates::stored_pptx(id);
        ASSERT_TRUE(stored.ok());
        hubtest::write_file(*stored, bytes);
        ASSERT_TRUE(slide_templates::update_store([&](slide_templates::File& store) -> core::Result<bool> {
                        slide_templates::PptxTemplate record;
                        record.id = id;
                        record.name = name;
                        record.slides = slides;
                        store.powerpoint.push_back(record);
                        return true;
                    }).ok());
    }

    // Adds a Google template for each name that is not empty, so a table row can leave a kind out
    // by passing "".
    void save_google(const std::string& slides_name, const std::string& docs_name) {
        ASSERT_TRUE(slide_templates::update_store([&](slide_templates::File& store) -> core::Result<bool> {
                        if (!slides_name.empty()) {
                            store.google_slides.push_back({"s1", slides_name, "https://x", "p1", {}, {}});
                        }
                        if (!docs_name.empty())
                            store.google_docs.push_back({"d1", docs_name, "https://y", "q1", {}, {}});
                        return true;
                    }).ok());
    }
};

TEST_F(CreatePptx, refuses_a_bad_target_before_anything_is_looked_up) {
    // A folder whose name ends in .pptx gets past the extension check, so the row below reaches
    // the check for folders.
    fs::create_directories(dir / "deck.pptx");
    hubtest::write_file(dir / "there.pptx", "old");
    struct Case {
        std::string name;
        fs::path path;
        std::string expected;
    };
    const std::string root = dir.path().string();
    const std::vector<Case> cases = {
        {"relative", "decks/a.pptx", "file_path must be absolute; got decks/a.pptx."},
        {"template extension", dir / "a.potx", "file_path must end in .pptx; got " + root + "/a.potx."},
        {"no extension", dir / "a", "file_path must end in .pptx; got " + root + "/a."},
        {"folder", dir / "deck.pptx", root + "/deck.pptx is a folder."},
        // An unknown template on an existing path reports the existing file.
        {"existing", dir / "there.pptx",
         root + "/there.pptx already exists. Choose another file_path, or pass overwrite: true to replace it."},
    };
    for (const Case& c : cases) {
        // The template name is unknown in every row. Getting the message about the target each
        // time proves that the target is checked before the template is looked up.
        auto made = slide_templates::create_pptx(remember(), std::string("No such template"), c.path, false);
        ASSERT_FALSE(made.ok()) << c.name;
        EXPECT_EQ(made.error(), c.expected) << c.name;
    }
    EXPECT_EQ(hubtest::read_file(dir / "there.pptx"), "old");
    EXPECT_TRUE(remembered.empty());
}

TEST_F(CreatePptx, writes_the_blank_deck_remembers_the_file_and_records_its_origin) {
    // The folders do not exist yet and the extension is in capitals, so creating parents and
    // accepting .PPTX are tested along the way.
    const fs::path target = dir / "new" / "folder" / "Deck.PPTX";
    for (const std::optional<std::string>& name :
         {std::optional<std::string>(), std::optional<std::string>(" bLaNk ")}) {
        // Overwrite has to be true because the second round writes to the file left by the first.
        // No name and " bLaNk " must both lead to the built-in deck.
        auto made = slide_templates::create_pptx(remember(), name, target, true);
        ASSERT_TRUE(made.ok()) << made.error();
        const std::string canonical = fs::canonical(target).string();
        EXPECT_EQ(made->dump(), core::Json({{"file_path", canonical}, {"slides", 1}, {"template", "Blank"}}).dump());
        EXPECT_EQ(hubtest::read_file(target), slide_templates::blank_pptx_bytes());
        // The origin is filed under the canonical path, the same one returned as file_path, so a
        // later lookup has to use that form.
        auto origin = slide_templates::origin_of("pptx", canonical);
        ASSERT_TRUE(origin.has_value());
        EXPECT_EQ(origin->template_id, "blank");
    }
    // The callback receives the path the caller passed, once for each file made.
    EXPECT_EQ(remembered, (std::vector<fs::path>{target, target}));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The new file should have the permissions of any ordinarily created file: 0666 less the
    // umask, for example 0644 with a umask of 022. A temporary file's tighter mode must not carry
    // over to the target.
    EXPECT_EQ(
        st.st_mode & 0777, 0666 & ~[] {
            // The umask can only be read by setting it, so it is set to zero and put back at once.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
}

TEST_F(CreatePptx, copies_a_saved_template_chosen_by_name) {
    // Two slides tell this deck apart from Blank, so a silent fall back to the built-in deck would
    // show in both the count and the bytes.
    const std::string deck = two_slide_deck(false);
    save_pptx("t-1", "Quarterly Review", deck, 2);
    const fs::path target = dir / "q.pptx";
    auto made = slide_templates::create_pptx(remember(), std::string("  quarterly review "), target, false);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ((*made)["template"], "Quarterly Review");
    EXPECT_EQ((*made)["slides"], 2);
    EXPECT_EQ(hubtest::read_file(target), deck);
    EXPECT_EQ(slide_templates::origin_of("pptx", fs::canonical(target).string())->template_id, "t-1");
}

TEST_F(CreatePptx, names_what_an_unknown_or_google_name_is) {
    struct Case {
        std::string name;
        std::string slides_template;
        std::string docs_template;
        bool saved_pptx;
        std::string expected;
    };
    // In the third row the name exists as a Slides and as a Docs template, and Slides is the one
    // reported. The name is quoted as typed, with its leading space, and the PowerPoint templates
    // on offer begin with Blank even when none is saved.
    const std::vector<Case> cases = {
        {"Weekly", "", "", false, "No saved PowerPoint template \"Weekly\". Hub has Blank."},
        {"Weekly", "", "", true, "No saved PowerPoint template \"Weekly\". Hub has Blank, Board deck."},
        {" weekly", "Weekly", "WEEKLY", true,
         "\" weekly\" is a Google Slides template. Leave out file_path to copy it to Google Drive, or use a "
         "PowerPoint template: Blank, Board deck."},
        {"weekly", "", "Weekly", false,
         "\"weekly\" is a Google Docs template. Leave out file_path to copy it to Google Drive, or use a PowerPoint "
         "template: Blank."},
        // Ids are never matched as names.
        {"t-2", "", "", true, "No saved PowerPoint template \"t-2\". Hub has Blank, Board deck."},
    };
    for (const Case& c : cases) {
        // Each row gets an empty home of its own, nested in the fixture's, so templates saved for
        // one row do not appear in the next row's message.
        hubtest::IsolatedHome fresh;
        if (c.saved_pptx) save_pptx("t-2", "Board deck", slide_templates::blank_pptx_bytes(), 1);
        save_google(c.slides_template, c.docs_template);
        auto made = slide_templates::create_pptx(remember(), c.name, dir / "out.pptx", false);
        ASSERT_FALSE(made.ok()) << c.expected;
        EXPECT_EQ(made.error(), c.expected);
    }
    EXPECT_FALSE(fs::exists(dir / "out.pptx"));
}

TEST_F(CreatePptx, a_saved_template_whose_file_is_gone_writes_nothing) {
    save_pptx("t-3", "Gone", slide_templates::blank_pptx_bytes(), 1);
    // Leaves the record in place without its file, so the template is found by name and the
    // failure comes only when its deck is read.
    fs::remove(*slide_templates::stored_pptx("t-3"));
    auto made = slide_templates::create_pptx(remember(), std::string("Gone"), dir / "gone" / "x.pptx", false);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), "Hub's copy of \"Gone\" is missing. Remove it and add the file again.");
    // Not even the parent folder may be left behind when the template's deck cannot be read.
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST_F(CreatePptx, overwrite_replaces_an_existing_file) {
    hubtest::write_file(dir / "old.pptx", "old bytes");
    auto made = slide_templates::create_pptx(remember(), std::nullopt, dir / "old.pptx", true);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(hubtest::read_file(dir / "old.pptx"), slide_templates::blank_pptx_bytes());
}

TEST_F(CreatePptx, never_replaces_a_file_that_appears_after_the_check) {
    const fs::path target = dir / "race.pptx";
    // Another program writes the file while ours is being written.
    pptx_file::testing::observe_written([&](const fs::path&) { hubtest::write_file(target, "theirs"); });
    auto made = slide_templates::create_pptx(remember(), std::nullopt, target, false);
    // The hook is cleared before the first ASSERT. If a failure returned with the hook still set,
    // later writes would call a lambda that refers to a target which no longer exists.
    pptx_file::testing::observe_written({});
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(),
              target.string() + " already exists. Choose another file_path, or pass overwrite: true to replace it.");
    EXPECT_EQ(hubtest::read_file(target), "theirs");
    // The callback must not run for a file that was not made, or the other program's file would be
    // remembered as ours.
    EXPECT_TRUE(remembered.empty());
    // No temporary file is left behind.
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path());
    EXPECT_EQ(left, (std::vector<fs::path>{target}));
}

TEST_F(CreatePptx, a_parent_that_cannot_be_made_is_reported) {
    // An ordinary file stands where a folder is needed, so creating "sub" beneath it fails.
    hubtest::write_file(dir / "plain", "a file, not a folder");
    auto made = slide_templates::create_pptx(remember(), std::nullopt, dir / "plain" / "sub" / "x.pptx", false);
    ASSERT_FALSE(made.ok());
    // The text after the colon comes from the system and can differ between platforms, so only the
    // part before it is compared.
    EXPECT_TRUE(made.error().starts_with("Could not create " + (dir / "plain" / "sub").string() + ": "))
        << made.error();
}

}  // namespace
