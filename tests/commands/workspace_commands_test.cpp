// The project and conversation commands through the dispatcher, the whole
// way a page's call goes, with the projects index registered with the
// Sharing state as start-up does and the loopback fake as the service.
#include "commands/workspace_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "dispatch_fixture.h"
#include "commands/recent_commands.h"
#include "platform/file_opener.h"
#include "pptx_preview/presentations.h"
#include "session/session.h"
#include "sharing/sharing.h"
#include "support/eventually.h"
#include "support/fake_google.h"
#include "workspaces/projects.h"
#include "workspaces/sharing_link.h"
#include "workspaces/state.h"

namespace {

using namespace commands_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Records the folders the file manager was asked to show.
class FolderRevealer final : public platform::FileOpener {
   public:
    // Goes through start(), so a target is recorded whichever of the two calls a command uses. No
    // program runs; the exit code is 0 when start() succeeds and 1 otherwise.
    core::Result<int> open_and_wait(std::string_view target, std::optional<std::string_view>) override {
        return start(target).ok() ? 0 : 1;
    }
    core::Status start(std::string_view target) override {
        // The list is shared between the thread that runs the command and the test that reads it,
        // so both sides take the lock.
        std::lock_guard lock(mutex_);
        shown_.emplace_back(target);
        return {};
    }
    // Returns a copy made under the lock, so the caller can compare it while further targets are
    // recorded.
    std::vector<std::string> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

   private:
    // Mutable because shown() is const and still has to lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> shown_;
};

// Puts the session, the sharing run and the preview services in place before opening the hub page
// that all calls go through. Adding or renaming a project may start a sharing pass in the
// background, so a test that looks at the service's side, or at names and links a pass can change,
// polls with eventually() and does not read once.
class WorkspaceCommands : public DispatchTest {
   protected:
    WorkspaceCommands() {
        // The projects module keeps its state outside the fixture, so it is cleared here and again
        // in the destructor; otherwise one test's projects would show up in the next.
        workspaces::reset_for_testing();
        // Set before the session and sharing objects are built, so neither can meet an environment
        // that lacks the token or the fake's address.
        home.env().set("PLOTWRIGHT_SESSION_TOKEN", "session-token").set("PLOTWRIGHT_URL", google.base_url());
        auto sessions = std::make_shared<session::SessionState>();
        states->manage(sessions);
        // Passes may still end while the fixture goes: the count outlives it.
        auto ended = passes;
        sharing = sharing::Sharing::create(
            {.sessions = sessions, .runtime = &runtime, .emit = [ended](std::string_view event, const Json&) {
                 // A pass ends in one of these two events, a good one or a failed one, and both
                 // count. The emitter keeps its own shared pointer to the counter.
                 if (event == "sharing-changed" || event == "sharing-sync-failed") ++*ended;
             }});
        workspaces::register_project_store(*sharing);
        states->manage(sharing);
        auto previews = std::make_shared<pptx_preview::Services>();
        previews->opener = revealer;
        states->manage(previews);
        // Opened last, when every state the commands look up has been registered.
        page = open("hub");
    }
    ~WorkspaceCommands() override { workspaces::reset_for_testing(); }

    // A failure is recorded but does not stop the test. The word "failed" is then returned, since
    // an answer with an error need not hold any JSON to dereference.
    Json invoke_ok(const std::string& command, const Json& args = Json::object()) {
        const auto answer = page->invoke(command, args);
        EXPECT_TRUE(answer.ok()) << command << ": " << answer.error.value_or("");
        return answer.ok() ? *answer.json : Json("failed");
    }
    // Returns an empty text when the command unexpectedly succeeded, so a comparison with the
    // expected message fails as well.
    std::string invoke_error(const std::string& command, const Json& args) {
        const auto answer = page->invoke(command, args);
        EXPECT_FALSE(answer.ok()) << command << " " << args.dump();
        return answer.error.value_or("");
    }

