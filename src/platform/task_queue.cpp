/*
 * Hands tasks from many threads to the one that calls run. One mutex guards the queue and its
 * flags, and one condition variable serves both run and wait_idle, which is why changes are
 * announced with notify_all. Tasks run and are destroyed with the mutex released, so they may call
 * push or close themselves.
 */
#include "platform/task_queue.h"

#include "core/log.h"

#include <exception>
#include <utility>

namespace platform::detail {

bool TaskQueue::push(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            tasks_.push_back(std::move(task));
            changed_.notify_all();
            return true;
        }
    }
    // Destroyed here, outside the lock: its captures may answer a waiter.
    task = nullptr;
    return false;
}

void TaskQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !tasks_.empty() || closed_; });
        if (tasks_.empty() || (closed_ && !drain_)) break;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            core::log_line("shell", "a queued task failed: {}", e.what());
        } catch (...) {
            core::log_line("shell", "a queued task failed with an unknown exception");
        }
        // Destroyed before busy_ is cleared, so wait_idle also waits for the destructors of the
        // task's captures.
        task = nullptr;
        if (completed_) completed_->fetch_add(1, std::memory_order_relaxed);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
    // Moved out so that the unrun tasks can be destroyed after unlocking.
    std::deque<Task> dropped = std::move(tasks_);
    tasks_.clear();
    finished_ = true;
    changed_.notify_all();
    lock.unlock();
    dropped.clear();
}

void TaskQueue::close(bool drain) {
    std::lock_guard lock(mutex_);
    // The first close decides about draining; later calls don't change it.
    if (!closed_) drain_ = drain;
    closed_ = true;
    changed_.notify_all();
}

bool TaskQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool TaskQueue::wait_idle(Clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return finished_ || (tasks_.empty() && !busy_); });
}

}  // namespace platform::detail
