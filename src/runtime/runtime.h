// The asynchronous run time: all of the program's async work runs on it.
//
// Who runs what
// - One Runtime, owned by main. Its worker threads (the hardware concurrency,
//   at least 2; one in the single-threaded adapter mode) run coroutines
//   (Task<T>) and nothing else.
// - Never block a worker thread. File I/O, libcurl calls, child processes and
//   anything else that can sleep go through run_blocking(), which runs the
//   call on a separate pool of threads and resumes the task on its own
//   executor with the result (or the exception) afterwards.
// - Every spawned task runs on a strand of its own: its code never runs on
//   two threads at once, though it may move between workers at each
//   co_await. Data shared between tasks is owned by one task, passed through
//   a Channel or a Oneshot, or guarded by an AsyncMutex.
//
// Cancellation and time-outs
// - Cancellation is asio's per-operation cancellation. with_timeout() races a
//   task against a timer; when the timer wins, the task's pending co_await
//   throws boost::system::system_error(operation_aborted), the task unwinds,
//   and only then does with_timeout() return the error
//   "{what} did not answer within {limit}" (see timeout_text()).
// - sleep, run_blocking, Oneshot, Channel and AsyncMutex all give way at once
//   when cancelled. A blocking call already running on the pool cannot be
//   interrupted: it finishes on its own and its result is dropped. An
//   operation that must not be cut off midway should not be put under a
//   time-out, since a task that ignores cancellation holds with_timeout() up.
// - A task that still comes back with a value after the deadline cancelled
//   it (the value arrived in that same instant, or the task ignored the
//   cancellation) wins over the time-out: a reply or channel item that a
//   timed-out receive had already taken is never lost.
//
// Waiting from outside
// - Threads outside the run time (main, tests, UI callbacks) start work with
//   spawn() and wait for a result with block_on(). block_on() on a worker
//   thread would wait on itself and is refused with std::logic_error.
// - Oneshot senders, Channel::try_send() and Channel::close() may be used
//   from any thread.
//
// A compiler trap (GCC 12)
// - A lambda with by-value captures, or any brace-initialised temporary,
//   built inside a co_await expression is destroyed twice. Name it first, or
//   hand the arguments over separately:
//       auto load = [path] { return core::read_file(path); };
//       auto bytes = co_await runtime::run_blocking(std::move(load));
//       auto same = co_await runtime::run_blocking(core::read_file, path);
//   Lambdas capturing only by reference are not affected.
// - A co_await inside a larger expression (an operand of !, ==, ?:, or a
//   function argument) can corrupt the frame when the awaited task is
//   cancelled or suspends; await into a named value first:
//       const bool sent = co_await send(frame);
//       if (!sent) co_return;
//
// Threads outside the run time
// - A thread that wakes a task (a Oneshot send, a Channel try_send) still
//   holds the task's executor for a moment after the wake-up. So every such
//   thread (the shell's main thread, page threads, listeners) must be stopped
//   before the Runtime is destroyed: declare the Runtime before the things
//   whose threads talk to it, so it is destroyed after them.
//
// Failures and shut-down
// - An exception escaping a detached task is caught and logged as
//   "[runtime] task failed: {what}"; the process goes on. block_on() turns it
//   into the error "task failed: {what}".
// - stop() (and the destructor) ends the workers, lets the blocking calls in
//   progress finish and drops everything still pending: waiting tasks are
//   destroyed without being resumed, so their destructors run, and block_on()
//   callers get "the run time stopped before the task finished".
#pragma once

#include "core/result.h"
#include "runtime/forward.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace runtime {

using Duration = std::chrono::steady_clock::duration;

namespace detail {
template <typename T>
struct AsResultOf {
    using type = core::Result<T>;
};
template <typename U>
struct AsResultOf<core::Result<U>> {
    using type = core::Result<U>;
};
}  // namespace detail

// core::Result<T>, or T itself when T already is a Result, so a task that
// answers with a Result keeps one level of errors.
template <typename T>
using AsResult = typename detail::AsResultOf<T>::type;

inline constexpr std::string_view kStoppedText = "the run time stopped before the task finished";
inline constexpr std::string_view kTaskFailedPrefix = "task failed: ";

struct RuntimeOptions {
    // Threads that run tasks; 0 picks one per core this process may use, at
    // least 2.
    std::size_t worker_threads = 0;
    // The blocking pool starts empty and adds a thread whenever a call would
    // otherwise wait for one, up to this many.
    std::size_t max_blocking_threads = 64;
    // How many of them start with the run time (at least one); the others
    // start with start_all_workers(). 0 starts them all at once. A program
    // whose start needs little concurrency saves itself the thread starts
    // until it is ready.
    std::size_t workers_at_start = 0;
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    // Stops and joins every thread. Must not run on one of this run time's
    // own threads.
    ~Runtime();

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The workers asked for, started or not.
    std::size_t worker_count() const;
    // Starts the workers that did not start with the run time; idempotent,
    // any thread outside the run time. Nothing starts once stop() was called.
    void start_all_workers();
    // True on this run time's worker threads (not on its blocking pool).
    bool in_worker_thread() const;
    // The executor of the shared io_context, for sockets and timers.
    Executor executor() const;

