// Tables of requests that wait for a window's answer.
//
// An asker (an agent's route, the close flow, a readiness wait) enrols under
// a key (a request id or a window label) and gets a PendingReply: the
// receiving end of a one-shot reply and, at the same time, the guard of its
// table entry. Whoever reads the window's answer takes the entry out and
// sends through it; clean-up of a closed window takes entries out without
// answering, which the asker sees as runtime::kReplyDroppedText.
//
//     auto reply = TRY(state.pending_mcp_ops.expect(request_id));
//     ... emit the request to the window ...
//     auto answer = co_await reply.receive(limit, "the chart window");
//
// When the PendingReply goes (the wait timed out, its task was cancelled or
// destroyed, the caller returned early) it removes its own entry if nobody
// took it. Without that an unanswered request would stay in the table for
// the rest of the run. The guard removes only the entry it enrolled, never a
// newer asker's entry under the same key.
//
// Replies and drops are delivered after the table's lock is released, so a
// woken asker never meets the lock still held by its waker, and no code of
// another module ever runs under it.
#pragma once

#include "popup/locked.h"
#include "runtime/oneshot.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace popup {

template <typename T>
class PendingReplies;

namespace detail {

template <typename T>
struct PendingEntry {
    std::uint64_t ticket = 0;
    runtime::OneshotSender<T> sender;
};

template <typename T>
struct PendingSlots {
    std::unordered_map<std::string, std::vector<PendingEntry<T>>> waiting;
    std::uint64_t last_ticket = 0;
};

template <typename T>
using PendingTable = Locked<PendingSlots<T>>;

}  // namespace detail

// One asker's wait and the guard of its entry. Move-only.
template <typename T>
class [[nodiscard]] PendingReply {
public:
    PendingReply() = default;
    PendingReply(PendingReply&& other) noexcept
        : table_(std::move(other.table_)),
          key_(std::move(other.key_)),
          ticket_(std::exchange(other.ticket_, 0)),
          receiver_(std::move(other.receiver_)) {}
    PendingReply& operator=(PendingReply&& other) noexcept {
        if (this != &other) {
            withdraw();
            table_ = std::move(other.table_);
            key_ = std::move(other.key_);
            ticket_ = std::exchange(other.ticket_, 0);
            receiver_ = std::move(other.receiver_);
        }
        return *this;
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { withdraw(); }

    const std::string& key() const { return key_; }

    // The answer; runtime::kReplyDroppedText when the entry was taken out
    // unanswered (its window closed, or a newer asker replaced it).
    runtime::Task<runtime::AsResult<T>> receive() const { return receiver_.receive(); }
    // As receive(), giving up after `limit` with runtime::timeout_text(what, limit).
    runtime::Task<runtime::AsResult<T>> receive(runtime::Duration limit, std::string what) const {
        return receiver_.receive(limit, std::move(what));
    }

    // Removes this asker's entry now if it is still in the table; the
    // destructor does the same. An answer already sent stays receivable.
    void withdraw() noexcept {
        auto table = std::exchange(table_, {}).lock();
        if (!table) return;
        std::optional<detail::PendingEntry<T>> removed;  // dropped after the lock
        table->try_with([&](detail::PendingSlots<T>& slots) {
            const auto found = slots.waiting.find(key_);
            if (found == slots.waiting.end()) return;
            auto& entries = found->second;
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->ticket != ticket_) continue;
                removed.emplace(std::move(*it));
                entries.erase(it);
                break;
            }
            if (entries.empty()) slots.waiting.erase(found);
        });
    }

private:
    friend class PendingReplies<T>;
    PendingReply(std::weak_ptr<detail::PendingTable<T>> table, std::string key, std::uint64_t ticket,
                 runtime::OneshotReceiver<T> receiver)
        : table_(std::move(table)), key_(std::move(key)), ticket_(ticket), receiver_(std::move(receiver)) {}

    std::weak_ptr<detail::PendingTable<T>> table_;
    std::string key_;
    std::uint64_t ticket_ = 0;
    runtime::OneshotReceiver<T> receiver_;
};

// A table of waiting askers, keyed by text. A key holds one asker (expect)
// or a list of them (join), answered all at once in the order they came.
template <typename T>
class PendingReplies {
public:
    explicit PendingReplies(std::string_view lock_text)
        : table_(std::make_shared<detail::PendingTable<T>>(lock_text)) {}

    PendingReplies(const PendingReplies&) = delete;
    PendingReplies& operator=(const PendingReplies&) = delete;

    std::string_view lock_text() const { return table_->lock_text(); }

    // Enrols the only asker under `key`. An asker already there is dropped
    // and learns runtime::kReplyDroppedText.
    core::Result<PendingReply<T>> expect(std::string key) { return enrol(std::move(key), true); }

    // Enrols one more asker under `key`, after those already there.
    core::Result<PendingReply<T>> join(std::string key) { return enrol(std::move(key), false); }

    // Takes every asker under `key` out of the table, for the caller to
    // answer (or drop) once the lock is released.
    core::Result<std::vector<runtime::OneshotSender<T>>> take(std::string_view key) {
        return table_->with([&](detail::PendingSlots<T>& slots) {
            std::vector<runtime::OneshotSender<T>> senders;
            const auto found = slots.waiting.find(std::string(key));
            if (found == slots.waiting.end()) return senders;
            for (auto& entry : found->second) senders.push_back(std::move(entry.sender));
            slots.waiting.erase(found);
            return senders;
        });
    }

    // Answers every asker under `key` with `reply` and takes them out; how
    // many were waiting. An asker that has already given up is skipped.
    core::Result<std::size_t> answer(std::string_view key, const T& reply) {
        auto senders = take(key);
        if (!senders) return senders.take_error();
        for (auto& sender : *senders) {
            // A receiver that is gone is not an error: its asker gave up.
            static_cast<void>(sender.send(reply));
        }
        return senders->size();
    }

    // Takes every asker under `key` out unanswered; each learns
    // runtime::kReplyDroppedText.
    core::Status drop(std::string_view key) {
        auto senders = take(key);
        if (!senders) return senders.take_error();
        return {};
    }

    // How many askers wait under `key`, and how many keys have askers; 0 when
    // the lock cannot be taken.
    std::size_t waiting(std::string_view key) {
        std::size_t count = 0;
        table_->try_with([&](detail::PendingSlots<T>& slots) {
            const auto found = slots.waiting.find(std::string(key));
            if (found != slots.waiting.end()) count = found->second.size();
        });
        return count;
    }
    std::size_t size() {
        std::size_t count = 0;
        table_->try_with([&](detail::PendingSlots<T>& slots) { count = slots.waiting.size(); });
        return count;
    }

private:
    core::Result<PendingReply<T>> enrol(std::string key, bool alone) {
        auto oneshot = runtime::make_oneshot<T>();
        std::vector<detail::PendingEntry<T>> displaced;  // dropped after the lock
        auto ticket = table_->with([&](detail::PendingSlots<T>& slots) {
            auto& entries = slots.waiting[key];
            if (alone) displaced.swap(entries);
            const std::uint64_t issued = ++slots.last_ticket;
            entries.push_back(detail::PendingEntry<T>{issued, std::move(oneshot.sender)});
            return issued;
        });
        if (!ticket) return ticket.take_error();
        return PendingReply<T>(table_, std::move(key), *ticket, std::move(oneshot.receiver));
    }

    // Shared with the askers' guards, which may outlive a wait's caller.
    std::shared_ptr<detail::PendingTable<T>> table_;
};

}  // namespace popup
