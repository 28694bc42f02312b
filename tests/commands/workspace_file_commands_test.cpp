// A project's files as the hub page reaches them, the whole way a page's
// call goes, against the loopback fake of Google and the service: listings
// with the project's Google files, new files, opening and showing files,
// the pickers, attachments sent as raw bodies, CSV reads, linking and
// creating Google files and copying a deck with the slides the user keeps.
#include "commands/workspace_file_commands.h"

#include "dispatch_fixture.h"
#include "../slide_templates/service_world.h"
#include "gslides/client.h"
#include "lifecycle/lifecycle.h"
#include "pptx_guide/fake_opener.h"
#include "popup/app_state.h"
#include "pptx_preview/file_facts.h"
#include "pptx_preview/presentations.h"
#include "pptx_preview/recent.h"
#include "slide_templates/files.h"
#include "slide_templates/store.h"
#include "support/fake_google.h"
#include "workspaces/attachments.h"
#include "workspaces/google_files.h"
#include "workspaces/project_files.h"
#include "workspaces/projects.h"
#include "workspaces/state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace workspace_file_commands_test {
namespace {

using namespace commands_test;
namespace fs = std::filesystem;
namespace gc = gslides::client;
namespace ws = workspaces;
using hubtest::google_fixture::deck_id;
using hubtest::google_fixture::document_id;
using hubtest::read_file;
using hubtest::write_file;

// Sets up the hub page with one project, Alpha, in a temporary folder, and sends both the
// service's and Google's requests to the same loopback fake. Tests call commands through ok() or
// refused() and check the result on disk, in the project's linked files, in the recent list, or in
// what the fake holds and was asked.
class WorkspaceFileCommands : public DispatchTest {
   protected:
    WorkspaceFileCommands() {
        // The projects module outlives a single test, so it is emptied at both ends of the
        // fixture.
        ws::reset_for_testing();
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        home.env().set("PLOTWRIGHT_SESSION_TOKEN", "session-token").set("PLOTWRIGHT_URL", google.base_url());
        gc::AccessOptions options;
        options.session_token = [] { return std::optional<std::string>("session-token"); };
        // Asks the fake for its address at each call. The lambda holds `this`, so it is good only
        // as long as the fixture.
        options.service_base = [this]() -> core::Result<std::string> { return google.base_url(); };
        // Google's own endpoints are replaced as well; without this the calls for decks and
        // documents would not go to the fake.
        options.endpoints = gc::GoogleEndpoints::loopback(google.base_url());
        // A grant wait of 45 s passes at once.
        options.clock = std::make_shared<templatestest::StepClock>();
        states->manage(std::make_shared<gc::Access>(std::move(options)));
        previews->opener = opener;
        // Lets the preview services turn the reference of an opened project file back into its
        // path. The test on opening files relies on it through recent_path_for.
        previews->hooks.project_file = [](const std::string& id) { return ws::opened_file(id); };
        states->manage(windows);
        states->manage(life);
        states->manage(previews);
        page = open("hub");
        project = add_project(projects / "Alpha");
    }
    ~WorkspaceFileCommands() override {
        // Shut down before the reset, because the project_file hook of the previews reads the
        // state that the next line clears.
        pptx_preview::shutdown(*previews);
        ws::reset_for_testing();
    }

    // Adds the project directly and not through the command, under the folder's own name. On
    // failure it records the error and returns an empty id, so that the test goes on to fail at
    // its own checks.
    std::string add_project(const fs::path& folder) {
        fs::create_directories(folder);
        const auto added = ws::add_workspace(ws::AddRequest{std::nullopt, folder.string(), false}, {});
        EXPECT_TRUE(added.ok() && added->has_value()) << (added.ok() ? "cancelled" : added.error());
        return added.ok() && added->has_value() ? (*added)->id : std::string();
    }
    // Resolved because the commands answer real paths and the temporary folder may lie behind a
    // link. canonical() throws if the folder is not there, so call this before removing it.
    fs::path root() const { return fs::canonical(projects / "Alpha"); }

    // A refused command is recorded as a failure and gives null, so a field looked up with at()
    // afterwards throws and ends the test.
    Json ok(const std::string& command, Json args) {
        const auto answer = page->invoke(command, std::move(args));
        EXPECT_TRUE(answer.ok()) << command << ": " << answer.error.value_or("");
        return answer.json.value_or(Json());
    }
    // An unexpected success is recorded with the JSON it answered, and the returned text is empty.
    std::string refused(const std::string& command, Json args) {
        const auto answer = page->invoke(command, std::move(args));
        EXPECT_FALSE(answer.ok()) << command << " answered " << answer.json.value_or(Json()).dump();
        return answer.error.value_or("");
    }
    // Matches the start of the path, so a prefix ending in a slash collects the requests for every
    // file below it. The order in which they arrived is kept.
    std::vector<hubtest::RecordedRequest> google_requests_to(std::string_view prefix) const {
        std::vector<hubtest::RecordedRequest> out;
        for (auto& request : google.google_requests()) {
            if (request.path().starts_with(prefix)) out.push_back(std::move(request));
        }
        return out;
    }
    // The file opened or made last comes first, so tests look at front() after an action.
    std::vector<std::string> recent_refs() {
        std::vector<std::string> refs;
        for (const Json& row : pptx_preview::list_recent_presentations(*previews)) refs.push_back(row.at("preview_ref"));
        return refs;
    }

