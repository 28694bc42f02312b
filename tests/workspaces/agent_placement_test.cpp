// Where agents' calls land: the project that holds the file (made when
// none does), its "mcp" conversation, the projects agents see, and new
// Office files at a path an agent names.
#include "core/json.h"
#include "index_fixture.h"
#include "pptx_file/write_atomic.h"
#include "workspaces/conversations.h"
#include "workspaces/mcp_log.h"
#include "workspaces/projects.h"
#include "workspaces/state.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace workspaces_test;
using core::Json;

using Placement = IndexTest;

// Both roots hold the file, and the deepest one has to win. The path is then relative to that
// root: Decks/q3.pptx, not Inner/Decks/q3.pptx.
TEST_F(Placement, a_file_in_nested_projects_goes_to_the_inner_one_and_its_mcp_conversation) {
    const fs::path outer = make_folder("Outer");
    const fs::path inner = make_folder("Outer/Inner");
    // The outer project is added first, so a search that stopped at the first root holding the
    // file would choose it and fail the checks below.
    add_project(outer);
    const std::string inner_id = add_project(inner);
    // One letter is enough as content: placement goes by the path and the extension and does not
    // open the deck.
    hubtest::write_file(inner / "Decks" / "q3.pptx", "x");

    // Besides finding the project, the call makes its "mcp" conversation when there is none, which
    // is why the list below has an entry nobody added by hand.
    auto placed = workspaces::mcp_place(inner / "Decks" / "q3.pptx");
    ASSERT_TRUE(placed.ok()) << placed.error();
    EXPECT_EQ((*placed)["workspace_id"], inner_id);
    EXPECT_EQ((*placed)["workspace_root"], inner.string());
    EXPECT_EQ((*placed)["path"], "Decks/q3.pptx");
    // False because the project was already there; the flag speaks of the project, not of the
    // conversation made by this same call.
    EXPECT_EQ((*placed)["created_workspace"], false);
    const Json summary = workspaces::list_workspaces()["conversations"][0];
    EXPECT_EQ(summary["id"], (*placed)["conversation_id"]);
    EXPECT_EQ(summary["kind"], "mcp");
    EXPECT_EQ(summary["title"], "MCP");
    EXPECT_EQ(summary["workspace_id"], inner_id);

    // The next call finds the same conversation.
    auto again = workspaces::mcp_place(inner / "Decks" / "q3.pptx");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)["conversation_id"], (*placed)["conversation_id"]);
    // Equal ids alone would not show a spare conversation left behind, so the number is checked
    // too.
    EXPECT_EQ(workspaces::list_workspaces()["conversations"].size(), 1u);
}

// The first call makes the project and reports it with created_workspace; later files in the same
// folder must reuse both the project and its conversation.
TEST_F(Placement, a_file_outside_every_project_makes_one_for_its_folder_once) {
    const fs::path folder = make_folder("Loose Files");
    hubtest::write_file(folder / "book.xlsx", "x");
    hubtest::write_file(folder / "memo.docx", "x");

    auto first = workspaces::mcp_place(folder / "book.xlsx");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ((*first)["created_workspace"], true);
    EXPECT_EQ((*first)["path"], "book.xlsx");
    const Json projects = workspaces::list_workspaces()["workspaces"];
    ASSERT_EQ(projects.size(), 1u);
    // The new project takes its name from the last part of the folder's path, blank included.
    EXPECT_EQ(projects[0]["name"], "Loose Files");
    EXPECT_EQ(projects[0]["root"], folder.string());

    auto second = workspaces::mcp_place(folder / "memo.docx");
    ASSERT_TRUE(second.ok());
    // The flag is true just for the call that made the project, so a caller can tell the user
    // about it once.
    EXPECT_EQ((*second)["created_workspace"], false);
    EXPECT_EQ((*second)["workspace_id"], (*first)["workspace_id"]);
    EXPECT_EQ((*second)["conversation_id"], (*first)["conversation_id"]);
    // Macro-enabled decks and templates are presentations the deck editor opens.
    for (const char* name : {"macros.pptm", "brand.POTX"}) {
        // The upper-case POTX shows that extensions are matched without regard to case, while the
        // returned path keeps the spelling of the file's name.
        hubtest::write_file(folder / name, "x");
        auto deck = workspaces::mcp_place(folder / name);
        ASSERT_TRUE(deck.ok()) << name << ": " << deck.error();
        EXPECT_EQ((*deck)["path"], name);
        EXPECT_EQ((*deck)["workspace_id"], (*first)["workspace_id"]);
    }
    // Both were saved: a new run sees them.
    restart();
    EXPECT_EQ(workspaces::list_workspaces()["workspaces"].size(), 1u);
    EXPECT_EQ(workspaces::list_workspaces()["conversations"].size(), 1u);
}

