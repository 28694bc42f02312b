/*
 * Turns a double into the text that a spreadsheet number-format code shows for it. `format` picks
 * one section of the code by the value's sign, then sends it to the general form, the date path or
 * the number path. Numbers are turned into decimal digits by `to_dec`, cut to the wanted places by
 * `round_dec` and laid out by `fixed_dec`, which `scientific` also uses for its mantissa. Dates
 * are parsed into parts first and written from a count of whole seconds. The helpers work on the
 * magnitude alone, so a minus sign is settled in `format` or by the literals of a negative
 * section.
 */
#include "model/numfmt.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace sheetloom_model::numfmt {
namespace numfmt_detail {

// ---------------------------------------------------------------------------
// Decimal values. Rounding works on the shortest decimal text that reads
// back as the double, not on the binary value, so 2.5 rounds to 3 and 1.005
// to 1.01 as a spreadsheet user reads them; percent and thousands scaling
// move the decimal point instead of multiplying, so 0.145 as a percent is
// the tie 14.5 and not 14.499999999999998.

// value = 0.digits × 10^exp; `digits` has no leading zero and is empty for 0.
struct Dec {
  // 0.145 is held as "145" with `exp` 0, and 1200 as "12" with `exp` 4. Scaling by a power of ten
  // changes only `exp`.
  std::string digits;
  int exp = 0;
};

// Expects a magnitude: zero, negative, infinite and NaN input all give the empty digits that stand
// for 0. Otherwise the shortest scientific text is taken apart, so 0.145 is written as 1.45e-01
// and becomes digits "145".
Dec to_dec(double v) {
  Dec d;
  if (!(v > 0) || !std::isfinite(v)) return d;
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e_at = text.find('e');
  for (char c : text.substr(0, e_at)) {
    if (c != '.') d.digits.push_back(c);
  }
  int e10 = 0;
  std::string_view exp_text = text.substr(e_at + 1);
  // `from_chars` accepts a minus sign but no plus, so the plus of e+20 has to go first or the
  // exponent would stay 0.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), e10);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // The text has one digit before its point while `Dec` has none, which makes the exponent one
  // larger: 1.45e-01 becomes 0.145 × 10^0.
  d.exp = e10 + 1;
  return d;
}

// The value rounded half away from zero to `decimals` places, as integer
// digits (no leading zero; empty for 0) and exactly `decimals` fraction digits.
struct Rounded {
  // Empty for values below 1, so that a section such as #.00 can show no leading zero; `fixed_dec`
  // and `general` add zeros where they want them.
  std::string int_digits;
  std::string frac_digits;
};

// Cuts the digit string at the last wanted place and looks at the one digit after the cut. For
// 1.005 at 2 decimals, `kept` is 3, the units are "100" and the next digit is 5, so they become
// "101", which splits into "1" and "01". `decimals` must not be negative.
Rounded round_dec(const Dec& d, int decimals) {
  // Keep the digits down to 10^-decimals; `kept` can be negative when the
  // value lies wholly below that place.
  const long kept = static_cast<long>(d.exp) + decimals;
  std::string units;  // the rounded value in units of 10^-decimals
  // A negative `kept` means the value is below a tenth of the last place, so it rounds to 0. At
  // `kept` 0 the first digit still decides: 0.5 at 0 decimals has no kept digits, yet rounds up to
  // 1.
  if (!d.digits.empty() && kept >= 0) {
    const std::size_t n = static_cast<std::size_t>(kept);
    units = d.digits.substr(0, std::min(n, d.digits.size()));
    // Digits are stored without trailing zeros, so 1200 arrives as "12" and needs two zeros to
    // fill its four places.
    if (units.size() < n) units.append(n - units.size(), '0');
    if (n < d.digits.size() && d.digits[n] >= '5') {
      std::size_t i = units.size();
      while (i > 0 && units[i - 1] == '9') units[--i] = '0';
      // All kept digits were nines, or there were none: 9.99 at 1 decimal goes from "99" to "00"
      // and then to "100", read as 10.0.
      if (i == 0) {
        units.insert(units.begin(), '1');
      } else {
        ++units[i - 1];
      }
    }
  }
  const std::size_t dec = static_cast<std::size_t>(decimals);
  // The split below needs at least `dec` digits: 0.05 at 2 decimals has the units "5", padded to
  // "05".
  if (units.size() < dec) units.insert(0, dec - units.size(), '0');
  Rounded r;
  r.int_digits = units.substr(0, units.size() - dec);
  r.frac_digits = units.substr(units.size() - dec);
  std::size_t lead = 0;
  while (lead < r.int_digits.size() && r.int_digits[lead] == '0') ++lead;
  // Zeros kept from values such as 0.05 at 0 decimals, or from a missing whole part, must not
  // count as digits when `fixed_dec` pads and groups.
  r.int_digits.erase(0, lead);
  return r;
}

// Both views point at string literals, so the struct can be copied and returned freely.
struct Separators {
  std::string_view group = ",";
  std::string_view decimal = ".";
};

// ---------------------------------------------------------------------------
// Text helpers.

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only; other bytes have to match exactly.
bool equals_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t utf8_length(char lead) {
  // Continuation bytes and bytes from 0xF8 up count as one, so a caller that steps by this length
  // moves on even through malformed text.
  const auto b = static_cast<unsigned char>(lead);
  if (b >= 0xF0 && b < 0xF8) return 4;
  if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
  if (b >= 0xC0) return 2;
  return 1;
}

// One character (a whole UTF-8 sequence, cut at the end of `s`) from `at`.
std::string_view char_at(std::string_view s, std::size_t at) {
  return s.substr(at, std::min(utf8_length(s[at]), s.size() - at));
}

// Separators by the language part of a tag; anything but a known two-letter
// language reads as English.
constexpr unsigned pair_key(char a, char b) {
  return static_cast<unsigned>(static_cast<unsigned char>(a)) << 8 | static_cast<unsigned char>(b);
}

template <std::size_t N>
constexpr bool has_pair(const char (&list)[N], unsigned key) {
  // Steps by two so that a match can't straddle two entries, and stops before the terminating NUL.
  // A list therefore needs an even number of letters.
  for (std::size_t i = 0; i + 1 < N; i += 2) {
    if (pair_key(list[i], list[i + 1]) == key) return true;
  }
  return false;
}

Separators separators_for(std::optional<std::string_view> lang) {
  if (!lang) return {};
  std::string_view tag = *lang;
  // Only the part before the first separator counts: de-DE and de_AT both read as "de", which
  // gives 1.234,5.
  const std::size_t cut = tag.find_first_of("_-");
  if (cut != std::string_view::npos) tag = tag.substr(0, cut);
  if (tag.size() != 2) return {};
  const unsigned key = pair_key(lower(tag[0]), lower(tag[1]));
  static constexpr char kSpaceComma[] = "ruukbekkfrplcssksvfinbnnnobgltlvethuuzhykaaz";
  static constexpr char kPointComma[] = "deesitptnldatrelroidsrhrslvi";
  // The group separator is a no-break space, two bytes in UTF-8, which is why separators are
  // strings and not single characters.
  if (has_pair(kSpaceComma, key)) return {"\u00A0", ","};
  if (has_pair(kPointComma, key)) return {".", ","};
  return {};
}

// ---------------------------------------------------------------------------
// Sections.

// The first three sections and how many there are; a fourth (text) section
// is never used.
struct Sections {
  // Views into the caller's code, which must stay alive while they are in use.
  std::array<std::string_view, 3> first;
  // Counts sections past the third as well, though these aren't stored; `format` only asks whether
  // there are one, two, or at least three.
  std::size_t count = 0;
};

// Cuts at semicolons outside quotes, brackets and backslash escapes, so the one in "a;b" written
// in quotes stays inside its section. The last section is pushed even when empty, which makes
// `count` at least 1.
Sections split_sections(std::string_view code) {
  Sections out;
  auto push = [&out](std::string_view section) {
    if (out.count < out.first.size()) out.first[out.count] = section;
    ++out.count;
  };
  std::size_t start = 0;
  bool quoted = false;
  bool bracket = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quoted) {
      if (c == '"') quoted = false;
    } else if (bracket) {
      if (c == ']') bracket = false;
    } else if (c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == ';') {
      push(code.substr(start, i - start));
      start = i + 1;
    }
  }
  push(code.substr(start));
  return out;
}

