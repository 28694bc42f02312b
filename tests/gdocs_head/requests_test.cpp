// The Docs requests of single edits: index arguments, range checks, the
// formatting requests and the inline picture request. Every request a table
// here produces is also kept for the check against Google's typings.
#include "gdocs_head/requests.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"

namespace {

using core::Json;

// With GOOGLE_REQUESTS_DIR set, the requests kept under a name end up in
// "docs-requests-<name>.docs_v1.Request[].json" there, one JSON array a name.
void keep_docs_requests(const std::string& name, const std::vector<Json>& requests) {
    // In a run without the variable nothing is collected or written, so the tests that call this
    // do not depend on the file system.
    const char* dir = std::getenv("GOOGLE_REQUESTS_DIR");
    // An unset variable, an empty one and an empty list are treated alike, so a test that made no
    // requests leaves no file behind.
    if (!dir || !*dir || requests.empty()) return;
    // The map lives as long as the process, so several calls under one name add to the same array.
    // The mutex covers both the map and the file written from it.
    static std::mutex mutex;
    static std::map<std::string, Json> kept;
    std::lock_guard lock(mutex);
    // On first use the map creates a null value here, which the next line turns into an array;
    // later calls find the array and append to it.
    Json& all = kept[name];
    if (!all.is_array()) all = Json::array();
    for (const auto& request : requests) all.push_back(request);
    std::filesystem::create_directories(dir);
    // The file is opened afresh and truncated each time, which loses nothing because the whole
    // collected array is written again. The temporary stream is flushed and closed at the end of
    // this statement, while the lock is still held.
    std::ofstream(std::filesystem::path(dir) / ("docs-requests-" + name + ".docs_v1.Request[].json")) << all.dump(2);
}

// The end index is one past the last editable position: a document ending at 120 can be edited up
// to 119, the number expected throughout these tables.
gdocs_head::Doc doc_ending_at(std::int64_t end_index) {
    gdocs_head::Doc doc;
    doc.id = "doc-r";
    doc.end_index = end_index;
    return doc;
}

// Edits are written as JSON text and parsed, so that 5, 4.0, 1e3 and an integer too large for 64
// bits reach the code as the kinds of number the parser makes of them.
Json edit_of(std::string_view text) { return core::read_json(text).value(); }

// The argument has three outcomes: absent or null gives an empty optional, an integer or the exact
// word end gives an index, and anything else gives the error.
TEST(DocsIndexArgument, takes_integers_and_end_and_refuses_the_rest) {
    const gdocs_head::Doc doc = doc_ending_at(120);
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* edit;
        std::optional<std::int64_t> index;
        // Defaults to false, so a row holding nullopt alone means a successful answer without an
        // index, not a refusal.
        bool error = false;
    };
    // The word end becomes 120 - 1 = 119 and must match exactly, without capitals or spaces. Zero
    // and -3 pass because this step checks the kind of value only; the range check refuses them
    // later. The largest 64-bit value is accepted and the next one up is refused instead of
    // wrapping round. 4.0 is refused although it is whole, since it was written as a float.
    const std::vector<Case> cases = {
        {R"({})", std::nullopt},
        {R"({"at": null})", std::nullopt},
        {R"({"at": 5})", 5},
        {R"({"at": 0})", 0},
        {R"({"at": -3})", -3},
        {R"({"at": "end"})", 119},
        {R"({"at": 9223372036854775807})", kMax},
        {R"({"at": 9223372036854775808})", std::nullopt, true},
        {R"({"at": 4.0})", std::nullopt, true},
        {R"({"at": 1e3})", std::nullopt, true},
        {R"({"at": "5"})", std::nullopt, true},
        {R"({"at": "END"})", std::nullopt, true},
        {R"({"at": " end"})", std::nullopt, true},
        {R"({"at": true})", std::nullopt, true},
        {R"({"at": [1]})", std::nullopt, true},
        {R"({"at": {"index": 1}})", std::nullopt, true},
    };
    for (const auto& c : cases) {
        // The member name passed here is also the first word of the error text.
        const auto index = gdocs_head::int_arg(edit_of(c.edit), "at", doc);
        if (c.error) {
            ASSERT_FALSE(index.ok()) << c.edit;
            EXPECT_EQ(index.error(), "at must be an index from inspect_presentation or \"end\".");
        } else {
            ASSERT_TRUE(index.ok()) << c.edit << ": " << index.error();
            EXPECT_EQ(*index, c.index) << c.edit;
        }
    }
}