// The checks on the file have to come before the project is made. In the other order, a refused
// call would leave behind a project for a folder that the user never added.
TEST_F(Placement, files_agents_cannot_work_on_are_refused_before_any_project_is_made) {
    const fs::path folder = make_folder("Mixed");
    hubtest::write_file(folder / "notes.MD", "# x");
    hubtest::write_file(folder / "data.csv", "a,b");
    // A folder with a presentation's extension: the name alone would pass, so the check must also
    // ask whether it is a regular file.
    fs::create_directories(folder / "folder.pptx");
    const struct {
        fs::path file;
        std::string error;
    } cases[] = {
        {folder / "notes.MD",
         "Hub's file tools don't work on Markdown files. Use read_markdown, find_in_markdown, edit_markdown and "
         "write_markdown (file_path and project as list_files gives them), or your own file tools; Hub reloads the "
         "file in its pane when it changes."},
        {folder / "data.csv", (folder / "data.csv").string() + " is not a presentation, spreadsheet or document."},
        {folder / "gone.pptx", (folder / "gone.pptx").string() + " is not a presentation, spreadsheet or document."},
        {folder / "gone.pptm", (folder / "gone.pptm").string() + " is not a presentation, spreadsheet or document."},
        {folder / "folder.pptx", (folder / "folder.pptx").string() + " is not a presentation, spreadsheet or document."},
    };
    // Markdown gets its own message, which names the tools to use instead, and .MD in capitals
    // counts as Markdown. A CSV file, a missing file and a folder share the other message.
    for (const auto& c : cases) {
        auto refused = workspaces::mcp_place(c.file);
        ASSERT_FALSE(refused.ok()) << c.file;
        EXPECT_EQ(refused.error(), c.error);
    }
    EXPECT_EQ(workspaces::list_workspaces()["workspaces"], Json::array());
    // Stronger than the empty list above: the refusals did not even save an empty index.
    EXPECT_FALSE(fs::exists(index_file()));
}

// Unlike mcp_place, a call about a folder does not make a project for it. The error lists the
// roots instead, so that an agent can pick one of them.
TEST_F(Placement, a_folder_call_outside_every_project_names_the_project_folders) {
    const fs::path stray = make_folder("Stray");
    // With no project at all, the list in the message is the word "none".
    auto none = workspaces::mcp_project_place(stray);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "No Hub project holds " + stray.string() + ". Hub's project folders: none.");

    const fs::path a = make_folder("A");
    const fs::path b = make_folder("B");
    const std::string a_id = add_project(a);
    add_project(b);
    // The same folder again, now with two projects: their roots are joined by a comma and a blank,
    // here in the order they were added.
    auto refused = workspaces::mcp_project_place(stray);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "No Hub project holds " + stray.string() + ". Hub's project folders: " + a.string() + ", " + b.string() + ".");

    // The folder "sub" was not created. Lying under a project's root is enough; it need not exist.
    auto placed = workspaces::mcp_project_place(a / "sub");
    ASSERT_TRUE(placed.ok()) << placed.error();
    EXPECT_EQ((*placed)["workspace_id"], a_id);
    // Empty because the call is about the project as a whole and has no file to name.
    EXPECT_EQ((*placed)["path"], "");
    EXPECT_EQ((*placed)["created_workspace"], false);
    // The result is an optional pair of conversation id and project root. It gives the
    // conversation that the placement above made, not a second one.
    EXPECT_EQ(workspaces::mcp_conversation_for(a)->first, (*placed)["conversation_id"]);
    EXPECT_EQ(workspaces::mcp_conversation_for(stray), std::nullopt);
    // Still the two added by hand: neither the refusals nor the lookup for the stray folder made a
    // project.
    EXPECT_EQ(workspaces::list_workspaces()["workspaces"].size(), 2u);
}

// The conversation is looked up by what is stored now. An id remembered from an earlier call would
// outlive the deletion and send calls to a conversation that is gone.
TEST_F(Placement, a_deleted_mcp_conversation_is_made_again_by_the_next_call) {
    const fs::path root = make_folder("P");
    add_project(root);
    // This first call makes the conversation, as the project was added without one.
    const auto first = workspaces::mcp_conversation_for(root);
    ASSERT_TRUE(first);
    ASSERT_TRUE(workspaces::delete_conversation(first->first).ok());
    const auto second = workspaces::mcp_conversation_for(root);
    ASSERT_TRUE(second);
    EXPECT_NE(second->first, first->first);
    // Deleting the conversation leaves the project in place, so the new one has the same root.
    EXPECT_EQ(second->second, root);
}

