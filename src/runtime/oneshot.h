// One-shot replies: a sender that answers once and a receiver that awaits the
// answer.
//
// They back tables of pending requests: the table keeps the sender under the
// request id, the asking task awaits the receiver with a time-out, and
// whichever thread reads the reply takes the sender out and sends. A pair
// costs one allocation and one uncontended lock per step.
//
//     auto [sender, receiver] = runtime::make_oneshot<Json>();
//     pending.emplace(id, std::move(sender));
//     auto reply = co_await receiver.receive(20s, "the chart window");
//
// Sending is safe from any thread and never blocks. A second send, or a send
// after the receiver is gone, is reported as an error value. A sender
// destroyed without sending wakes the receiver with kReplyDroppedText.
#pragma once

#include "runtime/runtime.h"
#include "runtime/suspension.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace runtime {

inline constexpr std::string_view kReplyDroppedText = "the reply was dropped";
inline constexpr std::string_view kReplyAlreadySentText = "the reply was already sent";
inline constexpr std::string_view kReplyNotAwaitedText = "nobody awaits the reply any more";
inline constexpr std::string_view kReplyAlreadyReceivedText = "the reply was already received";

namespace detail {

template <typename T>
class OneshotState final : public WaitQueue {
public:
    enum class Stage { waiting, sent, received, dropped };

    std::mutex mutex;
    Stage stage = Stage::waiting;
    std::optional<T> value;
    bool receiver_gone = false;
    std::shared_ptr<Suspension> waiter;

    void forget(const Suspension& gone) noexcept override {
        std::lock_guard lock(mutex);
        if (waiter.get() == &gone) waiter.reset();
    }

    // Moves the stage on and wakes the receiver outside the lock.
    void settle(Stage next, std::unique_lock<std::mutex>& lock) {
        stage = next;
        auto parked = std::move(waiter);
        lock.unlock();
        if (parked) wake(*parked);
    }
};

template <typename T>
Task<AsResult<T>> receive_reply(std::shared_ptr<OneshotState<T>> state) {
    using Stage = typename OneshotState<T>::Stage;
    if (!state) co_return core::fail(std::string(kReplyAlreadyReceivedText));
    for (;;) {
        std::shared_ptr<Suspension> waiter;
        {
            std::lock_guard lock(state->mutex);
            if (state->value) {
                T reply = std::move(*state->value);
                state->value.reset();
                state->stage = Stage::received;
                co_return std::move(reply);
            }
            if (state->stage == Stage::received) co_return core::fail(std::string(kReplyAlreadyReceivedText));
            if (state->stage != Stage::waiting) co_return core::fail(std::string(kReplyDroppedText));
            waiter = make_suspension(state);
            state->waiter = waiter;
        }
        co_await wait_until_woken(std::move(waiter));
    }
}

}  // namespace detail

template <typename T>
class OneshotSender {
    static_assert(!std::is_void_v<T>, "send a value; use a small struct or std::monostate for a bare signal");

public:
    OneshotSender() = default;
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotSender() { drop(); }

    // Hands the reply over and wakes the receiver. The errors are
    // kReplyAlreadySentText on a second send (or on an empty sender) and
    // kReplyNotAwaitedText when the receiver is gone; the value is dropped.
    core::Status send(T reply) {
        using Stage = typename detail::OneshotState<T>::Stage;
        if (!state_) return core::fail(std::string(kReplyAlreadySentText));
        std::unique_lock lock(state_->mutex);
        if (state_->stage != Stage::waiting) return core::fail(std::string(kReplyAlreadySentText));
        if (state_->receiver_gone) {
            state_->stage = Stage::sent;
            return core::fail(std::string(kReplyNotAwaitedText));
        }
        state_->value.emplace(std::move(reply));
        state_->settle(Stage::sent, lock);
        return {};
    }

    // True when the receiver is gone, so working out a reply is wasted.
    bool receiver_gone() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_gone;
    }

private:
    void drop() {
        using Stage = typename detail::OneshotState<T>::Stage;
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        if (state_->stage == Stage::waiting) {
            state_->settle(Stage::dropped, lock);
        } else {
            lock.unlock();
        }
        state_.reset();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
class OneshotReceiver {
public:
    OneshotReceiver() = default;
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            leave();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotReceiver() { leave(); }

    // The reply, or kReplyDroppedText when the sender went without sending,
    // or kReplyAlreadyReceivedText after a reply was taken. A Result reply
    // comes back as it is, not wrapped in another Result. Cancelling the
    // wait leaves the reply to a later receive().
    Task<AsResult<T>> receive() const { return detail::receive_reply(state_); }

    // As receive(), giving up after `limit` with timeout_text(what, limit).
    Task<AsResult<T>> receive(Duration limit, std::string what) const {
        return with_timeout(receive(), limit, std::move(what));
    }

private:
    void leave() {
        if (!state_) return;
        std::optional<T> unclaimed;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            unclaimed.swap(state_->value);
        }
        state_.reset();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
struct Oneshot {
    OneshotSender<T> sender;
    OneshotReceiver<T> receiver;
};

template <typename T>
Oneshot<T> make_oneshot() {
    auto state = std::make_shared<detail::OneshotState<T>>();
    return Oneshot<T>{OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace runtime
