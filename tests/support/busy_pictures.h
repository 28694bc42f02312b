// A picture pool's threads held busy, and places of its queue taken, until
// release() or the end of the holder: what a page asking for many pictures
// at once leaves of the pool.
#pragma once

#include "slide_render/picture_pool.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace hubtest {

class BusyPictures {
public:
    // `threads` jobs that each wait once running (all of them running before
    // this returns), then `queued` more that wait in the queue.
    BusyPictures(slide_render::PicturePool& pool, std::size_t threads, std::size_t queued) {
        std::shared_future<void> released = release_.get_future().share();
        for (std::size_t i = 0; i < threads; ++i) {
            auto running = std::make_shared<std::promise<void>>();
            std::future<void> started = running->get_future();
            std::function<void()> hold = [released, running, ended = ended_] {
                running->set_value();
                released.wait();
                ended->count_one();
            };
            taken_ = taken_ && take(pool, hold);
            if (taken_) started.wait();
        }
        for (std::size_t i = 0; i < queued; ++i) {
            std::function<void()> wait = [released, ended = ended_] {
                released.wait();
                ended->count_one();
            };
            taken_ = taken_ && take(pool, wait);
        }
    }
    // Lets the jobs end without waiting for them: another holder's jobs may
    // stand before them.
    ~BusyPictures() { let_go(); }
    BusyPictures(const BusyPictures&) = delete;
    BusyPictures& operator=(const BusyPictures&) = delete;

    // Whether the pool took every job.
    bool taken() const { return taken_; }

    // Lets the jobs end and waits until they have (the queued ones taken off
    // the queue and run), so the queue has its room again on return.
    void release() {
        let_go();
        ended_->wait_for(jobs_);
    }

private:
    struct Ended {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t count = 0;

        void count_one() {
            std::lock_guard lock(mutex);
            ++count;
            changed.notify_all();
        }
        void wait_for(std::size_t jobs) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return count >= jobs; });
        }
    };

    void let_go() {
        if (released_) return;
        released_ = true;
        release_.set_value();
    }

    bool take(slide_render::PicturePool& pool, std::function<void()>& job) {
        if (!pool.try_run(job)) return false;
        ++jobs_;
        return true;
    }

    std::promise<void> release_;
    std::shared_ptr<Ended> ended_ = std::make_shared<Ended>();
    std::size_t jobs_ = 0;
    bool released_ = false;
    bool taken_ = true;
};

}  // namespace hubtest
