/*
 * Runs the background sync loop and single sync requests against scripted HTTP replies, with every
 * pause under the test's control. Most tests sign in, queue replies, start work on the runtime and
 * wait for a sign of progress before checking anything. For the loop that sign is the next
 * recorded pause, because the loop asks for it after the run before it has ended. Results are then
 * read from the pauses, the failure flag, the emitted events and the journal shared with the
 * projects store. Replies must be queued before the run that uses them is set off.
 */
#include "sharing/sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>

#include "runtime/oneshot.h"
#include "support/eventually.h"
#include "support/stderr_capture.h"
#include "sync_fixture.h"

namespace sharing_test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Virtual time for the background loop: every pause is recorded and lasts
// until the test releases it.
class VirtualSleeps {
   public:
    std::vector<milliseconds> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    bool wait_for_asked(std::size_t count) const {
        return hubtest::eventually([&] { return asked().size() >= count; });
    }
    // Ends the oldest pause still running.
    void release() {
        // The sender is moved out under the lock but used after it, so a loop that wakes and asks
        // for its next pause at once can take the mutex.
        std::optional<runtime::OneshotSender<int>> sender;
        {
            std::lock_guard lock(mutex_);
            // A failed ASSERT returns from this method, so front() is not reached on an empty
            // queue; the calling test itself carries on.
            ASSERT_FALSE(parked_.empty());
            sender.emplace(std::move(parked_.front()));
            parked_.pop_front();
        }
        ASSERT_TRUE(sender->send(0).ok());
    }

    // Static, with the owner passed by value: the coroutine frame then holds the shared pointer
    // and keeps the mutex and queues alive while the pause lasts.
    static runtime::Task<void> sleep(std::shared_ptr<VirtualSleeps> self, milliseconds duration) {
        auto [sender, receiver] = runtime::make_oneshot<int>();
        {
            // Both entries are made under one lock, so a pause that shows up in asked() can
            // already be released. The lock ends before co_await; held across it, release() could
            // not get in to end the pause.
            std::lock_guard lock(self->mutex_);
            self->asked_.push_back(duration);
            self->parked_.push_back(std::move(sender));
        }
        auto woken = co_await receiver.receive();
        (void)woken;
    }

   private:
    mutable std::mutex mutex_;
    std::vector<milliseconds> asked_;
    std::deque<runtime::OneshotSender<int>> parked_;
};

// Outcomes of sync_now callers, in the order they finished.
struct Outcomes {
    std::mutex mutex;
    std::vector<bool> results;
    std::atomic<int> started{0};

    std::vector<bool> taken() {
        std::lock_guard lock(mutex);
        return results;
    }
};

runtime::Task<void> sync_and_record(std::shared_ptr<sharing::Sharing> app, std::shared_ptr<Outcomes> outcomes) {
    // Counted before sync_now is entered, so it proves that a caller has begun, not that it is
    // already waiting.
    ++outcomes->started;
    auto syncing = sharing::sync_now(std::move(app));
    const bool succeeded = co_await std::move(syncing);
    // Taken after the await, so the mutex is not held while the coroutine is suspended.
    std::lock_guard lock(outcomes->mutex);
    outcomes->results.push_back(succeeded);
}

class SyncTest : public SharingFixture {
   protected:
    // The default initialisers below have already made sleeps and projects when this runs, so the
    // app can be handed both. The lambda keeps its own shared pointer to the pauses.
    void SetUp() override {
        app = make_app([sleeps = sleeps](milliseconds duration) { return VirtualSleeps::sleep(sleeps, duration); });
        app->register_projects(projects);
    }

    // Replies for one run that succeeds (nothing to register or list).
    void script_success() {
        reply("GET", "/api/projects", 200, R"({"data": []})");
        reply("GET", "/api/document-templates", 200, R"({"data": []})");
    }
    void script_failure() { reply("GET", "/api/projects", 500, R"({"message": "database down"})"); }

    // Runs so far: each begins by asking the projects store what to register.
    long runs() const {
        // The projects store was built with this same journal, so its entries show up here.
        const auto entries = journal.entries();
        return std::count(entries.begin(), entries.end(), "unregistered");
    }
    std::vector<std::string> event_names() const {
        std::vector<std::string> names;
        for (const auto& [name, payload] : events()) names.push_back(name);
        return names;
    }
    bool wait_for_events(std::size_t count) const {
        return hubtest::eventually([&] { return events().size() >= count; });
    }
    // Blocks the test thread until the request ends; no value from block_on counts as false.
    bool sync_once() { return runtime.block_on(sharing::sync_now(app)).value_or(false); }

    std::shared_ptr<VirtualSleeps> sleeps = std::make_shared<VirtualSleeps>();
    std::shared_ptr<MemoryProjects> projects = std::make_shared<MemoryProjects>(journal);
    std::shared_ptr<sharing::Sharing> app;
};

TEST_F(SyncTest, without_a_session_the_loop_polls_every_three_seconds_and_sends_nothing) {
    runtime.spawn(sharing::start(app));
    // Waiting before each release guarantees a parked pause to end. Three releases lead to a
    // fourth pause, which shows the loop came round again after the last one.
    for (std::size_t polls = 1; polls <= 3; ++polls) {
        ASSERT_TRUE(sleeps->wait_for_asked(polls));
        sleeps->release();
    }
    ASSERT_TRUE(sleeps->wait_for_asked(4));

    EXPECT_EQ(sleeps->asked(), (std::vector<milliseconds>{3s, 3s, 3s, 3s}));
    EXPECT_TRUE(google.service_requests().empty());
    EXPECT_EQ(runs(), 0);
    EXPECT_TRUE(events().empty());
}

