// Three ways the model holds a value on the heap while staying a plain value:
// `Shared<T>`, a reference-counted handle that copies its value before a
// change when another holder shares it (slides and masters), `Box<T>`, an
// owned value that is cloned with its holder (a chart inside a shape), and
// `OptionalBox<T>`, an optional member kept out of line (a run's effects).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace sheetloom_model {

// Copy on write. Copies of a handle share one value (the count is atomic, so
// holders on several threads may read it at once); `write` gives this holder
// its own copy first when the value is shared, so a change through one holder
// never shows through another. A handle always holds a value, also after a
// move (a move copies the handle).
template <class T>
class Shared {
 public:
  Shared() : value_(std::make_shared<T>()) {}
  explicit Shared(T value) : value_(std::make_shared<T>(std::move(value))) {}
  Shared(const Shared&) = default;
  Shared(Shared&& other) noexcept : value_(other.value_) {}
  Shared& operator=(const Shared&) = default;
  Shared& operator=(Shared&& other) noexcept {
    value_ = other.value_;
    return *this;
  }

  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  const T& read() const { return *value_; }

  // This holder's own value, copied first when another holder shares it.
  // Like any change to a value, it must not race with copies of this same
  // handle object.
  T& write() {
    if (value_.use_count() != 1) value_ = std::make_shared<T>(std::as_const(*value_));
    return *value_;
  }

  bool shares_with(const Shared& other) const { return value_ == other.value_; }

  friend bool operator==(const Shared& a, const Shared& b) { return a.shares_with(b) || *a.value_ == *b.value_; }

 private:
  std::shared_ptr<T> value_;  // never null
};

// An owned heap value with value semantics: copying the holder clones it,
// comparing compares the values. A moved-from box holds nothing; it may be
// assigned, copied, compared or destroyed, but not read.
template <class T>
class Box {
 public:
  Box() : value_(std::make_unique<T>()) {}
  explicit Box(T value) : value_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Box(Box&& other) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) *this = Box(other);
    return *this;
  }
  Box& operator=(Box&& other) noexcept = default;

  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.value_ || !b.value_) return a.value_ == b.value_;
    return *a.value_ == *b.value_;
  }

 private:
  std::unique_ptr<T> value_;
};

// An optional value on the heap, read and written as a std::optional. A
// record that every run or shape carries but few set (a run's outline or
// shadow) costs one pointer while absent instead of its full size, so the
// records stay small to allocate, move and copy. A moved-from holder is
// empty.
template <class T>
class OptionalBox {
 public:
  OptionalBox() = default;
  OptionalBox(std::nullopt_t) {}
  // From anything a T is made of, as a std::optional takes it.
  template <class U = T>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, OptionalBox> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
             !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>>)
  OptionalBox(U&& value) : value_(std::make_unique<T>(std::forward<U>(value))) {}
  OptionalBox(const std::optional<T>& value) : value_(value ? std::make_unique<T>(*value) : nullptr) {}
  OptionalBox(std::optional<T>&& value) : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
  OptionalBox(const OptionalBox& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  OptionalBox(OptionalBox&& other) noexcept = default;
  OptionalBox& operator=(const OptionalBox& other) {
    if (this == &other) return *this;
    if (!other.value_) value_.reset();
    else if (value_) *value_ = *other.value_;
    else value_ = std::make_unique<T>(*other.value_);
    return *this;
  }
  OptionalBox& operator=(OptionalBox&& other) noexcept = default;
  OptionalBox& operator=(std::nullopt_t) {
    value_.reset();
    return *this;
  }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return value_ != nullptr; }

  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }
  T& value() {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  const T& value() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  template <class U>
  T value_or(U&& fallback) const {
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() { value_.reset(); }

  // What the held value takes beside the holder: its size when set, else 0.
  // Readers charge it to their budget along with the record.
  std::size_t out_of_line_bytes() const { return value_ ? sizeof(T) : 0; }

  // A copy as a std::optional, for code that takes one.
  std::optional<T> as_optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

  friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
    if (!a.value_ || !b.value_) return a.value_ == b.value_;
    return *a.value_ == *b.value_;
  }
  friend bool operator==(const OptionalBox& a, std::nullopt_t) { return !a.value_; }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace sheetloom_model
