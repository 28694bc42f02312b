/*
 * Checks json5::parse through tables of texts it must read and texts it must refuse. Accepted
 * values are compared as compact JSON and refusals by their full message, line and column
 * included. Two more tests build large inputs in code, one to reach the nesting limit and one to
 * spread a thousand keys over a single object.
 */
#include "json5/json5.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Accepted {
    std::string text;
    const char* json;  // what it reads as, compact
};

// Compact text shows more than equal values would: 5. must print as 5.0 and +1 as 1, and the keys
// must come out in the order they were read. That is why the expected strings are written so
// exactly.
TEST(Json5Parse, reads_every_form_of_the_grammar) {
    // Some literals are split, as in "\xA8" "e'", because a C++ hex escape swallows each hex digit
    // that follows and would take the e as well. Among the numbers, 18446744073709551615 is the
    // largest unsigned 64-bit integer and stays exact, while one more turns into the double
    // 1.8446744073709552e+19. 1234567890e300 is about 1.2e309, past the largest double, although
    // its exponent alone would fit.
    const Accepted cases[] = {
        // Plain JSON reads as JSON.
        {R"({"a":[1,-2.5,"s",true,false,null,{}],"b":{}})", R"({"a":[1,-2.5,"s",true,false,null,{}],"b":{}})"},
        {"  42  ", "42"},
        // Comments, anywhere white space may stand.
        {"// lead\n{/* in */\"a\" /* before colon */: // after colon\n 1 /* after */}// end", R"({"a":1})"},
        {"/**/[/***/1/* * / */]", "[1]"},
        {"[1] // no line break at the end", "[1]"},
        // Trailing commas.
        {"{a:1,}", R"({"a":1})"},
        {"[1,2,]", "[1,2]"},
        {"[[],{},]", "[[],{}]"},
        // Keys: identifiers (reserved words too), quoted either way, escaped.
        {"{$_a1:1, _:2, null:3, true:4, Infinity:5, 'b c':6, \"d\":7}",
         R"({"$_a1":1,"_":2,"null":3,"true":4,"Infinity":5,"b c":6,"d":7})"},
        {"{\\u0061b:1, a\\u0062c:2}", R"({"ab":1,"abc":2})"},
        {"{ключ: 1, 鍵: 2}", "{\"ключ\":1,\"鍵\":2}"},
        // Strings.
        {"'single \"quoted\"'", R"("single \"quoted\"")"},
        {R"("it's \'fine\'")", R"("it's 'fine'")"},
        {R"('\b\f\n\r\t\v\0\\\/\"\'')", R"("\b\f\n\r\t\u000b\u0000\\/\"'")"},
        {R"('\x41\u00e9\uD83D\uDE00')", "\"A\xC3\xA9\xF0\x9F\x98\x80\""},
        {"'a\\\nb\\\r\nc\\\rd\\\xE2\x80\xA8" "e'", R"("abcde")"},
        {R"('\a\q\ü')", "\"aq\xC3\xBC\""},
        {"'\xE2\x80\xA8 and \xE2\x80\xA9 may stand unescaped'", "\"\xE2\x80\xA8 and \xE2\x80\xA9 may stand unescaped\""},
        {"'tab\tinside'", R"("tab\tinside")"},
        // Numbers.
        {"[0x1F, 0XaB, -0x10, +0x0]", "[31,171,-16,0]"},
        {"[.5, 5., -.5, +1, +1.5e2, 1E-2, 0, -0, 0.0]", "[0.5,5.0,-0.5,1,150.0,0.01,0,0,0.0]"},
        {"[9223372036854775807, 18446744073709551615, -9223372036854775808]",
         "[9223372036854775807,18446744073709551615,-9223372036854775808]"},
        {"[18446744073709551616, 0x10000000000000000, -9223372036854775809]",
         "[1.8446744073709552e+19,1.8446744073709552e+19,-9.223372036854776e+18]"},
        {"[1e-400, -1e-400, 0.0000000000000000000000000000001e-300]", "[0.0,-0.0,0.0]"},
        // No JSON form: null.
        {"[Infinity, -Infinity, +Infinity, NaN, -NaN, +NaN, 1e400, -1e999, 1234567890e300]",
         "[null,null,null,null,null,null,null,null,null]"},
        // The extra white space: VT, FF, NBSP, BOM, line and paragraph
        // separators, the space separators.
        {"\xEF\xBB\xBF\v\f\xC2\xA0{\xE2\x80\xA8" "a\xE2\x80\xA9:\xE3\x80\x80" "1\xE2\x80\x8A}\xE1\x9A\x80", R"({"a":1})"},
        // A repeated key keeps its first place and takes the last value.
        {"{a:1, b:2, a:3}", R"({"a":3,"b":2})"},
    };
    for (const Accepted& c : cases) {
        const auto parsed = json5::parse(c.text);
        // The message after << is evaluated only when the check fails, so error() is not asked of
        // a successful result.
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
        EXPECT_EQ(core::to_compact_json(*parsed), c.json) << c.text;
    }
}

struct Refused {
    std::string text;
    const char* error;
};

