#include "slide_render/picture_pool.h"

#include "core/log.h"
#include "raster/context.h"
#include "render/render.h"

#include <algorithm>
#include <exception>

namespace slide_render {

// A pool without threads would take jobs and never run them.
PicturePool::PicturePool(std::size_t threads, std::size_t queue_limit)
    : thread_count_(std::max<std::size_t>(threads, 1)), queue_limit_(queue_limit) {
    // The threads draw canvas after canvas: freed canvases are kept for
    // the next one instead of being faulted in afresh every time.
    sheetloom_render::retain_freed_memory();
}

PicturePool::~PicturePool() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        // A job already handed to an idle thread counts as being run.
        for (const auto& worker : workers_) worker->wake.notify_one();
    }
    for (auto& thread : threads_) thread.join();
    // `dropped` goes here, outside the lock: what the jobs hold (a page's
    // responder) may do work of its own when it is let go.
}

bool PicturePool::try_run(std::function<void()>& job) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    // Started under the lock, so the destructor, which sets stopping_
    // under it first, joins every thread there will ever be.
    if (threads_.empty()) {
        workers_.reserve(thread_count_);
        threads_.reserve(thread_count_);
        for (std::size_t i = 0; i < thread_count_; ++i) {
            Worker& worker = *workers_.emplace_back(std::make_unique<Worker>());
            threads_.emplace_back([this, &worker] { work(worker); });
        }
    }
    if (hand_to_idle(job)) return true;
    if (queue_.size() >= queue_limit_) return false;
    queue_.push_back(std::move(job));
    return true;
}

bool PicturePool::try_run_idle(std::function<void()>& job) {
    std::lock_guard lock(mutex_);
    return !stopping_ && hand_to_idle(job);
}

bool PicturePool::hand_to_idle(std::function<void()>& job) {
    if (idle_.empty()) return false;
    Worker* taker = idle_.back();
    idle_.pop_back();
    taker->job = std::move(job);
    taker->handed = true;
    taker->wake.notify_one();
    return true;
}

std::size_t PicturePool::started_threads() {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void PicturePool::work(Worker& me) {
    // A thread that has not drawn yet waits below those that have: it would
    // start cold, whatever the order the threads happened to start in.
    bool drawn = false;
    sheetloom_raster::keep_spare_pixels();
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            if (!queue_.empty()) {
                job = std::move(queue_.front());
                queue_.pop_front();
            } else {
                if (stopping_) return;
                idle_.insert(drawn ? idle_.end() : idle_.begin(), &me);
                const auto woken = [this, &me] { return stopping_ || me.handed; };
                if (!me.wake.wait_for(lock, kSparePixelsKept, woken)) {
                    // Idle for a while: the buffers kept for the next picture
                    // go back, outside the lock the other threads need.
                    lock.unlock();
                    sheetloom_raster::release_spare_pixels();
                    lock.lock();
                    me.wake.wait(lock, woken);
                }
                if (!me.handed) return;
                me.handed = false;
                job = std::move(me.job);
                me.job = nullptr;
            }
        }
        drawn = true;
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
