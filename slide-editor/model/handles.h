// Two ways the model holds a value on the heap while staying a plain value:
// `Shared<T>`, a reference-counted handle that copies its value before a
// change when another holder shares it (slides and masters), and `Box<T>`,
// an owned value that is cloned with its holder (a chart inside a shape).
#pragma once

#include <memory>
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

}  // namespace sheetloom_model
