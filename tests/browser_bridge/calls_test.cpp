// Remote calls: answers, time-outs, cancellation, routing and parked exports.
#include "browser_bridge/calls.h"

#include "crypto/crypto.h"
#include "runtime/runtime.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using browser_bridge::CallAnswer;
using browser_bridge::CallRequest;
using browser_bridge::PendingCalls;
using browser_bridge::Peer;

// Upper bound for whatever should happen promptly, used both as the calls' own time-out and as the
// tests' patience. A passing test does not wait it out; it is there to turn a hang into a failure.
constexpr auto kGenerous = 10s;

// Stands in for the bridge's connections: records every queued envelope and
// refuses unknown connections the way the registry does.
class FakeConnections {
public:
    // The set of open connections is fixed here. "ext-gone" and "addin-10", which tests use as
    // strangers, are left out on purpose.
    FakeConnections() : open_{"ext-1", "ext-2", "addin-1", "addin-2"} {}

    // The returned function keeps a pointer to this object, so the object must outlive the calls
    // that were given the sender.
    browser_bridge::SendEnvelope sender() {
        return [this](const std::string& connection_id, core::Json envelope) -> core::Status {
            // Filled under the lock but run after it is released. A hook may answer the call on
            // the spot or look at the queue, and the mutex is not recursive.
            std::function<void(const core::Json&)> hook;
            {
                std::lock_guard lock(mutex_);
                // Refuses before anything is queued, so a failed send leaves no envelope and does
                // not wake a waiting test.
                if (!open_.contains(connection_id)) return core::fail(std::string(browser_bridge::kExtensionNotReadyText));
                // Stores a copy, because the hook still needs the envelope afterwards.
                queued_.push_back({connection_id, envelope});
                hook = on_queued_;
            }
            // The queue was changed under the mutex that wait_for checks it with, so notifying
            // after the unlock cannot lose a wake-up.
            queued_changed_.notify_all();
            if (hook) hook(envelope);
            return {};
        };
    }

    // Runs on the caller's task right after an envelope is queued.
    void on_queued(std::function<void(const core::Json&)> hook) {
        // The sender reads the hook from the caller's thread, so replacing it needs the same lock.
        // A null hook switches the behaviour off.
        std::lock_guard lock(mutex_);
        on_queued_ = std::move(hook);
    }

    // Waits until `count` envelopes have been queued; false on a hang.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The queue only grows, so the count covers the whole test: after one call has been seen,
        // waiting for the second means asking for 2.
        return queued_changed_.wait_for(lock, kGenerous, [&] { return queued_.size() >= count; });
    }

    std::vector<std::pair<std::string, core::Json>> queued() {
        std::lock_guard lock(mutex_);
        return queued_;
    }

private:
    std::mutex mutex_;
    std::condition_variable queued_changed_;
    std::set<std::string> open_;
    std::vector<std::pair<std::string, core::Json>> queued_;
    std::function<void(const core::Json&)> on_queued_;
};

// Builds a request whose envelope repeats the request id in its payload. That is how the fake
// peer, which sees nothing but the envelope, knows which call to answer.
CallRequest request_to(std::string connection_id, Peer peer, std::chrono::milliseconds timeout) {
    CallRequest request;
    request.request_id = crypto::uuid_v4();
    request.connection_id = std::move(connection_id);
    request.peer = peer;
    request.timeout = timeout;
    request.envelope = core::Json::object();
    request.envelope["type"] = "op";
    request.envelope["payload"] = core::Json::object();
    request.envelope["payload"]["requestId"] = request.request_id;
    return request;
}

// Builds a successful payload that carries a recognisable value, so a test can tell which of
// several answers reached a caller.
core::Json answer(std::string value) {
    core::Json payload = core::Json::object();
    payload["ok"] = true;
    payload["value"] = std::move(value);
    return payload;
}

