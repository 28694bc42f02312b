/*
 * Turns a number literal into an integer where one fits, else a double or null. The sign is split
 * off first, so the digits are read as an unsigned magnitude and the sign is applied last. Decimal
 * and hex integers share whole_number for choosing the type. from_chars reports the same error for
 * too large and too small, so overflows looks at the digits to choose between null and zero.
 */
#include "json5/numbers.h"

#include "core/text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace json5::detail {
namespace {

core::Json whole_number(std::uint64_t magnitude, bool negative) {
    constexpr auto kMaxSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (magnitude <= kMaxSigned) return static_cast<std::int64_t>(magnitude);
        return magnitude;
    }
    if (magnitude <= kMaxSigned) return -static_cast<std::int64_t>(magnitude);
    // 9223372036854775808 has no positive int64_t to negate, so the minimum is returned directly;
    // a magnitude one larger becomes a double.
    if (magnitude == kMaxSigned + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<double>(magnitude);
}

core::Json hex_number(std::string_view digits, bool negative) {
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, 16);
    // 0x10000000000000000 does not fit and goes on to the loop, which yields 18446744073709551616
    // as a double.
    if (error == std::errc()) return whole_number(magnitude, negative);
    double value = 0;  // beyond 64 bits: as large a double as the digits say
    for (const char c : digits) value = value * 16 + core::hex_digit_value(c);
    return negative ? -value : value;
}

// Whether a decimal literal that a double cannot hold is too large (rather
// than too small): its first significant digit stands above the units.
bool overflows(std::string_view literal) {
    const std::size_t exponent_at = literal.find_first_of("eE");
    long exponent = 0;
    if (exponent_at != std::string_view::npos) {
        std::string_view text = literal.substr(exponent_at + 1);
        // from_chars accepts a minus sign but no plus.
        if (!text.empty() && text[0] == '+') text.remove_prefix(1);
        if (std::from_chars(text.data(), text.data() + text.size(), exponent).ec != std::errc()) {
            return !text.starts_with('-');  // an exponent beyond `long` decides alone
        }
    }
    const std::string_view mantissa = literal.substr(0, exponent_at);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first_significant = mantissa.find_first_not_of("0.");
    if (first_significant == std::string_view::npos) return false;
    // The place is 3 for 123.4, 1 for 5, 0 for .5 and -2 for 0.001. So 1e400 sums to 401 and is
    // too large, while 1e-400 sums to -399 and is too small.
    const long place = first_significant < point ? static_cast<long>(point - first_significant)
                                                  : -static_cast<long>(first_significant - point - 1);
    return place + exponent > 0;
}

}  // namespace

core::Json number_value(std::string_view literal) {
    bool negative = false;
    if (literal[0] == '+' || literal[0] == '-') {
        negative = literal[0] == '-';
        literal.remove_prefix(1);
    }
    if (literal == "Infinity" || literal == "NaN") return nullptr;
    if (literal.starts_with("0x") || literal.starts_with("0X")) return hex_number(literal.substr(2), negative);
    const char* const first = literal.data();
    const char* const last = first + literal.size();
    if (literal.find_first_of(".eE") == std::string_view::npos) {
        std::uint64_t magnitude = 0;
        // An integer beyond 64 bits falls through and is read as a double.
        if (std::from_chars(first, last, magnitude).ec == std::errc()) return whole_number(magnitude, negative);
    }
    double value = 0;
    if (std::from_chars(first, last, value).ec == std::errc::result_out_of_range) {
        if (overflows(literal)) return nullptr;
        // Too small reads as zero, and the sign still applies: -1e-400 gives -0.0.
        value = 0;
    }
    return negative ? -value : value;
}

}  // namespace json5::detail
