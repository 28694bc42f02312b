// Project names, the folders new projects get, and the lookups and path
// rules other parts of the Hub use.
#include "core/json.h"
#include "index_fixture.h"
#include "workspaces/projects.h"
#include "pptx_preview/presentations.h"
#include "pptx_preview/recent.h"
#include "workspaces/state.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace workspaces_test;
using core::Json;

// Pins down how project names are cleaned and compared, where a new project's folder goes, which
// relative paths count as inside a project, and how folders and ids are looked up. The first tests
// feed tables of text to helpers that need no project; later ones register real folders with
// add_project and query the shared index. Path checks work in two stages: the text must be a plain
// relative path, and existing_inside then also looks at the disk for missing files and links that
// lead out.
TEST_F(IndexTest, names_are_trimmed_cut_to_eighty_characters_and_clash_ignoring_ascii_case_only) {
    const std::string hundred = std::string(50, 'a') + std::string(50, 'e') ;
    EXPECT_EQ(workspaces::normalize_name(hundred), hundred.substr(0, 80));
    // Characters, not bytes: 100 "é" keep 80 of them.
    std::string accented;
    for (int i = 0; i < 100; ++i) accented += "é";
    // é takes two bytes in UTF-8, so 80 characters are 160 bytes; a cut counted in bytes would
    // keep 40 letters.
    EXPECT_EQ(workspaces::normalize_name(accented), accented.substr(0, 160));
    // The no-break space U+00A0 is trimmed like an ordinary space or tab.
    EXPECT_EQ(workspaces::normalize_name(" \t Q3\u00a0"), "Q3");

    const struct {
        const char* a;
        const char* b;
        bool clash;
    } cases[] = {
        {"Q3 Report", "q3 report", true},
        {" Q3 ", "Q3", true},
        {"Éclair", "éclair", false},
        {"Straße", "STRASSE", false},
        {"Q3", "Q4", false},
    };
    // Names are trimmed before they are compared, and case is folded for A to Z alone, so Éclair
    // and éclair may exist side by side and ß is not expanded to SS.
    for (const auto& c : cases) EXPECT_EQ(workspaces::names_clash(c.a, c.b), c.clash) << c.a << " / " << c.b;
}

TEST_F(IndexTest, a_new_projects_folder_name_is_made_safe_for_the_disk) {
    // No projects folder is saved in the preferences, so the parent falls back to Documents under
    // HOME; pointing HOME at the temporary home makes that parent predictable.
    home.env().set("HOME", home.home().string());
    const fs::path documents = home.home() / "Documents";
    const struct {
        std::string name;
        std::string folder;
    } cases[] = {
        {"a/b:c", "a-b-c"},
        {"<>:\"/\\|?*", "---------"},
        {"...", "Untitled project"},
        {"", "Untitled project"},
        {"  . Plan .  ", "Plan"},
        {"tab\there\x01", "tab-here-"},
        {"next\u0085line", "next-line"},
        {std::string(90, 'x'), std::string(80, 'x')},
    };
    // Forbidden and control characters become one dash each, counted in characters: U+0085 is two
    // bytes but gives a single dash. Spaces and dots go from both ends, and a name with nothing
    // left, such as "...", falls back to Untitled project.
    for (const auto& c : cases) {
        auto folder = workspaces::project_folder_in(c.name);
        ASSERT_TRUE(folder.ok()) << folder.error();
        EXPECT_EQ(*folder, documents / c.folder) << c.name;
    }
}

TEST_F(IndexTest, the_projects_folder_is_the_chosen_one_else_documents_else_a_clear_refusal) {
    home.env().set("HOME", "/home/someone");
    EXPECT_EQ(workspaces::projects_folder().value_or("?"), fs::path("/home/someone/Documents"));
    ASSERT_TRUE(workspaces::save_prefs({std::string("/Volumes/Work")}).ok());
    EXPECT_EQ(workspaces::projects_folder().value_or("?"), fs::path("/Volumes/Work"));
    ASSERT_TRUE(workspaces::save_prefs({}).ok());
    home.env().unset("HOME").unset("USERPROFILE");
    auto none = workspaces::projects_folder();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Hub could not find your home folder; choose a folder instead.");
}

