// The process list under a /proc of our own, and the host tools that stand
// in for the macOS commands.
#include "presence_probe/host_tools.h"
#include "presence_probe/processes.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using presence_probe::running_process_names;

// Builds a small process tree in a temporary folder, so the results do not depend on what the
// machine is running.
class FakeProc : public ::testing::Test {
protected:
    hubtest::TempDir proc;

    // Writes the two files the names are read from. The kernel ends comm with a newline, so the
    // fake does too; cmdline is written unchanged because its arguments are separated by NUL
    // bytes.
    void process(const std::string& pid, const std::string& comm, const std::string& cmdline) {
        hubtest::write_file(proc / pid / "comm", comm + "\n");
        hubtest::write_file(proc / pid / "cmdline", cmdline);
    }
};

// Linux cuts comm to 15 characters, as in "chromium-browse", so the full name has to come from the
// last path part of the first argument. That argument ends at the NUL and not at a space, which
// keeps "Microsoft PowerPoint" whole.
TEST_F(FakeProc, names_come_from_comm_and_the_first_argument) {
    using namespace std::string_literals;
    // The s suffix matters: it makes a std::string that keeps the NUL bytes, where a plain literal
    // would end at the first one.
    process("101", "chromium-browse", "/usr/lib/chromium/chromium-browser\0--type=renderer\0"s);
    process("202", "Microsoft Power", "/Applications/Microsoft PowerPoint.app/Contents/MacOS/Microsoft PowerPoint\0"s);
    // An empty command line leaves comm as the only source, and its slash is not treated as a
    // path.
    process("303", "kworker/0:1", "");
    // Only folders named by a number count as processes, so neither name of this one may appear.
    process("self", "not-a-process", "ignored\0"s);

    const auto names = running_process_names(proc.path());
    EXPECT_EQ(names, (std::set<std::string>{"chromium-browse", "chromium-browser", "Microsoft Power",
                                            "Microsoft PowerPoint", "kworker/0:1"}));
}

TEST_F(FakeProc, a_missing_proc_folder_lists_nothing) {
    EXPECT_TRUE(running_process_names(proc / "absent").empty());
}

// One match among the names asked for is enough, but it must be the whole name in the same letter
// case. An empty list matches nothing.
TEST_F(FakeProc, linux_tools_find_processes_by_exact_name) {
    using namespace std::string_literals;
    process("7", "chrome", "/opt/google/chrome/chrome\0"s);
    auto tools = presence_probe::make_linux_host_tools(proc.path());
    const struct {
        std::vector<std::string_view> names;
        bool running;
    } cases[] = {
        {{"chrome"}, true},
        {{"chromium", "chrome"}, true},
        {{"chrom"}, false},
        {{"Chrome"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tools->process_running(c.names), c.running) << (c.names.empty() ? "" : c.names.front());
    }
}

TEST_F(FakeProc, the_macos_commands_are_not_available_here) {
    auto tools = presence_probe::make_linux_host_tools(proc.path());
    // The three calls have finished before the loop body first runs; each must give an error and
    // not an empty success.
    for (const auto& run : {tools->plutil_json("/Library/Managed Preferences/com.google.Chrome.plist"),
                            tools->profiles_show_configuration(), tools->osascript("return \"found\"")}) {
        ASSERT_FALSE(run.ok());
        EXPECT_EQ(run.error(), "not available on this system");
    }
}

}  // namespace
