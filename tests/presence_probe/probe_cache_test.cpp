// The reuse window of the presence probes: a result younger than 2 s is
// reused, and callers that arrive while a probe runs share its result.
#include "presence_probe/probe_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using presence_probe::ProbeCache;
using presence_probe::SteadyTime;

// Time that moves only when a test says so, which lets the reuse window be tested to the
// millisecond without sleeping.
struct ManualClock {
    // Shared, because the function given to the cache holds its own pointer to this counter and
    // must see later advances. Atomic, because a probe may advance it from another thread.
    std::shared_ptr<std::atomic<SteadyTime::rep>> ticks = std::make_shared<std::atomic<SteadyTime::rep>>(0);
    ProbeCache<int>::Clock clock() const {
        return [t = ticks] { return SteadyTime(SteadyTime::duration(t->load())); };
    }
    void advance(std::chrono::milliseconds by) {
        *ticks += std::chrono::duration_cast<SteadyTime::duration>(by).count();
    }
};

// The window is open at its end: at 1999 ms the first result is reused, at exactly 2000 ms it is
// not. The second probe then starts a window of its own.
TEST(ProbeCache, reuses_a_result_younger_than_two_seconds) {
    ManualClock time;
    ProbeCache<int> cache(time.clock());
    int probes = 0;
    const auto probe = [&] { return ++probes; };

    EXPECT_EQ(cache.get(probe), 1);
    time.advance(1999ms);
    EXPECT_EQ(cache.get(probe), 1);
    time.advance(1ms);
    EXPECT_EQ(cache.get(probe), 2) << "a result 2 s old is probed again";
    EXPECT_EQ(cache.get(probe), 2);
    EXPECT_EQ(probes, 2);
}

// The first probe is held open until the other callers are known to be waiting, so the overlap
// does not depend on timing.
TEST(ProbeCache, callers_that_arrive_during_a_probe_share_its_result) {
    ManualClock time;
    ProbeCache<int> cache(time.clock());
    std::atomic<int> probes{0};
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    const auto probe = [&] {
        // Only the first run blocks. A wrongly started second one would finish and show up in the
        // count instead of hanging the test.
        if (++probes == 1) {
            entered.set_value();
            released.wait();
        }
        // Even a probe that outlasts the reuse window serves those who waited.
        time.advance(5s);
        return 42;
    };

    auto first = std::async(std::launch::async, [&] { return cache.get(probe); });
    // Without this wait one of the other callers could become the one that probes.
    entered.get_future().wait();
    constexpr int kWaiters = 4;
    std::vector<std::future<int>> others;
    for (int i = 0; i < kWaiters; ++i) others.push_back(std::async(std::launch::async, [&] { return cache.get(probe); }));
    // The deadline uses real time, since the manual clock stands still while the probe is held.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (cache.waiting() < kWaiters && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(cache.waiting(), static_cast<std::size_t>(kWaiters));
    release.set_value();

    EXPECT_EQ(first.get(), 42);
    for (auto& other : others) EXPECT_EQ(other.get(), 42);
    // A second probe would also have returned 42, so only the count proves that the result was
    // shared.
    EXPECT_EQ(probes.load(), 1);
}

// An exception reaches the caller and is not kept as a result. The 7 that follows is kept: the
// clock has not moved, so the last probe is not run and its 8 never appears.
TEST(ProbeCache, a_probe_that_throws_leaves_the_next_caller_to_probe) {
    ManualClock time;
    ProbeCache<int> cache(time.clock());
    EXPECT_THROW(cache.get([]() -> int { throw std::runtime_error("gone"); }), std::runtime_error);
    EXPECT_EQ(cache.get([] { return 7; }), 7);
    EXPECT_EQ(cache.get([] { return 8; }), 7);
}

}  // namespace
