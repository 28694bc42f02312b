/*
 * Reads the TOML values that carry no delimiters of their own: booleans, numbers, dates and times.
 * scan_scalar tries the two words first, then looks for the digits and mark that open a date or a
 * time, and otherwise takes the whole run of literal characters as a number. The helpers work on
 * the text and plain offsets, with 0 standing for failure where an offset is returned. The cursor
 * moves once a value has been accepted, so a refused one leaves it at the value's start.
 */
#include "toml_edit/scalars.h"

#include "core/text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <cstdint>

namespace toml_edit::detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length is compared before any character is read, so callers may ask about offsets near or
// past the end and simply get false.
bool digits_at(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!is_digit(text[pos + i])) return false;
    }
    return true;
}

// Does no checks of its own: callers run digits_at over the same two characters first.
int two_digits(std::string_view text, std::size_t pos) { return (text[pos] - '0') * 10 + (text[pos + 1] - '0'); }

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table, so it must already be within 1 to 12; scan_date_time tests that
    // earlier in the same condition.
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// The characters a number or a date is made of; the grammar is checked on
// the run as a whole.
bool is_literal_char(char c) {
    // Letters are let in wholesale so that 0xFF, 1e5 and inf stay in one piece, and so that 12abc
    // is refused as a whole instead of being read as 12 with a rest.
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '+' || c == '-' ||
           c == '.' || c == ':';
}

// Digits of `base` with single underscores between them, nothing else.
bool is_digit_run(std::string_view text, int base) {
    // With an underscore ruled out at the end, the look at text[i + 1] below stays within the
    // text.
    if (text.empty() || text.front() == '_' || text.back() == '_') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            if (text[i + 1] == '_') return false;
            continue;
        }
        const int value = core::hex_digit_value(c);
        // A digit too large for the base fails here: 8 in an octal number gives 8 >= 8.
        if (value < 0 || value >= base) return false;
    }
    return true;
}

std::string without_underscores(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != '_') out += c;
    }
    return out;
}

// HH:MM:SS with an optional fraction at `pos`; the offset past it, or 0.
std::size_t time_end(std::string_view text, std::size_t pos) {
    // The order matters: compare throws when its offset lies past the end, and each digits_at
    // before it proves that the text reaches that far.
    if (!digits_at(text, pos, 2) || text.compare(pos + 2, 1, ":") != 0 || !digits_at(text, pos + 3, 2) ||
        text.compare(pos + 5, 1, ":") != 0 || !digits_at(text, pos + 6, 2)) {
        return 0;
    }
    // 60 is allowed as a second for leap seconds.
    if (two_digits(text, pos) > 23 || two_digits(text, pos + 3) > 59 || two_digits(text, pos + 6) > 60) return 0;
    std::size_t end = pos + 8;
    if (text.compare(end, 1, ".") == 0) {
        const std::size_t fraction = end + 1;
        end = fraction;
        while (end < text.size() && is_digit(text[end])) ++end;
        // A point needs at least one digit after it, so "07:32:00." is refused.
        if (end == fraction) return 0;
    }
    return end;
}

// Z or an offset +HH:MM at `pos`; the offset past it, or `pos` when there
// is none, or 0 when it is malformed.
std::size_t zone_end(std::string_view text, std::size_t pos) {
    // Returning `pos` for a missing offset cannot be confused with the 0 for failure, since a date
    // and a time come before it.
    if (pos >= text.size()) return pos;
    if (text[pos] == 'Z' || text[pos] == 'z') return pos + 1;
    if (text[pos] != '+' && text[pos] != '-') return pos;
    if (!digits_at(text, pos + 1, 2) || text.compare(pos + 3, 1, ":") != 0 || !digits_at(text, pos + 4, 2)) return 0;
    if (two_digits(text, pos + 1) > 23 || two_digits(text, pos + 4) > 59) return 0;
    return pos + 6;
}

// A date, a date with a time (and an offset), or a time, checked and kept
// as text.
core::Result<core::Json> scan_date_time(Cursor& cursor) {
    // Relies on scan_scalar having seen either two digits and a colon or four digits and a dash.
    // For "1979-05-27 07:32:00Z" at offset 0 the date ends at 10, the time at 19 and the zone at
    // 20. A time without a date takes no zone: in "07:32:00Z" the Z is left over and fails the
    // last check.
    const std::string_view text = cursor.text();
    const std::size_t begin = cursor.pos();
    std::size_t end = 0;
    if (text.compare(begin + 2, 1, ":") == 0) {
        end = time_end(text, begin);
    } else {
        // Four digits are known to stand here, so stoi can neither throw nor overflow.
        const int year = std::stoi(std::string(text.substr(begin, 4)));
        const bool date = text.compare(begin + 4, 1, "-") == 0 && digits_at(text, begin + 5, 2) &&
                          text.compare(begin + 7, 1, "-") == 0 && digits_at(text, begin + 8, 2);
        const int month = date ? two_digits(text, begin + 5) : 0;
        if (date && month >= 1 && month <= 12 && two_digits(text, begin + 8) >= 1 &&
            two_digits(text, begin + 8) <= days_in_month(year, month)) {
            // Reached for real calendar days only: 2023-02-29 has 29 > 28, which leaves `end` at 0
            // and so ends in the error.
            end = begin + 10;
            // The time may follow after T, t or a blank.
            const bool separator = text.compare(end, 1, "T") == 0 || text.compare(end, 1, "t") == 0 ||
                                   (text.compare(end, 1, " ") == 0 && digits_at(text, end + 1, 2));
            // A blank counts only with two digits after it; otherwise a date followed by a blank
            // and a comment would be taken for a broken time.
            if (separator) {
                end = time_end(text, end + 1);
                if (end != 0) end = zone_end(text, end);
            }
        }
    }
    if (end == 0 || (end < text.size() && is_literal_char(text[end]))) return cursor.error("invalid date or time");
    cursor.seek(end);
    return std::string(text.substr(begin, end - begin));
}

