/*
 * Feeds TOML texts to Document::load and compares what comes back: for good input the value,
 * printed as compact JSON, and the kept text; for bad input the whole error message with its
 * position. Two tables of rows drive the first two tests, and the third builds deeply nested
 * inputs in code. A row loads a document of its own, so rows share no state and their order does
 * not matter. Accepted and refused rows often form pairs around one rule, so a change to the
 * grammar usually touches both tables.
 */
#include "toml_edit/document.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using toml_edit::Document;

// One text that must load. The name labels the row in a failure, since many of the texts span
// lines or hold control characters.
struct Accepted {
    const char* name;
    // Built from a plain literal, a string ends at its first zero byte, so a row that needs one
    // inside its text has to pass a length as well.
    std::string text;
    // Compared as a string, not as a value, so the order of members and the spelling of numbers
    // count: 1e06 has to print as 1000000.0, and keys come out in the order they first appear.
    const char* json;  // what it reads as, compact
};

// Several rows pin conversions. 0o755 is 7*64 + 5*8 + 5 = 493, and 0b1101_0110 is 128+64+16+4+2 =
// 214. A float too small for a double becomes 0.0, while infinities, NaN and overflowing floats
// become null because JSON has no number for them. Dates stay strings, spelled as in the text.
TEST(TomlParse, reads_every_form_of_the_grammar) {
    // In multi-line strings a line feed right after the opening quotes is dropped, CRLF reads as
    // LF, and a backslash at a line's end swallows the blanks and line breaks up to the next word.
    // Up to two quotes may touch the closing three: x followed by five quotes reads as x and two
    // quotes.
    const Accepted cases[] = {
        {"comments and blank lines", "# top\n\n  a = 1 # after\n\t\nb = 'x'#close\n# end", R"({"a":1,"b":"x"})"},
        {"no text", "", "{}"},
        {"byte-order mark and CRLF", "\xEF\xBB\xBF" "a = 1\r\n[t]\r\nb = \"x\"\r\n", R"({"a":1,"t":{"b":"x"}})"},
        {"keys", "bare_key-1 = 1\n1234 = 2\n\"quoted key\" = 3\n'lit' = 4\n\"\" = 5\n\"\\u00e9\" = 6",
         "{\"bare_key-1\":1,\"1234\":2,\"quoted key\":3,\"lit\":4,\"\":5,\"\xC3\xA9\":6}"},
        {"dotted keys with blanks", "a . b\t. \"c d\" = 1\na.e = 2", R"({"a":{"b":{"c d":1},"e":2}})"},
        {"basic strings", R"(s = "tab\t \"q\" \\ \b\f\n\r \u00e9 \U0001F600")",
         "{\"s\":\"tab\\t \\\"q\\\" \\\\ \\b\\f\\n\\r \xC3\xA9 \xF0\x9F\x98\x80\"}"},
        {"literal strings", R"(p = 'C:\Users\nodejs' 
q = '<\i\c*\s*>')", R"({"p":"C:\\Users\\nodejs","q":"<\\i\\c*\\s*>"})"},
        {"multi-line basic", "s = \"\"\"\nRoses\r\nViolets \\\n\n    are blue\\t\"\"\"", R"({"s":"Roses\nViolets are blue\t"})"},
        {"quotes inside multi-line strings",
         "a = \"\"\"Two quotes: \"\". Fifteen: \"\"\\\"\"\"\\\"\"\"\\\"\"\"\\\"\"\"\\\".\"\"\"\nb = ''''That,' she said.''''\nc = \"\"\"x\"\"\"\"\"",
         R"({"a":"Two quotes: \"\". Fifteen: \"\"\"\"\"\"\"\"\"\"\"\"\"\"\".","b":"'That,' she said.'","c":"x\"\""})"},
        {"multi-line literal", "re = '''\nI [dw]on't need \\d{2}\n  apples'''", R"({"re":"I [dw]on't need \\d{2}\n  apples"})"},
        {"integers",
         "a = [+99, 42, 0, -17, 1_000, 5_349_221, 0xDEAD_beef, 0o755, 0b1101_0110, -0, +0]\n"
         "b = [9223372036854775807, -9223372036854775808, 0x7FFFFFFFFFFFFFFF]",
         R"({"a":[99,42,0,-17,1000,5349221,3735928559,493,214,0,0],"b":[9223372036854775807,-9223372036854775808,9223372036854775807]})"},
        {"floats", "f = [+1.0, 3.1415, -0.01, 1.5e+22, 1e06, -2E-2, 6.626e-34, 224_617.445_991, 0.0, -0.0, 1e-400]",
         R"({"f":[1.0,3.1415,-0.01,1.5e+22,1000000.0,-0.02,6.626e-34,224617.445991,0.0,-0.0,0.0]})"},
        {"no JSON form: null", "f = [inf, +inf, -inf, nan, +nan, -nan, 1e400, 1.5e99999]",
         R"({"f":[null,null,null,null,null,null,null,null]})"},
        {"booleans", "t = true\nf = false", R"({"t":true,"f":false})"},
        {"dates and times as written",
         "a = 1979-05-27T07:32:00Z\nb = 1979-05-27 00:32:00.999999-07:00\nc = 1979-05-27t07:32:00z\n"
         "d = 1979-05-27T07:32:00\ne = 1979-05-27\nf = 07:32:00\ng = 00:32:00.5\nh = 2024-02-29\ni = [1979-05-27 ,23:59:60]",
         R"({"a":"1979-05-27T07:32:00Z","b":"1979-05-27 00:32:00.999999-07:00","c":"1979-05-27t07:32:00z",)"
         R"("d":"1979-05-27T07:32:00","e":"1979-05-27","f":"07:32:00","g":"00:32:00.5","h":"2024-02-29","i":["1979-05-27","23:59:60"]})"},
        {"a date then a comment", "d = 1979-05-27 # the day", R"({"d":"1979-05-27"})"},
        {"arrays over lines with comments and a trailing comma",
         "a = [\n  1, # one\n  [2, 'x'],\n  { k = 3 },\n  # nothing\n]\nb = []\nc = [ [ ] , [[]] ]",
         R"({"a":[1,[2,"x"],{"k":3}],"b":[],"c":[[],[[]]]})"},
        {"inline tables", "p = { x = 1, y.z = 2, 'w' = { } }\nq = {}", R"({"p":{"x":1,"y":{"z":2},"w":{}},"q":{}})"},
        {"tables and headers with blanks", "[a]\nx = 1\n[ b . \"c d\" . 'e' ] # c\ny = 2\n[a.sub]\nz = 3",
         R"({"a":{"x":1,"sub":{"z":3}},"b":{"c d":{"e":{"y":2}}}})"},
        {"an implicit table defined later", "[x.y.z]\na = 1\n[x]\nb = 2", R"({"x":{"y":{"z":{"a":1}},"b":2}})"},
        {"sub-tables of dotted tables", "[fruit]\napple.color = 'red'\napple.taste.sweet = true\n[fruit.apple.texture]\nsmooth = true",
         R"({"fruit":{"apple":{"color":"red","taste":{"sweet":true},"texture":{"smooth":true}}}})"},
        {"arrays of tables", "[[p]]\nn = 1\n[p.dims]\nw = 2\n[[p]]\n[[p]]\nn = 3\n[[p.v]]\nk = 4",
         R"({"p":[{"n":1,"dims":{"w":2}},{},{"n":3,"v":[{"k":4}]}]})"},
        {"a header after an array of tables' sub-table", "[[a.b]]\nx = 1\n[a]\ny = 2", R"({"a":{"b":[{"x":1}],"y":2}})"},
        {"the same dotted table in each element", "[[e]]\nx.y = 1\n[[e]]\nx.y = 2", R"({"e":[{"x":{"y":1}},{"x":{"y":2}}]})"},
    };
    for (const Accepted& c : cases) {
        // Adds the row's name to failures reported inside this pass of the loop.
        SCOPED_TRACE(c.name);
        const auto doc = Document::load(c.text);
        // Stops the whole test at the first row that fails to load, because the lines below read
        // the value, which exists only on success.
        ASSERT_TRUE(doc.ok()) << doc.error();
        EXPECT_EQ(core::to_compact_json(doc->value()), c.json);
        // The value drops comments, blanks, the byte-order mark and CRLF, but the document has to
        // give them back byte for byte. Edits depend on this, as they change a part of the text
        // and keep the rest.
        EXPECT_EQ(doc->text(), c.text);
    }
}

