// How the dispatcher runs a command: threads, answers, failures, injected
// values and raw requests, over a small table of probe commands whose bodies
// report what they saw.
#include "commands/command_table.h"

#include "dispatch_fixture.h"
#include "runtime/channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using namespace commands_test;
using commands::Answer;
using commands::Call;
using commands::Outcome;
using commands::Row;
using namespace std::chrono_literals;

// What the probe bodies share with the test; reset by the fixture.
std::atomic<int> g_inside{0};
// Atomic because bodies set it on the thread that runs them while the test reads it from its own.
std::atomic<bool> g_window_body_ran{false};
// Parks probe_waits_for_release until a test sends a number, which lets the test decide when a
// call finishes.
runtime::Channel<int> g_release;

struct Counter {
    std::atomic<int> calls{0};
};

Outcome where_am_i(Call& call) {
    return Json{{"onMain", call.app.shell->on_main_thread()}, {"onWorker", call.app.runtime->in_worker_thread()}};
}
Outcome fails(Call&) { return core::fail("boom: the body's own words"); }
Outcome throws(Call&) { throw std::runtime_error("kaput"); }
Outcome returns_nothing(Call&) { return Answer{}; }
// The length is given because the bytes hold a zero, at which a plain C string would end.
Outcome returns_bytes(Call&) { return Answer::raw(std::string("\x89PNG\0\xff", 6)); }
// The byte 0xff is not valid UTF-8. A Json value can hold it, so the body succeeds and the failure
// comes when the answer is written out.
Outcome returns_bad_text(Call&) { return Json{{"title", std::string("Q3 \xff deck")}}; }
Outcome counts_calls(Call& call) {
    // When no Counter is registered, TRY returns the lookup's error as the outcome and the count
    // is not touched.
    Counter* counter = TRY(call.state<Counter>("Counter"));
    return Json(++counter->calls);
}
Outcome echoes_request(Call& call) {
    if (!call.raw) return core::fail("the page sent JSON");
    // The name is asked for in lower case while the test sends X-File-Name, so the lookup has to
    // ignore case. A missing header shows as "-".
    return Answer::raw(call.raw->bytes + "|" + commands::header_value(*call.raw, "x-file-name").value_or("-"));
}
Outcome notes_window(Call& call) {
    g_window_body_ran = true;
    return Json(call.window_label);
}

// Takes the Call by value so that the coroutine keeps its own copy; a reference could dangle once
// dispatch has returned and the body is still suspended.
runtime::Task<Outcome> waits_for_release(Call call) {
    const auto n = call.args.integer("n");
    // Counted before the wait, so a test that sees the count knows the body has started and has
    // not yet been released.
    g_inside.fetch_add(1);
    auto released = co_await g_release.receive();
    // The worker check runs after the wait, so it reports the thread the body resumed on. A
    // receive that yields nothing gives -1.
    Json answer{{"n", n}, {"released", released.value_or(-1)}, {"onWorker", call.app.runtime->in_worker_thread()}};
    co_return answer;
}
runtime::Task<Outcome> sleeps_for_an_hour(Call) {
    // Far longer than any wait in these tests, so an answer can come only from the run time being
    // stopped.
    co_await runtime::sleep(1h);
    Answer none;
    co_return none;
}
runtime::Task<Outcome> fails_later(Call) {
    // Suspending first makes the error come out of a resumed coroutine, not out of its first
    // stretch.
    co_await runtime::sleep(1ms);
    co_return core::fail("later: the body's own words");
}
runtime::Task<Outcome> throws_later(Call) {
    co_await runtime::sleep(1ms);
    throw std::runtime_error("kaput later");
}

Row sync_row(std::string_view name, commands::SyncBody body, commands::Caller caller = commands::Caller::any) {
    Row row{name, commands::Mode::sync, {}};
    row.sync_body = body;
    row.caller = caller;
    return row;
}

