/*
 * Pins dev_tools::is_dev_tool to an exact, case-sensitive match of six names, so that stray
 * spaces, prefixes, plurals, other capitals and the empty string are all refused.
 */
#include "dev_tools/dev_tools.h"

#include <gtest/gtest.h>

namespace {

TEST(DevTools, knows_the_six_names_exactly) {
    for (const char* name : {"list_dir", "read_file", "edit_file", "run_shell", "write_file", "search_files"}) {
        EXPECT_TRUE(dev_tools::is_dev_tool(name)) << name;
    }
    for (const char* name : {"Run_shell", "run_shell ", " run_shell", "run_shells", "run", "", "list_charts",
                             "READ_FILE"}) {
        EXPECT_FALSE(dev_tools::is_dev_tool(name)) << '"' << name << '"';
    }
}

}  // namespace