    hubtest::TempDir projects;
    hubtest::FakeGoogle google;
    std::shared_ptr<guidetest::FakeOpener> opener = std::make_shared<guidetest::FakeOpener>();
    std::shared_ptr<popup::AppState> windows = std::make_shared<popup::AppState>();
    std::shared_ptr<lifecycle::LifecycleState> life = std::make_shared<lifecycle::LifecycleState>();
    // Declared before `previews`, whose initializer is given it; members are initialised in the
    // order of declaration.
    pptx_preview::Presentations recent;
    std::shared_ptr<pptx_preview::Services> previews = std::make_shared<pptx_preview::Services>(recent);
    std::shared_ptr<platform::RecordingDriver> page;
    std::string project;
};

// Keeps the order of the listing, which the tests compare too. An entry without a path makes at()
// throw.
std::vector<std::string> paths_of(const Json& entries) {
    std::vector<std::string> paths;
    for (const Json& entry : entries) paths.push_back(entry.at("path"));
    return paths;
}

// ---------------------------------------------------------------- listings

TEST_F(WorkspaceFileCommands, listings_put_the_linked_google_files_first_and_filter_them_by_title) {
    write_file(root() / "Reports" / "deck-2024.pptx", "x");
    write_file(root() / "data.csv", "a\n");
    // The document is linked first and the deck second, so the deck has to come out on top: each
    // new link goes to the front.
    ok("add_workspace_google_file", {{"workspaceId", project}, {"link", std::string("gdocs:") + document_id}});
    ok("add_workspace_google_file", {{"workspaceId", project}, {"link", deck_id}});

    const Json all = ok("list_workspace_files", {{"workspaceId", project}, {"query", nullptr}, {"data", nullptr}});
    // Null for query and data works like leaving them out. data.csv is missing here because tables
    // are listed only when data is true.
    EXPECT_EQ(paths_of(all.at("files")), (std::vector<std::string>{std::string("gslides:") + deck_id,
                                                                  std::string("gdocs:") + document_id,
                                                                  "Reports/deck-2024.pptx"}));
    EXPECT_EQ(all.at("root"), root().string());
    EXPECT_EQ(all.at("truncated"), false);
    // Compared as text, so an extra key or a value of another type would show, not just a wrong
    // one.
    EXPECT_EQ(all.at("files").at(0).dump(),
              Json({{"google", true}, {"kind", "presentation"}, {"name", "Quarterly review"},
                    {"path", std::string("gslides:") + deck_id},
                    {"url", std::string("https://docs.google.com/presentation/d/") + deck_id + "/edit"}})
                  .dump());

    // The query is trimmed and ignores case, and one made of spaces filters nothing. "reports"
    // matches the folder part of Reports/deck-2024.pptx, so the whole path is searched, while a
    // Google file is searched by its title.
    const struct {
        Json query;
        std::vector<std::string> paths;
    } cases[] = {
        {"  QUARTERLY ", {std::string("gslides:") + deck_id}},
        {"   ", {std::string("gslides:") + deck_id, std::string("gdocs:") + document_id, "Reports/deck-2024.pptx"}},
        {"reports", {"Reports/deck-2024.pptx"}},
        {"nothing like it", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.dump());
        EXPECT_EQ(paths_of(ok("list_workspace_files", {{"workspaceId", project}, {"query", c.query}}).at("files")),
                  c.paths);
    }
    const Json with_data = ok("list_workspace_files", {{"workspaceId", project}, {"query", "data"}, {"data", true}});
    // The same data.csv has the kind "csv" in this listing and "table" in the tree below, so code
    // that reads one answer cannot be reused for the other unchanged.
    EXPECT_EQ(with_data.at("files").at(0).at("kind"), "csv");

    const Json tree = ok("list_workspace_tree", {{"workspaceId", project}});
    EXPECT_EQ(tree.at("google").size(), 2u);
    // The folder comes before the file at the top level, and the Google files are in a list of
    // their own beside the entries.
    EXPECT_EQ(tree.at("entries").at(0).at("name"), "Reports");
    EXPECT_EQ(tree.at("entries").at(1).at("kind"), "table");
    EXPECT_EQ(tree.at("truncated"), false);

    for (const char* command : {"list_workspace_files", "list_workspace_tree"}) {
        EXPECT_EQ(refused(command, {{"workspaceId", "0000000000"}}), ws::kWorkspaceGoneText);
    }
}

TEST_F(WorkspaceFileCommands, an_empty_project_lists_nothing_and_a_missing_folder_lists_nothing_either) {
    const Json tree = ok("list_workspace_tree", {{"workspaceId", project}});
    EXPECT_EQ(tree.at("entries"), Json::array());
    // The project stays registered; only its folder goes. That is why an empty list is answered
    // here and not the message for a project that is gone.
    fs::remove_all(root());
    const Json files = ok("list_workspace_files", {{"workspaceId", project}});
    EXPECT_EQ(files.at("files"), Json::array());
    EXPECT_EQ(files.at("truncated"), false);
}

// ---------------------------------------------------------------- new files

TEST_F(WorkspaceFileCommands, new_files_are_made_inside_the_project_by_kind) {
    // The ending is added when the name has none, and kept as typed when it is there in another
    // case, so "gdp.XLSX" does not become "gdp.XLSX.xlsx". An empty, missing or null templateId
    // and "blank" all give a blank file. Office files are zip archives, which begin with "PK".
    const struct {
        Json args;
        std::string path;
        std::string starts_with;
    } cases[] = {
        {{{"kind", "md"}, {"name", "Notes/ideas"}}, "Notes/ideas.md", "# ideas\n\n"},
        {{{"kind", "pptx"}, {"name", "Decks/review"}, {"templateId", ""}}, "Decks/review.pptx", "PK"},
        {{{"kind", "pptx"}, {"name", "plain"}, {"templateId", "blank"}}, "plain.pptx", "PK"},
        {{{"kind", "xlsx"}, {"name", "Models/gdp.XLSX"}, {"templateId", nullptr}}, "Models/gdp.XLSX", "PK"},
        {{{"kind", "docx"}, {"name", "memo"}}, "memo.docx", "PK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Json args = c.args;
        args["workspaceId"] = project;
        EXPECT_EQ(ok("create_workspace_file", args), Json({{"path", c.path}}));
        EXPECT_TRUE(read_file(root() / c.path).starts_with(c.starts_with));
    }
    // Checks the whole text, which the prefix check above cannot do. The heading is made from the
    // file's name alone, without its folder.
    EXPECT_EQ(read_file(root() / "Notes/ideas.md"), "# ideas\n\n");
}

TEST_F(WorkspaceFileCommands, a_workbook_or_document_from_a_saved_template_is_a_copy_of_its_file) {
    // Makes the workbook that is then saved as a template, so its contents need not be known: the
    // file made from it only has to have the same bytes.
    ok("create_workspace_spreadsheet", {{"workspaceId", project}, {"path", "source"}});
    const auto saved = slide_templates::office_templates_add(slide_templates::OfficeKind::excel, "Budget",
                                                             (root() / "source.xlsx").string());
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(ok("create_workspace_file",
                 {{"workspaceId", project}, {"kind", "xlsx"}, {"name", "Plans/2025"}, {"templateId", saved->id}}),
              Json({{"path", "Plans/2025.xlsx"}}));
    EXPECT_EQ(read_file(root() / "Plans" / "2025.xlsx"), read_file(root() / "source.xlsx"));
    // The id is valid, but it was saved for Excel and is looked up among the Word templates, so it
    // counts as not saved.
    EXPECT_EQ(refused("create_workspace_file",
                      {{"workspaceId", project}, {"kind", "docx"}, {"name", "memo"}, {"templateId", saved->id}}),
              slide_templates::kNoLongerSavedText)
        << "an Excel template is no Word template";
}

TEST_F(WorkspaceFileCommands, a_new_file_is_refused_before_anything_is_written) {
    write_file(root() / "taken.md", "mine");
    // Kind and template are taken literally here: "PPTX" and "Blank" are refused, though
    // create_workspace_presentation accepts " BLANK ". A name with a wrong ending is refused and
    // not given a second one.
    const struct {
        Json args;
        std::string error;
    } cases[] = {
        {{{"kind", "PPTX"}, {"name", "a"}}, "kind is pptx, xlsx, docx or md."},
        {{{"kind", "md"}, {"name", "taken"}}, "taken.md already exists in this workspace."},
        {{{"kind", "pptx"}, {"name", "b"}, {"templateId", "Blank"}}, std::string(slide_templates::kNoLongerSavedText)},
        {{{"kind", "xlsx"}, {"name", "c"}, {"templateId", "gone"}}, ""},
        {{{"kind", "md"}, {"name", "../escape"}}, "../escape: give a path inside the workspace, like \"Models/gdp.md\"."},
        {{{"kind", "xlsx"}, {"name", "gdp.csv"}}, "gdp.csv: must be a .xlsx file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        Json args = c.args;
        args["workspaceId"] = project;
        const std::string error = refused("create_workspace_file", args);
        // An empty text in the table means that only the refusal matters and its wording is left
        // open.
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
    EXPECT_EQ(read_file(root() / "taken.md"), "mine");
    // Counts every entry at the top of the project. Only taken.md may be there, so a refused call
    // must not leave a file or a folder behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 1) << "nothing else written";
    EXPECT_EQ(refused("create_workspace_file", {{"workspaceId", "0000000000"}, {"kind", "md"}, {"name", "x"}}),
              ws::kWorkspaceGoneText);
}

TEST_F(WorkspaceFileCommands, spreadsheets_and_presentations_take_a_path_and_blank_in_any_case) {
    EXPECT_EQ(ok("create_workspace_spreadsheet", {{"workspaceId", project}, {"path", "Models/gdp"}}),
              Json({{"path", "Models/gdp.xlsx"}}));
    // The path now exists, so the second call is refused and does not write over the first
    // workbook.
    EXPECT_FALSE(refused("create_workspace_spreadsheet", {{"workspaceId", project}, {"path", "Models/gdp"}}).empty());

    // The template name is trimmed and its case ignored, and the ending is added to the path.
    const Json deck = ok("create_workspace_presentation", {{"workspaceId", project}, {"path", "deck"}, {"template", " BLANK "}});
    EXPECT_EQ(deck.at("path"), "deck.pptx");
    EXPECT_TRUE(deck.at("slides").is_number());
    EXPECT_TRUE(deck.contains("template"));
    EXPECT_TRUE(read_file(root() / "deck.pptx").starts_with("PK"));
    // A deck made this way goes to the front of the recent files at once. Its reference is the
    // prefix followed by an id worked out from the full path.
    EXPECT_EQ(recent_refs().front(), "pptx-file:" + pptx_preview::preview_id(root() / "deck.pptx"));

    const Json templates = ok("workspace_presentation_templates", Json::object());
    ASSERT_FALSE(templates.empty());
    EXPECT_EQ(templates.at(0).at("builtin"), true);
    // For a built-in template these keys are absent, not null, so a reader has to test for them.
    EXPECT_FALSE(templates.at(0).contains("id"));
    EXPECT_FALSE(templates.at(0).contains("space"));
}

// ---------------------------------------------------------------- opening and showing

TEST_F(WorkspaceFileCommands, opening_a_project_file_answers_its_tab_and_files_it_among_the_opened_files) {
    write_file(root() / "Decks" / "Review.pptx", "x");
    const Json tab = ok("open_workspace_file", {{"workspaceId", project}, {"path", "Decks/Review.pptx"}});
    const fs::path file = root() / "Decks" / "Review.pptx";
    const std::string id = pptx_preview::preview_id(file);
    EXPECT_EQ(tab.dump(), Json({{"file_name", "Review.pptx"}, {"file_path", file.string()}, {"kind", "presentation"},
                                {"path", "Decks/Review.pptx"}, {"preview_ref", "pptx-file:" + id}})
                              .dump());
    // The full path of a file inside the project is accepted as well and leads to the same
    // reference as the relative one, so one file does not get two tabs.
    EXPECT_EQ(ok("open_workspace_file", {{"workspaceId", project}, {"path", file.string()}}).at("preview_ref"),
              tab.at("preview_ref"));
    {
        // Recent files find it by its reference without listing it.
        auto held = previews->presentations.lock();
        // The lookup is handed the lock the caller already holds. The braces around it give the
        // lock back before the list of recent files is asked for.
        const auto found = pptx_preview::recent_path_for(*previews, *held, "pptx-file:" + id);
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_EQ(*found, file);
    }
    // Opening a project file makes its reference known without listing it. Making a deck or
    // opening a Google file does list it.
    EXPECT_TRUE(recent_refs().empty());

    write_file(projects / "outside.pptx", "x");
    write_file(root() / "table.csv", "x");
    // outside.pptx really exists next to the project and missing.pptx does not, so the first two
    // rows show that the answer for a path leading out depends on whether there is a file. A
    // folder gets the same message as a file of the wrong type.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"../outside.pptx", "../outside.pptx is outside the workspace."},
        {"../missing.pptx", "No file ../missing.pptx in this workspace."},
        {"table.csv", "table.csv is not a presentation, spreadsheet, document or Markdown file."},
        {"Decks", "Decks is not a presentation, spreadsheet, document or Markdown file."},
        {"gdocs:elsewhere", "gdocs:elsewhere is not one of this workspace's Google files. Open it by its link first."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refused("open_workspace_file", {{"workspaceId", project}, {"path", c.path}}), c.error);
    }
}

TEST_F(WorkspaceFileCommands, a_linked_google_file_opens_as_its_tab_only_in_its_own_project) {
    const std::string other = add_project(projects / "Beta");
    ok("add_workspace_google_file", {{"workspaceId", other}, {"link", std::string("gdocs:") + document_id}});
    const std::string ref = std::string("gdocs:") + document_id;
    // The document is linked in Beta only. Alpha is refused it although both projects are open in
    // the same Hub, so the lookup goes by project.
    EXPECT_EQ(refused("open_workspace_file", {{"workspaceId", project}, {"path", ref}}),
              ref + " is not one of this workspace's Google files. Open it by its link first.");
    const Json tab = ok("open_workspace_file", {{"workspaceId", other}, {"path", ref}});
    // For a Google file the path and the reference are the same text, and file_path holds its web
    // address instead of a place on disk.
    EXPECT_EQ(tab.dump(), Json({{"file_name", "Field report"},
                                {"file_path", std::string("https://docs.google.com/document/d/") + document_id + "/edit"},
                                {"google", true}, {"kind", "document"}, {"path", ref}, {"preview_ref", ref}})
                              .dump());
    EXPECT_EQ(recent_refs().front(), ref);
}

TEST_F(WorkspaceFileCommands, project_entries_open_in_their_application_and_show_in_their_folder) {
    write_file(root() / "notes.md", "# n\n");
    // Opening hands over the file itself, while showing hands over the folder that holds it, which
    // the two targets below confirm.
    ok("open_workspace_path", {{"workspaceId", project}, {"path", "notes.md"}});
    ok("reveal_workspace_path", {{"workspaceId", project}, {"path", "notes.md"}});
    ASSERT_EQ(opener->asked.size(), 2u);
    EXPECT_EQ(opener->asked[0].target, (root() / "notes.md").string());
    EXPECT_EQ(opener->asked[1].target, root().string());

    write_file(projects / "secret.md", "x");
    // The link lies inside the project but leads out of it, so the check has to look at where it
    // ends. A path that climbs out by itself is refused with a different message.
    fs::create_symlink(projects / "secret.md", root() / "leak.md");
    for (const char* command : {"open_workspace_path", "reveal_workspace_path"}) {
        EXPECT_EQ(refused(command, {{"workspaceId", project}, {"path", "leak.md"}}), "leak.md is not inside this project.");
        EXPECT_EQ(refused(command, {{"workspaceId", project}, {"path", "../secret.md"}}),
                  "../secret.md is not a path inside this project.");
    }
    // Still two: the four refusals were made before the opener was asked.
    EXPECT_EQ(opener->asked.size(), 2u);

    // From here the opener itself fails, and its reason is passed on after a fixed beginning.
    opener->start_failure = "No such program";
    EXPECT_EQ(refused("open_workspace_path", {{"workspaceId", project}, {"path", "notes.md"}}),
              "Could not open the file: No such program");
}

TEST_F(WorkspaceFileCommands, the_pickers_answer_the_chosen_path_or_null) {
    // One answer for each of the four calls below, taken from the front; the empty ones are
    // cancelled dialogs and come back as null.
    std::vector<platform::FileDialogAnswer> answers = {{"/tmp/a.pptx"}, {}, {"/tmp/folder"}, {}};
    std::mutex mutex;
    shell.set_file_dialog_policy([&](const platform::FileDialog&) {
        // The policy may be called on a thread other than the test's, so the list of answers is
        // guarded.
        std::lock_guard lock(mutex);
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    EXPECT_EQ(ok("pick_project_file", {{"directory", "/tmp"}}), "/tmp/a.pptx");
    EXPECT_EQ(ok("pick_project_file", {{"directory", ""}}), nullptr);
    EXPECT_EQ(ok("pick_workspace_folder", Json::object()), "/tmp/folder");
    EXPECT_EQ(ok("pick_workspace_folder", Json::object()), nullptr);

    const auto shown = shell.shown_file_dialogs();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].dialog.title, "Open");
    EXPECT_EQ(shown[0].dialog.directory, fs::path("/tmp"));
    // An empty directory in the call reaches the dialog as no directory at all.
    EXPECT_EQ(shown[1].dialog.directory, std::nullopt);
    std::vector<std::string> filters;
    for (const auto& filter : shown[0].dialog.filters) filters.push_back(filter.name);
    // The first filter joins all the types, so people see every file they can open without
    // changing it. Its endings go beyond the ones new files are given, with doc, odt, rtf and
    // markdown.
    EXPECT_EQ(filters, (std::vector<std::string>{"Presentation, spreadsheet, document or Markdown",
                                                 "PowerPoint presentation", "Excel workbook", "Word document",
                                                 "Markdown"}));
    EXPECT_EQ(shown[0].dialog.filters[0].extensions,
              (std::vector<std::string>{"pptx", "xlsx", "docx", "doc", "odt", "rtf", "md", "markdown"}));
    EXPECT_EQ(shown[2].dialog.kind, platform::FileDialogKind::pick_folder);
    EXPECT_EQ(shown[2].dialog.title, "Choose the project folder");
    // The dialog belongs to the window of the page that asked for it.
    EXPECT_EQ(shown[2].dialog.parent_label, "hub");
}

// ---------------------------------------------------------------- attachments and CSV

TEST_F(WorkspaceFileCommands, attachments_arrive_as_raw_bodies_with_their_headers) {
    // This command takes the file's bytes as the body, so the project and the file name travel as
    // headers and not as JSON arguments.
    const auto attach = [&](std::string bytes, std::map<std::string, std::string> headers) {
        return page->invoke_raw("add_workspace_attachment", platform::RawBody{std::move(bytes), std::move(headers)});
    };
    // Exactly the largest size allowed, which is accepted. The first refusal below sends one byte
    // more, so together they fix the limit as inclusive.
    const std::string limit(ws::kMaxAttachmentBytes, 'a');
    // One header name is written with capitals and the other without; both are found, so the case
    // of header names does not matter.
    const auto stored = attach(limit, {{"X-Workspace-Id", project}, {"x-file-name", "big.bin"}});
    ASSERT_TRUE(stored.ok()) << *stored.error;
    EXPECT_EQ(stored.json->dump(), Json({{"file_path", (root() / "Attachments" / "big.bin").string()},
                                         {"path", "Attachments/big.bin"}})
                                       .dump());
    EXPECT_EQ(fs::file_size(root() / "Attachments" / "big.bin"), ws::kMaxAttachmentBytes);

    // The name is percent-encoded: %C3%A9 is the two UTF-8 bytes of "é" and %3F is a question
    // mark. After decoding, the question mark is replaced by an underscore, which gives
    // "Résumé_.pdf".
    const auto encoded = attach("r", {{"x-workspace-id", project}, {"x-file-name", "R%C3%A9sum%C3%A9%3F.pdf"}});
    ASSERT_TRUE(encoded.ok()) << *encoded.error;
    EXPECT_EQ(encoded.json->at("path"), "Attachments/Résumé_.pdf");

    // An empty header counts as missing, and so does a name sent as raw bytes outside ASCII, so a
    // page has to encode it. A lone "%" is not treated as missing: it is looked up as an id and
    // names no project.
    const struct {
        std::string bytes;
        std::map<std::string, std::string> headers;
        std::string error;
    } cases[] = {
        {limit + "a", {{"x-workspace-id", project}, {"x-file-name", "a"}}, "Attachments can be at most 25 MB."},
        {"x", {{"x-file-name", "a"}}, "missing x-workspace-id"},
        {"x", {{"x-workspace-id", "%"}, {"x-file-name", "a"}}, "That workspace is no longer in Hub."},
        {"x", {{"x-workspace-id", ""}, {"x-file-name", "a"}}, "missing x-workspace-id"},
        {"x", {{"x-workspace-id", project}}, "missing x-file-name"},
        {"x", {{"x-workspace-id", project}, {"x-file-name", "R\xC3\xA9sum\xC3\xA9.pdf"}}, "missing x-file-name"},
        {"x", {{"x-workspace-id", "0000000000"}, {"x-file-name", "a"}}, "That workspace is no longer in Hub."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const auto answer = attach(c.bytes, c.headers);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(*answer.error, c.error);
    }
    // A call with JSON arguments and no raw body is refused for that, before the missing headers
    // are mentioned.
    EXPECT_EQ(refused("add_workspace_attachment", {{"workspaceId", project}}), "expected the file bytes as the request body");
    // Only big.bin and the decoded name are there, so none of the refused calls stored anything.
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "Attachments"), fs::directory_iterator()), 2);
}

TEST_F(WorkspaceFileCommands, attachments_are_read_back_as_raw_bytes_from_inside_the_project_only) {
    // The length is given because the bytes hold a zero, at which a plain C string would end. The
    // six bytes include one that is not valid text, so the comparison fails if the answer is
    // treated as text on the way.
    write_file(root() / "Attachments" / "photo.png", std::string("\x89PNG\0\xFF", 6));
    write_file(projects / "outside.txt", "secret");
    fs::create_symlink(projects / "outside.txt", root() / "leak.txt");
    const auto read = page->invoke("read_workspace_attachment", {{"workspaceId", project}, {"path", "Attachments/photo.png"}});
    ASSERT_TRUE(read.ok()) << *read.error;
    EXPECT_EQ(read.bytes, std::string("\x89PNG\0\xFF", 6));

    // A link leading out, a climbing path and a full path elsewhere are all outside. A folder gets
    // the same message although it lies in the project. Only a name that could be there but is not
    // gets the "no longer" answer.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {"leak.txt", "leak.txt is outside the workspace."},
        {"../outside.txt", "../outside.txt is outside the workspace."},
        {(projects / "outside.txt").string(), (projects / "outside.txt").string() + " is outside the workspace."},
        {"Attachments", "Attachments is outside the workspace."},
        {"gone.png", "gone.png is no longer in the workspace."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refused("read_workspace_attachment", {{"workspaceId", project}, {"path", c.path}}), c.error);
    }
}

