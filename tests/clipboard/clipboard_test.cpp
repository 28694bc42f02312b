// The clipboard through real helper processes (small shell scripts stand in
// for the display server's helpers) and through the shell's own clipboard.
#include "clipboard/clipboard.h"

#include "platform/clipboard.h"
#include "platform/headless_shell.h"
#include "support/env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;

// Helpers that keep the clipboard in a file, as a display server would hold it.
class HelperClipboard : public testing::Test {
protected:
    // Both scripts run through `sh -c`, where the word after the script becomes `$0`. "paste" and
    // "copy" are therefore mere labels, and an error names the program as "sh". The first command
    // serves reads, the second writes.
    platform::ClipboardPrograms programs(const std::string& paste_script, const std::string& copy_script,
                                         std::chrono::milliseconds timeout = 2000ms) {
        return {{"sh", "-c", paste_script, "paste"}, {"sh", "-c", copy_script, "copy"}, timeout};
    }
    // `|| true` hides the failure of `cat` while the file does not exist yet, so a board that was
    // never written gives empty output and exit status 0 instead of an error. `cat >` truncates
    // the file, so a write replaces the earlier text. The path stands in single quotes in the
    // script and must not contain one itself.
    std::shared_ptr<platform::Clipboard> file_board() {
        const std::string file = (dir / "board").string();
        return platform::make_program_clipboard(programs("cat '" + file + "' 2>/dev/null || true", "cat > '" + file + "'"));
    }
    hubtest::TempDir dir;
};

TEST_F(HelperClipboard, round_trips_text_unchanged) {
    auto board = file_board();
    // Leading spaces, CR LF pairs and closing newlines are what a trimming or line-based transfer
    // would lose. The 200000 bytes exceed the 64 KiB a Linux pipe holds by default, so the text
    // cannot pass in one piece.
    for (const std::string& text : {std::string("plain"), std::string("  padded\r\nlines\n\n"), std::string("ünïcödé ✓"),
                                   std::string(200000, 'x')}) {
        ASSERT_TRUE(clipboard::clipboard_write_text(*board, text).ok());
        const auto read = clipboard::clipboard_read_text(*board);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, text);
    }
}

TEST_F(HelperClipboard, an_empty_clipboard_reads_as_the_empty_text_and_the_empty_text_can_be_written) {
    auto board = file_board();
    // The fallback "failed" keeps an error apart from a successful read of the empty text.
    EXPECT_EQ(clipboard::clipboard_read_text(*board).value_or(std::string("failed")), "");
    // Without this earlier text, an empty write that did nothing at all would pass the last check.
    ASSERT_TRUE(clipboard::clipboard_write_text(*board, "before").ok());
    ASSERT_TRUE(clipboard::clipboard_write_text(*board, "").ok());
    EXPECT_EQ(clipboard::clipboard_read_text(*board).value_or(std::string("failed")), "");
}

TEST_F(HelperClipboard, refuses_bytes_that_are_not_utf8_naming_where_they_go_wrong) {
    // The shell's `printf` turns `\377` (octal) into the byte 0xFF, which cannot occur in UTF-8.
    // The output is `a`, `b`, 0xFF, `c`, so the first bad byte has index 2, the number expected in
    // the message.
    auto board = platform::make_program_clipboard(programs("printf 'ab\\377c'", "cat >/dev/null"));
    const auto read = clipboard::clipboard_read_text(*board);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "clipboard text is not valid UTF-8: invalid utf-8 sequence from index 2");
}

// One way for a helper to go wrong. The command is used for both reading and writing, and the
// error is compared only by its start, because the system's own wording may follow.
struct HelperFailure {
    const char* name;
    std::vector<std::string> command;
    std::string expected_start;
};