// Activity is the later of the project's own time and its newest conversation. Chatty's own time
// is an hour ago, but its chat was 30 seconds ago, so it comes before Fresh at 60 seconds. Linked
// and Gone tie at two hours.
TEST_F(Placement, agents_see_projects_by_last_activity_with_their_shared_templates) {
    const fs::path recent_chat = make_folder("Chatty");
    const fs::path recent_add = make_folder("Fresh");
    const fs::path linked = make_folder("Linked");
    // Read once, so that the distances between the times below are exact and the tie really is a
    // tie.
    const std::int64_t now = workspaces::now_ms();
    {
        // The index is shared state, so this lock covers both the edit and the save. It ends with
        // the block, before mcp_projects is called.
        std::lock_guard lock(workspaces::state::STATE());
        // A reference to the live index: the assignments below change it in place.
        workspaces::Index& index = workspaces::index_mut();
        // The fourth value is the project's time in milliseconds, and the last is the id that ties
        // it to shared templates. The folder of "Gone" does not exist on disk.
        index.workspaces = {
            {"aaaaaaaaaa", "Chatty", recent_chat, now - 3'600'000, {}, std::nullopt},
            {"bbbbbbbbbb", "Fresh", recent_add, now - 60'000, {}, std::nullopt},
            {"cccccccccc", "Linked", linked, now - 7'200'000, {}, std::string("svc-1")},
            {"dddddddddd", "Gone", make_folder("x") / "missing", now - 7'200'000, {}, std::nullopt},
        };
        // Belongs to Chatty through the project id in the second place.
        index.conversations = {{"c1", "aaaaaaaaaa", "Chat", now - 30'000, std::nullopt, std::nullopt}};
        ASSERT_TRUE(workspaces::save_index(index).ok());
    }
    // Both parts of "space" must match: t2 has the right type but another id, and t3 has the right
    // id but belongs to an organization. That leaves t1 and t4, which also shows that documents
    // count along with slides.
    const Json store = Json::parse(R"({
        "google_slides": [
            {"id": "t1", "name": "Board deck", "url": "u", "presentation_id": "p1",
             "space": {"type": "project", "id": "svc-1", "name": "Linked"}},
            {"id": "t2", "name": "Other project", "url": "u", "presentation_id": "p2",
             "space": {"type": "project", "id": "svc-2", "name": "X"}},
            {"id": "t3", "name": "Org deck", "url": "u", "presentation_id": "p3",
             "space": {"type": "organization", "id": "svc-1", "name": "Org"}}],
        "powerpoint": [], "excel": [], "word": [],
        "google_docs": [
            {"id": "t4", "name": "Brief", "url": "u", "document_id": "d1",
             "space": {"type": "project", "id": "svc-1", "name": "Linked"}}]})");
    hubtest::write_file(home.app_data() / "slide-templates.json", store.dump());

    // The argument is the file open at the moment. The project that holds it is marked open; the
    // file itself need not exist.
    const Json listed = workspaces::mcp_projects(recent_add / "deck.pptx")["projects"];
    ASSERT_EQ(listed.size(), 4u);
    // Compares the whole object, so a field added to or dropped from the listing fails here.
    EXPECT_EQ(listed[0], (Json{{"name", "Chatty"}, {"folder", recent_chat.string()}, {"open", false},
                               {"exists", true}, {"templates", Json::array()}}));
    EXPECT_EQ(listed[1]["name"], "Fresh");
    EXPECT_EQ(listed[1]["open"], true);
    // Equal activity keeps index order.
    EXPECT_EQ(listed[2]["name"], "Linked");
    EXPECT_EQ(listed[2]["templates"], (Json{"Board deck", "Brief"}));
    EXPECT_EQ(listed[3]["name"], "Gone");
    // A project whose folder is missing stays in the list with exists set to false, rather than
    // being left out.
    EXPECT_EQ(listed[3]["exists"], false);
    // With no file open, Fresh keeps its second place but is no longer marked open.
    EXPECT_EQ(workspaces::mcp_projects(std::nullopt)["projects"][1]["open"], false);
}

class PaneFiles : public IndexTest {
protected:
    // The observer is set for the whole process, not for one test. Clearing it here covers a test
    // that an ASSERT ends early, which would otherwise leave a callback with dangling references
    // to the next one.
    ~PaneFiles() override { pptx_file::testing::observe_written({}); }

    // Captures this, so the callback must not be used after the fixture is gone.
    workspaces::RememberFile remember = [this](const fs::path& path) { remembered.push_back(path); };
    std::vector<fs::path> remembered;
};

// Neither "new" nor "deeper" exists at the start, so the first call has to make both folders. For
// presentations a missing template, an empty one and " BLANK " are all accepted: blanks around the
// word and its case do not matter.
TEST_F(PaneFiles, new_office_files_are_made_where_nothing_is) {
    const fs::path folder = home.home() / "new" / "deeper";
    const struct {
        std::string name;
        std::optional<std::string> template_name;
    } cases[] = {
        {"a.pptx", std::nullopt}, {"b.PPTX", std::string(" BLANK ")}, {"c.pptx", std::string("")},
        {"d.docx", std::nullopt}, {"e.xlsx", std::nullopt},
    };
    for (const auto& c : cases) {
        auto made = workspaces::create_pane_file(remember, folder / c.name, c.template_name);
        ASSERT_TRUE(made.ok()) << c.name << ": " << made.error();
        EXPECT_EQ((*made)["file_path"], (folder / c.name).string());
        // Office files are ZIP archives, whose first two bytes are "PK"; this tells a real package
        // from an empty file.
        EXPECT_EQ(hubtest::read_file(folder / c.name).substr(0, 2), "PK") << c.name;
    }
    // Only new presentations join Recent files.
    EXPECT_EQ(remembered, (std::vector<fs::path>{folder / "a.pptx", folder / "b.PPTX", folder / "c.pptx"}));
}

TEST_F(PaneFiles, refusals_name_the_path_and_leave_what_is_there) {
    const fs::path folder = make_folder("Files");
    hubtest::write_file(folder / "taken.docx", "mine");
    // An exists check that follows links would call this name free, since the target is missing.
    // The link itself has to count as taken.
    fs::create_symlink(folder / "nowhere", folder / "dangling.xlsx");
    const struct {
        fs::path file;
        std::string error;
    } cases[] = {
        {"relative.docx", "file_path must be absolute; got relative.docx."},
        {folder / "taken.docx", (folder / "taken.docx").string() + " already exists."},
        {folder / "dangling.xlsx", (folder / "dangling.xlsx").string() + " already exists."},
        {folder / "made" / "notes.txt", "create_file makes a .pptx, .docx or .xlsx file."},
    };
    for (const auto& c : cases) {
        auto refused = workspaces::create_pane_file(remember, c.file, std::nullopt);
        ASSERT_FALSE(refused.ok()) << c.file;
        EXPECT_EQ(refused.error(), c.error);
    }
    EXPECT_EQ(hubtest::read_file(folder / "taken.docx"), "mine");
    // Had the file been written through the link, its target would now exist.
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    // The folder is made before the extension is looked at.
    EXPECT_TRUE(fs::is_directory(folder / "made"));

    // An ordinary file where a parent folder is needed makes creating the folder fail.
    hubtest::write_file(home.home() / "a-file", "x");
    auto no_folder = workspaces::create_pane_file(remember, home.home() / "a-file" / "x.docx", std::nullopt);
    ASSERT_FALSE(no_folder.ok());
    // Just the start is compared, because the reason after the colon comes from the system and its
    // wording can differ.
    EXPECT_TRUE(no_folder.error().starts_with("Could not create " + (home.home() / "a-file").string() + ": "))
        << no_folder.error();
}

TEST_F(PaneFiles, a_file_that_appears_after_the_check_is_not_replaced) {
    const fs::path folder = make_folder("Race");
    for (const char* name : {"race.docx", "race.xlsx"}) {
        const fs::path target = folder / name;
        // The observer runs during the write, after the check found the name free, and puts
        // another file there. The last step must therefore refuse an existing target instead of
        // replacing it.
        pptx_file::testing::observe_written([&](const fs::path&) { hubtest::write_file(target, "theirs"); });
        auto made = workspaces::create_pane_file(remember, target, std::nullopt);
        // Cleared before the next pass, because the callback holds a reference to target, which
        // ends with this one.
        pptx_file::testing::observe_written({});
        ASSERT_FALSE(made.ok()) << name;
        // The same message as when the file was there from the start, so a caller need not tell
        // the two cases apart.
        EXPECT_EQ(made.error(), target.string() + " already exists.");
        EXPECT_EQ(hubtest::read_file(target), "theirs");
    }
}

}  // namespace
