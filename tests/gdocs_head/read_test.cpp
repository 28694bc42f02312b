// Reading documents: the Docs API's reply turned into paragraphs with their
// index ranges, pictures with their sizes, the revision, the last index and
// the usable page width.
#include <limits>
#include <string>
#include <vector>

#include "docs_world.h"
#include "gdocs_head/head.h"
#include "gdocs_head/pointer.h"
#include "runtime/runtime.h"

namespace {

using namespace gdocs_head_test;
using hubtest::google_fixture::document_id;

// For literals in this file, which are known to parse: the value is taken without asking whether
// the parse succeeded.
Json json_of(std::string_view text) { return core::read_json(text).value(); }

// Wraps a content list in the two levels, body and content, at which parse looks for a document's
// elements.
Json body_of(Json content) { return Json{{"body", Json{{"content", std::move(content)}}}}; }

// An EMU is 1/12700 of a point, so 25400 gives 2 and 6350 gives 0.5.
TEST(DocsMagnitude, converts_emu_and_takes_every_other_unit_as_points) {
    struct Case {
        const char* dimension;  // nullptr: no dimension
        double points;
    };
    // The unit is compared exactly: "emu" in lower case is not EMU, so 12700 stays 12700 points. A
    // magnitude that is missing or not a number gives 0, and a negative one keeps its sign.
    const std::vector<Case> cases = {
        {nullptr, 0},
        {R"({"magnitude": 25400, "unit": "EMU"})", 2},
        {R"({"magnitude": 6350, "unit": "EMU"})", 0.5},
        {R"({"magnitude": 3.5, "unit": "PT"})", 3.5},
        {R"({"magnitude": 7})", 7},
        {R"({"magnitude": 12700, "unit": "emu"})", 12700},
        {R"({"magnitude": "12", "unit": "PT"})", 0},
        {R"({"unit": "EMU"})", 0},
        {R"({"magnitude": -36, "unit": "PT"})", -36},
    };
    for (const auto& c : cases) {
        // An absent dimension is a null pointer and not a JSON null, so this case has no text to
        // parse and is handled apart.
        if (!c.dimension) {
            EXPECT_EQ(gdocs_head::magnitude_pt(nullptr), c.points);
            continue;
        }
        const Json dimension = json_of(c.dimension);
        EXPECT_DOUBLE_EQ(gdocs_head::magnitude_pt(&dimension), c.points) << c.dimension;
    }
}

// The width is the page width less both margins, each converted from its own unit before
// subtracting. When no positive width comes out, 468 is used, which is a 612-point page with two
// margins of 72.
TEST(DocsParse, content_width_is_the_page_less_its_margins_else_468) {
    struct Case {
        const char* what;
        const char* style;  // documentStyle
        double width;
    };
    // In points, 612 - 50 - 40 = 522. In EMU, 7772400, 914400 and 635000 are 612, 72 and 50
    // points, which gives 490. Mixed, 600 - 20 - 20 = 560. Missing margins count as 0. Margins
    // equal to the page leave 0 and wider ones leave 100 - 144 = -44, and both fall back to 468.
    const std::vector<Case> cases = {
        {"no document style", nullptr, 468},
        {"points", R"({"pageSize": {"width": {"magnitude": 612, "unit": "PT"}},
                       "marginLeft": {"magnitude": 50, "unit": "PT"}, "marginRight": {"magnitude": 40, "unit": "PT"}})",
         522},
        {"EMU page and margins", R"({"pageSize": {"width": {"magnitude": 7772400, "unit": "EMU"}},
                       "marginLeft": {"magnitude": 914400, "unit": "EMU"}, "marginRight": {"magnitude": 635000, "unit": "EMU"}})",
         490},
        {"EMU margins on a page in points", R"({"pageSize": {"width": {"magnitude": 600, "unit": "PT"}},
                       "marginLeft": {"magnitude": 254000, "unit": "EMU"}, "marginRight": {"magnitude": 254000, "unit": "EMU"}})",
         560},
        {"no margins", R"({"pageSize": {"width": {"magnitude": 500, "unit": "PT"}}})", 500},
        {"no page width", R"({"pageSize": {"height": {"magnitude": 792, "unit": "PT"}},
                       "marginLeft": {"magnitude": 10, "unit": "PT"}})",
         468},
        {"margins equal to the page", R"({"pageSize": {"width": {"magnitude": 612, "unit": "PT"}},
                       "marginLeft": {"magnitude": 300, "unit": "PT"}, "marginRight": {"magnitude": 312, "unit": "PT"}})",
         468},
        {"margins wider than the page", R"({"pageSize": {"width": {"magnitude": 100, "unit": "PT"}},
                       "marginLeft": {"magnitude": 72, "unit": "PT"}, "marginRight": {"magnitude": 72, "unit": "PT"}})",
         468},
        {"page size of the wrong type", R"({"pageSize": [612]})", 468},
    };
    for (const auto& c : cases) {
        Json document = Json::object();
        // Without a style the member is left out altogether, so the first case tests absence and
        // not a null.
        if (c.style) document["documentStyle"] = json_of(c.style);
        EXPECT_DOUBLE_EQ(gdocs_head::parse("d", document).content_width_pt, c.width) << c.what;
    }
}

