// Which local decks the guide views may read: a path in a project folder
// must not lead out of it through a link, and one outside every project
// must not pass through a link at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "support/env.h"
#include "template_guides/slide_maps.h"
#include "workspaces/state.h"

namespace guides_test {
namespace {

namespace fs = std::filesystem;
namespace tg = template_guides;

class DeckPaths : public testing::Test {
   protected:
    DeckPaths() {
        workspaces::reset_for_testing();
        fs::create_directories(top / "projects" / "Alpha");
        fs::create_directories(top / "elsewhere" / "folder");
        hubtest::write_file(top / "projects" / "Alpha" / "deck.pptx", "x");
        hubtest::write_file(top / "elsewhere" / "folder" / "outside.pptx", "x");
        fs::create_symlink(top / "elsewhere" / "folder" / "outside.pptx", top / "projects" / "Alpha" / "link.pptx");
        fs::create_symlink(top / "elsewhere" / "folder", top / "linked-folder");
        fs::create_symlink(top / "projects" / "Alpha", top / "alpha-link");
    }
    ~DeckPaths() override { workspaces::reset_for_testing(); }

    void add_project(const fs::path& root) {
        std::lock_guard lock(workspaces::state::STATE());
        workspaces::Workspace project;
        project.id = "0123456789";
        project.name = "Alpha";
        project.root = root;
        workspaces::index_mut().workspaces.push_back(std::move(project));
    }

    std::string refusal(const fs::path& path) const {
        return path.string() + " is not inside the project folder (it may be a link to a file elsewhere).";
    }

    hubtest::IsolatedHome home;
    hubtest::TempDir dir;
    // The temporary folder may itself sit behind a link; the tests build
    // their own links below its real place.
    fs::path top = fs::canonical(dir.path());
};

TEST_F(DeckPaths, links_out_of_a_project_and_through_linked_folders_are_refused) {
    add_project(top / "projects" / "Alpha");
    const struct {
        fs::path path;
        bool accepted;
    } cases[] = {
        {top / "projects" / "Alpha" / "deck.pptx", true},
        {top / "alpha-link" / "deck.pptx", true},               // resolves into the project
        {top / "projects" / "Alpha" / "link.pptx", false},      // in the project, a link elsewhere
        {top / "alpha-link" / "link.pptx", false},              // the same through the linked root
        {top / "elsewhere" / "folder" / "outside.pptx", true},  // outside, reached without a link
        {top / "linked-folder" / "outside.pptx", false},        // outside, through a linked folder
    };
    for (const auto& c : cases) {
        const auto checked = tg::check_deck_path(c.path.string());
        EXPECT_EQ(checked.ok(), c.accepted) << c.path;
        if (!c.accepted && !checked.ok()) {
            EXPECT_EQ(checked.error(), refusal(c.path));
        }
    }
}

TEST_F(DeckPaths, a_project_stored_through_a_link_still_holds_its_files) {
    add_project(top / "alpha-link");
    EXPECT_TRUE(tg::check_deck_path((top / "projects" / "Alpha" / "deck.pptx").string()).ok());
    const auto refused = tg::check_deck_path((top / "alpha-link" / "link.pptx").string());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), refusal(top / "alpha-link" / "link.pptx"));
}

TEST_F(DeckPaths, a_path_that_cannot_be_resolved_cannot_be_read) {
    const fs::path missing = top / "projects" / "Alpha" / "gone.pptx";
    const auto checked = tg::check_deck_path(missing.string());
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), "Could not read " + missing.string() + ": No such file or directory");
}

}  // namespace
}  // namespace guides_test
