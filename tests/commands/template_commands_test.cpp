// The Templates view's commands through the dispatcher: a page calls them the
// whole way a page's call goes, in an isolated home whose store the test
// fills, with the browser and the file opener recorded.
#include "commands/template_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "blank_files/blank_files.h"
#include "commands/recent_commands.h"
#include "commands/session_commands.h"
#include "dispatch_fixture.h"
#include "platform/browser_opener.h"
#include "platform/file_opener.h"
#include "pptx_preview/presentations.h"
#include "slide_templates/blank_deck.h"
#include "slide_templates/store.h"

namespace {

using namespace commands_test;
namespace fs = std::filesystem;

// Takes the place of the system's file opener and keeps each target in the order of the calls, so
// opening a template starts no program and a test can compare the whole list. Writers and reader
// take the same mutex, so the list may be filled on one thread and read on another.
class OpenedTemplateFiles final : public platform::FileOpener {
   public:
    // Answers exit code 0 at once, as if the program had opened and closed; the second argument is
    // dropped, so a test cannot check it here.
    core::Result<int> open_and_wait(std::string_view target, std::optional<std::string_view>) override {
        std::lock_guard lock(mutex_);
        targets_.emplace_back(target);
        return 0;
    }
    // Shares the list with open_and_wait, so a recorded target does not tell which of the two
    // calls brought it.
    core::Status start(std::string_view target) override {
        std::lock_guard lock(mutex_);
        targets_.emplace_back(target);
        return {};
    }
    // Hands out a copy made under the lock, so the caller compares a list that later calls cannot
    // change.
    std::vector<std::string> targets() const {
        std::lock_guard lock(mutex_);
        return targets_;
    }

   private:
    // Mutable because the const targets() has to lock it too.
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
};

class TemplateCommands : public DispatchTest {
   protected:
    TemplateCommands() {
        // The opener is wrapped in a second shared pointer so that the managed type is the pointer
        // to the BrowserOpener interface, not to the recording class.
        states->manage(std::make_shared<std::shared_ptr<platform::BrowserOpener>>(browser));
        auto previews = std::make_shared<pptx_preview::Services>(recent);
        // Set before the services are managed, so opening a stored template ends in the recorded
        // list.
        previews->opener = opener;
        states->manage(previews);
    }

    // Plays the user's choice of a file: the bytes are written first, so the path given to an add
    // command names a real file.
    fs::path chosen(const std::string& name, const std::string& bytes) {
        hubtest::write_file(picked / name, bytes);
        return picked / name;
    }