// ---------------------------------------------------------------------------
// Number sections.

std::vector<Tok> tokenize(std::string_view s) {
  // Each token uses up at least one byte of the section, so this reserve covers the whole loop.
  std::vector<Tok> toks;
  toks.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    switch (c) {
      case '"': {
        const std::size_t end = s.find('"', i + 1);
        // An unclosed quote runs to the end of the section; an unclosed bracket below is treated
        // the same way.
        const std::size_t stop = end == std::string_view::npos ? s.size() : end;
        toks.emplace_back(Tok::Literal{std::string(s.substr(i + 1, stop - i - 1))});
        i = stop == s.size() ? stop : stop + 1;
        continue;
      }
      case '\\':
        if (i + 1 < s.size()) {
          // Takes a whole UTF-8 character, so an escaped multi-byte symbol isn't split into stray
          // bytes.
          const std::string_view ch = char_at(s, i + 1);
          toks.emplace_back(Tok::Literal{std::string(ch)});
          i += 1 + ch.size();
        } else {
          ++i;
        }
        continue;
      case '0':
      case '#':
      case '?':
        toks.emplace_back(Tok::Digit{c});
        break;
      case '.':
        toks.emplace_back(Tok::Point{});
        break;
      case ',':
        toks.emplace_back(Tok::Comma{});
        break;
      case '%':
        toks.emplace_back(Tok::Percent{});
        break;
      case '_':
        // The underscore asks for a gap as wide as the next character; plain text shows one space
        // and drops that character.
        toks.emplace_back(Tok::Literal{" "});
        i += 1 + (i + 1 < s.size() ? char_at(s, i + 1).size() : 0);
        continue;
      case '*':
        // The fill character after an asterisk has no width to fill here, so both are dropped.
        i += 1 + (i + 1 < s.size() ? char_at(s, i + 1).size() : 0);
        continue;
      case '@':
        break;
      case '[': {
        const std::size_t end = s.find(']', i + 1);
        const std::size_t stop = end == std::string_view::npos ? s.size() : end;
        const std::string_view inner = s.substr(i + 1, stop - i - 1);
        if (!inner.empty() && inner.front() == '$') {
          // Currency brackets show the text between the dollar sign and the first hyphen: [$€-407]
          // gives €. With no hyphen the whole rest is the symbol. Other brackets, such as [Red],
          // leave no token.
          const std::string_view symbol = inner.substr(1, inner.find('-', 1) - 1);
          if (!symbol.empty()) toks.emplace_back(Tok::Literal{std::string(symbol)});
        }
        i = stop == s.size() ? stop : stop + 1;
        continue;
      }
      default: {
        const std::string_view ch = char_at(s, i);
        // Each ordinary character becomes a token of its own, which lets `find_exponent` look for
        // the E and its sign as separate literals.
        toks.emplace_back(Tok::Literal{std::string(ch)});
        i += ch.size();
        continue;
      }
    }
    ++i;
  }
  return toks;
}