// The tests play both ends of a remote call. One thread waits in the call while the test thread
// watches the queued envelopes and then answers, cancels or drops the connection. The isolated
// home is the first member, so it is in place before the others are made and goes after them,
// which keeps parked exports out of the real product folder.
class RemoteCalls : public ::testing::Test {
protected:
    // Starts the call from a thread of its own, so the test thread can play
    // the peer while it waits.
    std::future<core::Result<CallAnswer>> start(CallRequest request) {
        // The launch policy is given because the default one may defer the work until someone asks
        // for the result, and then no envelope would be queued for the test to wait on.
        return std::async(std::launch::async, [this, request = std::move(request)]() mutable {
            return rt.block_on(calls.call(std::move(request), connections.sender()));
        });
    }

    // Waits with a limit before calling get, so that a call that does not end shows up as the
    // error "the call hung" in the test that caused it.
    static core::Result<CallAnswer> finish(std::future<core::Result<CallAnswer>>& call) {
        if (call.wait_for(kGenerous) != std::future_status::ready) return core::fail("the call hung");
        return call.get();
    }

    hubtest::IsolatedHome home;
    runtime::Runtime rt;
    PendingCalls calls;
    FakeConnections connections;
};

TEST_F(RemoteCalls, an_answer_reaches_its_caller) {
    auto request = request_to("ext-1", Peer::extension, kGenerous);
    const std::string id = request.request_id;
    // Passes a copy, which leaves the request here intact for the comparison with the queued
    // envelope.
    auto call = start(request);
    ASSERT_TRUE(connections.wait_for(1));
    const auto queued = connections.queued();
    EXPECT_EQ(queued[0].first, "ext-1");
    EXPECT_EQ(queued[0].second, request.envelope);
    // Sending does not end the call: its entry has to stay until an answer, a cancellation, a
    // time-out or a disconnect takes it out.
    EXPECT_TRUE(calls.has_pending(id));

    calls.complete(id, answer("done"));
    auto result = finish(call);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->payload, answer("done"));
    EXPECT_FALSE(result->png.has_value());
    // The entry is gone by the time the caller has its result, so a repeated answer would find
    // nothing.
    EXPECT_FALSE(calls.has_pending(id));
}

// Two levels of failure are kept apart. The result is an error when the call itself did not work;
// an operation the peer refused arrives as a normal result whose payload says ok is false.
TEST_F(RemoteCalls, a_peer_failure_is_an_answer_not_an_error) {
    auto request = request_to("addin-1", Peer::addin, kGenerous);
    auto call = start(request);
    ASSERT_TRUE(connections.wait_for(1));
    const core::Json failure = {{"ok", false}, {"error", "no such shape"}};
    calls.complete_from("addin-1", request.request_id, failure);
    auto result = finish(call);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->payload, failure);
}

// The time-out text depends on the kind of peer, not on the connection id. The call runs on the
// test's own thread here, since nobody has to answer it.
TEST_F(RemoteCalls, a_silent_peer_times_out_with_its_own_text) {
    const std::vector<std::pair<Peer, std::string>> cases = {
        {Peer::extension, "bridge rpc timed out waiting for the extension"},
        {Peer::addin, "bridge rpc timed out waiting for PowerPoint"},
    };
    for (const auto& [peer, text] : cases) {
        auto request = request_to(peer == Peer::addin ? "addin-1" : "ext-1", peer, 30ms);
        // Taken before the call starts, so the measured time covers the whole wait and cannot fall
        // short of the 30 ms. A steady clock keeps changes of the system time out of it.
        const auto began = std::chrono::steady_clock::now();
        auto result = rt.block_on(calls.call(request, connections.sender()));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), text);
        EXPECT_GE(std::chrono::steady_clock::now() - began, 30ms);
        EXPECT_FALSE(calls.has_pending(request.request_id));

        // The answer that comes after the time-out finds nothing and harms nothing.
        calls.complete(request.request_id, answer("late"));
        calls.complete_from(request.connection_id, request.request_id, answer("late"));
        EXPECT_EQ(calls.pending_count(), 0u);
    }
}

