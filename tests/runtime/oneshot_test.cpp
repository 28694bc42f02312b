// One-shot replies between threads and tasks.
#include "runtime/oneshot.h"

#include "helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using namespace runtime_test;
using runtime::OneshotReceiver;
using runtime::OneshotSender;
using runtime::Runtime;
using runtime::Task;

// Checks single-use sender and receiver pairs: a reply goes from a plain thread, or from the test
// itself, to a receive awaited in the run time. Each half is moved to whoever uses it, and
// destroying a half is itself an event that the other one can see. The tests go through early,
// late, repeated, dropped and timed-out replies, then combine them in a mutex-guarded table of
// senders where several threads answer or forget requests while one task per request awaits the
// outcome.
Task<core::Result<std::string>> await_reply(OneshotReceiver<std::string> receiver) {
    co_return co_await receiver.receive(kGenerous, "the reply");
}

TEST(Oneshot, carries_a_reply_from_another_thread) {
    Runtime rt;
    // Sent before the receiver waits, and sent while it waits.
    for (const bool early : {true, false}) {
        // A pair carries one reply, so each pass needs a new one.
        auto [sender, receiver] = runtime::make_oneshot<std::string>();
        std::thread replier;
        if (early) {
            EXPECT_TRUE(sender.send("early").ok());
        } else {
            replier = std::thread([sender = std::move(sender)]() mutable {
                std::this_thread::sleep_for(5ms);
                EXPECT_TRUE(sender.send("late").ok());
            });
        }
        auto reply = rt.block_on(await_reply(std::move(receiver)));
        // In the early pass no thread was started and joinable() is false. In the other the join
        // must come before the ASSERT, which could return while the thread is still joinable.
        if (replier.joinable()) replier.join();
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(*reply, early ? "early" : "late");
    }
}

TEST(Oneshot, a_dropped_sender_wakes_the_receiver) {
    Runtime rt;
    auto [sender, receiver] = runtime::make_oneshot<std::string>();
    std::thread dropper([sender = std::move(sender)]() mutable {
        std::this_thread::sleep_for(5ms);
        // Moves the sender into a local that dies at the end of the thread's body, so it is
        // destroyed there without having sent anything.
        OneshotSender<std::string> gone = std::move(sender);
    });
    auto reply = rt.block_on(await_reply(std::move(receiver)));
    dropper.join();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "the reply was dropped");
}

TEST(Oneshot, a_second_send_is_reported_not_delivered) {
    Runtime rt;
    auto [sender, receiver] = runtime::make_oneshot<std::string>();
    EXPECT_TRUE(sender.send("first").ok());
    // Refused even though nobody has received the first reply yet, and the first one stays in
    // place.
    auto second = sender.send("second");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "the reply was already sent");
    auto reply = rt.block_on(receiver.receive());
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply, "first");

    // The receiver still exists but its reply is used up, so it reports an error at once instead
    // of waiting.
    auto again = rt.block_on(receiver.receive());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "the reply was already received");
}

TEST(Oneshot, a_send_after_the_receiver_left_is_reported) {
    // No Runtime is needed here: the sender's calls are plain functions and nothing is awaited.
    auto [sender, receiver] = runtime::make_oneshot<std::string>();
    EXPECT_FALSE(sender.receiver_gone());
    { OneshotReceiver<std::string> leaving = std::move(receiver); }
    EXPECT_TRUE(sender.receiver_gone());
    auto sent = sender.send("too late");
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "nobody awaits the reply any more");
}

// A timed-out receive leaves the receiver usable: the reply that comes later
// is not lost.
TEST(Oneshot, a_timed_out_receive_leaves_the_reply_for_later) {
    Runtime rt;
    auto [sender, receiver] = runtime::make_oneshot<std::string>();
    auto first = rt.block_on(receiver.receive(20ms, "the chart window"));
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), "the chart window did not answer within 20 ms");

    EXPECT_TRUE(sender.send("chart ready").ok());
    auto second = rt.block_on(receiver.receive(kGenerous, "the chart window"));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*second, "chart ready");
}

TEST(Oneshot, a_result_reply_is_not_wrapped_twice) {
    Runtime rt;
    auto [sender, receiver] = runtime::make_oneshot<core::Result<int>>();
    // The reply type is itself a Result, so the sender's error comes out as the error of the
    // receive, with no second layer to unpack.
    EXPECT_TRUE(sender.send(core::fail("the chart was closed")).ok());
    core::Result<int> reply = rt.block_on(receiver.receive());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "the chart was closed");
}