bool is_digit(const Tok& t) { return t.is<Tok::Digit>(); }

// Dereferences without a check, so callers must have tested the token with `is_digit`.
char placeholder(const Tok& t) { return t.get_if<Tok::Digit>()->placeholder; }

bool is_literal(const Tok& t, std::string_view text) {
  const auto* lit = t.get_if<Tok::Literal>();
  return lit && lit->text == text;
}

// The text of the tokens outside the digit run: literals as written, percent
// as "%", everything else as nothing.
void append_plain(std::string& out, std::span<const Tok> toks, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (const auto* lit = toks[i].get_if<Tok::Literal>()) {
      out += lit->text;
    } else if (toks[i].is<Tok::Percent>()) {
      out += '%';
    }
  }
}

// Lays out one number, with `first` and `last` as the positions of the first and last digit
// placeholder. The order matters: percent and thousands scaling move the decimal point before
// rounding, then zeros are padded or trimmed, and grouping comes last because it counts the final
// digits. `value` is taken by copy since the scaling changes it.
std::string fixed_dec(std::span<const Tok> toks, std::size_t first, std::size_t last, std::string_view group,
                      std::string_view decimal, Dec value) {
  bool percent = false;
  // Several percent signs still scale only once, though `append_plain` writes each one that lies
  // outside the digit run.
  for (const Tok& t : toks) percent = percent || t.is<Tok::Percent>();
  if (percent && !value.digits.empty()) {
    value.exp += 2;
    // A percent beyond the double range shows as 0, as the binary product
    // would have overflowed.
    if (value.exp > 300 && !std::isfinite(std::strtod(("0." + value.digits + "e" + std::to_string(value.exp)).c_str(), nullptr))) {
      value = Dec{};
    }
  }

  // One past `last` stands for "no point", which leaves the whole run to the integer loop and
  // nothing to the fraction loop.
  std::size_t point = last + 1;
  for (std::size_t i = first; i <= last; ++i) {
    if (toks[i].is<Tok::Point>()) {
      point = i;
      break;
    }
  }
  std::size_t after = last + 1;
  while (after < toks.size() && toks[after].is<Tok::Comma>()) ++after;
  // Each comma directly after the last placeholder divides by a thousand: under 0,, the value
  // 12345678 goes from `exp` 8 to 2 and shows as 12.
  if (!value.digits.empty()) value.exp -= 3 * static_cast<int>(after - last - 1);

  bool grouped = false;
  int int_zeros = 0;
  for (std::size_t i = first; i < point; ++i) {
    const Tok& t = toks[i];
    if (t.is<Tok::Comma>()) grouped = true;
    // A blank between placeholders, as in # ##0, also asks for grouping; the separator written is
    // still `group`, not that blank.
    if (const auto* lit = t.get_if<Tok::Literal>(); lit && trim(lit->text).empty()) grouped = true;
    if (is_digit(t) && placeholder(t) == '0') ++int_zeros;
  }
  int decimals = 0;
  int frac_zeros = 0;
  for (std::size_t i = point; i <= last && point <= last; ++i) {
    if (!is_digit(toks[i])) continue;
    ++decimals;
    if (placeholder(toks[i]) == '0') ++frac_zeros;
  }

  Rounded r = round_dec(value, decimals);
  // Only 0 placeholders force digits: 7 under 000 shows as 007, while under ### it stays 7.
  if (r.int_digits.size() < static_cast<std::size_t>(int_zeros)) {
    r.int_digits.insert(0, static_cast<std::size_t>(int_zeros) - r.int_digits.size(), '0');
  }
  // Optional trailing zeros go, down to the number of 0 placeholders: 1.5 under 0.00# rounds to
  // "500" and is cut back to "50".
  std::size_t frac_len = r.frac_digits.size();
  while (frac_len > static_cast<std::size_t>(frac_zeros) && r.frac_digits[frac_len - 1] == '0') --frac_len;
  r.frac_digits.resize(frac_len);

  std::string out;
  out.reserve(r.int_digits.size() * 2 + frac_len + 16);
  append_plain(out, toks, 0, first);
  if (grouped) {
    const std::size_t n = r.int_digits.size();
    for (std::size_t i = 0; i < n; ++i) {
      // Counts from the right: with four digits a separator goes before index 1, where three
      // remain, giving 1,234.
      if (i > 0 && (n - i) % 3 == 0) out += group;
      out += r.int_digits[i];
    }
  } else {
    out += r.int_digits;
  }
  // With no fraction digit left the decimal separator is dropped too, so 5 under 0.## shows as 5.
  if (!r.frac_digits.empty()) {
    out += decimal;
    out += r.frac_digits;
  }
  append_plain(out, toks, last + 1, toks.size());
  return out;
}

