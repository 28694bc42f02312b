// A picture pool's threads held busy, and places of its queue taken, until
// release() or the end of the holder: what a page asking for many pictures
// at once leaves of the pool.
#pragma once

#include "slide_render/picture_pool.h"

#include <cstddef>
#include <functional>
#include <future>
#include <memory>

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
            std::function<void()> hold = [released, running] {
                running->set_value();
                released.wait();
            };
            taken_ = taken_ && pool.try_run(hold);
            if (taken_) started.wait();
        }
        for (std::size_t i = 0; i < queued; ++i) {
            std::function<void()> wait = [released] { released.wait(); };
            taken_ = taken_ && pool.try_run(wait);
        }
    }
    ~BusyPictures() { release(); }
    BusyPictures(const BusyPictures&) = delete;
    BusyPictures& operator=(const BusyPictures&) = delete;

    // Whether the pool took every job.
    bool taken() const { return taken_; }

    void release() {
        if (released_) return;
        released_ = true;
        release_.set_value();
    }

private:
    std::promise<void> release_;
    bool released_ = false;
    bool taken_ = true;
};

}  // namespace hubtest
