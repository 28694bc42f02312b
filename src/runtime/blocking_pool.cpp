#include "runtime/blocking_pool.h"

#include <utility>

namespace runtime::detail {

BlockingPool::BlockingPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

BlockingPool::~BlockingPool() { stop(); }

bool BlockingPool::submit(std::unique_ptr<BlockingJob> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
    // Idle threads may not have picked up earlier jobs yet, so compare with
    // the queue, not with this one job.
    if (queue_.size() > idle_ && threads_.size() < max_threads_) threads_.emplace_back([this] { work(); });
    has_work_.notify_one();
    return true;
}

void BlockingPool::stop() {
    std::vector<std::thread> threads;
    std::deque<std::unique_ptr<BlockingJob>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
        dropped.swap(queue_);
    }
    has_work_.notify_all();
    for (auto& thread : threads) thread.join();
    // Destroyed here, outside the lock: a job owns its callable and whatever
    // that captured.
    dropped.clear();
}

void BlockingPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        has_work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_) return;
        auto job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job->run();
        job.reset();
        lock.lock();
    }
}

}  // namespace runtime::detail
