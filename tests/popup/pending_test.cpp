// Requests that wait on a window: a route asks, the window's page answers
// through a report command, and no entry outlives its asker.
#include "popup_fixture.h"

#include "popup/chart_windows.h"
#include "popup/pending.h"
#include "popup/registry.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace popup_test;
using popup::McpOpResult;
using popup::McpResponse;
using popup::PendingReplies;
using popup::ReadyWait;
using runtime::Task;

constexpr std::string_view kOpEvent = "plotwright:mcp-op";

// What an agent's operation route does: enrol under a fresh request id, send
// the window the request, wait for the report.
Task<core::Result<McpOpResult>> run_op(popup::App app, std::string label, std::string request_id, Json op,
                                       std::chrono::milliseconds limit) {
    // Enrolling comes before the emit: a page can report as soon as it has the request, and an
    // answer for a key nobody has enrolled wakes no one. The enrolled reply lives in this
    // coroutine's frame, so its entry goes whichever way the coroutine ends.
    auto enrolled = app.state.pending_mcp_ops.expect(request_id);
    if (!enrolled) co_return enrolled.take_error();
    Json request = Json::object();
    request["requestId"] = request_id;
    request["op"] = std::move(op);
    // The outcome of the emit is ignored on purpose. If the request never reaches a page, the wait
    // below ends by its limit and the caller gets the time-out error.
    static_cast<void>(app.shell.emit_to(label, kOpEvent, request));
    co_return co_await enrolled->receive(limit, "the chart window");
}

// What the route that opens a window for an agent does: wait for the
// window's saved picture, or learn that it went.
Task<core::Result<McpResponse>> await_picture(popup::App app, std::string label) {
    auto enrolled = app.state.pending_mcp_requests.expect(label);
    if (!enrolled) co_return enrolled.take_error();
    // There is no limit here, unlike in run_op: this wait ends only with an answer or when its
    // entry is dropped, so a test must save or close the window to get past it.
    co_return co_await enrolled->receive();
}

// The key is taken by value because a coroutine may outlive its caller's arguments. The table is
// held by reference and must outlive the task.
Task<core::Result<bool>> wait_in(PendingReplies<bool>& table, std::string key, std::chrono::milliseconds limit) {
    auto enrolled = table.expect(std::move(key));
    if (!enrolled) co_return enrolled.take_error();
    co_return co_await enrolled->receive(limit, "the chart window");
}

// For spawning as a detached task: nobody reads its result, and without a limit it stays suspended
// until an answer comes or its run time is destroyed.
Task<void> wait_forever_in(PendingReplies<bool>& table, std::string key) {
    auto enrolled = table.expect(std::move(key));
    if (enrolled) static_cast<void>(co_await enrolled->receive());
}

// EXPECT is used because ASSERT cannot return from a function with a value. On failure the label
// is empty, and the callers' own check of page(label) then stops the test.
std::string open_agent_window(popup::App app) {
    auto label = popup::create_chart_window(app, Json::object(), true, true);
    EXPECT_TRUE(label.ok()) << label.error();
    return label.ok() ? *label : std::string();
}

using PendingTest = PopupTest;

// ---------------------------------------------------------------- the table

TEST(PendingReplies, an_answer_reaches_every_waiter_of_its_key_once) {
    runtime::Runtime rt;
    PendingReplies<bool> table("failed to lock the test table");
    auto first = table.join("chart-a");
    auto second = table.join("chart-a");
    auto other = table.join("chart-b");
    ASSERT_TRUE(first && second && other);
    // Joining adds a waiter beside those already under the key, where expect replaces the earlier
    // one.
    EXPECT_EQ(table.waiting("chart-a"), 2u);

    const auto answered = table.answer("chart-a", true);
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(*answered, 2u);
    // Both replies are received only after the answer was given, so this also shows that an answer
    // is kept for a waiter that has not yet begun to receive.
    for (const auto* reply : {&*first, &*second}) {
        const auto got = rt.block_on(reply->receive(kGenerous, "the test"));
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_TRUE(*got);
    }
    EXPECT_EQ(table.waiting("chart-a"), 0u);
    EXPECT_EQ(table.size(), 1u) << "chart-b still waits";
    // The fallback of 99 keeps a failed call from passing as a count of zero.
    EXPECT_EQ(table.answer("chart-a", true).value_or(99), 0u) << "nobody is left to answer";
}