// The hook answers from inside the send, before the call has begun to wait. This passes only if
// the call registers its entry before sending and looks for an answer before it gives up, even
// with no time to wait.
TEST_F(RemoteCalls, an_answer_already_there_beats_a_zero_time_out) {
    connections.on_queued([this](const core::Json& envelope) {
        calls.complete(envelope["payload"]["requestId"].get<std::string>(), answer("instant"));
    });
    auto result = rt.block_on(calls.call(request_to("ext-1", Peer::extension, 0ms), connections.sender()));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->payload, answer("instant"));

    // With the hook gone the same zero time-out must fail, which shows that the success above came
    // from the early answer.
    connections.on_queued(nullptr);
    auto silent = rt.block_on(calls.call(request_to("ext-1", Peer::extension, 0ms), connections.sender()));
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.error(), "bridge rpc timed out waiting for the extension");
}

// Cancelling gives the caller an error, unlike a disconnect, which gives an answer. The call's own
// limit is 10 s, so a prompt end can come from the cancellation alone.
TEST_F(RemoteCalls, a_cancelled_call_ends_at_once) {
    auto request = request_to("ext-1", Peer::extension, kGenerous);
    auto call = start(request);
    ASSERT_TRUE(connections.wait_for(1));
    calls.cancel(request.request_id);
    auto result = finish(call);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "bridge rpc cancelled");
    EXPECT_FALSE(calls.has_pending(request.request_id));
    calls.cancel(request.request_id);  // an unknown id is no error
}

TEST_F(RemoteCalls, a_second_call_under_the_same_id_replaces_the_first) {
    auto request = request_to("ext-1", Peer::extension, kGenerous);
    auto first = start(request);
    // The first call must be registered before the second one starts. Otherwise the two threads
    // could arrive in either order and the wrong call would be replaced.
    ASSERT_TRUE(connections.wait_for(1));
    auto second = start(request);
    auto replaced = finish(first);
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error(), "bridge rpc cancelled");

    // The first call's clean-up must not take the second one's entry with it.
    ASSERT_TRUE(connections.wait_for(2));
    EXPECT_TRUE(calls.has_pending(request.request_id));
    calls.complete(request.request_id, answer("second"));
    auto result = finish(second);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->payload, answer("second"));
}

// An add-in's answer counts only when it comes from the connection the call was sent to.
// "addin-10" begins with the right id, so the ids must be compared whole, and an empty id must not
// match everything. The call has to survive all three tries and still take the genuine answer.
TEST_F(RemoteCalls, an_answer_from_another_connection_is_ignored) {
    auto request = request_to("addin-1", Peer::addin, 300ms);
    auto call = start(request);
    ASSERT_TRUE(connections.wait_for(1));
    calls.complete_from("addin-2", request.request_id, answer("forged"));
    calls.complete_from("addin-10", request.request_id, answer("forged"));
    calls.complete_from("", request.request_id, answer("forged"));
    EXPECT_TRUE(calls.has_pending(request.request_id));

    calls.complete_from("addin-1", request.request_id, answer("genuine"));
    auto result = finish(call);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->payload, answer("genuine"));
}

// A wrong answer must neither complete the call nor end it early, so the caller gets the ordinary
// time-out text.
TEST_F(RemoteCalls, only_the_wrong_connection_answering_leaves_the_call_to_time_out) {
    auto request = request_to("addin-1", Peer::addin, 50ms);
    auto call = start(request);
    ASSERT_TRUE(connections.wait_for(1));
    calls.complete_from("addin-2", request.request_id, answer("forged"));
    auto result = finish(call);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "bridge rpc timed out waiting for PowerPoint");
}

