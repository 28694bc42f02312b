#include "runtime/limited.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <vector>

#include "runtime/runtime.h"

namespace runtime {
namespace {

namespace asio = boost::asio;

// The items not started yet, shared by the workers of one call.
struct LimitedRound {
    std::size_t count = 0;
    std::size_t next = 0;
    const std::function<Task<void>(std::size_t)>& work;
};

// Takes the next item as soon as its previous one is done, so the round
// keeps as many items going as it has workers.
Task<void> limited_worker(LimitedRound& round) {
    while (round.next < round.count) {
        const std::size_t item = round.next++;
        auto running = round.work(item);
        co_await std::move(running);
    }
}

}  // namespace

Task<void> for_each_limited(std::size_t count, std::size_t limit, std::function<Task<void>(std::size_t)> work) {
    if (count == 0) co_return;
    LimitedRound round{count, 0, work};
    // The workers are coroutines of this task, on a strand over its own
    // executor; no thread is started. The group ends only when every worker
    // has ended, cancelled or not, so `round` and `work` outlive them all.
    auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    using Spawned = decltype(asio::co_spawn(strand, limited_worker(round), asio::deferred));
    std::vector<Spawned> workers;
    const std::size_t workers_wanted = std::min(std::max<std::size_t>(limit, 1), count);
    workers.reserve(workers_wanted);
    for (std::size_t i = 0; i < workers_wanted; ++i) {
        workers.push_back(asio::co_spawn(strand, limited_worker(round), asio::deferred));
    }
    auto [order, failures] = co_await asio::experimental::make_parallel_group(std::move(workers))
                                 .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace runtime
