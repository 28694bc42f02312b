// Planning a Docs commit without talking to anyone: what each text edit
// becomes, which positional edits collide, the order they are written in,
// and the one list of requests of the batch.
//
// Positional edits are written from the end of the document towards its
// start, so that no edit moves the indexes another one was planned with:
// highest start first, and among edits at one start the later edit first,
// which leaves the earlier edit's text in front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "gdocs_head/head.h"

namespace gdocs_head {

// What a positional edit puts at the start of its range.
struct Insert {
    struct Nothing {
        bool operator==(const Nothing&) const = default;
    };
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Chart {
        std::string png;
        double width_pt = 0;
        double height_pt = 0;
        bool operator==(const Chart&) const = default;
    };
    std::variant<Nothing, Text, Chart> what;
    bool operator==(const Insert&) const = default;
};

// An edit addressed by index; start == end is an insertion point.
struct Positional {
    Insert insert;
    std::size_t edit = 0;  // the edit's number, from 0
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const Positional&) const = default;
};

// Requests that are not addressed by position: formatting, and
// search-and-replace, each with its edit's number.
struct Formatting {
    Json request;
    std::size_t edit = 0;
};
struct SearchReplace {
    Json request;
    std::size_t edit = 0;
};
using TextPlan = std::variant<Positional, Formatting, SearchReplace>;

// The edit kinds that become positional edits or requests kept apart
// without drawing anything: insert_text, delete_range, replace_range,
// replace_all_text and the formatting edits. The error is the edit's refusal.
core::Result<TextPlan> plan_text_edit(std::string_view op, const Json& edit, std::size_t number, const Doc& doc);

// The refusal of `candidate` when it collides with one of `accepted`
// (checked in their order), else nullopt. Two insertion points never
// collide; a point collides with a range that holds it (its end excluded);
// two ranges collide when they intersect.
std::optional<std::string> overlap(const Positional& candidate, const std::vector<Positional>& accepted);

// Highest start first; at one start, the higher edit number first.
void order_for_writing(std::vector<Positional>& positionals);

struct Batch {
    Json requests = Json::array();
    // (place in `requests` of an insertInlineImage, its edit's number)
    std::vector<std::pair<std::size_t, std::size_t>> pictures;
    // The place of the first search-and-replace request, when there is one.
    std::optional<std::size_t> first_replace;
};

// Formatting requests in edit order; then per positional edit (already in
// writing order) its deletion and its insertion; then the search-and-replace
// requests in edit order. `picture_urls`: edit number -> the address of its
// chart's PNG; a chart edit without one is left out.
Batch batch_requests(const std::vector<Formatting>& formatting, const std::vector<Positional>& ordered,
                     const std::vector<SearchReplace>& replaces,
                     const std::map<std::size_t, std::string>& picture_urls);

}  // namespace gdocs_head
