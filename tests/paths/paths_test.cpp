/*
 * Pins how the environment decides where the program keeps its files and what it calls itself.
 * Lookups read the variables when they are called, so a test sets them on a scoped environment and
 * asks straight away. In isolated mode the folders and the instance name derive from one given
 * home; in normal mode they come from HOME, USERPROFILE and XDG_DATA_HOME. The later tests work in
 * real temporary folders and check what gets created, with which mode, and which existing entries
 * are refused.
 */
#include "paths/paths.h"

#include "support/env.h"

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

using paths::Path;

// Starts every test from a known environment: normal mode, a plain home.
class PathsTest : public testing::Test {
protected:
    // Clears what the launching shell may have set. TMPDIR is left alone, so tests of the shared
    // temporary folder set it themselves.
    PathsTest() {
        env.unset("PLOTWRIGHT_EVAL").unset("PLOTWRIGHT_HOME").unset("PLOTWRIGHT_INSTANCE")
            .unset("USERPROFILE").unset("XDG_DATA_HOME").set("HOME", "/home/ada");
    }
    hubtest::ScopedEnv env;
};

TEST_F(PathsTest, isolated_home_keeps_the_trailing_slash_and_derives_everything_from_it) {
    env.set("PLOTWRIGHT_EVAL", "1").set("PLOTWRIGHT_HOME", "  /tmp/eval/run-7/  ");
    // Paths compare component by component and a trailing slash counts as an empty last one, so a
    // stripped slash would fail here.
    EXPECT_EQ(paths::isolated_home(), Path("/tmp/eval/run-7/"));
    EXPECT_EQ(*paths::plotwright_dir(), Path("/tmp/eval/run-7/"));
    EXPECT_EQ(*paths::app_data_dir(), Path("/tmp/eval/run-7/app-data"));
    EXPECT_EQ(paths::store_file(), "/tmp/eval/run-7/app-data/pw-store.json");
    EXPECT_EQ(paths::instance_name(), "run-7");
    EXPECT_EQ(paths::product_name(), "Quenda (run-7)");
    EXPECT_EQ(paths::hub_window_title(), "Quenda (run-7)");
}

TEST_F(PathsTest, instance_variable_is_trimmed_and_wins) {
    env.set("PLOTWRIGHT_EVAL", "1").set("PLOTWRIGHT_HOME", "/tmp/eval/run-7/").set("PLOTWRIGHT_INSTANCE", " a ");
    // Without the variable the name would be "run-7", the last part of the home.
    EXPECT_EQ(paths::instance_name(), "a");
    EXPECT_EQ(paths::product_name(), "Quenda (a)");
}

TEST_F(PathsTest, only_the_exact_text_1_switches_isolated_mode_on) {
    // The switch is compared untrimmed, unlike the home and the instance name, so "1 " and " 1"
    // leave it off. Home and instance are set in each round so that the switch alone decides.
    for (const char* value : {"true", "yes", "01", "1 ", " 1", ""}) {
        env.set("PLOTWRIGHT_EVAL", value).set("PLOTWRIGHT_HOME", "/tmp/eval").set("PLOTWRIGHT_INSTANCE", "x");
        EXPECT_FALSE(paths::isolated_home()) << value;
        EXPECT_FALSE(paths::instance_name()) << value;
        EXPECT_EQ(paths::product_name(), "Quenda") << value;
        EXPECT_EQ(*paths::plotwright_dir(), Path("/home/ada/.quenda")) << value;
        // In normal mode this is a bare name, which the store later resolves inside the
        // application-data folder.
        EXPECT_EQ(paths::store_file(), "pw-store.json") << value;
    }
}

TEST_F(PathsTest, eval_without_a_usable_home_stays_normal) {
    env.set("PLOTWRIGHT_EVAL", "1");
    EXPECT_FALSE(paths::isolated_home());
    // A home of nothing but blanks is empty after trimming and counts as not set.
    env.set("PLOTWRIGHT_HOME", " \t ");
    EXPECT_FALSE(paths::isolated_home());
    EXPECT_EQ(paths::product_name(), "Quenda");
}

