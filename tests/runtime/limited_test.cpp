// Work items a few at a time: every item runs once, never more at once than
// the limit, and the limit is reached when there is work for it.
#include "runtime/limited.h"

#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using runtime::Runtime;
using runtime::Task;

// Drives for_each_limited with coroutine items that note when they enter and leave, then checks
// the tallies from outside through block_on. Each item sleeps while it counts as inside, so items
// overlap as far as the limit allows and the highest overlap can be compared with an exact number.
// A second scenario lets one item throw and checks that the others still finish before the
// exception reaches the awaiting coroutine.
struct Counts {
    std::vector<int> runs;
    int inside = 0;
    int peak = 0;
};

// Items share `counts` without a lock: they run on one strand.
Task<Counts> run_items(std::size_t count, std::size_t limit) {
    Counts counts;
    counts.runs.assign(count, 0);
    // Captures counts by reference; this coroutine's frame holds it and stays suspended until the
    // items are done.
    std::function<Task<void>(std::size_t)> item = [&](std::size_t i) -> Task<void> {
        ++counts.inside;
        counts.peak = std::max(counts.peak, counts.inside);
        // The suspension lets further items start while this one is inside; without it the peak
        // would never pass 1.
        co_await runtime::sleep(2ms);
        ++counts.runs[i];
        --counts.inside;
    };
    auto running = runtime::for_each_limited(count, limit, std::move(item));
    co_await std::move(running);
    co_return counts;
}

TEST(ForEachLimited, every_item_runs_once_and_never_more_than_the_limit_at_once) {
    struct Case {
        std::size_t count;
        std::size_t limit;
        int peak;
    };
    // The expected peak is the smaller of count and limit: 20 items with limit 6 reach 6, but 3
    // items reach only 3. A limit of 0 acts as 1, so the last case still runs its 5 items.
    const Case cases[] = {{20, 6, 6}, {3, 6, 3}, {7, 1, 1}, {0, 6, 0}, {5, 0, 1}};
    Runtime rt;
    for (const Case& c : cases) {
        auto outcome = rt.block_on(run_items(c.count, c.limit));
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(outcome->runs, std::vector<int>(c.count, 1)) << c.count << " items, limit " << c.limit;
        EXPECT_EQ(outcome->peak, c.peak) << c.count << " items, limit " << c.limit;
        EXPECT_EQ(outcome->inside, 0);
    }
}

Task<std::string> throw_from_one(int& finished) {
    std::function<Task<void>(std::size_t)> item = [&](std::size_t i) -> Task<void> {
        co_await runtime::sleep(1ms);
        // Thrown before the increment, so item 2 is not counted as finished.
        if (i == 2) throw std::runtime_error("item 2 failed");
        ++finished;
    };
    try {
        auto running = runtime::for_each_limited(8, 3, std::move(item));
        co_await std::move(running);
    } catch (const std::runtime_error& error) {
        co_return std::string(error.what());
    }
    co_return std::string("nothing was thrown");
}

TEST(ForEachLimited, an_item_that_throws_is_thrown_again_after_the_others_end) {
    Runtime rt;
    int finished = 0;
    auto outcome = rt.block_on(throw_from_one(finished));
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome, "item 2 failed");
    // Eight items less the one that threw; items 3 to 7 ran although item 2 had failed.
    EXPECT_EQ(finished, 7);
}

}  // namespace