    // Where new projects go unless the user chose a folder.
    static fs::path documents_folder() { return fs::path(std::getenv("HOME")) / "Documents"; }
    // The path is resolved because add_workspace stores the real path of a folder, and the tests
    // compare against that. weakly_canonical accepts a path that does not exist yet, so it can run
    // before the folder is made. Calling this again for the same folder gives the same path.
    fs::path folder(const std::string& relative) const {
        const fs::path path = fs::weakly_canonical(home.home() / relative);
        fs::create_directories(path);
        return path;
    }
    std::string add(const fs::path& root, std::optional<std::string> name = std::nullopt) {
        Json args{{"root", root.string()}};
        if (name) args["name"] = *name;
        return invoke_ok("add_workspace", args).value("id", "");
    }
    Json projects() { return invoke_ok("list_workspaces")["workspaces"]; }
    Json conversations() { return invoke_ok("list_workspaces")["conversations"]; }
    // Method and target must both match exactly; a request with a query string or a longer path is
    // not counted.
    std::size_t requests_to(const std::string& method, const std::string& target) const {
        std::size_t count = 0;
        for (const auto& request : google.service_requests()) count += request.method == method && request.target == target;
        return count;
    }
    // The service project the sharing run linked the local project to.
    std::string linked_id(const std::string& workspace_id) {
        // Linking happens in a background pass, so the project list is asked for repeatedly until
        // project_id is a string. If that does not happen in time the result is empty, which
        // callers have to check before they use it.
        std::string found;
        hubtest::eventually([&] {
            for (const Json& entry : projects()) {
                if (entry["id"] == workspace_id && entry["project_id"].is_string()) found = entry["project_id"];
            }
            return !found.empty();
        });
        return found;
    }

    std::size_t passes_done() const { return passes->load(); }

