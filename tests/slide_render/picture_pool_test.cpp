// The picture threads: a job goes to the thread that went idle last, so that
// pictures asked for one at a time are drawn by one warm thread, and jobs
// asked for together still run side by side; a thread that falls idle gives
// back the canvas buffers it kept.
#include "slide_render/picture_pool.h"

#include "raster/context.h"
#include "raster/pixel_store.h"
#include "support/busy_pictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(PicturePool, pictures_asked_for_one_at_a_time_are_drawn_by_one_thread) {
    slide_render::PicturePool pool(4, 8);
    std::vector<std::thread::id> drawn_by;
    for (int picture = 0; picture < 12; ++picture) {
        auto done = std::make_shared<std::promise<std::thread::id>>();
        auto answer = done->get_future();
        std::function<void()> job = [done] { done->set_value(std::this_thread::get_id()); };
        ASSERT_TRUE(pool.try_run(job));
        ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
        drawn_by.push_back(answer.get());
        // The reply travels on before the next request comes; by then the
        // thread that drew has gone back to waiting.
        std::this_thread::sleep_for(20ms);
    }
    const std::set<std::thread::id> threads(drawn_by.begin(), drawn_by.end());
    EXPECT_EQ(threads.size(), 1u);
}

TEST(PicturePool, pictures_asked_for_together_are_drawn_side_by_side) {
    constexpr int kThreads = 4;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    std::set<std::thread::id> threads;
    // Declared after what its jobs use, so that its threads end first.
    slide_render::PicturePool pool(kThreads, 8);
    // Each job waits until all of them run at once: only four threads
    // working together let any of them finish.
    std::vector<std::future<bool>> finished;
    for (int picture = 0; picture < kThreads; ++picture) {
        auto done = std::make_shared<std::promise<bool>>();
        finished.push_back(done->get_future());
        std::function<void()> job = [&, done] {
            std::unique_lock lock(mutex);
            ++running;
            threads.insert(std::this_thread::get_id());
            changed.notify_all();
            done->set_value(changed.wait_for(lock, 10s, [&] { return running == kThreads; }));
        };
        ASSERT_TRUE(pool.try_run(job));
    }
    for (auto& each : finished) {
        ASSERT_EQ(each.wait_for(20s), std::future_status::ready);
        EXPECT_TRUE(each.get());
    }
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(kThreads));
}

TEST(PicturePool, a_thread_gives_back_its_canvas_buffers_once_idle) {
    slide_render::PicturePool pool(1, 8);
    // Draws a canvas, then tells what the thread keeps.
    auto spare_after_drawing = [&pool](bool draw) {
        auto done = std::make_shared<std::promise<std::size_t>>();
        auto answer = done->get_future();
        std::function<void()> job = [done, draw] {
            if (draw) {
                sheetloom_raster::Context canvas(400, 300);
                canvas.fill_rect({0, 0, 400, 300});
            }
            done->set_value(sheetloom_raster::detail::spare_pixel_bytes());
        };
        EXPECT_TRUE(pool.try_run(job));
        EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
        return answer.get();
    };
    EXPECT_GE(spare_after_drawing(true), 400u * 300 * 4);
    // The next picture soon after still finds them.
    EXPECT_GE(spare_after_drawing(false), 400u * 300 * 4);
    std::this_thread::sleep_for(slide_render::kSparePixelsKept + 500ms);
    EXPECT_EQ(spare_after_drawing(false), 0u);
}

// try_run_idle never queues: it hands a job to an idle thread or leaves it
// with the caller, and the queue's room stays for try_run.
TEST(PicturePool, a_job_for_an_idle_thread_only_never_waits_in_the_queue) {
    slide_render::PicturePool pool(1, 1);
    bool ran = false;
    std::function<void()> idle_job = [&ran] { ran = true; };
    EXPECT_FALSE(pool.try_run_idle(idle_job));  // no thread has started
    EXPECT_EQ(pool.started_threads(), 0u);
    ASSERT_TRUE(idle_job);

    {
        hubtest::BusyPictures busy(pool, 1, 0);
        ASSERT_TRUE(busy.taken());
        EXPECT_FALSE(pool.try_run_idle(idle_job));  // the only thread is busy
        ASSERT_TRUE(idle_job);
        hubtest::BusyPictures queued(pool, 0, 1);
        EXPECT_TRUE(queued.taken());  // the queue's one place was still free
    }

    // Once the thread waits again, it takes the job.
    auto done = std::make_shared<std::promise<void>>();
    auto answer = done->get_future();
    std::function<void()> next = [&ran, done] {
        ran = true;
        done->set_value();
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pool.try_run_idle(next) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(ran);
}

}  // namespace