// A range is valid when 1 <= start <= end <= last editable index. The answer is an optional error,
// so nullopt means the range is accepted.
TEST(DocsRange, holds_between_the_first_and_the_last_editable_index) {
    const gdocs_head::Doc doc = doc_ending_at(120);
    struct Case {
        std::int64_t start;
        std::int64_t end;
        std::optional<std::string> error;
    };
    // A range with equal ends is accepted here, even at 119; an edit that needs text in its range
    // has to refuse that itself. Both ends count in the check against the document: 1..119 passes
    // and 1..120 does not. A range that is reversed or starts below 1 gets the first message,
    // which names the numbers as they were given.
    const std::vector<Case> cases = {
        {1, 1, std::nullopt},
        {1, 119, std::nullopt},
        {119, 119, std::nullopt},
        {5, 4, "the range 5..4 is not valid; indexes start at 1."},
        {0, 3, "the range 0..3 is not valid; indexes start at 1."},
        {-3, 2, "the range -3..2 is not valid; indexes start at 1."},
        {0, -1, "the range 0..-1 is not valid; indexes start at 1."},
        {1, 120, "the range 1..120 runs past the document's last editable index (119)."},
        {120, 120, "the range 120..120 runs past the document's last editable index (119)."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gdocs_head::check_range(doc, c.start, c.end), c.error) << c.start << ".." << c.end;
    }
    // A document with end index 0 has the last editable index -1, so even the smallest range
    // fails, and the message shows that negative number unchanged.
    EXPECT_EQ(gdocs_head::check_range(doc_ending_at(0), 1, 1),
              "the range 1..1 runs past the document's last editable index (-1).");
}

