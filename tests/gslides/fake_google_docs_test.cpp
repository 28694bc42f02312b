// The fake's Docs side, checked over HTTP as the Hub talks to it: batch
// updates applied to documents in Google's shape, with the resulting text
// compared with Python's reading of the same requests (UTF-16 indexes
// counted by Python's codec), every index of the rebuilt body checked, and
// Drive's HTML export read by Python's HTML parser.
#include <gtest/gtest.h>

#include <fstream>

#include "core/json.h"
#include "http_client/http_client.h"
#include "support/child_process.h"
#include "support/docs_reference.h"
#include "support/docs_request_dump.h"
#include "support/env.h"
#include "support/fake_google.h"
#include "support/peers.h"

namespace {

using hubtest::DocsBlock;
using hubtest::FakeGoogle;

// Id of the document that tests build for themselves; each build() puts a new document under it,
// apart from the one loaded with the fixtures.
const std::string kBuiltDoc = "1builtDocForTheFakeTestsAbCdEfGhIjKlMnOpQr";
const std::string kDocsToken = "docs-test-token";

// A body that is not JSON becomes a null value, so the test fails on its own expectations with the
// reply at hand and not inside the parser.
core::Json reply_json(const http_client::Response& response) {
    auto parsed = core::read_json(response.body);
    return parsed.ok() ? *parsed : core::Json();
}

// UTF-16 units of UTF-8 text, counted from the lead bytes.
std::int64_t utf16_units(std::string_view text) {
    std::int64_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of the form 10xxxxxx continue a character that was counted at its lead byte. A
        // lead of 0xf0 or above starts a four-byte character, which UTF-16 writes as a surrogate
        // pair: an emoji counts 2, the three-byte euro sign 1.
        if ((byte & 0xc0) == 0x80) continue;
        units += byte >= 0xf0 ? 2 : 1;
    }
    return units;
}

// A missing index reads as 0, so an element at the very start of the body may leave its startIndex
// out.
std::int64_t member_index(const core::Json& element, const char* key) {
    const core::Json* value = core::json_member(&element, key);
    return value ? value->get<std::int64_t>() : 0;
}

// Every index of a body checked against its neighbours and its text, as
// Google lays them out: elements follow each other without gaps; a table
// takes one index before its rows and one after, a row and a cell one
// before their content; a table of contents one before and one after.
void check_layout(const core::Json& content, std::int64_t start, std::vector<std::string>& problems,
                  const std::string& where) {
    // The index at which the next element has to start. Problems are collected and the walk goes
    // on, so one run lists them all.
    std::int64_t at = start;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const core::Json& element = content[i];
        const std::string here = where + "[" + std::to_string(i) + "]";
        const std::int64_t begin = member_index(element, "startIndex");
        const std::int64_t end = member_index(element, "endIndex");
        if (begin != at)
            problems.push_back(here + " starts at " + std::to_string(begin) + ", not " + std::to_string(at));
        if (element.contains("paragraph")) {
            // The pieces of a paragraph must follow each other from its start to its end. A text
            // run is as long as its UTF-16 units, its line feed included; a piece without text,
            // such as an inline picture, takes one index.
            std::int64_t inner = begin;
            for (const auto& piece : element["paragraph"]["elements"]) {
                if (member_index(piece, "startIndex") != inner) problems.push_back(here + ": a gap in its elements");
                const std::int64_t length =
                    piece.contains("textRun") ? utf16_units(piece["textRun"]["content"].get<std::string>()) : 1;
                inner += length;
                if (member_index(piece, "endIndex") != inner) problems.push_back(here + ": an element's length");
            }
            if (inner != end) problems.push_back(here + ": its elements end at " + std::to_string(inner));
        } else if (element.contains("table")) {
            // With a table at 15 whose only row holds "A" and "B", the row starts at 16, the first
            // cell at 17 and its text at 18. "A" and its line feed end at 20, where the second
            // cell starts; its text runs from 21 to 23, which is also the row's end, and the table
            // ends at 24.
            std::int64_t row_at = begin + 1;
            for (const auto& row : element["table"]["tableRows"]) {
                if (member_index(row, "startIndex") != row_at) problems.push_back(here + ": a row's start");
                std::int64_t cell_at = row_at + 1;
                for (const auto& cell : row["tableCells"]) {
                    if (member_index(cell, "startIndex") != cell_at) problems.push_back(here + ": a cell's start");
                    // A cell's content is laid out like a body, so tables nested in cells are
                    // checked by the same walk.
                    check_layout(cell["content"], cell_at + 1, problems, here + ".cell");
                    // The cell ends where its last element ends. This takes a cell to hold at
                    // least one element, since back() has no meaning on an empty array.
                    cell_at = member_index(cell["content"].back(), "endIndex");
                    if (member_index(cell, "endIndex") != cell_at) problems.push_back(here + ": a cell's end");
                }
                row_at = cell_at;
                if (member_index(row, "endIndex") != row_at) problems.push_back(here + ": a row's end");
            }
            if (end != row_at + 1) problems.push_back(here + ": the table's end");
        } else if (element.contains("tableOfContents")) {
            // The contents' paragraphs are checked as a body of their own, one index in; like a
            // cell, it must not be empty.
            const core::Json& inner = element["tableOfContents"]["content"];
            check_layout(inner, begin + 1, problems, here + ".contents");
            if (end != member_index(inner.back(), "endIndex") + 1) problems.push_back(here + ": the contents' end");
        } else if (element.contains("sectionBreak")) {
            if (end != begin + 1) problems.push_back(here + ": a section break's length");
        }
        // The next element is measured against the end this one states, not the one worked out, so
        // a single wrong length is not reported again for everything after it.
        at = end;
    }
}

// A body's first element takes index 0, and its text starts at 1. The list is empty for a sound
// layout; tests compare it with an empty vector so that a failure prints each problem.
std::vector<std::string> layout_problems(const core::Json& document) {
    std::vector<std::string> problems;
    check_layout(document["body"]["content"], 0, problems, "content");
    return problems;
}

