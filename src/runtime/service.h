// What the run time keeps per io_context, found by coroutines through their
// executor. Private to the module's .cpp files.
#pragma once

#include "runtime/forward.h"

#include <boost/asio/execution_context.hpp>

#include <mutex>
#include <unordered_set>

namespace runtime::detail {

class BlockingPool;
class Suspension;

// The suspensions whose tasks are parked right now. A parked task is owned by
// its suspension, not by the io_context, so the io_context could not destroy
// it at shut-down; this list lets it, while the io_context still exists.
class ParkedTasks {
public:
    void add(Suspension* waiter);
    void remove(Suspension* waiter);
    // Destroys every parked task without resuming it.
    void abandon_all();

private:
    std::mutex mutex_;
    std::unordered_set<Suspension*> parked_;
};

class RuntimeService final : public boost::asio::execution_context::service {
public:
    static inline boost::asio::execution_context::id id;

    explicit RuntimeService(boost::asio::execution_context& context) : service(context) {}

    ParkedTasks parked;
    // Set by Runtime before its threads start; null on an io_context that
    // no Runtime owns.
    BlockingPool* blocking_pool = nullptr;

private:
    void shutdown() override { parked.abandon_all(); }
};

// The service of the executor's io_context, created on first use.
RuntimeService& service_of(const Executor& executor);

// Lets service_of skip asio's locked look-up on the calling worker thread.
void remember_worker_service(boost::asio::execution_context& context, RuntimeService& service);

}  // namespace runtime::detail
