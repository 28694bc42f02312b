// Outcome<T>: a value, or a failure that carries the HTTP status it is
// answered with.
//
// Work on chart windows and on the files and decks they draw for (readiness
// waits, window requests, chart sessions, commits) fails with a status and a
// text that the local HTTP API answers unchanged and a front-end command
// hands on as its text. Keeping both from the start means no layer in
// between has to guess a status from a message.
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace chart_channel {

struct Failure {
    int status = 500;
    std::string message;
    bool operator==(const Failure&) const = default;
};

template <typename T>
class [[nodiscard]] Outcome {
public:
    Outcome(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}
    template <typename U = T>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Outcome> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Failure>)
    Outcome(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const Failure& error() const { assert(!ok()); return std::get<1>(state_); }
    Failure take_error() { assert(!ok()); return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Failure> state_;
};

struct Done {};
using Status = Outcome<Done>;

}  // namespace chart_channel
