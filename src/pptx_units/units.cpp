/*
 * Turns what a caller wrote into one stored form, or into an error that quotes the input. Lengths
 * take two routes: a JSON number is scaled as pixels, while a string is split into number and unit
 * by string_length, read by parse_decimal and scaled by emu_of. Both routes stay in double until
 * length checks that the value is finite and round_saturated makes it an integer. Font sizes share
 * number_of and the rounding but are held to a range first; colours are handled purely as text.
 */
#include "pptx_units/units.h"

#include "core/json.h"
#include "core/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace pptx::units {
namespace {

constexpr double emu_per_pixel = 9525;

// A decimal number: an optional sign, then digits with at most one point,
// digits on at least one side of it. No exponent: a letter ends the number.
std::optional<double> parse_decimal(std::string_view text) {
    // The sign is taken off by hand because std::from_chars accepts no leading plus. A second
    // sign, as in "+-5", then fails the digit check.
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Only the first point splits the text, so "1.2.3" leaves "2.3" as the fraction and is refused
    // for its point.
    const std::size_t point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    auto all_digits = [](std::string_view part) {
        return part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if ((whole.empty() && fraction.empty()) || !all_digits(whole) || !all_digits(fraction)) return std::nullopt;

    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    // std::from_chars leaves the value untouched here, so it has to be set. A nonzero digit before
    // the point means overflow; the infinity is turned into an error later, by length.
    if (error == std::errc::result_out_of_range) {
        // Too large for a double, or too small to tell from zero.
        const bool large = whole.find_first_not_of('0') != std::string_view::npos;
        value = large ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<double> emu_of(double number, std::string_view unit, std::int64_t reference) {
    if (unit.empty() || unit == "px") return number * emu_per_pixel;
    if (unit == "pt") return number * 12700;
    if (unit == "in" || unit == "\"") return number * 914400;
    if (unit == "cm") return number * 360000;
    if (unit == "mm") return number * 360000 / 10;
    if (unit == "emu") return number;
    // Half of a reference of 12192000, written "50%", is 6096000.
    if (unit == "%") return number / 100 * static_cast<double>(reference);
    return std::nullopt;
}

// Halves away from zero, clamped to the 64-bit range. The caller checked
// that the value is finite.
std::int64_t round_saturated(double value) {
    const double rounded = std::round(value);
    // 2^63 is exact as a double; every double below it fits.
    constexpr double limit = 9223372036854775808.0;
    // The largest 64-bit integer has no exact double, so the test is against 2^63 itself. -2^63 is
    // exact and may reach the cast; casting anything outside the range would be undefined.
    if (rounded >= limit) return std::numeric_limits<std::int64_t>::max();
    if (rounded < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

double number_of(const core::Json& value) {
    // Unsigned comes first so that values above the signed maximum are read at their full width.
    // Integers beyond 2^53 may lose their last digits in the double.
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    return value.get<double>();
}

core::Result<double> string_length(const std::string& given, std::int64_t reference, std::string_view name) {
    const std::string text = core::ascii_lower(core::trim_unicode_whitespace(given));
    // The number is the longest run of digits, signs and points; min covers text with no unit,
    // where the search finds nothing. "2 in" gives "2" and "in", while "1e3px" gives "1" and the
    // unknown unit "e3px".
    const std::size_t number_end = std::min(text.find_first_not_of("0123456789+-."), text.size());
    const std::optional<double> number = parse_decimal(std::string_view(text).substr(0, number_end));
    if (!number) {
        return core::fail(
            "{} \"{}\" is not a length; use a number of px or e.g. \"2in\", \"72pt\", \"3cm\", \"50%\".", name, given);
    }
    const std::string_view unit = core::trim_unicode_whitespace(std::string_view(text).substr(number_end));
    const std::optional<double> emu = emu_of(*number, unit, reference);
    if (!emu) return core::fail("{}: unknown unit \"{}\"; use px, pt, in, cm, mm, emu or %.", name, unit);
    return *emu;
}

}  // namespace

core::Result<std::int64_t> length(const core::Json& value, std::int64_t reference, std::string_view name) {
    double emu = 0;
    if (value.is_number()) {
        emu = number_of(value) * emu_per_pixel;
    } else if (value.is_string()) {
        emu = TRY(string_length(value.get_ref<const std::string&>(), reference, name));
    } else {
        return core::fail("{} must be a number (px) or a string like \"2in\".", name);
    }
    // Scaling can overflow a double, and infinity times a zero reference is NaN. Both are refused
    // here, whereas large finite values saturate.
    if (!std::isfinite(emu)) return core::fail("{} is not finite", name);
    return round_saturated(emu);
}

core::Result<std::int64_t> centipoints(const core::Json& value, std::string_view name) {
    if (!value.is_number()) return core::fail("{} must be a number of points", name);
    const double points = number_of(value);
    // Written as a negated range so that NaN is refused too. The check precedes rounding, so 0.999
    // fails and 10.5 becomes 1050.
    if (!(points >= 1 && points <= 4000)) {
        // The shortest decimal that reads back as the same number: 0.5, 4001, -3.
        char shortest[32];
        // The shortest form of a double needs at most 24 characters. std::to_chars writes no
        // terminating NUL, so the view's length comes from the returned pointer.
        const auto printed = std::to_chars(shortest, shortest + sizeof shortest, points);
        return core::fail("{} {} is outside 1\u20134000 pt", name, std::string_view(shortest, printed.ptr - shortest));
    }
    return round_saturated(points * 100);
}

core::Result<std::string> hex_color(std::string_view text) {
    std::string_view digits = core::trim_unicode_whitespace(text);
    while (digits.starts_with('#')) digits.remove_prefix(1);
    std::string color;
    // Short form doubles each digit: "#abc" becomes "aabbcc", then "AABBCC". Any other length
    // leaves the colour empty, which the check below refuses.
    if (digits.size() == 3) {
        for (const char c : digits) color.append(2, c);
    } else if (digits.size() == 6) {
        color = digits;
    }
    const bool hex = !color.empty() && std::all_of(color.begin(), color.end(), [](char c) { return core::hex_digit_value(c) >= 0; });
    if (!hex) return core::fail("color \"{}\" must be a hex color like #1B7A6E", text);
    for (char& c : color) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return color;
}

}  // namespace pptx::units
