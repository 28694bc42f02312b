/*
 * Checks how the quenda command is linked into ~/.local/bin and how an executable is recognised as
 * a build product or an installed copy. The link tests share a fixture that points HOME into a
 * temporary folder and writes a small script as the binary to link. Installing may replace a
 * symbolic link, even a dangling one, but refuses a regular file, a missing binary and an
 * environment without a home. The remaining tests need no fixture: they look at the running test
 * executable and at a made-up folder tree.
 */
#include "mcp/connect_config.h"

#include "support/env.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class CliLinkTest : public testing::Test {
protected:
    // USERPROFILE is the second source for the home folder, so it is cleared to make HOME the one
    // that counts. The body runs after the members are initialised, which is why dir and target
    // can be used here.
    CliLinkTest() {
        env.set("HOME", (dir / "home").string()).unset("USERPROFILE");
        hubtest::write_file(target, "#!/bin/sh\n");
    }
    fs::path link() const { return dir / "home" / ".local" / "bin" / "quenda"; }

    // Must stay declared before target, whose initializer builds on it.
    hubtest::TempDir dir;
    hubtest::ScopedEnv env;
    fs::path target = dir / "opt" / "quenda";
};

TEST_F(CliLinkTest, links_the_command_and_replaces_an_old_or_dangling_link) {
    // The function puts the link's path into its starting state. The cases run in order in one
    // folder, so the later two first remove the link left by the case before; fs::remove takes
    // away the link itself, not what it points to.
    struct Case { const char* name; std::function<void(const fs::path&)> before; };
    const Case cases[] = {
        {"fresh", [](const fs::path&) {}},
        {"old link", [&](const fs::path& at) { fs::remove(at); fs::create_symlink("/bin/true", at); }},
        {"dangling link", [&](const fs::path& at) { fs::remove(at); fs::create_symlink(dir / "gone", at); }},
    };
    for (const auto& c : cases) {
        c.before(link());
        const auto message = mcp::connect_config::install_cli_symlink(target);
        ASSERT_TRUE(message.ok()) << c.name << ": " << message.error();
        EXPECT_EQ(*message, "Linked " + link().string() + " \u2192 " + target.string() +
                                "\nAdd ~/.local/bin to PATH if needed, then use \"command\": \"quenda\".")
            << c.name;
        // read_symlink returns the stored target without following it, so this tells the new link
        // from the old one even where the old target did not exist.
        EXPECT_EQ(fs::read_symlink(link()), target) << c.name;
    }
    // Nothing but the link is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(link().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(CliLinkTest, never_replaces_a_regular_file) {
    hubtest::write_file(link(), "somebody's script");
    const auto refused = mcp::connect_config::install_cli_symlink(target);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), link().string() + " exists and is not a link; move it away and try again");
    EXPECT_EQ(hubtest::read_file(link()), "somebody's script");
}

TEST_F(CliLinkTest, reports_a_missing_binary_and_a_missing_home) {
    const auto missing = mcp::connect_config::install_cli_symlink(dir / "nowhere");
    EXPECT_EQ(missing.error(), "Binary not found at " + (dir / "nowhere").string() +
                                   ". Install Quenda first.");
    // The fixture already cleared USERPROFILE, so with HOME gone no source is left. The binary
    // does exist here, which keeps the earlier error out of the way.
    env.unset("HOME");
    EXPECT_EQ(mcp::connect_config::install_cli_symlink(target).error(), "neither HOME nor USERPROFILE is set.");
}

TEST(CliLink, recommends_this_executable) {
    EXPECT_TRUE(fs::exists(mcp::connect_config::recommended_binary_path()));
    EXPECT_TRUE(mcp::connect_config::recommended_binary_path().is_absolute());
}

TEST(InstalledBinary, a_build_tree_is_told_from_an_installed_copy) {
    hubtest::TempDir dir;
    hubtest::write_file(dir / "build" / "CMakeCache.txt", "");
    hubtest::write_file(dir / "build" / "src" / "main" / "quenda", "");
    hubtest::write_file(dir / "opt" / "bin" / "quenda", "");
    // The cache file sits three folders above this binary, so the parents have to be searched as
    // well as the binary's own folder. The next path, build/quenda, was not created: the answer
    // depends on the folders, not on the file.
    EXPECT_TRUE(mcp::connect_config::in_build_tree(dir / "build" / "src" / "main" / "quenda"));
    EXPECT_TRUE(mcp::connect_config::in_build_tree(dir / "build" / "quenda"));
    EXPECT_FALSE(mcp::connect_config::in_build_tree(dir / "opt" / "bin" / "quenda"));
    // This test runs from the build tree: the search goes on past it and says so.
    const auto installed = mcp::connect_config::find_installed_binary();
    ASSERT_FALSE(installed.searched.empty());
    EXPECT_TRUE(installed.searched.front().starts_with("this executable (")) << installed.searched.front();
    // /proc/self/exe is the running test program, which must be passed over even though it exists
    // and can be run.
    EXPECT_NE(installed.found, fs::read_symlink("/proc/self/exe"));
}

}  // namespace
