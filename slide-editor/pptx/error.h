// The reader's one error type and the value-or-error it returns.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace sheetloom_pptx {

// A failure of the presentation reader: a kind and the message that the
// kind's display text wraps ("not a PPTX file: {}", …).
struct PptxError {
  enum class Kind { NotAPackage, Unsupported, WriteFailed, MalformedXml, OutOfMemory };

  Kind kind = Kind::NotAPackage;
  std::string message;

  static PptxError not_a_package(std::string message) { return {Kind::NotAPackage, std::move(message)}; }
  static PptxError malformed_xml(std::string message) { return {Kind::MalformedXml, std::move(message)}; }
  // The deck needed more memory than the process could get; the message
  // is shown as it stands.
  static PptxError out_of_memory() { return {Kind::OutOfMemory, "not enough memory to read the deck"}; }

  // "not a PPTX file: …", "unsupported: …", "write failed: …", "malformed XML: …";
  // out of memory shows its message alone.
  std::string display() const;

  friend bool operator==(const PptxError&, const PptxError&) = default;
};

// A value of T or the error that stopped it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(PptxError error) : state_(std::in_place_index<1>, std::move(error)) {}
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const PptxError& error() const { assert(!ok()); return std::get<1>(state_); }

 private:
  std::variant<T, PptxError> state_;
};

}  // namespace sheetloom_pptx