TEST_F(IndexTest, plain_relative_paths_have_ordinary_components_only) {
    const struct {
        const char* path;
        bool plain;
    } cases[] = {
        {"Models/gdp.xlsx", true}, {" deck.pptx ", true}, {"a/./b", true},   {"", false},
        {"   ", false},            {"/etc/passwd", false}, {"../x", false},  {"a/../b", false},
        {"./a", false},            {"a/..", false},
    };
    // Spaces at the ends are ignored. A dot component is accepted inside a path, as in a/./b, but
    // not at its start; a .. is refused even where the path would stay inside, as in a/../b.
    for (const auto& c : cases) EXPECT_EQ(workspaces::is_plain_relative(c.path), c.plain) << c.path;
}

TEST_F(IndexTest, existing_inside_refuses_paths_and_links_that_leave_the_project) {
    const fs::path root = make_folder("Proj");
    // Lies beside the project in the same home, so ../Elsewhere/secret.txt names a real file and
    // is refused for its form, not because it is missing.
    const fs::path outside = make_folder("Elsewhere");
    hubtest::write_file(root / "Models" / "gdp.xlsx", "x");
    hubtest::write_file(outside / "secret.txt", "x");
    fs::create_symlink(outside / "secret.txt", root / "link.txt");

    auto found = workspaces::existing_inside(root, " Models/gdp.xlsx ");
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, root / "Models" / "gdp.xlsx");

    const struct {
        const char* path;
        std::string error;
    } cases[] = {
        {"../Elsewhere/secret.txt", "../Elsewhere/secret.txt is not a path inside this project."},
        {"/etc/hosts", "/etc/hosts is not a path inside this project."},
        {"./Models", "./Models is not a path inside this project."},
        {"gone.pptx", "gone.pptx is no longer in this project."},
        {"link.txt", "link.txt is not inside this project."},
    };
    // Three refusals are told apart: text that is not a plain relative path, a plain path with
    // nothing there, and a path that exists but resolves to a place outside the root.
    for (const auto& c : cases) {
        auto refused = workspaces::existing_inside(root, c.path);
        ASSERT_FALSE(refused.ok()) << c.path;
        EXPECT_EQ(refused.error(), c.error);
    }
    fs::remove_all(root);
    auto missing = workspaces::existing_inside(root, "Models");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Models is no longer in this project.");
}

TEST_F(IndexTest, workspace_target_adds_the_extension_and_refuses_another) {
    const fs::path root("/p");
    const struct {
        const char* path;
        std::optional<fs::path> target;
        std::string error;
    } cases[] = {
        {"Models/gdp", fs::path("/p/Models/gdp.xlsx"), ""},
        {"Models/gdp.XLSX", fs::path("/p/Models/gdp.XLSX"), ""},
        {"gdp.csv", std::nullopt, "gdp.csv: must be a .xlsx file."},
        {"../gdp", std::nullopt, "../gdp: give a path inside the workspace, like \"Models/gdp.xlsx\"."},
        {"", std::nullopt, ": give a path inside the workspace, like \"Models/gdp.xlsx\"."},
    };
    for (const auto& c : cases) {
        // The extension is passed without its dot. It is added when the path has none and compared
        // without regard to case, so gdp.XLSX keeps its spelling while gdp.csv is refused.
        auto target = workspaces::workspace_target(root, c.path, "xlsx");
        if (c.target) {
            ASSERT_TRUE(target.ok()) << c.path << ": " << target.error();
            EXPECT_EQ(*target, *c.target);
        } else {
            ASSERT_FALSE(target.ok()) << c.path;
            EXPECT_EQ(target.error(), c.error);
        }
    }
}

