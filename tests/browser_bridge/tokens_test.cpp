// The token files of the local clients and the bridge's header check.
#include "browser_bridge/tokens.h"

#include "support/env.h"

#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using browser_bridge::ensure_bridge_token;
using browser_bridge::ensure_mcp_token;
using browser_bridge::read_mcp_token;

// The 07777 mask drops the file-type bits and keeps the permission, set-id and sticky bits, so a
// comparison with 0600 fails on a stray special bit too. stat follows links. A failed stat gives
// 0, which equals neither 0600 nor 0644, so a missing file fails the callers' checks.
unsigned mode_of(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// The lower-case hyphenated form of a version-4 UUID.
bool is_uuid_v4(const std::string& text) {
    // The length test has to come first: the fixed indexes 14 and 19 in the last line rely on 36
    // characters being there.
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Hyphens at 8, 13, 18 and 23 split the 36 characters into groups of 8, 4, 4, 4 and 12.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // The conditional picks one test per position: a hyphen where one belongs, a lower-case
        // hex digit elsewhere. Upper-case digits therefore fail, which is right for generated
        // tokens but would not do for text a user typed.
        if (hyphen ? text[i] != '-' : std::string_view("0123456789abcdef").find(text[i]) == std::string_view::npos) {
            return false;
        }
    }
    // Index 14 opens the third group and holds the version. Index 19 opens the fourth, and its top
    // two bits must be binary 10, which leaves the digits 8, 9, a and b.
    return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

// Directory iteration has no defined order. The callers compare with a one-name list, so order
// does not matter to them; a test expecting several names would have to sort first.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

// Reads the status change time, not the modification time, because a chmod moves the former and
// leaves the latter alone.
timespec changed_at(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_ctim;
}

TEST(TokenFiles, creates_a_private_token_once_and_reuses_it) {
    hubtest::IsolatedHome home;
    auto first = ensure_mcp_token();
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(is_uuid_v4(*first)) << *first;

    const fs::path file = home.home() / "mcp-token";
    // The newline belongs to the file and not to the token, so what is on disk is one character
    // longer than what callers get.
    EXPECT_EQ(hubtest::read_file(file), *first + "\n");
    EXPECT_EQ(mode_of(file), 0600u);

    auto again = ensure_mcp_token();
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(read_mcp_token(), *first);

    auto bridge = ensure_bridge_token();
    ASSERT_TRUE(bridge.ok()) << bridge.error();
    // The two token files are filled independently: holding one client's token must not give away
    // the other's.
    EXPECT_NE(*bridge, *first);
    EXPECT_EQ(hubtest::read_file(home.home() / "browser-bridge-token"), *bridge + "\n");
    EXPECT_EQ(mode_of(home.home() / "browser-bridge-token"), 0600u);
}

TEST(TokenFiles, any_text_in_the_file_is_the_token) {
    struct Case {
        std::string content;
        std::string token;
    };
    // Blanks are trimmed at both ends only. The fourth case loses three characters in front (two
    // spaces, a tab) and three behind (a carriage return, two newlines) and keeps its upper-case
    // digits, while "two words" keeps its inner space.
    const std::vector<Case> cases = {
        {"my-own-token\n", "my-own-token"},
        {"0f1e2d3c4b5a69788796a5b4c3d2e1f0\n", "0f1e2d3c4b5a69788796a5b4c3d2e1f0"},
        {"3f2504e0-4f89-41d3-9a0c-0305e82c3301\n", "3f2504e0-4f89-41d3-9a0c-0305e82c3301"},
        {"  \t3F2504E0-4F89-41D3-9A0C-0305E82C3301\r\n\n", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
        {"short", "short"},
        {"two words\n", "two words"},
    };
    for (const auto& c : cases) {
        // A new home for each case keeps the token of the previous one from being found.
        hubtest::IsolatedHome home;
        hubtest::write_file(home.home() / "mcp-token", c.content);
        hubtest::write_file(home.home() / "browser-bridge-token", c.content);
        auto mcp = ensure_mcp_token();
        auto bridge = ensure_bridge_token();
        ASSERT_TRUE(mcp.ok()) << c.content << ": " << mcp.error();
        ASSERT_TRUE(bridge.ok()) << c.content << ": " << bridge.error();
        EXPECT_EQ(*mcp, c.token);
        EXPECT_EQ(*bridge, c.token);
        EXPECT_EQ(read_mcp_token(), c.token);
        // Reading never rewrites a token clients already hold.
        EXPECT_EQ(hubtest::read_file(home.home() / "mcp-token"), c.content);
    }
}

TEST(TokenFiles, a_file_that_holds_no_token_is_replaced_by_a_new_private_one) {
    // What a crash can leave of a token written without a flush, and blanks.
    const std::vector<std::string> cases = {
        "",
        " \n\t\n",
        std::string(37, '\0'),
        std::string("3f2504e0-4f89") + std::string(24, '\0'),
        "half\x01written\n",
    };
    for (const auto& content : cases) {
        hubtest::IsolatedHome home;
        const fs::path file = home.home() / "mcp-token";
        hubtest::write_file(file, content);
        // Starting from 0644 makes the later 0600 check meaningful: the replacement must not
        // inherit the old file's mode.
        fs::permissions(file, fs::perms(0644));
        // This has to run before ensure_mcp_token, which replaces the content. Reading reports no
        // token and leaves the repair to the other function.
        EXPECT_EQ(read_mcp_token(), std::nullopt) << "a token in: " << content;
        auto token = ensure_mcp_token();
        ASSERT_TRUE(token.ok()) << token.error();
        EXPECT_TRUE(is_uuid_v4(*token)) << *token;
        EXPECT_EQ(hubtest::read_file(file), *token + "\n");
        EXPECT_EQ(mode_of(file), 0600u);
        EXPECT_EQ(read_mcp_token(), *token);
        EXPECT_EQ(*ensure_mcp_token(), *token);
        // The replacement leaves no temporary file beside it.
        EXPECT_EQ(names_in(home.home()), std::vector<std::string>{"mcp-token"});
    }
}

TEST(TokenFiles, refuses_a_file_too_large_for_a_token_and_leaves_it) {
    hubtest::IsolatedHome home;
    // 70 * 1024 is 71680 bytes, over the 65536 named in the message. The content is plain
    // printable text, so size alone is the reason for refusal.
    const std::string content(70 * 1024, 'x');
    hubtest::write_file(home.home() / "mcp-token", content);
    auto token = ensure_mcp_token();
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error(), "failed to read mcp-token: larger than 65536 bytes");
    EXPECT_EQ(read_mcp_token(), std::nullopt);
    // No crash writes that much: the file is the user's, left to look at.
    EXPECT_EQ(hubtest::read_file(home.home() / "mcp-token"), content);
}

TEST(TokenFiles, a_fifo_or_folder_in_its_place_is_refused_at_once) {
    hubtest::IsolatedHome home;
    const fs::path file = home.home() / "mcp-token";
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so an implementation that simply opened the path would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    auto from_fifo = ensure_mcp_token();
    ASSERT_FALSE(from_fifo.ok());
    EXPECT_EQ(from_fifo.error(), "failed to read mcp-token: not a regular file");
    EXPECT_EQ(read_mcp_token(), std::nullopt);
    fs::remove(file);
    fs::create_directory(file);
    auto from_folder = ensure_mcp_token();
    ASSERT_FALSE(from_folder.ok());
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    // The rest of the message is left open for a folder.
    EXPECT_EQ(from_folder.error().rfind("failed to read mcp-token: ", 0), 0u) << from_folder.error();
}

TEST(TokenFiles, a_link_in_its_place_never_has_its_target_changed) {
    hubtest::IsolatedHome home;
    const fs::path target = home.home() / "somebody-elses-file";
    hubtest::write_file(target, "shared-secret\n");
    // 0644 is a mode that ensure_mcp_token would narrow on a regular file, so finding it unchanged
    // below shows that the link's target was spared. The token is still read through the link.
    fs::permissions(target, fs::perms(0644));
    fs::create_symlink(target, home.home() / "mcp-token");
    auto token = ensure_mcp_token();
    ASSERT_TRUE(token.ok()) << token.error();
    EXPECT_EQ(*token, "shared-secret");
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_EQ(hubtest::read_file(target), "shared-secret\n");
}

TEST(TokenFiles, checks_change_nothing_on_disk_and_see_a_new_token_at_once) {
    hubtest::IsolatedHome home;
    const fs::path file = home.home() / "mcp-token";
    auto first = ensure_mcp_token();
    ASSERT_TRUE(first.ok());
    // Any chmod, even to the same mode, would move the change time.
    const timespec before = changed_at(file);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(*ensure_mcp_token(), *first);
    const timespec after = changed_at(file);
    EXPECT_EQ(before.tv_sec, after.tv_sec);
    EXPECT_EQ(before.tv_nsec, after.tv_nsec);

    // Rewritten in place with a token of the same length, or replaced whole.
    std::string edited = *first;
    // Changing one character to a different one keeps the file's length and inode, so neither can
    // reveal the edit. The choice between 'a' and 'b' guarantees a difference whatever the first
    // character was.
    edited[0] = edited[0] == 'a' ? 'b' : 'a';
    hubtest::write_file(file, edited + "\n");
    EXPECT_EQ(*ensure_mcp_token(), edited);
    hubtest::write_file(home.home() / "replacement", "replaced-token\n");
    // The rename puts another inode under the same name. The new file must be picked up by the
    // next call and also end up owner-only, whatever mode it was written with.
    fs::rename(home.home() / "replacement", file);
    EXPECT_EQ(*ensure_mcp_token(), "replaced-token");
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(TokenFiles, brings_an_open_file_back_to_owner_only) {
    hubtest::IsolatedHome home;
    const fs::path file = home.home() / "browser-bridge-token";
    hubtest::write_file(file, "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
    fs::permissions(file, fs::perms(0644));
    // Confirms the starting state; without it the final check could pass on a file that had been
    // 0600 all along.
    ASSERT_EQ(mode_of(file), 0644u);
    ASSERT_TRUE(ensure_bridge_token().ok());
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(TokenFiles, reading_never_creates_the_file) {
    hubtest::IsolatedHome home;
    // The empty result alone would not show that nothing was written, hence the look at the disk
    // that follows.
    EXPECT_EQ(read_mcp_token(), std::nullopt);
    EXPECT_FALSE(fs::exists(home.home() / "mcp-token"));
}

TEST(TokenFiles, a_deleted_token_is_replaced_by_a_new_one) {
    hubtest::IsolatedHome home;
    auto old = ensure_mcp_token();
    ASSERT_TRUE(old.ok());
    fs::remove(home.home() / "mcp-token");
    // No copy of the old token may outlive its file: a call after the deletion has to generate a
    // new value, not write the earlier one back.
    auto fresh = ensure_mcp_token();
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    EXPECT_NE(*fresh, *old);
    EXPECT_EQ(read_mcp_token(), *fresh);
}

TEST(TokenFiles, creators_racing_agree_on_one_token) {
    // From a missing file (processes and workers creating it), and from an
    // empty one (workers of one Hub replacing what a crash left).
    const std::vector<std::optional<std::string>> starts = {std::nullopt, ""};
    for (const auto& start_with : starts) {
        hubtest::IsolatedHome home;
        constexpr int kCreators = 8;
        for (int round = 0; round < 25; ++round) {
            // Removing a file that is not there is no error, so the first round needs no special
            // case.
            fs::remove(home.home() / "mcp-token");
            if (start_with) hubtest::write_file(home.home() / "mcp-token", *start_with);
            // The barrier holds the threads until all eight have arrived, so that the calls
            // overlap instead of running one after another as the threads start.
            std::barrier start(kCreators);
            // Slots begin as failures, so one that was never written fails the test. Each thread
            // writes only its own element, which needs no lock, and the joins come before the
            // results are read.
            std::vector<core::Result<std::string>> results(kCreators, core::fail("not run"));
            std::vector<std::thread> creators;
            for (int i = 0; i < kCreators; ++i) {
                // The index is captured by value because the loop variable moves on while the
                // thread runs.
                creators.emplace_back([&, i] {
                    start.arrive_and_wait();
                    results[i] = ensure_mcp_token();
                });
            }
            for (auto& creator : creators) creator.join();
            const std::string on_disk = hubtest::read_file(home.home() / "mcp-token");
            for (const auto& result : results) {
                ASSERT_TRUE(result.ok()) << result.error();
                EXPECT_EQ(*result + "\n", on_disk) << "round " << round;
            }
        }
        // Losers leave no temporary files behind.
        EXPECT_EQ(names_in(home.home()), std::vector<std::string>{"mcp-token"});
    }
}

TEST(TokenFiles, reports_a_product_folder_that_cannot_be_made) {
    hubtest::IsolatedHome home;
    hubtest::write_file(home.home() / "blocker", "a file, not a folder");
    // The configured folder lies beneath a regular file, so creating it must fail for any user,
    // root included, where a test based on permissions would not.
    home.env().set("PLOTWRIGHT_HOME", (home.home() / "blocker" / "home").string());
    auto token = ensure_mcp_token();
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().rfind("failed to create " + (home.home() / "blocker" / "home").string() + ": ", 0), 0u)
        << token.error();
}

TEST(BridgeTokenCheck, passes_only_the_exact_token) {
    using browser_bridge::Refusal;
    const std::string stored = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    const Refusal invalid{401, "invalid bridge token"};
    struct Case {
        std::string stored;
        std::optional<std::string> header;
        std::optional<Refusal> refusal;
    };
    // The refused headers differ from the stored token in letter case, in length by one either
    // way, or in just the last byte at equal length. With an empty stored token the answer is 500
    // whatever the header holds, since the fault then lies with the bridge and not the caller.
    const std::vector<Case> cases = {
        {stored, stored, std::nullopt},
        {stored, std::nullopt, invalid},
        {stored, "", invalid},
        {stored, "0F1E2D3C4B5A69788796A5B4C3D2E1F0", invalid},
        {stored, stored.substr(0, 31), invalid},
        {stored, stored + " ", invalid},
        {stored, stored.substr(0, 31) + "\x01", invalid},
        {"", stored, Refusal{500, "bridge token unavailable"}},
        {"", std::nullopt, Refusal{500, "bridge token unavailable"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browser_bridge::require_bridge_token(c.stored, c.header), c.refusal)
            << "stored '" << c.stored << "' header '" << c.header.value_or("<none>") << "'";
    }
}

TEST(BridgeTokenCheck, an_empty_expected_token_matches_nothing) {
    // Plain equality would accept two empty strings, and a missing token would then let in a
    // request with an empty header.
    EXPECT_FALSE(browser_bridge::token_matches("", ""));
    EXPECT_TRUE(browser_bridge::token_matches("abc", "abc"));
    EXPECT_FALSE(browser_bridge::token_matches("abc", "abd"));
}

TEST(McpAuthSwitch, only_exact_off_words_turn_the_check_off) {
    struct Case {
        std::optional<std::string> value;
        bool required;
    };
    // Matching is by whole, exact spelling: "off" counts but "OFF" does not, "FALSE" counts but
    // "False" does not, and " 0" is not trimmed. Unknown, empty and unset values leave the check
    // on.
    const std::vector<Case> cases = {
        {std::nullopt, true}, {"0", false},   {"no", false},   {"NO", false},   {"off", false},
        {"false", false},     {"FALSE", false}, {"False", true}, {"OFF", true},  {" 0", true},
        {"1", true},          {"", true},
    };
    for (const auto& c : cases) {
        hubtest::ScopedEnv env;
        if (c.value) {
            env.set("PLOTWRIGHT_MCP_REQUIRE_AUTH", *c.value);
        } else {
            // Unsetting explicitly keeps a value inherited from the surrounding environment from
            // deciding this case.
            env.unset("PLOTWRIGHT_MCP_REQUIRE_AUTH");
        }
        EXPECT_EQ(browser_bridge::mcp_auth_required(), c.required) << c.value.value_or("<unset>");
    }
}

}  // namespace