// The document index of the first `needle` in the body's text.
std::int64_t index_of(const core::Json& document, const std::string& needle) {
    // With true, docs_text gives a text that has one UTF-16 unit for each index from 1 on, table
    // structure included. The byte position found is then turned into units: in "Intro, emoji,
    // text" with single spaces and no commas, "text" is at byte 11, after 9 units, which makes
    // index 10.
    const std::string text = hubtest::docs_text(document, true);
    const std::size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    // Not found gives -1 after the failed expectation, and the test runs on with it.
    return at == std::string::npos ? -1 : 1 + utf16_units(text.substr(0, at));
}

core::Json at_index(std::int64_t index) { return {{"index", index}}; }
// The end is exclusive: span(n, n + 1) covers one index and span(3, 3) none.
core::Json span(std::int64_t start, std::int64_t end) { return {{"startIndex", start}, {"endIndex", end}}; }

// Gives each test a fake Google with the fixtures loaded and one token valid for two documents. A
// test usually calls build(), works out indexes from the returned copy, and sends requests through
// batch(), write_and_compare() or expect_refused(). Accepted batches are gathered in `written` on
// the way and handed over in TearDown.
class FakeDocsTest : public testing::Test {
   protected:
    void SetUp() override {
        const auto loaded = google.load_fixtures(hubtest::google_fixtures_dir());
        // A fatal failure here keeps the test body from running against a fake without its
        // fixtures.
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        google.grant(hubtest::google_fixture::document_id, kDocsToken);
        // Access goes by document id, so it can be granted before build() has added the document.
        google.grant(kBuiltDoc, kDocsToken);
    }

    // Every batch Google took, for the typings check.
    void TearDown() override { hubtest::keep_docs_batches("fake_google_docs", written); }

    // Sends one request to the fake, `target` being the path and query after the base address. A
    // transport failure is recorded as a test failure and gives the caller a default Response, so
    // tests can go on to check the status.
    http_client::Response send(std::string method, const std::string& target, std::string body = {},
                               const std::string& bearer = kDocsToken) {
        http_client::Request request{.method = std::move(method), .url = google.base_url() + target, .headers = {}};
        request.header("Authorization", "Bearer " + bearer);
        // Requests without a body, such as GET, carry no content type.
        if (!body.empty()) request.header("Content-Type", "application/json");
        request.body = std::move(body);
        auto response = http_client::send(request);
        EXPECT_TRUE(response.ok()) << (response.ok() ? "" : response.error());
        return response.ok() ? *response : http_client::Response{};
    }

    http_client::Response batch(const std::string& id, const core::Json& body) {
        auto response = send("POST", "/v1/documents/" + id + ":batchUpdate", core::to_compact_json(body));
        // Only accepted batches are kept: the refused ones are malformed on purpose and would fail
        // a check of their shape.
        if (response.status == 200) written.push_back(body);
        return response;
    }

    // Returns a copy, so it stays as it was built while later batches change the stored document.
    // Building the same blocks again must give an equal document: tests compare a rebuilt document
    // with their first copy.
    core::Json build(const std::vector<DocsBlock>& blocks) {
        google.add_document(hubtest::docs_document(kBuiltDoc, blocks));
        return *google.document(kBuiltDoc);
    }

    // A batch of two requests whose second Google refuses: 400
    // INVALID_ARGUMENT naming requests[1] and `reason`, and the built
    // document left as `unchanged`.
    void expect_refused(const core::Json& requests, const std::string& reason, const core::Json& unchanged) {
        const auto response = batch(kBuiltDoc, {{"requests", requests}});
        EXPECT_EQ(response.status, 400);
        const core::Json error = reply_json(response)["error"];
        EXPECT_EQ(error["status"], "INVALID_ARGUMENT");
        const std::string message = error.value("message", "");
        // Naming requests[1] shows that the first request was accepted and the second was at
        // fault. An error in the shared first request would otherwise pass for the expected
        // refusal.
        EXPECT_NE(message.find("requests[1]"), std::string::npos) << message;
        EXPECT_NE(message.find(reason), std::string::npos) << message;
        // The whole document is compared, revision included, so neither an effect of the first
        // request nor a new revision may remain.
        EXPECT_EQ(*google.document(kBuiltDoc), unchanged);
    }

    // Sends the requests and checks the document against Python's reading
    // of them; answers the batch's replies.
    core::Json write_and_compare(const std::vector<core::Json>& requests) {
        // A copy taken before the batch, since both the expected text and the final comparison
        // start from the old state.
        const core::Json before = *google.document(kBuiltDoc);
        // Parentheses are needed here: with braces the JSON type can take the vector as a single
        // element and wrap it in another array.
        const core::Json list(requests);
        const auto expected = hubtest::docs_reference(hubtest::docs_text(before, true), list);
        EXPECT_TRUE(expected.ok()) << expected.error();
        const auto response = batch(kBuiltDoc, {{"requests", list}});
        EXPECT_EQ(response.status, 200) << response.body;
        const core::Json after = *google.document(kBuiltDoc);
        // Equal text alone would not show wrong indexes, so the layout of the rebuilt body is
        // checked as well.
        EXPECT_EQ(layout_problems(after), std::vector<std::string>{}) << after.dump(1);
        const auto same = hubtest::docs_write_matches_reference(before, {{"requests", list}}, after);
        EXPECT_TRUE(same.ok()) << same.error();
        if (expected.ok()) {
            // Counts are taken from replaceAllText replies only, in request order, to line up with
            // Python's list. A reply without occurrencesChanged counts as 0, because a zero is
            // left out of the reply.
            const core::Json replies = reply_json(response)["replies"];
            std::vector<std::int64_t> counts;
            for (const auto& reply : replies) {
                if (reply.contains("replaceAllText"))
                    counts.push_back(reply["replaceAllText"].value("occurrencesChanged", 0));
            }
            EXPECT_EQ(counts, expected->occurrences);
        }
        return reply_json(response)["replies"];
    }

    // The test framework creates a new fixture object for each test, so documents, grants and set
    // faults do not carry over from one test to the next.
    FakeGoogle google;
    // Bodies of the accepted batches, in the order they were sent.
    std::vector<core::Json> written;
};

