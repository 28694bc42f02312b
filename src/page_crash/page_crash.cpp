/*
 * Keeps a bounded list of window labels under a mutex, from a page's crash until the mark is
 * consumed. The termination handler adds the label and then reloads; take_page_crash and the
 * window's destruction both remove it through take, so whichever comes first uses it up.
 */
#include "page_crash/page_crash.h"

#include "core/log.h"
#include "platform/shell.h"

#include <algorithm>

namespace page_crash {

// A limit of 0 becomes 1, so pop_front in mark never meets an empty list.
CrashMarks::CrashMarks(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}

void CrashMarks::mark(std::string_view label) {
    std::lock_guard lock(mutex_);
    // Leaving before the size check keeps a repeated crash from pushing out another window's mark
    // when the list is full.
    if (std::find(labels_.begin(), labels_.end(), label) != labels_.end()) return;
    if (labels_.size() >= limit_) labels_.pop_front();
    labels_.emplace_back(label);
}

bool CrashMarks::take(std::string_view label) {
    std::lock_guard lock(mutex_);
    const auto before = labels_.size();
    std::erase(labels_, label);
    return labels_.size() < before;
}

std::vector<std::string> CrashMarks::labels() const {
    std::lock_guard lock(mutex_);
    return {labels_.begin(), labels_.end()};
}

void on_terminate(platform::Shell& shell, CrashMarks& marks, const std::string& label) {
    core::log_line(kLogTag, "the page in {} stopped; reloading", label);
    marks.mark(label);
    if (auto reloaded = shell.reload(label); !reloaded) {
        core::log_line(kLogTag, "could not reload {}: {}", label, reloaded.error());
    }
}

bool take_page_crash(CrashMarks& marks, std::string_view label) { return marks.take(label); }

void install(platform::Shell& shell, std::shared_ptr<CrashMarks> marks) {
    shell.on_page_terminated([&shell, marks](const std::string& label) { on_terminate(shell, *marks, label); });
    shell.on_window_event([marks](platform::WindowEvent& event) {
        if (event.kind == platform::WindowEventKind::destroyed) (void)marks->take(event.label);
    });
}

}  // namespace page_crash