TEST(PendingReplies, a_newer_asker_replaces_the_older_whose_guard_then_leaves_it_alone) {
    runtime::Runtime rt;
    PendingReplies<McpResponse> table("failed to lock the test table");
    // The optional lets the test destroy the older guard at a chosen moment, while the newer entry
    // is already in the table under the same key.
    std::optional<popup::PendingReply<McpResponse>> older;
    {
        auto enrolled = table.expect("chart-a");
        ASSERT_TRUE(enrolled);
        older.emplace(std::move(*enrolled));
    }
    auto newer = table.expect("chart-a");
    ASSERT_TRUE(newer);

    // Being replaced ends the older wait with the dropped-reply error, well before the generous
    // limit. It is received before the guard is reset, since the reset destroys the reply.
    const auto dropped = rt.block_on(older->receive(kGenerous, "the test"));
    ASSERT_FALSE(dropped.ok());
    EXPECT_EQ(dropped.error(), runtime::kReplyDroppedText);
    // Runs the older guard's clean-up. It must remove its own entry and not whatever now stands
    // under "chart-a", or the count below would be 0.
    older.reset();
    EXPECT_EQ(table.waiting("chart-a"), 1u) << "the older guard removed the newer entry";

    ASSERT_EQ(table.answer("chart-a", McpResponse::saved("/tmp/a.png")).value_or(0), 1u);
    const auto got = rt.block_on(newer->receive(kGenerous, "the test"));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, McpResponse::saved("/tmp/a.png"));
}

TEST(PendingReplies, an_asker_that_stops_waiting_for_any_reason_leaves_no_entry) {
    PendingReplies<bool> table("failed to lock the test table");

    // It gives up after its time-out.
    {
        runtime::Runtime rt;
        const auto outcome = rt.block_on(wait_in(table, "timed-out", 20ms));
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), runtime::timeout_text("the chart window", 20ms));
    }
    // It returns early, before waiting at all.
    {
        auto enrolled = table.expect("returned-early");
        ASSERT_TRUE(enrolled);
    }
    // Its task is destroyed while it waits: the run time stops under it.
    {
        runtime::Runtime rt;
        rt.spawn(wait_forever_in(table, "abandoned"));
        // The task must have enrolled before the block ends; otherwise the run time could go
        // before there was any entry to clean up. The table is declared outside the block, so it
        // is still there when the task's guard runs.
        ASSERT_TRUE(eventually([&] { return table.waiting("abandoned") == 1; }));
    }
    EXPECT_EQ(table.size(), 0u);
    for (const char* key : {"timed-out", "returned-early", "abandoned"}) {
        EXPECT_EQ(table.answer(key, true).value_or(99), 0u) << key << ": a late answer finds nobody";
    }
}

// A reply that looks, each time it is copied, whether its table is locked:
// a copy made under the lock makes the look wait. The looks are kept to the
// end, since one stuck behind the lock can only finish once it is released.
struct Probe {
    // Shared by a probe and all its copies, so looks started by copies deep inside the table are
    // counted in one place.
    struct Looks {
        std::mutex mutex;
        std::vector<std::future<std::size_t>> pending;
        std::atomic<int> under_lock{0};
    };
    // Null in a default probe, which makes copying it free of looks until a test points it at a
    // table.
    PendingReplies<Probe>* table = nullptr;
    std::shared_ptr<Looks> looks = std::make_shared<Looks>();

    Probe() = default;
    // Declaring this constructor leaves Probe without an implicit move, so moves come through here
    // too and are checked like copies.
    Probe(const Probe& other) : table(other.table), looks(other.looks) {
        if (!table) return;
        // The look runs on another thread because the copying thread may itself hold the lock. The
        // lambda captures the table pointer by value, not this, as the copy may be gone before the
        // look ends.
        auto look = std::async(std::launch::async, [table = table] { return table->size(); });
        if (look.wait_for(2s) != std::future_status::ready) ++looks->under_lock;
        std::lock_guard lock(looks->mutex);
        // Destroying a future from std::async waits for its task. Dropped here, a look stuck
        // behind the lock would block the very thread that has to release it.
        looks->pending.push_back(std::move(look));
    }
    // Assignment copies the members without starting a look; only construction is watched.
    Probe& operator=(const Probe&) = default;
};

