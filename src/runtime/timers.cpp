#include "runtime/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <fmt/format.h>

namespace runtime {

Task<void> sleep(Duration duration) {
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::steady_timer timer(executor, duration);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

std::string timeout_text(std::string_view what, Duration limit) {
    using namespace std::chrono;
    if (limit % seconds(1) == Duration::zero()) {
        return fmt::format("{} did not answer within {} s", what, duration_cast<seconds>(limit).count());
    }
    return fmt::format("{} did not answer within {} ms", what, ceil<milliseconds>(limit).count());
}

namespace detail {

// asio's awaitable `||` waits for the first *success*: a task that throws
// would sit out the whole deadline and then read as a time-out. wait_for_one
// ends the race at the first completion of either kind and cancels the other.
Task<bool> finishes_within(Task<void> task, Duration limit) {
    namespace experimental = boost::asio::experimental;
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::steady_timer deadline(executor, limit);
    auto [order, task_error, deadline_error] =
        co_await experimental::make_parallel_group(
            boost::asio::co_spawn(executor, std::move(task), boost::asio::deferred),
            deadline.async_wait(boost::asio::deferred))
            .async_wait(experimental::wait_for_one(), boost::asio::use_awaitable);
    if (!task_error) co_return true;
    if (order[0] == 0) std::rethrow_exception(task_error);
    // Both ended by a cancellation from outside: pass it on instead of
    // calling it a time-out.
    if (deadline_error) throw boost::system::system_error(deadline_error);
    co_return false;
}

}  // namespace detail

Task<void> first_of(Task<void> first, Task<void> second) {
    namespace experimental = boost::asio::experimental;
    auto executor = co_await boost::asio::this_coro::executor;
    auto [order, first_error, second_error] =
        co_await experimental::make_parallel_group(boost::asio::co_spawn(executor, std::move(first), boost::asio::deferred),
                                                   boost::asio::co_spawn(executor, std::move(second), boost::asio::deferred))
            .async_wait(experimental::wait_for_one(), boost::asio::use_awaitable);
    const std::exception_ptr& winner = order[0] == 0 ? first_error : second_error;
    if (winner) std::rethrow_exception(winner);
}

}  // namespace runtime