TEST_F(WorkspaceFileCommands, csv_tables_are_read_as_text_with_their_line_count) {
    // The last row has no line end and still counts, so two line ends make three lines. The line
    // ends are kept as they are in the file, and the space before the path is trimmed.
    write_file(root() / "data" / "gdp.csv", "year,gdp\r\n2023,1.5\r\n2024,1.7");
    EXPECT_EQ(ok("read_workspace_csv", {{"workspaceId", project}, {"path", " data/gdp.csv"}}).dump(),
              R"({"lines":3,"path":"data/gdp.csv","text":"year,gdp\r\n2023,1.5\r\n2024,1.7"})");
    // gdp.tsv was not written, so the ending is checked before the file is looked for.
    EXPECT_EQ(refused("read_workspace_csv", {{"workspaceId", project}, {"path", "data/gdp.tsv"}}),
              "data/gdp.tsv: read_csv reads .csv files only.");
    EXPECT_EQ(refused("read_workspace_csv", {{"workspaceId", "0000000000"}, {"path", "x.csv"}}), ws::kWorkspaceGoneText);
}

// ---------------------------------------------------------------- Google files

TEST_F(WorkspaceFileCommands, links_of_every_form_are_read_and_linked_at_the_front) {
    const std::string deck_ref = std::string("gslides:") + deck_id;
    const std::string doc_ref = std::string("gdocs:") + document_id;
    // The forms all lead to one reference per file: the reference itself, a web address with
    // spaces around it and a slide marker at the end, or a bare id. A bare id is taken as a deck;
    // a document needs its prefix or its address.
    const struct {
        std::string link;
        std::string ref;
        std::string kind;
    } cases[] = {
        {deck_ref, deck_ref, "presentation"},
        {std::string(" https://docs.google.com/presentation/d/") + deck_id + "/edit#slide=id.p ", deck_ref, "presentation"},
        {deck_id, deck_ref, "presentation"},
        {doc_ref, doc_ref, "document"},
        {std::string("https://docs.google.com/document/d/") + document_id + "/edit", doc_ref, "document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const Json tab = ok("add_workspace_google_file", {{"workspaceId", project}, {"link", c.link}});
        EXPECT_EQ(tab.at("preview_ref"), c.ref);
        EXPECT_EQ(tab.at("kind"), c.kind);
        const auto files = ws::google_files(project);
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(files.front().preview_ref, c.ref);
        EXPECT_EQ(recent_refs().front(), c.ref);
    }
    // Five links name two files. Linking a file again does not add a second entry.
    EXPECT_EQ(ws::google_files(project).size(), 2u) << "one entry per reference";

    // The message quotes the link after trimming, hence the empty quotes.
    EXPECT_EQ(refused("add_workspace_google_file", {{"workspaceId", project}, {"link", "   "}}),
              "\"\" is not a Google Slides or Google Docs link: pass https://docs.google.com/presentation/d/\u2026 or "
              "https://docs.google.com/document/d/\u2026.");
    EXPECT_EQ(refused("add_workspace_google_file", {{"workspaceId", project}, {"link", "gdocs:"}}),
              "\"gdocs:\" names no document.");
    EXPECT_EQ(refused("add_workspace_google_file", {{"workspaceId", "0000000000"}, {"link", deck_id}}),
              ws::kWorkspaceGoneText);
}

TEST_F(WorkspaceFileCommands, a_deck_keeps_an_empty_title_and_a_missing_grant_speaks_to_people) {
    // A copy of the loaded deck under another id, so that the untitled one and the original can be
    // linked and refused separately.
    Json deck = *google.presentation(deck_id);
    deck["presentationId"] = "1hubUntitledDeckxxxxxxxxxxxxx";
    deck["title"] = "";
    google.add_presentation(deck);
    EXPECT_EQ(ok("add_workspace_google_file", {{"workspaceId", project}, {"link", "1hubUntitledDeckxxxxxxxxxxxxx"}})
                  .at("file_name"),
              "");

    // The grant is waited for, in vain; people are told what to click.
    google.set_verdict(deck_id, hubtest::BrokerVerdict::reauth_required());
    google.set_verdict(document_id, hubtest::BrokerVerdict::needs_permission());
    EXPECT_EQ(refused("add_workspace_google_file", {{"workspaceId", project}, {"link", deck_id}}),
              "Connect Google from the prompt in Hub, then try again.");
    EXPECT_EQ(refused("add_workspace_google_file", {{"workspaceId", project}, {"link", std::string("gdocs:") + document_id}}),
              "Hub does not have this file yet. Click Open picker in the prompt Hub shows, choose the file, then try "
              "again.");
    // The one entry is the untitled deck from the start of the test; the two refused files did not
    // get in.
    EXPECT_EQ(ws::google_files(project).size(), 1u) << "nothing linked";
}

TEST_F(WorkspaceFileCommands, new_google_files_are_created_blank_linked_and_answered_with_null_template) {
    // The reply's slide count is handed on as the head gives it: a new deck
    // has one slide, a document none.
    const struct {
        Json args;
        std::string prefix;
        std::string title;
        Json slides;
    } cases[] = {
        {{{"kind", "slides"}, {"title", "  Board deck  "}, {"template", " blank "}}, "gslides:", "Board deck", 1},
        {{{"kind", "docs"}, {"title", "   "}, {"template", nullptr}}, "gdocs:", "Untitled document", nullptr},
        {{{"kind", "slides"}, {"title", std::string(250, 'x')}}, "gslides:", std::string(200, 'x'), 1},
    };
    // Titles are trimmed, a blank one gets a default that suits the kind, and 250 characters are
    // cut to 200. "blank" with spaces around it, null and no template at all lead to the same null
    // in the answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        Json args = c.args;
        args["workspaceId"] = project;
        const Json tab = ok("create_workspace_google_file", args);
        ASSERT_TRUE(tab.at("preview_ref").get<std::string>().starts_with(c.prefix));
        EXPECT_EQ(tab.at("file_name"), c.title);
        EXPECT_EQ(tab.at("template"), nullptr);
        EXPECT_EQ(tab.at("slides"), c.slides);
        EXPECT_EQ(ws::google_files(project).front().preview_ref, tab.at("preview_ref"));
    }
    EXPECT_EQ(refused("create_workspace_google_file", {{"workspaceId", project}, {"kind", "Slides"}}),
              "kind is \"slides\" or \"docs\".");
    // Both the project and the kind are wrong here, and the answer is about the project, so that
    // is checked first.
    EXPECT_EQ(refused("create_workspace_google_file", {{"workspaceId", "0000000000"}, {"kind", "Slides"}}),
              ws::kWorkspaceGoneText);
}

