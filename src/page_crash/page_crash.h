// Recovery after a page's web content ended unexpectedly.
//
// The shell reports a window whose content process ended (on_page_terminated;
// here also a page driver that failed). The Hub reloads that page at once and
// marks the window; the reloaded page asks `take_page_crash` whether its load
// is such a recovery, and restores what it kept. The question is answered
// true once per crash.
//
// A mark lives from the crash until the page asks or its window is
// destroyed: a new window that reuses the label (a fixed one such as
// "presenter") is a fresh load, not a recovery. So the list holds only
// windows that exist; the bound is a last guard against a shell that never
// reports their end.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Shell;
}

namespace page_crash {

inline constexpr std::string_view kLogTag = "page-crash";
inline constexpr std::size_t kMaxMarks = 256;

// The labels of windows reloaded after a crash that have not asked yet,
// oldest first, each at most once. Any thread may call it.
class CrashMarks {
public:
    explicit CrashMarks(std::size_t limit = kMaxMarks);

    // Marks the label; a label already marked stays where it is. Beyond the
    // limit the oldest mark is dropped.
    void mark(std::string_view label);
    // Removes the label's mark; whether there was one.
    bool take(std::string_view label);
    std::vector<std::string> labels() const;

private:
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::deque<std::string> labels_;
};

// The handler for a window whose content process ended: logs
// "[page-crash] the page in {} stopped; reloading", marks it, and asks the
// shell to reload it (after the mark is set, so the reloaded page finds it).
// A failed reload is logged "[page-crash] could not reload {}: {}"; the mark
// stays, so a later successful load still learns of the crash.
void on_terminate(platform::Shell& shell, CrashMarks& marks, const std::string& label);

// Whether the calling window's page was reloaded after a crash since it
// last asked; the mark is gone afterwards.
bool take_page_crash(CrashMarks& marks, std::string_view label);

// Registers on_terminate for every window, and drops a window's mark when it
// is destroyed. Called once at start-up, before the first window; the shell
// must outlive the handlers.
void install(platform::Shell& shell, std::shared_ptr<CrashMarks> marks);

}  // namespace page_crash
