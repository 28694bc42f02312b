// The same work run at once by this process and a forked copy of it, each on
// several threads: what two Hubs on one home do to the stores they share.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace hubtest {

// Runs `work(process, thread)` on `threads` threads in each of two
// processes (process 0 here, 1 in the fork); `work` answers false for a
// failed step. Call it before the test starts threads of its own: only the
// calling thread goes on in the fork. True when every step of both
// processes succeeded.
inline bool in_two_processes(int threads, const std::function<bool(int process, int thread)>& work) {
    const auto run_threads = [&](int process) {
        std::atomic<bool> all_ok{true};
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([&, t] {
                if (!work(process, t)) all_ok = false;
            });
        }
        for (auto& thread : running) thread.join();
        return all_ok.load();
    };
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    // The fork leaves by _exit, so nothing of the test framework runs twice.
    if (child == 0) ::_exit(run_threads(1) ? 0 : 1);
    const bool here = run_threads(0);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return here && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace hubtest