TEST_F(WorkspaceFileCommands, unlinking_leaves_the_file_in_google_and_in_recent_files) {
    const std::string ref = std::string("gslides:") + deck_id;
    ok("add_workspace_google_file", {{"workspaceId", project}, {"link", ref}});
    // Unlinking a reference the project does not have succeeds and leaves the list as it was, so a
    // repeated call does no harm.
    ok("remove_workspace_google_file", {{"workspaceId", project}, {"previewRef", "gslides:not-linked"}});
    EXPECT_EQ(ws::google_files(project).size(), 1u);
    ok("remove_workspace_google_file", {{"workspaceId", project}, {"previewRef", ref}});
    EXPECT_TRUE(ws::google_files(project).empty());
    EXPECT_EQ(recent_refs().front(), ref);
    EXPECT_TRUE(google.presentation(deck_id).has_value());
    EXPECT_EQ(refused("remove_workspace_google_file", {{"workspaceId", "0000000000"}, {"previewRef", ref}}),
              ws::kWorkspaceGoneText);
}

// ---------------------------------------------------------------- deck copies

class DeckCopies : public WorkspaceFileCommands {
   protected:
    // Makes a source deck from the loaded one, with a layout called Blank that the test on keeping
    // nothing needs. It is added twice, as a presentation and as a Drive file, because a copy is
    // made through Drive while its slides are read and changed through the Slides service.
    DeckCopies() {
        Json deck = *google.presentation(deck_id);
        deck["presentationId"] = kSource;
        deck["layouts"].push_back(Json{{"objectId", "l_blank"}, {"layoutProperties", {{"name", "Blank"}}}});
        google.add_presentation(deck);
        google.add_drive_file(Json{{"id", kSource}, {"name", "Quarterly review"},
                                   {"mimeType", "application/vnd.google-apps.presentation"}});
    }
    // Gives the slide ids in deck order. A deck the fake does not know gives an empty list and not
    // an error.
    std::vector<std::string> slides_of(const std::string& id) {
        std::vector<std::string> ids;
        const Json deck = google.presentation(id).value_or(Json::object());
        for (const Json& slide : deck.value("slides", Json::array())) ids.push_back(slide.value("objectId", ""));
        return ids;
    }
    static constexpr const char* kSource = "1hubCopySourceDeckxxxxxxxxxxxx";
};