Row async_row(std::string_view name, commands::AsyncBody body, std::vector<commands::ArgField> params = {}) {
    Row row{name, commands::Mode::async, std::move(params)};
    row.async_body = body;
    return row;
}

const std::vector<Row>& probe_rows() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> made = {
            sync_row("probe_where_am_i", where_am_i),
            sync_row("probe_sync_fails", fails),
            sync_row("probe_sync_throws", throws),
            sync_row("probe_returns_nothing", returns_nothing),
            sync_row("probe_returns_bytes", returns_bytes),
            sync_row("probe_returns_bad_text", returns_bad_text),
            sync_row("probe_counts_calls", counts_calls),
            sync_row("probe_echoes_request", echoes_request),
            sync_row("probe_notes_window", notes_window, commands::Caller::window),
            async_row("probe_waits_for_release", waits_for_release, {commands::arg::required("n", commands::arg::kUint32)}),
            async_row("probe_sleeps_for_an_hour", sleeps_for_an_hour),
            async_row("probe_async_fails", fails_later),
            async_row("probe_async_throws", throws_later),
        };
        // Index 7, counted from zero, is probe_echoes_request. A row added or removed above it
        // means changing this number too.
        made[7].input = commands::Input::whole_request;
        return made;
    }();
    return rows;
}

class DispatcherTest : public DispatchTest {
protected:
    DispatcherTest() : index(probe_rows()) {
        g_inside = 0;
        g_window_body_ran = false;
        g_release = runtime::Channel<int>();
        // This local hides the fixture's member of the same name; from here on app carries these
        // states, with a fresh Counter for each test.
        auto states = std::make_shared<commands::ManagedStates>();
        states->manage(std::make_shared<Counter>());
        app.states = states;
        // Replaces the handler the base constructor installed. It reads app at the time of each
        // call, so a test can swap app.states or app.runtime midway and the next call sees the
        // change.
        shell.set_command_handler([this](platform::InvokeRequest request, platform::Responder respond) {
            if (!commands::dispatch(index, app, request, respond)) {
                respond(InvokeResponse::failure("Command " + request.command + " not found"));
            }
        });
    }
    // The handler uses index, which is destroyed before the base destructor stops the shell's
    // loop, so it has to be taken out first.
    ~DispatcherTest() override { shell.set_command_handler(nullptr); }

    // Calls from the test thread, as the shell would, and records the answer.
    struct Answered {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<InvokeResponse> response;
        bool on_worker = false;
        int answers = 0;

        bool wait() {
            std::unique_lock lock(mutex);
            // The condition is checked before sleeping, so an answer that came before the wait is
            // not missed. False means that 10 seconds passed without one.
            return changed.wait_for(lock, 10s, [this] { return response.has_value(); });
        }
    };

    // The window label is just text in the request: commands open to any caller run even when no
    // such window exists, as the asynchronous test below relies on.
    std::shared_ptr<Answered> call_directly(std::string command, Json args = Json::object(),
                                            std::string window = "chart-1") {
        auto answered = std::make_shared<Answered>();
        platform::InvokeRequest request{std::move(window), kLocalPage, std::move(command), std::move(args), std::nullopt};
        // The responder shares ownership of the record, so an answer arriving late still has
        // somewhere to go. Answers are counted to reveal a call answered twice.
        platform::Responder respond = [answered, this](InvokeResponse response) {
            std::lock_guard lock(answered->mutex);
            answered->on_worker = runtime.in_worker_thread();
            ++answered->answers;
            answered->response = std::move(response);
            answered->changed.notify_all();
        };
        EXPECT_TRUE(commands::dispatch(index, app, request, respond));
        return answered;
    }

    static bool wait_for_inside(int count) {
        // Polls 2000 times at 5 ms, which gives the bodies at least 10 seconds to get inside.
        for (int i = 0; i < 2000 && g_inside < count; ++i) std::this_thread::sleep_for(5ms);
        return g_inside >= count;
    }

    commands::RowIndex index;
};