TEST_F(PathsTest, root_as_isolated_home_has_no_instance_name) {
    env.set("PLOTWRIGHT_EVAL", "1").set("PLOTWRIGHT_HOME", "/");
    EXPECT_EQ(paths::isolated_home(), Path("/"));
    // The root has no last component that could serve as a name.
    EXPECT_FALSE(paths::instance_name());
    EXPECT_EQ(paths::product_name(), "Quenda");
    EXPECT_EQ(*paths::plotwright_dir(), Path("/"));
}

TEST_F(PathsTest, relative_isolated_home_stays_relative) {
    env.set("PLOTWRIGHT_EVAL", "1").set("PLOTWRIGHT_HOME", "eval");
    // The path is not made absolute against the working directory.
    EXPECT_EQ(*paths::plotwright_dir(), Path("eval"));
    EXPECT_EQ(*paths::app_data_dir(), Path("eval/app-data"));
    EXPECT_EQ(paths::instance_name(), "eval");
}

TEST_F(PathsTest, home_falls_back_to_userprofile_and_then_fails) {
    // A blank HOME counts as missing, so USERPROFILE is used, trimmed as well.
    env.set("HOME", "   ").set("USERPROFILE", " /Users/ada ");
    EXPECT_EQ(*paths::user_home_dir(), Path("/Users/ada"));
    EXPECT_EQ(*paths::plotwright_dir(), Path("/Users/ada/.quenda"));

    env.unset("HOME").unset("USERPROFILE");
    EXPECT_EQ(paths::user_home_dir().error(), "neither HOME nor USERPROFILE is set");
    EXPECT_EQ(paths::plotwright_dir().error(), "neither HOME nor USERPROFILE is set");

    // An isolated home needs neither variable, so the lookup that just failed now succeeds.
    env.set("PLOTWRIGHT_EVAL", "1").set("PLOTWRIGHT_HOME", "/srv/iso");
    EXPECT_EQ(*paths::plotwright_dir(), Path("/srv/iso"));
}