// One table covers the three formatting operations, because they share the reading of start_index
// and end_index, the range check and the order in which errors are found.
TEST(DocsRequests, formatting_edits_become_one_request_or_the_edits_error) {
    const gdocs_head::Doc doc = doc_ending_at(120);
    struct Case {
        const char* op;
        const char* edit;
        const char* answer;  // the request in compact form, members in key order; or the error
        bool error = false;
    };
    // The fields list has a fixed order, whatever the order in the edit: bold, italic, underline,
    // font, size, colour. Members of the wrong type are skipped, so size "12" beside bold yields a
    // bold-only request, while size "12" alone leaves nothing to do and is an error. A colour that
    // is a string but malformed fails the whole edit, even beside a usable bold. For bullets, an
    // absent or non-string kind means the disc list, while an unknown word is refused.
    const std::vector<Case> cases = {
        {"format_text", R"({"start_index": 1, "end_index": 5, "bold": false})",
         R"({"updateTextStyle":{"fields":"bold","range":{"endIndex":5,"startIndex":1},"textStyle":{"bold":false}}})"},
        {"format_text", R"({"start_index": 1, "end_index": 5, "size": 11, "bold": true})",
         R"({"updateTextStyle":{"fields":"bold,fontSize","range":{"endIndex":5,"startIndex":1},)"
         R"("textStyle":{"bold":true,"fontSize":{"magnitude":11,"unit":"PT"}}}})"},
        {"format_text",
         R"({"start_index": 3, "end_index": "end", "color": "#FF0000", "size": 10.5, "font": "  Georgia Pro ",
             "underline": true, "italic": false, "bold": true})",
         R"({"updateTextStyle":{"fields":"bold,italic,underline,weightedFontFamily,fontSize,foregroundColor",)"
         R"("range":{"endIndex":119,"startIndex":3},"textStyle":{"bold":true,"fontSize":{"magnitude":10.5,"unit":"PT"},)"
         R"("foregroundColor":{"color":{"rgbColor":{"blue":0.0,"green":0.0,"red":1.0}}},"italic":false,)"
         R"("underline":true,"weightedFontFamily":{"fontFamily":"Georgia Pro"}}}})"},
        {"format_text", R"({"start_index": 1, "end_index": 5, "size": 1, "italic": "yes"})",
         R"({"updateTextStyle":{"fields":"fontSize","range":{"endIndex":5,"startIndex":1},)"
         R"("textStyle":{"fontSize":{"magnitude":1,"unit":"PT"}}}})"},
        {"format_text", R"({"start_index": 1, "end_index": 5, "size": 400.0, "color": 255})",
         R"({"updateTextStyle":{"fields":"fontSize","range":{"endIndex":5,"startIndex":1},)"
         R"("textStyle":{"fontSize":{"magnitude":400.0,"unit":"PT"}}}})"},
        {"format_text", R"({"start_index": 1, "end_index": 5, "size": "12", "bold": true})",
         R"({"updateTextStyle":{"fields":"bold","range":{"endIndex":5,"startIndex":1},"textStyle":{"bold":true}}})"},
        {"format_text", R"({"start_index": 1, "end_index": 5, "size": 0.5, "bold": true})",
         "format_text size is in points, between 1 and 400.", true},
        {"format_text", R"({"start_index": 1, "end_index": 5, "size": 401})",
         "format_text size is in points, between 1 and 400.", true},
        {"format_text", R"({"start_index": 1, "end_index": 5, "size": "12"})",
         "format_text needs at least one of bold, italic, underline, font, size, color.", true},
        {"format_text", R"({"start_index": 1, "end_index": 5, "font": "   "})",
         "format_text needs at least one of bold, italic, underline, font, size, color.", true},
        {"format_text", R"({"start_index": 1, "end_index": 5, "color": "navy", "bold": true})",
         "navy is not a colour; use RRGGBB.", true},
        {"format_text", R"({"start_index": 1, "end_index": 5, "color": "#FFF"})", "#FFF is not a colour; use RRGGBB.",
         true},
        {"format_text", R"({"start_index": 4, "end_index": 4, "bold": true})",
         "format_text needs a range that holds text (start_index < end_index).", true},
        {"set_bullets", R"({"start_index": 1, "end_index": 9})",
         R"({"createParagraphBullets":{"bulletPreset":"BULLET_DISC_CIRCLE_SQUARE","range":{"endIndex":9,"startIndex":1}}})"},
        {"set_bullets", R"({"start_index": 1, "end_index": 9, "kind": 3})",
         R"({"createParagraphBullets":{"bulletPreset":"BULLET_DISC_CIRCLE_SQUARE","range":{"endIndex":9,"startIndex":1}}})"},
        {"set_bullets", R"({"start_index": 1, "end_index": 9, "kind": "numbered"})",
         R"({"createParagraphBullets":{"bulletPreset":"NUMBERED_DECIMAL_ALPHA_ROMAN",)"
         R"("range":{"endIndex":9,"startIndex":1}}})"},
        {"set_bullets", R"({"start_index": 1, "end_index": 9, "kind": "none"})",
         R"({"deleteParagraphBullets":{"range":{"endIndex":9,"startIndex":1}}})"},
        {"set_bullets", R"({"start_index": 1, "end_index": 9, "kind": "Numbered"})",
         "set_bullets kind is bullet, numbered or none, not Numbered.", true},
        {"set_paragraph_style", R"({"start_index": 1, "end_index": 9, "style": "subtitle"})",
         R"({"updateParagraphStyle":{"fields":"namedStyleType","paragraphStyle":{"namedStyleType":"SUBTITLE"},)"
         R"("range":{"endIndex":9,"startIndex":1}}})"},
        {"set_paragraph_style", R"({"start_index": 1, "end_index": 9, "style": "Heading 7"})",
         "Heading 7 is not a paragraph style. Use Title, Subtitle, Normal text or Heading 1\u20136.", true},
        {"set_paragraph_style", R"({"start_index": 1, "end_index": 9})", "set_paragraph_style needs style.", true},
        {"set_paragraph_style", R"({"start_index": 1, "end_index": 9, "style": 2})", "set_paragraph_style needs style.",
         true},
        {"set_bullets", R"({"end_index": 9})", "set_bullets needs start_index.", true},
        {"set_bullets", R"({"start_index": 1, "end_index": null})", "set_bullets needs end_index.", true},
        {"format_text", R"({"start_index": "first", "end_index": 9, "bold": true})",
         "start_index must be an index from inspect_presentation or \"end\".", true},
        {"format_text", R"({"start_index": 1, "end_index": 4.0, "bold": true})",
         "end_index must be an index from inspect_presentation or \"end\".", true},
        {"format_text", R"({"start_index": 0, "end_index": 3, "bold": true})",
         "the range 0..3 is not valid; indexes start at 1.", true},
        {"set_bullets", R"({"start_index": 1, "end_index": 120})",
         "the range 1..120 runs past the document's last editable index (119).", true},
        {"insert_text", R"({"start_index": 1, "end_index": 9})", "insert_text is not a formatting edit.", true},
        {"insert_text", R"({"start_index": 9, "end_index": 1})", "the range 9..1 is not valid; indexes start at 1.",
         true},
    };
    // Holds the requests from successful rows only; error rows have no request to keep.
    std::vector<Json> made;
    for (const auto& c : cases) {
        // The indexes and their range are checked before the operation's name: insert_text with
        // 9..1 reports the range, and only with a valid range is it told that it is not a
        // formatting edit.
        const auto request = gdocs_head::style_request(c.op, edit_of(c.edit), doc);
        if (c.error) {
            // A failed ASSERT leaves the test at once, so a row with the wrong kind of outcome
            // also prevents the requests from being kept.
            ASSERT_FALSE(request.ok()) << c.op << " " << c.edit;
            EXPECT_EQ(request.error(), c.answer) << c.op << " " << c.edit;
        } else {
            ASSERT_TRUE(request.ok()) << c.op << " " << c.edit << ": " << request.error();
            // Comparing the dumped text is stricter than comparing values: it also pins that a
            // size given as 11 is written as 11 and one given as 400.0 stays 400.0.
            EXPECT_EQ(request->dump(), c.answer) << c.op << " " << c.edit;
            made.push_back(*request);
        }
    }
    keep_docs_requests("style", made);
}