TEST_F(DispatcherTest, a_synchronous_command_runs_on_the_shells_main_thread_and_answers_before_returning) {
    auto page = open("chart-1");
    const auto answer = page->invoke("probe_where_am_i", Json::object());
    ASSERT_TRUE(answer.ok()) << *answer.error;
    EXPECT_EQ(*answer.json, (Json{{"onMain", true}, {"onWorker", false}}));

    // There is deliberately no wait here: the response must already be present when call_directly
    // returns.
    auto direct = call_directly("probe_where_am_i");
    std::lock_guard lock(direct->mutex);
    EXPECT_TRUE(direct->response.has_value()) << "not answered before dispatch returned";
}

TEST_F(DispatcherTest, an_asynchronous_command_answers_later_from_its_task_on_the_run_time) {
    auto answered = call_directly("probe_waits_for_release", {{"n", 7}});
    // Once the body is inside, it is held by the empty channel, so the check below that no answer
    // exists cannot race with its completion.
    ASSERT_TRUE(wait_for_inside(1));
    {
        std::lock_guard lock(answered->mutex);
        EXPECT_FALSE(answered->response.has_value()) << "answered before its body finished";
    }
    ASSERT_TRUE(g_release.try_send(1).ok());
    ASSERT_TRUE(answered->wait());
    std::lock_guard lock(answered->mutex);
    EXPECT_TRUE(answered->on_worker);
    ASSERT_TRUE(answered->response->ok()) << *answered->response->error;
    EXPECT_EQ(*answered->response->json, (Json{{"n", 7}, {"released", 1}, {"onWorker", true}}));
}

TEST_F(DispatcherTest, two_calls_of_one_asynchronous_command_from_one_page_run_at_once_each_answered_by_its_own) {
    auto page = open("chart-1");
    auto first = std::make_shared<Answered>();
    auto second = std::make_shared<Answered>();
    for (auto [n, into] : {std::pair{1, first}, std::pair{2, second}}) {
        // This form of invoke takes a callback and does not wait, so the second call goes out
        // while the first is still parked.
        page->page()->invoke({"probe_waits_for_release", {{"n", n}}, std::nullopt}, [into](InvokeResponse response) {
            std::lock_guard lock(into->mutex);
            into->response = std::move(response);
            into->changed.notify_all();
        });
    }
    ASSERT_TRUE(wait_for_inside(2)) << "the second call did not start while the first was still running";
    ASSERT_TRUE(g_release.try_send(10).ok());
    ASSERT_TRUE(g_release.try_send(20).ok());
    ASSERT_TRUE(first->wait());
    ASSERT_TRUE(second->wait());
    EXPECT_EQ(first->response->json->at("n"), 1);
    EXPECT_EQ(second->response->json->at("n"), 2);
    // Compared as a set because either call may receive the 10. The n in each answer is what ties
    // it to its own call.
    const std::set<int> released{first->response->json->at("released").get<int>(),
                                 second->response->json->at("released").get<int>()};
    EXPECT_EQ(released, (std::set<int>{10, 20}));
}

TEST_F(DispatcherTest, a_call_still_running_when_its_run_time_goes_away_is_answered_all_the_same) {
    // A run time of its own, so that it can go while the test goes on.
    auto doomed = std::make_unique<runtime::Runtime>(runtime::RuntimeOptions{1, 2});
    app.runtime = doomed.get();
    auto sleeping = call_directly("probe_sleeps_for_an_hour");
    auto parked = call_directly("probe_waits_for_release", {{"n", 3}});
    // Waits for the parked call alone; the sleeping one does not raise the count.
    ASSERT_TRUE(wait_for_inside(1));
    // Destroying the run time must answer both calls, the one in a timer and the one on a channel.
    doomed.reset();

    for (const auto& answered : {sleeping, parked}) {
        ASSERT_TRUE(answered->wait());
        std::lock_guard lock(answered->mutex);
        EXPECT_EQ(answered->response->error, std::string(runtime::kStoppedText));
        EXPECT_EQ(answered->answers, 1);
    }
    // Points app back at the fixture's run time, since the one it held no longer exists.
    app.runtime = &runtime;
}

