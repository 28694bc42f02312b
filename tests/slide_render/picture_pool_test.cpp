// The picture threads: a job goes to the thread that went idle last, so that
// pictures asked for one at a time are drawn by one warm thread, and jobs
// asked for together still run side by side.
#include "slide_render/picture_pool.h"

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

}  // namespace