TEST_F(FakeDocsTest, a_mixed_batch_leaves_the_text_python_computes_for_the_same_requests) {
    HUB_NEED("python3");
    const core::Json doc = build({DocsBlock::paragraph("Quarterly \xf0\x9f\x98\x80 summary", "HEADING_1"),
                                  DocsBlock::paragraph("Sales rose in the North and the north held."),
                                  DocsBlock::table({{{DocsBlock::paragraph("Region")}, {DocsBlock::paragraph("Sales")}},
                                                    {{DocsBlock::paragraph("North")}, {DocsBlock::paragraph("12")}}}),
                                  DocsBlock::paragraph("Closing words.")});
    ASSERT_EQ(layout_problems(doc), std::vector<std::string>{});
    // Indexes are worked out once, from the document before the batch. They hold only while each
    // request lies in front of those already applied.
    const std::int64_t closing = index_of(doc, "Closing");
    // Highest index first, so that no request moves a later one's place;
    // the replacements and the insertion at the start come last.
    const core::Json replies = write_and_compare({
        {{"updateTextStyle",
          {{"range", span(closing, closing + 7)}, {"textStyle", {{"bold", true}}}, {"fields", "bold"}}}},
        {{"insertText",
          {{"endOfSegmentLocation", core::Json::object()}, {"text", " Appendix\nSecond \xf0\x9f\x8e\x89 line"}}}},
        {{"insertInlineImage",
          {{"location", at_index(closing)},
           {"uri", google.content_url("chart-1.png")},
           {"objectSize", {{"width", {{"magnitude", 320}, {"unit", "PT"}}}}}}}},
        {{"insertText", {{"location", at_index(index_of(doc, "12"))}, {"text", "\xe2\x82\xac"}}}},
        {{"deleteContentRange", {{"range", span(index_of(doc, "summary"), index_of(doc, "rose"))}}}},
        {{"replaceAllText", {{"containsText", {{"text", "north"}, {"matchCase", false}}}, {"replaceText", "South"}}}},
        {{"replaceAllText", {{"containsText", {{"text", "SALES"}, {"matchCase", true}}}, {"replaceText", "x"}}}},
        {{"insertText", {{"location", at_index(1)}, {"text", "\xf0\x9f\x8e\x89 "}}}},
    });
    // There is one reply for each request, in request order, which is why the replies can be
    // picked by the request's position.
    ASSERT_EQ(replies.size(), 8u);
    // Matching without case finds "North" and "north" in the sentence and "North" in the table
    // cell. "SALES" with case finds nothing, as the table has only "Sales".
    EXPECT_EQ(replies[5]["replaceAllText"]["occurrencesChanged"], 3);
    // Google leaves a zero count out.
    EXPECT_EQ(replies[6], (core::Json{{"replaceAllText", core::Json::object()}}));
    const std::string picture = replies[2]["insertInlineImage"]["objectId"];
    const core::Json after = *google.document(kBuiltDoc);
    EXPECT_TRUE(after["inlineObjects"].contains(picture));
    // An accepted batch must give the document a new revision, since guarded writes depend on it.
    EXPECT_NE(after["revisionId"], doc["revisionId"]);

    // A second batch on the result: the whole table, a split paragraph and
    // the picture go.
    const core::Json table = [&] {
        // Takes the first table as a copy, or null when there is none, which the assertion below
        // turns into a clear failure.
        for (const auto& element : after["body"]["content"]) {
            if (element.contains("table")) return element;
        }
        return core::Json();
    }();
    ASSERT_TRUE(table.is_object());
    // A picture stands in the text as U+FFFC, the object replacement character, and takes one
    // index.
    const std::int64_t image = index_of(after, "\xef\xbf\xbc");
    // Again from back to front: the picture is behind the table, and the sentence to split is in
    // front of it. Each index read from `after` is thus still right when its request is applied.
    write_and_compare({
        {{"deleteContentRange", {{"range", span(image, image + 1)}}}},
        {{"deleteContentRange", {{"range", span(member_index(table, "startIndex"), member_index(table, "endIndex"))}}}},
        {{"insertText", {{"location", at_index(index_of(after, "the South held"))}, {"text", "\n"}}}},
    });
    const core::Json last = *google.document(kBuiltDoc);
    // Either outcome is accepted: the whole inlineObjects member is gone, or it is there without
    // this picture.
    EXPECT_FALSE(last.contains("inlineObjects") && last["inlineObjects"].contains(picture));
    EXPECT_EQ(hubtest::docs_text(last).find("Region"), std::string::npos);
}

