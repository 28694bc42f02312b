/*
 * Parses semantic versions, writes them back as text and orders them. parse_semver hands the text
 * to parse_parts, which cuts it from the right into build metadata, pre-release and the three
 * numbers, and wraps any failure with the full input. compare_precedence relies on what parsing
 * guarantees, above all that numeric pre-release identifiers have no leading zeros, so a SemVer
 * filled in by hand must keep to the same rules.
 */
#include "app_config/semver.h"

#include <algorithm>
#include <limits>

namespace app_config {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto dot = text.find('.');
        // Empty parts are kept: "1..2" gives "1", "" and "2", and empty text gives one empty part.
        // The callers rely on this to refuse stray dots.
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

// One of MAJOR, MINOR, PATCH; the error is only the reason.
core::Result<std::uint64_t> parse_number(std::string_view text, std::string_view what) {
    if (!all_digits(text)) return core::fail("{} must be a number", what);
    if (text.size() > 1 && text.front() == '0') return core::fail("{} has a leading zero", what);
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value never wraps. At 1844674407370955161 a next digit of 5
        // still fits and gives the 64-bit maximum; a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return core::fail("{} is too large", what);
        }
        value = value * 10 + digit;
    }
    return value;
}

core::Result<std::vector<std::string>> parse_identifiers(std::string_view text, std::string_view what,
                                                         bool numbers_checked) {
    std::vector<std::string> identifiers;
    for (const auto part : split_dots(text)) {
        if (part.empty()) return core::fail("{} has an empty identifier", what);
        if (!std::all_of(part.begin(), part.end(), is_identifier_char)) {
            return core::fail("{} identifier \"{}\" has a character outside [0-9A-Za-z-]", what, part);
        }
        // Applies to pre-release identifiers only: "01" is refused there, while "0" and "01a"
        // pass, and build metadata may hold "001".
        if (numbers_checked && all_digits(part) && part.size() > 1 && part.front() == '0') {
            return core::fail("{} identifier \"{}\" has a leading zero", what, part);
        }
        identifiers.emplace_back(part);
    }
    return identifiers;
}

core::Result<SemVer> parse_parts(std::string_view text) {
    SemVer version;
    // The "+" must be cut off first, since build metadata may contain "-". "1.2.3-rc-1.4+b-7"
    // gives build "b-7", then splits at the first remaining "-" into "1.2.3" and the identifiers
    // "rc-1" and "4".
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        const auto build = text.substr(plus + 1);
        // Run only for its checks; the build text is stored whole because precedence never looks
        // at its parts.
        TRY(parse_identifiers(build, "build metadata", false));
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = TRY(parse_identifiers(text.substr(dash + 1), "pre-release", true));
        text = text.substr(0, dash);
    }
    const auto core_parts = split_dots(text);
    if (core_parts.size() != 3) return core::fail("expected MAJOR.MINOR.PATCH");
    version.major = TRY(parse_number(core_parts[0], "major"));
    version.minor = TRY(parse_number(core_parts[1], "minor"));
    version.patch = TRY(parse_number(core_parts[2], "patch"));
    return version;
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    const bool a_numeric = all_digits(a);
    const bool b_numeric = all_digits(b);
    if (a_numeric && b_numeric) {
        // No leading zeros, so the longer number is the larger one.
        if (a.size() != b.size()) return a.size() <=> b.size();
        // At equal length, text order of digits is numeric order. Comparing text avoids a
        // conversion, so identifiers too long for 64 bits still rank correctly.
        return a.compare(b) <=> 0;
    }
    // Numeric identifiers rank below those with letters or hyphens: "99" comes before "alpha".
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

core::Result<SemVer> parse_semver(std::string_view text) {
    auto parsed = parse_parts(text);
    if (!parsed.ok()) return core::fail("invalid semantic version \"{}\": {}", text, parsed.error());
    return parsed;
}

std::string to_string(const SemVer& version) {
    std::string text = fmt::format("{}.{}.{}", version.major, version.minor, version.patch);
    for (std::size_t i = 0; i < version.pre_release.size(); ++i) {
        // The first identifier follows "-", later ones ".", so a parsed version is written back
        // exactly as it was read.
        text += i == 0 ? '-' : '.';
        text += version.pre_release[i];
    }
    if (!version.build.empty()) text += "+" + version.build;
    return text;
}

// Build metadata takes no part, so "1.0.0+1" and "1.0.0+2" compare equal here although their texts
// differ.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
    if (const auto c = a.major <=> b.major; c != 0) return c;
    if (const auto c = a.minor <=> b.minor; c != 0) return c;
    if (const auto c = a.patch <=> b.patch; c != 0) return c;
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // A release ranks above any of its pre-releases.
        return a.pre_release.empty() <=> b.pre_release.empty();
    }
    const auto common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    }
    // When all shared identifiers are equal, the longer list ranks higher: "1.0.0-alpha" comes
    // before "1.0.0-alpha.1".
    return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace app_config