// The runs are joined first and the end is trimmed afterwards. In "first\n" + "second\n" the inner
// line feed therefore survives, which it would not if the runs were trimmed one by one.
TEST(DocsParse, paragraph_text_loses_only_its_trailing_line_feeds) {
    struct Case {
        std::vector<std::string> runs;
        std::string text;
    };
    // Only line feeds are trimmed, however many there are; a blank or a tab before them stays.
    // Text outside ASCII passes through byte for byte, even where a run ends between two such
    // characters.
    const std::vector<Case> cases = {
        {{"Hello\n"}, "Hello"},
        {{"\n"}, ""},
        {{"many\n\n\n"}, "many"},
        {{"space stays \n"}, "space stays "},
        {{"tab stays\t\n"}, "tab stays\t"},
        {{"first\n", "second\n"}, "first\nsecond"},
        {{"no feed"}, "no feed"},
        {{"caf\xC3\xA9 ", "\xF0\x9F\x93\x88\n"}, "caf\xC3\xA9 \xF0\x9F\x93\x88"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        Json elements = Json::array();
        for (const auto& run : c.runs) elements.push_back(Json{{"textRun", Json{{"content", run}}}});
        const Json document = body_of(
            Json::array({Json{{"endIndex", 9}, {"paragraph", Json{{"elements", elements}}}, {"startIndex", 1}}}));
        const gdocs_head::Doc doc = gdocs_head::parse("d", document);
        // A paragraph without elements, or with nothing but a line feed, is still recorded with an
        // empty text, so its index range is not lost.
        ASSERT_EQ(doc.paragraphs.size(), 1u);
        EXPECT_EQ(doc.paragraphs[0].text, c.text) << testing::PrintToString(c.runs);
    }
}

// The paragraph refers to the picture by id alone; its title, address and size are looked up under
// inlineObjects. The two sizes use different units on purpose.
TEST(DocsParse, a_picture_between_runs_is_named_in_the_text_and_kept_at_its_own_index) {
    const Json document = json_of(R"({
      "title": "Pictures", "revisionId": "rev-9",
      "inlineObjects": {"kix.p1": {"inlineObjectProperties": {"embeddedObject": {
          "title": "Sales", "description": "bars", "imageProperties": {"contentUri": "https://c.example/p1"},
          "size": {"width": {"magnitude": 4064000, "unit": "EMU"}, "height": {"magnitude": 180, "unit": "PT"}}}}}},
      "body": {"content": [
        {"endIndex": 1, "sectionBreak": {}},
        {"startIndex": 1, "endIndex": 15, "paragraph": {"elements": [
          {"startIndex": 1, "endIndex": 8, "textRun": {"content": "Before "}},
          {"startIndex": 8, "endIndex": 9, "inlineObjectElement": {"inlineObjectId": "kix.p1"}},
          {"startIndex": 9, "endIndex": 15, "textRun": {"content": " after\n"}},
          {"startIndex": 15, "pageBreak": {}}]}}]}})");
    const gdocs_head::Doc doc = gdocs_head::parse("doc-3", document);
    EXPECT_EQ(doc.id, "doc-3");
    EXPECT_EQ(doc.title, "Pictures");
    EXPECT_EQ(doc.revision_id, "rev-9");
    ASSERT_EQ(doc.paragraphs.size(), 1u);
    // The picture stands in the text as a marker with its id, at the place where it occurs between
    // the runs. The page break leaves no trace.
    EXPECT_EQ(doc.paragraphs[0].text, "Before [image kix.p1] after");
    EXPECT_EQ(doc.paragraphs[0].start_index, 1);
    EXPECT_EQ(doc.paragraphs[0].end_index, 15);
    ASSERT_EQ(doc.images.size(), 1u);
    const gdocs_head::Image& image = doc.images[0];
    EXPECT_EQ(image.object_id, "kix.p1");
    // This is the start of the picture's own element, not of the paragraph, which starts at 1.
    EXPECT_EQ(image.start_index, 8);
    EXPECT_EQ(image.title, "Sales");
    EXPECT_EQ(image.description, "bars");
    EXPECT_EQ(image.content_uri, "https://c.example/p1");
    // 4064000 EMU / 12700 = 320 points; the height is already in points and stays 180.
    EXPECT_DOUBLE_EQ(image.width_pt, 320);
    EXPECT_DOUBLE_EQ(image.height_pt, 180);
}