// Builds one body with a table of contents, a table inside a table cell and a section break, then
// edits around and inside them. Each of these shifts indexes in its own way, so an error in one
// shows up as a gap in the layout check.
TEST_F(FakeDocsTest, nested_tables_contents_and_section_breaks_keep_their_indexes_through_edits) {
    HUB_NEED("python3");
    const DocsBlock inner = DocsBlock::table({{{DocsBlock::paragraph("Inner \xf0\x9f\x98\x80 cell")}}});
    const core::Json doc =
        build({DocsBlock::paragraph("Contents"),
               DocsBlock::contents({DocsBlock::paragraph("Part one"), DocsBlock::paragraph("Part two")}),
               DocsBlock::paragraph("Opening part", "HEADING_1"),
               DocsBlock::table({{{DocsBlock::paragraph("Outer"), inner, DocsBlock::paragraph("after inner")},
                                  {DocsBlock::paragraph("Part of the outer table")}}}),
               DocsBlock::paragraph("Between"), DocsBlock::section_break(), DocsBlock::paragraph("Closing part")});
    ASSERT_EQ(layout_problems(doc), std::vector<std::string>{});
    // Element 0 is what takes index 0, so the blocks start at 1 and the outer table, the fourth
    // block, is element 4.
    const core::Json& outer = doc["body"]["content"][4]["table"];
    ASSERT_EQ(outer["tableRows"][0]["tableCells"][0]["content"][1]["table"]["rows"], 1);
    // Confirms what index_of() relies on: the text with structure filled in has one unit for each
    // index between 1 and the end.
    EXPECT_EQ(utf16_units(hubtest::docs_text(doc, true)) + 1, hubtest::docs_end_index(doc));

    // The emoji is a surrogate pair, so the deletion below has to cover two indexes. The spaces on
    // both sides stay, hence the two spaces in "Inner  cell".
    const std::int64_t emoji = index_of(doc, "\xf0\x9f\x98\x80");
    const core::Json replies = write_and_compare({
        {{"insertText", {{"location", at_index(index_of(doc, "Closing"))}, {"text", "Final "}}}},
        {{"insertText", {{"location", at_index(index_of(doc, "after inner"))}, {"text", "X"}}}},
        {{"deleteContentRange", {{"range", span(emoji, emoji + 2)}}}},
        // The table of contents' own text is left as it is.
        {{"replaceAllText", {{"containsText", {{"text", "PART"}, {"matchCase", false}}}, {"replaceText", "Piece"}}}},
    });
    // The three are "Opening part", "Part of the outer table" and "Closing part". "Part one" and
    // "Part two" would make it five if the contents were searched too.
    EXPECT_EQ(replies[3]["replaceAllText"]["occurrencesChanged"], 3);
    const core::Json after = *google.document(kBuiltDoc);
    EXPECT_TRUE(
        hubtest::docs_text(after).starts_with("Contents\nPart one\nPart two\nOpening Piece\nOuter\nInner  cell"))
        << hubtest::docs_text(after);

    // Nothing goes into a table of contents, and it goes only as a whole.
    const std::int64_t contents_start = member_index(after["body"]["content"][2], "startIndex");
    // Read from the document as it is after the first batch, as that batch may have moved things.
    const std::int64_t contents_end = member_index(after["body"]["content"][2], "endIndex");
    // The contents' first paragraph starts at contents_start + 1, so + 2 is a place within its
    // text that would be valid in an ordinary paragraph.
    const auto into = batch(
        kBuiltDoc, {{"requests", {{{"insertText", {{"location", at_index(contents_start + 2)}, {"text", "x"}}}}}}});
    EXPECT_EQ(into.status, 400);
    EXPECT_NE(into.body.find("table of contents"), std::string::npos) << into.body;
    // Three indexes inside the contents' first paragraph: the range is not empty and crosses no
    // border, so only its place in the contents speaks against it.
    const auto part =
        batch(kBuiltDoc,
              {{"requests", {{{"deleteContentRange", {{"range", span(contents_start + 1, contents_start + 4)}}}}}}});
    EXPECT_EQ(part.status, 400);
    // The range from start to end takes the structure's own two indexes along with its text, and
    // this one is accepted.
    write_and_compare({{{"deleteContentRange", {{"range", span(contents_start, contents_end)}}}}});
    // Once the contents are gone, the heading that followed them moves up to element 2.
    EXPECT_FALSE(google.document(kBuiltDoc)->at("body")["content"][2].contains("tableOfContents"));
}

// Edits the document loaded from the fixtures, not a built one. Its index values are written out
// as numbers, so a changed fixture document needs them changed as well.
TEST_F(FakeDocsTest, the_fixture_document_keeps_its_shape_through_an_edit_in_a_table_cell) {
    const std::string id = hubtest::google_fixture::document_id;
    const core::Json fixture = *google.document(id);
    EXPECT_EQ(layout_problems(fixture), std::vector<std::string>{});
    EXPECT_EQ(hubtest::docs_text(fixture),
              "Field report\nSales rose in the north & held in the south.\n\xef\xbf\xbc\nRegion\nSales\nNorth\n12.5\n"
              "Next review in June.\n");
    EXPECT_EQ(hubtest::docs_end_index(fixture), 114);
    // The plain text above leaves out table structure and is therefore shorter; with structure
    // filled in it reaches up to the end index.
    EXPECT_EQ(utf16_units(hubtest::docs_text(fixture, true)) + 1, 114);

    // Index 80 is the start of "North" in the second row. The batch is guarded by the revision
    // just read, which is still current, so it goes through.
    const auto response = batch(id, {{"requests", {{{"insertText", {{"location", at_index(80)}, {"text", "Far "}}}}}},
                                     {"writeControl", {{"requiredRevisionId", fixture["revisionId"]}}}});
    ASSERT_EQ(response.status, 200) << response.body;
    const core::Json after = *google.document(id);
    EXPECT_EQ(layout_problems(after), std::vector<std::string>{});
    const core::Json& table = after["body"]["content"][4];
    // The four inserted units move everything behind them by 4: the table now ends at 97, and the
    // document at 118 where it was 114.
    EXPECT_EQ(table["endIndex"], 97);
    EXPECT_EQ(
        table["table"]["tableRows"][1]["tableCells"][0]["content"][0]["paragraph"]["elements"][0]["textRun"]["content"],
        "Far North\n");
    // The first row lies in front of index 80, so it must be identical, indexes included.
    EXPECT_EQ(table["table"]["tableRows"][0], fixture["body"]["content"][4]["table"]["tableRows"][0]);
    EXPECT_EQ(after["inlineObjects"], fixture["inlineObjects"]);
    EXPECT_EQ(hubtest::docs_end_index(after), 118);
}