// The sender's own error is handed to the caller unchanged. As the entry is registered before the
// send, the failure path has to remove it again.
TEST_F(RemoteCalls, a_failed_send_is_the_answer_and_leaves_nothing_pending) {
    auto request = request_to("ext-gone", Peer::extension, kGenerous);
    auto result = rt.block_on(calls.call(request, connections.sender()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Chrome extension WebSocket is not ready");
    EXPECT_FALSE(calls.has_pending(request.request_id));
}

TEST_F(RemoteCalls, a_connection_that_ends_drops_only_its_own_calls) {
    auto on_ext = start(request_to("ext-1", Peer::extension, kGenerous));
    auto on_addin = start(request_to("addin-1", Peer::addin, kGenerous));
    auto also_on_addin = start(request_to("addin-1", Peer::addin, kGenerous));
    auto elsewhere = request_to("addin-2", Peer::addin, kGenerous);
    auto survivor = start(elsewhere);
    // All four calls must have been queued before any connection ends; a call that was registered
    // later would miss the disconnect and run into its time-out.
    ASSERT_TRUE(connections.wait_for(4));

    calls.connection_ended("ext-1");
    calls.connection_ended("addin-1");

    // The text follows the kind of peer. Both calls on addin-1 must get theirs, which shows that
    // ending a connection does not stop at the first match.
    const core::Json ext_gone = {{"ok", false}, {"error", "extension disconnected"}};
    const core::Json addin_gone = {{"ok", false}, {"error", "PowerPoint disconnected while the operation was running"}};
    // Goes over pointers because futures cannot be copied; comparing the address picks the text
    // expected for the extension's call.
    for (auto* call : {&on_ext, &on_addin, &also_on_addin}) {
        auto result = finish(*call);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->payload, call == &on_ext ? ext_gone : addin_gone);
    }
    // What remains is the call on addin-2, which is then answered normally to show that it still
    // works.
    EXPECT_EQ(calls.pending_count(), 1u);
    calls.complete_from("addin-2", elsewhere.request_id, answer("still here"));
    auto result = finish(survivor);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->payload, answer("still here"));
}

// As a coroutine, this keeps its by-value request and sender in its own frame while it waits. The
// calls, results and counter are references and must outlive the task.
runtime::Task<void> call_and_record(PendingCalls& calls, CallRequest request, browser_bridge::SendEnvelope send,
                                    std::vector<core::Result<CallAnswer>>& results, std::size_t slot,
                                    std::atomic<std::size_t>& done) {
    // Each task writes to its own slot, so the vector needs no lock as long as it is not resized.
    results[slot] = co_await calls.call(std::move(request), std::move(send));
    // Counted after the result is stored. A reader that sees the full count therefore also sees
    // all results.
    done.fetch_add(1);
    done.notify_all();
}

