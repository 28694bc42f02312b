/*
 * Lets one task at a time hold a lock, using a std::mutex only for short bookkeeping, never across
 * a co_await. A free lock is taken by setting `locked`; otherwise acquire() queues a suspension
 * and parks until a guard's unlock() reaches release(). Guards and waiting tasks share the state,
 * so it may outlive the AsyncMutex.
 */
#include "runtime/mutex.h"

#include "runtime/runtime.h"
#include "runtime/suspension.h"

#include <mutex>
#include <utility>

namespace runtime {

namespace detail {

class MutexState final : public WaitQueue {
public:
    void forget(const Suspension& gone) noexcept override {
        std::lock_guard lock(mutex);
        forget_in(waiters, gone);
    }

    // The lock goes straight to the next waiter, still held, so no task that
    // arrives meanwhile can overtake the line.
    void release() {
        std::lock_guard lock(mutex);
        if (!wake_first(waiters)) locked = false;
    }

    std::mutex mutex;
    // Stays true through a hand-over: when A releases while B waits, B is woken and the flag is
    // untouched.
    bool locked = false;
    WaiterQueue waiters;
};

}  // namespace detail

AsyncMutex::Guard::Guard(std::shared_ptr<detail::MutexState> state) : state_(std::move(state)) {}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        unlock();
        state_ = std::move(other.state_);
    }
    return *this;
}

AsyncMutex::Guard::~Guard() { unlock(); }

void AsyncMutex::Guard::unlock() {
    if (!state_) return;
    state_->release();
    // An empty state_ means not owning, so a later unlock() or the destructor does nothing.
    state_.reset();
}

AsyncMutex::AsyncMutex() : state_(std::make_shared<detail::MutexState>()) {}

AsyncMutex::~AsyncMutex() = default;

Task<AsyncMutex::Guard> AsyncMutex::lock() { return acquire(state_); }

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
    std::lock_guard lock(state_->mutex);
    if (state_->locked) return std::nullopt;
    state_->locked = true;
    return Guard(state_);
}

Task<AsyncMutex::Guard> AsyncMutex::acquire(std::shared_ptr<detail::MutexState> state) {
    std::shared_ptr<detail::Suspension> waiter;
    {
        std::lock_guard lock(state->mutex);
        if (!state->locked) {
            state->locked = true;
            co_return Guard(state);
        }
        waiter = detail::make_suspension(state);
        // Queued under the same mutex hold that saw `locked` set; otherwise a release() in between
        // would miss this waiter.
        state->waiters.push_back(waiter);
    }
    // Woken means the lock was handed to us.
    co_await detail::wait_until_woken(std::move(waiter));
    co_return Guard(std::move(state));
}

}  // namespace runtime
