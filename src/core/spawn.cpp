/*
 * Turns a ChildLaunch into a single posix_spawn call. The strings are copied first because the
 * call takes arrays of mutable char pointers; file actions then arrange the descriptors, and
 * attributes the signals and the process group or session. Nothing here waits for the child, so
 * reaping the returned process id is left to the caller.
 */
#include "core/spawn.h"

#include "core/files.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

namespace core {

namespace {

// The pointers aim into `texts`, which must outlive them and stay unchanged; the closing null
// marks the end of the array for posix_spawn.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

void stream_to(posix_spawn_file_actions_t& actions, int fd, int target, int null_mode) {
    if (fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, fd, target);
    } else {
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_mode, 0);
    }
}

}  // namespace

Result<pid_t> spawn_child(const ChildLaunch& launch) {
    std::vector<std::string> argv_texts{launch.program};
    argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> env_texts = launch.environment;
    auto argv = c_strings(argv_texts);
    auto envp = c_strings(env_texts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out file actions in the order they were added, so the closing of
    // descriptors from 3 up must come after the duplications that still read from them.
    stream_to(actions, launch.stdin_fd, STDIN_FILENO, O_RDONLY);
    stream_to(actions, launch.stdout_fd, STDOUT_FILENO, O_WRONLY);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Nothing else of ours: a child that outlives a listener or connection of
    // the Hub must not keep its port or its peer.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Signals we block or ignore are not passed on to the child.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (launch.detach == ChildLaunch::Detach::own_session) {
        flags |= POSIX_SPAWN_SETSID;
    } else {
        // Group 0 means a new group whose id is the child's own process id.
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, launch.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself instead of setting errno.
    if (err != 0) return fail(os_error_text(err));
    return pid;
}

}  // namespace core
