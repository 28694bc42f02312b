// What the chart ops share: the outcome of a write, the chart's families and
// lookups of its series and categories by name or index, and the ops
// themselves, one function each. Private to the chart page.
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chart_stand_in::ops {

using core::Json;

// What a write op reports. The caller adds "ready" and, when the document did
// not change, "skipped" with a reason.
struct Written {
    Json details = Json::object();
    // A list action: it reports and changes nothing, so it is never skipped.
    bool reads_only = false;
    // Why an unchanged document is unchanged, when it is not that the chart
    // already had the values.
    std::string unchanged_reason;
};

// ---- the chart's families

std::string type_of(const Json& chart);
bool is_pie(std::string_view type);            // pie, donut: slices, no axes
bool is_point_chart(std::string_view type);    // scatter, bubble: each category a point
bool has_bars(std::string_view type);          // the types whose values stand as bars
bool is_horizontal(const Json& chart);         // "orientation" is "horizontal"

// ---- data

std::vector<std::string> categories_of(const Json& chart);
std::vector<std::string> series_names(const Json& chart);
// The value of one series at one category, when it is a number.
std::optional<double> value_at(const Json& chart, std::size_t series, std::size_t category);
// A series or category named by text or by 0-based index; the error names
// `path` and lists what the chart has.
core::Result<std::size_t> find_series(const Json& chart, const Json& name_or_index, std::string_view path);
core::Result<std::size_t> find_category(const Json& chart, const Json& name_or_index, std::string_view path);
// The names as a list for messages: "A, B, C", or "none".
std::string listed(const std::vector<std::string>& names);
// The names a list of series (or categories) by name or index stands for;
// the error names the entry at `path`[i].
core::Result<Json> series_named(const Json& chart, const Json& list, std::string_view path);
core::Result<Json> categories_named(const Json& chart, const Json& list, std::string_view path);

// ---- documents

// A member of the type asked for, or the fallback when the value is no object,
// lacks the member or holds another type: documents come from files and
// front ends as well as from these ops, and a wrong type must not stop a read.
bool flag_of(const Json& object, std::string_view key, bool fallback);
double number_of(const Json& object, std::string_view key, double fallback);
std::string text_of(const Json& object, std::string_view key, std::string_view fallback = {});

// Docks the legend: its position, and the orientation the dock implies
// (across at the top and bottom, down the sides).
void dock_legend(Json& legend, const Json& dock);

// Text made safe inside markup (HTML or XML): &, <, > and " escaped, and the
// control characters XML does not allow (all but tab and line feed) dropped.
std::string escape_markup(std::string_view text);

// True when `args` has a member besides "chart_ref".
bool has_fields(const Json& args);
// The member as an object, made one when it is missing or of another type.
Json& object_member(Json& object, std::string_view key);
// An id of the form "{prefix}-{n}" that `taken` does not hold.
std::string fresh_id(std::string_view prefix, const std::vector<std::string>& taken);
// The value as JSON: whole numbers as integers, so documents read as written.
Json number_value(double value);

// Removes the elements of a JSON array for which `drop` is true.
template <typename Drop>
void erase_where(Json& array, Drop drop) {
    Json kept = Json::array();
    for (Json& element : array) {
        if (!drop(element)) kept.push_back(std::move(element));
    }
    array = std::move(kept);
}

// ---- the ops (chart_document.h has the table of what each does)

core::Result<Written> create(Json& chart, const Json& args);
core::Result<Written> edit(Json& chart, const Json& args);
core::Result<Written> set_chart_data(Json& chart, const Json& args);
core::Result<Written> set_layout(Json& chart, const Json& args);
core::Result<Written> format_numbers(Json& chart, const Json& args);
core::Result<Written> set_chart_furniture(Json& chart, const Json& args);
core::Result<Written> configure_axes(Json& chart, const Json& args);
core::Result<Written> apply_house_style(Json& chart, const Json& args);
core::Result<Written> style_series(Json& chart, const Json& args);
core::Result<Written> setup_chart_type(Json& chart, const Json& args);
core::Result<Written> manage_annotations(Json& chart, const Json& args);
core::Result<Written> manage_axis_breaks(Json& chart, const Json& args);
core::Result<Written> manage_text_boxes(Json& chart, const Json& args);

core::Result<Json> get_chart_data(const Json& chart, const Json& args);
core::Result<Json> get_chart_state(const Json& chart, const Json& args);
core::Result<Json> get_chart_layout(const Json& chart, const Json& args);
core::Result<Json> check_chart(const Json& chart, const Json& args);
core::Result<Json> explain_label_placement(const Json& chart, const Json& args);

// ---- shared by the ops and the reads

// The side ("left", "bottom", ...) an axis target names on this chart, or
// an error for a target no axis answers to.
core::Result<std::string> axis_side(const Json& chart, std::string_view target);
// The role of the axis on a side: "domain", "primaryRange", "secondaryRange".
std::string axis_role(const Json& chart, std::string_view side);
// The values an axis break may not hide (bar tops, stack tops, waterfall
// vertices, points), sorted, zero included where bars stand on it.
std::vector<double> range_vertices(const Json& chart);
// The gaps between vertices a break may skip, the widest first, at most three.
Json legal_skips(const Json& chart);
// The annotations as the ops report them: id, kind, value and anchors.
Json annotation_list(const Json& chart);
// The text boxes as the ops report them: id, text and position.
Json text_box_list(const Json& chart);

}  // namespace chart_stand_in::ops
