// A first-in first-out queue of tasks run by one thread: the shell's main
// loop and each page thread. Private to the platform module.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace platform::detail {

class TaskQueue {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    // `completed` (optional) counts every task run, across queues that share it.
    explicit TaskQueue(std::atomic<std::uint64_t>* completed = nullptr) : completed_(completed) {}
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // False when the queue is closed; the task is then destroyed unrun, which
    // is how callers waiting on an answer it carries learn that it is lost.
    bool push(Task task);

    // Runs tasks on the calling thread until the queue is closed. With
    // `drain`, close() lets the tasks already queued run first; without, they
    // are destroyed unrun.
    void run();
    void close(bool drain);
    bool closed() const;

    // True once nothing is queued and no task is running (or the queue has
    // finished); false when `deadline` passes first.
    bool wait_idle(Clock::time_point deadline) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Task> tasks_;
    bool closed_ = false;
    bool drain_ = true;
    bool busy_ = false;
    bool finished_ = false;
    std::atomic<std::uint64_t>* completed_;
};

}  // namespace platform::detail
