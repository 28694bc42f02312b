/*
 * Offers two openers behind one interface. The system one hands the address to a detached program
 * and reports only a failed start; the recording one keeps a list under a mutex, so one thread can
 * open while another waits for the count.
 */
#include "platform/browser_opener.h"

#include "platform/file_opener.h"

namespace platform {
namespace {

class SystemBrowserOpener final : public BrowserOpener {
public:
    explicit SystemBrowserOpener(std::string program) : program_(std::move(program)) {}

    core::Status open(std::string_view url) override {
        auto started = start_detached(program_, url);
        if (!started) return core::fail("failed to open browser: {}", started.error());
        return {};
    }

private:
    std::string program_;
};

}  // namespace

std::shared_ptr<BrowserOpener> make_system_browser_opener(std::string program) {
    return std::make_shared<SystemBrowserOpener>(std::move(program));
}

core::Status RecordingBrowserOpener::open(std::string_view url) {
    std::lock_guard lock(mutex_);
    // A set failure returns before recording, so a failed opening neither appears in opened() nor
    // wakes a waiter.
    if (failure_) return core::fail(*failure_);
    opened_.emplace_back(url);
    changed_.notify_all();
    return {};
}

void RecordingBrowserOpener::set_failure(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

std::vector<std::string> RecordingBrowserOpener::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

bool RecordingBrowserOpener::wait_for_opened(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The count is tested before sleeping too, so addresses opened before this call are included.
    return changed_.wait_for(lock, timeout, [&] { return opened_.size() >= count; });
}

}  // namespace platform