// Each case pairs a good request with one Google refuses, and looks for a part of Google's reason.
// Since no batch is applied, all cases work on the same document and compare with the same copy.
TEST_F(FakeDocsTest, a_request_google_refuses_fails_the_whole_batch_with_its_reason) {
    const core::Json doc = build({DocsBlock::paragraph("Intro \xf0\x9f\x98\x80 text"),
                                  DocsBlock::table({{{DocsBlock::paragraph("A")}, {DocsBlock::paragraph("B")}}}),
                                  DocsBlock::paragraph("Tail")});
    // The indexes in the cases follow from this layout: the emoji takes 7 and 8 and the first
    // paragraph's line feed 14. The table runs from 15 to 24 with "A" at 18 and "B" at 21, and
    // "Tail" starts at 24 with its line feed at 28.
    ASSERT_EQ(doc["body"]["content"][2]["startIndex"], 15);
    ASSERT_EQ(hubtest::docs_end_index(doc), 29);
    // An address that can be fetched but holds plain text, to tell a wrong content type apart from
    // a failed download.
    google.add_content("notes.txt", "not a picture", "text/plain");
    const core::Json bold = {{"bold", true}};
    const struct {
        const char* name;
        core::Json request;
        std::string reason;
    } cases[] = {
        {"insert at a table's start",
         {{"insertText", {{"location", at_index(15)}, {"text", "x"}}}},
         "inside the bounds of an existing paragraph"},
        {"insert at the end index",
         {{"insertText", {{"location", at_index(29)}, {"text", "x"}}}},
         "must be less than the end index of the referenced segment, 29"},
        {"insert inside a surrogate pair",
         {{"insertText", {{"location", at_index(8)}, {"text", "x"}}}},
         "splits a surrogate pair"},
        {"an empty deletion", {{"deleteContentRange", {{"range", span(3, 3)}}}}, "should not be empty"},
        {"deleting the last line feed",
         {{"deleteContentRange", {{"range", span(26, 29)}}}},
         "newline character at the end of the segment"},
        {"deleting into a table", {{"deleteContentRange", {{"range", span(10, 19)}}}}, "Invalid deletion range"},
        {"deleting across cells", {{"deleteContentRange", {{"range", span(18, 22)}}}}, "Invalid deletion range"},
        {"deleting the line feed before a table",
         {{"deleteContentRange", {{"range", span(14, 15)}}}},
         "Invalid deletion range"},
        {"deleting the paragraph before a table",
         {{"deleteContentRange", {{"range", span(1, 15)}}}},
         "Invalid deletion range"},
        {"a style without fields",
         {{"updateTextStyle", {{"range", span(1, 3)}, {"textStyle", bold}}}},
         "At least one field must be listed"},
        {"an unknown named style",
         {{"updateParagraphStyle",
           {{"range", span(1, 3)},
            {"paragraphStyle", {{"namedStyleType", "HEADING_7"}}},
            {"fields", "namedStyleType"}}}},
         "namedStyleType"},
        {"a picture Google cannot fetch",
         {{"insertInlineImage", {{"location", at_index(1)}, {"uri", "https://example.com/chart.png"}}}},
         "problem retrieving the image"},
        {"an address that is no picture",
         {{"insertInlineImage", {{"location", at_index(1)}, {"uri", google.content_url("notes.txt")}}}},
         "problem retrieving the image"},
        {"an unknown member", {{"insertText", {{"location", at_index(1)}, {"txt", "x"}}}}, "Unknown name \"txt\""},
        {"nothing to search for",
         {{"replaceAllText", {{"containsText", {{"text", ""}, {"matchCase", true}}}, {"replaceText", "x"}}}},
         "must not be empty"},
        {"an unknown bullet preset",
         {{"createParagraphBullets", {{"range", span(1, 3)}, {"bulletPreset", "BULLET_NOPE"}}}},
         "bulletPreset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A good request first, which moves no index: it must not survive
        // the refused one.
        const core::Json good = {{"updateTextStyle", {{"range", span(1, 3)}, {"textStyle", bold}, {"fields", "bold"}}}};
        expect_refused(core::Json::array({good, c.request}), c.reason, doc);
    }
}

// Each case is a request that applies and a twin that differs in one member. Sending both shows
// that the refusal comes from that value and not from some other error in the request.
TEST_F(FakeDocsTest, values_google_refuses_name_their_path_and_their_valid_twins_apply) {
    const core::Json doc = build({DocsBlock::paragraph("Intro text"), DocsBlock::paragraph("Tail")});
    // A URL of exactly `bytes` bytes that the fake serves as the fixture chart.
    const auto chart_url = [this](std::size_t bytes) {
        // The address is filled up inside its query, so the same picture is served at any length.
        // If it is already longer than asked, nothing is cut off and the expectation below fails.
        std::string url = google.content_url("chart-1.png") + "?pad=";
        if (url.size() < bytes) url.append(bytes - url.size(), 'x');
        EXPECT_EQ(url.size(), bytes);
        return url;
    };
    const core::Json points = {{"magnitude", 72.0}, {"unit", "PT"}};
    // The paths in `reason` are written with dots, as the refusal writes them, while `pointer`
    // uses slashes to address the same member.
    const struct {
        const char* name;
        core::Json request;   // applies as it stands
        const char* pointer;  // the member the refused twin changes
        core::Json refused_value;
        const char* reason;  // what the refusal names, after "requests[1]."
    } cases[] = {
        {"a style field the mask cannot name",
         {{"updateTextStyle", {{"range", span(1, 3)}, {"textStyle", {{"bold", true}}}, {"fields", "bold"}}}},
         "/updateTextStyle/fields",
         "boldness",
         "\"boldness\" is not a field"},
        {"a font size unit",
         {{"updateTextStyle",
           {{"range", span(1, 3)},
            {"textStyle", {{"fontSize", {{"magnitude", 14.0}, {"unit", "PT"}}}}},
            {"fields", "fontSize"}}}},
         "/updateTextStyle/textStyle/fontSize/unit",
         "INCH",
         "updateTextStyle.textStyle.fontSize.unit' (TYPE_ENUM), \"INCH\""},
        {"a paragraph alignment",
         {{"updateParagraphStyle",
           {{"range", span(1, 3)}, {"paragraphStyle", {{"alignment", "CENTER"}}}, {"fields", "alignment"}}}},
         "/updateParagraphStyle/paragraphStyle/alignment",
         "MIDDLE",
         "updateParagraphStyle.paragraphStyle.alignment' (TYPE_ENUM)"},
        {"a named style",
         {{"updateParagraphStyle",
           {{"range", span(1, 3)},
            {"paragraphStyle", {{"namedStyleType", "HEADING_6"}}},
            {"fields", "namedStyleType"}}}},
         "/updateParagraphStyle/paragraphStyle/namedStyleType",
         "HEADING_7",
         "updateParagraphStyle.paragraphStyle.namedStyleType' (TYPE_ENUM)"},
        {"a Slides preset in a document",
         {{"createParagraphBullets", {{"range", span(1, 3)}, {"bulletPreset", "NUMBERED_DECIMAL_ALPHA_ROMAN"}}}},
         "/createParagraphBullets/bulletPreset",
         "NUMBERED_DIGIT_ALPHA_ROMAN",
         "createParagraphBullets.bulletPreset' (TYPE_ENUM)"},
        {"a picture size in EMU, which Docs does not take",
         {{"insertInlineImage",
           {{"location", at_index(1)},
            {"uri", chart_url(300)},
            {"objectSize", {{"width", points}, {"height", points}}}}}},
         "/insertInlineImage/objectSize/height/unit",
         "EMU",
         "insertInlineImage.objectSize.height.unit' (TYPE_ENUM)"},
        {"a picture address of 2,049 bytes",
         {{"insertInlineImage", {{"location", at_index(1)}, {"uri", chart_url(2048)}}}},
         "/insertInlineImage/uri",
         chart_url(2049),
         "insertInlineImage.uri': the address is 2049 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Unlike a style change, this insertion alters the text, so a batch applied halfway would
        // be plain to see. It moves the text by one, and the ranges from 1 to 3 used in the cases
        // stay valid.
        const core::Json first = {{"insertText", {{"location", at_index(1)}, {"text", "x"}}}};
        core::Json refused = c.request;
        // Overwrites the one member the pointer names in a copy; the case's own request stays as
        // it is for the second half.
        refused[core::Json::json_pointer(c.pointer)] = c.refused_value;
        expect_refused(core::Json::array({first, refused}), c.reason, doc);

        const auto applied = batch(kBuiltDoc, {{"requests", {first, c.request}}});
        EXPECT_EQ(applied.status, 200) << applied.body;
        // The accepted twin has changed the document, so it is built anew; without this the next
        // case's comparison with `doc` would fail.
        build({DocsBlock::paragraph("Intro text"), DocsBlock::paragraph("Tail")});
    }
}

// Follows one guarded write through a conflict: read the revision, have it move on, see the batch
// refused, then repeat it with the current revision.
TEST_F(FakeDocsTest, a_moved_revision_refuses_a_guarded_batch_as_a_revision_conflict) {
    const std::string id = hubtest::google_fixture::document_id;
    const std::string read = reply_json(send("GET", "/v1/documents/" + id))["revisionId"];
    const std::string target = "/v1/documents/" + id + ":batchUpdate";
    // Makes the revision in `read` out of date by the time the batch sent to this target is
    // judged, as if someone else had written in between.
    google.move_revision_on(hubtest::FaultTarget{target}, id);
    const core::Json body = {{"requests", {{{"insertText", {{"location", at_index(1)}, {"text", "x"}}}}}},
                             {"writeControl", {{"requiredRevisionId", read}}}};
    const auto refused = batch(id, body);
    EXPECT_EQ(refused.status, 400);
    const core::Json error = reply_json(refused)["error"];
    // The status differs from the INVALID_ARGUMENT of a malformed request although both are 400,
    // so a caller has to look at the status to recognise a conflict.
    EXPECT_EQ(error["status"], "FAILED_PRECONDITION");
    EXPECT_NE(error.value("message", "").find("revision"), std::string::npos);
    EXPECT_NE(google.revision(id), read);
    // The refused insertion would have put an "x" in front of "Field".
    EXPECT_EQ(hubtest::docs_text(*google.document(id)).substr(0, 5), "Field");

    // Guarded by the revision it has now, the same batch is written.
    core::Json again = body;
    again["writeControl"]["requiredRevisionId"] = google.revision(id);
    // This local hides the fixture's `written` list within the test; batch() still adds to that
    // list.
    const auto written = batch(id, again);
    ASSERT_EQ(written.status, 200) << written.body;
    // The reply carries the revision after the write, which a caller can use to guard its next
    // batch without reading again.
    EXPECT_EQ(reply_json(written)["writeControl"]["requiredRevisionId"], google.revision(id));
    EXPECT_EQ(hubtest::docs_text(*google.document(id)).substr(0, 6), "xField");

    // Another editor's refusal of a batch holding some text reaches
    // documents too, and changes nothing.
    google.refuse_batches_containing("Forbidden");
    // Taken after the accepted write, so the comparison below shows that the refused batch did not
    // start a new revision.
    const std::string revision = google.revision(id);
    const auto forbidden =
        batch(id, {{"requests", {{{"insertText", {{"location", at_index(1)}, {"text", "Forbidden "}}}}}}});
    EXPECT_EQ(forbidden.status, 400);
    EXPECT_EQ(google.revision(id), revision);
    EXPECT_EQ(hubtest::docs_text(*google.document(id)).substr(0, 6), "xField");
}

// Without a size, 64 x 36 pixels become 48 x 27 points, at 0.75 points a pixel. With one side
// given, the other follows from the shape: 90 points high gives 90 * 64 / 36 = 160 wide. With both
// given, the picture is fitted inside: 320 x 320 gives 320 x 180, and 640 x 90 gives 160 x 90.
TEST_F(FakeDocsTest, an_inline_picture_is_fetched_served_again_and_sized_as_google_sizes_it) {
    // "Chart below" and its line feed take 1 to 12, so the empty second paragraph is at index 13,
    // where the pictures go.
    build({DocsBlock::paragraph("Chart below"), DocsBlock::paragraph("")});
    const auto original = send("GET", "/content/chart-1.png");
    ASSERT_EQ(original.status, 200);
    // chart-1.png is 64 x 36 pixels.
    const struct {
        core::Json size;
        double width;
        double height;
    } cases[] = {
        {core::Json::object(), 48, 27},
        {{{"height", {{"magnitude", 90}, {"unit", "PT"}}}}, 160, 90},
        {{{"width", {{"magnitude", 320}, {"unit", "PT"}}}, {"height", {{"magnitude", 320}, {"unit", "PT"}}}}, 320, 180},
        {{{"width", {{"magnitude", 640}, {"unit", "PT"}}}, {"height", {{"magnitude", 90}, {"unit", "PT"}}}}, 160, 90},
    };
    // The document is not rebuilt between cases. Each picture goes in at 13, in front of the
    // earlier ones, so the newest is the paragraph's first element.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.dump());
        core::Json request = {{"location", at_index(13)}, {"uri", google.content_url("chart-1.png")}};
        // An empty size is left out of the request altogether, which is the case of a picture
        // without a wanted size.
        if (!c.size.empty()) request["objectSize"] = c.size;
        const auto response = batch(kBuiltDoc, {{"requests", {{{"insertInlineImage", request}}}}});
        ASSERT_EQ(response.status, 200) << response.body;
        const std::string id = reply_json(response)["replies"][0]["insertInlineImage"]["objectId"];
        const core::Json doc = *google.document(kBuiltDoc);
        EXPECT_EQ(doc["body"]["content"][2]["paragraph"]["elements"][0]["inlineObjectElement"]["inlineObjectId"], id);
        const core::Json embedded = doc["inlineObjects"][id]["inlineObjectProperties"]["embeddedObject"];
        EXPECT_DOUBLE_EQ(embedded["size"]["width"]["magnitude"].get<double>(), c.width);
        EXPECT_DOUBLE_EQ(embedded["size"]["height"]["magnitude"].get<double>(), c.height);
        // sourceUri keeps the address the request gave, while contentUri is where the document's
        // own picture is served.
        EXPECT_EQ(embedded["imageProperties"]["sourceUri"], google.content_url("chart-1.png"));
        const std::string content = embedded["imageProperties"]["contentUri"];
        ASSERT_TRUE(content.starts_with(google.base_url() + "/content/")) << content;
        // contentUri is a full address and send() puts the base address in front, so that part is
        // cut off first.
        const auto served = send("GET", content.substr(google.base_url().size()));
        EXPECT_EQ(served.status, 200);
        EXPECT_EQ(served.body, original.body);
    }
}

// Uploads a picture, inserts it by its download address, deletes the upload, and then reads the
// picture through the document. This holds only if the bytes were copied at insertion and not
// looked up again later.
TEST_F(FakeDocsTest, a_picture_fetched_from_the_bucket_stays_in_the_document_after_its_upload_is_deleted) {
    build({DocsBlock::paragraph("Chart")});
    const std::string png = send("GET", "/content/chart-1.png").body;
    // The bucket calls carry the session token, not the one granted for documents.
    const core::Json addresses =
        reply_json(send("POST", "/api/bucket/presigned-url", R"({"use_signed_download_url":true})", "session-token"));
    const std::string download = addresses.value("downloadUrl", "");
    ASSERT_FALSE(download.empty()) << addresses.dump();
    // Goes past send() because the upload address is already complete; this request has its own
    // headers and no Authorization.
    const auto put = http_client::send({.method = "PUT",
                                        .url = addresses["uploadUrl"].get<std::string>(),
                                        .headers = {{"Content-Type", "image/png"}, {"x-amz-acl", "public-read"}},
                                        .body = png});
    // ok() comes first, since the response may only be read when the request went through.
    ASSERT_TRUE(put.ok() && put->status == 200);

    // Kept in a variable because the same request is sent twice: it must succeed while the upload
    // exists and fail once it is deleted.
    const core::Json insert = {{"insertInlineImage", {{"location", at_index(1)}, {"uri", download}}}};
    const auto written = batch(kBuiltDoc, {{"requests", {insert}}});
    ASSERT_EQ(written.status, 200) << written.body;
    const std::string id = reply_json(written)["replies"][0]["insertInlineImage"]["objectId"];
    // Deletion hands back the filename and the token that came with the addresses.
    const auto deleted = send("DELETE", "/api/bucket/delete-file",
                              core::to_compact_json(core::Json{{"filename", addresses["filename"]},
                                                               {"deletion_token", addresses["deletionToken"]}}),
                              "session-token");
    ASSERT_EQ(deleted.status, 200);

    // Read from the document after the deletion, so the address is the one a reader of the
    // document would get now.
    const std::string content = google.document(kBuiltDoc)->at(
        "inlineObjects")[id]["inlineObjectProperties"]["embeddedObject"]["imageProperties"]["contentUri"];
    const auto served = send("GET", content.substr(google.base_url().size()));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, png);
    // The deleted upload can no longer be fetched.
    const auto again = batch(kBuiltDoc, {{"requests", {insert}}});
    // The repeated insertion fetches the address anew, so the copy held by the document does not
    // hide that the upload is gone.
    EXPECT_EQ(again.status, 400);
    EXPECT_NE(again.body.find("problem retrieving the image"), std::string::npos) << again.body;
}

