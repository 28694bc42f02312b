/*
 * Starts programs without a shell and collects how they end. A Child spawns in its constructor,
 * wait() polls for the exit and notes that the process was reaped, and the destructor kills and
 * reaps one that wait() did not. run_to_end() combines these and reads the output files back
 * afterwards. The waits poll every 20 ms against a steady-clock deadline.
 */
#include "support/child_process.h"

#include "support/env.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <thread>

extern char** environ;

namespace hubtest {

Child::Child(std::vector<std::string> args, const ChildStreams& streams) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // posix_spawn needs a null pointer at the end. The others point into the strings of args,
    // which live until the constructor returns.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, streams.in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, streams.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, streams.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Signals blocked in the test runner must not be blocked in the child.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // argv[0] is taken as a path, with no search of PATH. The result is 0 or an error number.
    spawned_ = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
}

Child::~Child() {
    // After reaping, the system may give the pid to another process, which must not be killed.
    if (spawned_ && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void Child::signal(int number) { ::kill(pid_, number); }

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            // An end by signal returns nothing at once, the same answer as a time-out.
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

Finished run_to_end(std::vector<std::string> args, std::chrono::milliseconds limit) {
    // Declared before the child and so removed after it is gone.
    TempDir streams;
    // env does the PATH search; a program it cannot find shows up as exit code 127.
    args.insert(args.begin(), "/usr/bin/env");
    Child child(std::move(args), ChildStreams{.in = "/dev/null", .out = streams / "out", .err = streams / "err"});
    Finished finished{.exit_code = child.spawned() ? child.wait(limit) : std::nullopt, .out = "", .err = ""};
    finished.out = read_file(streams / "out");
    finished.err = read_file(streams / "err");
    return finished;
}

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        // For "/a:/b" the rest becomes "/b", then empty, which ends the loop.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

bool wait_for_text(const std::filesystem::path& file, const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_file(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace hubtest