// Object ids are free text, while the lookup goes by JSON pointer, where "/" separates steps and
// "~" begins an escape. An id must therefore be escaped before it becomes part of a path.
TEST(DocsParse, inline_objects_are_found_whatever_their_ids_hold) {
    // Ids that a careless pointer would confuse: an escaped form of another
    // id, and the characters RFC 6901 escapes.
    const Json document = json_of(R"({
      "inlineObjects": {
        "a/b": {"inlineObjectProperties": {"embeddedObject": {"title": "slash"}}},
        "m~n": {"inlineObjectProperties": {"embeddedObject": {"title": "tilde"}}},
        "~1": {"inlineObjectProperties": {"embeddedObject": {"title": "literal tilde one"}}},
        "/": {"inlineObjectProperties": {"embeddedObject": {"title": "lone slash"}}},
        "": {"inlineObjectProperties": {"embeddedObject": {"title": "empty"}}},
        "no-object": {"inlineObjectProperties": {}}}})");
    struct Case {
        std::string id;
        std::string title;  // empty: the embedded object is not there
    };
    // "a~1b" is the escaped spelling of "a/b" and must find nothing, since no object has that
    // literal id. "~1" must find its own entry and not the one named "/". The empty id is a valid
    // key as well. "no-object" exists but holds no embedded object, which counts as not found.
    const std::vector<Case> cases = {
        {"a/b", "slash"}, {"m~n", "tilde"}, {"~1", "literal tilde one"}, {"/", "lone slash"},
        {"", "empty"},    {"a~1b", ""},     {"no-object", ""},           {"unknown", ""},
    };
    for (const auto& c : cases) {
        const Json* embedded = gdocs_head::embedded_object(document, c.id);
        // An empty title in the table marks an id that must give a null pointer; the objects that
        // do exist all have a title.
        if (c.title.empty()) {
            EXPECT_EQ(embedded, nullptr) << c.id;
        } else {
            ASSERT_NE(embedded, nullptr) << c.id;
            EXPECT_EQ(embedded->at("title"), c.title) << c.id;
        }
    }

    // The same ids again, now through parse, to show that it finds pictures in the same way as the
    // direct lookup above.
    Json parsed = document;
    Json elements = Json::array();
    for (const char* id : {"a/b", "m~n", "unknown"}) {
        elements.push_back(Json{{"inlineObjectElement", Json{{"inlineObjectId", id}}}, {"startIndex", 3}});
    }
    parsed["body"] = Json{{"content", Json::array({Json{{"paragraph", Json{{"elements", elements}}}}})}};
    const gdocs_head::Doc doc = gdocs_head::parse("d", parsed);
    ASSERT_EQ(doc.images.size(), 3u);
    EXPECT_EQ(doc.images[0].title, "slash");
    // Had the tilde not been escaped, this picture would have come out without a title, like the
    // unknown one below.
    EXPECT_EQ(doc.images[1].title, "tilde");
    // A reference to an object that is not there still yields a picture, with empty title, no
    // address and zero size, so the picture list and the markers in the text stay in step.
    EXPECT_EQ(doc.images[2].title, "");
    EXPECT_EQ(doc.images[2].content_uri, std::nullopt);
    EXPECT_EQ(doc.images[2].width_pt, 0);
    EXPECT_EQ(doc.paragraphs[0].text, "[image a/b][image m~n][image unknown]");
}

