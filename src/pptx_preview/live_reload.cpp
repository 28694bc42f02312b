#include "pptx_preview/live_reload.h"

#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "platform/shell.h"
#include "runtime/runtime.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace pptx_preview {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {
constexpr std::uint32_t kAccessEvents = IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE;
}  // namespace

bool is_access_event(std::uint32_t mask) { return (mask & kAccessEvents) != 0; }

// The watcher's state, shared by its two tasks: the reader of the folder's
// events and the quiet timer's waiter. Both run on one strand, so the
// descriptor, the timer and last_modified are never touched at once.
struct Watcher::Shared {
    Shared(runtime::Executor executor, int inotify_fd, platform::Shell& shell, std::string preview_ref, fs::path path,
           std::chrono::milliseconds quiet)
        : strand(asio::make_strand(std::move(executor))),
          events(strand, inotify_fd),
          quiet_timer(strand, Clock::time_point::max()),
          shell(shell),
          preview_ref(std::move(preview_ref)),
          path(std::move(path)),
          file_name(this->path.filename().string()),
          quiet(quiet) {}

    asio::strand<runtime::Executor> strand;
    asio::posix::stream_descriptor events;
    asio::steady_timer quiet_timer;
    platform::Shell& shell;
    const std::string preview_ref;
    const fs::path path;
    const std::string file_name;
    const std::chrono::milliseconds quiet;
    std::optional<fs::file_time_type> last_modified;
    std::atomic<std::uint64_t> revision{0};

    // Held while the stop is decided and while an announcement is sent, so
    // none is sent after the owner stopped the watcher.
    std::mutex announcing;
    bool stopped = false;

    bool is_stopped() {
        std::lock_guard lock(announcing);
        return stopped;
    }
};

namespace {

using Shared = Watcher::Shared;

std::optional<fs::file_time_type> modified_time(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return time;
}

// Called once the quiet time after the last event has passed.
void announce_if_changed(Shared& shared) {
    // One stat of a local file; not worth a trip to the blocking pool.
    const auto modified = modified_time(shared.path);
    if (!modified || shared.last_modified == modified) return;
    shared.last_modified = modified;
    std::lock_guard lock(shared.announcing);
    if (shared.stopped) return;
    const std::uint64_t revision = shared.revision.fetch_add(1) + 1;
    // Emitting only queues the event for the pages; it never waits.
    shared.shell.emit(kFileChangedEvent, core::Json{{"preview_ref", shared.preview_ref}, {"revision", revision}});
}

// Whether an event of the folder may mean the file changed. A lost-events
// notice may hide one, so it counts; the modification time decides later.
bool concerns_file(const Shared& shared, const inotify_event& event, std::string_view name) {
    if (event.mask & IN_Q_OVERFLOW) return true;
    if (is_access_event(event.mask)) return false;
    return !name.empty() && name == shared.file_name;
}

// Re-arms the quiet timer: the waiter's current wait ends and a new one
// runs from now.
void arm(Shared& shared) { shared.quiet_timer.expires_after(shared.quiet); }

// Handles a batch of events; false once the folder's watch is gone.
bool handle_events(Shared& shared, const char* data, std::size_t size) {
    bool watching = true;
    std::size_t at = 0;
    while (size - at >= sizeof(inotify_event)) {
        inotify_event event;
        std::memcpy(&event, data + at, sizeof(event));
        const char* name_start = data + at + sizeof(event);
        const std::size_t room = std::min<std::size_t>(event.len, size - at - sizeof(event));
        const std::string_view name(name_start, ::strnlen(name_start, room));
        if (event.mask & IN_IGNORED) watching = false;
        if (concerns_file(shared, event, name)) arm(shared);
        at += sizeof(event) + event.len;
    }
    return watching;
}

runtime::Task<void> read_events(std::shared_ptr<Shared> shared) {
    alignas(inotify_event) std::array<char, 16 * 1024> buffer;
    for (;;) {
        boost::system::error_code ec;
        const std::size_t size =
            co_await shared->events.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
        if (ec || shared->is_stopped()) co_return;
        if (!handle_events(*shared, buffer.data(), size)) co_return;
    }
}

runtime::Task<void> wait_for_quiet(std::shared_ptr<Shared> shared) {
    for (;;) {
        boost::system::error_code ec;
        co_await shared->quiet_timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (shared->is_stopped()) co_return;
        // Cancelled: a newer event moved the end of the quiet time.
        if (ec) continue;
        // Ran out just as a newer event re-armed it.
        if (shared->quiet_timer.expiry() > Clock::now()) continue;
        shared->quiet_timer.expires_at(Clock::time_point::max());
        announce_if_changed(*shared);
    }
}

}  // namespace

Watcher::Watcher(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

Watcher::~Watcher() {
    {
        std::lock_guard lock(shared_->announcing);
        shared_->stopped = true;
    }
    asio::post(shared_->strand, [shared = shared_] {
        boost::system::error_code ignored;
        shared->quiet_timer.cancel();
        shared->events.close(ignored);
    });
}

std::uint64_t Watcher::revision() const { return shared_->revision.load(); }

core::Result<std::unique_ptr<Watcher>> start_watcher(platform::Shell& shell, runtime::Runtime& runtime,
                                                     std::string preview_ref, const fs::path& path,
                                                     std::chrono::milliseconds quiet) {
    if (path.empty() || path == path.root_path()) return core::fail(std::string(kNoParentText));
    const fs::path folder = path.parent_path();
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return core::fail(std::string(kNoFileNameText));
    const auto modified = modified_time(path);

    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return core::fail(core::os_error_text(errno));
    // The folder, not the file: an atomic save replaces the file's inode.
    const std::string folder_text = folder.empty() ? std::string(".") : folder.string();
    if (::inotify_add_watch(fd, folder_text.c_str(), IN_ALL_EVENTS) < 0) {
        const int err = errno;
        ::close(fd);
        return core::fail(core::os_error_text(err));
    }
    auto shared = std::make_shared<Shared>(runtime.executor(), fd, shell, std::move(preview_ref), path, quiet);
    shared->last_modified = modified;
    asio::co_spawn(shared->strand, read_events(shared), asio::detached);
    asio::co_spawn(shared->strand, wait_for_quiet(shared), asio::detached);
    return std::make_unique<Watcher>(std::move(shared));
}

}  // namespace pptx_preview
