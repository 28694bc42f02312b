// Channels between tasks and threads.
#include "runtime/channel.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace runtime_test;
using runtime::Channel;
using runtime::Runtime;
using runtime::Task;

// Stresses a channel whose handles are copied into tasks and plain threads that all use one queue.
// Coroutines send or receive inside the run time, while each test's own thread looks on through
// block_on, try_send and the Signal helper. Shared atomic counters decide which participant is the
// last one, and that one closes the channel or raises the signal. The tests cover order per
// producer, waiting for room, closing with items or waiters left, and a receive that times out
// just as an item arrives.
struct Item {
    int producer;
    int sequence;
};

// Both the channel handle and the counter are taken by value, so the coroutine's frame keeps them
// alive after the code that spawned it has moved on.
Task<void> produce(Channel<Item> channel, int producer, int count, std::shared_ptr<std::atomic<int>> producing) {
    for (int i = 0; i < count; ++i) {
        // Suspends while the channel is full, so the worker is free to run the consumer that makes
        // room.
        auto sent = co_await channel.send({producer, i});
        EXPECT_TRUE(sent.ok());
    }
    // The last producer out closes the channel.
    if (producing->fetch_sub(1) == 1) channel.close();
}

// What the consumer saw: items per producer and whether each producer's
// items came in order.
struct Consumed {
    std::map<int, int> count_by_producer;
    bool in_order = true;
};

Task<Consumed> consume(Channel<Item> channel) {
    Consumed consumed;
    // The sequence number expected next from each producer; operator[] starts an unseen producer
    // at 0, which matches the first item sent.
    std::map<int, int> next;
    // An empty optional ends the loop; it comes once the channel is closed and its queued items
    // are taken.
    while (auto item = co_await channel.receive()) {
        if (item->sequence != next[item->producer]) consumed.in_order = false;
        // Follows the item actually seen, so one gap does not make each later item look wrong too;
        // in_order stays false once cleared.
        next[item->producer] = item->sequence + 1;
        ++consumed.count_by_producer[item->producer];
    }
    co_return consumed;
}

// Task producers and plain-thread producers feed one consumer through a
// small bounded channel, so senders keep waiting for room.
TEST(Channel, many_producers_one_consumer_until_closed) {
    Runtime rt;
    // Room for 8 items against 3000 sent in all.
    Channel<Item> channel(8);
    constexpr int kTaskProducers = 4;
    constexpr int kThreadProducers = 2;
    constexpr int kEach = 500;
    // Starts at the full 6 before the first producer runs. Were it counted up as producers start,
    // a quick first one could bring it back to zero and close the channel on the rest.
    auto producing = std::make_shared<std::atomic<int>>(kTaskProducers + kThreadProducers);
    for (int p = 0; p < kTaskProducers; ++p) rt.spawn(produce(channel, p, kEach, producing));
    std::vector<std::thread> threads;
    for (int p = kTaskProducers; p < kTaskProducers + kThreadProducers; ++p) {
        // Copies p because the loop changes it while the thread runs.
        threads.emplace_back([channel, p, producing] {
            for (int i = 0; i < kEach;) {
                // A thread cannot await room; it retries a full channel.
                if (channel.try_send({p, i}).ok()) {
                    // Advances only after a successful send, so a refused item is retried with the
                    // same sequence number and order holds.
                    ++i;
                } else {
                    std::this_thread::yield();
                }
            }
            if (producing->fetch_sub(1) == 1) channel.close();
        });
    }
    auto consumed = rt.block_on(consume(channel));
    // Joined before the first ASSERT, since an ASSERT returns from the test and destroying a
    // joinable std::thread ends the process.
    for (auto& t : threads) t.join();
    ASSERT_TRUE(consumed.ok());
    EXPECT_TRUE(consumed->in_order);
    ASSERT_EQ(consumed->count_by_producer.size(), 6u);
    for (const auto& [producer, count] : consumed->count_by_producer) EXPECT_EQ(count, kEach) << producer;
}

// The signal goes up only after the send has completed, so a test can tell a waiting send from one
// that got through.
Task<void> send_then_signal(Channel<int> channel, int item, std::shared_ptr<Signal> sent) {
    auto outcome = co_await channel.send(item);
    EXPECT_TRUE(outcome.ok());
    sent->raise();
}