// Where the exponent of a scientific section sits: the "E" literal, its
// sign, and the digit placeholders after the sign.
struct Exponent {
  std::size_t e_at = 0;
  bool plus = false;
  std::size_t digits_from = 0;
  std::size_t digits_to = 0;  // one past the last exponent placeholder
};

// Accepts the first E only if a placeholder stands before it and a sign and a placeholder follow.
// For 0.00E+00 the E is token 4 and the exponent placeholders are tokens 6 up to 8. Anything else
// gives nothing, and the E is then handled as ordinary text.
std::optional<Exponent> find_exponent(const std::vector<Tok>& toks) {
  std::size_t e_at = 0;
  while (e_at < toks.size() && !is_literal(toks[e_at], "E") && !is_literal(toks[e_at], "e")) ++e_at;
  if (e_at == 0 || e_at + 2 >= toks.size()) return std::nullopt;
  bool digit_before = false;
  for (std::size_t i = 0; i < e_at; ++i) digit_before = digit_before || is_digit(toks[i]);
  const bool plus = is_literal(toks[e_at + 1], "+");
  if (!digit_before || (!plus && !is_literal(toks[e_at + 1], "-")) || !is_digit(toks[e_at + 2])) {
    return std::nullopt;
  }
  std::size_t to = e_at + 2;
  while (to < toks.size() && is_digit(toks[to])) ++to;
  return Exponent{e_at, plus, e_at + 2, to};
}

// Splits the value into a mantissa and a power of ten, then lets `fixed_dec` write the mantissa.
// `x` must come from `find_exponent` on the same tokens: the two scans below have no bounds test
// and rely on its promise of a placeholder before the E.
std::string scientific(const std::vector<Tok>& toks, const Exponent& x, Separators sep, double v) {
  const std::span<const Tok> mantissa_toks = std::span(toks).first(x.e_at);
  std::size_t first = 0;
  while (!is_digit(mantissa_toks[first])) ++first;
  std::size_t last = mantissa_toks.size() - 1;
  while (!is_digit(mantissa_toks[last])) --last;

  int decimals = 0;
  int whole = 0;
  bool past_point = false;
  for (const Tok& t : mantissa_toks) {
    if (t.is<Tok::Point>()) past_point = true;
    if (is_digit(t)) ++(past_point ? decimals : whole);
  }
  // The number of whole placeholders is the step of the exponent: ##0.0E+0 allows only multiples
  // of three.
  const int k = whole == 0 ? 1 : whole;
  int zeros = 0;
  for (std::size_t i = x.digits_from; i < x.digits_to; ++i) zeros += placeholder(toks[i]) == '0' ? 1 : 0;

  Dec m = to_dec(v);
  int e = 0;
  if (!m.digits.empty()) {
    e = m.exp - 1;
    m.exp = 1;
    // Rounding may carry into a second digit: 9.996 under 0.00E+00 would show 10.00. Storing it as
    // 0.9996 with the exponent raised by one makes `fixed_dec` round it to 1.00, giving 1.00E+01.
    if (round_dec(m, decimals).int_digits == "10") {
      m.exp = 0;
      ++e;
    }
    // The second remainder keeps the shift from 0 to `k` - 1 for negative exponents. With `k` 3,
    // 0.5 has `e` -1, so the shift is 2 and the result is 500 with exponent -3; 12345 has `e` 4,
    // shift 1, and shows as 12.3E+3 under ##0.0E+0.
    const int shift = ((e % k) + k) % k;
    m.exp += shift;
    e -= shift;
  }

  std::string out = fixed_dec(mantissa_toks, first, last, sep.group, sep.decimal, m);
  out += toks[x.e_at].get_if<Tok::Literal>()->text;
  // A negative exponent shows its minus whichever sign the code has; a positive one gets a plus
  // only for E+.
  if (e < 0) {
    out += '-';
  } else if (x.plus) {
    out += '+';
  }
  const std::string digits = std::to_string(e < 0 ? -static_cast<long>(e) : static_cast<long>(e));
  if (digits.size() < static_cast<std::size_t>(zeros)) out.append(static_cast<std::size_t>(zeros) - digits.size(), '0');
  out += digits;
  append_plain(out, toks, x.digits_to, toks.size());
  return out;
}

