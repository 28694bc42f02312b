// Planning a Docs commit: which positional edits collide, the order they are
// written in, and the batch's requests.
#include "gdocs_head/commit_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gdocs_head/requests.h"

namespace {

using core::Json;
using gdocs_head::Insert;
using gdocs_head::Positional;

// A text edit at start..end. Equal indexes make it a plain insertion point; otherwise the text
// takes the place of the range. The edit number is the position in the caller's list, which
// messages quote and the ordering uses to settle ties.
Positional text_at(std::size_t edit, std::int64_t start, std::int64_t end, std::string text = "x") {
    return Positional{Insert{Insert::Text{std::move(text)}}, edit, start, end};
}

// Ranges are half-open. A point p collides with a range when start <= p < end, so 5 and 8 collide
// with 5..9 and 9 does not. Two points never collide, and the rule is the same whichever of the
// two was accepted first.
TEST(DocsCommitPlan, collisions_between_points_and_ranges) {
    struct Case {
        const char* name;
        std::vector<Positional> accepted;
        Positional candidate;
        // Empty when the candidate fits beside the accepted edits.
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases = {
        {"two points at one index", {text_at(0, 5, 5)}, text_at(1, 5, 5), std::nullopt},
        {"a point at a range's start",
         {text_at(0, 5, 9)},
         text_at(1, 5, 5),
         "its range 5..5 overlaps edits[0]; address each piece of text once."},
        {"a point inside a range",
         {text_at(0, 5, 9)},
         text_at(1, 8, 8),
         "its range 8..8 overlaps edits[0]; address each piece of text once."},
        {"a point at a range's end", {text_at(0, 5, 9)}, text_at(1, 9, 9), std::nullopt},
        {"a range holding an accepted point",
         {text_at(0, 7, 7)},
         text_at(1, 5, 9),
         "its range 5..9 overlaps edits[0]; address each piece of text once."},
        {"a range ending at an accepted point", {text_at(0, 9, 9)}, text_at(1, 5, 9), std::nullopt},
        {"ranges that touch", {text_at(0, 5, 9)}, text_at(1, 9, 12), std::nullopt},
        {"ranges that share one index",
         {text_at(0, 5, 9)},
         text_at(1, 8, 12),
         "its range 8..12 overlaps edits[0]; address each piece of text once."},
        {"the first accepted edit it collides with is named",
         {text_at(0, 1, 2), text_at(3, 10, 20), text_at(4, 12, 14)},
         text_at(5, 13, 30),
         "its range 13..30 overlaps edits[3]; address each piece of text once."},
    };
    for (const Case& c : cases) EXPECT_EQ(gdocs_head::overlap(c.candidate, c.accepted), c.refusal) << c.name;
}

// Indexes refer to the document as it was read, so writing from the end keeps the smaller ones
// valid. At one index each insertion pushes the earlier ones to the right: writing "c", "b", "a"
// at 5 leaves "abc", the order in which they were given.
TEST(DocsCommitPlan, edits_are_written_from_the_end_and_later_edits_first_at_one_index) {
    std::vector<Positional> edits = {text_at(0, 5, 5, "a"), text_at(1, 20, 25), text_at(2, 5, 5, "b"), text_at(3, 1, 3),
                                     text_at(4, 5, 5, "c")};
    gdocs_head::order_for_writing(edits);
    std::vector<std::size_t> order;
    for (const Positional& edit : edits) order.push_back(edit.edit);
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 4, 2, 0, 3}));
}

// Formatting uses the indexes of the document as read, so it must come before any request that
// moves text. Search and replace needs no index but can change lengths, so it goes last, where it
// cannot shift the positional edits.
TEST(DocsCommitPlan, the_batch_puts_formatting_first_and_search_and_replace_last) {
    const Json bold = Json{{"updateTextStyle", {{"fields", "bold"}}}};
    const Json replace_a = Json{{"replaceAllText", {{"replaceText", "A"}}}};
    const Json replace_b = Json{{"replaceAllText", {{"replaceText", "B"}}}};
    // Already in writing order, from the end to the start. Nothing over 3..6 is a pure deletion,
    // while Nothing at 2..2 has no work to do and leaves no request.
    std::vector<Positional> ordered = {
        Positional{Insert{Insert::Chart{"png", 468, 280.8}}, 2, 30, 31},
        text_at(5, 10, 14, "new"),
        Positional{Insert{Insert::Nothing{}}, 1, 3, 6},
        Positional{Insert{Insert::Nothing{}}, 6, 2, 2},
        Positional{Insert{Insert::Chart{"png", 100, 50}}, 4, 1, 1},
    };
    // Keyed by edit number, not by position in the ordered list; only the two chart edits have a
    // picture to fetch.
    const std::map<std::size_t, std::string> urls = {{2, "https://bucket.example/2.png"},
                                                     {4, "https://bucket.example/4.png"}};
    const gdocs_head::Batch batch =
        gdocs_head::batch_requests({{bold, 0}}, ordered, {{replace_a, 3}, {replace_b, 7}}, urls);

    const Json range_10_14 = Json{{"endIndex", 14}, {"startIndex", 10}};
    const Json range_3_6 = Json{{"endIndex", 6}, {"startIndex", 3}};
    const Json range_30_31 = Json{{"endIndex", 31}, {"startIndex", 30}};
    // Where an edit replaces a range, the deletion comes before the insertion at the same start.
    // The other way round, the range would take in the new text or picture.
    const Json expected = Json::array({
        bold,
        Json{{"deleteContentRange", {{"range", range_30_31}}}},
        gdocs_head::image_request("https://bucket.example/2.png", 30, 468, 280.8),
        Json{{"deleteContentRange", {{"range", range_10_14}}}},
        Json{{"insertText", {{"location", {{"index", 10}}}, {"text", "new"}}}},
        Json{{"deleteContentRange", {{"range", range_3_6}}}},
        gdocs_head::image_request("https://bucket.example/4.png", 1, 100, 50),
        replace_a,
        replace_b,
    });
    EXPECT_EQ(batch.requests, expected);
    EXPECT_EQ(batch.requests[2].value(Json::json_pointer("/insertInlineImage/uri"), ""),
              "https://bucket.example/2.png");
    EXPECT_EQ(batch.requests[6].value(Json::json_pointer("/insertInlineImage/location/index"), 0), 1);
    // Pairs of a request's position in the batch and its edit number: request 2 inserts the
    // picture of edit 2, request 6 that of edit 4. They let a reply for a request be traced to its
    // edit.
    EXPECT_EQ(batch.pictures, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 2}, {6, 4}}));
    // Requests 0 to 6 are the formatting and the positional edits, so the first search and replace
    // stands at 7.
    EXPECT_EQ(batch.first_replace, 7u);
}

// An empty range with nothing to insert makes an empty batch, and first_replace stays unset
// instead of pointing at 0.
TEST(DocsCommitPlan, a_batch_without_search_and_replace_records_none) {
    const gdocs_head::Batch batch =
        gdocs_head::batch_requests({}, {Positional{Insert{Insert::Nothing{}}, 0, 4, 4}}, {}, {});
    EXPECT_TRUE(batch.requests.empty());
    EXPECT_TRUE(batch.pictures.empty());
    EXPECT_FALSE(batch.first_replace.has_value());
}

}  // namespace