TEST_F(FakeDocsTest, bullets_take_leading_tabs_as_their_level_and_styles_split_runs) {
    HUB_NEED("python3");
    // The range ends inside the table's cell: its paragraph is listed too,
    // the one after the table is not.
    build({DocsBlock::paragraph("\t\tDeep item"), DocsBlock::paragraph("Flat item"),
           DocsBlock::table({{{DocsBlock::paragraph("\tIn a cell")}}}), DocsBlock::paragraph("\tAfter")});
    // The first paragraph takes 1 to 12 and the second 13 to 22. The table starts at 23, which
    // puts the cell's text at 26, and a range ending at 27 covers just the first unit of the
    // cell's paragraph. That is enough for the whole paragraph to be listed.
    write_and_compare(
        {{{"createParagraphBullets", {{"range", span(1, 27)}, {"bulletPreset", "NUMBERED_DECIMAL_ALPHA_ROMAN"}}}}});
    core::Json doc = *google.document(kBuiltDoc);
    // The tabs of listed paragraphs are removed and become their level. The last paragraph keeps
    // its tab, as it was not in the range.
    EXPECT_EQ(hubtest::docs_text(doc), "Deep item\nFlat item\nIn a cell\n\tAfter\n");
    EXPECT_FALSE(doc["body"]["content"][4]["paragraph"].contains("bullet"));
    const core::Json deep = doc["body"]["content"][1]["paragraph"]["bullet"];
    const core::Json flat = doc["body"]["content"][2]["paragraph"]["bullet"];
    // Two leading tabs make level 2. Level 0 is not written, so "Flat item" must have no
    // nestingLevel at all.
    EXPECT_EQ(deep["nestingLevel"], 2);
    EXPECT_FALSE(flat.contains("nestingLevel"));
    // All paragraphs of one request join the same list, even at different levels.
    EXPECT_EQ(deep["listId"], flat["listId"]);
    EXPECT_TRUE(
        doc["lists"][deep["listId"].get<std::string>()]["listProperties"]["nestingLevels"][0].contains("glyphType"));

    // With the tabs gone, "Deep item" starts at 1 and "Flat item" at 11. The range from 12 to 13
    // lies in the second paragraph only, and 2 to 5 covers "eep". The paragraph style's range is
    // empty, which is allowed here, unlike for a deletion, and takes in the paragraph around index
    // 3.
    ASSERT_EQ(
        batch(kBuiltDoc,
              {{"requests",
                {{{"deleteParagraphBullets", {{"range", span(12, 13)}}}},
                 {{"updateTextStyle", {{"range", span(2, 5)}, {"textStyle", {{"bold", true}}}, {"fields", "bold"}}}},
                 {{"updateParagraphStyle",
                   {{"range", span(3, 3)},
                    {"paragraphStyle", {{"namedStyleType", "HEADING_2"}}},
                    {"fields", "namedStyleType"}}}}}}})
            .status,
        200);
    doc = *google.document(kBuiltDoc);
    EXPECT_TRUE(doc["body"]["content"][1]["paragraph"].contains("bullet"));
    EXPECT_FALSE(doc["body"]["content"][2]["paragraph"].contains("bullet"));
    // A reference into `doc`, so `doc` must not be assigned again while it is in use.
    const core::Json& paragraph = doc["body"]["content"][1]["paragraph"];
    EXPECT_EQ(paragraph["paragraphStyle"]["namedStyleType"], "HEADING_2");
    // The direction was not named in fields, so the style change must leave it alone.
    EXPECT_EQ(paragraph["paragraphStyle"]["direction"], "LEFT_TO_RIGHT");
    std::vector<std::pair<std::string, bool>> runs;
    for (const auto& element : paragraph["elements"]) {
        // A run without a bold member counts as not bold.
        runs.emplace_back(element["textRun"]["content"], element["textRun"]["textStyle"].value("bold", false));
    }
    EXPECT_EQ(runs, (std::vector<std::pair<std::string, bool>>{{"D", false}, {"eep", true}, {" item\n", false}}));

    // A listed field the style leaves out is reset: the runs join again.
    ASSERT_EQ(
        batch(kBuiltDoc, {{"requests",
                           {{{"updateTextStyle",
                              {{"range", span(1, 11)}, {"textStyle", core::Json::object()}, {"fields", "bold"}}}}}}})
            .status,
        200);
    // The range from 1 to 11 covers the paragraph with its line feed, so all three runs end up
    // with the same style and must become one.
    EXPECT_EQ(google.document(kBuiltDoc)->at("body")["content"][1]["paragraph"]["elements"].size(), 1u);
}

