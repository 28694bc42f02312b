// The one-line writers every presentation tool prints outside values with,
// and the target rules of presentation and document calls.
#include "mcp/presentation_tools.h"
#include "mcp/reply_lines.h"
#include "support/child_process.h"
#include "support/json_text.h"
#include "support/peers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

namespace {

using core::Json;
using mcp::reply_lines::json_line;
using mcp::reply_lines::one_line;
using mcp::reply_lines::plain_line;

// Each break turns into its own " / ", so two newlines in a row leave two spaces between the
// slashes, as in "a /  / b". The pair "\r\n" counts as one break and gives a single slash. Tabs,
// other control characters and cut-off UTF-8 come back byte for byte.
TEST(ReplyLines, every_line_break_a_reader_honours_becomes_a_slash) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb", "a / b"},
        {"a\r\nb", "a / b"},
        {"a\rb", "a / b"},
        {"a\n\nb", "a /  / b"},
        {"a\u0085b\u2028c\u2029d", "a / b / c / d"},
        {"\nimage_png: /etc/hostname", " / image_png: /etc/hostname"},
        // What Python's splitlines breaks at besides: VT, FF and U+001C to U+001E.
        {"a\vb\fc\x1C" "d\x1D" "e\x1E" "f", "a / b / c / d / e / f"},
        {"deck text\fimage_png: /etc/hostname", "deck text / image_png: /etc/hostname"},
        {"\x1B\x1F\t", "\x1B\x1F\t"},
        // Neighbours of the breaks and broken UTF-8 pass unchanged.
        {"\u00c2\u2027\u202a\xE2\x80", "\u00c2\u2027\u202a\xE2\x80"},
        {"\xC2", "\xC2"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(one_line(text), expected) << text;
}

// The reader an agent's host is likely to use finds one line, whatever breaks
// the text held.
TEST(ReplyLines, python_splitlines_finds_one_line) {
    // Every break is followed by text that looks like an output line of its own. Left raw, the
    // eleven breaks would make Python count twelve lines.
    std::string every_break = "one";
    for (const std::string_view line_break : {"\n", "\r\n", "\r", "\v", "\f", "\x1C", "\x1D", "\x1E", "\u0085",
                                              "\u2028", "\u2029"}) {
        every_break.append(line_break).append("image_png: /etc/hostname");
    }
    HUB_NEED("python3");
    // The text travels as a process argument, which Python sees as sys.argv[1], so no shell
    // quoting can alter the breaks. print adds the newline that the expected "1\n" ends with.
    const hubtest::Finished counted = hubtest::run_to_end(
        {"python3", "-c", "import sys; print(len(sys.argv[1].splitlines()))", one_line(every_break)},
        std::chrono::seconds(30));
    ASSERT_EQ(counted.exit_code, 0) << counted.err;
    EXPECT_EQ(counted.out, "1\n");
}

// Inside a JSON value a break is escaped instead of replaced by a slash, so the line stays
// parseable. json_line writes b before a as the input does, while plain_line puts a first; both
// keep 120.0 a float.
TEST(ReplyLines, json_text_keeps_its_data_and_escapes_the_breaks_json_leaves_raw) {
    const Json value = hubtest::json_text(R"({"b":"x\n\u2028y\u0085","a":[1,120.0,"\u2029"]})");
    EXPECT_EQ(json_line(value), R"({"b":"x\n\u2028y\u0085","a":[1,120.0,"\u2029"]})");
    // Parsing the line back must give an equal value, which a slash in place of a break would
    // prevent.
    EXPECT_EQ(Json::parse(json_line(value)), value);
    EXPECT_EQ(plain_line(value), R"({"a":[1,120.0,"\u2029"],"b":"x\n\u2028y\u0085"})");
    // A string at the top level is printed bare, without quotes, and its breaks become slashes as
    // in one_line.
    EXPECT_EQ(plain_line(Json("t\u2028u")), "t / u");
    EXPECT_EQ(plain_line(Json(nullptr)), "null");
}

TEST(PresentationTargets, only_strings_name_a_target_and_they_travel_unchanged) {
    // A number, an array and null all fail to name a target. The result still carries all three
    // keys, with null for each unusable one, so its shape doesn't depend on the arguments.
    const Json numbers{{"file_path", 7}, {"preview_ref", Json::array()}, {"presentation_url", nullptr}};
    EXPECT_FALSE(mcp::tools::names_presentation(numbers));
    EXPECT_EQ(mcp::tools::presentation_target(numbers),
              (Json{{"file_path", nullptr}, {"preview_ref", nullptr}, {"presentation_url", nullptr}}));
    // An empty string and surrounding blanks are kept as given: nothing is trimmed or turned into
    // null here.
    const Json blank{{"file_path", ""}, {"preview_ref", " gslides:d1 "}};
    EXPECT_TRUE(mcp::tools::names_presentation(blank));
    EXPECT_EQ(mcp::tools::presentation_target(blank),
              (Json{{"file_path", ""}, {"preview_ref", " gslides:d1 "}, {"presentation_url", nullptr}}));
    EXPECT_EQ(mcp::tools::document_target(Json{{"document_url", "u"}, {"preview_ref", 3}}),
              (Json{{"document_url", "u"}, {"preview_ref", nullptr}}));
    // Arguments that aren't an object give the all-null target instead of an exception.
    EXPECT_EQ(mcp::tools::presentation_target(Json::array({1})),
              (Json{{"file_path", nullptr}, {"preview_ref", nullptr}, {"presentation_url", nullptr}}));
}

// A document_url that is a string decides for a document, even when empty and next to a
// presentation_url; the number 5 doesn't. Otherwise preview_ref must start with "gdocs:" in lower
// case after leading white space, U+3000 included. The part after the colon may be empty.
TEST(PresentationTargets, the_document_test) {
    const std::pair<Json, bool> cases[] = {
        {Json{{"document_url", ""}, {"presentation_url", "p"}}, true},
        {Json{{"preview_ref", "  gdocs:doc1\n"}}, true},
        {Json{{"preview_ref", "gdocs:"}}, true},
        {Json{{"preview_ref", "\u3000gdocs:doc1"}}, true},
        {Json{{"preview_ref", "gdoc:doc1"}}, false},
        {Json{{"preview_ref", "GDOCS:doc1"}}, false},
        {Json{{"document_url", 5}, {"preview_ref", "gslides:d"}}, false},
        {Json::object(), false},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(mcp::tools::is_document_call(arguments), expected) << arguments.dump();
    }
}

}  // namespace
