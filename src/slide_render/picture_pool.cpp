#include "slide_render/picture_pool.h"

#include "core/log.h"
#include "render/render.h"

#include <algorithm>
#include <exception>

namespace slide_render {

PicturePool::PicturePool(std::size_t threads, std::size_t queue_limit) : queue_limit_(queue_limit) {
    // A pool without threads would take jobs and never run them.
    threads = std::max<std::size_t>(threads, 1);
    // The threads draw canvas after canvas: freed canvases are kept for
    // the next one instead of being faulted in afresh every time.
    sheetloom_render::retain_freed_memory();
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

PicturePool::~PicturePool() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    has_work_.notify_all();
    for (auto& thread : threads_) thread.join();
    // `dropped` goes here, outside the lock: what the jobs hold (a page's
    // responder) may do work of its own when it is let go.
}

bool PicturePool::try_run(std::function<void()>& job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= queue_limit_) return false;
        queue_.push_back(std::move(job));
    }
    has_work_.notify_one();
    return true;
}

void PicturePool::work() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            has_work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            job();
        } catch (const std::exception& error) {
            // A job answers its own request; one that throws must not end the thread.
            core::log_line("slide_render", "a picture job failed: {}", error.what());
        } catch (...) {
            core::log_line("slide_render", "a picture job failed");
        }
    }
}

}  // namespace slide_render
