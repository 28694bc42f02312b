// The async mutex under contention, with time-outs and without waiting.
#include "runtime/mutex.h"

#include "runtime/runtime.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace runtime_test;
using runtime::AsyncMutex;
using runtime::Runtime;
using runtime::Task;

struct Shared {
    AsyncMutex lock;
    int counter = 0;           // guarded by `lock`
    std::atomic<int> inside{0};
    std::atomic<int> peak_inside{0};
    std::atomic<int> finished{0};
    Signal all_finished;
};

void raise_to(std::atomic<int>& peak, int value) {
    int seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) {
    }
}

// A read-modify-write with a suspension in the middle: without mutual
// exclusion other tasks slip in between and updates are lost.
Task<void> add_slowly(std::shared_ptr<Shared> shared, int rounds, int tasks) {
    for (int i = 0; i < rounds; ++i) {
        auto guard = co_await shared->lock.lock();
        raise_to(shared->peak_inside, shared->inside.fetch_add(1) + 1);
        const int read = shared->counter;
        co_await runtime::sleep(0ms);
        shared->counter = read + 1;
        shared->inside.fetch_sub(1);
    }
    if (shared->finished.fetch_add(1) + 1 == tasks) shared->all_finished.raise();
}

TEST(AsyncMutex, excludes_under_contention) {
    Runtime rt;
    auto shared = std::make_shared<Shared>();
    constexpr int kTasks = 40;
    constexpr int kRounds = 50;
    for (int t = 0; t < kTasks; ++t) rt.spawn(add_slowly(shared, kRounds, kTasks));
    ASSERT_TRUE(shared->all_finished.wait());
    EXPECT_EQ(shared->peak_inside.load(), 1);
    // Every task has finished, so reading without the lock is safe here.
    EXPECT_EQ(shared->counter, kTasks * kRounds);
}

Task<std::string> hold_then_queue(AsyncMutex& lock) {
    auto held = co_await lock.lock();
    // Someone else waits for the lock, gives up, and leaves the line.
    auto gave_up = co_await runtime::with_timeout(lock.lock(), 20ms, "the lock");
    if (gave_up.ok()) co_return "the lock was taken twice";
    held.unlock();
    // The lock must still be free to take, not handed to the waiter that left.
    auto again = co_await runtime::with_timeout(lock.lock(), kGenerous, "the lock");
    co_return gave_up.error() + (again.ok() ? "; taken again" : "; " + again.error());
}

TEST(AsyncMutex, a_timed_out_waiter_leaves_the_line) {
    Runtime rt;
    AsyncMutex lock;
    auto outcome = rt.block_on(hold_then_queue(lock));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, "the lock did not answer within 20 ms; taken again");
}

Task<void> take_after_release(AsyncMutex& lock, std::shared_ptr<Signal> taken) {
    auto guard = co_await lock.lock();
    taken->raise();
}

TEST(AsyncMutex, try_lock_and_handing_the_lock_on) {
    AsyncMutex lock;
    Runtime rt;
    auto first = lock.try_lock();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->owns_lock());
    EXPECT_FALSE(lock.try_lock().has_value());

    // A parked task gets the lock once it is released, even from a thread
    // outside the run time.
    auto taken = std::make_shared<Signal>();
    rt.spawn(take_after_release(lock, taken));
    EXPECT_FALSE(taken->raised());
    AsyncMutex::Guard moved = std::move(*first);
    EXPECT_FALSE(first->owns_lock());
    moved.unlock();
    EXPECT_FALSE(moved.owns_lock());
    ASSERT_TRUE(taken->wait());
    // The task has let go of it again.
    auto deadline = std::chrono::steady_clock::now() + kGenerous;
    std::optional<AsyncMutex::Guard> last;
    while (!(last = lock.try_lock()) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_TRUE(last.has_value());
}

}  // namespace
