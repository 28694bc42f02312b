// The system clipboard's plain text.
//
// A desktop shell keeps a clipboard of its own (Shell::clipboard_text); on a
// Linux desktop the clipboard that other applications see is held by the
// display server and reached through its helper programs: "wl-paste" and
// "wl-copy" under Wayland, "xclip" under X11. make_system_clipboard picks the
// first of these that the session has, and falls back to the shell's own
// clipboard when there is none (tests, machines without a display).
//
// Text is bytes here, passed through unchanged: callers decide whether they
// need UTF-8. Calls block until the helper program ends, at most the time-out,
// so they belong on a thread that may block for that long.
#pragma once

#include "core/result.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Shell;

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's text as bytes; the empty text when it holds none.
    virtual core::Result<std::string> read_text() = 0;
    virtual core::Status write_text(std::string_view text) = 0;
};

// Helper programs that reach the display server's clipboard. Each command is
// a program (found on the search path) and its arguments; no shell runs them.
struct ClipboardPrograms {
    std::vector<std::string> paste;  // writes the clipboard's text to standard output
    std::vector<std::string> copy;   // takes the new text from standard input
    // A helper that hangs (a display server that does not answer) is killed
    // after this long.
    std::chrono::milliseconds timeout{2000};
};

// Failure texts, with the helper's program name first:
//   "{} failed to start: {}"          the system's reason
//   "{} exited with {}"               "exit status: N" or "signal: N (NAME)"
//   "{} write failed: {}"             the text could not be handed over
//   "{} wait failed: {}"
//   "{} did not answer within {} ms"  killed after the time-out
std::shared_ptr<Clipboard> make_program_clipboard(ClipboardPrograms programs);

// The shell's own clipboard, in this process. It never fails.
std::shared_ptr<Clipboard> make_shell_clipboard(Shell& shell);

// The helpers of this desktop session: wl-paste/wl-copy when WAYLAND_DISPLAY
// is set and both are installed, else xclip when DISPLAY is set and it is
// installed; nothing otherwise.
std::optional<ClipboardPrograms> find_clipboard_programs();

// The display server's clipboard when find_clipboard_programs finds its
// helpers, else the shell's own. The shell must outlive the result.
std::shared_ptr<Clipboard> make_system_clipboard(Shell& shell);

}  // namespace platform
