#include "core/env.h"
#include "core/files.h"
#include "core/log.h"

#include "support/env.h"

#include <gtest/gtest.h>

namespace {

TEST(Env, unset_invalid_and_blank_values_are_absent) {
    hubtest::ScopedEnv env;
    env.set("HUB_T_PLAIN", "value").set("HUB_T_BAD", "\xFF").set("HUB_T_BLANK", " \t ").set("HUB_T_PAD", "  x  ")
        .unset("HUB_T_NONE");
    EXPECT_EQ(core::env_var("HUB_T_PLAIN"), "value");
    EXPECT_FALSE(core::env_var("HUB_T_BAD"));
    EXPECT_FALSE(core::env_var("HUB_T_NONE"));
    EXPECT_EQ(core::env_var("HUB_T_BLANK"), " \t ");
    EXPECT_FALSE(core::env_var_trimmed("HUB_T_BLANK"));
    EXPECT_EQ(core::env_var_trimmed("HUB_T_PAD"), "x");
}

TEST(Env, one_or_true_switch) {
    struct Case { const char* value; bool on; };
    const Case cases[] = {{"1", true}, {"true", true}, {"TRUE", true}, {"tRuE", true},
                          {"yes", false}, {" 1", false}, {"0", false}, {"", false}};
    for (const auto& c : cases) {
        hubtest::ScopedEnv env;
        env.set("PLOTWRIGHT_MCP_DEBUG", c.value);
        EXPECT_EQ(core::debug_enabled(), c.on) << c.value;
    }
    hubtest::ScopedEnv env;
    env.unset("PLOTWRIGHT_MCP_DEBUG");
    EXPECT_FALSE(core::debug_enabled());
}

TEST(Env, lists_every_variable) {
    hubtest::ScopedEnv env;
    env.set("HUB_T_LISTED", "a=b");
    bool found = false;
    for (const auto& [name, value] : core::env_all()) {
        if (name == "HUB_T_LISTED") found = (value == "a=b");
    }
    EXPECT_TRUE(found);
}

TEST(Log, lines_carry_the_area_tag) {
    testing::internal::CaptureStderr();
    core::log_line("session", "could not read the OS credential store: {}", "denied");
    core::log_line("sharing", std::string_view("plain"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[session] could not read the OS credential store: denied\n[sharing] plain\n");
}

TEST(Log, debug_lines_follow_the_switch) {
    hubtest::ScopedEnv env;
    env.unset("PLOTWRIGHT_MCP_DEBUG");
    testing::internal::CaptureStderr();
    core::log_debug("mcp_http", "route_apply done applied={}", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    env.set("PLOTWRIGHT_MCP_DEBUG", "True");
    testing::internal::CaptureStderr();
    core::log_debug("mcp_http", "route_apply done applied={}", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[mcp_http] route_apply done applied=2\n");
}

TEST(Files, read_file_and_its_error) {
    hubtest::TempDir dir;
    hubtest::write_file(dir / "a.bin", std::string("x\0y", 3));
    EXPECT_EQ(*core::read_file(dir / "a.bin"), std::string("x\0y", 3));
    auto missing = core::read_file(dir / "nope");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "could not read " + (dir / "nope").string() + ": No such file or directory");
}

}  // namespace
