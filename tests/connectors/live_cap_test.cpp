/*
 * Checks that cap limits text to 24000 characters, counted as UTF-8 characters rather than bytes,
 * and adds a note only when something was cut.
 */
#include "connectors/live.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The note comes on top of the limit, so a capped text is longer than 24000 characters.
const std::string kNote =
    "\n\n[Cut off: the connector returned more than 24000 characters. Ask it for less, for example with a filter "
    "or a smaller range.]";

std::string repeat(const std::string& unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
}

struct CapCase {
    const char* what;
    std::string text;
    std::string expected;
};

TEST(LiveCap, CountsCharactersNotBytes) {
    const std::string two_bytes = "\xC3\xA9";          // é
    const std::string four_bytes = "\xF0\x9F\x98\x80";  // 😀
    // In the last case one "x" and 24000 four-byte characters make 24001, so the "x" and 23999 of
    // them stay. The one-byte start shifts the others off multiples of four.
    const CapCase cases[] = {
        {"empty", "", ""},
        {"exactly the limit", repeat("a", 24000), repeat("a", 24000)},
        {"one over", repeat("a", 24001), repeat("a", 24000) + kNote},
        {"two-byte characters at the limit", repeat(two_bytes, 24000), repeat(two_bytes, 24000)},
        {"two-byte characters over", repeat(two_bytes, 24002), repeat(two_bytes, 24000) + kNote},
        {"cut between whole characters", "x" + repeat(four_bytes, 24000), "x" + repeat(four_bytes, 23999) + kNote},
    };
    for (const auto& [what, text, expected] : cases) {
        EXPECT_EQ(connectors::cap(text), expected) << what;
    }
}

}  // namespace