// Python's HTML parser reads the export: the visible text of its body, one
// line a block, and whether it saw a script.
hubtest::Finished python_reading(const std::string& html) {
    hubtest::TempDir folder;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before Python opens it.
    std::ofstream(folder / "export.html", std::ios::binary) << html;
    // Text inside head, style and script is passed over through a depth counter, and a line is
    // closed at the end tag of a block. Character references are converted, so an escaped "<b>"
    // comes back as text and does not add "b" to the tags. The last line lists each tag once in
    // sorted order, which makes the output comparable as a whole.
    const std::string script = R"(
import sys
from html.parser import HTMLParser
class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines, self.line, self.skip, self.tags = [], "", 0, set()
    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        if tag in ("style", "script", "head"): self.skip += 1
    def handle_endtag(self, tag):
        if tag in ("style", "script", "head"): self.skip -= 1
        if tag in ("p", "li", "h1", "h2", "h3", "td") and self.line:
            self.lines.append(self.line); self.line = ""
    def handle_data(self, data):
        if not self.skip: self.line += data
reader = Reader()
reader.feed(open(sys.argv[1], encoding="utf-8").read())
print("\n".join(reader.lines))
print("tags:" + ",".join(sorted(reader.tags)))
)";
    // The file's path goes in as an argument and not into the script's text, so it needs no
    // quoting. The run is given 30 seconds.
    return hubtest::run_to_end({"python3", "-c", script, (folder / "export.html").string()}, std::chrono::seconds(30));
}

