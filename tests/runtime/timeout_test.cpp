// Timers and deadlines: sleep(), with_timeout() and its error text.
#include "runtime/runtime.h"

#include "helpers.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>

namespace {

using namespace runtime_test;
using runtime::Runtime;
using runtime::Task;

TEST(TimeoutText, names_what_timed_out_and_the_limit) {
    struct Case {
        runtime::Duration limit;
        const char* text;
    };
    const Case cases[] = {
        {20s, "the chart window did not answer within 20 s"},
        {2min, "the chart window did not answer within 120 s"},
        {250ms, "the chart window did not answer within 250 ms"},
        {1500ms, "the chart window did not answer within 1500 ms"},
        {500us, "the chart window did not answer within 1 ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(runtime::timeout_text("the chart window", c.limit), c.text);
}

TEST(Sleep, waits_at_least_the_duration) {
    Runtime rt;
    auto waited = rt.block_on([]() -> Task<std::chrono::steady_clock::duration> {
        const auto start = std::chrono::steady_clock::now();
        co_await runtime::sleep(20ms);
        co_return std::chrono::steady_clock::now() - start;
    }());
    ASSERT_TRUE(waited.ok());
    EXPECT_GE(*waited, 20ms);
}

// What a slow task saw: whether it was cancelled and whether its frame was
// unwound, both read right after with_timeout() returned.
struct SlowTaskReport {
    std::atomic<bool> cancelled{false};
    std::atomic<int> unwound{0};
};

Task<int> answer_slowly(std::shared_ptr<SlowTaskReport> report) {
    DestroyCounter frame(report->unwound);
    try {
        co_await runtime::sleep(kGenerous);
    } catch (const boost::system::system_error& e) {
        report->cancelled = e.code() == boost::asio::error::operation_aborted;
        throw;
    }
    co_return 1;
}

TEST(WithTimeout, cancels_the_task_and_names_what_timed_out) {
    Runtime rt;
    auto report = std::make_shared<SlowTaskReport>();
    auto outcome = rt.block_on([report]() -> Task<std::string> {
        auto answer = co_await runtime::with_timeout(answer_slowly(report), 30ms, "the slow peer");
        if (answer.ok()) co_return "answered";
        co_return answer.error() + (report->cancelled ? ", cancelled" : "") +
            (report->unwound == 1 ? ", unwound" : "");
    }());
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, "the slow peer did not answer within 30 ms, cancelled, unwound");
}

Task<int> answer_at_once(int value) {
    co_await runtime::sleep(0ms);
    co_return value;
}

Task<core::Result<int>> refuse_at_once() {
    co_await runtime::sleep(0ms);
    co_return core::fail("access denied");
}

TEST(WithTimeout, gives_the_value_in_time) {
    Runtime rt;
    auto value = rt.block_on(runtime::with_timeout(answer_at_once(8), kGenerous, "the quick peer"));
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, 8);

    // A Result task keeps its own error; no Result inside a Result.
    core::Result<int> refused = rt.block_on(runtime::with_timeout(refuse_at_once(), kGenerous, "the peer"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "access denied");

    core::Status done = rt.block_on(runtime::with_timeout(runtime::sleep(1ms), kGenerous, "the pause"));
    EXPECT_TRUE(done.ok());
}

Task<int> answer_despite_cancellation() {
    try {
        co_await runtime::sleep(kGenerous);
    } catch (const boost::system::system_error&) {
    }
    co_return 9;
}

// What a task took in before it could stop (a reply, a channel item) must not
// be thrown away: a value that comes back after the cancellation wins.
TEST(WithTimeout, keeps_a_value_produced_after_the_deadline) {
    Runtime rt;
    auto value = rt.block_on(runtime::with_timeout(answer_despite_cancellation(), 20ms, "the stubborn peer"));
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(*value, 9);
}

Task<int> fail_at_once() {
    co_await runtime::sleep(0ms);
    throw std::runtime_error("connection reset");
}

// A failure must end the race at once, not wait out the deadline and then
// pass for a time-out.
TEST(WithTimeout, rethrows_a_failure_before_the_deadline) {
    Runtime rt;
    auto outcome = rt.block_on([]() -> Task<std::string> {
        try {
            auto value = co_await runtime::with_timeout(fail_at_once(), kGenerous, "the peer");
            co_return value.ok() ? "value" : "error: " + value.error();
        } catch (const std::runtime_error& e) {
            co_return std::string("thrown: ") + e.what();
        }
    }());
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, "thrown: connection reset");
}

// The blocking call cannot be interrupted; the waiting task is released at
// the deadline and the call's late result is dropped.
TEST(WithTimeout, releases_a_task_waiting_on_a_blocking_call) {
    Runtime rt;
    auto release = std::make_shared<std::promise<void>>();
    auto call_finished = std::make_shared<Signal>();
    auto outcome = rt.block_on([release, call_finished]() -> Task<std::string> {
        auto copy = [released = release->get_future().share(), call_finished] {
            released.wait_for(kGenerous);
            call_finished->raise();
            return 1;
        };
        auto waited = co_await runtime::with_timeout(runtime::run_blocking(std::move(copy)), 30ms, "the file copy");
        co_return (waited.ok() ? "finished" : waited.error()) +
            (call_finished->raised() ? ", call finished" : ", call still running");
    }());
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(*outcome, "the file copy did not answer within 30 ms, call still running");
    release->set_value();
    EXPECT_TRUE(call_finished->wait());
}

Task<std::string> inner_race() {
    auto inner = co_await runtime::with_timeout(runtime::sleep(kGenerous), kGenerous, "the inner step");
    co_return inner.ok() ? "inner finished" : "inner: " + inner.error();
}

// An outer deadline cancels an inner with_timeout(); the inner one must pass
// that cancellation on, not answer with its own time-out.
TEST(WithTimeout, outer_deadline_cancels_an_inner_one) {
    Runtime rt;
    auto outer = rt.block_on(runtime::with_timeout(inner_race(), 30ms, "the outer step"));
    ASSERT_FALSE(outer.ok());
    EXPECT_EQ(outer.error(), "the outer step did not answer within 30 ms");
}

}  // namespace
