// The one record of Recent files and the presentation view: the recent list,
// the file the view shows (with its live-reload watcher) and the open request
// the view has not taken yet, all behind one lock.
//
// Lock order: this lock is taken before the projects' lock (their table of
// project files is asked while it is held), never after it. Events are
// emitted, windows revealed and outside programs started only after it is
// released. Reading and saving the list file happen with it held.
//
// Everything else this module reaches is handed in: the record itself
// (process-wide in the Hub, one per test), the opener of files and folders,
// the host's tools, the browser, the projects' table and the waits
// (Services), and the shell, the window registry, the status item and the
// run time (App).
#pragma once

#include "core/json_fwd.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Shell;
class BrowserOpener;
class FileOpener;
}  // namespace platform
namespace popup {
class AppState;
}
namespace lifecycle {
class LifecycleState;
}
namespace runtime {
class Runtime;
}
namespace presence_probe {
class HostTools;
}

namespace pptx_preview {

class Watcher;

struct GoogleDeck {
    std::string title;
    bool document = false;  // a Docs document; otherwise a Slides deck
    bool operator==(const GoogleDeck&) const = default;
};

// One entry of the recent list: a local file (its preview id and canonical
// path) or a Google file (its file id, no path).
struct RecentEntry {
    std::string id;
    std::filesystem::path path;
    std::int64_t opened_at_ms = 0;
    std::optional<GoogleDeck> google;
    bool operator==(const RecentEntry&) const = default;
};

// What the view is asked to show: the file's preview reference and the
// slide the caller wants, as given.
struct OpenRequest {
    std::string preview_ref;
    std::optional<std::uint32_t> slide;
    bool operator==(const OpenRequest&) const = default;
};
core::Json to_json(const OpenRequest& request);  // {"preview_ref", "slide" (null when absent)}

// The file the presentation view shows. Dropping it stops its watcher.
struct ActiveWatch {
    std::string id;
    std::filesystem::path path;  // empty for a Google file
    std::unique_ptr<Watcher> watcher;
    bool google = false;

    ActiveWatch();
    ActiveWatch(std::string id, std::filesystem::path path, std::unique_ptr<Watcher> watcher, bool google);
    ActiveWatch(ActiveWatch&&) noexcept;
    ActiveWatch& operator=(ActiveWatch&&) noexcept;
    ~ActiveWatch();
};

inline constexpr std::size_t kRecentLimit = 12;

struct Record {
    // Nothing until the list file is first needed.
    std::optional<std::vector<RecentEntry>> recent;
    // The list file did not parse when it was read. It is kept aside before
    // the next save replaces it, so a list the user cared about is not lost
    // to one bad write.
    bool unparsed_file = false;
    std::optional<ActiveWatch> active;
    std::optional<OpenRequest> pending;
};

class Presentations {
public:
    // The record, reachable while the guard lives.
    class Held {
    public:
        Record& operator*() const { return *record_; }
        Record* operator->() const { return record_; }
        // Ends the hold early, before events are sent.
        void release() { lock_.unlock(); }

    private:
        friend class Presentations;
        Held(std::mutex& mutex, Record& record) : lock_(mutex), record_(&record) {}
        std::unique_lock<std::mutex> lock_;
        Record* record_;
    };

    Held lock() { return Held(mutex_, record_); }

private:
    std::mutex mutex_;
    Record record_;
};

namespace presentations {
// The Hub's record. Its live-reload watcher runs on the run time: start-up
// drops it (pptx_preview::shutdown) before the run time goes.
extern Presentations STATE;
}  // namespace presentations

// What this module needs of parts of the Hub that start-up wires in.
struct Hooks {
    // The projects' table of files their editor opened without adding them
    // to the list: the path filed under a preview id. Asked with the record's
    // lock held. Empty: no project files.
    std::function<std::optional<std::filesystem::path>(const std::string& id)> project_file;
};

// The waits of this module; tests shorten them.
struct Timings {
    // How long PowerPoint's opening script may run before the Hub stops
    // waiting and counts the file as opened.
    std::chrono::milliseconds powerpoint_open{45000};
    // The quiet time after a file event before a change is announced.
    std::chrono::milliseconds reload_quiet{250};
};

// The services registered as a managed state at start-up.
struct Services {
    explicit Services(Presentations& record = presentations::STATE);

    Presentations& presentations;
    // Starts the system's opener on a file or folder ("open" on a Mac).
    std::shared_ptr<platform::FileOpener> opener;
    // osascript, through which a deck is handed to PowerPoint.
    std::shared_ptr<presence_probe::HostTools> host_tools;
    // Google files open in the browser.
    std::shared_ptr<platform::BrowserOpener> browser;
    Hooks hooks;
    Timings timings;
};

// What the openings, the view and the outside applications reach besides the
// services. Start-up owns every member for the whole run.
struct App {
    platform::Shell& shell;
    popup::AppState& windows;
    lifecycle::LifecycleState& lifecycle;
    runtime::Runtime& runtime;
    Services& services;
};

// Drops the view's file and its watcher. Start-up calls it once the shell's
// loop has ended, before the run time goes.
void shutdown(Services& services);

}  // namespace pptx_preview
