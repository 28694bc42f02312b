/*
 * Checks how the command line and two environment variables select the doctor, the adapter or a
 * silent launch. Each test puts a table of cases through the functions under test, which take the
 * arguments with the executable path in front. The fixture clears both variables before each test,
 * so that the caller's shell cannot decide a result, and tests that need a value set it through
 * the same ScopedEnv.
 */
#include "main/modes.h"

#include "support/env.h"

#include <gtest/gtest.h>

namespace {

using hub::Arguments;

class ModesTest : public testing::Test {
protected:
    ModesTest() { env.unset("PLOTWRIGHT_MCP_MODE").unset("PLOTWRIGHT_SILENT_BOOT"); }
    hubtest::ScopedEnv env;
};

TEST_F(ModesTest, doctor_adapter_and_desktop_from_the_arguments) {
    struct Case { Arguments args; bool doctor; bool adapter; };
    // The doctor wins over the adapter in either order of "--mcp" and "--doctor", yet "--doctor"
    // alone selects neither. Case matters.
    const Case cases[] = {
        {{"quenda"}, false, false},
        {{"quenda", "--mcp"}, false, true},
        {{"quenda", "--mcp", "--doctor"}, true, false},
        {{"quenda", "--doctor", "--mcp"}, true, false},
        {{"quenda", "--mcp-doctor"}, true, false},
        {{"quenda", "--status", "--json"}, true, false},
        {{"quenda", "--mcp-status"}, true, false},
        {{"quenda", "--doctor"}, false, false},
        {{"--mcp"}, false, false},           // the executable path itself is never read
        {{"--status", "x"}, false, false},
        {{"quenda", "--MCP"}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hub::is_doctor_mode(c.args), c.doctor) << testing::PrintToString(c.args);
        EXPECT_EQ(hub::is_adapter_mode(c.args), c.adapter) << testing::PrintToString(c.args);
    }
}

TEST_F(ModesTest, adapter_variable_takes_exact_words_only) {
    struct Case { const char* value; bool adapter; };
    // Nothing is trimmed and mixed case is refused: "YES" counts, "Yes" and " 1" do not.
    const Case cases[] = {{"1", true}, {"yes", true}, {"YES", true}, {"true", true}, {"TRUE", true},
                          {"Yes", false}, {"True", false}, {" 1", false}, {"0", false}, {"", false}};
    for (const auto& c : cases) {
        env.set("PLOTWRIGHT_MCP_MODE", c.value);
        EXPECT_EQ(hub::is_adapter_mode({"quenda"}), c.adapter) << c.value;
        // A doctor argument beats the variable, whatever its value.
        EXPECT_FALSE(hub::is_adapter_mode({"quenda", "--mcp-doctor"})) << c.value;
    }
}

TEST_F(ModesTest, silent_launch_from_the_variable_or_any_argument) {
    EXPECT_FALSE(hub::headless_launch({"quenda"}));
    EXPECT_TRUE(hub::headless_launch({"quenda", "--silent-boot"}));
    // Unlike "--mcp", this argument counts even in the place of the executable path.
    EXPECT_TRUE(hub::headless_launch({"--silent-boot"}));
    struct Case { const char* value; bool silent; };
    // Looser than the adapter's variable: surrounding spaces and case are ignored, so " TRUE " and
    // "Yes" count.
    const Case cases[] = {{" TRUE ", true}, {"Yes", true}, {"1", true}, {"on", false}, {"0", false}, {"", false}};
    for (const auto& c : cases) {
        env.set("PLOTWRIGHT_SILENT_BOOT", c.value);
        EXPECT_EQ(hub::headless_launch({"quenda"}), c.silent) << c.value;
        // A "0" in the variable does not cancel the argument.
        EXPECT_TRUE(hub::headless_launch({"quenda", "--silent-boot"})) << c.value;
    }
}

}  // namespace