TEST(DocsPointer, tokens_match_the_examples_of_rfc_6901) {
    // RFC 6901, section 5: the document, and each member's pointer.
    const Json document = json_of(R"({"foo": ["bar", "baz"], "": 0, "a/b": 1, "c%d": 2, "e^f": 3, "g|h": 4,
                                      "i\\j": 5, "k\"l": 6, " ": 7, "m~n": 8})");
    struct Case {
        std::string key;
        std::string pointer;
        int value;
    };
    // Only "/" and "~" change. The other special characters, including the backslash, the quote
    // and the blank, go into the pointer as they are.
    const std::vector<Case> cases = {
        {"", "/", 0},         {"a/b", "/a~1b", 1},  {"c%d", "/c%d", 2}, {"e^f", "/e^f", 3},  {"g|h", "/g|h", 4},
        {"i\\j", "/i\\j", 5}, {"k\"l", "/k\"l", 6}, {" ", "/ ", 7},     {"m~n", "/m~0n", 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ("/" + gdocs_head::pointer_token(c.key), c.pointer) << c.key;
        // Resolving the pointer with the JSON library shows that the token is one it understands,
        // and not merely that it looks as expected.
        EXPECT_EQ(document.at(Json::json_pointer(c.pointer)), c.value) << c.pointer;
    }
    // The empty pointer names the whole document, whereas "/" above names the member whose key is
    // empty.
    EXPECT_EQ(document.at(Json::json_pointer("")), document);
    EXPECT_EQ(document.at(Json::json_pointer("/foo")), Json::array({"bar", "baz"}));
    EXPECT_EQ(document.at(Json::json_pointer("/foo/0")), "bar");
    // The tilde has to be escaped before the slash, or in a single pass. Replacing slashes first
    // would turn "/" into "~1" and then into "~01". Here "~", "/", "~", "1", "/" become "~0",
    // "~1", "~0", "1", "~1".
    EXPECT_EQ(gdocs_head::pointer_token("~/~1/"), "~0~1~01~1");
}

// The walk goes down into tables of contents and table cells, and into both again when nested.
// Malformed parts are mixed in: a cell whose content is a string, a cell without content and a row
// whose cells are no list. They are passed over without losing what follows them.
TEST(DocsParse, tables_at_any_depth_mark_their_paragraphs_and_every_element_raises_the_end) {
    const Json document = json_of(R"({"body": {"content": [
      {"endIndex": 1, "sectionBreak": {}},
      {"startIndex": 1, "endIndex": 20, "tableOfContents": {"content": [
        {"startIndex": 2, "endIndex": 10, "paragraph": {"elements": [{"textRun": {"content": "Contents\n"}}],
                                                         "paragraphStyle": {"namedStyleType": "TITLE"}}}]}},
      {"startIndex": 20, "endIndex": 60, "table": {"tableRows": [{"tableCells": [
        {"content": [
          {"startIndex": 22, "endIndex": 28, "paragraph": {"elements": [{"textRun": {"content": "outer\n"}}],
                                                            "bullet": {"listId": "l1"}}},
          {"startIndex": 28, "endIndex": 58, "table": {"tableRows": [{"tableCells": [{"content": [
            {"startIndex": 31, "endIndex": 37, "paragraph": {"elements": [{"textRun": {"content": "inner\n"}}]}},
            {"startIndex": 37, "endIndex": 50, "tableOfContents": {"content": [
              {"startIndex": 38, "endIndex": 49, "paragraph": {"elements": [{"textRun": {"content": "toc in cell\n"}}]}}
            ]}}]}]}]}}]},
        {"content": "not a list"},
        {}]},
        {"tableCells": "not a list"}]}},
      {"startIndex": 60, "endIndex": 66, "paragraph": {"elements": [{"textRun": {"content": "after\n"}}],
                                                        "paragraphStyle": {"namedStyleType": 7}}},
      {"startIndex": 66, "endIndex": 67, "sectionBreak": {}}]}})");
    const gdocs_head::Doc doc = gdocs_head::parse("d", document);
    struct Expected {
        std::string text;
        std::string style;
        bool bullet;
        bool in_table;
    };
    // Paragraphs come in document order, with nested ones at the place of their container. A table
    // of contents alone does not set in_table, but one inside a cell inherits it from the table. A
    // style that is missing or not a string reads as NORMAL_TEXT.
    const std::vector<Expected> expected = {
        {"Contents", "TITLE", false, false},    {"outer", "NORMAL_TEXT", true, true},
        {"inner", "NORMAL_TEXT", false, true},  {"toc in cell", "NORMAL_TEXT", false, true},
        {"after", "NORMAL_TEXT", false, false},
    };
    // Must hold before the loop, which indexes both lists by the same number.
    ASSERT_EQ(doc.paragraphs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(doc.paragraphs[i].text, expected[i].text);
        EXPECT_EQ(doc.paragraphs[i].style, expected[i].style) << expected[i].text;
        EXPECT_EQ(doc.paragraphs[i].bullet, expected[i].bullet) << expected[i].text;
        EXPECT_EQ(doc.paragraphs[i].in_table, expected[i].in_table) << expected[i].text;
    }
    EXPECT_EQ(doc.end_index, 67) << "the closing section break raises the end";
}