// Replies arriving right at the deadline, from another thread: each one is
// either taken by the timed receive or still there for the next one.
TEST(Oneshot, a_reply_racing_the_deadline_is_never_lost) {
    Runtime rt({.worker_threads = 2});
    std::mt19937 random(7);
    for (int round = 0; round < 100; ++round) {
        auto [sender, receiver] = runtime::make_oneshot<int>();
        // From 0 to 1499 microseconds against a 1 ms deadline, so some replies come before it and
        // some after.
        const auto delay = std::chrono::microseconds(random() % 1500);
        std::thread replier([sender = std::move(sender), delay, round]() mutable {
            std::this_thread::sleep_for(delay);
            // Must succeed even when the receive has already timed out, because the receiver
            // itself still exists.
            EXPECT_TRUE(sender.send(round).ok());
        });
        auto timed = rt.block_on(receiver.receive(1ms, "the racer"));
        // Once joined, the reply has been sent, so the second receive below has it waiting.
        replier.join();
        if (!timed.ok()) {
            EXPECT_EQ(timed.error(), "the racer did not answer within 1 ms");
            timed = rt.block_on(receiver.receive(kGenerous, "the racer"));
        }
        ASSERT_TRUE(timed.ok()) << "round " << round << ": " << timed.error();
        EXPECT_EQ(*timed, round);
    }
}

// The use they are made for: a table of pending requests keyed by id,
// answered out of order from several threads, some never answered.
class PendingRequests {
public:
    // Stores the sender before handing out the receiver, so a request that somebody awaits can
    // already be answered. An id already in the table keeps its first sender; the new one is
    // destroyed on return, and its receiver learns that the reply was dropped.
    OneshotReceiver<std::string> add(int id) {
        auto [sender, receiver] = runtime::make_oneshot<std::string>();
        std::lock_guard lock(mutex_);
        pending_.emplace(id, std::move(sender));
        // The move is spelled out because a structured binding is not moved implicitly on return.
        return std::move(receiver);
    }
    // Takes the sender out under the lock and sends outside it.
    bool answer(int id, std::string reply) {
        // Declared outside the locked block so that it outlives the lock.
        OneshotSender<std::string> sender;
        {
            std::lock_guard lock(mutex_);
            auto found = pending_.find(id);
            // The id was never added, or has already been answered or forgotten.
            if (found == pending_.end()) return false;
            sender = std::move(found->second);
            pending_.erase(found);
        }
        // Also false when the receiver has gone in the meantime.
        return sender.send(std::move(reply)).ok();
    }
    // Erasing destroys the sender, which wakes the receiver with a dropped reply. An unknown id
    // does nothing.
    void forget(int id) {
        std::lock_guard lock(mutex_);
        pending_.erase(id);
    }

private:
    std::mutex mutex_;
    std::unordered_map<int, OneshotSender<std::string>> pending_;
};

// Collects one line per request from tasks on different workers. Set expected before the first
// task starts, since record compares against it.
struct Tally {
    std::mutex mutex;
    std::vector<std::string> outcomes;
    Signal all_in;
    int expected = 0;
    void record(std::string outcome) {
        std::lock_guard lock(mutex);
        outcomes.push_back(std::move(outcome));
        // Equality makes the signal go up once, on the outcome that completes the set.
        if (static_cast<int>(outcomes.size()) == expected) all_in.raise();
    }
};

Task<void> ask(int id, OneshotReceiver<std::string> receiver, std::shared_ptr<Tally> tally) {
    // The name appears in the timeout message, so a request that is never settled can be told from
    // the others.
    auto reply = co_await receiver.receive(kGenerous, "request " + std::to_string(id));
    tally->record(std::to_string(id) + ": " + (reply.ok() ? *reply : reply.error()));
}

TEST(Oneshot, backs_a_table_of_pending_requests) {
    Runtime rt;
    PendingRequests table;
    auto tally = std::make_shared<Tally>();
    constexpr int kRequests = 200;
    tally->expected = kRequests;
    // add runs here, on the test's thread, so all 200 senders are in the table before the first
    // replier starts.
    for (int id = 0; id < kRequests; ++id) rt.spawn(ask(id, table.add(id), tally));

    std::vector<int> ids(kRequests);
    for (int id = 0; id < kRequests; ++id) ids[id] = id;
    // Answers come in a scrambled order that the fixed seed repeats each run.
    std::shuffle(ids.begin(), ids.end(), std::mt19937(11));
    std::vector<std::thread> repliers;
    for (int t = 0; t < 4; ++t) {
        repliers.emplace_back([&, t] {
            // Steps of 4 from a different start split the list without overlap: thread 1 takes
            // positions 1, 5, 9 and so on, 50 in all. The list is only read, so it needs no lock.
            for (std::size_t i = t; i < ids.size(); i += 4) {
                const int id = ids[i];
                // Ids 0, 10, 20 up to 190, 20 in all, are dropped rather than answered.
                if (id % 10 == 0) {
                    table.forget(id);
                } else {
                    EXPECT_TRUE(table.answer(id, "answer " + std::to_string(id)));
                }
            }
        });
    }
    for (auto& r : repliers) r.join();
    ASSERT_TRUE(tally->all_in.wait());

    // The signal goes up while record still holds this mutex, so taking it waits for the last
    // recorder to leave.
    std::lock_guard lock(tally->mutex);
    std::sort(tally->outcomes.begin(), tally->outcomes.end());
    std::vector<std::string> expected;
    for (int id = 0; id < kRequests; ++id) {
        expected.push_back(std::to_string(id) + ": " +
                           (id % 10 == 0 ? "the reply was dropped" : "answer " + std::to_string(id)));
    }
    // Both lists are sorted as text, where "10: " comes before "2: ", so they line up whatever
    // order the tasks finished in.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tally->outcomes, expected);
}

}  // namespace