TEST_F(DeckCopies, the_copy_keeps_the_chosen_slides_in_deck_order_and_is_linked_first) {
    // Slides are kept in the deck's order whatever the order of the request, so 3 and 1 give s1
    // and s3. Naming slide 2 twice keeps it once, and the answer counts one. When every slide is
    // kept nothing has to be deleted, so no batch is sent.
    const struct {
        Json keep;
        std::vector<std::string> slides;
        std::size_t batches;
        std::size_t answered;
    } cases[] = {
        {{3, 1}, {"s1", "s3"}, 1, 2},
        {{1, 2, 3}, {"s1", "s2", "s3"}, 0, 3},
        {{2, 2}, {"s2"}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep.dump());
        const Json tab = ok("copy_workspace_google_deck",
                            {{"workspaceId", project}, {"source", std::string("gslides:") + kSource},
                             {"title", "Review copy"}, {"keep", c.keep}});
        // Drops the eight characters of "gslides:" to get the id of the copy.
        const std::string copy = tab.at("preview_ref").get<std::string>().substr(8);
        EXPECT_EQ(slides_of(copy), c.slides);
        EXPECT_EQ(tab.at("slides"), c.answered);
        EXPECT_EQ(tab.at("file_name"), "Review copy");
        EXPECT_EQ(google_requests_to("/v1/presentations/" + copy + ":batchUpdate").size(), c.batches);
        EXPECT_EQ(ws::google_files(project).front().preview_ref, tab.at("preview_ref"));
        EXPECT_EQ(slides_of(kSource), (std::vector<std::string>{"s1", "s2", "s3"})) << "the source is only read";
    }
}

