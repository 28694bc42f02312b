#include "runtime/suspension.h"

#include "runtime/runtime.h"
#include "runtime/service.h"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace runtime::detail {

namespace {

using ErrorCode = boost::system::error_code;
using WakeHandler = boost::asio::any_completion_handler<void(ErrorCode)>;

// A parked task's handler together with the executor it must run on.
struct Resumption {
    WakeHandler handler;
    Executor executor;
};

// For a task the executor is its strand, so a wake-up from a foreign thread
// never runs task code on that thread.
void deliver(Resumption resumption, ErrorCode error) {
    boost::asio::post(resumption.executor,
                      [handler = std::move(resumption.handler), error]() mutable { std::move(handler)(error); });
}

}  // namespace

class Suspension : public std::enable_shared_from_this<Suspension> {
public:
    enum class State : std::uint8_t { waiting, woken, cancelled, abandoned };

    explicit Suspension(std::weak_ptr<WaitQueue> queue) : queue_(std::move(queue)) {}

    bool wake() {
        if (!settle(State::woken)) return false;
        resume(ErrorCode());
        return true;
    }

    void cancel() {
        if (!settle(State::cancelled)) return;
        if (auto queue = queue_.lock()) queue->forget(*this);
        resume(boost::asio::error::operation_aborted);
    }

    bool was_woken() const { return state_.load(std::memory_order_acquire) == State::woken; }

    template <typename Handler>
    void park(Handler&& handler, ParkedTasks& parked) {
        Executor executor = boost::asio::get_associated_executor(handler);
        Resumption resumption{WakeHandler(std::forward<Handler>(handler)), std::move(executor)};
        // After the type erasure: the erased handler takes the task's slot
        // over and offers a slot of its own.
        listen_for_cancellation(resumption.handler);
        ErrorCode early;
        {
            std::lock_guard lock(mutex_);
            if (!early_outcome_) {
                resumption_ = std::move(resumption);
                parked_in_ = &parked;
                parked.add(this);
                return;
            }
            early = *early_outcome_;
        }
        deliver(std::move(resumption), early);
    }

    // Marks the task as never to be resumed and hands its handler over for
    // destruction; called while the io_context shuts down.
    std::optional<Resumption> abandon() {
        settle(State::abandoned);
        std::lock_guard lock(mutex_);
        parked_in_ = nullptr;
        return std::exchange(resumption_, std::nullopt);
    }

private:
    bool settle(State outcome) {
        State expected = State::waiting;
        return state_.compare_exchange_strong(expected, outcome, std::memory_order_acq_rel);
    }

    // Whoever settled the suspension resumes it. A wake-up that comes before
    // the task has parked is kept for it.
    void resume(ErrorCode outcome) {
        std::optional<Resumption> resumption;
        {
            std::lock_guard lock(mutex_);
            if (!resumption_) {
                early_outcome_ = outcome;
                return;
            }
            resumption.swap(resumption_);
            parked_in_->remove(this);
            parked_in_ = nullptr;
        }
        deliver(std::move(*resumption), outcome);
    }

    template <typename Handler>
    void listen_for_cancellation(Handler& handler) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        if (!slot.is_connected()) return;
        // The slot outlives this wait inside the task's cancellation state;
        // a weak reference keeps a late signal harmless.
        slot.assign([weak = weak_from_this()](boost::asio::cancellation_type type) {
            if (type == boost::asio::cancellation_type::none) return;
            if (auto self = weak.lock()) self->cancel();
        });
    }

    std::atomic<State> state_{State::waiting};
    std::weak_ptr<WaitQueue> queue_;
    std::mutex mutex_;
    std::optional<Resumption> resumption_;
    ParkedTasks* parked_in_ = nullptr;
    std::optional<ErrorCode> early_outcome_;
};

std::shared_ptr<Suspension> make_suspension(std::weak_ptr<WaitQueue> queue) {
    return std::make_shared<Suspension>(std::move(queue));
}

bool wake(Suspension& waiter) { return waiter.wake(); }

bool wake_first(WaiterQueue& queue) {
    while (!queue.empty()) {
        auto waiter = std::move(queue.front());
        queue.pop_front();
        if (waiter->wake()) return true;
    }
    return false;
}

void wake_all(WaiterQueue& queue) {
    WaiterQueue waiting;
    waiting.swap(queue);
    for (auto& waiter : waiting) waiter->wake();
}

void forget_in(WaiterQueue& queue, const Suspension& waiter) noexcept {
    std::erase_if(queue, [&](const std::shared_ptr<Suspension>& queued) { return queued.get() == &waiter; });
}

Task<void> wait_until_woken(std::shared_ptr<Suspension> waiter) {
    auto executor = co_await boost::asio::this_coro::executor;
    auto& parked = service_of(executor).parked;
    std::exception_ptr failure;
    try {
        co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(ErrorCode)>(
            [&](auto handler) { waiter->park(std::move(handler), parked); }, boost::asio::use_awaitable);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // A task cancelled before this call never parks: asio throws at once.
    // Settle the suspension here so no waker hands it something afterwards,
    // and keep what a waker already handed over (a lock, a wake-up) rather
    // than losing it.
    waiter->cancel();
    if (waiter->was_woken()) co_return;
    std::rethrow_exception(failure);
}

void ParkedTasks::add(Suspension* waiter) {
    std::lock_guard lock(mutex_);
    parked_.insert(waiter);
}

void ParkedTasks::remove(Suspension* waiter) {
    std::lock_guard lock(mutex_);
    parked_.erase(waiter);
}

void ParkedTasks::abandon_all() {
    std::vector<std::shared_ptr<Suspension>> parked;
    {
        std::lock_guard lock(mutex_);
        for (Suspension* waiter : parked_) parked.push_back(waiter->shared_from_this());
        parked_.clear();
    }
    // Settle every one before destroying any task: a destructor in one task
    // (a dropped reply, a released lock) may try to wake another.
    std::vector<std::optional<Resumption>> tasks;
    for (auto& waiter : parked) tasks.push_back(waiter->abandon());
    tasks.clear();
}

namespace {
thread_local boost::asio::execution_context* worker_context = nullptr;
thread_local RuntimeService* worker_service = nullptr;
}  // namespace

void remember_worker_service(boost::asio::execution_context& context, RuntimeService& service) {
    worker_context = &context;
    worker_service = &service;
}

RuntimeService& service_of(const Executor& executor) {
    auto& context = boost::asio::query(executor, boost::asio::execution::context);
    if (&context == worker_context) return *worker_service;
    return boost::asio::use_service<RuntimeService>(context);
}

}  // namespace runtime::detail