// Input is trimmed and compared without regard to case, and a space, hyphen or underscore may
// separate the words. Exactly one separator is needed in the long form, so "Heading2" and "Normal
// text" with two spaces fail. The short form takes none: "h2" is a heading and "H 2" is not.
// Levels run from 1 to 6.
TEST(DocsRequests, named_styles_as_users_write_them) {
    struct Case {
        const char* written;
        std::optional<std::string> style;
    };
    const std::vector<Case> cases = {
        {"Heading 2", "HEADING_2"},
        {"heading-2", "HEADING_2"},
        {"h2", "HEADING_2"},
        {" HEADING_2\t", "HEADING_2"},
        {"H1", "HEADING_1"},
        {"heading 6", "HEADING_6"},
        {"Normal text", "NORMAL_TEXT"},
        {"normal", "NORMAL_TEXT"},
        {"Body", "NORMAL_TEXT"},
        {"normal-text", "NORMAL_TEXT"},
        {"Title", "TITLE"},
        {"subtitle", "SUBTITLE"},
        {"Heading 7", std::nullopt},
        {"h0", std::nullopt},
        {"Heading2", std::nullopt},
        {"H 2", std::nullopt},
        {"Normal  text", std::nullopt},
        {"heading 12", std::nullopt},
        {"", std::nullopt},
        {"Sub title", std::nullopt},
        {"TITLE!", std::nullopt},
    };
    // The quotation marks make the empty string and surrounding blanks visible in a failure
    // message.
    for (const auto& c : cases) EXPECT_EQ(gdocs_head::named_style(c.written), c.style) << '"' << c.written << '"';
}

