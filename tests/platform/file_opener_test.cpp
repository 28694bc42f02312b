// The system opener, run on small scripts that stand in for xdg-open: the
// target reaches them as one argument, their exit status comes back, and an
// opener that keeps running neither holds the caller nor leaves a zombie.
#include "platform/file_opener.h"

#include "support/child_process.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SystemOpener : public testing::Test {
protected:
    // A shell script standing in for the desktop's opener.
    std::string script(const std::string& name, const std::string& body) {
        const fs::path path = dir / name;
        // The "#!/bin/sh" line and the execute bit set below let the opener start the file
        // directly as a program.
        hubtest::write_file(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    hubtest::TempDir dir;
};

TEST_F(SystemOpener, answers_the_openers_exit_status) {
    // A death by signal is reported the way shells do it, as 128 plus the signal number: the
    // script kills itself with signal 9, which gives 137.
    const struct {
        const char* body;
        int status;
    } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", 128 + 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto opener = platform::make_system_file_opener(script("opener.sh", c.body));
        const auto status = opener->open_and_wait("/tmp/deck.pptx", "Microsoft PowerPoint");
        ASSERT_TRUE(status.ok()) << status.error();
        EXPECT_EQ(*status, c.status);
    }
}

TEST_F(SystemOpener, hands_the_target_over_as_one_argument_without_a_shell_and_with_no_input) {
    const fs::path seen = dir / "seen";
    // The script records the argument count and the first argument, then appends whatever it can
    // read from standard input. With no input, the file ends right after the second bar.
    auto opener = platform::make_system_file_opener(
        script("opener.sh", "printf '%s|%s|' \"$#\" \"$1\" > '" + seen.string() + "'; cat >> '" + seen.string() + "'"));
    // The space, "&", ";" and "$(...)" would split the text or create the file "pwned" if a shell
    // ever interpreted it.
    const std::string target = "ms-powerpoint:https://example.com/a b?x=1&y=$(touch pwned);";
    ASSERT_EQ(opener->open_and_wait(target, std::nullopt).value_or(-1), 0);
    EXPECT_EQ(hubtest::read_file(seen), "1|" + target + "|");
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(SystemOpener, a_program_that_cannot_start_is_an_error_with_the_systems_reason) {
    auto opener = platform::make_system_file_opener((dir / "no-such-opener").string());
    const auto waited = opener->open_and_wait("/tmp/deck.pptx", std::nullopt);
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error(), "No such file or directory");
    // start() does not wait for the opener to finish, yet it still reports that the program could
    // not be launched.
    const auto started = opener->start("/tmp/deck.pptx");
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "No such file or directory");
}

TEST_F(SystemOpener, an_opener_still_running_after_its_patience_has_handed_the_file_over) {
    const fs::path pid_file = dir / "pid";
    // "exec" turns the shell into sleep under the same process id, so the recorded id is that of
    // the process still running.
    auto opener = platform::make_system_file_opener(script("opener.sh", "echo $$ > '" + pid_file.string() + "'; exec sleep 30"),
                                                      300ms);
    const auto began = std::chrono::steady_clock::now();
    // After 300 ms of patience a running opener counts as status 0.
    EXPECT_EQ(opener->open_and_wait("/tmp/deck.pptx", std::nullopt).value_or(-1), 0);
    // Five seconds is generous for a slow machine but far below the 30 the script sleeps, so
    // waiting for its end would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    // Waiting for the newline ensures that the whole number is in the file before it is parsed.
    ASSERT_TRUE(hubtest::wait_for_text(pid_file, "\n", 5000ms));
    // Ended now, the opener is reaped in the background and leaves no zombie.
    const pid_t pid = std::stoi(hubtest::read_file(pid_file));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // A dead process keeps its /proc entry until its parent collects it, so the entry disappearing
    // proves the reaping.
    while (fs::exists(fs::path("/proc") / std::to_string(pid)) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(fs::exists(fs::path("/proc") / std::to_string(pid))) << "left as a zombie";
}

TEST_F(SystemOpener, starting_returns_at_once_while_the_opener_runs_on) {
    const fs::path marker = dir / "marker";
    auto opener = platform::make_system_file_opener(
        script("opener.sh", "printf '%s %s\\n' \"$$\" \"$1\" > '" + marker.string() + "'; exec sleep 30"));
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(opener->start("/guide/deck.pptx").ok());
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    // The text includes the newline, so the line is complete; the id before the first space is
    // then parsed to end the script.
    ASSERT_TRUE(hubtest::wait_for_text(marker, " /guide/deck.pptx\n", 5000ms));
    ::kill(std::stoi(hubtest::read_file(marker)), SIGKILL);
}

}  // namespace