TEST(PendingReplies, an_answer_is_handed_over_after_the_table_lock_is_released) {
    runtime::Runtime rt;
    PendingReplies<Probe> table("failed to lock the test table");
    auto first = table.join("chart-a");
    auto second = table.join("chart-a");
    ASSERT_TRUE(first && second);
    Probe probe;
    probe.table = &table;

    ASSERT_EQ(table.answer("chart-a", probe).value_or(0), 2u);
    for (const auto* reply : {&*first, &*second}) {
        const auto got = rt.block_on(reply->receive(kGenerous, "the test"));
        ASSERT_TRUE(got.ok()) << got.error();
    }
    // Read after both receives, so copies made while handing the value to the waiters are covered
    // as well as those made inside answer.
    EXPECT_EQ(probe.looks->under_lock.load(), 0);
}

// ---------------------------------------------------------------- through a window

TEST_F(PendingTest, a_route_gets_the_answer_its_chart_window_reports) {
    // Must come before the window opens: the fixture gives a driver its reactions when it makes
    // it, so a page that already exists would stay silent.
    react_everywhere(std::string(kOpEvent), [](platform::PageContext& page, const Json& request) {
        Json report = {{"requestId", request["requestId"]}, {"ok", true}, {"details", {{"ran", request["op"]}}}};
        platform::PageCall call;
        call.command = "report_mcp_op_result";
        call.args = std::move(report);
        page.invoke(std::move(call), [](platform::InvokeResponse) {});
    });
    const std::string label = open_agent_window(app);
    ASSERT_TRUE(page(label));

    const auto result = rt.block_on(run_op(app, label, "request-1", "set_title", kGenerous));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_TRUE(result->ok);
    // The page echoes the op it was sent, so "set_title" must come back as {"ran": "set_title"}.
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(result->details, (Json{{"ran", "set_title"}}));
    EXPECT_EQ(state.pending_mcp_ops.size(), 0u);
}

TEST_F(PendingTest, a_silent_window_times_its_route_out_and_a_late_report_finds_nothing) {
    const std::string label = open_agent_window(app);
    const auto silent = page(label);
    ASSERT_TRUE(silent);

    const auto result = rt.block_on(run_op(app, label, "request-1", "set_title", 30ms));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), runtime::timeout_text("the chart window", 30ms));
    EXPECT_EQ(state.pending_mcp_ops.size(), 0u);

    // Shows that the request did reach the page, so the time-out came from its silence and not
    // from a lost event.
    ASSERT_TRUE(silent->wait_for_events(std::string(kOpEvent), 1));
    const auto late = silent->invoke("report_mcp_op_result", {{"requestId", "request-1"}, {"ok", true}});
    EXPECT_TRUE(late.ok()) << "a report nobody waits for is not an error";
    EXPECT_EQ(state.pending_mcp_ops.size(), 0u);
}

TEST_F(PendingTest, the_agent_waiting_for_a_picture_learns_whether_the_window_saved_before_it_went) {
    for (const bool saves : {false, true}) {
        SCOPED_TRACE(saves ? "saved, then closed" : "closed unsaved");
        const std::string label = open_agent_window(app);
        const auto window_page = page(label);
        ASSERT_TRUE(window_page);
        auto waiting = std::async(std::launch::async, [&] { return rt.block_on(await_picture(app, label)); });
        // Destroying the window before the asker has enrolled would leave the unlimited wait with
        // nobody to answer it.
        ASSERT_TRUE(eventually([&] { return state.pending_mcp_requests.waiting(label) == 1; }));

        if (saves) {
            // The save answers the waiter while the window still exists, so the later close must
            // neither change that answer nor replace the stored result.
            ASSERT_TRUE(window_page->invoke("save_chart", {{"path", "/tmp/sales.png"}}).ok());
        }
        ASSERT_TRUE(shell.destroy(label).ok());
        settle();

        const auto answer = waiting.get();
        ASSERT_TRUE(answer.ok()) << answer.error();
        const McpResponse expected = saves ? McpResponse::saved("/tmp/sales.png") : McpResponse::closed();
        EXPECT_EQ(*answer, expected);
        EXPECT_EQ(result_of(state, label), expected) << "the saved picture outlives the window";
        EXPECT_EQ(state.pending_mcp_requests.size(), 0u);
    }
}

