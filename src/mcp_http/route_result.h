// RouteResult<T>: a value, or the (status, text) failure a route answers.
//
// Route bodies and the services they call (readiness waits, window requests,
// body readers) pass failures up with their HTTP status attached, so the
// route answers them unchanged.
#pragma once

#include "mcp_http/http_message.h"

#include <cassert>
#include <utility>
#include <variant>

namespace mcp_http {

template <typename T>
class [[nodiscard]] RouteResult {
public:
    RouteResult(RouteError error) : state_(std::in_place_index<1>, std::move(error)) {}
    template <typename U = T>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, RouteResult> &&
                 !std::is_same_v<std::remove_cvref_t<U>, RouteError>)
    RouteResult(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const RouteError& error() const { assert(!ok()); return std::get<1>(state_); }
    RouteError take_error() { assert(!ok()); return std::get<1>(std::move(state_)); }

private:
    std::variant<T, RouteError> state_;
};

struct Done {};
using RouteStatus = RouteResult<Done>;

}  // namespace mcp_http

// As TRY, for RouteResult: passes the (status, text) failure up.
#define ROUTE_TRY(expression)                                   \
    ({                                                          \
        auto _route_result = (expression);                      \
        if (!_route_result.ok()) return _route_result.take_error(); \
        std::move(_route_result).value();                       \
    })