TEST_F(SyncTest, a_sign_in_synchronises_at_once_and_the_loop_follows_within_one_poll) {
    runtime.spawn(sharing::start(app));
    ASSERT_TRUE(sleeps->wait_for_asked(1));
    // One set of replies for the kick and one for the loop's own run.
    script_success();
    script_success();

    // What a sign-in does: the kick runs while the loop still waits.
    sign_in();
    sharing::kick_sync(app);
    ASSERT_TRUE(wait_for_events(1));
    EXPECT_EQ(runs(), 1);
    // Still a single pause, so the loop has not moved and the run counted above came from the
    // kick.
    EXPECT_EQ(sleeps->asked().size(), 1u);

    // The loop's next poll finds the session and synchronises itself.
    sleeps->release();
    ASSERT_TRUE(sleeps->wait_for_asked(2));
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(event_names(), (std::vector<std::string>{"sharing-changed", "sharing-changed"}));
    EXPECT_EQ(sleeps->asked(), (std::vector<milliseconds>{3s, 300s}));
}

TEST_F(SyncTest, the_loop_rests_thirty_seconds_after_a_failure_and_five_minutes_after_a_success) {
    sign_in();
    script_failure();
    script_success();
    hubtest::StderrCapture errors;

    runtime.spawn(sharing::start(app));
    // The session exists before the loop starts, so the first pause recorded already follows a
    // run; no 3 s poll comes first.
    ASSERT_TRUE(sleeps->wait_for_asked(1));
    EXPECT_EQ(sleeps->asked().back(), 30s);
    EXPECT_TRUE(app->sync_failed.load());
    EXPECT_NE(errors.text().find("[sharing] sync against " + google.base_url() + " failed: 500 database down\n"),
              std::string::npos)
        << errors.text();

    sleeps->release();
    ASSERT_TRUE(sleeps->wait_for_asked(2));
    EXPECT_EQ(sleeps->asked().back(), 300s);
    EXPECT_FALSE(app->sync_failed.load());
    EXPECT_EQ(runs(), 2);

    const auto sent = events();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, "sharing-sync-failed");
    EXPECT_EQ(sent[1].first, "sharing-changed");
    for (const auto& [name, payload] : sent) EXPECT_TRUE(payload.is_null()) << name << ": " << payload.dump();
}

TEST_F(SyncTest, a_request_without_a_session_changes_nothing) {
    // A failed run first sets the flag and leaves one event, so the request without a session has
    // something it could wrongly change.
    sign_in();
    script_failure();
    EXPECT_FALSE(sync_once());
    ASSERT_TRUE(app->sync_failed.load());
    const std::size_t requests = google.service_requests().size();

    session::clear(*sessions);
    hubtest::StderrCapture errors;
    EXPECT_FALSE(sync_once());

    // The flag is still the one from the earlier failure. Without a session the answer is false,
    // yet nothing is sent, emitted or printed.
    EXPECT_TRUE(app->sync_failed.load());
    EXPECT_EQ(google.service_requests().size(), requests);
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(event_names(), std::vector<std::string>{"sharing-sync-failed"});
    EXPECT_EQ(errors.text(), "");

    // Back with a session, a success clears the flag.
    sign_in();
    script_success();
    EXPECT_TRUE(sync_once());
    EXPECT_FALSE(app->sync_failed.load());
}

TEST_F(SyncTest, callers_arriving_during_a_run_share_the_next_run) {
    sign_in();
    script_failure();
    script_success();
    // Holding the store stops the first run midway, which keeps it in progress while the others
    // arrive.
    projects->hold();
    auto first = std::make_shared<Outcomes>();
    runtime.spawn(sync_and_record(app, first));
    // Without this wait one of the five could start the first run and the outcomes would mix.
    ASSERT_TRUE(hubtest::eventually([&] { return projects->held_callers() == 1; }));

    auto kicked = std::make_shared<Outcomes>();
    for (int caller = 0; caller < 5; ++caller) runtime.spawn(sync_and_record(app, kicked));
    ASSERT_TRUE(hubtest::eventually([&] { return kicked->started.load() == 5; }));
    // Let every caller reach the lock before the run ends.
    std::this_thread::sleep_for(100ms);
    projects->release();

    ASSERT_TRUE(hubtest::eventually([&] { return first->taken().size() == 1 && kicked->taken().size() == 5; }));
    // The run in progress failed; the one run after it succeeded, for all five.
    EXPECT_EQ(first->taken(), std::vector<bool>{false});
    EXPECT_EQ(kicked->taken(), std::vector<bool>(5, true));
    // Six callers, two runs: one for the first caller and one shared by the other five.
    EXPECT_EQ(runs(), 2);
    const auto calls = service_calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GET /api/projects"), 2);
    EXPECT_EQ(event_names(), (std::vector<std::string>{"sharing-sync-failed", "sharing-changed"}));
}

}  // namespace
}  // namespace sharing_test