TEST_F(PendingTest, closing_a_window_ends_its_close_save_and_ready_waits_but_not_its_operations) {
    const std::string label = open_agent_window(app);
    ASSERT_TRUE(page(label));
    auto close_save = state.pending_close_saves.expect(label);
    ASSERT_TRUE(close_save);
    auto ready = std::async(std::launch::async, [&] {
        return rt.block_on(popup::wait_for_ready_report(state, label, kGenerous));
    });
    // The limit has to outlast the close and the checks that follow it, since the operation must
    // still be waiting after the window has gone.
    auto op = std::async(std::launch::async, [&] { return rt.block_on(run_op(app, label, "request-1", "noop", 300ms)); });
    ASSERT_TRUE(eventually([&] {
        // The operation waits under its request id and not under the window's label, so a clean-up
        // by label does not touch it.
        return state.pending_mcp_ready.waiting(label) == 1 && state.pending_mcp_ops.waiting("request-1") == 1;
    }));

    ASSERT_TRUE(shell.destroy(label).ok());
    settle();

    const auto readiness = ready.get();
    ASSERT_TRUE(readiness.ok()) << readiness.error();
    // The two waits end differently: a ready wait gets closed as an ordinary value, while the
    // close-save wait below gets the dropped-reply error.
    EXPECT_EQ(*readiness, ReadyWait::closed);
    const auto saved = rt.block_on(close_save->receive(kGenerous, "the test"));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), runtime::kReplyDroppedText);

    EXPECT_EQ(state.pending_mcp_ops.waiting("request-1"), 1u) << "an operation ends by its own time-out";
    const auto outcome = op.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), runtime::timeout_text("the chart window", 300ms));
    EXPECT_EQ(state.pending_mcp_ops.size(), 0u);
}

// ---------------------------------------------------------------- readiness

TEST_F(PendingTest, readiness_waiters_wake_on_the_first_ready_report) {
    const std::string label = open_agent_window(app);
    const auto window_page = page(label);
    ASSERT_TRUE(window_page);
    std::vector<std::future<core::Result<ReadyWait>>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::async(std::launch::async, [&] {
            return rt.block_on(popup::wait_for_ready_report(state, label, kGenerous));
        }));
    }
    // All three must be enrolled before any report; a waiter arriving after the ready report would
    // return at once and prove nothing about waking.
    ASSERT_TRUE(eventually([&] { return state.pending_mcp_ready.waiting(label) == 3; }));

    ASSERT_TRUE(window_page->invoke("report_mcp_chart_ready", {{"ready", false}}).ok());
    EXPECT_EQ(state.pending_mcp_ready.waiting(label), 3u) << "a not-ready report wakes nobody";
    ASSERT_TRUE(window_page->invoke("report_mcp_chart_ready", {{"ready", true}}).ok());

    for (auto& waiter : waiters) {
        const auto outcome = waiter.get();
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, ReadyWait::ready);
    }
    EXPECT_EQ(state.pending_mcp_ready.size(), 0u);
    // Two reports were made but the revision is 1: the not-ready one did not count, and the number
    // of waiters has no bearing on it.
    EXPECT_EQ(snapshot(state.ready_revisions).at(label), 1u);
}

TEST_F(PendingTest, a_ready_wait_answers_at_once_for_a_ready_or_unknown_window_and_times_out_otherwise) {
    const std::string ready_label = open_agent_window(app);
    const std::string silent_label = open_agent_window(app);
    ASSERT_TRUE(page(ready_label)->invoke("report_mcp_chart_ready", {{"ready", true}}).ok());
    struct Case {
        std::string label;
        std::chrono::milliseconds limit;
        ReadyWait expected;
    };
    // The first two cases have a generous limit, so their outcomes come from the window's state
    // and not from the clock. Only the silent window, registered but never reported ready, runs
    // its 20 ms out.
    const Case cases[] = {
        {ready_label, kGenerous, ReadyWait::ready},
        {"chart-never-registered", kGenerous, ReadyWait::closed},
        {silent_label, 20ms, ReadyWait::timed_out},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto outcome = rt.block_on(popup::wait_for_ready_report(state, c.label, c.limit));
        // Here a time-out is a value, ReadyWait::timed_out, and not an error as it is for an
        // operation.
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(*outcome, c.expected);
    }
    EXPECT_EQ(state.pending_mcp_ready.size(), 0u);
}

}  // namespace
