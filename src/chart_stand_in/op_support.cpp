/*
 * Reads and edits JSON chart documents for the chart ops: classifies the chart type, turns a
 * series or category reference into a position or a name, reads values with fallbacks, and
 * prepares legends, ids, markup text and numbers for writing. Nothing is cached, so a lookup
 * builds its name list from the document again and sees edits made before it. Positions from
 * find_series and find_category are the ones value_at takes. Reads treat absent or mistyped data
 * as empty, while a failed lookup returns an error that quotes what was asked for.
 */
#include "chart_stand_in/op_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace chart_stand_in::ops {
namespace {

// A string comes back without its JSON quotes; anything else as its JSON text. A category stored
// as the number 2024 is therefore listed as 2024 and can be found by the string "2024".
std::string cell_text(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// An index given as a JSON number: whole and not negative.
std::optional<std::size_t> index_in(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const double number = value.get<double>();
    // Writing the test as !(number >= 0) also turns away NaN, and the upper bound keeps the cast
    // below in range. 2.0 passes as 2; 2.5 and -1 do not.
    if (!(number >= 0) || number != std::floor(number) || number > 1e9) return std::nullopt;
    return static_cast<std::size_t>(number);
}

// `what` and `whats` name one and several ("series" is both).
core::Result<std::size_t> find_named(const std::vector<std::string>& names, const Json& name_or_index,
                                     std::string_view path, std::string_view what, std::string_view whats) {
    // A string is matched only as a name: "2" looks for something called 2, not for index 2. Where
    // names repeat, the first wins, and later ones can be reached only by index.
    if (name_or_index.is_string()) {
        const auto found = std::find(names.begin(), names.end(), name_or_index.get<std::string>());
        if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
        return core::fail("{} names the {} \"{}\", which the chart does not have; its {} are: {}", path, what,
                          name_or_index.get<std::string>(), whats, listed(names));
    }
    if (const auto index = index_in(name_or_index); index && *index < names.size()) return *index;
    return core::fail("{} is {} index {}, but the chart has {} {}", path, what, name_or_index.dump(), names.size(),
                      names.size() == 1 ? what : whats);
}

}  // namespace

// A missing or non-string type gives an empty string, which belongs to none of the families below.
std::string type_of(const Json& chart) {
    const Json* type = core::json_member(&chart, "type");
    return type && type->is_string() ? type->get<std::string>() : std::string();
}

bool is_pie(std::string_view type) { return type == "pie" || type == "donut"; }

bool is_point_chart(std::string_view type) { return type == "scatter" || type == "bubble"; }

bool has_bars(std::string_view type) {
    return type == "clusteredBar" || type == "stackedBar" || type == "stackedBar100" || type == "waterfall" ||
           type == "mekko" || type == "barMekko" || type == "combo";
}

bool is_horizontal(const Json& chart) {
    const Json* orientation = core::json_member(&chart, "orientation");
    return orientation && orientation->is_string() && orientation->get<std::string>() == "horizontal";
}

std::vector<std::string> categories_of(const Json& chart) {
    std::vector<std::string> names;
    const Json* categories = core::json_member(&chart, "categories");
    if (categories && categories->is_array()) {
        for (const Json& category : *categories) names.push_back(cell_text(category));
    }
    return names;
}

std::vector<std::string> series_names(const Json& chart) {
    std::vector<std::string> names;
    const Json* series = core::json_member(&chart, "series");
    if (series && series->is_array()) {
        for (const Json& one : *series) {
            const Json* name = core::json_member(&one, "name");
            // An unnamed series still takes a slot, so that a position in this list is also its
            // position in the document's "series" array.
            names.push_back(name ? cell_text(*name) : std::string());
        }
    }
    return names;
}

std::optional<double> value_at(const Json& chart, std::size_t series, std::size_t category) {
    const Json* all = core::json_member(&chart, "series");
    if (!all || !all->is_array() || series >= all->size()) return std::nullopt;
    const Json* values = core::json_member(&(*all)[series], "values");
    // A series may hold fewer values than the chart has categories; the missing tail reads as no
    // value, like a null cell.
    if (!values || !values->is_array() || category >= values->size()) return std::nullopt;
    const Json& value = (*values)[category];
    if (!value.is_number() || !std::isfinite(value.get<double>())) return std::nullopt;
    return value.get<double>();
}

core::Result<std::size_t> find_series(const Json& chart, const Json& name_or_index, std::string_view path) {
    return find_named(series_names(chart), name_or_index, path, "series", "series");
}

core::Result<std::size_t> find_category(const Json& chart, const Json& name_or_index, std::string_view path) {
    return find_named(categories_of(chart), name_or_index, path, "category", "categories");
}

namespace {

// `find` and `names` must cover the same list, because the position found indexes `names` with no
// further check. With names A and B, the list ["B", 0] gives ["B", "A"]; order and repeats are
// kept.
core::Result<Json> named(const Json& chart, const Json& list, std::string_view path,
                         core::Result<std::size_t> (*find)(const Json&, const Json&, std::string_view),
                         const std::vector<std::string>& names) {
    Json found = Json::array();
    for (std::size_t i = 0; i < list.size(); ++i) found.push_back(names[TRY(find(chart, list[i], fmt::format("{}[{}]", path, i)))]);
    return found;
}

}  // namespace

core::Result<Json> series_named(const Json& chart, const Json& list, std::string_view path) {
    return named(chart, list, path, &find_series, series_names(chart));
}

core::Result<Json> categories_named(const Json& chart, const Json& list, std::string_view path) {
    return named(chart, list, path, &find_category, categories_of(chart));
}

// `dock` must hold a string. Only its start decides the orientation: "top-left" gives horizontal,
// "left-top" vertical, and a position starting with none of the four sides leaves the orientation
// as it was.
void dock_legend(Json& legend, const Json& dock) {
    legend["position"] = dock;
    const std::string where = dock.get<std::string>();
    if (where.starts_with("top") || where.starts_with("bottom")) legend["orientation"] = "horizontal";
    if (where.starts_with("left") || where.starts_with("right")) legend["orientation"] = "vertical";
}

// Works in one pass over raw text, so text that is already escaped gets its ampersands escaped a
// second time.
std::string escape_markup(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Without the cast, the bytes of multi-byte UTF-8 characters would be negative
                // where char is signed, and would be dropped as control characters.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
        }
    }
    return out;
}

