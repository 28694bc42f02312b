#include "platform/browser_opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {
namespace {

class SystemBrowserOpener final : public BrowserOpener {
public:
    explicit SystemBrowserOpener(std::string program) : program_(std::move(program)) {}

    core::Status open(std::string_view url) override {
        auto started = start_detached(program_, std::string(url));
        if (!started) return core::fail("failed to open browser: {}", started.error());
        return {};
    }

private:
    std::string program_;
};

}  // namespace

core::Status start_detached(const std::string& program, const std::string& argument) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The program may outlive us by hours: it must not keep our sockets
    // (the sign-in listener's port would stay taken) or our files open.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // A session of its own, so a Ctrl-C meant for the Hub spares it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    pid_t child = 0;
    const int err = ::posix_spawnp(&child, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (err != 0) return core::fail(std::strerror(err));

    // Nobody waits for it; reap it so it does not linger as a zombie.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

std::shared_ptr<BrowserOpener> make_system_browser_opener(std::string program) {
    return std::make_shared<SystemBrowserOpener>(std::move(program));
}

core::Status RecordingBrowserOpener::open(std::string_view url) {
    std::lock_guard lock(mutex_);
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
    return changed_.wait_for(lock, timeout, [&] { return opened_.size() >= count; });
}

}  // namespace platform