// ---------------------------------------------------------------------------
// The General form: ten significant digits, or a short scientific form for
// very large and very small values.

std::string general(double v, Separators sep) {
  // Zero must leave early: it has no digits, and the scientific branch below would otherwise take
  // it.
  if (v == 0) return "0";
  const Dec d = to_dec(v);
  std::string out;
  if (v >= 1e-9 && v < 1e11) {
    const int magnitude = d.exp - 1;  // floor(log10 v)
    // Decimals shrink as the whole part grows: 1234.5 has magnitude 3 and gets 6. The cap of 10
    // limits small values, so 0.05 gets 10 and not 11; eleven-digit values get none.
    const int decimals = std::min(std::max(9 - magnitude, 0), 10);
    const Rounded r = round_dec(d, decimals);
    out = r.int_digits.empty() ? "0" : r.int_digits;
    std::size_t frac_len = r.frac_digits.size();
    while (frac_len > 0 && r.frac_digits[frac_len - 1] == '0') --frac_len;
    if (frac_len > 0) {
      out += sep.decimal;
      out.append(r.frac_digits, 0, frac_len);
    }
    return out;
  }
  Dec m = d;
  int e = m.exp - 1;
  m.exp = 1;
  Rounded r = round_dec(m, 5);
  // The same carry as in `scientific`: 9.999999e11 would show as 10.00000E11 and becomes
  // 1.00000E12. The fraction's zeros are kept here, and a positive exponent has no plus.
  if (r.int_digits == "10") {
    m.exp = 0;
    ++e;
    r = round_dec(m, 5);
  }
  out = r.int_digits;
  out += sep.decimal;
  out += r.frac_digits;
  out += 'E';
  out += std::to_string(e);
  return out;
}

// ---------------------------------------------------------------------------
// Date and time sections, on the 1900 date system: serial 1 is 1 January
// 1900, serial 60 the 29 February 1900 that spreadsheets keep, serial 0 the
// "0 January 1900" they show, and the fraction is the time of day.

enum class DateCode : std::uint8_t {
  Literal,
  Year2,
  Year4,
  Day,
  Day2,
  DayAbbr,
  DayName,
  Month,
  Month2,
  MonthAbbr,
  MonthName,
  MonthLetter,
  // The first pass of `date_parts` doesn't produce the two minute codes; its second pass turns
  // Month and Month2 into them.
  Minute,
  Minute2,
  Hour,
  Hour2,
  Second,
  Second2,
  AmPm,
  AP,
  // The elapsed codes count from serial 0 and don't wrap: 1.5 shows as 36 hours.
  ElapsedHours,
  ElapsedMinutes,
  ElapsedSeconds,
};

struct DatePart {
  DateCode code = DateCode::Literal;
  std::string text;  // a literal's text; A/P's two letters as written
  int width = 1;     // elapsed codes: digits to pad to
};

// Elapsed hours count too, so the mm of [h]:mm reads as minutes.
bool is_hour(DateCode c) { return c == DateCode::Hour || c == DateCode::Hour2 || c == DateCode::ElapsedHours; }
bool is_second(DateCode c) {
  return c == DateCode::Second || c == DateCode::Second2 || c == DateCode::ElapsedSeconds;
}

// The length of the run of `c` (in any case) that starts at `at`.
std::size_t run_length(std::string_view s, std::size_t at, char c) {
  std::size_t n = 0;
  while (at + n < s.size() && lower(s[at + n]) == c) ++n;
  return n;
}