std::string listed(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    return fmt::format("{}", fmt::join(names, ", "));
}

bool flag_of(const Json& object, std::string_view key, bool fallback) {
    const Json* value = core::json_member(&object, key);
    // No conversion from other types: a 1 or "true" gives the fallback.
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

double number_of(const Json& object, std::string_view key, double fallback) {
    const Json* value = core::json_member(&object, key);
    return value && value->is_number() && std::isfinite(value->get<double>()) ? value->get<double>() : fallback;
}

std::string text_of(const Json& object, std::string_view key, std::string_view fallback) {
    const Json* value = core::json_member(&object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

// A member counts even when its value is null; arguments that are not an object have no fields.
bool has_fields(const Json& args) {
    if (!args.is_object()) return false;
    for (const auto& [key, value] : args.items()) {
        if (key != "chart_ref") return true;
    }
    return false;
}

Json& object_member(Json& object, std::string_view key) {
    Json& member = object[std::string(key)];
    // Replaces whatever other value was there: a member holding true becomes an empty object. The
    // reference returned points into `object`, so writes through it change the document.
    if (!member.is_object()) member = Json::object();
    return member;
}

// Takes the lowest free number, so gaps are filled: with note-1 and note-3 taken, the prefix
// "note" gives note-2. The loop ends after at most one try more than `taken` has entries.
std::string fresh_id(std::string_view prefix, const std::vector<std::string>& taken) {
    for (std::size_t n = 1;; ++n) {
        std::string id = fmt::format("{}-{}", prefix, n);
        if (std::find(taken.begin(), taken.end(), id) == taken.end()) return id;
    }
}

Json number_value(double value) {
    // The limit lies just under 2^53, up to which a double holds every whole number exactly, and
    // keeps the cast within range. So 3.0 becomes 3 and 2.5 stays a double; infinity fails the
    // limit and NaN the equality, so neither reaches the cast.
    if (value == std::floor(value) && std::abs(value) < 9.0e15) return static_cast<std::int64_t>(value);
    return value;
}

}  // namespace chart_stand_in::ops
