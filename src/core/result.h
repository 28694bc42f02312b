// Result<T>: a value or an error text.
//
// Failures cross module boundaries as values, never as exceptions. The error
// is the plain English (or short lower-case) text that callers show, log or
// branch on, so it is kept exactly as the failing operation wrote it.
//
//     core::Result<Bytes> read(const Path& p) {
//         if (!exists(p)) return core::fail("no such file: {}", p.string());
//         ...
//     }
//     core::Result<void> copy(...) {
//         auto bytes = TRY(read(from));   // returns the error to our caller
//         ...
//         return {};
//     }
#pragma once

#include <fmt/format.h>

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace core {

struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }
inline Error fail(const char* message) { return Error{message}; }

template <typename... Args>
    requires(sizeof...(Args) > 0)
Error fail(fmt::format_string<Args...> format, Args&&... args) {
    return Error{fmt::format(format, std::forward<Args>(args)...)};
}

template <typename T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::decay_t<T>, Error>, "Result<Error> is meaningless");

public:
    using value_type = T;

    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    template <typename U = T>
        requires(std::is_constructible_v<T, U &&> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Result> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Error>)
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(state_); }
    const T& value() const& { assert(ok()); return std::get<0>(state_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    template <typename U>
    T value_or(U&& fallback) const& {
        return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

    const std::string& error() const { assert(!ok()); return std::get<1>(state_).message; }
    Error take_error() { assert(!ok()); return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;

    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    void value() const { assert(ok()); }

    const std::string& error() const { assert(!ok()); return error_.message; }
    Error take_error() { assert(!ok()); return std::move(error_); }

private:
    Error error_;
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace core

// Evaluates a Result; on failure returns its error from the enclosing function,
// otherwise yields the value. Uses a GNU statement expression (GCC and Clang).
#define TRY(expression)                                       \
    ({                                                        \
        auto _try_result = (expression);                      \
        if (!_try_result.ok()) return _try_result.take_error(); \
        std::move(_try_result).value();                       \
    })

// Same for code that must reword the failure: on failure returns
// core::fail(format, error_text).
#define TRY_OR(expression, format)                                         \
    ({                                                                     \
        auto _try_result = (expression);                                   \
        if (!_try_result.ok()) return ::core::fail(format, _try_result.error()); \
        std::move(_try_result).value();                                    \
    })
