// The threads that run blocking calls for run_blocking(). Private to the
// module's .cpp files.
#pragma once

#include "runtime/runtime.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace runtime::detail {

// Starts with no thread and adds one whenever a job would otherwise wait,
// up to `max_threads`: blocking calls (a child process, a slow download) can
// last long, and one of them must not hold the others up. Threads are kept
// once made; an idle one costs little.
class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads);
    ~BlockingPool();

    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // False once stopped; the job is then dropped without running.
    bool submit(std::unique_ptr<BlockingJob> job);

    // Lets the running jobs finish, drops the queued ones and joins.
    void stop();

private:
    void work();

    const std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable has_work_;
    std::deque<std::unique_ptr<BlockingJob>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace runtime::detail
