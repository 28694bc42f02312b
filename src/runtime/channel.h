// A multi-producer, multi-consumer queue of T between tasks and threads.
//
// Copies of a Channel are handles to the same queue. Tasks send and receive
// with co_await; any thread may try_send() (events from a UI callback, a
// line read on the blocking pool) and close(). Items come out in the order
// they went in. A bounded channel makes send() wait while it is full, which
// slows a fast producer down to its consumer.
//
// Closing wakes every waiter: sends fail with kChannelClosedText, items
// already queued still come out, and receive() then answers std::nullopt:
//
//     while (auto event = co_await events.receive()) handle(*event);
#pragma once

#include "runtime/runtime.h"
#include "runtime/suspension.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace runtime {

inline constexpr std::string_view kChannelClosedText = "the channel is closed";
inline constexpr std::string_view kChannelFullText = "the channel is full";
inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

namespace detail {

template <typename T>
class ChannelState final : public WaitQueue {
public:
    explicit ChannelState(std::size_t capacity) : capacity(std::max<std::size_t>(1, capacity)) {}

    void forget(const Suspension& gone) noexcept override {
        std::lock_guard lock(mutex);
        forget_in(receivers, gone);
        forget_in(senders, gone);
    }

    // Both expect `mutex` held. Each item put in wakes one receiver, each
    // item taken out wakes one sender; a woken task looks again, so one
    // that finds nothing left simply parks again.
    bool try_put(T& item) {
        if (closed || items.size() >= capacity) return false;
        items.push_back(std::move(item));
        wake_first(receivers);
        return true;
    }
    std::optional<T> try_take() {
        if (items.empty()) return std::nullopt;
        std::optional<T> item(std::move(items.front()));
        items.pop_front();
        wake_first(senders);
        return item;
    }

    std::mutex mutex;
    const std::size_t capacity;
    std::deque<T> items;
    bool closed = false;
    WaiterQueue receivers;
    WaiterQueue senders;
};

template <typename T>
Task<core::Status> send_item(std::shared_ptr<ChannelState<T>> state, T item) {
    for (;;) {
        std::shared_ptr<Suspension> waiter;
        {
            std::lock_guard lock(state->mutex);
            if (state->closed) co_return core::fail(std::string(kChannelClosedText));
            if (state->try_put(item)) co_return core::Status();
            waiter = make_suspension(state);
            state->senders.push_back(waiter);
        }
        co_await wait_until_woken(std::move(waiter));
    }
}

template <typename T>
Task<std::optional<T>> receive_item(std::shared_ptr<ChannelState<T>> state) {
    for (;;) {
        std::shared_ptr<Suspension> waiter;
        {
            std::lock_guard lock(state->mutex);
            if (auto item = state->try_take()) co_return std::move(item);
            if (state->closed) co_return std::nullopt;
            waiter = make_suspension(state);
            state->receivers.push_back(waiter);
        }
        co_await wait_until_woken(std::move(waiter));
    }
}

}  // namespace detail

template <typename T>
class Channel {
public:
    // Holds at most `capacity` items (at least one); unbounded by default.
    explicit Channel(std::size_t capacity = kUnbounded)
        : state_(std::make_shared<detail::ChannelState<T>>(capacity)) {}

    // Queues the item, waiting while the channel is full; kChannelClosedText
    // once closed. A cancelled send leaves the channel as it was.
    Task<core::Status> send(T item) const { return detail::send_item(state_, std::move(item)); }

    // Never waits, from any thread: kChannelClosedText or kChannelFullText.
    core::Status try_send(T item) const {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return core::fail(std::string(kChannelClosedText));
        if (!state_->try_put(item)) return core::fail(std::string(kChannelFullText));
        return {};
    }

    // The next item; std::nullopt once the channel is closed and empty. A
    // cancelled receive takes nothing out.
    Task<std::optional<T>> receive() const { return detail::receive_item(state_); }

    // The next item if one is queued, without waiting.
    std::optional<T> try_receive() const {
        std::lock_guard lock(state_->mutex);
        return state_->try_take();
    }

    // Idempotent, from any thread.
    void close() const {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        detail::wake_all(state_->receivers);
        detail::wake_all(state_->senders);
    }

    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->closed;
    }

    std::size_t queued() const {
        std::lock_guard lock(state_->mutex);
        return state_->items.size();
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

}  // namespace runtime
