/*
 * Drives the operations on templates kept as files, from adding through opening and reading to
 * removal, and the opening of Google templates in a browser. An added template lives in two
 * places: a record in the store at file_path() and a copy of its bytes in the folder at
 * templates_dir(). The tests therefore check both after a success and after a refusal. Source
 * files are written to a separate temporary folder first, and recording openers stand in for the
 * desktop, so a test can compare exactly what would have been opened.
 */
#include "slide_templates/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "blank_files/blank_files.h"
#include "platform/browser_opener.h"
#include "platform/file_opener.h"
#include "pptx_file/write_atomic.h"
#include "pptx_preview/presentations.h"
#include "runtime/runtime.h"
#include "slide_templates/blank_deck.h"
#include "slide_templates/lookup.h"
#include "slide_templates/store.h"
#include "store_fixture.h"
#include "support/env.h"

namespace {

namespace fs = std::filesystem;
using namespace slide_templates;

// Records what it was asked to open; opening always succeeds.
class OpenedFiles final : public platform::FileOpener {
   public:
    // The optional second argument is ignored, so a test sees only the target, whichever of the
    // two opening methods was used.
    core::Result<int> open_and_wait(std::string_view target, std::optional<std::string_view>) override {
        record(target);
        return 0;
    }
    core::Status start(std::string_view target) override {
        record(target);
        return {};
    }
    // Returns a copy taken under the lock, so the caller can compare it while another thread may
    // still be recording.
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

   private:
    void record(std::string_view target) {
        std::lock_guard lock(mutex_);
        targets_.emplace_back(target);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
};

// Gives each test its own home, source folder, services and runtime. The order of members matters:
// presentations must exist before services is built from it, and members are destroyed in reverse
// order.
class TemplateFiles : public ::testing::Test {
   protected:
    // The constructor body runs after all members are built, so opened already holds its recorder
    // here although it is declared after services. Test and services then share the one recorder.
    TemplateFiles() { services.opener = opened; }

