// Serialising access to shared data from tasks without blocking a thread.
//
// A task that waits for an AsyncMutex parks; the worker thread goes on with
// other tasks. The lock passes to waiters in the order they came, and a
// waiting task that is cancelled (a time-out) simply leaves the line:
//
//     auto guard = co_await cache_lock.lock();
//     cache.insert(...);            // released when `guard` goes
//
// Holding the guard across a co_await is fine; holding it across a blocking
// call is not, as for any code on a worker thread.
#pragma once

#include "runtime/forward.h"

#include <memory>
#include <optional>

namespace runtime {

namespace detail {
class MutexState;
}

class AsyncMutex {
public:
    // Ownership of the lock; moving it moves the ownership.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept = default;
        Guard& operator=(Guard&& other) noexcept;
        ~Guard();

        bool owns_lock() const { return state_ != nullptr; }
        // Releases the lock early; idempotent.
        void unlock();

    private:
        friend class AsyncMutex;
        explicit Guard(std::shared_ptr<detail::MutexState> state);
        std::shared_ptr<detail::MutexState> state_;
    };

    AsyncMutex();
    ~AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    Task<Guard> lock();
    // The lock if it is free right now; never waits, from any thread.
    std::optional<Guard> try_lock();

private:
    static Task<Guard> acquire(std::shared_ptr<detail::MutexState> state);

    std::shared_ptr<detail::MutexState> state_;
};

}  // namespace runtime
