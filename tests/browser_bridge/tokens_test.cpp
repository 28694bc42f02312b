// The token files of the local clients and the bridge's header check.
#include "browser_bridge/tokens.h"

#include "support/env.h"

#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using browser_bridge::ensure_bridge_token;
using browser_bridge::ensure_mcp_token;
using browser_bridge::read_mcp_token;

unsigned mode_of(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

bool is_lower_hex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(TokenFiles, creates_a_private_token_once_and_reuses_it) {
    hubtest::IsolatedHome home;
    auto first = ensure_mcp_token();
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->size(), 32u);
    EXPECT_TRUE(is_lower_hex(*first)) << *first;

    const fs::path file = home.home() / "mcp-token";
    EXPECT_EQ(hubtest::read_file(file), *first + "\n");
    EXPECT_EQ(mode_of(file), 0600u);

    auto again = ensure_mcp_token();
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(read_mcp_token(), *first);

    auto bridge = ensure_bridge_token();
    ASSERT_TRUE(bridge.ok()) << bridge.error();
    EXPECT_NE(*bridge, *first);
    EXPECT_EQ(hubtest::read_file(home.home() / "browser-bridge-token"), *bridge + "\n");
    EXPECT_EQ(mode_of(home.home() / "browser-bridge-token"), 0600u);
}

TEST(TokenFiles, reads_both_token_forms) {
    struct Case {
        std::string content;
        std::string token;
    };
    const std::vector<Case> cases = {
        {"0f1e2d3c4b5a69788796a5b4c3d2e1f0\n", "0f1e2d3c4b5a69788796a5b4c3d2e1f0"},
        {"3f2504e0-4f89-41d3-9a0c-0305e82c3301\n", "3f2504e0-4f89-41d3-9a0c-0305e82c3301"},
        {"  \t3F2504E0-4F89-41D3-9A0C-0305E82C3301\r\n\n", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
        {"0f1e2d3c4b5a69788796a5b4c3d2e1f0", "0f1e2d3c4b5a69788796a5b4c3d2e1f0"},
    };
    for (const auto& c : cases) {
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

TEST(TokenFiles, refuses_an_empty_or_corrupt_file) {
    struct Case {
        std::string content;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", "mcp-token is empty"},
        {" \n\t\n", "mcp-token is empty"},
        {"not a token at all\n", "mcp-token is not a valid token"},
        {"0f1e2d3c4b5a69788796a5b4c3d2e1f\n", "mcp-token is not a valid token"},    // 31 digits
        {"0f1e2d3c4b5a69788796a5b4c3d2e1fg\n", "mcp-token is not a valid token"},   // not hex
        {"3f2504e04f89-41d3-9a0c-0305e82c3301-\n", "mcp-token is not a valid token"},  // hyphen misplaced
        {"0f1e2d3c4b5a6978 8796a5b4c3d2e1f0\n", "mcp-token is not a valid token"},
    };
    for (const auto& c : cases) {
        hubtest::IsolatedHome home;
        hubtest::write_file(home.home() / "mcp-token", c.content);
        auto token = ensure_mcp_token();
        ASSERT_FALSE(token.ok()) << "accepted: " << c.content;
        EXPECT_EQ(token.error(), c.error);
        EXPECT_EQ(read_mcp_token(), std::nullopt) << c.content;
        // The file is left for the user to look at, not silently replaced.
        EXPECT_EQ(hubtest::read_file(home.home() / "mcp-token"), c.content);
    }
}

TEST(TokenFiles, brings_an_open_file_back_to_owner_only) {
    hubtest::IsolatedHome home;
    const fs::path file = home.home() / "browser-bridge-token";
    hubtest::write_file(file, "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
    fs::permissions(file, fs::perms(0644));
    ASSERT_EQ(mode_of(file), 0644u);
    ASSERT_TRUE(ensure_bridge_token().ok());
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(TokenFiles, reading_never_creates_the_file) {
    hubtest::IsolatedHome home;
    EXPECT_EQ(read_mcp_token(), std::nullopt);
    EXPECT_FALSE(fs::exists(home.home() / "mcp-token"));
}

TEST(TokenFiles, a_deleted_token_is_replaced_by_a_new_one) {
    hubtest::IsolatedHome home;
    auto old = ensure_mcp_token();
    ASSERT_TRUE(old.ok());
    fs::remove(home.home() / "mcp-token");
    auto fresh = ensure_mcp_token();
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    EXPECT_NE(*fresh, *old);
    EXPECT_EQ(read_mcp_token(), *fresh);
}

TEST(TokenFiles, creators_racing_agree_on_one_token) {
    hubtest::IsolatedHome home;
    constexpr int kCreators = 8;
    for (int round = 0; round < 25; ++round) {
        fs::remove(home.home() / "mcp-token");
        std::barrier start(kCreators);
        std::vector<core::Result<std::string>> results(kCreators, core::fail("not run"));
        std::vector<std::thread> creators;
        for (int i = 0; i < kCreators; ++i) {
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
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home.home())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"mcp-token"});
}

TEST(TokenFiles, reports_a_product_folder_that_cannot_be_made) {
    hubtest::IsolatedHome home;
    hubtest::write_file(home.home() / "blocker", "a file, not a folder");
    home.env().set("PLOTWRIGHT_HOME", (home.home() / "blocker" / "home").string());
    auto token = ensure_mcp_token();
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().rfind("failed to create ~/.quenda: ", 0), 0u) << token.error();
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
    EXPECT_FALSE(browser_bridge::token_matches("", ""));
    EXPECT_TRUE(browser_bridge::token_matches("abc", "abc"));
    EXPECT_FALSE(browser_bridge::token_matches("abc", "abd"));
}

TEST(McpAuthSwitch, only_exact_off_words_turn_the_check_off) {
    struct Case {
        std::optional<std::string> value;
        bool required;
    };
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
            env.unset("PLOTWRIGHT_MCP_REQUIRE_AUTH");
        }
        EXPECT_EQ(browser_bridge::mcp_auth_required(), c.required) << c.value.value_or("<unset>");
    }
}

}  // namespace
