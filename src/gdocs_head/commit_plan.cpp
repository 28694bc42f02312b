// The pure half of the Docs commit: text edits planned, collisions found,
// the writing order and the batch's requests.
#include "gdocs_head/commit_plan.h"

#include <fmt/format.h>

#include <algorithm>

#include "gdocs_head/requests.h"

namespace gdocs_head {
namespace {

constexpr std::string_view kOverlapText = "its range {}..{} overlaps edits[{}]; address each piece of text once.";
constexpr std::string_view kInsertNeedsIndex = "insert_text needs index.";
constexpr std::string_view kInsertNeedsText = "insert_text needs text.";
constexpr std::string_view kReplaceNeedsText = "replace_range needs text (\"\" deletes the range).";
constexpr std::string_view kReplaceAllNeedsFind = "replace_all_text needs find.";

// The index argument, required: its own error, or `missing` when absent.
core::Result<std::int64_t> required_index(const Json& edit, std::string_view name, const Doc& doc,
                                          std::string missing) {
    // Two layers come back: the result fails when the argument is unusable, and the optional
    // inside it is empty when the argument is absent. Only the absent case uses the caller's
    // `missing` text, so both must be tested before the double dereference.
    auto index = int_arg(edit, name, doc);
    if (!index.ok()) return index.take_error();
    if (!*index) return core::fail(std::move(missing));
    return **index;
}

const Json* member_of_edit(const Json& edit, std::string_view key) { return core::json_member(&edit, key); }

core::Result<TextPlan> plan_insert_text(const Json& edit, std::size_t number, const Doc& doc) {
    auto index = required_index(edit, "index", doc, std::string(kInsertNeedsIndex));
    if (!index.ok()) return index.take_error();
    // An insertion point goes through the same check as a range, as the empty range index..index.
    if (auto refused = check_range(doc, *index, *index)) return core::fail(std::move(*refused));
    const Json* text = member_of_edit(edit, "text");
    // Empty text is refused here, while replace_range accepts it as a deletion. `get_ref` relies
    // on the `is_string` test before it, so the order of these conditions matters.
    if (!text || !text->is_string() || text->get_ref<const std::string&>().empty()) {
        return core::fail(std::string(kInsertNeedsText));
    }
    return TextPlan{Positional{Insert{Insert::Text{text->get<std::string>()}}, number, *index, *index}};
}

// Serves delete_range and replace_range. The insert stays `Nothing` for delete_range and for a
// replacement with empty text, so both end as the same plan: a range to delete with nothing put in
// its place.
core::Result<TextPlan> plan_range_edit(std::string_view op, const Json& edit, std::size_t number, const Doc& doc) {
    auto range = checked_range(op, edit, doc);
    if (!range.ok()) return range.take_error();
    const auto [start, end] = *range;
    Insert insert{Insert::Nothing{}};
    if (op == "replace_range") {
        const Json* text = member_of_edit(edit, "text");
        if (!text || !text->is_string()) return core::fail(std::string(kReplaceNeedsText));
        if (!text->get_ref<const std::string&>().empty()) insert.what = Insert::Text{text->get<std::string>()};
    }
    return TextPlan{Positional{std::move(insert), number, start, end}};
}

// Needs no `Doc`, since the edit carries no index to check. Optional members fall back instead of
// failing: a missing or non-boolean `match_case` means true, and a missing or non-string `replace`
// means the empty string, which removes each match.
core::Result<TextPlan> plan_replace_all(const Json& edit, std::size_t number) {
    const Json* find = member_of_edit(edit, "find");
    if (!find || !find->is_string() || find->get_ref<const std::string&>().empty()) {
        return core::fail(std::string(kReplaceAllNeedsFind));
    }
    const Json* replace = member_of_edit(edit, "replace");
    const Json* match_case = member_of_edit(edit, "match_case");
    Json request{
        {"replaceAllText",
         {{"containsText",
           {{"matchCase", match_case && match_case->is_boolean() ? match_case->get<bool>() : true}, {"text", *find}}},
          {"replaceText", replace && replace->is_string() ? *replace : Json("")}}}};
    return TextPlan{SearchReplace{std::move(request), number}};
}

bool is_point(const Positional& edit) { return edit.start == edit.end; }

// Ranges are half-open, so neighbours that only touch don't collide: 2..5 and 5..8 pass, 2..6 and
// 5..8 don't. Against the range 5..8, a point at 5 collides and a point at 8 doesn't. The point
// cases need their own tests because the last line would let a point at the very start of a range
// through.
bool collide(const Positional& a, const Positional& b) {
    // Two insertions at one index are allowed because order_for_writing gives them a definite
    // order.
    if (is_point(a) && is_point(b)) return false;
    if (is_point(a)) return b.start <= a.start && a.start < b.end;
    if (is_point(b)) return a.start <= b.start && b.start < a.end;
    return a.start < b.end && b.start < a.end;
}

Json range_json(std::int64_t start, std::int64_t end) { return Json{{"endIndex", end}, {"startIndex", start}}; }

}  // namespace

core::Result<TextPlan> plan_text_edit(std::string_view op, const Json& edit, std::size_t number, const Doc& doc) {
    if (op == "insert_text") return plan_insert_text(edit, number, doc);
    if (op == "delete_range" || op == "replace_range") return plan_range_edit(op, edit, number, doc);
    if (op == "replace_all_text") return plan_replace_all(edit, number);
    // Every op not matched above is handed to style_request, and its error becomes the edit's
    // refusal.
    auto request = style_request(op, edit, doc);
    if (!request.ok()) return request.take_error();
    return TextPlan{Formatting{std::move(*request), number}};
}

std::optional<std::string> overlap(const Positional& candidate, const std::vector<Positional>& accepted) {
    for (const Positional& other : accepted) {
        // Stops at the first collision. A candidate 4..8 against an accepted edit number 2 at
        // 6..10 yields "its range 4..8 overlaps edits[2]; ...", where the number counts from 0.
        if (collide(candidate, other)) return fmt::format(kOverlapText, candidate.start, candidate.end, other.edit);
    }
    return std::nullopt;
}

void order_for_writing(std::vector<Positional>& positionals) {
    // Insertions by edits 0 and 1 at index 5 and edit 2 at index 9 are written in the order 2, 1,
    // 0. Edit 2 leaves index 5 where it was; edit 0, written last, pushes edit 1's text to the
    // right and so stands in front of it.
    std::stable_sort(positionals.begin(), positionals.end(), [](const Positional& a, const Positional& b) {
        if (a.start != b.start) return a.start > b.start;
        return a.edit > b.edit;
    });
}

Batch batch_requests(const std::vector<Formatting>& formatting, const std::vector<Positional>& ordered,
                     const std::vector<SearchReplace>& replaces,
                     const std::map<std::size_t, std::string>& picture_urls) {
    Batch batch;
    // Formatting goes first, while no insertion or deletion of this batch has yet shifted the text
    // its requests were planned against.
    for (const Formatting& format : formatting) batch.requests.push_back(format.request);
    for (const Positional& edit : ordered) {
        // The deletion must precede the insertion at the same start. Replacing 5..8 with "xyz" the
        // other way round would insert "xyz" at 5 and then delete exactly that text. A point has
        // start equal to end and sends no deletion.
        if (edit.start < edit.end) {
            batch.requests.push_back(Json{{"deleteContentRange", {{"range", range_json(edit.start, edit.end)}}}});
        }
        if (const auto* text = std::get_if<Insert::Text>(&edit.insert.what)) {
            batch.requests.push_back(
                Json{{"insertText", {{"location", {{"index", edit.start}}}, {"text", text->text}}}});
        } else if (const auto* chart = std::get_if<Insert::Chart>(&edit.insert.what)) {
            const auto url = picture_urls.find(edit.edit);
            if (url == picture_urls.end()) continue;
            // Recorded before the push, so the current size is the index the image request is
            // about to take: with three requests already in the list, the place is 3.
            batch.pictures.emplace_back(batch.requests.size(), edit.edit);
            batch.requests.push_back(image_request(url->second, edit.start, chart->width_pt, chart->height_pt));
        }
    }
    // Search-and-replace comes last because it can change the text's length anywhere, which would
    // invalidate the indexes of positional edits still to be applied. It therefore also searches
    // text inserted earlier in the batch.
    if (!replaces.empty()) batch.first_replace = batch.requests.size();
    for (const SearchReplace& replace : replaces) batch.requests.push_back(replace.request);
    return batch;
}

}  // namespace gdocs_head