// Whether the section holds a date or time code outside quotes, escapes and
// brackets other than the elapsed-time ones: a cheap test before the parse.
bool has_date_code(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    switch (lower(s[i])) {
      case '"': {
        const std::size_t end = s.find('"', i + 1);
        if (end == std::string_view::npos) return false;
        i = end;
        break;
      }
      case '\\':
      case '_':
      case '*':
        // Skips a single byte. If the character is longer, its other bytes are above ASCII and
        // match no case here.
        ++i;
        break;
      case '[': {
        const std::size_t end = s.find(']', i + 1);
        const std::string_view inner = s.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
        const char first = inner.empty() ? '\0' : lower(inner.front());
        // Only a bracket made of one repeated letter is a time code: [hh] is, [Red] and [hm] are
        // not.
        if ((first == 'h' || first == 'm' || first == 's') && run_length(inner, 0, first) == inner.size()) return true;
        if (end == std::string_view::npos) return false;
        i = end;
        break;
      }
      case 'y':
      case 'd':
      case 'm':
      case 'h':
      case 's':
        return true;
      case 'a':
        // A lone "a" is ordinary text, so both full spellings are tried.
        if (equals_nocase(s.substr(i, 5), "am/pm") || equals_nocase(s.substr(i, 3), "a/p")) return true;
        break;
      default:
        break;
    }
  }
  return false;
}

// The section's date and time codes, or nothing when it holds none and so is
// a number section.
std::optional<std::vector<DatePart>> date_parts(std::string_view s) {
  // Works in two passes: the first splits the text into codes and literals and reads each m or mm
  // as a month, the second changes some of these to minutes once their neighbours are known.
  std::vector<DatePart> parts;
  bool any = false;
  auto literal = [&](std::string_view text) {
    // Neighbouring literals are joined, so a run of plain characters makes one part.
    if (!parts.empty() && parts.back().code == DateCode::Literal) {
      parts.back().text += text;
    } else {
      parts.push_back({DateCode::Literal, std::string(text)});
    }
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const char lc = lower(c);
    if (c == '"') {
      const std::size_t end = s.find('"', i + 1);
      const std::size_t stop = end == std::string_view::npos ? s.size() : end;
      literal(s.substr(i + 1, stop - i - 1));
      i = stop == s.size() ? stop : stop + 1;
    } else if (c == '\\' || c == '_' || c == '*') {
      const std::size_t len = i + 1 < s.size() ? char_at(s, i + 1).size() : 0;
      if (c == '\\') literal(s.substr(i + 1, len));
      if (c == '_') literal(" ");
      i += 1 + len;
    } else if (c == '[') {
      const std::size_t end = s.find(']', i + 1);
      const std::size_t stop = end == std::string_view::npos ? s.size() : end;
      const std::string_view inner = s.substr(i + 1, stop - i - 1);
      const char first = inner.empty() ? '\0' : lower(inner.front());
      if ((first == 'h' || first == 'm' || first == 's') && run_length(inner, 0, first) == inner.size()) {
        const DateCode code = first == 'h'   ? DateCode::ElapsedHours
                              : first == 'm' ? DateCode::ElapsedMinutes
                                             : DateCode::ElapsedSeconds;
        // The number of letters is the least width, capped at 16: [hh] shows 5 hours as 05.
        parts.push_back({code, {}, static_cast<int>(std::min<std::size_t>(inner.size(), 16))});
        any = true;
      } else if (!inner.empty() && inner.front() == '$') {
        const std::string_view symbol = inner.substr(1, inner.find('-', 1) - 1);
        if (!symbol.empty()) literal(symbol);
      }
      i = stop == s.size() ? stop : stop + 1;
    } else if (equals_nocase(s.substr(i, 5), "am/pm")) {
      parts.push_back({DateCode::AmPm, {}});
      any = true;
      i += 5;
    } else if (equals_nocase(s.substr(i, 3), "a/p")) {
      // Keeps the two letters as written, so a/p shows lower case and A/P upper case.
      parts.push_back({DateCode::AP, std::string{s[i], s[i + 2]}});
      any = true;
      i += 3;
    } else if (lc == 'y' || lc == 'd' || lc == 'm' || lc == 'h' || lc == 's') {
      const std::size_t n = run_length(s, i, lc);
      DateCode code = DateCode::Literal;
      switch (lc) {
        case 'y':
          code = n <= 2 ? DateCode::Year2 : DateCode::Year4;
          break;
        case 'd':
          code = n == 1 ? DateCode::Day : n == 2 ? DateCode::Day2 : n == 3 ? DateCode::DayAbbr : DateCode::DayName;
          break;
        case 'm':
          // Five letters mean the initial alone; four, or six and more, give the full name.
          code = n == 1   ? DateCode::Month
                 : n == 2 ? DateCode::Month2
                 : n == 3 ? DateCode::MonthAbbr
                 : n == 5 ? DateCode::MonthLetter
                          : DateCode::MonthName;
          break;
        case 'h':
          code = n == 1 ? DateCode::Hour : DateCode::Hour2;
          break;
        default:
          code = n == 1 ? DateCode::Second : DateCode::Second2;
          break;
      }
      parts.push_back({code, {}});
      any = true;
      i += n;
    } else {
      const std::string_view ch = char_at(s, i);
      literal(ch);
      i += ch.size();
    }
  }
  if (!any) return std::nullopt;

  // "m" and "mm" are minutes right after an hour or right before a second.
  std::optional<DateCode> previous;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    DatePart& part = parts[p];
    if (part.code == DateCode::Literal) continue;
    if (part.code == DateCode::Month || part.code == DateCode::Month2) {
      // Literals are passed over on both sides, and only the nearest code counts. In yyyy-mm-dd
      // hh:mm the first mm stands between a year and a day and stays a month, while the last
      // follows an hour. In mm:ss it is the second after it that decides.
      bool minute = previous && is_hour(*previous);
      for (std::size_t q = p + 1; q < parts.size() && !minute; ++q) {
        if (parts[q].code == DateCode::Literal) continue;
        minute = is_second(parts[q].code);
        break;
      }
      if (minute) part.code = part.code == DateCode::Month ? DateCode::Minute : DateCode::Minute2;
    }
    // Stores the code after any change, so in h:mm:mm the last mm follows a minute, not an hour,
    // and stays a month.
    previous = part.code;
  }
  return parts;
}

