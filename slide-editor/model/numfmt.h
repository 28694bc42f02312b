// Spreadsheet number format codes as charts carry them ("General", "0%",
// "#,##0.00", "0.00E+00", "d/m/yyyy", sections, currency brackets), turned
// into the texts of axis and data labels. A subset of the spreadsheet
// grammar: what it does not know is shown as literal text or ignored, and
// formatting never fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/one_of.h"

namespace sheetloom_model::numfmt {

namespace tok_kinds {
struct Literal {
  std::string text;  // may be empty: `""` or a padding character
  friend bool operator==(const Literal&, const Literal&) = default;
};
struct Digit {
  char placeholder = '0';  // '0' forces a digit, '#' and '?' are optional
  friend bool operator==(const Digit&, const Digit&) = default;
};
struct Point : Marker {};
struct Comma : Marker {};
struct Percent : Marker {};
}  // namespace tok_kinds

// One token of a format section.
struct Tok : OneOf<tok_kinds::Literal, tok_kinds::Digit, tok_kinds::Point, tok_kinds::Comma, tok_kinds::Percent> {
  using Literal = tok_kinds::Literal;
  using Digit = tok_kinds::Digit;
  using Point = tok_kinds::Point;
  using Comma = tok_kinds::Comma;
  using Percent = tok_kinds::Percent;
  using OneOf::OneOf;
};

// The text of `value` in the format `code`, with the separators of the
// language tag ("de-DE", "fr_FR"; absent reads as English). A value that is
// not finite gives the empty text.
std::string format(std::string_view code, std::optional<std::string_view> lang, double value);

// The digit part of a section: `toks[first]` and `toks[last]` are its first
// and last digit placeholders; literals and percent signs around them are
// kept. `value` is not negative. `group` and `decimal` are UTF-8 texts of one
// character each.
std::string fixed(const std::vector<Tok>& toks, std::size_t first, std::size_t last, std::string_view group,
                  std::string_view decimal, double value);

}  // namespace sheetloom_model::numfmt