    hubtest::FakeGoogle google;
    std::shared_ptr<std::atomic<std::size_t>> passes = std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<sharing::Sharing> sharing;
    std::shared_ptr<FolderRevealer> revealer = std::make_shared<FolderRevealer>();
    std::shared_ptr<platform::RecordingDriver> page;
};

TEST_F(WorkspaceCommands, adding_a_folder_lists_it_and_registers_it_with_the_service_at_once) {
    const fs::path root = folder("Quarterly");
    const std::string id = add(root, "  Q3 Board  ");
    // Ids have ten characters. The tests below use "0000000000" as an id of the right length that
    // names no project.
    ASSERT_EQ(id.size(), 10u);
    Json listed = projects();
    ASSERT_EQ(listed.size(), 1u);
    // The sharing pass add_workspace starts may have linked it already.
    const Json link = listed[0]["project_id"];
    EXPECT_TRUE(link == nullptr || link == "p1") << link;
    // The one field that depends on how far the pass has got is set to null, so the rest of the
    // entry can be compared exactly.
    listed[0]["project_id"] = nullptr;
    EXPECT_EQ(listed, (Json::array({Json{{"id", id}, {"name", "Q3 Board"}, {"root", root.string()},
                                         {"exists", true}, {"project_id", nullptr}}})));
    // add_workspace started a pass of the sharing run, which registered the
    // project and linked it to the service's new project.
    EXPECT_EQ(linked_id(id), "p1");
    EXPECT_EQ(requests_to("POST", "/api/projects"), 1u);

    // The same folder again: the same project and no new pass.
    ASSERT_TRUE(hubtest::eventually([&] { return passes_done() == 1; }));
    // Counted only after the first pass has ended; requests it still had to send would otherwise
    // look like those of a new pass.
    const std::size_t before = google.service_requests().size();
    EXPECT_EQ(add(root), id);
    // "Q3 Board" is the stored name, since the spaces around it were trimmed when the project was
    // added. Giving it again is therefore no change.
    EXPECT_EQ(add(root, "Q3 Board"), id);
    // That nothing happens cannot be polled for, so the test gives an unwanted pass a fixed time
    // to show itself.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(google.service_requests().size(), before);
    // With a new name the service hears of it too, so the next pass keeps it.
    EXPECT_EQ(add(root, "Board"), id);
    EXPECT_TRUE(hubtest::eventually([&] { return google.project("p1").value_or(Json())["name"] == "Board"; }));
    // The local name is polled too, because a pass that read the old name from the service may
    // bring it back for a moment.
    EXPECT_TRUE(hubtest::eventually([&] { return projects()[0]["name"] == "Board"; }));
    EXPECT_EQ(projects().size(), 1u);
}

TEST_F(WorkspaceCommands, the_folder_dialog_chooses_the_folder_and_cancelling_answers_null) {
    const fs::path chosen = folder("Picked");
    // Used up from the front: the empty answer is a cancelled dialog, the second one picks the
    // folder.
    std::vector<platform::FileDialogAnswer> answers = {{}, {chosen}};
    shell.set_file_dialog_policy([&](const platform::FileDialog&) {
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    EXPECT_EQ(invoke_ok("add_workspace", Json::object()), Json());
    EXPECT_EQ(projects(), Json::array());
    // A root of spaces counts as no root, so the dialog comes up a second time. Without a name the
    // project takes the folder's last part, "Picked".
    const Json added = invoke_ok("add_workspace", {{"root", "   "}});
    EXPECT_EQ(projects()[0]["id"], added["id"]);
    EXPECT_EQ(projects()[0]["name"], "Picked");
    const auto dialogs = shell.shown_file_dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].dialog.title, "Choose the project folder");
    EXPECT_EQ(dialogs[0].dialog.kind, platform::FileDialogKind::pick_folder);
}

TEST_F(WorkspaceCommands, creating_makes_the_folder_in_the_projects_folder) {
    const fs::path documents = documents_folder();
    // The second case shows that the folder and the displayed name part ways: "a/b:c" cannot be a
    // folder name, so each of the two characters becomes a dash in "a-b-c", while the project
    // keeps the name as typed.
    const struct {
        Json args;
        fs::path folder;
        std::string name;
    } cases[] = {
        {{{"create", true}}, documents / "Untitled project", "Untitled project"},
        {{{"create", true}, {"name", "a/b:c"}}, documents / "a-b-c", "a/b:c"},
    };
    for (const auto& c : cases) {
        const std::string id = invoke_ok("add_workspace", c.args).value("id", "");
        EXPECT_TRUE(fs::is_directory(c.folder)) << c.args.dump();
        bool listed = false;
        // Looked up by id, since the list already holds the earlier case's project when the second
        // one is checked.
        for (const Json& entry : projects()) {
            if (entry["id"] == id) listed = entry["root"] == c.folder.string() && entry["name"] == c.name;
        }
        EXPECT_TRUE(listed) << c.args.dump() << projects().dump();
    }
    EXPECT_EQ(projects().size(), 2u);
    // A name of dots leaves nothing to call a folder, so the default name is used. That folder
    // exists by now from the first case, and the answer still is that path, with no number added.
    EXPECT_EQ(invoke_ok("default_project_folder", {{"name", "..."}}), (documents / "Untitled project").string());
}

TEST_F(WorkspaceCommands, names_clash_ignoring_ascii_case_and_are_cut_to_eighty_characters) {
    add(folder("One"), "Report");
    add(folder("Two"), "Éclair");
    // The spaces are trimmed before names are compared, and the message quotes the trimmed name.
    // The clash is found whether the command would make the folder or was given one.
    EXPECT_EQ(invoke_error("add_workspace", {{"create", true}, {"name", " REPORT "}}),
              "There is already a project called \"REPORT\".");
    EXPECT_EQ(invoke_error("add_workspace", {{"root", folder("Three").string()}, {"name", "report"}}),
              "There is already a project called \"report\".");
    // The name is checked before the folder is made, so a refused project leaves nothing behind in
    // the documents folder.
    EXPECT_FALSE(fs::exists(documents_folder() / "REPORT"));
    // Only ASCII letters fold.
    add(folder("Four"), "éclair");
    const std::string long_name(100, 'x');
    add(folder("Five"), long_name);
    // Index 3 is folder Five: One, Two and Four were added before it and Three was refused. Of its
    // 100 characters 80 are kept, and the long name is no error.
    EXPECT_EQ(projects()[3]["name"], std::string(80, 'x'));
}

TEST_F(WorkspaceCommands, adding_a_link_stores_its_target_and_a_file_or_missing_path_is_refused) {
    const fs::path target = folder("Real");
    fs::create_symlink(target, home.home() / "Alias");
    const std::string id = add(home.home() / "Alias");
    EXPECT_EQ(projects()[0]["root"], target.string());
    // Because the link's target was stored, adding the target itself finds the existing project
    // and answers its id.
    EXPECT_EQ(add(target), id);

    hubtest::write_file(home.home() / "file.txt", "x");
    EXPECT_EQ(invoke_error("add_workspace", {{"root", (home.home() / "file.txt").string()}}),
              (home.home() / "file.txt").string() + " is not a folder.");
    // A missing path fails with the system's own reason, while a file that exists gets the plain
    // "is not a folder" message. Neither leaves an entry, as the count below shows.
    EXPECT_EQ(invoke_error("add_workspace", {{"root", (home.home() / "missing").string()}}),
              "Could not open " + (home.home() / "missing").string() + ": No such file or directory");
    EXPECT_EQ(projects().size(), 1u);
}

TEST_F(WorkspaceCommands, renaming_checks_the_name_and_tells_the_service_of_a_linked_project) {
    const std::string a = add(folder("A"), "Alpha");
    const std::string b = add(folder("B"), "Beta");
    const struct {
        Json args;
        std::string error;
    } refusals[] = {
        {{{"workspaceId", a}, {"name", "  "}}, "Give the project a name."},
        {{{"workspaceId", a}, {"name", "BETA"}}, "There is already a project called \"BETA\"."},
        {{{"workspaceId", "0000000000"}, {"name", "New"}}, "That project is no longer in Hub."},
    };
    for (const auto& c : refusals) EXPECT_EQ(invoke_error("rename_workspace", c.args), c.error);

    // Both projects must be linked before they are renamed, or the service would have no project
    // of theirs to compare the new name with.
    const std::string service_a = linked_id(a);
    const std::string service_b = linked_id(b);
    ASSERT_FALSE(service_a.empty());
    ASSERT_FALSE(service_b.empty());
    // The new name differs from the old one only in case. That is no clash, because a project is
    // not compared with itself, although BETA above was refused for matching the other project.
    EXPECT_EQ(invoke_ok("rename_workspace", {{"workspaceId", a}, {"name", " alpha "}}), Json());
    invoke_ok("rename_workspace", {{"workspaceId", b}, {"name", "Gamma"}});
    // The service hears of both; a pass that read the old names meanwhile
    // may bring them back for a moment, the pass after the rename settles them.
    for (const auto& [local, service, name] : {std::tuple{a, service_a, "alpha"}, std::tuple{b, service_b, "Gamma"}}) {
        EXPECT_TRUE(hubtest::eventually([&] { return google.project(service).value_or(Json())["name"] == name; }));
        EXPECT_TRUE(hubtest::eventually([&] {
            for (const Json& entry : projects()) {
                // If the project is not in the list the lambda falls through to false and polling
                // goes on.
                if (entry["id"] == local) return entry["name"] == name;
            }
            return false;
        }));
    }
}

TEST_F(WorkspaceCommands, removing_drops_the_project_and_its_conversations_but_not_its_folder) {
    const fs::path root = folder("Doomed");
    const std::string id = add(root);
    const std::string keep = add(folder("Kept"));
    const std::string chat = invoke_ok("create_conversation", {{"workspaceId", id}})["id"];
    const std::string other = invoke_ok("create_conversation", {{"workspaceId", keep}})["id"];
    // The test relies on saving to put the file on disk, and asserts that it is there, so that its
    // absence after the removal means something.
    invoke_ok("save_conversation", {{"conversationId", chat}, {"title", "t"}, {"body", {{"m", 1}}}});
    const fs::path chat_file = home.app_data() / "conversations" / (chat + ".json");
    ASSERT_TRUE(fs::exists(chat_file));
    // Waits for the link, because the last check is about the service's project and needs its id
    // from before the local entry disappears.
    const std::string service_id = linked_id(id);
    ASSERT_FALSE(service_id.empty());

    EXPECT_EQ(invoke_ok("remove_workspace", {{"workspaceId", id}}), Json());
    ASSERT_EQ(projects().size(), 1u);
    EXPECT_EQ(conversations().size(), 1u);
    EXPECT_EQ(conversations()[0]["id"], other);
    EXPECT_FALSE(fs::exists(chat_file));
    EXPECT_TRUE(fs::is_directory(root));
    // The service forgets a project only its owner has.
    EXPECT_TRUE(hubtest::eventually([&] { return !google.project(service_id).has_value(); }));

    // Removing an unknown id succeeds and changes nothing, unlike renaming, which refuses one.
    EXPECT_EQ(invoke_ok("remove_workspace", {{"workspaceId", "0000000000"}}), Json());
    EXPECT_EQ(projects().size(), 1u);
}

TEST_F(WorkspaceCommands, revealing_shows_the_folder_or_says_why_not) {
    // One folder inside another, so that the parent the file manager is shown holds only this
    // project and can be removed with it further down.
    const fs::path root = folder("Shown/Inner");
    const std::string id = add(root);
    EXPECT_EQ(invoke_ok("reveal_workspace", {{"workspaceId", id}}), Json());
    // The file manager opens the folder around it with the project selected.
    EXPECT_EQ(revealer->shown(), std::vector<std::string>{root.parent_path().string()});
    EXPECT_EQ(invoke_error("reveal_workspace", {{"workspaceId", "0000000000"}}), "That workspace is no longer in Hub.");
    fs::remove_all(root.parent_path());
    EXPECT_EQ(invoke_error("reveal_workspace", {{"workspaceId", id}}), root.string() + " is not on disk.");
    // A project whose folder has gone stays in the list and is only marked as not existing.
    EXPECT_EQ(projects()[0]["exists"], false);
}

TEST_F(WorkspaceCommands, adopting_a_shared_project_links_or_makes_a_local_one) {
    // Added without the command, so no pass of the sharing run links it meanwhile.
    auto mine = workspaces::add_workspace({.name = "Budget", .root = folder("Mine").string()}, {});
    // The call can succeed with an empty value, which is how a cancelled dialog is told, so both
    // levels are checked.
    ASSERT_TRUE(mine.ok() && *mine);
    const std::string local = (*mine)->id;
    const fs::path documents = documents_folder();

    // "budget" clashes with "Budget" when case is ignored. Opening a shared project is not refused
    // for that as adding one is; the name gets a suffix, but the folder does not, since Documents
    // has no "budget" yet.
    const Json first = invoke_ok("open_shared_project", {{"projectId", "s-1"}, {"name", "budget"}});
    EXPECT_EQ(projects()[1]["name"], "budget (shared)");
    EXPECT_EQ(projects()[1]["root"], (documents / "budget").string());
    EXPECT_EQ(projects()[1]["project_id"], "s-1");
    EXPECT_TRUE(fs::is_directory(documents / "budget"));
    // Asked again: the same project, nothing else changes.
    EXPECT_EQ(invoke_ok("open_shared_project", {{"projectId", "s-1"}, {"name", "Other"}}), first);
    // A second shared project of that name gets the same "(shared)" name.
    invoke_ok("open_shared_project", {{"projectId", "s-2"}, {"name", "Budget"}, {"root", folder("S2").string()}});
    EXPECT_EQ(projects()[2]["name"], "Budget (shared)");

    // The folder of an unlinked project: that project is linked, its name kept.
    EXPECT_EQ(invoke_ok("open_shared_project", {{"projectId", "s-3"}, {"name", "X"}, {"root", folder("Mine").string()}}),
              (Json{{"id", local}}));
    EXPECT_EQ(projects()[0]["name"], "Budget");
    EXPECT_EQ(projects()[0]["project_id"], "s-3");
    // The same folder is refused now because its project was linked to s-3 just above. An unlinked
    // project can be taken over once, a linked one cannot be given to another shared project.
    EXPECT_EQ(invoke_error("open_shared_project", {{"projectId", "s-4"}, {"name", "Y"}, {"root", folder("Mine").string()}}),
              folder("Mine").string() + " is already the folder of another project.");
    EXPECT_EQ(projects().size(), 3u);
}

TEST_F(WorkspaceCommands, the_projects_folder_is_chosen_checked_and_reset) {
    const fs::path documents = documents_folder();
    EXPECT_EQ(invoke_ok("projects_folder_get"), (Json{{"path", documents.string()}, {"custom", false}}));
    EXPECT_EQ(invoke_error("projects_folder_set", {{"path", "relative/folder"}}), "Choose a full folder path.");

    const fs::path chosen = home.home() / "Work" / "Projects";
    // The spaces around the path are dropped, and a folder that does not exist yet is made, with
    // its parents.
    EXPECT_EQ(invoke_ok("projects_folder_set", {{"path", " " + chosen.string() + " "}}),
              (Json{{"path", chosen.string()}, {"custom", true}}));
    EXPECT_TRUE(fs::is_directory(chosen));
    // Only works out the path, with a dash for the colon and one for the question mark. Nothing is
    // made until add_workspace is called with create, as the two checks after it show.
    EXPECT_EQ(invoke_ok("default_project_folder", {{"name", "Q3: plan?"}}), (chosen / "Q3- plan-").string());
    EXPECT_FALSE(fs::exists(chosen / "Q3- plan-"));
    invoke_ok("add_workspace", {{"create", true}, {"name", "Made"}});
    EXPECT_TRUE(fs::is_directory(chosen / "Made"));

    // A call without a path is the reset. The preference is removed from the file and not
    // overwritten with the default path, so the file ends up as an empty object.
    EXPECT_EQ(invoke_ok("projects_folder_set", Json::object()), (Json{{"path", documents.string()}, {"custom", false}}));
    EXPECT_EQ(hubtest::read_file(home.app_data() / "hub-prefs.json"), "{}");
}

TEST_F(WorkspaceCommands, conversations_are_created_saved_loaded_merged_and_deleted) {
    const std::string id = add(folder("Chat"));
    const Json made = invoke_ok("create_conversation", {{"workspaceId", id}});
    const std::string chat = made["id"];
    EXPECT_EQ(made["title"], "New chat");
    // A conversation that has been made but not saved loads as null, and so does a deleted one at
    // the end; neither is an error.
    EXPECT_EQ(invoke_ok("load_conversation", {{"conversationId", chat}}), Json());

    // The body holds a character outside ASCII and beyond the 16-bit range, so the comparison
    // after loading also covers the text encoding on the way to disk and back.
    const Json body{{"messages", Json::array({Json{{"role", "user"}, {"text", "Hallo 👋"}}})}};
    EXPECT_EQ(invoke_ok("save_conversation", {{"conversationId", chat}, {"title", "Greeting"}, {"body", body}}), Json());
    EXPECT_EQ(invoke_ok("load_conversation", {{"conversationId", chat}}), body);
    EXPECT_EQ(conversations()[0]["title"], "Greeting");

    invoke_ok("set_conversation_merged", {{"conversationId", chat}, {"into", "abc"}});
    EXPECT_EQ(conversations()[0]["merged_into"], "abc");
    invoke_ok("set_conversation_merged", {{"conversationId", chat}, {"into", nullptr}});
    // Clearing the mark takes the key out of the entry; it does not stay behind as null.
    EXPECT_FALSE(conversations()[0].contains("merged_into"));

    // A slash, a space and a letter outside ASCII each make an id invalid. "nope" is well formed
    // but unknown and gets another message. The form matters because the id becomes a file name,
    // as the test on removing a project shows.
    const struct {
        const char* command;
        Json args;
        std::string error;
    } refusals[] = {
        {"create_conversation", {{"workspaceId", "0000000000"}}, "That workspace is no longer in Hub."},
        {"load_conversation", {{"conversationId", "../x"}}, "Invalid conversation id."},
        {"save_conversation", {{"conversationId", "a b"}, {"title", "t"}, {"body", 1}}, "Invalid conversation id."},
        {"delete_conversation", {{"conversationId", "é"}}, "Invalid conversation id."},
        {"set_conversation_merged", {{"conversationId", "nope"}}, "No such conversation"},
    };
    for (const auto& c : refusals) EXPECT_EQ(invoke_error(c.command, c.args), c.error) << c.command;

    EXPECT_EQ(invoke_ok("delete_conversation", {{"conversationId", chat}}), Json());
    EXPECT_EQ(conversations(), Json::array());
    EXPECT_EQ(invoke_ok("load_conversation", {{"conversationId", chat}}), Json());
}

}  // namespace
