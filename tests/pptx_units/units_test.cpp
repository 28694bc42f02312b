/*
 * Checks how measurements given as JSON values or text become what a slide stores: lengths in
 * whole EMU, point sizes in hundredths of a point, and colors as six capital hex digits. Tables of
 * inputs drive the tests, and an empty text field in a row decides whether the success branch or
 * the refusal branch is checked. Refusals are compared as whole strings, so the exact wording of a
 * message is part of what is tested. The tests share constants and helpers but no state that
 * changes, so their order does not matter.
 */
#include "pptx_units/units.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using core::Json;

// EMU in one inch. The expected values of the other units follow from it: 914400 / 96 = 9525 for a
// px, 914400 / 72 = 12700 for a pt, 914400 / 25.4 = 36000 for a mm.
constexpr std::int64_t inch = 914400;
// The length that percentages refer to, in EMU. It divides by 2 and by 4 without a remainder, so
// the percentage rows involve no rounding.
constexpr std::int64_t slide_width = 12192000;

// A case passes with `emu`, or fails with exactly `message`.
struct LengthCase {
    Json value;
    std::int64_t emu = 0;
    // A row that expects a refusal must fill this in, or it would be checked as a success with
    // `emu`.
    std::string message;
};

// An ASSERT in here returns from this helper only: the rows after a failing one are skipped, but
// the calling test goes on with its next statement.
void check_lengths(const std::vector<LengthCase>& cases) {
    for (const LengthCase& c : cases) {
        auto emu = pptx::units::length(c.value, slide_width, "x");
        if (c.message.empty()) {
            // What follows << is evaluated only when the assertion fails, so error() is not read
            // from a good result, nor *emu from a failed one in the other branch.
            ASSERT_TRUE(emu.ok()) << c.value.dump() << ": " << emu.error();
            EXPECT_EQ(*emu, c.emu) << c.value.dump();
        } else {
            ASSERT_FALSE(emu.ok()) << c.value.dump() << " gave " << *emu;
            EXPECT_EQ(emu.error(), c.message) << c.value.dump();
        }
    }
}

// The text is quoted as it was passed in, without trimming: " %" keeps its leading space.
std::string not_a_length(const std::string& text) {
    return "x \"" + text + "\" is not a length; use a number of px or e.g. \"2in\", \"72pt\", \"3cm\", \"50%\".";
}

// The unit is expected in lower case and without the space before it: "2 Inch" is reported as
// "inch".
std::string unknown_unit(const std::string& unit) {
    return "x: unknown unit \"" + unit + "\"; use px, pt, in, cm, mm, emu or %.";
}

TEST(Length, reads_every_unit_in_any_letter_case_and_spacing) {
    check_lengths({
        {96, inch, {}},
        {"96px", inch, {}},
        {"1in", inch, {}},
        {"72pt", inch, {}},
        {"2.54cm", inch, {}},
        {"25.4mm", inch, {}},
        {"1\"", inch, {}},
        {"914400emu", inch, {}},
        {"0", 0, {}},
        {"-1in", -inch, {}},
        {"+1pt", 12700, {}},
        {"  2 IN  ", 2 * inch, {}},
        {"\xC2\xA0" "2\tPx\xE2\x80\x83", 2 * 9525, {}},  // non-breaking and em spaces around
        {"1MM", 36000, {}},
        {"50%", slide_width / 2, {}},
        {"50 %", slide_width / 2, {}},
        {"-25%", -slide_width / 4, {}},
        {".5in", inch / 2, {}},
        {"5.in", 5 * inch, {}},
    });
}

// A px is 9525 EMU, so 1.5 px is 14287.5 and becomes 14288, and -1.5 px becomes -14288. Results
// beyond the 64-bit range stop at its ends, but a value that is infinite as a double is refused.
TEST(Length, rounds_halves_away_from_zero_and_saturates) {
    const std::string huge_but_finite = std::string(300, '9');  // about 1e300 px
    // Here the number itself overflows. The row with 1e308 starts finite and overflows only when
    // multiplied by 9525, yet gets the same message.
    const std::string infinite = "1" + std::string(400, '0');   // beyond a double
    check_lengths({
        {1.5, 14288, {}},
        {-1.5, -14288, {}},
        {0.00005, 0, {}},
        {"0.5emu", 1, {}},
        {"-0.5emu", -1, {}},
        {"0.4emu", 0, {}},
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::max(), {}},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min(), {}},
        {huge_but_finite, std::numeric_limits<std::int64_t>::max(), {}},
        {"-" + huge_but_finite + "cm", std::numeric_limits<std::int64_t>::min(), {}},
        {"0." + std::string(400, '0') + "1in", 0, {}},
        {infinite, 0, "x is not finite"},
        {"-" + infinite + "pt", 0, "x is not finite"},
        {1e308, 0, "x is not finite"},
    });
}

