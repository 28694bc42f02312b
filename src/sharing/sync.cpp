/*
 * Runs synchronisations one at a time and lets callers waiting for the same run share it. A call
 * joins the waiting batch and queues for the lock; the first of the batch to get it does the run
 * and stores the outcome, which the others then find. Kicks and the endless background loop both
 * take this path.
 */
#include "sharing/sync.h"

#include "core/json.h"
#include "core/log.h"
#include "runtime/runtime.h"
#include "session/session.h"
#include "sharing/sharing.h"
#include "sharing/sync_state.h"

#include <utility>

namespace sharing {
namespace {

constexpr std::string_view kTag = "sharing";

// One synchronisation under the lock: nothing without a session; otherwise
// the run and its outcome reported once.
runtime::Task<bool> guarded_run(std::shared_ptr<Sharing> app) {
    // Checked with the lock already held, so what counts is the session at the start of the run,
    // not at the time of the call.
    const bool present = co_await signed_in(*app);
    if (!present) co_return false;
    auto running = run(app);
    const core::Status outcome = co_await std::move(running);
    if (outcome.ok()) {
        // Set before the event goes out, so a listener that reads the flag on receiving the event
        // sees the new value.
        app->sync_failed.store(false);
        app->emit(kChangedEvent, core::Json());
        co_return true;
    }
    core::log_line(kTag, "sync against {} failed: {}", service_address(), outcome.error());
    app->sync_failed.store(true);
    app->emit(kSyncFailedEvent, core::Json());
    co_return false;
}

runtime::Task<void> kicked(std::shared_ptr<Sharing> app) {
    auto syncing = sync_now(std::move(app));
    co_await std::move(syncing);
}

}  // namespace

runtime::Task<bool> signed_in(const Sharing& app) {
    // The lambda holds its own shared_ptr, which keeps the session state alive on the blocking
    // pool; a null one counts as signed out.
    auto look = [sessions = app.options().sessions] { return sessions && session::load(*sessions).has_value(); };
    co_return co_await runtime::run_blocking(std::move(look));
}

runtime::Task<void> pause(const Sharing& app, std::chrono::milliseconds duration) {
    if (app.options().sleep) {
        auto sleeping = app.options().sleep(duration);
        co_await std::move(sleeping);
    } else {
        co_await runtime::sleep(duration);
    }
}

std::string service_address() {
    auto base = session::hub_base_url();
    return base.ok() ? std::move(*base) : std::string("(no usable service address)");
}

runtime::Task<bool> sync_now(std::shared_ptr<Sharing> app) {
    Sharing::SyncState& state = app->sync_state();
    std::shared_ptr<SyncBatch> batch;
    {
        // Joined before waiting for the lock. batch_mutex is released before each co_await,
        // because a std::mutex must be unlocked by the thread that locked it and a coroutine may
        // resume on another.
        std::lock_guard guard(state.batch_mutex);
        if (!state.next) state.next = std::make_shared<SyncBatch>();
        batch = state.next;
    }
    auto guard = co_await state.lock.lock();
    {
        std::lock_guard taking(state.batch_mutex);
        // Another caller of this batch ran it while this one waited.
        if (batch->done) co_return batch->outcome;
        // Closes the batch to newcomers. Say A and B join batch 2 during a run: A gets the lock,
        // removes batch 2 and runs; C, calling now, opens batch 3; B then finds batch 2 done and
        // returns A's outcome.
        if (state.next == batch) state.next.reset();
    }
    auto running = guarded_run(app);
    const bool outcome = co_await std::move(running);
    {
        std::lock_guard done(state.batch_mutex);
        // Written while the lock is still held, so the next waiter of this batch cannot miss it
        // and run again.
        batch->done = true;
        batch->outcome = outcome;
    }
    co_return outcome;
}

void kick_sync(std::shared_ptr<Sharing> app) {
    // Read before app is moved into the task, which then keeps the handle alive by itself.
    runtime::Runtime* runtime = app->options().runtime;
    if (!runtime) {
        core::log_line(kTag, "no run time to synchronise on");
        return;
    }
    runtime->spawn(kicked(std::move(app)));
}

runtime::Task<void> start(std::shared_ptr<Sharing> app) {
    for (;;) {
        const bool present = co_await signed_in(*app);
        if (!present) {
            co_await pause(*app, kSessionPoll);
            continue;
        }
        auto syncing = sync_now(app);
        const bool succeeded = co_await std::move(syncing);
        // A session lost between the check above and the run also gives false, so the 30 s rest
        // comes before the 3 s polling resumes.
        co_await pause(*app, succeeded ? kRestAfterSuccess : kRestAfterFailure);
    }
}

}  // namespace sharing