// One text that must not load, with the message it must give.
struct Refused {
    std::string text;
    // The complete message, position included. Lines and columns start at 1, so rewording an error
    // or moving where it points breaks its row here.
    const char* error;
};

TEST(TomlParse, refuses_invalid_toml_and_says_where) {
    // A table that a longer header merely passed through may be defined once afterwards: [a.b]
    // then [a] loads, and a second [a] is refused. A table made by dotted keys may not be reopened
    // by its own header, though a header for a new table below it is accepted above. Inline tables
    // are closed once written.
    const Refused cases[] = {
        // What TOML forbids beyond its syntax.
        {"a = 1\na = 2", "duplicate key a at line 2, column 1"},
        {"a.b = 1\n\"a\".'b' = 2", "duplicate key a.b at line 2, column 1"},
        {"[a]\nb = 1\n[a]", "table [a] is defined twice at line 3, column 2"},
        {"[a.b]\n[a]\n[a]", "table [a] is defined twice at line 3, column 2"},
        {"[a]\nb = 1\n[a.b]", "duplicate key a.b at line 3, column 2"},
        {"a = {x = 1}\n[a]", "table [a] is defined twice at line 2, column 2"},
        {"a = {x = 1}\n[a.b]", "cannot add to inline table a at line 2, column 2"},
        {"a = {b = 1}\na.c = 2", "cannot add to inline table a at line 2, column 1"},
        {"a = [1]\n[[a]]", "a is not an array of tables at line 2, column 3"},
        {"[a]\n[[a]]", "a is not an array of tables at line 2, column 3"},
        {"[[a]]\n[a]", "[a] names an array of tables at line 2, column 2"},
        {"a = 1\n[a.b]", "a is not a table at line 2, column 2"},
        {"a.b = 1\na.b.c = 2", "a.b is not a table at line 2, column 1"},
        {"[fruit]\napple.color = 1\n[fruit.apple]", "table [fruit.apple] is defined twice at line 3, column 2"},
        {"[a.b.c]\nz = 1\n[a]\nb.c.t = 2", "cannot add to table a.b here: it is defined elsewhere at line 4, column 1"},
        {"[a.b]\n[a]\nb.x = 1", "cannot add to table a.b here: it is defined elsewhere at line 3, column 1"},
        {"x = { a = 1, a = 2 }", "duplicate key a at line 1, column 14"},
        // Syntax.
        {"a = ", "expected a value at line 1, column 5"},
        {"a = 1 b = 2", "expected the end of the line after the value at line 1, column 7"},
        {"= 1", "expected a key at line 1, column 1"},
        {"a 1", "expected '=' after the key at line 1, column 3"},
        {"a.= 1", "expected a key at line 1, column 3"},
        {"[a", "expected ']' to close the header at line 1, column 3"},
        {"[[a]", "expected ']]' to close the header at line 1, column 4"},
        {"[a]]", "expected the end of the line after the header at line 1, column 4"},
        {"[]", "expected a key at line 1, column 2"},
        {"\"\"\"k\"\"\" = 1", "a key may not be a multi-line string at line 1, column 1"},
        {"a = \"x", "unterminated string at line 1, column 5"},
        {"a = 'x\ny'", "unterminated string at line 1, column 5"},
        {"a = '''x\n", "unterminated string at line 1, column 5"},
        {"a = \"\"\"x\"\"\"\"\"\"", "too many quotes at the end of a string at line 1, column 14"},
        {R"(a = "\q")", "invalid escape \\q at line 1, column 6"},
        {R"(a = "\x41")", "invalid escape \\x at line 1, column 6"},
        {R"(a = "\uD800")", "the escape does not stand for a Unicode character at line 1, column 6"},
        {R"(a = "\U00110000")", "the escape does not stand for a Unicode character at line 1, column 6"},
        {R"(a = "\u12")", "expected 4 hex digits in the escape at line 1, column 10"},
        {"a = \"\x01\"", "control character in a string at line 1, column 6"},
        {"a = '''\x7F'''", "control character in a string at line 1, column 8"},
        {"a = 1 # \x01", "control character in a comment at line 1, column 9"},
        {"a = 1\rb = 2", "a carriage return must be followed by a line feed at line 1, column 6"},
        {"a = \"\xC3\x28\"", "invalid UTF-8 at line 1, column 6"},
        {"a = 01", "invalid number 01 at line 1, column 5"},
        {"a = 1__0", "invalid number 1__0 at line 1, column 5"},
        {"a = _1", "invalid number _1 at line 1, column 5"},
        {"a = 1_", "invalid number 1_ at line 1, column 5"},
        {"a = +0x1", "invalid number +0x1 at line 1, column 5"},
        {"a = 0xG", "invalid number 0xG at line 1, column 5"},
        {"a = 0o8", "invalid number 0o8 at line 1, column 5"},
        {"a = 1.", "invalid number 1. at line 1, column 5"},
        {"a = .5", "invalid number .5 at line 1, column 5"},
        {"a = 1.e5", "invalid number 1.e5 at line 1, column 5"},
        {"a = 1e", "invalid number 1e at line 1, column 5"},
        {"a = 00.1", "invalid number 00.1 at line 1, column 5"},
        {"a = infinity", "invalid number infinity at line 1, column 5"},
        {"a = truee", "invalid number truee at line 1, column 5"},
        {"a = 9223372036854775808", "integer 9223372036854775808 is out of range at line 1, column 5"},
        {"a = 0x8000000000000000", "integer 0x8000000000000000 is out of range at line 1, column 5"},
        {"a = 2023-02-29", "invalid date or time at line 1, column 5"},
        {"a = 1979-13-01", "invalid date or time at line 1, column 5"},
        {"a = 1979-05-27T25:00:00", "invalid date or time at line 1, column 5"},
        {"a = 1979-05-27T07:32", "invalid date or time at line 1, column 5"},
        {"a = 07:32", "invalid date or time at line 1, column 5"},
        {"a = 1979-05-27T07:32:00+7:00", "invalid date or time at line 1, column 5"},
        {"a = 1979-05-27x", "invalid date or time at line 1, column 5"},
        {"a = [1 2]", "expected ',' or ']' in the array at line 1, column 8"},
        {"a = [1,,2]", "expected a value at line 1, column 8"},
        {"a = [1", "expected ',' or ']' in the array at line 1, column 7"},
        {"a = { b = 1, }", "an inline table may not end with a comma at line 1, column 14"},
        {"a = { b = 1\n}", "an inline table must stay on one line at line 1, column 12"},
        {"a = { b = 1 c = 2 }", "expected ',' or '}' in the inline table at line 1, column 13"},
        // Columns count characters.
        {"\"\xC3\xA9t\xC3\xA9\" = 1 2", "expected the end of the line after the value at line 1, column 11"},
    };
    for (const Refused& c : cases) {
        const auto doc = Document::load(c.text);
        // The streamed part runs only when the check fails, that is, when the text did load;
        // reading the value there is valid and shows how the bad text was understood.
        ASSERT_FALSE(doc.ok()) << c.text << " read as " << core::to_compact_json(doc->value());
        // An EXPECT, so one changed message does not hide the rows after it. The text is printed
        // because these rows have no name.
        EXPECT_EQ(doc.error(), c.error) << c.text;
    }
}