// The same value is given as start and end, so the three checks below show how it is read in both
// places and how it affects the document's end.
TEST(DocsParse, indexes_that_are_no_signed_64_bit_integers_count_as_zero) {
    struct Case {
        const char* index;
        std::int64_t value;
    };
    // 9223372036854775808 is one more than the largest signed 64-bit value and must not wrap round
    // to a negative index. 4.0 is refused although it is a whole number, because it is written as
    // a floating-point one.
    const std::vector<Case> cases = {
        {"12", 12},
        {"-5", -5},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", 0},
        {"4.0", 0},
        {"\"12\"", 0},
        {"null", 0},
    };
    for (const auto& c : cases) {
        const Json index = json_of(c.index);
        const Json document = body_of(Json::array(
            {Json{{"endIndex", index}, {"paragraph", Json{{"elements", Json::array()}}}, {"startIndex", index}}}));
        const gdocs_head::Doc doc = gdocs_head::parse("d", document);
        ASSERT_EQ(doc.paragraphs.size(), 1u);
        EXPECT_EQ(doc.paragraphs[0].start_index, c.value) << c.index;
        EXPECT_EQ(doc.paragraphs[0].end_index, c.value) << c.index;
        // The document's end is the largest end seen, starting from 0. With -5 the paragraph keeps
        // its negative index while the document's end stays 0.
        EXPECT_EQ(doc.end_index, std::max<std::int64_t>(0, c.value)) << c.index;
    }
}

// Wrong types at several depths: the reply itself, its title and revision, the content list, and
// the elements in it. None may throw. The id still comes through because it is the caller's
// argument and not part of the reply.
TEST(DocsParse, a_reply_of_the_wrong_shape_gives_an_empty_record) {
    for (const char* reply : {"null", "[]", R"({"title": 5, "revisionId": 3, "body": {"content": {}}})",
                              R"({"body": {"content": [1, "x", null, {"paragraph": "p"}]}})"}) {
        const gdocs_head::Doc doc = gdocs_head::parse("doc-x", json_of(reply));
        EXPECT_EQ(doc.id, "doc-x");
        EXPECT_EQ(doc.title, "");
        // A revision that is not a string is dropped here, unlike in preview_doc, which hands it
        // on with its type.
        EXPECT_EQ(doc.revision_id, std::nullopt);
        EXPECT_EQ(doc.end_index, 0);
        EXPECT_DOUBLE_EQ(doc.content_width_pt, 468);
        EXPECT_TRUE(doc.images.empty()) << reply;
    }
}

// Adds nothing to DocsWorld; it sets the tests that read through the Google fake apart from those
// above, which parse JSON directly and need no server.
class DocsReading : public DocsWorld {};