struct CivilDate {
  long year = 1900;
  int month = 1;
  int day = 0;
};

// Days from 1970-01-01 to a proleptic Gregorian date.
CivilDate civil_from_days(long z) {
  // Moves day 0 to 1 March of year 0, so that each counted year ends with February and the leap
  // day falls last.
  z += 719468;
  // Counts whole 400-year cycles of 146097 days, rounding down for negative days as well.
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. Day 31 of the year gives month 1 and day 1, which is 1 April.
  const long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year.
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

CivilDate date_of_serial(long serial) {
  if (serial == 0) return {1900, 1, 0};
  // Handled by itself because no calendar day matches it: serial 59 is 28 February and serial 61
  // is 1 March.
  if (serial == 60) return {1900, 2, 29};
  // 1900-01-01 is day -25567 of the Unix epoch; serials after the phantom
  // leap day are one ahead of the calendar.
  return civil_from_days(serial - (serial < 60 ? 25568 : 25569));
}

constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                      "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};

void append_number(std::string& out, long n, int width) {
  const std::string digits = std::to_string(n);
  if (digits.size() < static_cast<std::size_t>(width)) out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  out += digits;
}

// The largest serial a spreadsheet shows as a date: 31 December 9999.
constexpr double kLastSerial = 2958465;

// Rounds to whole seconds once, up front, so date, clock and elapsed codes agree with each other:
// 1.75 becomes 151200 seconds, which is serial 1 at 18:00. Negative, NaN and too large values give
// an empty text.
std::string format_date(const std::vector<DatePart>& parts, double value) {
  if (!(value >= 0) || value >= kLastSerial + 1) return {};
  // Times show to the nearest second, carrying into the day.
  const long seconds_total = std::lround(value * 86400.0);
  const long serial = seconds_total / 86400;
  // Tested again because rounding can carry the last seconds of 31 December 9999 into a day past
  // the limit.
  if (serial > static_cast<long>(kLastSerial)) return {};
  const long second_of_day = seconds_total % 86400;
  const CivilDate date = date_of_serial(serial);
  // Serial 1 counts as a Sunday, which puts serial 61, 1 March 1900, on its calendar Thursday: 67
  // % 7 is 4.
  const int weekday = static_cast<int>((serial + 6) % 7);
  bool twelve_hour = false;
  // One AM/PM or A/P code anywhere in the section switches all its clock hours to the twelve-hour
  // form.
  for (const DatePart& p : parts) twelve_hour = twelve_hour || p.code == DateCode::AmPm || p.code == DateCode::AP;
  const long hour = second_of_day / 3600;
  const bool pm = hour >= 12;
  long clock_hour = hour;
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  if (twelve_hour) clock_hour = hour % 12 == 0 ? 12 : hour % 12;

  std::string out;
  for (const DatePart& p : parts) {
    switch (p.code) {
      case DateCode::Literal:
        out += p.text;
        break;
      case DateCode::Year2:
        append_number(out, date.year % 100, 2);
        break;
      case DateCode::Year4:
        append_number(out, date.year, 4);
        break;
      case DateCode::Day:
      case DateCode::Day2:
        append_number(out, date.day, p.code == DateCode::Day ? 1 : 2);
        break;
      case DateCode::DayAbbr:
        out += kDays[static_cast<std::size_t>(weekday)].substr(0, 3);
        break;
      case DateCode::DayName:
        out += kDays[static_cast<std::size_t>(weekday)];
        break;
      case DateCode::Month:
      case DateCode::Month2:
        append_number(out, date.month, p.code == DateCode::Month ? 1 : 2);
        break;
      case DateCode::MonthAbbr:
        out += kMonths[static_cast<std::size_t>(date.month - 1)].substr(0, 3);
        break;
      case DateCode::MonthName:
        out += kMonths[static_cast<std::size_t>(date.month - 1)];
        break;
      case DateCode::MonthLetter:
        out += kMonths[static_cast<std::size_t>(date.month - 1)].front();
        break;
      case DateCode::Minute:
      case DateCode::Minute2:
        append_number(out, second_of_day / 60 % 60, p.code == DateCode::Minute ? 1 : 2);
        break;
      case DateCode::Hour:
      case DateCode::Hour2:
        append_number(out, clock_hour, p.code == DateCode::Hour ? 1 : 2);
        break;
      case DateCode::Second:
      case DateCode::Second2:
        append_number(out, second_of_day % 60, p.code == DateCode::Second ? 1 : 2);
        break;
      case DateCode::AmPm:
        out += pm ? "PM" : "AM";
        break;
      case DateCode::AP:
        // The first stored letter is for the morning, the second for noon onwards.
        out += p.text[pm ? 1 : 0];
        break;
      case DateCode::ElapsedHours:
        append_number(out, seconds_total / 3600, p.width);
        break;
      case DateCode::ElapsedMinutes:
        append_number(out, seconds_total / 60, p.width);
        break;
      case DateCode::ElapsedSeconds:
        append_number(out, seconds_total, p.width);
        break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------

// A section's text, and whether it shows the value at all: a section of
// only literals ("N/A") gets no sign.
struct SectionText {
  std::string text;
  bool numeric = true;
};

// Chooses between plain literals, scientific and fixed layout. `v` must already be a magnitude,
// since `to_dec` reads a negative value as 0.
SectionText format_section(std::string_view section, Separators sep, double v) {
  const std::vector<Tok> toks = tokenize(section);
  std::size_t first = 0;
  while (first < toks.size() && !is_digit(toks[first])) ++first;
  if (first == toks.size()) {
    std::string text;
    for (const Tok& t : toks) {
      if (const auto* lit = t.get_if<Tok::Literal>()) text += lit->text;
    }
    return {std::string(trim(text)), false};
  }
  // Tested before the fixed layout, which would take the exponent's placeholders for further
  // digits of the number.
  if (const auto exponent = find_exponent(toks)) return {scientific(toks, *exponent, sep, v)};
  std::size_t last = toks.size() - 1;
  while (!is_digit(toks[last])) --last;
  return {fixed_dec(toks, first, last, sep.group, sep.decimal, to_dec(v))};
}

}  // namespace numfmt_detail

std::string format(std::string_view code, std::optional<std::string_view> lang, double value) {
  using namespace numfmt_detail;
  // Infinity and NaN have no digits to show and give an empty text.
  if (!std::isfinite(value)) return {};
  const Sections sections = split_sections(code);
  std::string_view section = sections.first[0];
  bool sign = false;
  // Only a code with a single section gets an automatic minus. With two or more, the negative
  // section supplies its own marks: -1.5 under 0.0;(0.0) shows as (1.5). Zero uses the first
  // section unless there is a third.
  if (sections.count == 1) {
    sign = value < 0;
  } else if (value < 0) {
    section = sections.first[1];
  } else if (value == 0 && sections.count >= 3) {
    section = sections.first[2];
  }
  const Separators sep = separators_for(lang);
  const double v = std::fabs(value);

  std::string text;
  const std::string_view trimmed = trim(section);
  // Tested before the others, so an empty code shows numbers in the general form.
  if (trimmed.empty() || equals_nocase(trimmed, "General")) {
    text = general(v, sep);
  } else if (has_date_code(section)) {
    // A date has no sign of its own; spreadsheets show no date for a
    // negative serial.
    if (value < 0) return {};
    const auto parts = date_parts(section);
    return parts ? format_date(*parts, v) : std::string();
  } else {
    SectionText shown = format_section(section, sep, v);
    // Returns before the sign is added, so a negative value under a section of only literals shows
    // just those literals.
    if (!shown.numeric) return shown.text;
    text = std::string(trim(shown.text));
  }
  // The minus goes before the whole text, literals included: -5 under $0.00 shows as -$5.00.
  if (sign && !text.empty()) text.insert(0, 1, '-');
  return text;
}

// Entry point for callers that hold tokens already. `first` and `last` are inclusive and should be
// the first and last digit placeholders; a range that is reversed or runs past the tokens gives an
// empty text. The sign is dropped, so the caller has to show it, and a value that isn't finite is
// laid out as 0.
std::string fixed(const std::vector<Tok>& toks, std::size_t first, std::size_t last, std::string_view group,
                  std::string_view decimal, double value) {
  using namespace numfmt_detail;
  if (first > last || last >= toks.size()) return {};
  return fixed_dec(toks, first, last, group, decimal, to_dec(std::isfinite(value) ? std::fabs(value) : 0.0));
}

}  // namespace sheetloom_model::numfmt