// Without a limit, a short hostile-looking text of brackets could drive a recursive reader
// arbitrarily deep. The same limit has to hold for depth that comes from brackets, from key names
// and from both together.
TEST(TomlParse, nesting_is_bounded) {
    // Builds one array inside another: a depth of 3 gives "a = [[[]]]".
    const auto arrays = [](std::size_t depth) { return "a = " + std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(Document::load(arrays(511)).ok());
    // The prefix "a = " fills columns 1 to 4, so the 513th bracket is at column 4 + 513 = 517. The
    // error points at the bracket that goes too deep, not at the start of the value.
    EXPECT_EQ(Document::load(arrays(513)).error(), "nesting deeper than 512 levels at line 1, column 517");

    // Tables named by keys count as well: a header 600 keys long, or dotted
    // keys on top of nested values.
    std::string header = "[k";
    // With the k already there, the loop makes 601 key parts, well past 512.
    for (int i = 0; i < 600; ++i) header += ".k";
    // Reported at column 1, where the header's own bracket stands, unlike the other header errors,
    // which point at the name inside it.
    EXPECT_EQ(Document::load(header + "]").error(), "nesting deeper than 512 levels at line 1, column 1");
    std::string dotted = "x = 1\nk";
    // The key has 301 parts and the value adds 300 arrays. Neither passes 512 alone, but together
    // they make 601 levels, so this fails only if both are counted in one sum.
    for (int i = 0; i < 300; ++i) dotted += ".k";
    // The line "x = 1" comes first so that the position shows a line other than 1; the error is
    // put at the start of the dotted key.
    EXPECT_EQ(Document::load(dotted + " = " + std::string(300, '[') + std::string(300, ']')).error(),
              "nesting deeper than 512 levels at line 2, column 1");
}

}  // namespace
