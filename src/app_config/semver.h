// Semantic versions (semver.org 2.0.0): the package version of the running
// program and the versions an update feed offers are both held this way, so
// "is the feed newer?" is one comparison with the standard's precedence.
#pragma once

#include "core/result.h"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app_config {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    // Dot-separated identifiers after "-", as written ("rc", "1").
    std::vector<std::string> pre_release;
    // Everything after "+", as written; it never takes part in precedence.
    std::string build;

    // Field-by-field equality, build metadata included.
    bool operator==(const SemVer&) const = default;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" strictly: no leading "v", no
// blanks, no leading zeros in numbers, no empty identifiers, numbers that fit
// 64 bits. The error reads "invalid semantic version \"{text}\": {reason}".
core::Result<SemVer> parse_semver(std::string_view text);

// The version written back in its canonical form.
std::string to_string(const SemVer& version);

// Precedence as the standard defines it: numbers first, then a version with a
// pre-release ranks below the same version without one, identifiers compared
// left to right (numeric ones as numbers and below alphanumeric ones), a
// shorter list below a longer one with the same start. Build metadata is
// ignored, so 1.0.0+a and 1.0.0+b are equivalent.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

inline bool is_newer(const SemVer& candidate, const SemVer& current) {
    return compare_precedence(candidate, current) == std::strong_ordering::greater;
}

}  // namespace app_config