    fs::path chosen(const std::string& name, const std::string& bytes) {
        hubtest::write_file(picked / name, bytes);
        return picked / name;
    }
    static std::string workbook() { return *blank_files::package(blank_files::XLSX); }
    static std::string document() { return *blank_files::package(blank_files::DOCX); }
    // Reads the store from disk on each call, so a check sees what was really written and not a
    // value held in memory.
    File stored() { return load(*file_path()); }
    // Puts records in the store without going through an add, so a test can set up states such as
    // duplicate ids or a record with no file. ASSERT_TRUE needs a function that returns void.
    void keep(const File& file) { ASSERT_TRUE(save(*file_path(), file).ok()); }
    // Counts direct entries only. The iterator throws when the folder does not exist, so the
    // checks for 0 also rely on the folder being there before anything was added.
    std::size_t files_in_templates_folder() {
        const fs::path folder = *templates_dir();
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    hubtest::IsolatedHome home;
    hubtest::TempDir picked;
    pptx_preview::Presentations presentations;
    pptx_preview::Services services{presentations};
    std::shared_ptr<OpenedFiles> opened = std::make_shared<OpenedFiles>();
    // Declared last and so destroyed first, while the services and the recorder passed along with
    // it to the open calls are still alive.
    runtime::Runtime rt{runtime::RuntimeOptions{2, 4}};
};

// ------------------------------------------------------------------ PowerPoint templates

TEST_F(TemplateFiles, adds_a_deck_as_a_copy_under_a_new_id) {
    // The capital extension shows that the check of the file type ignores case, while the stored
    // file_name must keep the spelling of the source.
    const fs::path source = chosen("Quarterly Deck.PPTX", blank_pptx_bytes());
    // Both arguments carry blanks. The name must be stored as "Quarterly", and the path must be
    // trimmed before use or the file would not be found.
    auto added = pptx_templates_add("  Quarterly  ", "  " + source.string() + " ");
    ASSERT_TRUE(added.ok()) << added.error();
    // The form of a random UUID in lower case: the third group starts with 4 and the fourth with
    // 8, 9, a or b.
    EXPECT_TRUE(
        std::regex_match(added->id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << added->id;
    EXPECT_EQ(added->name, "Quarterly");
    EXPECT_EQ(added->file_name, "Quarterly Deck.PPTX");
    EXPECT_EQ(added->slides, 1u);
    EXPECT_FALSE(added->builtin);
    EXPECT_EQ(added->colors, colors());
    EXPECT_FALSE(added->chart_defaults_id);
    EXPECT_FALSE(added->shared_file);
    EXPECT_EQ(hubtest::read_file(*stored_pptx(added->id)), blank_pptx_bytes()) << "a .pptx is kept byte for byte";
    ASSERT_EQ(stored().powerpoint.size(), 1u);
    EXPECT_EQ(stored().powerpoint[0], *added);

    fs::remove(source);
    EXPECT_EQ(*pptx_template_bytes(added->id), blank_pptx_bytes()) << "the template no longer needs the file";
    EXPECT_EQ(*pptx_template_name(added->id), "Quarterly");
}

TEST_F(TemplateFiles, refuses_a_deck_for_the_first_fault_in_order) {
    const fs::path deck = chosen("deck.pptx", blank_pptx_bytes());
    const fs::path text = chosen("notes.pptx", "just some text");
    fs::create_directories(picked / "folder.potx");
    struct Case {
        std::string name;
        std::string path;
        std::string message;
    };
    // Rows can hold several faults, and the message shows which check comes first. The first row
    // has a blank name, a wrong extension and a missing file, and the name wins. A file called
    // just ".pptx" counts as having no extension, and a blank path gets the extension message, not
    // the reading one. The last row uses a good deck, so only its name can be refused.
    const std::vector<Case> cases = {
        {"   ", "/not/even/a/deck.ppt", "Give the template a name."},
        {"A", (picked / "deck.ppt").string(), "Choose a .pptx or .potx file."},
        {"A", (picked / "deck").string(), "Choose a .pptx or .potx file."},
        {"A", (picked / ".pptx").string(), "Choose a .pptx or .potx file."},
        {"A", "  ", "Choose a .pptx or .potx file."},
        {"A", "/no/such/place.pptx", "Hub could not read /no/such/place.pptx."},
        {"A", (picked / "folder.potx").string(), "Hub could not read " + (picked / "folder.potx").string() + "."},
        {"Blank", deck.string(), "A template named \"Blank\" is already saved."},
    };
    for (const auto& c : cases) {
        auto added = pptx_templates_add(c.name, c.path);
        ASSERT_FALSE(added.ok()) << c.path;
        EXPECT_EQ(added.error(), c.message);
    }
    // This file has the right extension and can be read, so only its content can cause the
    // refusal. Just the start of the message is fixed here.
    auto not_a_package = pptx_templates_add("A", text.string());
    ASSERT_FALSE(not_a_package.ok());
    EXPECT_TRUE(not_a_package.error().starts_with("This file is ")) << not_a_package.error();
    EXPECT_FALSE(fs::exists(*file_path())) << "nothing was stored";
    EXPECT_EQ(files_in_templates_folder(), 0u);
}

TEST_F(TemplateFiles, a_name_taken_by_a_google_template_stores_nothing) {
    File file;
    // Names are unique across the kinds of template and regardless of case: "Weekly" collides with
    // the Google deck "weekly", and the message quotes the saved spelling.
    file.google_slides = {templatestest::slides_template("s1", "weekly", "p1")};
    keep(file);
    auto added = pptx_templates_add("Weekly", chosen("w.pptx", blank_pptx_bytes()).string());
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), "A template named \"weekly\" is already saved.");
    EXPECT_EQ(files_in_templates_folder(), 0u);
    EXPECT_TRUE(stored().powerpoint.empty());
}

TEST_F(TemplateFiles, a_failed_store_write_leaves_the_written_file_without_a_record) {
    const fs::path store = *file_path();
    // The fault is tied to the path of the store, so the deck's own copy is still written. That
    // copy comes before the record, which is why one file remains in the folder at the end.
    pptx_file::testing::inject_fault_for(store, pptx_file::testing::FaultStep::replace);
    auto added = pptx_templates_add("Q", chosen("q.pptx", blank_pptx_bytes()).string());
    // Cleared before the first assertion, because a failing ASSERT leaves the test at once and the
    // fault would stay set.
    pptx_file::testing::inject_fault_for(store, pptx_file::testing::FaultStep::none);
    ASSERT_FALSE(added.ok());
    EXPECT_TRUE(added.error().starts_with("Could not store templates: ")) << added.error();
    EXPECT_TRUE(stored().powerpoint.empty());
    EXPECT_EQ(files_in_templates_folder(), 1u);
}

TEST_F(TemplateFiles, removes_a_deck_and_its_file_but_never_blank) {
    auto added = pptx_templates_add("Q", chosen("q.pptx", blank_pptx_bytes()).string());
    ASSERT_TRUE(added.ok()) << added.error();
    // Ids are matched exactly, unlike names: "blank" is the built-in deck, while "Blank" is simply
    // an unknown id.
    EXPECT_EQ(pptx_templates_remove("blank").error(), "Blank is built in and stays available.");
    EXPECT_EQ(pptx_templates_remove("Blank").error(), "That template is no longer saved.");
    ASSERT_TRUE(pptx_templates_remove(added->id).ok());
    EXPECT_TRUE(stored().powerpoint.empty());
    EXPECT_FALSE(fs::exists(*stored_pptx(added->id)));
    EXPECT_EQ(pptx_templates_remove(added->id).error(), "That template is no longer saved.");

    File file;
    // Two records share one id and neither has a file on disk, so a single removal has to cope
    // with both conditions.
    file.powerpoint = {templatestest::pptx_template("gone", "Gone"), templatestest::pptx_template("gone", "Twin")};
    keep(file);
    ASSERT_TRUE(pptx_templates_remove("gone").ok()) << "a file already gone is no failure";
    EXPECT_TRUE(stored().powerpoint.empty()) << "every record with the id goes";
}

TEST_F(TemplateFiles, opens_a_stored_deck_but_not_blank_or_a_missing_copy) {
    auto added = pptx_templates_add("Q", chosen("q.pptx", blank_pptx_bytes()).string());
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(pptx_templates_open(rt, services, "blank").error(), "Blank is built in. Create a copy to edit it.");
    EXPECT_EQ(pptx_templates_open(rt, services, "nothing").error(), "That template is no longer saved.");
    ASSERT_TRUE(pptx_templates_open(rt, services, added->id).ok());
    // One entry after three calls: the two refused ones never reached the opener.
    EXPECT_EQ(opened->targets(), std::vector<std::string>{stored_pptx(added->id)->string()});

    // Only the copy goes and the record stays, so the answer must differ from the one for an
    // unknown id. Opening and reading give the same sentence.
    fs::remove(*stored_pptx(added->id));
    EXPECT_EQ(pptx_templates_open(rt, services, added->id).error(),
              "Hub's copy of \"Q\" is missing. Remove it and add the file again.");
    EXPECT_EQ(pptx_template_bytes(added->id).error(),
              "Hub's copy of \"Q\" is missing. Remove it and add the file again.");
    EXPECT_EQ(*pptx_template_bytes("blank"), blank_pptx_bytes());
    EXPECT_EQ(*pptx_template_name("blank"), "Blank");
}

// ------------------------------------------------------------------ Excel and Word templates

TEST_F(TemplateFiles, adds_workbooks_and_documents_unchanged_after_checking_their_main_part) {
    auto book = office_templates_add(OfficeKind::excel, "Budget", chosen("Budget.XLSX", workbook()).string());
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_EQ(book->name, "Budget");
    EXPECT_EQ(book->file_name, "Budget.XLSX");
    EXPECT_EQ(hubtest::read_file(*stored_office(OfficeKind::excel, book->id)), workbook());
    auto letter = office_templates_add(OfficeKind::word, "Letter", chosen("letter.docx", document()).string());
    ASSERT_TRUE(letter.ok()) << letter.error();
    EXPECT_EQ(stored().excel, std::vector<OfficeFileTemplate>{*book});
    EXPECT_EQ(stored().word, std::vector<OfficeFileTemplate>{*letter});

    EXPECT_EQ(*office_template_bytes("xlsx", book->id), workbook());
    EXPECT_EQ(*office_template_bytes("docx", letter->id), document());
    EXPECT_EQ(*office_template_bytes("anything", letter->id), document()) << "any other kind text is Word";
    // The letter is saved, but "xlsx" searches the Excel list alone, so its id is not found there.
    EXPECT_EQ(office_template_bytes("xlsx", letter->id).error(), "That template is no longer saved.");
}

TEST_F(TemplateFiles, refuses_an_office_file_of_the_wrong_kind) {
    struct Case {
        OfficeKind kind;
        std::string name;
        std::string file;
        std::string bytes;
        std::string message;
    };
    // The name is checked before the extension, and the extension before the content: a real
    // workbook called a.docx is refused as Excel for its extension. The later rows have the right
    // extension but hold the other kind's package, text that merely starts with "PK", or nothing
    // at all.
    const std::vector<Case> cases = {
        {OfficeKind::word, " ", "a.docx", document(), "Give the template a name."},
        {OfficeKind::word, "W", "a.doc", document(), "Choose a .docx file."},
        {OfficeKind::excel, "X", "a.docx", workbook(), "Choose a .xlsx file."},
        {OfficeKind::word, "W", "book.docx", workbook(), "This is not a Word document."},
        {OfficeKind::excel, "X", "letter.xlsx", document(), "This is not a Excel workbook."},
        {OfficeKind::excel, "X", "text.xlsx", "PK but not really", "This is not a Excel workbook."},
        {OfficeKind::excel, "X", "empty.xlsx", "", "This is not a Excel workbook."},
        {OfficeKind::excel, "blank", "b.xlsx", workbook(), "A template named \"Blank\" is already saved."},
    };
    for (const auto& c : cases) {
        auto added = office_templates_add(c.kind, c.name, chosen(c.file, c.bytes).string());
        ASSERT_FALSE(added.ok()) << c.file;
        EXPECT_EQ(added.error(), c.message);
    }
    EXPECT_EQ(files_in_templates_folder(), 0u);
}

TEST_F(TemplateFiles, removes_and_opens_office_templates) {
    auto book = office_templates_add(OfficeKind::excel, "Budget", chosen("b.xlsx", workbook()).string());
    ASSERT_TRUE(book.ok()) << book.error();
    // The kind selects the list to search, so a workbook's id under Word removes nothing, and the
    // open that follows still works.
    EXPECT_EQ(office_templates_remove(OfficeKind::word, book->id).error(), "That template is no longer saved.");
    ASSERT_TRUE(office_templates_open(rt, services, OfficeKind::excel, book->id).ok());
    EXPECT_EQ(opened->targets(), std::vector<std::string>{stored_office(OfficeKind::excel, book->id)->string()});
    ASSERT_TRUE(office_templates_remove(OfficeKind::excel, book->id).ok());
    EXPECT_FALSE(fs::exists(*stored_office(OfficeKind::excel, book->id)));
    EXPECT_TRUE(stored().excel.empty());
    EXPECT_EQ(office_templates_open(rt, services, OfficeKind::excel, book->id).error(),
              "That template is no longer saved.");
}

// ------------------------------------------------------------------ Google templates

TEST_F(TemplateFiles, opens_a_google_templates_address_in_the_browser_and_nothing_else) {
    File file;
    file.google_slides = {templatestest::slides_template("s1", "Deck", "p1")};
    file.google_docs = {templatestest::docs_template("d1", "Memo", "doc1"),
                        templatestest::docs_template("d2", "Odd", "doc2")};
    // Set directly in the record, so the address reaches the opening step from the store without
    // passing the checks of an add.
    file.google_docs[1].url = "javascript:alert(1)";
    keep(file);
    platform::RecordingBrowserOpener browser;
    ASSERT_TRUE(open_slide_template(browser, "s1").ok());
    ASSERT_TRUE(open_doc_template(browser, "d1").ok());
    EXPECT_EQ(browser.opened(), (std::vector<std::string>{file.google_slides[0].url, file.google_docs[0].url}));
    EXPECT_EQ(open_doc_template(browser, "d2").error(), "refusing to open a URL that is not http, https or mailto");
    // "d1" is a saved document, but the deck function looks only among decks.
    EXPECT_EQ(open_slide_template(browser, "d1").error(), "That template is no longer saved.");
    browser.set_failure("failed to open browser: no display");
    EXPECT_EQ(open_slide_template(browser, "s1").error(), "failed to open browser: no display");
    // Still the two from before: the refused address, the id that was not found and the failed
    // opening add nothing to the list.
    EXPECT_EQ(browser.opened().size(), 2u);
}

}  // namespace