TEST_F(DeckCopies, keeping_nothing_leaves_one_blank_slide_from_the_copys_blank_layout) {
    // The source may be a bare id as well as a reference, and the blank title becomes the default
    // one instead of taking over the source's name.
    const Json tab = ok("copy_workspace_google_deck",
                        {{"workspaceId", project}, {"source", kSource}, {"title", "   "}, {"keep", Json::array()}});
    EXPECT_EQ(tab.at("slides"), 1);
    EXPECT_EQ(tab.at("file_name"), "Untitled presentation");
    const std::string copy = tab.at("preview_ref").get<std::string>().substr(8);
    const Json slides = google.presentation(copy)->at("slides");
    // None of the three copied slides is left, but the deck is not empty: one new slide takes
    // their place, and its layout is the one added in the fixture.
    ASSERT_EQ(slides.size(), 1u);
    EXPECT_EQ(slides.at(0).at("slideProperties").at("layoutObjectId"), "l_blank");
}

TEST_F(DeckCopies, a_slide_the_deck_does_not_have_is_refused_before_anything_is_copied) {
    // Slides are counted from one, so 0 is out of range as 9 is. In the second row slide 2 exists,
    // but one wrong number is enough to refuse the whole request.
    const struct {
        Json keep;
        std::string error;
    } cases[] = {
        {{0}, "The deck has 3 slides; there is no slide 0."},
        {{2, 9}, "The deck has 3 slides; there is no slide 9."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refused("copy_workspace_google_deck",
                          {{"workspaceId", project}, {"source", kSource}, {"title", "t"}, {"keep", c.keep}}),
                  c.error);
    }
    // No request for a Drive file was made, so the numbers were checked against the source deck
    // before the copy began and no stray copy is left in Drive.
    EXPECT_TRUE(google_requests_to("/drive/v3/files/").empty());
    EXPECT_EQ(refused("copy_workspace_google_deck",
                      {{"workspaceId", project}, {"source", "not a deck"}, {"title", "t"}, {"keep", Json::array()}}),
              "\"not a deck\" is not a Google Slides presentation: pass its URL "
              "(https://docs.google.com/presentation/d/\u2026) or a gslides: ref.");
    EXPECT_EQ(refused("copy_workspace_google_deck",
                      {{"workspaceId", "0000000000"}, {"source", kSource}, {"title", "t"}, {"keep", Json::array()}}),
              ws::kWorkspaceGoneText);
}

}  // namespace
}  // namespace workspace_file_commands_test