TEST_F(PathsTest, app_data_follows_xdg_on_linux) {
    EXPECT_EQ(*paths::app_data_dir(), Path("/home/ada/.local/share/com.quenda.app"));
    env.set("XDG_DATA_HOME", "/data/ada");
    EXPECT_EQ(*paths::app_data_dir(), Path("/data/ada/com.quenda.app"));
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask, and the default
    // under HOME applies.
    env.set("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(*paths::app_data_dir(), Path("/home/ada/.local/share/com.quenda.app"));
}

TEST_F(PathsTest, product_and_data_folders_are_distinct_in_both_modes) {
    EXPECT_NE(*paths::plotwright_dir(), *paths::app_data_dir());
    env.set("PLOTWRIGHT_EVAL", "1").set("PLOTWRIGHT_HOME", "/srv/iso");
    EXPECT_NE(*paths::plotwright_dir(), *paths::app_data_dir());
}

TEST_F(PathsTest, nothing_is_created_until_asked_and_then_privately) {
    hubtest::TempDir dir;
    env.set("HOME", dir.path().string());
    const Path expected = dir.path() / ".quenda";
    ASSERT_EQ(*paths::plotwright_dir(), expected);
    // Looking the path up must not create it; that is left to create_plotwright_dir().
    EXPECT_FALSE(std::filesystem::exists(expected));

    // Made beforehand with mode 0755, so the check below shows that an existing folder is
    // tightened too, not just a new one.
    std::filesystem::create_directories(expected);
    ::chmod(expected.c_str(), 0755);
    ASSERT_EQ(*paths::create_plotwright_dir(), expected);
    struct stat st{};
    ASSERT_EQ(::stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PathsTest, messages_name_the_folder_in_use) {
    hubtest::TempDir dir;
    env.set("HOME", dir.path().string());
    struct Case {
        Path path;
        std::string shown;
    };
    // The home itself is shown in full, and so is a path that starts with the home but leaves it
    // again through "..": shortening is for what really lies below the home.
    const Case cases[] = {
        {dir.path() / ".quenda", "~/.quenda"},
        {dir.path() / "a" / "b", "~/a/b"},
        {dir.path(), dir.path().string()},
        {"/srv/iso", "/srv/iso"},
        {dir.path() / ".." / "elsewhere", (dir.path() / ".." / "elsewhere").string()},
    };
    for (const auto& c : cases) EXPECT_EQ(paths::display_path(c.path), c.shown) << c.path;

    // A folder that cannot be made is named as the user would look for it.
    hubtest::write_file(dir.path() / ".quenda", "a file where the folder goes");
    // The plain file at that path makes creating the folder fail, even though the parent is
    // writable.
    const auto made = paths::create_plotwright_dir();
    ASSERT_FALSE(made.ok());
    EXPECT_THAT(made.error(), testing::StartsWith("failed to create ~/.quenda: "));
}

TEST_F(PathsTest, private_temp_folder_is_made_for_this_user_alone) {
    hubtest::TempDir shared;
    env.set("TMPDIR", shared.path().string());
    // The effective user id is part of the name, so users sharing one temporary folder do not
    // collide: id 1000 gives "quenda-1000".
    const Path expected = shared.path() / fmt::format("quenda-{}", ::geteuid());
    ASSERT_EQ(*paths::private_temp_dir(), expected);
    struct stat st{};
    // lstat looks at the entry itself, so a link to a folder would not pass as one.
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(*paths::private_temp_dir(), expected);

    // A folder of ours that others may only read is taken back to 0700.
    ::chmod(expected.c_str(), 0755);
    ASSERT_TRUE(paths::private_temp_dir().ok());
    ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PathsTest, private_temp_folder_refuses_what_someone_may_have_planted) {
    hubtest::TempDir shared;
    env.set("TMPDIR", shared.path().string());
    const Path place = shared.path() / fmt::format("quenda-{}", ::geteuid());
    const Path elsewhere = shared.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);

    struct Case { const char* what; std::function<void()> plant; };
    // The link points to a 0700 folder of this same user, so the link itself must be the reason
    // for refusal. Write access for group or others is refused, whereas mere read access is
    // repaired, as the test above shows with 0755.
    const Case cases[] = {
        {"a link to a private folder", [&] { std::filesystem::create_directory_symlink(elsewhere, place); }},
        {"a folder others may write to", [&] { std::filesystem::create_directory(place); ::chmod(place.c_str(), 0777); }},
        {"a folder its group may write to", [&] { std::filesystem::create_directory(place); ::chmod(place.c_str(), 0770); }},
        {"a file", [&] { hubtest::write_file(place, "x"); }},
    };
    for (const auto& c : cases) {
        // Clears the previous case. For a link this removes the link and not its target.
        std::filesystem::remove_all(place);
        c.plant();
        const auto dir = paths::private_temp_dir();
        ASSERT_FALSE(dir.ok()) << c.what;
        EXPECT_EQ(dir.error(), fmt::format("{} is not a private folder of this user", place.string())) << c.what;
    }
}

TEST_F(PathsTest, private_temp_folder_stays_inside_the_isolated_home) {
    hubtest::TempDir dir;
    const Path home = dir.path() / "iso";
    env.set("PLOTWRIGHT_EVAL", "1").set("PLOTWRIGHT_HOME", home.string());
    // Neither "iso" nor "tmp" exists yet, so missing parents are created too. The name needs no
    // user id here.
    ASSERT_EQ(*paths::private_temp_dir(), home / "tmp");
    EXPECT_TRUE(std::filesystem::is_directory(home / "tmp"));
}

}  // namespace
