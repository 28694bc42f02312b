/*
 * Starts a program on one argument, cut off from this process, and turns its end into an exit
 * status. Waiting and not waiting share spawn_detached and differ in who collects the child.
 * open_and_wait polls for it until a deadline and then passes a child still running to
 * reap_in_background; start and start_detached pass it on at once. A child has one waiter at a
 * time, because its status can be collected only once.
 */
#include "platform/file_opener.h"

#include "core/files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace platform {
namespace {

// The program may outlive us by hours: it must not keep our sockets (the
// sign-in listener's port would stay taken) or our files open, nor stop with
// a Ctrl-C meant for us.
core::Result<pid_t> spawn_detached(const std::string& program, std::string_view target) {
    // posix_spawnp needs a null-terminated string, which a string_view does not promise.
    const std::string argument(target);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // File actions run in the order added: descriptors 0 to 2 are on /dev/null by now, and the
    // child closes everything from 3 up.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    pid_t child = 0;
    // The error number is the return value, not errno.
    const int err = ::posix_spawnp(&child, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (err != 0) return core::fail(core::os_error_text(err));
    return child;
}

// Nobody waits for this child any more; reap it so it leaves no zombie.
void reap_in_background(pid_t child) {
    // The thread captures only the pid, by value, so once detached it depends on nothing its
    // caller owns.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// An exit with code 3 gives 3; an end by signal 9 gives 128 + 9 = 137.
int exit_status_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Ended by a signal: reported as a shell would, never as success.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

class SystemFileOpener final : public FileOpener {
public:
    SystemFileOpener(std::string program, std::chrono::milliseconds patience)
        : program_(std::move(program)), patience_(patience) {}

    core::Result<int> open_and_wait(std::string_view target, std::optional<std::string_view>) override {
        const pid_t child = TRY(spawn_detached(program_, target));
        const auto deadline = std::chrono::steady_clock::now() + patience_;
        for (;;) {
            int status = 0;
            // With WNOHANG the call returns 0 while the child runs, which falls through to the
            // deadline check; an interrupted call takes the same way and is tried again.
            const pid_t ended = ::waitpid(child, &status, WNOHANG);
            if (ended == child) return exit_status_of(status);
            if (ended < 0 && errno != EINTR) return core::fail(core::os_error_text(errno));
            // Checked after the poll, so even a patience of zero looks at the child once.
            if (std::chrono::steady_clock::now() >= deadline) {
                reap_in_background(child);
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    core::Status start(std::string_view target) override { return start_detached(program_, target); }

private:
    const std::string program_;
    const std::chrono::milliseconds patience_;
};

}  // namespace

std::shared_ptr<FileOpener> make_system_file_opener(std::string program, std::chrono::milliseconds patience) {
    return std::make_shared<SystemFileOpener>(std::move(program), patience);
}

core::Status start_detached(const std::string& program, std::string_view argument) {
    // When the spawn fails, TRY returns its error before a reaping thread is made.
    reap_in_background(TRY(spawn_detached(program, argument)));
    return {};
}

}  // namespace platform