    hubtest::TempDir picked;
    std::shared_ptr<platform::RecordingBrowserOpener> browser = std::make_shared<platform::RecordingBrowserOpener>();
    std::shared_ptr<OpenedTemplateFiles> opener = std::make_shared<OpenedTemplateFiles>();
    pptx_preview::Presentations recent;
};

TEST_F(TemplateCommands, the_template_file_command_answers_the_decks_bytes_raw) {
    auto page = open("hub");
    const auto blank = page->invoke("pptx_template_file", {{"id", "blank"}});
    ASSERT_TRUE(blank.ok()) << *blank.error;
    EXPECT_EQ(blank.bytes, slide_templates::blank_pptx_bytes());
    // Ids match by exact case: "blank" is the built-in deck, while its display name "Blank" is an
    // unknown id.
    const auto gone = page->invoke("pptx_template_file", {{"id", "Blank"}});
    EXPECT_EQ(gone.error, "That template is no longer saved.");
}

TEST_F(TemplateCommands, an_added_deck_is_listed_after_blank_opened_and_removed) {
    auto page = open("hub");
    // The name goes in with spaces around it and must come back trimmed, " Board " as "Board".
    const auto added =
        page->invoke("pptx_templates_add",
                     {{"name", " Board "}, {"path", chosen("b.pptx", slide_templates::blank_pptx_bytes()).string()}});
    ASSERT_TRUE(added.ok()) << *added.error;
    const std::string id = (*added.json)["id"].get<std::string>();
    EXPECT_EQ((*added.json)["name"], "Board");
    EXPECT_EQ((*added.json)["file_name"], "b.pptx");
    EXPECT_EQ((*added.json)["slides"], 1);
    EXPECT_FALSE(added.json->contains("shared_file"));

    const auto listed = page->invoke("pptx_templates_list", Json::object());
    ASSERT_TRUE(listed.ok()) << *listed.error;
    ASSERT_EQ(listed.json->size(), 2u);
    EXPECT_EQ((*listed.json)[0]["id"], "blank");
    EXPECT_EQ((*listed.json)[0]["builtin"], true);
    // The listed row equals the answer of the add call field for field, so a page can use either
    // one. The built-in deck keeps the first place.
    EXPECT_EQ((*listed.json)[1], *added.json);

    const auto opened = page->invoke("pptx_templates_open", {{"id", id}});
    ASSERT_TRUE(opened.ok()) << *opened.error;
    // The target is Hub's stored copy, not the file that was picked. The list holds this one entry
    // because nothing was opened before it.
    EXPECT_EQ(opener->targets(), std::vector<std::string>{slide_templates::stored_pptx(id)->string()});
    EXPECT_EQ(page->invoke("pptx_templates_open", {{"id", "blank"}}).error,
              "Blank is built in. Create a copy to edit it.");

    ASSERT_TRUE(page->invoke("pptx_templates_remove", {{"id", id}}).ok());
    // One row is left, the built-in deck, so this list does not become empty when the user's last
    // template goes.
    EXPECT_EQ(page->invoke("pptx_templates_list", Json::object()).json->size(), 1u);
    EXPECT_EQ(page->invoke("pptx_templates_remove", {{"id", "blank"}}).error, "Blank is built in and stays available.");
}

TEST_F(TemplateCommands, excel_and_word_commands_keep_to_their_own_lists) {
    auto page = open("hub");
    const std::string workbook = *blank_files::package(blank_files::XLSX);
    const auto book =
        page->invoke("xlsx_templates_add", {{"name", "Budget"}, {"path", chosen("b.xlsx", workbook).string()}});
    ASSERT_TRUE(book.ok()) << *book.error;
    // Comparing the whole object also rules out extra fields, such as the slides count of a deck.
    // The id is taken from the answer because the test cannot know it beforehand.
    EXPECT_EQ(*book.json, (Json{{"id", (*book.json)["id"]}, {"name", "Budget"}, {"file_name", "b.xlsx"}}));
    // The bytes are a sound workbook under a .docx name, so the refusal has to come from the
    // content and not from the extension.
    EXPECT_EQ(
        page->invoke("docx_templates_add", {{"name", "Letter"}, {"path", chosen("l.docx", workbook).string()}}).error,
        "This is not a Word document.");
    // The Excel list is just the added book, with no built-in row, and the refused Word file left
    // nothing behind in its own list.
    EXPECT_EQ(page->invoke("xlsx_templates_list", Json::object()).json, Json::array({*book.json}));
    EXPECT_EQ(page->invoke("docx_templates_list", Json::object()).json, Json::array());
    // An id is looked up in the list of the command's own kind, so the workbook's id is unknown to
    // Word while it still opens through Excel.
    EXPECT_EQ(page->invoke("docx_templates_open", {{"id", (*book.json)["id"]}}).error,
              "That template is no longer saved.");
    ASSERT_TRUE(page->invoke("xlsx_templates_open", {{"id", (*book.json)["id"]}}).ok());
    ASSERT_TRUE(page->invoke("xlsx_templates_remove", {{"id", (*book.json)["id"]}}).ok());
    EXPECT_EQ(page->invoke("xlsx_templates_list", Json::object()).json, Json::array());
}

TEST_F(TemplateCommands, google_templates_are_listed_as_stored_and_opened_in_the_browser) {
    slide_templates::File file;
    slide_templates::SlideTemplate deck;
    deck.id = "s1";
    deck.name = "Deck";
    deck.url = "https://docs.google.com/presentation/d/p1/edit";
    deck.presentation_id = "p1";
    deck.shared.space = slide_templates::TemplateSpace{"project", "P1", "Marketing"};
    file.google_slides = {deck};
    // The store is written before the page asks for the list, as if the template had been saved
    // earlier.
    ASSERT_TRUE(slide_templates::save(*slide_templates::file_path(), file).ok());

    auto page = open("hub");
    const auto listed = page->invoke("slide_templates_list", Json::object());
    ASSERT_TRUE(listed.ok()) << *listed.error;
    // The deck above leaves the last three fields unset, so this pins their defaults: can_edit
    // true, version 0 and guide_version 0. The three values of the space come back as type, id and
    // name.
    EXPECT_EQ(listed.json, Json::array({{{"id", "s1"},
                                         {"name", "Deck"},
                                         {"url", deck.url},
                                         {"presentation_id", "p1"},
                                         {"space", {{"type", "project"}, {"id", "P1"}, {"name", "Marketing"}}},
                                         {"can_edit", true},
                                         {"version", 0},
                                         {"guide_version", 0}}}));
    EXPECT_EQ(page->invoke("doc_templates_list", Json::object()).json, Json::array());
    ASSERT_TRUE(page->invoke("slide_templates_open", {{"id", "s1"}}).ok());
    // The browser gets the stored address unchanged, and gets it once.
    EXPECT_EQ(browser->opened(), std::vector<std::string>{deck.url});
    EXPECT_EQ(page->invoke("doc_templates_open", {{"id", "s1"}}).error, "That template is no longer saved.");
}

}  // namespace
