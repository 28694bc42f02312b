// How the desktop opens a file, a folder or an address in the program that
// handles it: `open` on a Mac, `xdg-open` on a Linux desktop.
//
// The PowerPoint commands ask it to open a deck in PowerPoint and the add-in
// store's link, and wait to learn whether that worked; the install guide, a
// recent file and its folder are only started. Waiting blocks: callers on
// the run time go through runtime::run_blocking. Tests hand in openers that
// play any answer.
#pragma once

#include "core/result.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// How long the system opener is waited for. A Mac's `open` returns once the
// application has the file; `xdg-open` may instead run the application
// itself and last as long as it does, so an opener still running after this
// long has handed the file over, and counts as having opened it.
inline constexpr std::chrono::milliseconds kOpenerPatience{5000};

class FileOpener {
public:
    virtual ~FileOpener() = default;

    // Opens `target` (a file path or an address) — in `application` where
    // the desktop lets the caller choose one, else in the desktop's handler
    // for it — and waits for the opener to end: its exit status (0: opened),
    // or the system's reason it could not be started.
    virtual core::Result<int> open_and_wait(std::string_view target, std::optional<std::string_view> application) = 0;

    // Starts the opener on `target` without waiting for it; the system's
    // reason when it cannot be started.
    virtual core::Status start(std::string_view target) = 0;
};

// Runs `program` (found on the search path) with the target as its one
// argument: see start_detached. Linux desktops choose the application
// themselves, so `application` is not passed on. An opener not waited for,
// or not finished within `patience`, is reaped in the background.
std::shared_ptr<FileOpener> make_system_file_opener(std::string program = "xdg-open",
                                                    std::chrono::milliseconds patience = kOpenerPatience);

// Starts `program` (found on the search path) with `argument` as its only
// argument, without a shell, in a session of its own, with its standard
// streams on /dev/null and without any other descriptor of ours, and returns
// at once; the child is reaped in the background so no zombie is left. The
// system's error text when it cannot be started.
core::Status start_detached(const std::string& program, std::string_view argument);

}  // namespace platform
