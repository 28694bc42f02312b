// Handing a web address to the user's browser.
//
// This only starts the desktop's opener; what may be opened is decided by the
// caller (links::open_in_browser guards every address the Hub hands out).
// Opening returns as soon as the opener has been started: the browser's own
// fate is not seen. Any thread may call it.
#pragma once

#include "core/result.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;

    // Starts the opener with the address; "failed to open browser: {}" with
    // the system's reason when it cannot be started.
    virtual core::Status open(std::string_view url) = 0;
};

// Opens addresses with platform::start_detached of `program` ("xdg-open" on Linux
// desktops).
std::shared_ptr<BrowserOpener> make_system_browser_opener(std::string program = "xdg-open");

// Records the addresses instead of opening them, for tests.
class RecordingBrowserOpener final : public BrowserOpener {
public:
    core::Status open(std::string_view url) override;

    // Makes the next openings fail with this text; nothing: succeed again.
    void set_failure(std::optional<std::string> error);

    std::vector<std::string> opened() const;
    // Waits until at least `count` addresses were opened; false on time-out.
    bool wait_for_opened(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> opened_;
    std::optional<std::string> failure_;
};

}  // namespace platform