TEST_F(IndexTest, lookups_find_the_deepest_project_component_by_component) {
    const fs::path outer = make_folder("Outer");
    const fs::path inner = make_folder("Outer/Inner");
    const fs::path sibling = make_folder("Outer-2");
    const std::string outer_id = add_project(outer);
    const std::string inner_id = add_project(inner);
    ASSERT_TRUE(workspaces::link_project(inner_id, std::string("svc-inner")).ok());

    // The file does not exist, and the lookup does not need it to. Both projects contain the path,
    // and the deeper one wins.
    EXPECT_EQ(workspaces::containing_root(inner / "a" / "deck.pptx"), inner);
    EXPECT_EQ(workspaces::containing_root(outer / "deck.pptx"), outer);
    EXPECT_EQ(workspaces::containing_root(inner), inner);
    // "Outer-2" starts with the text "Outer" but is not inside it.
    EXPECT_EQ(workspaces::containing_root(sibling / "deck.pptx"), std::nullopt);

    EXPECT_EQ(workspaces::project_of_folder(inner), "svc-inner");
    EXPECT_EQ(workspaces::project_of_folder(outer), std::nullopt);
    // Unlike containing_root, this lookup does not climb to a parent: a path below Inner gets no
    // project id.
    EXPECT_EQ(workspaces::project_of_folder(inner / "missing"), std::nullopt);

    EXPECT_EQ(workspaces::workspace_root(outer_id).value_or("?"), outer);
    auto gone = workspaces::workspace_root("0000000000");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "That workspace is no longer in Hub.");
    EXPECT_EQ(workspaces::workspace_roots(), (std::vector<fs::path>{outer, inner}));
    EXPECT_EQ(workspaces::workspace_project(inner_id), "svc-inner");
    EXPECT_EQ(workspaces::workspace_project(outer_id), std::nullopt);
}

TEST_F(IndexTest, the_sharing_runs_operations_link_unlink_and_take_the_services_name) {
    const std::string a = add_project(make_folder("A"), "Alpha");
    const std::string b = add_project(make_folder("B"), "Beta");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(workspaces::unregistered(), (Pairs{{a, "Alpha"}, {b, "Beta"}}));

    ASSERT_TRUE(workspaces::link_project(b, std::string("p-b")).ok());
    EXPECT_EQ(workspaces::unregistered(), (Pairs{{a, "Alpha"}}));
    EXPECT_EQ(workspaces::linked_projects(), (std::map<std::string, std::string>{{"p-b", b}}));
    auto unknown = workspaces::link_project("nope", std::string("p"));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "That project is no longer in Hub.");

    // The service's name is normalised; blank names and unknown ids change nothing.
    workspaces::set_name_from_backend(b, "  " + std::string(85, 'n') + " ");
    workspaces::set_name_from_backend(b, "   ");
    workspaces::set_name_from_backend("nope", "X");
    // The restart makes the next listing come from the file, which shows that the new name was
    // saved without a separate call. Its 85 letters were cut to 80.
    restart();
    EXPECT_EQ(workspaces::list_workspaces()["workspaces"][1]["name"], std::string(80, 'n'));

    ASSERT_TRUE(workspaces::link_project(b, std::nullopt).ok());
    EXPECT_TRUE(workspaces::linked_projects().empty());
    EXPECT_EQ(workspaces::list_workspaces()["workspaces"][1]["project_id"], Json());
}

TEST_F(IndexTest, recent_files_find_a_project_file_the_hub_opened_through_the_hook) {
    {
        // Held in its own block so that the projects' lock is free again before the hook needs it;
        // the lock order described below would otherwise be turned round.
        std::lock_guard lock(workspaces::state::STATE());
        workspaces::state::data().opened_files["0123456789"] = "/p/Models/gdp.xlsx";
    }
    pptx_preview::Presentations record;
    pptx_preview::Services services(record);
    services.hooks.project_file = [](const std::string& id) { return workspaces::opened_file(id); };
    // As Recent files asks: its own lock first, then the projects' lock.
    auto held = record.lock();
    // The opened files are keyed by the bare id, so the pptx-file: prefix has to come off on the
    // way to the lookup.
    EXPECT_EQ(pptx_preview::recent_path_for(services, *held, "pptx-file:0123456789").value_or("?"),
              fs::path("/p/Models/gdp.xlsx"));
    auto unknown = pptx_preview::recent_path_for(services, *held, "9876543210");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), "That file is not in Recent files.");
}

}  // namespace