TEST_F(RemoteCalls, a_thousand_calls_answered_from_several_threads) {
    constexpr std::size_t kCalls = 1000;
    constexpr std::size_t kAnswerers = 4;
    // Given its full size up front, because growing it later would move elements that running
    // tasks refer to.
    std::vector<core::Result<CallAnswer>> results(kCalls, core::fail("not finished"));
    std::vector<std::string> ids;
    std::atomic<std::size_t> done{0};
    for (std::size_t i = 0; i < kCalls; ++i) {
        auto request = request_to(i % 2 ? "ext-1" : "addin-1", i % 2 ? Peer::extension : Peer::addin, kGenerous);
        // The slot travels in the envelope and comes back in the answer, so an answer delivered to
        // the wrong caller shows as a wrong number.
        request.envelope["payload"]["slot"] = i;
        // Spawns tasks on the shared run time, where the other tests use a thread for each call; a
        // thousand waiting threads would be a heavy way to get the same overlap.
        rt.spawn(call_and_record(calls, std::move(request), connections.sender(), results, i, done));
    }
    ASSERT_TRUE(connections.wait_for(kCalls));
    // The order of the queue depends on how the tasks were scheduled, so the answers are matched
    // by slot and not by position.
    const auto queued = connections.queued();

    std::vector<std::thread> answerers;
    for (std::size_t t = 0; t < kAnswerers; ++t) {
        answerers.emplace_back([&, t] {
            // Splits the queue in strides of four: thread 1 takes entries 1, 5, 9 and so on. No
            // envelope is answered twice and none is left out.
            for (std::size_t i = t; i < queued.size(); i += kAnswerers) {
                const auto& [connection, envelope] = queued[i];
                const std::string id = envelope["payload"]["requestId"];
                const std::string slot = std::to_string(envelope["payload"]["slot"].get<std::size_t>());
                // Covers both ways to answer: the add-in's, which checks the connection, and the
                // extension's, which goes by the request id alone.
                if (connection == "addin-1") {
                    calls.complete_from(connection, id, answer(slot));
                } else {
                    calls.complete(id, answer(slot));
                }
            }
        });
    }
    // The threads hold references to the queue and to the calls, so they must end before those can
    // go.
    for (auto& answerer : answerers) answerer.join();

    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (done.load() < kCalls && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // Answered is not the same as finished, since the tasks still have to resume and store their
    // results; hence the polling above. The check stops the test here so that the results are not
    // read while tasks may still write them.
    ASSERT_EQ(done.load(), kCalls);
    for (std::size_t i = 0; i < kCalls; ++i) {
        ASSERT_TRUE(results[i].ok()) << i << ": " << results[i].error();
        EXPECT_EQ(results[i]->payload, answer(std::to_string(i)));
    }
    EXPECT_EQ(calls.pending_count(), 0u);
}

// --- PNG exports parked in the product folder ---

std::vector<std::string> parked_files(const fs::path& home) {
    // Lists the bare file names in the export folder. A folder that does not exist gives an empty
    // list, because the error goes into a variable instead of being thrown.
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(home / "mcp-exports", missing)) {
        names.push_back(entry.path().filename());
    }
    return names;
}

TEST_F(RemoteCalls, an_uploaded_export_reaches_its_caller_and_is_then_removed) {
    auto request = request_to("ext-1", Peer::extension, kGenerous);
    auto call = start(request);
    ASSERT_TRUE(connections.wait_for(1));
    ASSERT_TRUE(calls.has_pending(request.request_id));

    // The length is given because the data holds a zero byte. Made from the literal alone, the
    // string would end before it, after 23 bytes, and the test could not tell whether the upload
    // is cut short at a zero.
    const std::string png("\x89PNG\r\n\x1a\n picture bytes \0 with a zero", 33);
    auto stored = calls.complete_export_upload(request.request_id, png, 640u, 480u);
    ASSERT_TRUE(stored.ok()) << stored.error();
    // The name is made from the request id, so uploads for different calls do not overwrite each
    // other.
    EXPECT_EQ(fs::path(*stored), home.home() / "mcp-exports" / ("ce-export-" + request.request_id + ".png"));

    auto result = finish(call);
    ASSERT_TRUE(result.ok()) << result.error();
    // The payload is put together from the upload: the sizes passed in, with ok set to true. The
    // picture itself travels beside it, in png.
    const core::Json expected = {{"ok", true}, {"pngWidth", 640}, {"pngHeight", 480}};
    EXPECT_EQ(result->payload, expected);
    ASSERT_TRUE(result->png.has_value());
    EXPECT_EQ(*result->png, png);
    // The returned path names where the file was parked. Once the caller has the bytes the file is
    // gone, so the path is no longer something to open.
    EXPECT_EQ(parked_files(home.home()), std::vector<std::string>{});
}

