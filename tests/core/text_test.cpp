/*
 * Pins down the text helpers with tables of input and expected output: UTF-8 validation, repair
 * and encoding, case mapping, trimming, replacing, percent decoding, splicing and number parsing.
 * Non-ASCII text is mostly spelled as byte escapes, so the expected bytes can be read directly and
 * ill-formed sequences can be written at all. The validation cases recur from several sides, since
 * is_valid_utf8, find_invalid_utf8, decode_utf8 and to_utf8_lossy have to agree on what is well
 * formed.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

// Each maximal ill-formed subpart gives one U+FFFD: a cut-off character is
// one replacement, a byte that can start or continue nothing is one each.
TEST(Text, lossy_conversion_replaces_each_maximal_bad_subpart) {
    // U+FFFD, the replacement character, in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xE2\x82" "x", r + "x"},                   // a three-byte character cut after two
        {"\xF0\x9F\x98", r},                         // a four-byte one cut at the end
        {"\xE0\x80\x80", r + r + r},                 // overlong: no valid prefix
        {"\xED\xA0\x80", r + r + r},                 // a surrogate
        {"\xC0\xAF", r + r},
        {"\xF4\x90\x80\x80", r + r + r + r},        // above U+10FFFF
        {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},  // a cut character before a whole one
    };
    // PrintToString escapes the input, so a failure message stays readable when the bytes are not
    // UTF-8.
    for (const auto& c : cases) EXPECT_EQ(core::to_utf8_lossy(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

// Sigma shows why the mapping needs context: the first one in the word becomes CF 83, the one that
// ends it CF 82. The byte FF has no lower case and comes out as U+FFFD, so the result can be
// longer than the input.
TEST(Text, lower_cases_by_unicode_full_mapping_and_replaces_bytes_that_are_not_utf8) {
    const struct {
        std::string text, lowered;
    } cases[] = {
        {"\xC3\x9CN\xC3\x8F Deck", "\xC3\xBCn\xC3\xAF deck"},  // ÜNÏ Deck
        {"I\xCC\x87stanbul", "i\xCC\x87stanbul"},               // no Turkish tailoring
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x9F\xCE\xA3", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xBF\xCF\x82"},  // final sigma
        {"A\xFF" "B", "a\xEF\xBF\xBD" "b"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(core::lower_unicode(c.text), c.lowered) << c.text;
}

TEST(Text, trims_unicode_white_space_not_only_ascii) {
    EXPECT_EQ(core::trim_unicode_whitespace("  /tmp/x/  "), "/tmp/x/");
    // NO-BREAK SPACE, IDEOGRAPHIC SPACE, tab and line feed.
    EXPECT_EQ(core::trim_unicode_whitespace("\xC2\xA0\t a b\n\xE3\x80\x80"), "a b");
    // Text that is white space throughout trims to nothing.
    EXPECT_EQ(core::trim_unicode_whitespace(" \t "), "");
    // ZERO WIDTH SPACE is not White_Space.
    EXPECT_EQ(core::trim_unicode_whitespace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
}

// Each "a" of "aaa" becomes "aa" once, which gives six; scanning the inserted text again would
// find new matches without end. In "abab" the result "bb" is built from two separate matches. An
// empty search text matches nowhere and leaves the input as it is.
TEST(Text, replace_all_does_not_rescan_replacements) {
    EXPECT_EQ(core::replace_all("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(core::replace_all("abab", "ab", "b"), "bb");
    EXPECT_EQ(core::replace_all("xyz", "", "q"), "xyz");
}

// C3 89 is a capital E with acute, and it must survive ascii_lower unchanged; a Unicode mapping
// would turn it into C3 A9. The comparison also has to take length into account, as "abc" against
// "abcd" shows.
TEST(Text, ascii_case_helpers_leave_other_bytes_alone) {
    EXPECT_EQ(core::ascii_lower("AbC\xC3\x89"), "abc\xC3\x89");
    EXPECT_EQ(core::ascii_upper("pAtch\xC3\xA9-1"), "PATCH\xC3\xA9-1");
    EXPECT_TRUE(core::iequals_ascii("PRODUCTION", "production"));
    EXPECT_FALSE(core::iequals_ascii("abc", "abcd"));
}

// The count is in characters, not bytes: two characters of the third case take three bytes, C3 A9
// and "t". A count beyond the end gives the whole text.
TEST(Text, first_characters_counts_scalar_values_and_never_splits_one) {
    const struct {
        std::string text;
        std::size_t count;
        std::string expected;
    } cases[] = {
        {"abc", 2, "ab"},
        {"abc", 5, "abc"},
        {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},
        {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},
        // An ill-formed byte counts as one character.
        {"\xFF\xFEz", 2, "\xFF\xFE"},
        {"", 3, ""},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(core::first_characters(c.text, c.count), c.expected) << c.text;
}

// A percent sign without two hex digits after it is copied as it stands, and decoding goes on
// behind it: "%zz%41" gives "%zzA". Whether "+" means a space is the caller's choice through
// PlusSign, while an encoded plus always comes out as "+".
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

TEST(Text, appends_each_length_of_utf8_at_its_boundaries) {
    // The cases come in pairs, the lowest and highest code point for one, two, three and four
    // bytes.
    struct Case { char32_t code_point; std::string bytes; };
    const Case cases[] = {
        {U'\0', std::string(1, '\0')}, {0x7F, "\x7F"},
        {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        // Starting from "x" shows that the bytes are appended and the existing text is kept.
        std::string out = "x";
        core::append_utf8(out, c.code_point);
        EXPECT_EQ(out, "x" + c.bytes) << static_cast<std::uint32_t>(c.code_point);
        EXPECT_TRUE(core::is_valid_utf8(out));
    }
}

// A splice gives a start, an end that is not included, and the new text. Offsets refer to the
// original text, so replacing 6 to 11 is unaffected by the change at 0 to 5. Equal start and end
// insert without removing. In the last case 1 to 4 covers ", b", which leaves "a, c".
TEST(Text, splices_apply_in_text_order_and_keep_the_given_order_at_one_offset) {
    using core::TextSplice;
    EXPECT_EQ(core::apply_splices("hello world", {}), "hello world");
    EXPECT_EQ(core::apply_splices("hello world", {{6, 11, "there"}, {0, 5, "HELLO"}}), "HELLO there");
    EXPECT_EQ(core::apply_splices("ac", {{1, 1, "b"}, {1, 1, "B"}, {2, 2, "!"}}), "abBc!");
    EXPECT_EQ(core::apply_splices("a, b, c", {{1, 4, ""}}), "a, c");
}

// One above UINT64_MAX is refused rather than wrapped round to 0.
TEST(Text, reads_an_unsigned_decimal_with_an_optional_plus_and_nothing_else) {
    struct Case { std::string_view text; std::optional<std::uint64_t> value; };
    const Case cases[] = {
        {"0", 0}, {"42", 42}, {"+42", 42}, {"007", 7},
        {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"++1", std::nullopt}, {"-1", std::nullopt},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1a", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(core::parse_unsigned_decimal(c.text), c.value) << '"' << c.text << '"';
}

// The offset is that of the sequence's first byte, not of the byte where it breaks: "abc" followed
// by E2 82 gives 3.
TEST(Text, finds_the_first_byte_that_begins_no_well_formed_utf8_sequence) {
    constexpr auto kNone = std::string_view::npos;
    struct Case { std::string_view name; std::string bytes; std::size_t bad; };
    const Case cases[] = {
        {"ascii and four lengths", "a\u00e9\u20ac\U0001F600", kNone},
        {"stray continuation", "ab\x80", 2},
        {"overlong two-byte", "x\xC0\xAF", 1},
        {"overlong three-byte", "\xE0\x80\xAF", 0},
        {"surrogate", "ok\xED\xA0\x80", 2},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"cut short at the end", "abc\xE2\x82", 3},
        {"bad continuation", "\xE2\x28\xA1", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(core::find_invalid_utf8(c.bytes), c.bad) << c.name;
        EXPECT_EQ(core::is_valid_utf8(c.bytes), c.bad == kNone) << c.name;
    }
    const core::Utf8Char euro = core::decode_utf8("a\u20ac", 1);
    EXPECT_EQ(euro.value, U'\u20ac');
    EXPECT_EQ(euro.length, 3u);
    // Length 0 marks a sequence that does not decode, so a caller that steps by the length has to
    // test for it.
    EXPECT_EQ(core::decode_utf8("\xC0\xAF", 0).length, 0u);
}

}  // namespace