TEST_F(HelperClipboard, reports_a_helper_that_fails_with_its_name_and_reason) {
    // The two `sh` scripts drain their input first, so that a write meets the exit status or
    // signal and not a closed pipe. `$$` is the shell's own process id, so the shell itself dies
    // of signal 9. `sleep` reads nothing, but "text" fits into the pipe, which leaves the time-out
    // as the failure.
    const std::vector<HelperFailure> cases = {
        {"missing program", {"no-such-clipboard-helper"}, "no-such-clipboard-helper failed to start: "},
        {"exit code", {"sh", "-c", "cat >/dev/null; exit 3"}, "sh exited with exit status: 3"},
        {"killed", {"sh", "-c", "cat >/dev/null; kill -9 $$"}, "sh exited with signal: 9 (SIGKILL)"},
        {"hangs", {"sleep", "10"}, "sleep did not answer within 300 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto board = platform::make_program_clipboard({c.command, c.command, 300ms});
        const auto started = std::chrono::steady_clock::now();
        const auto read = board->read_text();
        ASSERT_FALSE(read.ok());
        EXPECT_THAT(read.error(), StartsWith(c.expected_start));
        const auto written = board->write_text("text");
        ASSERT_FALSE(written.ok());
        EXPECT_THAT(written.error(), StartsWith(c.expected_start));
        // The limit spans the read and the write: two time-outs of 300 ms make about 600 ms, while
        // waiting for `sleep` to end would take 10 s each time.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "a hanging helper is killed at its time-out";
    }
}

TEST_F(HelperClipboard, a_helper_that_stops_reading_early_fails_the_write_without_killing_the_hub) {
    // More than a pipe holds, so the write meets the closed end.
    auto board = platform::make_program_clipboard(programs("true", "exec 0<&-; sleep 0.2; exit 0"));
    // 1 << 20 is 1048576 bytes, sixteen times a 64 KiB pipe. The script closes its input but later
    // exits with 0, so the failure can only come from the write. Writing to a pipe without a
    // reader raises SIGPIPE, which by default ends the process, so reaching the next line is part
    // of the test.
    const auto written = board->write_text(std::string(1 << 20, 'x'));
    ASSERT_FALSE(written.ok());
    EXPECT_THAT(written.error(), StartsWith("sh write failed: "));
}

TEST_F(HelperClipboard, a_helper_gets_none_of_the_hubs_descriptors) {
    const std::string listing = (dir / "fds").string();
    // The helper takes its text first: one that exited unread would fail the
    // write with a closed pipe, which is not what this test looks at.
    auto board = platform::make_program_clipboard(programs("true", "cat >/dev/null; ls /proc/self/fd > '" + listing + "'"));
    ASSERT_TRUE(board->write_text("x").ok());
    // `/proc/self/fd` is that of `ls`, which inherits its descriptors through `sh`, so a leaked
    // one would add a line here.
    const std::string fds = hubtest::read_file(listing);
    // 0, 1, 2 and the listing's own directory descriptor.
    EXPECT_EQ(std::count(fds.begin(), fds.end(), '\n'), 4) << fds;
}

TEST(ShellClipboard, keeps_the_text_in_the_shell) {
    platform::HeadlessShell shell;
    auto board = platform::make_shell_clipboard(shell);
    EXPECT_EQ(clipboard::clipboard_read_text(*board).value_or(std::string("failed")), "");
    ASSERT_TRUE(clipboard::clipboard_write_text(*board, " a\r\nb ").ok());
    // Asking the shell directly shows that the text arrived there and was not merely kept by the
    // board.
    EXPECT_EQ(shell.clipboard_text(), " a\r\nb ");
    EXPECT_EQ(clipboard::clipboard_read_text(*board).value_or(std::string("failed")), " a\r\nb ");
}

TEST(SystemClipboard, uses_the_shells_own_without_a_display_and_the_helpers_found_with_one) {
    hubtest::TempDir bin;
    // The scripts do nothing, since the test looks only at the command lines chosen. They get the
    // execute permission so that they count as programs.
    for (const char* helper : {"xclip", "wl-copy", "wl-paste"}) {
        hubtest::write_file(bin / helper, "#!/bin/sh\n");
        std::filesystem::permissions(bin / helper, std::filesystem::perms::owner_all);
    }
    hubtest::ScopedEnv env;
    // PATH holds nothing but the temporary directory, and both display variables are cleared, so
    // the programs and session of the machine running the test cannot change the outcome.
    env.set("PATH", bin.path().string()).unset("DISPLAY").unset("WAYLAND_DISPLAY");
    EXPECT_FALSE(platform::find_clipboard_programs());

    env.set("DISPLAY", ":0");
    auto x11 = platform::find_clipboard_programs();
    ASSERT_TRUE(x11);
    EXPECT_EQ(x11->paste, (std::vector<std::string>{"xclip", "-selection", "clipboard", "-out"}));

    // DISPLAY is still set, so this also shows that Wayland goes first when both are present.
    env.set("WAYLAND_DISPLAY", "wayland-0");
    auto wayland = platform::find_clipboard_programs();
    ASSERT_TRUE(wayland);
    EXPECT_EQ(wayland->paste, (std::vector<std::string>{"wl-paste", "--no-newline"}));
    EXPECT_EQ(wayland->copy, (std::vector<std::string>{"wl-copy"}));

    // `wl-paste` is still there: half of the Wayland pair is not enough, and the choice falls back
    // to `xclip`.
    std::filesystem::remove(bin / "wl-copy");
    auto fallback = platform::find_clipboard_programs();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->copy.front(), "xclip");
}

}  // namespace
