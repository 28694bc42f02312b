#include "core/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, validates_utf8) {
    struct Case { std::string bytes; bool valid; };
    const Case cases[] = {
        {"plain ascii", true},
        {"caf\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},                 // truncated
        {"\xC0\xAF", false},             // overlong "/"
        {"\xED\xA0\x80", false},         // surrogate
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(core::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Text, lossy_conversion_replaces_each_bad_byte) {
    EXPECT_EQ(core::to_utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(core::to_utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(Text, trims_unicode_white_space_not_only_ascii) {
    EXPECT_EQ(core::trim_unicode_whitespace("  /tmp/x/  "), "/tmp/x/");
    // NO-BREAK SPACE, IDEOGRAPHIC SPACE, tab and line feed.
    EXPECT_EQ(core::trim_unicode_whitespace("\xC2\xA0\t a b\n\xE3\x80\x80"), "a b");
    EXPECT_EQ(core::trim_unicode_whitespace(" \t "), "");
    // ZERO WIDTH SPACE is not White_Space.
    EXPECT_EQ(core::trim_unicode_whitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
}

TEST(Text, replace_all_does_not_rescan_replacements) {
    EXPECT_EQ(core::replace_all("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(core::replace_all("abab", "ab", "b"), "bb");
    EXPECT_EQ(core::replace_all("xyz", "", "q"), "xyz");
}

TEST(Text, ascii_case_helpers_leave_other_bytes_alone) {
    EXPECT_EQ(core::ascii_lower("AbC\xC3\x89"), "abc\xC3\x89");
    EXPECT_TRUE(core::iequals_ascii("PRODUCTION", "production"));
    EXPECT_FALSE(core::iequals_ascii("abc", "abcd"));
}

}  // namespace

namespace {

TEST(Text, percent_decoding_keeps_stray_percent_signs) {
    struct Case { const char* in; core::PlusSign plus; std::string out; };
    const Case cases[] = {
        {"a%20b", core::PlusSign::literal, "a b"},
        {"a+b", core::PlusSign::literal, "a+b"},
        {"a+b", core::PlusSign::space, "a b"},
        {"%2B%2b", core::PlusSign::space, "++"},
        {"100%", core::PlusSign::literal, "100%"},
        {"%4", core::PlusSign::literal, "%4"},
        {"%zz%41", core::PlusSign::literal, "%zzA"},
        {"%00", core::PlusSign::literal, std::string(1, '\0')},
    };
    for (const auto& c : cases) EXPECT_EQ(core::percent_decode(c.in, c.plus), c.out) << c.in;
}

}  // namespace