// The call has already timed out when the picture comes. The upload is still reported as stored,
// so the sender sees no error, but with no caller to collect the file it must not stay on disk.
TEST_F(RemoteCalls, an_export_nobody_awaits_is_not_kept) {
    auto request = request_to("ext-1", Peer::extension, 20ms);
    auto timed_out = rt.block_on(calls.call(request, connections.sender()));
    ASSERT_FALSE(timed_out.ok());

    auto stored = calls.complete_export_upload(request.request_id, "late picture", std::nullopt, std::nullopt);
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_FALSE(fs::exists(*stored));
    EXPECT_EQ(parked_files(home.home()), std::vector<std::string>{});
}

TEST_F(RemoteCalls, an_export_of_a_dropped_connection_is_not_kept) {
    auto request = request_to("ext-1", Peer::extension, kGenerous);
    auto call = start(request);
    ASSERT_TRUE(connections.wait_for(1));
    calls.connection_ended("ext-1");
    // The disconnect counts as an answer, so the result is ok although no picture came. It also
    // removed the entry, which is why the later upload finds no one waiting.
    ASSERT_TRUE(finish(call).ok());
    auto stored = calls.complete_export_upload(request.request_id, "picture", 1u, 1u);
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(parked_files(home.home()), std::vector<std::string>{});
}

// The request id becomes part of a file name, so ids with path parts, empty ids and overlong ones
// must be refused.
TEST_F(RemoteCalls, an_upload_id_never_names_another_file) {
    const std::vector<std::string> ids = {"", "../mcp-token", "a/b", "ce-export", "..", std::string(65, 'a')};
    for (const auto& id : ids) {
        auto stored = calls.complete_export_upload(id, "picture", std::nullopt, std::nullopt);
        ASSERT_FALSE(stored.ok()) << id;
        EXPECT_EQ(stored.error(), "invalid request id");
    }
    // The folder does not even exist, which shows that the id is checked before anything on disk
    // is touched.
    EXPECT_FALSE(fs::exists(home.home() / "mcp-exports"));
}

TEST_F(RemoteCalls, an_export_folder_that_cannot_be_made_is_reported) {
    // A plain file that has the folder's name makes creating the folder fail. No call is started;
    // the failure is reported all the same.
    hubtest::write_file(home.home() / "mcp-exports", "a file in the way");
    auto request = request_to("ext-1", Peer::extension, kGenerous);
    auto stored = calls.complete_export_upload(request.request_id, "picture", std::nullopt, std::nullopt);
    ASSERT_FALSE(stored.ok());
    // Compares just the start of the text, since the rest is the system's own wording. Searching
    // backwards from position 0 can match nowhere else, so this works as a starts-with test.
    EXPECT_EQ(stored.error().rfind("failed to create mcp-exports dir: ", 0), 0u) << stored.error();
}

TEST(ExportFolder, start_up_clears_what_an_earlier_run_left) {
    hubtest::IsolatedHome home;
    // A first start has no folder yet, and that must not count as a failure.
    EXPECT_TRUE(browser_bridge::clean_export_folder().ok());  // no folder yet

    // Three kinds of leftovers: a finished export, a half-written temporary file and a nested
    // folder. Clearing has to cope with all of them, not just with names of the usual pattern.
    hubtest::write_file(home.home() / "mcp-exports" / "ce-export-1.png", "old");
    hubtest::write_file(home.home() / "mcp-exports" / ".ce-export-2.png.plotwright-x.tmp", "half");
    hubtest::write_file(home.home() / "mcp-exports" / "nested" / "x.png", "odd");
    hubtest::write_file(home.home() / "mcp-token", "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
    auto cleaned = browser_bridge::clean_export_folder();
    ASSERT_TRUE(cleaned.ok()) << cleaned.error();
    EXPECT_EQ(parked_files(home.home()), std::vector<std::string>{});
    // The folder itself stays; what goes is its contents.
    EXPECT_TRUE(fs::is_directory(home.home() / "mcp-exports"));
    EXPECT_TRUE(fs::exists(home.home() / "mcp-token"));  // only the exports go
}

}  // namespace