    // Starts the task on a strand of its own and forgets it. An escaping
    // exception is logged, never rethrown.
    void spawn(Task<void> task);

    // Runs the task and waits for it from a thread outside the run time. The
    // error is "task failed: {what}" when it threw, and kStoppedText when the
    // run time stopped first.
    template <typename T>
    AsResult<T> block_on(Task<T> task);

    // Ends the workers and the blocking pool; idempotent, any thread. Called
    // from a worker it only asks the workers to end; the owner's destructor
    // joins them.
    void stop();

private:
    core::Status run_to_completion(Task<void> task);

    struct State;
    std::unique_ptr<State> state_;
};

// Suspends the calling task; cancellation ends the wait early by throwing
// operation_aborted.
Task<void> sleep(Duration duration);

// "{what} did not answer within {limit}", the limit in whole seconds as
// "20 s" when it is a whole number of seconds and otherwise in milliseconds,
// rounded up, as "250 ms" or "1500 ms".
std::string timeout_text(std::string_view what, Duration limit);

namespace detail {

template <typename T>
Task<void> store_into(Task<T> task, std::optional<T>& slot) {
    T value = co_await std::move(task);
    slot.emplace(std::move(value));
}

// True when the task completed without an exception, even if just after the
// deadline; false when the deadline cancelled it. An exception the task threw
// before the deadline is rethrown.
Task<bool> finishes_within(Task<void> task, Duration limit);

class BlockingJob {
public:
    virtual ~BlockingJob() = default;
    virtual void run() noexcept = 0;
};

Task<void> run_on_blocking_pool(std::unique_ptr<BlockingJob> job);

template <typename R>
struct BlockingOutcome {
    std::optional<R> value;
    std::exception_ptr error;
};
template <>
struct BlockingOutcome<void> {
    std::exception_ptr error;
};

template <typename F, typename R>
class CallableJob final : public BlockingJob {
public:
    CallableJob(F callable, std::shared_ptr<BlockingOutcome<R>> outcome)
        : callable_(std::move(callable)), outcome_(std::move(outcome)) {}

    void run() noexcept override {
        try {
            if constexpr (std::is_void_v<R>) {
                callable_();
            } else {
                outcome_->value.emplace(callable_());
            }
        } catch (...) {
            outcome_->error = std::current_exception();
        }
    }

private:
    F callable_;
    std::shared_ptr<BlockingOutcome<R>> outcome_;
};

}  // namespace detail

// Runs `callable` on the blocking pool and resumes the calling task on its own
// executor with the result; an exception it throws is rethrown in the task.
// Must be awaited by a task of a Runtime. On cancellation the task resumes at
// once while the call runs on to its end and its result is dropped.
template <typename F>
Task<std::remove_cvref_t<std::invoke_result_t<F&>>> run_blocking(F callable) {
    using R = std::remove_cvref_t<std::invoke_result_t<F&>>;
    auto outcome = std::make_shared<detail::BlockingOutcome<R>>();
    co_await detail::run_on_blocking_pool(
        std::make_unique<detail::CallableJob<F, R>>(std::move(callable), outcome));
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome->value);
}

// The same for `callable(args...)`; the arguments are moved into the call,
// which also keeps captures out of the caller's co_await expression.
template <typename F, typename... Args>
    requires(sizeof...(Args) > 0)
auto run_blocking(F callable, Args... args) {
    return run_blocking(std::bind_front(std::move(callable), std::move(args)...));
}

// Runs the task with a deadline. On expiry the task is cancelled, and once it
// has unwound the result is the error timeout_text(what, limit), e.g.
//     co_await with_timeout(ask_chart(), 20s, "the chart window")
//     -> "the chart window did not answer within 20 s"
// An exception the task throws before the deadline is rethrown.
template <typename T>
Task<AsResult<T>> with_timeout(Task<T> task, Duration limit, std::string what) {
    if constexpr (std::is_void_v<T>) {
        const bool finished = co_await detail::finishes_within(std::move(task), limit);
        if (!finished) co_return core::fail(timeout_text(what, limit));
        co_return core::Status();
    } else {
        std::optional<T> value;
        const bool finished = co_await detail::finishes_within(detail::store_into(std::move(task), value), limit);
        if (!finished) co_return core::fail(timeout_text(what, limit));
        co_return std::move(*value);
    }
}

// Runs both tasks side by side on the calling task's executor (its strand)
// until one of them ends; the other is then cancelled, and first_of returns
// once both have ended. An exception of the task that ended first is
// rethrown.
Task<void> first_of(Task<void> first, Task<void> second);

template <typename T>
AsResult<T> Runtime::block_on(Task<T> task) {
    if constexpr (std::is_void_v<T>) {
        return run_to_completion(std::move(task));
    } else {
        std::optional<T> value;
        auto finished = run_to_completion(detail::store_into(std::move(task), value));
        if (!finished) return finished.take_error();
        return std::move(*value);
    }
}

}  // namespace runtime