TEST(Channel, a_full_channel_makes_send_wait) {
    Runtime rt;
    Channel<int> channel(2);
    EXPECT_TRUE(channel.try_send(1).ok());
    // The second item takes the last place, so this send finishes without a receiver.
    EXPECT_TRUE(rt.block_on(channel.send(2)).ok());
    auto full = channel.try_send(3);
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error(), "the channel is full");

    // A send cut off by its deadline leaves nothing behind.
    auto timed_out = rt.block_on(runtime::with_timeout(channel.send(3), 20ms, "the queue"));
    ASSERT_FALSE(timed_out.ok());
    EXPECT_EQ(timed_out.error(), "the queue did not answer within 20 ms");
    // Still items 1 and 2; a third would mean the abandoned send had been queued after all.
    EXPECT_EQ(channel.queued(), 2u);

    // Room made by a receiver lets a waiting send through, in order.
    auto sent = std::make_shared<Signal>();
    rt.spawn(send_then_signal(channel, 3, sent));
    // Holds whether or not the task has started yet: with both places taken, its send cannot
    // complete before the receive below.
    EXPECT_FALSE(sent->raised());
    EXPECT_EQ(rt.block_on(channel.receive()).value(), std::optional<int>(1));
    // Item 3 has entered the queue once this returns, behind item 2.
    EXPECT_TRUE(sent->wait());
    EXPECT_EQ(rt.block_on(channel.receive()).value(), std::optional<int>(2));
    EXPECT_EQ(rt.block_on(channel.receive()).value(), std::optional<int>(3));
}

TEST(Channel, closing_fails_sends_and_drains_receives) {
    Runtime rt;
    Channel<std::string> channel;
    EXPECT_TRUE(channel.try_send("queued before close").ok());
    channel.close();
    // A second close must change nothing.
    channel.close();
    EXPECT_TRUE(channel.is_closed());

    auto try_sent = channel.try_send("after close");
    ASSERT_FALSE(try_sent.ok());
    EXPECT_EQ(try_sent.error(), "the channel is closed");
    auto sent = rt.block_on(channel.send("after close"));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "the channel is closed");

    EXPECT_EQ(rt.block_on(channel.receive()).value(), std::optional<std::string>("queued before close"));
    // Closed and drained gives a successful result holding an empty optional, not an error.
    EXPECT_EQ(rt.block_on(channel.receive()).value(), std::nullopt);
}

Task<void> wait_for_an_item(Channel<int> channel, std::shared_ptr<std::atomic<int>> ended,
                            std::shared_ptr<Signal> all_ended, int waiters) {
    auto item = co_await channel.receive();
    EXPECT_FALSE(item.has_value());
    // fetch_add returns the old value, so with 6 waiters only the task that reads 5 raises the
    // signal.
    if (ended->fetch_add(1) + 1 == waiters) all_ended->raise();
}

Task<void> wait_for_room(Channel<int> channel, std::shared_ptr<std::atomic<int>> ended,
                         std::shared_ptr<Signal> all_ended, int waiters) {
    auto sent = co_await channel.send(99);
    EXPECT_EQ(sent.ok() ? std::string("sent") : sent.error(), "the channel is closed");
    if (ended->fetch_add(1) + 1 == waiters) all_ended->raise();
}

TEST(Channel, closing_from_another_thread_wakes_every_waiter) {
    Runtime rt;
    Channel<int> empty;
    Channel<int> full(1);
    // Takes the only place, so the three senders have to wait.
    EXPECT_TRUE(full.try_send(1).ok());
    auto ended = std::make_shared<std::atomic<int>>(0);
    auto all_ended = std::make_shared<Signal>();
    for (int i = 0; i < 3; ++i) rt.spawn(wait_for_an_item(empty, ended, all_ended, 6));
    for (int i = 0; i < 3; ++i) rt.spawn(wait_for_room(full, ended, all_ended, 6));
    std::thread closer([empty, full] {
        // Gives the waiters time to park. One that comes later still passes, because receiving
        // from a closed empty channel and sending to a closed one end the same way.
        std::this_thread::sleep_for(5ms);
        empty.close();
        full.close();
    });
    closer.join();
    EXPECT_TRUE(all_ended->wait());
    EXPECT_EQ(ended->load(), 6);
}

// Items arriving right at a receiver's deadline: each is either taken by the
// timed receive or still queued for the next.
TEST(Channel, an_item_racing_the_deadline_is_never_lost) {
    Runtime rt({.worker_threads = 2});
    Channel<int> channel;
    std::mt19937 random(3);
    for (int round = 0; round < 100; ++round) {
        // Between 0 and 1499 microseconds, so sends fall on both sides of the 1 ms deadline; the
        // fixed seed repeats the same delays each run.
        const auto delay = std::chrono::microseconds(random() % 1500);
        std::thread sender([channel, delay, round] {
            std::this_thread::sleep_for(delay);
            EXPECT_TRUE(channel.try_send(round).ok());
        });
        auto timed = rt.block_on(runtime::with_timeout(channel.receive(), 1ms, "the racer"));
        // After the join the item has certainly been sent, so the untimed receive below finds it
        // if the timed one did not take it.
        sender.join();
        ASSERT_TRUE(timed.ok() || timed.error() == "the racer did not answer within 1 ms") << timed.error();
        std::optional<int> item = timed.ok() ? *timed : rt.block_on(channel.receive()).value();
        // Comparing with the round number also catches an item left over from an earlier round.
        ASSERT_EQ(item, std::optional<int>(round));
    }
    EXPECT_EQ(channel.queued(), 0u);
}

}  // namespace
