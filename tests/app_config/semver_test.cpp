/*
 * Checks how semantic versions are read, written and ranked. Valid texts go through parse_semver
 * into a SemVer, are compared with the expected value as a whole, and go back through to_string,
 * which must give the same text. Refused texts are matched against the full error message, so a
 * change of wording shows up here. Ranking is tested on parsed values through compare_precedence
 * and is_newer, which have to agree with each other.
 */
#include "app_config/semver.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using app_config::parse_semver;
using app_config::SemVer;

TEST(SemVer, reads_every_part_and_writes_it_back_unchanged) {
    struct Case {
        const char* text;
        SemVer expected;
    };
    // 18446744073709551615 is 2^64 - 1, the largest value an unsigned 64-bit part can hold. A
    // leading zero is accepted in build metadata, as in "007", and in a pre-release identifier
    // that has a letter, as in "0a".
    const Case cases[] = {
        {"1.9.9", {1, 9, 9, {}, ""}},
        {"0.0.0", {0, 0, 0, {}, ""}},
        {"10.20.30", {10, 20, 30, {}, ""}},
        {"1.0.0-rc.1", {1, 0, 0, {"rc", "1"}, ""}},
        {"1.0.0-x-y.0.-", {1, 0, 0, {"x-y", "0", "-"}, ""}},
        {"1.0.0+build.007", {1, 0, 0, {}, "build.007"}},
        {"1.0.0-beta+exp.sha-5114f85", {1, 0, 0, {"beta"}, "exp.sha-5114f85"}},
        {"1.0.0-0a.1", {1, 0, 0, {"0a", "1"}, ""}},
        {"18446744073709551615.0.0", {std::numeric_limits<std::uint64_t>::max(), 0, 0, {}, ""}},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_semver(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.text;
        EXPECT_EQ(app_config::to_string(*parsed), c.text);
    }
}

TEST(SemVer, refuses_what_the_standard_does_not_allow) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // 18446744073709551616 is one more than the largest 64-bit value, so it must be refused and
    // not wrap round to 0. In "1.0.0+a+b" only the first plus sign separates; the second is
    // reported as a bad character within the identifier "a+b".
    const Case cases[] = {
        {"1.9", "expected MAJOR.MINOR.PATCH"},
        {"1.9.9.9", "expected MAJOR.MINOR.PATCH"},
        {"", "expected MAJOR.MINOR.PATCH"},
        {"v1.9.9", "major must be a number"},
        {" 1.9.9", "major must be a number"},
        {"1.9.9 ", "patch must be a number"},
        {"01.9.9", "major has a leading zero"},
        {"1.09.9", "minor has a leading zero"},
        {"1..9", "minor must be a number"},
        {"1.9.-1", "patch must be a number"},
        {"18446744073709551616.0.0", "major is too large"},
        {"1.0.0-", "pre-release has an empty identifier"},
        {"1.0.0-rc..1", "pre-release has an empty identifier"},
        {"1.0.0-rc.01", "pre-release identifier \"01\" has a leading zero"},
        {"1.0.0-rc_1", "pre-release identifier \"rc_1\" has a character outside [0-9A-Za-z-]"},
        {"1.0.0+", "build metadata has an empty identifier"},
        {"1.0.0+a+b", "build metadata identifier \"a+b\" has a character outside [0-9A-Za-z-]"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_semver(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_EQ(parsed.error(), fmt::format("invalid semantic version \"{}\": {}", c.text, c.reason));
    }
}

TEST(SemVer, precedence_follows_the_standard_chain) {
    // Each ranks strictly below the next.
    const char* chain[] = {"0.9.99",           "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta",       "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                           "1.0.0",            "1.9.9",        "1.9.10",        "1.10.0-rc.1",
                           "1.10.0",           "2.0.0",        "10.0.0"};
    // Compares neighbours only: 15 entries give 14 pairs, and i + 1 stays inside the array.
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        const auto lower = parse_semver(chain[i]).value();
        const auto higher = parse_semver(chain[i + 1]).value();
        EXPECT_TRUE(app_config::is_newer(higher, lower)) << chain[i + 1] << " > " << chain[i];
        EXPECT_FALSE(app_config::is_newer(lower, higher)) << chain[i] << " < " << chain[i + 1];
        EXPECT_EQ(app_config::compare_precedence(lower, higher), std::strong_ordering::less);
    }
}

TEST(SemVer, build_metadata_takes_no_part_in_precedence) {
    const auto a = parse_semver("1.9.9+linux").value();
    const auto b = parse_semver("1.9.9+darwin.2").value();
    EXPECT_EQ(app_config::compare_precedence(a, b), std::strong_ordering::equal);
    EXPECT_FALSE(app_config::is_newer(a, b));
    // Equality still looks at the build metadata, so two versions can rank equal and yet differ.
    EXPECT_FALSE(a == b);
}

}  // namespace
