/*
 * Exercises core::Result through small helpers that fail on chosen input and pass failures up with
 * TRY and TRY_OR. The tests read the outcome through ok(), *, error() and value_or().
 */
#include "core/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

core::Result<int> parse_positive(const std::string& text) {
    if (text.empty()) return core::fail("empty input");
    // std::stoi throws on text that holds no number, so the tests pass a numeral or empty text.
    const int value = std::stoi(text);
    if (value <= 0) return core::fail("{} is not positive", value);
    return value;
}

core::Result<int> doubled(const std::string& text) {
    const int value = TRY(parse_positive(text));
    return value * 2;
}

core::Result<void> check_all(const std::string& a, const std::string& b) {
    TRY(parse_positive(a));
    // Reached only once a has parsed: for "0" and "" the error is "0 is not positive", not "empty
    // input".
    TRY(parse_positive(b));
    return {};
}

core::Result<std::string> reworded(const std::string& text) {
    // The {} receives the inner error text.
    const int value = TRY_OR(parse_positive(text), "could not read the count: {}");
    return std::to_string(value);
}

TEST(Result, carries_a_value_or_the_exact_error_text) {
    auto good = parse_positive("4");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 4);

    auto bad = parse_positive("-3");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "-3 is not positive");
    EXPECT_EQ(bad.value_or(7), 7);
}

TEST(Result, try_passes_the_first_failure_up_unchanged) {
    EXPECT_EQ(*doubled("21"), 42);
    EXPECT_EQ(doubled("").error(), "empty input");
    EXPECT_TRUE(check_all("1", "2").ok());
    EXPECT_EQ(check_all("1", "0").error(), "0 is not positive");
    EXPECT_EQ(check_all("0", "").error(), "0 is not positive");
}

TEST(Result, try_or_rewords_the_failure) {
    EXPECT_EQ(*reworded("5"), "5");
    EXPECT_EQ(reworded("").error(), "could not read the count: empty input");
}

TEST(Result, holds_move_only_values) {
    auto make = []() -> core::Result<std::unique_ptr<int>> { return std::make_unique<int>(9); };
    auto take = [&]() -> core::Result<int> {
        // A unique_ptr cannot be copied, so TRY has to move it out of the result.
        auto owned = TRY(make());
        return *owned;
    };
    EXPECT_EQ(*take(), 9);
}

}  // namespace
