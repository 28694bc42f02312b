// The ops that manage a chart's items by id: annotations, axis breaks and
// text boxes; and what they share with the reads: where an axis sits, the
// values a break may not hide, and the lists the ops report.
#include "chart_stand_in/arg_shapes.h"
#include "chart_stand_in/chart_layout.h"
#include "chart_stand_in/op_support.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace chart_stand_in::ops {
namespace {

using namespace shapes;

// Pairs the kind a call names with the chart member that stores it. The member cannot be formed by
// adding an s: horizontalLine lives in horizontalLevelLines.
struct AnnotationKind {
    std::string_view kind;
    std::string_view bucket;  // the member of "annotations" that holds them
};
// The order here is the order in which annotations are searched and listed. The kinds are spelled
// out again in the argument check of manage_annotations, so a new one has to be added there as
// well.
constexpr AnnotationKind kAnnotationKinds[] = {
    {"cagr", "cagrs"},
    {"differenceArrow", "differenceArrows"},
    {"levelArrow", "levelArrows"},
    {"horizontalLine", "horizontalLevelLines"},
};

// The gapPixels of a new break when the call gives none. A given gap is clamped to
// kMinGap..kMaxGap, so 20 is stored as 12 and 1 as 3, with a warning.
constexpr double kDefaultGap = 4;
constexpr double kMinGap = 3;
constexpr double kMaxGap = 12;

// An unknown kind gives an empty text. The callers do not test for it, because their kind has
// passed the one_of check or was taken from the table by annotation_record.
std::string_view bucket_of(std::string_view kind) {
    for (const auto& known : kAnnotationKinds) {
        if (known.kind == kind) return known.bucket;
    }
    return {};
}

// ---- values on the range axis

// Per category, the positive and negative stacks of the drawn series.
std::vector<std::pair<double, double>> stacks(const Json& chart, std::size_t first_series, bool percent) {
    const std::size_t columns = categories_of(chart).size();
    const std::size_t rows = series_names(chart).size();
    // One pair per category, even when the chart has no series: both sums start at 0, and a
    // missing value adds 0.
    std::vector<std::pair<double, double>> sums(columns, {0, 0});
    for (std::size_t c = 0; c < columns; ++c) {
        for (std::size_t s = first_series; s < rows; ++s) {
            const double v = value_at(chart, s, c).value_or(0);
            (v >= 0 ? sums[c].first : sums[c].second) += v;
        }
        if (percent) {
            // The second sum is 0 or below, so subtracting it adds the magnitudes: 30 and -10 make
            // a total of 40 and become 75 and -25. A category with nothing in it stays at 0
            // instead of dividing by 0.
            const double total = sums[c].first - sums[c].second;
            sums[c] = total > 0 ? std::pair{100 * sums[c].first / total, 100 * sums[c].second / total} : std::pair{0.0, 0.0};
        }
    }
    return sums;
}

// A column is a total only when one entry has both its index and a true isTotal. An entry without
// columnIndex reads as -1, which matches no column.
bool is_total_column(const Json& chart, std::size_t column) {
    const Json* totals = core::json_member(core::json_member(core::json_member(&chart, "structure"), "waterfall"), "totals");
    if (!totals || !totals->is_array()) return false;
    for (const Json& entry : *totals) {
        if (number_of(entry, "columnIndex", -1) == static_cast<double>(column) && flag_of(entry, "isTotal", false)) return true;
    }
    return false;
}

// ---- items by id

std::vector<std::string> ids_in(const Json* list) {
    std::vector<std::string> ids;
    if (list && list->is_array()) {
        for (const Json& item : *list) ids.push_back(text_of(item, "id"));
    }
    return ids;
}

// Gathers the ids of the different kinds into one list, because update and remove find an
// annotation by id alone and add must therefore refuse an id that another kind already uses.
std::vector<std::string> annotation_ids(const Json& chart) {
    std::vector<std::string> ids;
    const Json* all = core::json_member(&chart, "annotations");
    for (const auto& known : kAnnotationKinds) {
        const Json* bucket = core::json_member(all, known.bucket);
        if (!bucket || !bucket->is_object()) continue;
        for (const auto& [id, record] : bucket->items()) ids.push_back(id);
    }
    return ids;
}

// The bucket member holding the annotation `id`, or null.
Json* annotation_record(Json& chart, const std::string& id, std::string* kind = nullptr) {
    if (!chart.contains("annotations") || !chart["annotations"].is_object()) return nullptr;
    for (const auto& known : kAnnotationKinds) {
        // operator[] adds a null member when the bucket is missing, which is why a null is erased
        // again below; otherwise a mere lookup would leave empty members in the chart. The pointer
        // returned reaches into the chart and holds only until that bucket changes.
        Json& bucket = chart["annotations"][std::string(known.bucket)];
        if (bucket.is_object() && bucket.contains(id)) {
            if (kind) *kind = known.kind;
            return &bucket[id];
        }
        if (bucket.is_null()) chart["annotations"].erase(std::string(known.bucket));
    }
    return nullptr;
}

// Names must match exactly, and the first of several equal names wins. A missing name or one that
// is not text gives nothing, which annotation_value reports as a null value.
std::optional<std::size_t> index_of(const std::vector<std::string>& names, const Json* name) {
    if (!name || !name->is_string()) return std::nullopt;
    const auto found = std::find(names.begin(), names.end(), name->get<std::string>());
    if (found == names.end()) return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
}

// What a bracket measures, from the data as it is now; nothing when an
// anchor is gone or a value missing.
Json annotation_value(const Json& chart, std::string_view kind, const Json& record) {
    // A level line has no anchors to measure between, so its value is the stored level.
    if (kind == "horizontalLine") {
        const Json* value = core::json_member(&record, "value");
        return value ? *value : Json();
    }
    const std::vector<std::string> categories = categories_of(chart);
    const std::vector<std::string> series = series_names(chart);
    const auto start = index_of(categories, core::json_member(&record, "startCategory"));
    const auto end = index_of(categories, core::json_member(&record, "endCategory"));
    const Json* anchor = core::json_member(&record, "seriesName");
    const Json* start_name = core::json_member(&record, "startSeriesName");
    const Json* end_name = core::json_member(&record, "endSeriesName");
    // Each end stands on its own series when one is named and on the record's seriesName
    // otherwise, so a bracket can compare two series.
    const auto start_series = index_of(series, start_name ? start_name : anchor);
    const auto end_series = index_of(series, end_name ? end_name : anchor);
    if (!start || !end || !start_series || !end_series) return nullptr;
    const auto from = value_at(chart, *start_series, *start);
    const auto to = value_at(chart, *end_series, *end);
    if (!from || !to) return nullptr;
    // levelArrow and differenceArrow report the end minus the start: from 80 to 100 gives 20, and
    // a fall gives a negative number.
    if (kind != "cagr") return number_value(*to - *from);
    // Periods are counted in category positions and not read from the labels: "2020" and "2025"
    // standing side by side are one period apart. An end at or before the start, or a value not
    // above 0, has no growth rate here and gives null.
    const double periods = static_cast<double>(*end) - static_cast<double>(*start);
    if (periods <= 0 || *from <= 0 || *to <= 0) return nullptr;
    // A fraction, not a percentage, rounded to six decimals: 100 to 121 over two periods is the
    // square root of 1.21 less 1, which gives 0.1.
    return std::round((std::pow(*to / *from, 1 / periods) - 1) * 1e6) / 1e6;
}

// Resolves the anchors of an annotation record in place (indexes become
// names) and checks what its kind needs on this chart.
core::Status settle_annotation(const Json& chart, std::string_view kind, Json& record) {
    const std::string type = type_of(chart);
    if (kind == "cagr" || kind == "differenceArrow") {
        // The types listed in the message have to follow has_bars and the exception for mekko.
        if (!has_bars(type) || type == "mekko") {
            return core::fail("{} brackets stand on bars (clusteredBar, stackedBar, stackedBar100, waterfall, combo, "
                              "barMekko); this chart is {}: use levelArrow or horizontalLine",
                              kind, type);
        }
    }
    if (kind == "levelArrow" && (is_pie(type) || is_point_chart(type))) {
        return core::fail("levelArrow brackets need categories on an axis; this chart is {}", type);
    }
    // Returns before the anchors are settled, since a level line stands on the range axis and
    // needs neither categories nor a series.
    if (kind == "horizontalLine") {
        if (is_pie(type)) return core::fail("a horizontalLine needs a range axis; {} charts have none", type);
        if (!record.contains("value")) return core::fail("a horizontalLine needs value, its level on the range axis");
        return {};
    }
    for (std::string_view key : {"startCategory", "endCategory"}) {
        if (!record.contains(key)) return core::fail("a {} needs startCategory and endCategory", kind);
        // A name or an index comes in and the category's name is stored. annotation_value looks
        // categories up by name, so an index left in the record would find nothing.
        const std::size_t at = TRY(find_category(chart, record[std::string(key)], key));
        record[std::string(key)] = categories_of(chart)[at];
    }
    // The anchor and both ends are settled alike: whichever of name and index is found goes
    // through find_series, the series' name is stored, and the index member is dropped because
    // annotation_value reads names only. The third argument carries the member's own name.
    for (const auto& [name, index] : {std::pair{"seriesName", "seriesIndex"}, {"startSeriesName", "startSeriesIndex"},
                                      {"endSeriesName", "endSeriesIndex"}}) {
        const Json* given = core::json_member(&record, name);
        if (!given) given = core::json_member(&record, index);
        if (!given) continue;
        const std::size_t at = TRY(find_series(chart, *given, given == core::json_member(&record, name) ? name : index));
        record[name] = series_names(chart)[at];
        record.erase(index);
    }
    // The first series becomes the anchor when none is given, even if both ends name their own
    // series.
    if (!record.contains("seriesName")) {
        if (series_names(chart).empty()) return core::fail("a {} needs a series, and the chart has none", kind);
        record["seriesName"] = series_names(chart).front();
    }
    const std::string anchor = text_of(record, "seriesName");
    // Compares the series each end really uses, with the anchor standing in for an end that names
    // none. One category at both ends is therefore allowed between two series and refused on a
    // single one.
    const bool same_series = text_of(record, "startSeriesName", anchor) == text_of(record, "endSeriesName", anchor);
    if (record["startCategory"] == record["endCategory"] && same_series) {
        return core::fail("a {} needs two different points: startCategory and endCategory are both \"{}\" on one series",
                          kind, text_of(record, "startCategory"));
    }
    return {};
}

// ---- text boxes

bool looks_like_html(std::string_view text) {
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        // The cast is needed because std::isalpha is undefined for a negative char, which a byte
        // of non-English text can be.
        if (at + 1 < text.size() && (std::isalpha(static_cast<unsigned char>(text[at + 1])) || text[at + 1] == '/') &&
            text.find('>', at) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Plain text as the box's HTML: escaped, lines broken with <br>, in a font tag.
std::string box_html(std::string_view text) {
    // HTML passes through unchanged, without escaping or a font tag around it.
    if (looks_like_html(text)) return std::string(text);
    std::string html = "<font>";
    // Escaping must come before the break tags are inserted, or they would be escaped too.
    // Carriage returns are dropped first, so a Windows line end gives one break and not a stray
    // character beside it.
    std::string plain = escape_markup(text);
    std::erase(plain, '\r');
    for (std::size_t at = plain.find('\n'); at != std::string::npos; at = plain.find('\n', at)) plain.replace(at, 1, "<br>");
    return html + plain + "</font>";
}

Json* text_box(Json& chart, const std::string& id) {
    // The test comes before operator[], which would add the member to a chart without text boxes.
    // The pointer returned reaches into the array and holds only until boxes are added or removed.
    if (!chart.contains("textBoxes") || !chart["textBoxes"].is_array()) return nullptr;
    for (Json& box : chart["textBoxes"]) {
        if (box.is_object() && text_of(box, "id") == id) return &box;
    }
    return nullptr;
}

// Boxes whose frame reaches past the chart's edges, as warnings.
Json boxes_outside(const Json& chart) {
    Json warnings = Json::array();
    const ChartLayout layout = lay_out(chart);
    for (const Region& region : layout.regions) {
        if (!region.id.starts_with("textbox:")) continue;
        // A box may pass the right or bottom edge by up to 0.5 without a warning; the left and top
        // edges have no such slack. The 8 below is the length of "textbox:", so the message shows
        // the box's own id.
        if (region.box.x < 0 || region.box.y < 0 || region.box.right() > layout.width + 0.5 ||
            region.box.bottom() > layout.height + 0.5) {
            warnings.push_back(fmt::format("text box {} reaches outside the chart; move it or make it smaller",
                                           region.id.substr(8)));
        }
    }
    return warnings;
}

// The argument check makes sure a given id is text but cannot require one, as only some actions
// need it. The op and action serve the error message alone.
core::Result<std::string> required_id(const Json& args, std::string_view op, std::string_view action) {
    const Json* id = core::json_member(&args, "id");
    if (!id) return core::fail("{} {} needs the id", op, action);
    return id->get<std::string>();
}

}  // namespace

// ---- shared with the reads

core::Result<std::string> axis_side(const Json& chart, std::string_view target) {
    // A physical side is returned as it is, without asking whether an axis stands there. The other
    // names are roles: on a horizontal chart the domain moves to the left, the primary range to
    // the bottom and the secondary range to the top, while point charts keep the upright places.
    if (target == "left" || target == "right" || target == "top" || target == "bottom") return std::string(target);
    const bool across = is_horizontal(chart) && !is_point_chart(type_of(chart));
    if (target == "domain" || target == "x" || target == "category") return std::string(across ? "left" : "bottom");
    if (target == "primaryRange" || target == "y" || target == "value") return std::string(across ? "bottom" : "left");
    if (target == "secondaryRange") return std::string(across ? "top" : "right");
    return core::fail("no axis answers to \"{}\"", target);
}

// Inverts axis_side by trying each role, so the two cannot drift apart. On an upright chart "left"
// gives primaryRange, and "top", where no role sits, gives an empty text.
std::string axis_role(const Json& chart, std::string_view side) {
    for (std::string_view role : {"domain", "primaryRange", "secondaryRange"}) {
        if (auto at = axis_side(chart, role); at.ok() && *at == side) return std::string(role);
    }
    return "";
}

// The levels on the range axis that a break may not hide, ascending and without repeats.
// legal_skips and manage_axis_breaks treat the space between two neighbours as free to skip, so a
// level left out here could end up inside a break. Pies have no range axis and give none.
std::vector<double> range_vertices(const Json& chart) {
    const std::string type = type_of(chart);
    std::vector<double> vertices;
    if (is_pie(type)) return vertices;
    const std::size_t columns = categories_of(chart).size();
    const std::size_t rows = series_names(chart).size();
    if (type == "stackedBar" || type == "stackedArea" || type == "stackedBar100" || type == "stackedArea100" ||
        type == "mekko" || type == "barMekko") {
        const bool percent = type == "stackedBar100" || type == "stackedArea100" || type == "mekko";
        // Only the two ends of each category's stack count, not the joints between the series
        // inside it. barMekko starts at the second series, so its first adds no level.
        for (const auto& [top, bottom] : stacks(chart, type == "barMekko" ? 1 : 0, percent)) {
            vertices.push_back(top);
            vertices.push_back(bottom);
        }
    } else if (type == "waterfall") {
        // Each column adds the level it starts from and the one it ends at. A total column leaves
        // the running sum alone, whatever its own values are: steps of 100 and -30 followed by a
        // total give 0, 100, 100, 70, 70, 70, which end up as 0, 70, 100.
        double running = 0;
        for (std::size_t c = 0; c < columns; ++c) {
            double step = 0;
            for (std::size_t s = 0; s < rows; ++s) step += value_at(chart, s, c).value_or(0);
            vertices.push_back(running);
            running = is_total_column(chart, c) ? running : (c == 0 ? step : running + step);
            vertices.push_back(running);
        }
    } else {
        // Point charts take their levels from the second series alone, and min(rows, 2) leaves the
        // loop empty when there is none. The remaining types take the values of all their series
        // one by one, skipping missing ones.
        const std::size_t first = is_point_chart(type) ? 1 : 0;
        const std::size_t last = is_point_chart(type) ? std::min<std::size_t>(rows, 2) : rows;
        for (std::size_t s = first; s < last; ++s) {
            for (std::size_t c = 0; c < columns; ++c) {
                if (const auto v = value_at(chart, s, c)) vertices.push_back(*v);
            }
        }
    }
    // Bars and stacked areas stand on 0, so the baseline is a level no break may run across. A
    // plain line chart gets 0 only if its data holds it.
    if (has_bars(type) || type.starts_with("stackedArea")) vertices.push_back(0);
    // std::unique only drops equal neighbours, so the sort has to come first.
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    return vertices;
}

Json legal_skips(const Json& chart) {
    const std::vector<double> vertices = range_vertices(chart);
    std::vector<std::pair<double, double>> gaps;
    // Vertices 0, 10, 12 and 100 make the gaps 0 to 10, 10 to 12 and 12 to 100. Sorted by size
    // they are offered as 12 to 100, 0 to 10 and 10 to 12; the stable sort keeps gaps of equal
    // size in ascending order. Fewer than two vertices leave nothing to skip.
    for (std::size_t i = 1; i < vertices.size(); ++i) gaps.emplace_back(vertices[i - 1], vertices[i]);
    std::stable_sort(gaps.begin(), gaps.end(),
                     [](const auto& a, const auto& b) { return a.second - a.first > b.second - b.first; });
    Json skips = Json::array();
    for (std::size_t i = 0; i < gaps.size() && i < 3; ++i) {
        skips.push_back(Json{{"domainStart", number_value(gaps[i].first)}, {"domainEnd", number_value(gaps[i].second)}});
    }
    return skips;
}

Json annotation_list(const Json& chart) {
    Json list = Json::array();
    const Json* all = core::json_member(&chart, "annotations");
    for (const auto& known : kAnnotationKinds) {
        const Json* bucket = core::json_member(all, known.bucket);
        if (!bucket || !bucket->is_object()) continue;
        for (const auto& [id, record] : bucket->items()) {
            // The value is worked out on each call and not stored for brackets, so it follows the
            // data, and null shows that a bracket can no longer be measured.
            Json entry{{"id", id}, {"kind", known.kind}, {"value", annotation_value(chart, known.kind, record)}};
            for (std::string_view key : {"startCategory", "endCategory", "seriesName", "startSeriesName",
                                         "endSeriesName", "label", "rangeAxis"}) {
                if (const Json* value = core::json_member(&record, key)) entry[std::string(key)] = *value;
            }
            list.push_back(std::move(entry));
        }
    }
    return list;
}

Json text_box_list(const Json& chart) {
    Json list = Json::array();
    const Json* boxes = core::json_member(&chart, "textBoxes");
    if (!boxes || !boxes->is_array()) return list;
    for (const Json& box : *boxes) {
        // Gives null for a member the box lacks, so that the position members are present in the
        // list either way.
        auto member = [&](std::string_view key) {
            const Json* value = core::json_member(&box, key);
            return value ? *value : Json();
        };
        list.push_back(Json{{"id", text_of(box, "id")},
                            {"text", text_of(box, "text")},
                            {"leftXPercentage", member("leftXPercentage")},
                            {"topYPercentage", member("topYPercentage")}});
    }
    return list;
}

// ---- the ops

core::Result<Written> manage_annotations(Json& chart, const Json& args) {
    const Shape index = whole(0, 1'000'000);
    TRY(check_arguments("manage_annotations", args,
                        {{"action", one_of({"add", "update", "remove", "clear", "list"})},
                         {"kind", one_of({"cagr", "levelArrow", "differenceArrow", "horizontalLine"})},
                         {"id", text()},
                         {"startCategory", name_or_index()},
                         {"endCategory", name_or_index()},
                         {"seriesName", text()},
                         {"seriesIndex", index},
                         {"startSeriesName", text()},
                         {"startSeriesIndex", index},
                         {"endSeriesName", text()},
                         {"endSeriesIndex", index},
                         {"label", text()},
                         {"color", text()},
                         {"width", number_from(0, 100)},
                         {"dashStyle", one_of({"solid", "dashed", "dotted"})},
                         {"value", number()},
                         {"rangeAxis", one_of({"primaryRange", "secondaryRange"})}},
                        {"action"}));
    const std::string action = args["action"].get<std::string>();
    Written written;
    // What is left becomes the stored record. The id is its key and the kind is told by its
    // bucket, so neither is kept inside it.
    Json fields = args;
    for (std::string_view key : {"chart_ref", "action", "id", "kind"}) fields.erase(std::string(key));

    if (action == "list") {
        written.reads_only = true;
    } else if (action == "clear") {
        const std::size_t count = annotation_ids(chart).size();
        chart.erase("annotations");
        written.details["cleared"] = count;
        written.unchanged_reason = "the chart has no annotations";
    } else if (action == "remove") {
        const std::string id = TRY(required_id(args, "manage_annotations", "remove"));
        std::string kind;
        if (!annotation_record(chart, id, &kind)) {
            return core::fail("no annotation {}; the chart has: {}", id, listed(annotation_ids(chart)));
        }
        chart["annotations"][std::string(bucket_of(kind))].erase(id);
        written.details["removed_id"] = id;
    } else if (action == "update") {
        const std::string id = TRY(required_id(args, "manage_annotations", "update"));
        std::string kind;
        Json* record = annotation_record(chart, id, &kind);
        if (!record) return core::fail("no annotation {}; the chart has: {}", id, listed(annotation_ids(chart)));
        // Naming the kind the annotation already has is allowed. Another kind would belong in
        // another bucket, and this branch writes back to the same place.
        if (const Json* new_kind = core::json_member(&args, "kind"); new_kind && *new_kind != kind) {
            return core::fail("annotation {} is a {}; a kind cannot change: remove it and add a {}", id, kind,
                              new_kind->get<std::string>());
        }
        // The fields are merged into a copy and settled there, so a refused update leaves the
        // stored record as it was. Fields the call leaves out keep their values.
        Json next = *record;
        for (const auto& [key, value] : fields.items()) next[key] = value;
        TRY(settle_annotation(chart, kind, next));
        *record = std::move(next);
        written.details["id"] = id;
    } else {
        const Json* kind = core::json_member(&args, "kind");
        if (!kind) return core::fail("manage_annotations add needs kind: cagr, levelArrow, differenceArrow or horizontalLine");
        const std::vector<std::string> taken = annotation_ids(chart);
        std::string id;
        if (const Json* given = core::json_member(&args, "id")) {
            id = given->get<std::string>();
            if (std::find(taken.begin(), taken.end(), id) != taken.end()) {
                return core::fail("the chart has an annotation {} already; update it, or add with another id", id);
            }
        } else {
            id = fresh_id(kind->get<std::string>(), taken);
        }
        // Settling comes before object_member, which creates the members it needs, so a refused
        // add leaves no empty bucket behind.
        TRY(settle_annotation(chart, kind->get<std::string>(), fields));
        object_member(object_member(chart, "annotations"), bucket_of(kind->get<std::string>()))[id] = std::move(fields);
        written.details["id"] = id;
    }
    // Removing the last annotation of a kind leaves an empty bucket; it goes here, and annotations
    // itself goes with the last bucket.
    if (const Json* all = core::json_member(&chart, "annotations"); all && all->is_object()) {
        Json& buckets = chart["annotations"];
        for (const auto& known : kAnnotationKinds) {
            if (buckets.contains(known.bucket) && buckets[std::string(known.bucket)].empty()) buckets.erase(std::string(known.bucket));
        }
        if (buckets.empty()) chart.erase("annotations");
    }
    written.details["annotations"] = annotation_list(chart);
    written.details["count"] = written.details["annotations"].size();
    return written;
}

core::Result<Written> manage_axis_breaks(Json& chart, const Json& args) {
    TRY(check_arguments("manage_axis_breaks", args,
                        {{"action", one_of({"add", "update", "remove", "clear"})},
                         {"id", text()},
                         {"domainStart", number()},
                         {"domainEnd", number()},
                         {"gapPixels", number()},
                         {"style", one_of({"wave", "slashPair"})},
                         {"coverageMode", one_of({"local", "fullWidth"})}},
                        {"action"}));
    const std::string type = type_of(chart);
    if (type != "clusteredBar" && type != "stackedBar" && type != "barMekko" && type != "waterfall" && type != "line" &&
        type != "combo") {
        return core::fail("axis breaks work on clusteredBar, stackedBar, barMekko, waterfall, line and combo charts; "
                          "this chart is {}",
                          type);
    }
    const std::string action = args["action"].get<std::string>();
    Written written;
    Json warnings = Json::array();
    // operator[] creates the member when it is missing, and the code after the branches erases it
    // again if no break is left.
    Json& breaks = chart["axisBreaks"];
    if (!breaks.is_array()) breaks = Json::array();

    if (action == "clear") {
        written.details["cleared"] = breaks.size();
        written.unchanged_reason = "the chart has no axis breaks";
        breaks = Json::array();
    } else if (action == "remove") {
        const std::string id = TRY(required_id(args, "manage_axis_breaks", "remove"));
        const std::size_t before = breaks.size();
        erase_where(breaks, [&](const Json& old) { return text_of(old, "id") == id; });
        if (breaks.size() == before) return core::fail("no axis break {}; the chart has: {}", id, listed(ids_in(&breaks)));
        written.details["removed_id"] = id;
    } else {
        Json record = Json::object();
        std::string id;
        if (action == "update") {
            id = TRY(required_id(args, "manage_axis_breaks", "update"));
            const auto found = std::find_if(breaks.begin(), breaks.end(), [&](const Json& old) { return old.is_object() && text_of(old, "id") == id; });
            if (found == breaks.end()) return core::fail("no axis break {}; the chart has: {}", id, listed(ids_in(&breaks)));
            record = *found;
            // The old record leaves the list now and returns only if it lands in a gap. An updated
            // break therefore moves to the end of the list, and one that finds no gap is removed.
            breaks.erase(found);
        } else {
            if (!args.contains("domainStart") || !args.contains("domainEnd")) {
                return core::fail("manage_axis_breaks add needs domainStart and domainEnd, the range to skip");
            }
            const std::vector<std::string> taken = ids_in(&breaks);
            id = args.contains("id") ? args["id"].get<std::string>() : fresh_id("break", taken);
            if (std::find(taken.begin(), taken.end(), id) != taken.end()) {
                return core::fail("the chart has an axis break {} already; update it, or add with another id", id);
            }
            // A new break gets its defaults here, and the call's own members are written over them
            // below. An update starts from the stored record instead, so it keeps what the call
            // does not name.
            record = Json{{"id", id}, {"gapPixels", kDefaultGap}, {"style", "wave"},
                          {"coverageMode", type == "line" ? "fullWidth" : "local"}};
        }
        for (std::string_view key : {"domainStart", "domainEnd", "style", "coverageMode"}) {
            if (const Json* value = core::json_member(&args, key)) record[std::string(key)] = *value;
        }
        if (const Json* gap = core::json_member(&args, "gapPixels")) {
            const double clamped = std::clamp(gap->get<double>(), kMinGap, kMaxGap);
            if (clamped != gap->get<double>()) {
                warnings.push_back(fmt::format("gapPixels {} clamped to {}", gap->dump(), number_value(clamped).dump()));
            }
            record["gapPixels"] = number_value(clamped);
        }
        // NaN marks an end that is missing, which can happen on an update whose stored record
        // lacks one. It has to be caught before the comparison below, because NaN compares false
        // and would pass.
        const double start = number_of(record, "domainStart", NAN);
        const double end = number_of(record, "domainEnd", NAN);
        if (std::isnan(start) || std::isnan(end)) {
            return core::fail("axis break {} has no domainStart and domainEnd numbers; give both", id);
        }
        if (end <= start) return core::fail("domainEnd ({}) must be above domainStart ({})", record["domainEnd"].dump(), record["domainStart"].dump());

        // The break lands in the gap between values it overlaps most, so that
        // no bar top or vertex is hidden.
        const std::vector<double> vertices = range_vertices(chart);
        // Starting at 0 with a strict comparison means a range that only touches a gap does not
        // land, and of two equal overlaps the lower one wins.
        double best = 0;
        std::pair<double, double> landed{0, 0};
        for (std::size_t i = 1; i < vertices.size(); ++i) {
            // Cuts the requested range to the gap between two neighbouring levels. With levels 0,
            // 10, 12 and 100, a request for 5 to 90 overlaps the gaps by 5, 2 and 78, so it lands
            // on 12 to 90 and is reported as clamped.
            const double from = std::max(start, vertices[i - 1]);
            const double to = std::min(end, vertices[i]);
            if (to - from > best) {
                best = to - from;
                landed = {from, to};
            }
        }
        // Recorded before the landed range overwrites the record, so the answer can show what was
        // asked for beside what was kept.
        written.details["requested"] = Json{{"domainStart", record["domainStart"]}, {"domainEnd", record["domainEnd"]}};
        written.details["legalSkips"] = legal_skips(chart);
        if (best <= 0) {
            written.details["landing"] = "removed";
            written.unchanged_reason = "the range holds values the break would hide, so no break was kept";
            warnings.push_back("no gap between the chart's values overlaps the requested range; see legalSkips");
            if (action == "update") written.details["removed_id"] = id;
        } else {
            const bool as_requested = landed.first == start && landed.second == end;
            written.details["landing"] = as_requested ? "as_requested" : "clamped";
            record["domainStart"] = number_value(landed.first);
            record["domainEnd"] = number_value(landed.second);
            written.details["landed"] = Json{{"domainStart", record["domainStart"]}, {"domainEnd", record["domainEnd"]}};
            written.details["id"] = id;
            breaks.push_back(std::move(record));
        }
    }
    // Counted before the erase, after which `breaks` no longer refers to anything.
    written.details["count"] = breaks.size();
    if (breaks.empty()) chart.erase("axisBreaks");
    if (!warnings.empty()) written.details["warnings"] = std::move(warnings);
    return written;
}

core::Result<Written> manage_text_boxes(Json& chart, const Json& args) {
    const Shape fraction = number_from(0, 1);
    TRY(check_arguments("manage_text_boxes", args,
                        {{"action", one_of({"add", "update", "remove", "clear", "list"})},
                         {"id", text()},
                         {"text", text()},
                         {"leftXPercentage", fraction},
                         {"topYPercentage", fraction},
                         {"positionRelativeTo", one_of({"drawableChartArea", "fullChart"})},
                         {"width", number_from(1, 10000)},
                         {"fontSize", number_from(1, 400)},
                         {"fontFamily", text()},
                         {"fontColor", text()},
                         {"backgroundColor", text()},
                         {"textAlign", one_of({"left", "center", "right"})},
                         {"visible", truth()}},
                        {"action"}));
    const std::string action = args["action"].get<std::string>();
    Written written;
    Json fields = args;
    for (std::string_view key : {"chart_ref", "action", "id"}) fields.erase(std::string(key));
    // Converted ahead of the branches, so add and update store the same form of text.
    if (const Json* text = core::json_member(&fields, "text")) fields["text"] = box_html(text->get<std::string>());
    // Read before any change, so the cleared count and the error texts show the boxes as the call
    // found them.
    const std::vector<std::string> taken = ids_in(core::json_member(&chart, "textBoxes"));

    if (action == "list") {
        written.reads_only = true;
    } else if (action == "clear") {
        written.details["cleared"] = taken.size();
        written.unchanged_reason = "the chart has no text boxes";
        chart.erase("textBoxes");
    } else if (action == "remove" || action == "update") {
        const std::string id = TRY(required_id(args, "manage_text_boxes", action));
        Json* box = text_box(chart, id);
        if (!box) return core::fail("no text box {}; the chart has: {}", id, listed(taken));
        if (action == "remove") {
            erase_where(chart["textBoxes"], [&](const Json& old) { return text_of(old, "id") == id; });
            if (chart["textBoxes"].empty()) chart.erase("textBoxes");
            written.details["removed_id"] = id;
        } else {
            // Writes only the fields the call gives; the defaults of add are not applied again.
            for (const auto& [key, value] : fields.items()) (*box)[key] = value;
            written.details["id"] = id;
        }
    } else {
        if (!fields.contains("text")) return core::fail("manage_text_boxes add needs text");
        std::string id = args.contains("id") ? args["id"].get<std::string>() : fresh_id("textbox", taken);
        if (std::find(taken.begin(), taken.end(), id) != taken.end()) {
            return core::fail("the chart has a text box {} already; update it, or add with another id", id);
        }
        // Defaults come first and the call's fields go over them. The id cannot be overwritten
        // that way, because it was taken out of fields above.
        Json box{{"id", id},
                 {"text", fields["text"]},
                 {"leftXPercentage", 0.62},
                 {"topYPercentage", 0.12},
                 {"positionRelativeTo", "drawableChartArea"},
                 {"width", 160},
                 {"backgroundColor", "#E8E8E8"}};
        for (const auto& [key, value] : fields.items()) box[key] = value;
        Json& boxes = chart["textBoxes"];
        if (!boxes.is_array()) boxes = Json::array();
        boxes.push_back(std::move(box));
        written.details["id"] = id;
    }
    written.details["text_boxes"] = text_box_list(chart);
    written.details["count"] = written.details["text_boxes"].size();
    // Looks at the boxes of the whole chart, not just the one that changed, so an older box can be
    // reported as well. A list call leaves the warnings out.
    if (Json warnings = boxes_outside(chart); !warnings.empty() && action != "list") {
        written.details["warnings"] = std::move(warnings);
    }
    return written;
}

}  // namespace chart_stand_in::ops
