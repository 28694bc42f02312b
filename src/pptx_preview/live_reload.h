// Live reload of the file the presentation view shows.
//
// A watcher follows the file's folder with inotify, read on the run time.
// Events that only open, read or close the file without writing are passed
// over, as are events for other names (an atomic save's temporary file). An
// event for the file re-arms one quiet timer per watcher; when it runs out
// (a burst of saves is over) the file's modification time is read, and only
// when it differs from the one last seen does the view hear
// "pptx-file-changed" with the next revision, counted from 1.
#pragma once

#include "core/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class Shell;
}
namespace runtime {
class Runtime;
}

namespace pptx_preview {

inline constexpr std::string_view kFileChangedEvent = "pptx-file-changed";
inline constexpr std::string_view kNoParentText = "the file has no parent directory";
inline constexpr std::string_view kNoFileNameText = "the path has no file name";

// Whether an inotify event mask only tells of an access: the file opened,
// read, or closed without a write.
bool is_access_event(std::uint32_t mask);

class Watcher {
public:
    struct Shared;
    explicit Watcher(std::shared_ptr<Shared> shared);
    // Stops the watcher: nothing is announced once this has returned.
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // The last revision announced; 0 before the first.
    std::uint64_t revision() const;

private:
    std::shared_ptr<Shared> shared_;
};

// Starts watching `path`'s folder. Every watcher must be dropped before the
// run time goes. "the file has no parent directory", "the path has no file
// name", or the system's text when the folder cannot be watched.
core::Result<std::unique_ptr<Watcher>> start_watcher(platform::Shell& shell, runtime::Runtime& runtime,
                                                     std::string preview_ref, const std::filesystem::path& path,
                                                     std::chrono::milliseconds quiet);

}  // namespace pptx_preview