TEST_F(DispatcherTest, a_failing_body_rejects_with_its_own_text_and_a_throwing_one_names_the_command) {
    auto page = open("chart-1");
    // An error that the body returns passes through unchanged, while an exception's text is
    // prefixed with the command, as in "command probe_sync_throws failed: kaput".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"probe_sync_fails", "boom: the body's own words"},
        {"probe_sync_throws", "command probe_sync_throws failed: kaput"},
        {"probe_async_fails", "later: the body's own words"},
        {"probe_async_throws", "command probe_async_throws failed: kaput later"},
    };
    for (const auto& [command, rejection] : cases) {
        EXPECT_EQ(page->invoke(command, Json::object()).error, rejection) << command;
    }
}

TEST_F(DispatcherTest, answers_are_null_for_nothing_raw_bytes_unchanged_and_refused_when_not_writable_as_json) {
    auto page = open("chart-1");
    const auto nothing = page->invoke("probe_returns_nothing", Json::object());
    ASSERT_TRUE(nothing.ok());
    // Nothing to return still counts as a JSON answer, holding null; raw bytes below leave the
    // JSON part empty instead.
    ASSERT_TRUE(nothing.json.has_value());
    EXPECT_TRUE(nothing.json->is_null()) << *nothing.json;

    const auto bytes = page->invoke("probe_returns_bytes", Json::object());
    ASSERT_TRUE(bytes.ok());
    EXPECT_FALSE(bytes.json.has_value());
    EXPECT_EQ(bytes.bytes, std::string("\x89PNG\0\xff", 6));

    const auto bad = page->invoke("probe_returns_bad_text", Json::object());
    ASSERT_FALSE(bad.ok());
    // Matches the start only, which leaves the rest of the JSON library's message free to vary.
    EXPECT_THAT(*bad.error, testing::StartsWith("[json.exception.type_error.316] invalid UTF-8 byte"));
}

TEST_F(DispatcherTest, managed_states_are_injected_and_a_missing_one_is_reported_not_crashed_on) {
    auto page = open("chart-1");
    EXPECT_EQ(page->invoke("probe_counts_calls", Json::object()).json, Json(1));
    EXPECT_EQ(page->invoke("probe_counts_calls", Json::object()).json, Json(2));

    // An empty set of states replaces the one holding the Counter, and the next call already looks
    // there.
    app.states = std::make_shared<commands::ManagedStates>();
    EXPECT_EQ(page->invoke("probe_counts_calls", Json::object()).error, "managed state Counter is not registered");
}

TEST_F(DispatcherTest, a_command_taking_the_whole_request_gets_the_body_and_headers_unchanged) {
    auto page = open("chart-1");
    const platform::RawBody body{std::string("a,b\n\0\xff", 6), {{"X-File-Name", "data.csv"}}};
    const auto answer = page->invoke_raw("probe_echoes_request", body);
    ASSERT_TRUE(answer.ok()) << *answer.error;
    // Six body bytes, the separator and the eight characters of data.csv make 15.
    EXPECT_EQ(answer.bytes, std::string("a,b\n\0\xff|data.csv", 15));
    EXPECT_EQ(page->invoke("probe_echoes_request", Json::object()).error, "the page sent JSON");
}

TEST_F(DispatcherTest, a_command_using_the_calling_window_is_refused_when_that_window_is_gone) {
    open("chart-1");
    auto here = call_directly("probe_notes_window", Json::object(), "chart-1");
    EXPECT_EQ(here->response->json, Json("chart-1"));

    // The call above set the flag, so it is cleared to show that the refusal happens before the
    // body runs.
    g_window_body_ran = false;
    auto gone = call_directly("probe_notes_window", Json::object(), "chart-gone");
    EXPECT_EQ(gone->response->error, "window not found: chart-gone");
    EXPECT_FALSE(g_window_body_ran);
}

}  // namespace