// Text with no readable number is called no length, while a number followed by something
// unfamiliar is blamed on the unit. So "1e3" is 1 with the unit "e3", as exponents are not read,
// and a decimal comma ends the number.
TEST(Length, refuses_what_is_no_length_naming_the_argument) {
    const std::string wrong_kind = "x must be a number (px) or a string like \"2in\".";
    check_lengths({
        {"%", 0, not_a_length("%")},
        {" %", 0, not_a_length(" %")},
        {".", 0, not_a_length(".")},
        {"-", 0, not_a_length("-")},
        {"", 0, not_a_length("")},
        {"in", 0, not_a_length("in")},
        {"1..2pt", 0, not_a_length("1..2pt")},
        {"+-1", 0, not_a_length("+-1")},
        {"1-2", 0, not_a_length("1-2")},
        {"1e3", 0, unknown_unit("e3")},
        {"1,5cm", 0, unknown_unit(",5cm")},
        {"2 Inch", 0, unknown_unit("inch")},
        {"3 c m", 0, unknown_unit("c m")},
        {true, 0, wrong_kind},
        {nullptr, 0, wrong_kind},
        {Json::array({1}), 0, wrong_kind},
        {Json::object(), 0, wrong_kind},
    });
    // A longer name shows that the message begins with the argument passed in and not with a fixed
    // "x".
    auto named = pptx::units::length("2 parsecs", slide_width, "title.margin");
    ASSERT_FALSE(named.ok());
    EXPECT_EQ(named.error(), "title.margin: unknown unit \"parsecs\"; use px, pt, in, cm, mm, emu or %.");
}

TEST(Length, measures_a_percentage_against_the_reference_given) {
    auto half_height = pptx::units::length("50%", 6858000, "y");
    ASSERT_TRUE(half_height.ok());
    EXPECT_EQ(*half_height, 3429000);
    // A reference of zero is valid input and gives a length of zero, not an error.
    auto of_nothing = pptx::units::length("50%", 0, "y");
    ASSERT_TRUE(of_nothing.ok());
    EXPECT_EQ(*of_nothing, 0);
}

// Both ends of the range are accepted. 10.125 pt is 1012.5 hundredths and rounds up to 1013.
// Unlike lengths, sizes are not read from strings, so even "12" is refused.
TEST(Centipoints, takes_points_from_1_to_4000) {
    struct Case {
        Json value;
        std::int64_t centipoints = 0;
        std::string message;
    };
    const std::string not_points = "size must be a number of points";
    const std::vector<Case> cases = {
        {1, 100, {}},
        {4000, 400000, {}},
        {18, 1800, {}},
        {10.5, 1050, {}},
        {10.125, 1013, {}},
        {0.99, 0, "size 0.99 is outside 1\u20134000 pt"},
        {4000.01, 0, "size 4000.01 is outside 1\u20134000 pt"},
        {0.5, 0, "size 0.5 is outside 1\u20134000 pt"},
        {4001, 0, "size 4001 is outside 1\u20134000 pt"},
        {-3, 0, "size -3 is outside 1\u20134000 pt"},
        {0, 0, "size 0 is outside 1\u20134000 pt"},
        {1e300, 0, "size 1e+300 is outside 1\u20134000 pt"},
        {0.1 + 0.2, 0, "size 0.30000000000000004 is outside 1\u20134000 pt"},
        {"12", 0, not_points},
        {"12pt", 0, not_points},
        {nullptr, 0, not_points},
        {Json::array(), 0, not_points},
    };
    for (const Case& c : cases) {
        auto result = pptx::units::centipoints(c.value, "size");
        if (c.message.empty()) {
            ASSERT_TRUE(result.ok()) << c.value.dump() << ": " << result.error();
            EXPECT_EQ(*result, c.centipoints) << c.value.dump();
        } else {
            ASSERT_FALSE(result.ok()) << c.value.dump();
            EXPECT_EQ(result.error(), c.message) << c.value.dump();
        }
    }
}

// Three digits are doubled one by one, so "f0A" becomes FF00AA. Space around the text and repeated
// leading # signs are dropped, but a space after the # is refused, and so are eight digits.
TEST(HexColor, reads_three_and_six_digit_forms) {
    struct Case {
        std::string text;
        std::string color;  // empty: refused
    };
    const std::vector<Case> cases = {
        {"#1b7a6e", "1B7A6E"},
        {"1B7A6E", "1B7A6E"},
        {"##1b7a6e", "1B7A6E"},
        {"  #1b7a6e\t", "1B7A6E"},
        {"\xE2\x80\x83#1b7a6e\xC2\xA0", "1B7A6E"},
        {"#abc", "AABBCC"},
        {"f0A", "FF00AA"},
        {"#1B7A6E80", ""},
        {"#12345", ""},
        {"", ""},
        {"#", ""},
        {"#GGGGGG", ""},
        {"# 1b7a6e", ""},
        {"red", ""},
        {"rgb(1,2,3)", ""},
        {" #12 ", ""},
    };
    for (const Case& c : cases) {
        auto color = pptx::units::hex_color(c.text);
        if (c.color.empty()) {
            ASSERT_FALSE(color.ok()) << c.text << " gave " << *color;
            // The message quotes the text before trimming, which the row " #12 " makes visible.
            EXPECT_EQ(color.error(), "color \"" + c.text + "\" must be a hex color like #1B7A6E");
        } else {
            ASSERT_TRUE(color.ok()) << c.text << ": " << color.error();
            EXPECT_EQ(*color, c.color) << c.text;
        }
    }
}

}  // namespace