// Lines and columns start at 1 and mostly point at the first character that does not fit; at the
// end of the text that is one past the last. Some errors point back to where the construct began:
// "'abc" is reported at its opening quote and a bad escape such as \1 at its backslash.
TEST(Json5Parse, refuses_what_the_grammar_does_not_allow_and_says_where) {
    const Refused cases[] = {
        {"", "expected a value but found the end of the text at line 1, column 1"},
        {"  // only a comment\n", "expected a value but found the end of the text at line 2, column 1"},
        {"{", "expected a key or '}' but found the end of the text at line 1, column 2"},
        {"{a 1}", "expected ':' after the key but found a number at line 1, column 4"},
        {"{a:1 b:2}", "expected ',' or '}' but found 'b' at line 1, column 6"},
        {"[1 2]", "expected ',' or ']' but found a number at line 1, column 4"},
        {"[,]", "expected a value but found ',' at line 1, column 2"},
        {"[1,,2]", "expected a value but found ',' at line 1, column 4"},
        {"{a:1,,}", "expected a key or '}' but found ',' at line 1, column 6"},
        {"{,}", "expected a key or '}' but found ',' at line 1, column 2"},
        {"{1:2}", "expected a key or '}' but found a number at line 1, column 2"},
        {"{a-b:1}", "expected a number at line 1, column 3"},
        {"[1] [2]", "expected the end of the text after the value but found '[' at line 1, column 5"},
        {"{a:undefined}", "expected a value but found 'undefined' at line 1, column 4"},
        {"[\\u0074rue]", "expected a value but found 'true' at line 1, column 2"},
        {"{\\u002d:1}", "the escape does not stand for a character allowed in an unquoted key at line 1, column 2"},
        {"{\\x41:1}", "expected \\u in an unquoted key at line 1, column 2"},
        {"[1] /* open", "unterminated comment at line 1, column 5"},
        {"{\n  a: 'open\n}", "line break in a string (write it as \\n) at line 2, column 11"},
        {"'abc", "unterminated string at line 1, column 1"},
        {"'abc\\", "unterminated string at line 1, column 5"},
        {R"('\1')", "invalid escape \\1 at line 1, column 2"},
        {R"('\09')", "digits may not follow \\0 at line 1, column 2"},
        {R"('\x4')", "expected 2 hex digits in the escape at line 1, column 5"},
        {R"('\u12G4')", "expected 4 hex digits in the escape at line 1, column 6"},
        {R"('\uD800')", "unpaired surrogate in a \\u escape at line 1, column 2"},
        {R"('\uDC00\uD800')", "unpaired surrogate in a \\u escape at line 1, column 2"},
        {R"('\uD800\u0041')", "unpaired surrogate in a \\u escape at line 1, column 2"},
        {"01", "a number may not start with 0 at line 1, column 1"},
        {"[-00.5]", "a number may not start with 0 at line 1, column 3"},
        {"0x", "expected hex digits after 0x at line 1, column 3"},
        {"1e", "expected digits in the exponent at line 1, column 3"},
        {"1e+", "expected digits in the exponent at line 1, column 4"},
        {"[.]", "expected a number at line 1, column 2"},
        {"+", "expected a number at line 1, column 1"},
        {"-Infinit", "expected a number at line 1, column 1"},
        {"12abc", "unexpected character 'a' after a number at line 1, column 3"},
        {"0x1G", "unexpected character 'G' after a number at line 1, column 4"},
        {"@", "unexpected character '@' at line 1, column 1"},
        {"[1]\x01", "unexpected character U+0001 at line 1, column 4"},
        // Columns count characters; CR LF, CR, LF and U+2028 end lines.
        {"{\r\n'\xC3\xA9t\xC3\xA9': x}", "expected a value but found 'x' at line 2, column 8"},
        {"[\r1,\xE2\x80\xA8 2 3]", "expected ',' or ']' but found a number at line 3, column 4"},
        {"{\"a\": \"\xFF\"}", "invalid UTF-8 at line 1, column 8"},
        {"\xC0\x80", "invalid UTF-8 at line 1, column 1"},
        {"'\xED\xA0\x80'", "invalid UTF-8 at line 1, column 2"},
    };
    for (const Refused& c : cases) {
        const auto parsed = json5::parse(c.text);
        // *parsed is read only if the text was accepted by mistake, as the message is built on
        // failure alone.
        ASSERT_FALSE(parsed.ok()) << c.text << " read as " << core::to_compact_json(*parsed);
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
}

// Depth counts arrays and objects alike. The message holds the number 512 and the columns follow
// from it, so a change of kMaxJsonDepth needs new expected texts here.
TEST(Json5Parse, nesting_is_bounded_without_recursion) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(json5::parse(nested(core::kMaxJsonDepth)).ok());
    EXPECT_EQ(json5::parse(nested(core::kMaxJsonDepth + 1)).error(),
              "nesting deeper than 512 levels at line 1, column 513");
    std::string mixed;
    // Each "{a:[" is 4 characters and 2 levels, so 256 of them fill the 512 levels in 1024
    // characters and the next brace, in column 1025, is refused. The text is never closed, which
    // does not matter because the limit is hit long before its end.
    for (int i = 0; i < 1000; ++i) mixed += "{a:[";
    EXPECT_EQ(json5::parse(mixed).error(), "nesting deeper than 512 levels at line 1, column 1025");
}

TEST(Json5Parse, a_wide_object_keeps_its_key_order) {
    std::string text = "{";
    core::Json expected = core::Json::object();
    for (int i = 0; i < 1000; ++i) {
        // 7919 shares no factor with 1000, so the loop gives each of k0 to k999 exactly once in a
        // scattered order: k0, k919, k838 and so on. The only repeat is the k5 added after the
        // loop.
        const std::string key = "k" + std::to_string((i * 7919) % 1000);
        text += key + ": " + std::to_string(i) + ",\n";
        expected[key] = i;
    }
    text += "k5: 'last'}";
    // Assigning to a key that exists replaces its value without adding a second k5, which is what
    // the parser must do with the repeated key.
    expected["k5"] = "last";
    const auto parsed = json5::parse(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(*parsed, expected);
    EXPECT_EQ(parsed->begin().key(), "k0");
}

}  // namespace