// Checks the reading of the fixture document and then the requests behind it: one GET of the
// document, and an access token asked for under the right kind of file.
TEST_F(DocsReading, reads_the_document_as_a_document_from_google) {
    auto read = run(gdocs_head::read(app(), document_id));
    ASSERT_TRUE(read.ok()) << read.error().message;
    const gdocs_head::Doc& doc = *read;
    EXPECT_EQ(doc.id, document_id);
    EXPECT_EQ(doc.title, "Field report");
    EXPECT_EQ(doc.revision_id, google.revision(document_id));
    EXPECT_DOUBLE_EQ(doc.content_width_pt, 468);
    EXPECT_EQ(doc.end_index, 114);
    ASSERT_FALSE(doc.paragraphs.empty());
    EXPECT_EQ(doc.paragraphs[0].text, "Field report");
    EXPECT_EQ(doc.paragraphs[0].style, "HEADING_1");
    ASSERT_EQ(doc.images.size(), 1u);
    EXPECT_EQ(doc.images[0].object_id, "kix.chart1");
    EXPECT_EQ(doc.images[0].content_uri, google.content_url("chart-1.png"));

    std::size_t reads = 0;
    for (const auto& request : google.google_requests()) {
        // Other requests are passed over, so that the count is of document reads alone.
        if (request.path() != std::string("/v1/documents/") + document_id) continue;
        ++reads;
        EXPECT_EQ(request.method, "GET");
        // The target would also hold a query; being equal to the path means there was none, and
        // the full document was asked for.
        EXPECT_EQ(request.target, request.path()) << "no field mask";
    }
    EXPECT_EQ(reads, 1u);
    bool asked_as_document = false;
    for (const auto& request : google.service_requests()) {
        if (request.path() != "/api/google/access-token") continue;
        const Json body = core::read_json(request.body).value();
        // The token request must name the file as a document and not as a presentation. The flag
        // is overwritten at each token request, so the last one decides, and it stays false if
        // there was none.
        asked_as_document = body.value("documentId", "") == document_id && !body.contains("presentationId");
    }
    EXPECT_TRUE(asked_as_document);
}

// Builds a document, stores it in the fake and reads it back, so the builder's own count of
// indexes is checked against what parse finds.
TEST_F(DocsReading, a_built_document_reads_back_with_its_utf16_indexes) {
    DocBuilder built("doc-built");
    built.paragraph("Title \xF0\x9F\x93\x88", "TITLE").paragraph("point", "NORMAL_TEXT", true);
    built.table({{"a", "b"}}).picture("kix.p", "https://c.example/p", 100, 50, "t", "d");
    const std::string id = put_document(built.build());
    auto read = run(gdocs_head::read(app(), id));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->end_index, built.end_index());
    // The title, the bullet, one paragraph for each of the two cells, and the one that holds the
    // picture.
    ASSERT_EQ(read->paragraphs.size(), 5u);
    EXPECT_EQ(read->paragraphs[0].end_index, 1 + 9) << "the emoji is two UTF-16 units";
    // "Title " is 6 units, the emoji 2 and the line feed 1, which makes 9 from a start of 1. In
    // UTF-8 bytes the emoji alone would take 4, and later indexes would no longer match Google's.
    EXPECT_EQ(read->paragraphs[1].start_index, 10);
    EXPECT_TRUE(read->paragraphs[1].bullet);
    EXPECT_TRUE(read->paragraphs[2].in_table);
    EXPECT_EQ(read->paragraphs[4].text, "[image kix.p]");
    ASSERT_EQ(read->images.size(), 1u);
    // The picture is the first thing in its paragraph, so both start at the same index.
    EXPECT_EQ(read->images[0].start_index, read->paragraphs[4].start_index);
}

// Three ways to fail: Google does not know the document, Google refuses it, and the Hub refuses
// the id itself. Only the first keeps Google's status; the other two are answered as 502.
TEST_F(DocsReading, a_failed_read_answers_googles_status_and_text) {
    auto missing = run(gdocs_head::read(app(), "no-such-doc"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().status, 404);

    google.fail(
        {std::string("/v1/documents/") + document_id}, 1, 403,
        R"({"error":{"code":403,"message":"The caller does not have permission","status":"PERMISSION_DENIED"}})");
    auto refused = run(gdocs_head::read(app(), document_id));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().status, 502);
    // The real status, 403, is kept in the text, since the answer's own status is 502. The wording
    // names Google Slides although a document was read.
    EXPECT_EQ(refused.error().message, "Google Slides answered 403: The caller does not have permission");

    // An id that would climb out of the documents collection never leaves the Hub.
    const std::size_t sent = google.google_requests().size();
    auto bad_id = run(gdocs_head::read(app(), ".."));
    ASSERT_FALSE(bad_id.ok());
    EXPECT_EQ(bad_id.error().status, 502);
    EXPECT_NE(bad_id.error().message.find("refusing the Google file id \"..\""), std::string::npos)
        << bad_id.error().message;
    EXPECT_EQ(google.google_requests().size(), sent);
}

}  // namespace