// Each pair of hex digits becomes a fraction of 255: 1B is 27, 7A is 122 and 6E is 110, so red is
// 27 / 255. Letter case, leading hashes and surrounding whitespace make no difference.
TEST(DocsRequests, colours_are_six_hex_digits_after_any_hashes) {
    const std::vector<std::string> same = {"1B7A6E", "1b7a6e", "#1b7a6e", "##1B7a6E", "  #1B7A6E \n"};
    for (const auto& written : same) {
        const auto colour = gdocs_head::rgb(written);
        ASSERT_TRUE(colour.has_value()) << written;
        const Json& rgb = colour->at("color").at("rgbColor");
        // Exactly red, green and blue; an extra member would end up in the request.
        EXPECT_EQ(rgb.size(), 3u);
        EXPECT_DOUBLE_EQ(rgb.at("red").get<double>(), 27.0 / 255) << written;
        EXPECT_DOUBLE_EQ(rgb.at("green").get<double>(), 122.0 / 255) << written;
        EXPECT_DOUBLE_EQ(rgb.at("blue").get<double>(), 110.0 / 255) << written;
        // The channels have to be floating-point values in the JSON as well. The black and white
        // cases below show why it matters: their channels must be written as 0.0 and 1.0, not as 0
        // and 1.
        EXPECT_TRUE(rgb.at("red").is_number_float()) << written;
    }
    EXPECT_EQ(gdocs_head::rgb("#000000")->dump(), R"({"color":{"rgbColor":{"blue":0.0,"green":0.0,"red":0.0}}})");
    EXPECT_EQ(gdocs_head::rgb("ffffff")->dump(), R"({"color":{"rgbColor":{"blue":1.0,"green":1.0,"red":1.0}}})");
    // Six digits means six, so the short form and the form with an alpha pair are both refused.
    // "0x1B7A" has the right length but x is no hex digit. Hashes count only in front, and
    // whitespace is trimmed only at the outside, so "# 1b7a6e" fails on the blank after its hash.
    for (const char* refused : {"", "#", "fff", "#1B7A6", "1B7A6E0", "1B7A6E00", "GG0000", "# 1b7a6e", "1b 7a6e",
                                "0x1B7A", "+1B7A6E", "1B7A6E#"}) {
        EXPECT_EQ(gdocs_head::rgb(refused), std::nullopt) << '"' << refused << '"';
    }
}

TEST(DocsRequests, an_inline_picture_request_places_the_address_at_the_index) {
    // The size is passed as width and then height, but height comes first in the text because
    // members are dumped in key order. The 180 given as an integer comes out as 180.0, and the
    // ampersands in the address stay as they are, since JSON does not escape them.
    const Json request = gdocs_head::image_request("https://bucket.example/chart-1.png?sig=a&b=c", 42, 320.5, 180);
    EXPECT_EQ(request.dump(),
              R"({"insertInlineImage":{"location":{"index":42},"objectSize":{"height":{"magnitude":180.0,"unit":"PT"},)"
              R"("width":{"magnitude":320.5,"unit":"PT"}},"uri":"https://bucket.example/chart-1.png?sig=a&b=c"}})");
    // Kept under a name of its own, so this request goes to a different file from the style
    // requests.
    keep_docs_requests("image", {request});
}

}  // namespace