// Expects a literal whose grammar number_value has already checked.
core::Json float_value(std::string_view literal) {
    // from_chars accepts a leading minus but neither a plus nor underscores, so "+1_000.5" is
    // passed on as "1000.5".
    const std::string digits = without_underscores(literal[0] == '+' ? literal.substr(1) : literal);
    const char* const first = digits.data();
    const char* const last = first + digits.size();
    double value = 0;
    if (std::from_chars(first, last, value).ec != std::errc::result_out_of_range) return value;
    // Beyond a double's range: too large reads as infinity (null), too small
    // as zero. A wider read tells which, unless even that overflows, which
    // only an exponent of thousands of digits' worth does.
    long double wide = 0;
    if (std::from_chars(first, last, wide).ec == std::errc::result_out_of_range) {
        const std::size_t exponent = digits.find_first_of("eE");
        wide = exponent == std::string::npos || digits[exponent + 1] != '-' ? HUGE_VALL : 0;
    }
    // The literal did not fit a double, so its size against 1 tells the two cases apart: 1e400
    // gives null, 1e-400 gives zero.
    if (std::fabs(wide) >= 1) return nullptr;
    // The sign survives the underflow: -1e-400 reads as -0.0.
    return digits[0] == '-' ? -0.0 : 0.0;
}

core::Result<core::Json> number_value(Cursor& cursor, std::string_view literal, std::size_t begin) {
    const auto invalid = [&] { return cursor.error_at(begin, fmt::format("invalid number {}", literal)); };
    const bool sign = literal[0] == '+' || literal[0] == '-';
    // A lone sign leaves this empty, which the digit check on the whole part then refuses.
    const std::string_view body = literal.substr(sign ? 1 : 0);
    if (body == "inf" || body == "nan") return core::Json(nullptr);
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
        const int base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
        // Prefixed integers take no sign, but unlike decimal ones they may have leading zeros.
        if (sign || !is_digit_run(body.substr(2), base)) return invalid();
        const std::string digits = without_underscores(body.substr(2));
        std::int64_t value = 0;
        // The target is signed, so 0xFFFFFFFFFFFFFFFF is out of range and not -1.
        if (std::from_chars(digits.data(), digits.data() + digits.size(), value, base).ec != std::errc()) {
            return cursor.error_at(begin, fmt::format("integer {} is out of range", literal));
        }
        return core::Json(value);
    }
    // Decimal: a whole part without leading zeros, then a fraction, an
    // exponent, both or neither.
    const std::size_t point = body.find('.');
    const std::size_t exponent = body.find_first_of("eE");
    // npos is the largest offset, so min picks whichever mark exists, and substr takes the whole
    // body when neither does. In 6.02e23 the point is at 1 and the exponent at 4: the whole part
    // is "6", the fraction "02" and the power "23".
    const std::string_view whole = body.substr(0, std::min(point, exponent));
    if (!is_digit_run(whole, 10) || (whole.size() > 1 && whole[0] == '0')) return invalid();
    if (point == std::string_view::npos && exponent == std::string_view::npos) {
        // The minus stays with the digits because -9223372036854775808 fits while its magnitude
        // alone does not.
        const std::string digits = without_underscores(literal[0] == '+' ? literal.substr(1) : literal);
        std::int64_t value = 0;
        if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc()) {
            return cursor.error_at(begin, fmt::format("integer {} is out of range", literal));
        }
        return core::Json(value);
    }
    // A point after the exponent, as in 1e2.5, is refused before the length is computed, which
    // would otherwise wrap round.
    if (point != std::string_view::npos &&
        (point > exponent || !is_digit_run(body.substr(point + 1, exponent - point - 1), 10))) {
        return invalid();
    }
    if (exponent != std::string_view::npos) {
        std::string_view power = body.substr(exponent + 1);
        if (!power.empty() && (power[0] == '+' || power[0] == '-')) power.remove_prefix(1);
        if (!is_digit_run(power, 10)) return invalid();
    }
    return float_value(literal);
}

}  // namespace

core::Result<core::Json> scan_scalar(Cursor& cursor) {
    const std::string_view text = cursor.text();
    const std::size_t begin = cursor.pos();
    for (const std::string_view word : {"true", "false"}) {
        // The character after the word must not continue it, so "trueish" goes on to be refused as
        // a number.
        if (cursor.looking_at(word) && !is_literal_char(cursor.peek(word.size()))) {
            cursor.advance(word.size());
            return core::Json(word == "true");
        }
    }
    // Dates and times must be tried before the run below, which also accepts '-' and ':' but would
    // stop at the blank between a date and its time.
    if (digits_at(text, begin, 4) && text.compare(begin + 4, 1, "-") == 0) return scan_date_time(cursor);
    if (digits_at(text, begin, 2) && text.compare(begin + 2, 1, ":") == 0) return scan_date_time(cursor);
    std::size_t end = begin;
    while (end < text.size() && is_literal_char(text[end])) ++end;
    if (end == begin) return cursor.error("expected a value");
    const std::string_view literal = text.substr(begin, end - begin);
    auto value = TRY(number_value(cursor, literal, begin));
    cursor.seek(end);
    return value;
}

}  // namespace toml_edit::detail
