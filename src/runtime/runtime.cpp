#include "runtime/runtime.h"

#include "core/env.h"
#include "core/log.h"
#include "runtime/blocking_pool.h"
#include "runtime/service.h"
#include "runtime/suspension.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace runtime {

namespace {

constexpr std::string_view kLogTag = "runtime";

std::size_t default_worker_count() { return std::max<std::size_t>(2, core::usable_cores()); }

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void log_failure(const std::exception_ptr& error) {
    core::log_line(kLogTag, "{}{}", kTaskFailedPrefix, describe(error));
}

// Wraps a blocking call so that the waiting task is woken once the call and
// everything it captured are gone.
class WakingJob final : public detail::BlockingJob {
public:
    WakingJob(std::unique_ptr<BlockingJob> job, std::shared_ptr<detail::Suspension> waiter)
        : job_(std::move(job)), waiter_(std::move(waiter)) {}

    void run() noexcept override {
        job_->run();
        job_.reset();
        detail::wake(*waiter_);
    }

private:
    std::unique_ptr<BlockingJob> job_;
    std::shared_ptr<detail::Suspension> waiter_;
};

}  // namespace

struct Runtime::State {
    explicit State(const RuntimeOptions& options)
        : worker_count(options.worker_threads == 0 ? default_worker_count() : options.worker_threads),
          blocking_pool(options.max_blocking_threads),
          io(static_cast<int>(worker_count)),
          service(boost::asio::use_service<detail::RuntimeService>(io)),
          keep_running(io.get_executor()) {
        service.blocking_pool = &blocking_pool;
    }

    void work();
    // Starts workers until `count` run; under join_mutex.
    void start_workers(std::size_t count);
    void join_threads();

    const std::size_t worker_count;
    // Declared before the io_context so that it outlives every task.
    detail::BlockingPool blocking_pool;
    boost::asio::io_context io;
    detail::RuntimeService& service;
    // Workers must idle rather than return while no task is pending.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running;
    std::vector<std::thread> workers;

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running_workers = 0;

    // Guards `workers` and `joined`: workers may start after the run time did.
    std::mutex join_mutex;
    bool joined = false;
    // Set by stop() without the lock, since a worker may call it while the
    // owner holds the lock to join the workers.
    std::atomic<bool> stopping{false};
};

namespace {
// The run time whose worker this thread is, if any.
thread_local const void* this_worker_of = nullptr;
}

void Runtime::State::work() {
    this_worker_of = this;
    detail::remember_worker_service(io, service);
    for (;;) {
        try {
            io.run();
            break;
        } catch (...) {
            // Only a handler posted straight to the executor can throw here;
            // tasks catch their own. run() may simply be called again.
            log_failure(std::current_exception());
        }
    }
    std::lock_guard lock(mutex);
    --running_workers;
    changed.notify_all();
}

void Runtime::State::start_workers(std::size_t count) {
    if (stopping.load() || workers.size() >= count) return;
    {
        std::lock_guard lock(mutex);
        running_workers += count - workers.size();
    }
    while (workers.size() < count) workers.emplace_back([this] { work(); });
}

void Runtime::State::join_threads() {
    std::lock_guard lock(join_mutex);
    if (joined) return;
    for (auto& worker : workers) worker.join();
    blocking_pool.stop();
    joined = true;
}

Runtime::Runtime(RuntimeOptions options) : state_(std::make_unique<State>(options)) {
    State& state = *state_;
    const std::size_t at_start =
        options.workers_at_start == 0 ? state.worker_count : std::min(options.workers_at_start, state.worker_count);
    std::lock_guard lock(state.join_mutex);
    state.workers.reserve(state.worker_count);
    state.start_workers(at_start);
}

void Runtime::start_all_workers() {
    State& state = *state_;
    std::lock_guard lock(state.join_mutex);
    state.start_workers(state.worker_count);
}

Runtime::~Runtime() { stop(); }

std::size_t Runtime::worker_count() const { return state_->worker_count; }

bool Runtime::in_worker_thread() const { return this_worker_of == state_.get(); }

Executor Runtime::executor() const { return state_->io.get_executor(); }

void Runtime::spawn(Task<void> task) {
    boost::asio::co_spawn(boost::asio::make_strand(state_->io), std::move(task), [](std::exception_ptr error) {
        if (error) log_failure(error);
    });
}

core::Status Runtime::run_to_completion(Task<void> task) {
    if (in_worker_thread()) {
        throw std::logic_error("block_on called on a run-time thread, which would wait on itself");
    }
    struct Completion {
        bool done = false;
        std::exception_ptr error;
    };
    auto completion = std::make_shared<Completion>();
    State* state = state_.get();
    boost::asio::co_spawn(boost::asio::make_strand(state->io), std::move(task),
                          [state, completion](std::exception_ptr error) {
                              std::lock_guard lock(state->mutex);
                              completion->done = true;
                              completion->error = error;
                              state->changed.notify_all();
                          });
    std::unique_lock lock(state->mutex);
    // Once no worker runs, no task code runs either, so giving up then is safe
    // even though the task's frame still points at the caller's result slot.
    state->changed.wait(lock, [&] { return completion->done || state->running_workers == 0; });
    if (!completion->done) return core::fail(std::string(kStoppedText));
    if (completion->error) return core::fail("{}{}", kTaskFailedPrefix, describe(completion->error));
    return {};
}

void Runtime::stop() {
    // No worker starts after this, even when the stop comes from a worker.
    state_->stopping.store(true);
    state_->io.stop();
    if (in_worker_thread()) return;
    state_->join_threads();
}

namespace detail {

Task<void> run_on_blocking_pool(std::unique_ptr<BlockingJob> job) {
    auto executor = co_await boost::asio::this_coro::executor;
    BlockingPool* pool = service_of(executor).blocking_pool;
    if (pool == nullptr) throw std::logic_error("run_blocking needs a task started by a runtime::Runtime");
    auto waiter = make_suspension();
    pool->submit(std::make_unique<WakingJob>(std::move(job), waiter));
    co_await wait_until_woken(std::move(waiter));
}

}  // namespace detail

}  // namespace runtime