// Reads the export in three states: as made from the document, with markup appended, and replaced
// as a whole. It then returns to the first state.
TEST_F(FakeDocsTest, the_html_export_follows_the_document_and_takes_hostile_markup_when_told) {
    HUB_NEED("python3");
    DocsBlock pictured = DocsBlock::paragraph("Figure 1");
    pictured.picture_uri = google.content_url("chart-1.png");
    DocsBlock listed = DocsBlock::paragraph("First point");
    listed.bullet = true;
    build({DocsBlock::paragraph("Plan", "HEADING_1"), DocsBlock::paragraph("Fish & chips <b>not bold</b>"), listed,
           DocsBlock::table({{{DocsBlock::paragraph("Cell")}}}), pictured});
    const std::string export_path = "/drive/v3/files/" + kBuiltDoc + "/export?mimeType=text/html";
    const auto plain = send("GET", export_path);
    ASSERT_EQ(plain.status, 200);
    EXPECT_TRUE(plain.body.starts_with("<html><head><meta content=\"text/html; charset=UTF-8\""));
    EXPECT_NE(plain.body.find("<style type=\"text/css\">"), std::string::npos);
    const auto read = python_reading(plain.body);
    ASSERT_EQ(read.exit_code, 0) << read.err;
    // The typed "<b>" has to arrive as visible text with no "b" among the tags, which shows that
    // the export escapes what the document contains.
    EXPECT_EQ(read.out,
              "Plan\nFish & chips <b>not bold</b>\nFirst point\nCell\nFigure 1\n"
              "tags:a,body,h1,head,html,img,li,meta,p,span,style,table,td,tr,ul\n");
    // Pictures point at Google's picture host, as Drive's exports do.
    EXPECT_NE(plain.body.find("<img alt=\"\" src=\"https://lh7-rt.googleusercontent.com/docsz/"), std::string::npos);

    // The markup is appended unescaped just in front of the closing body and html tags, after the
    // document's own content.
    google.append_export_markup(kBuiltDoc, "<script>alert(1)</script><img src=x onerror=alert(2)>");
    const auto hostile = send("GET", export_path);
    EXPECT_NE(hostile.body.find("<script>alert(1)</script><img src=x onerror=alert(2)></body></html>"),
              std::string::npos);
    // The word can only come from the line of tags, as the reader passes over the text inside a
    // script.
    EXPECT_NE(python_reading(hostile.body).out.find("script"), std::string::npos);

    // A set export replaces everything: neither the document's content nor the markup appended
    // before may show up in it.
    google.set_export_html(kBuiltDoc, "<html><body><iframe srcdoc=\"x\"></iframe></body></html>");
    EXPECT_EQ(send("GET", export_path).body, "<html><body><iframe srcdoc=\"x\"></iframe></body></html>");
    google.set_export_html(kBuiltDoc, "");
    google.append_export_markup(kBuiltDoc, "");
    // With both settings taken back, the export is the same as the first one byte for byte, so
    // making it must not depend on the time or on earlier exports.
    EXPECT_EQ(send("GET", export_path).body, plain.body);
}

}  // namespace
