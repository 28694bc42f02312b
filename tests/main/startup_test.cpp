// The quenda executable as a user or an agent starts it: real processes, an
// isolated or temporary home, signals.
#include "support/env.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A child process whose standard error goes to a file.
class Child {
public:
    Child(std::vector<std::string> args, const std::filesystem::path& log) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // Signals blocked in the test runner must not be blocked in the Hub.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        spawned_ = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~Child() {
        if (spawned_ && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool spawned() const { return spawned_; }
    void signal(int number) { ::kill(pid_, number); }

    // The exit code, or nothing when it did not end in time (or ended by a signal).
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return std::nullopt;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = 0;
    bool spawned_ = false;
    bool reaped_ = false;
};

bool wait_for_text(const std::filesystem::path& log, const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (hubtest::read_file(log).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(Startup, a_silent_isolated_hub_starts_logs_and_quits_on_sigterm) {
    hubtest::IsolatedHome home;
    const auto log = home.home() / "hub.log";
    Child hub({QUENDA_BINARY, "--silent-boot"}, log);
    ASSERT_TRUE(hub.spawned());
    ASSERT_TRUE(wait_for_text(log, "started, silently", 10s)) << hubtest::read_file(log);
    hub.signal(SIGTERM);
    EXPECT_EQ(hub.wait(10s), 0) << hubtest::read_file(log);
    EXPECT_NE(hubtest::read_file(log).find("received SIGTERM; quitting"), std::string::npos);
}

TEST(Startup, a_second_launch_is_handed_to_the_running_hub) {
    // Outside isolated mode, with a home of its own.
    hubtest::TempDir dir;
    hubtest::ScopedEnv env;
    env.unset("PLOTWRIGHT_EVAL").unset("PLOTWRIGHT_HOME").set("HOME", dir.path().string());
    const auto first_log = dir / "first.log";
    Child first({QUENDA_BINARY, "--silent-boot"}, first_log);
    ASSERT_TRUE(wait_for_text(first_log, "started, silently", 10s)) << hubtest::read_file(first_log);

    const auto second_log = dir / "second.log";
    Child second({QUENDA_BINARY}, second_log);
    EXPECT_EQ(second.wait(10s), 0) << hubtest::read_file(second_log);
    EXPECT_NE(hubtest::read_file(second_log).find("handed this launch to the running Hub"), std::string::npos);
    EXPECT_TRUE(wait_for_text(first_log, "a second launch arrived", 10s)) << hubtest::read_file(first_log);

    first.signal(SIGINT);
    EXPECT_EQ(first.wait(10s), 0) << hubtest::read_file(first_log);
}

}  // namespace
