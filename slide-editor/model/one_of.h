// The model's tagged unions, a record that is exactly one of a few kinds
// with the kinds named inside it (`Fill::NoFill`, `Bullet::Char`), and its
// enumerations that read themselves from XML (`PhType::from_xml`).
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace sheetloom_model {

// Base of a kind that carries no data (`Fill::NoFill`): all of its kind
// are equal.
struct Marker {
  friend bool operator==(const Marker&, const Marker&) = default;
};

// Base of a union record. The derived record names its kinds as member
// aliases and inherits the constructors, so any kind converts to it:
// `Fill fill = Fill::Solid{color};`. Default construction gives the first
// kind. Switch with std::visit over `value`, or test with `is` and `get_if`.
template <class... Kinds>
struct OneOf {
  std::variant<Kinds...> value;

  OneOf() = default;
  template <class Kind>
  requires(std::is_same_v<std::remove_cvref_t<Kind>, Kinds> || ...) OneOf(Kind&& kind)
      : value(std::forward<Kind>(kind)) {}

  template <class Kind>
  bool is() const {
    return std::holds_alternative<Kind>(value);
  }
  template <class Kind>
  const Kind* get_if() const {
    return std::get_if<Kind>(&value);
  }
  template <class Kind>
  Kind* get_if() {
    return std::get_if<Kind>(&value);
  }

  friend bool operator==(const OneOf&, const OneOf&) = default;
};

// Base of an enumeration record: the derived record brings the values into
// its scope (`using enum`) and adds its XML reading, so `Align::Center` and
// `Align::from_xml` both work and a value switches like the enum it holds.
template <class Enum>
struct EnumOf {
  Enum value{};

  constexpr EnumOf(Enum v = Enum{}) : value(v) {}
  constexpr operator Enum() const { return value; }
};

// The value whose XML name, listed in value order, equals the text exactly.
template <class Enum, std::size_t N>
std::optional<Enum> find_xml_name(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace sheetloom_model
