// Shutting the run time down with work still pending.
#include "runtime/channel.h"
#include "runtime/mutex.h"
#include "runtime/oneshot.h"
#include "runtime/runtime.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace runtime_test;
using runtime::AsyncMutex;
using runtime::Channel;
using runtime::OneshotReceiver;
using runtime::Runtime;
using runtime::Task;

// Counts tasks that started and tasks whose frames were destroyed.
struct Census {
    std::atomic<int> started{0};
    std::atomic<int> destroyed{0};
    Signal all_started;
    int expected = 0;
    void start() {
        if (started.fetch_add(1) + 1 == expected) all_started.raise();
    }
};

Task<void> sleep_for_an_hour(std::shared_ptr<Census> census) {
    DestroyCounter frame(census->destroyed);
    census->start();
    co_await runtime::sleep(std::chrono::hours(1));
}

Task<void> wait_for_a_reply(std::shared_ptr<Census> census, OneshotReceiver<std::string> receiver) {
    DestroyCounter frame(census->destroyed);
    census->start();
    (void)co_await receiver.receive();
}

Task<void> wait_for_an_item(std::shared_ptr<Census> census, Channel<int> channel) {
    DestroyCounter frame(census->destroyed);
    census->start();
    (void)co_await channel.receive();
}

Task<void> wait_for_the_lock(std::shared_ptr<Census> census, AsyncMutex& lock) {
    DestroyCounter frame(census->destroyed);
    census->start();
    auto guard = co_await lock.lock();
}

Task<void> wait_on_the_pool(std::shared_ptr<Census> census, std::shared_future<void> released) {
    DestroyCounter frame(census->destroyed);
    census->start();
    auto wait = [released] { released.wait_for(kGenerous); };
    co_await runtime::run_blocking(std::move(wait));
}

Task<void> wait_under_a_deadline(std::shared_ptr<Census> census) {
    DestroyCounter frame(census->destroyed);
    census->start();
    (void)co_await runtime::with_timeout(runtime::sleep(std::chrono::hours(1)), std::chrono::hours(1), "the hour");
}

TEST(Shutdown, destroys_every_pending_task_and_releases_outside_waiters) {
    // These outlive the run time, as a table of pending requests or a shared
    // queue might.
    auto [sender, receiver] = runtime::make_oneshot<std::string>();
    Channel<int> channel;
    AsyncMutex lock;
    auto held = lock.try_lock();
    std::promise<void> release;
    auto census = std::make_shared<Census>();
    census->expected = 6;

    auto rt = std::make_unique<Runtime>();
    rt->spawn(sleep_for_an_hour(census));
    rt->spawn(wait_for_a_reply(census, std::move(receiver)));
    rt->spawn(wait_for_an_item(census, channel));
    rt->spawn(wait_for_the_lock(census, lock));
    rt->spawn(wait_on_the_pool(census, release.get_future().share()));
    rt->spawn(wait_under_a_deadline(census));
    ASSERT_TRUE(census->all_started.wait());

    // A thread waiting from outside; it must be done before the run time is
    // destroyed, as every user of it must.
    std::string outside_wait;
    std::thread outsider([&] {
        auto never = rt->block_on(runtime::sleep(std::chrono::hours(1)));
        outside_wait = never.ok() ? "finished" : never.error();
    });
    // The blocking call runs on until it is released; shutting down waits
    // for it, so release it once the shut-down has begun.
    std::thread releaser([&release] {
        std::this_thread::sleep_for(20ms);
        release.set_value();
    });
    rt->stop();
    releaser.join();
    outsider.join();
    rt.reset();

    EXPECT_EQ(census->destroyed.load(), 6);
    EXPECT_EQ(outside_wait, "the run time stopped before the task finished");
    auto late = sender.send("late");
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), "nobody awaits the reply any more");
    EXPECT_TRUE(channel.try_send(1).ok());
    // The lock was not handed to the destroyed waiter.
    held.reset();
    EXPECT_TRUE(lock.try_lock().has_value());
}

Task<void> stop_from_inside(Runtime& rt) {
    rt.stop();
    co_await runtime::sleep(std::chrono::hours(1));
}

TEST(Shutdown, a_task_may_stop_the_run_time) {
    Runtime rt;
    auto stopped = rt.block_on(stop_from_inside(rt));
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), "the run time stopped before the task finished");

    // Once stopped, new work is refused rather than left hanging.
    auto after = rt.block_on(runtime::sleep(1ms));
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), "the run time stopped before the task finished");
    rt.spawn(runtime::sleep(1ms));
    rt.stop();
}

}  // namespace
