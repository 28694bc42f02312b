// A value reachable only through its own lock.
//
// Every table of the window registry is one of these, so no code can touch a
// table without holding its lock, and a lock is held exactly as long as the
// function handed to with() runs: the value is in reach nowhere else. Keep
// those functions to the table itself; calls into the shell or another
// module belong before or after them.
//
//     auto found = state.window_states.with([&](auto& states) { return states.contains(label); });
//     if (!found) return found.take_error();   // "failed to lock window states"
//
// Lock failures. Each table carries the text a caller reports when its lock
// cannot be taken ("failed to lock window states"). A std::mutex is never
// left unusable by a holder that failed (there is no poisoning), so the one
// way a lock attempt fails here is std::mutex::lock() throwing
// std::system_error, which the standard allows when the system refuses the
// lock. with() turns that into the table's text; try_with() is for the
// callers that carry on without the table. Nothing else makes these texts
// appear; they are kept so that such a failure, however rare, reaches agents
// and the front end with the one text each table has always been reported
// with.
#pragma once

#include "core/result.h"

#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace popup {

namespace detail {
template <typename R>
struct LockedResultOf {
    using type = core::Result<R>;
};
template <>
struct LockedResultOf<void> {
    using type = core::Status;
};
template <typename U>
struct LockedResultOf<core::Result<U>> {
    using type = core::Result<U>;
};
}  // namespace detail

// What with() answers for a function that returns R: R itself when it is
// already a Result, so a fallible body keeps one level of errors.
template <typename R>
using LockedResult = typename detail::LockedResultOf<R>::type;

template <typename T>
class Locked {
public:
    // `lock_text` is what with() reports when the lock cannot be taken; it
    // must outlive the object (the registry's texts are constants).
    template <typename... Args>
    explicit Locked(std::string_view lock_text = {}, Args&&... args)
        : lock_text_(lock_text), value_(std::forward<Args>(args)...) {}

    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    std::string_view lock_text() const { return lock_text_; }

    // Runs `use(value)` under the lock and answers what it returns.
    template <typename F>
    auto with(F&& use) -> LockedResult<std::invoke_result_t<F&, T&>> {
        return with(lock_text_, std::forward<F>(use));
    }

    // The same, reporting `failure_text` instead: one table may be reported
    // differently by different callers.
    template <typename F>
    auto with(std::string_view failure_text, F&& use) -> LockedResult<std::invoke_result_t<F&, T&>> {
        using R = std::invoke_result_t<F&, T&>;
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        if (!take(lock)) return core::fail(std::string(failure_text));
        if constexpr (std::is_void_v<R>) {
            use(value_);
            return core::Status();
        } else {
            return use(value_);
        }
    }

    // Runs `use(value)` under the lock; false, without running it, when the
    // lock cannot be taken. For callers that skip the table in that case.
    template <typename F>
    bool try_with(F&& use) {
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        if (!take(lock)) return false;
        use(value_);
        return true;
    }

private:
    static bool take(std::unique_lock<std::mutex>& lock) noexcept {
        try {
            lock.lock();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    std::string_view lock_text_;
    std::mutex mutex_;
    T value_;
};

}  // namespace popup
