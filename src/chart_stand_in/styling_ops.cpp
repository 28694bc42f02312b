// The ops that style an existing chart: number formats, furniture, axes, the
// house style, series styles and the type's own setup.
#include "chart_stand_in/arg_shapes.h"
#include "chart_stand_in/op_support.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace chart_stand_in::ops {
namespace {

using namespace shapes;

using Members = std::vector<std::pair<std::string, Shape>>;

// The largest finite double has two uses: as the upper bound of argument shapes that have no real
// maximum, and, with either sign, as the value of an axis limit that is not set.
constexpr double kNoLimit = std::numeric_limits<double>::max();

// Copies the members of `from` into `into`; a null member removes the one
// it names (an agent's way of saying "back to automatic").
void merge_members(Json& into, const Json& from) {
    // Objects are merged level by level, while arrays and plain values are replaced whole. Merging
    // {a: {x: null, z: 3}} into {a: {x: 1, y: 2}} gives {a: {y: 2, z: 3}}. The two arguments must
    // be separate values, since the loop walks one while it changes the other.
    for (const auto& [key, value] : from.items()) {
        if (value.is_null()) {
            into.erase(key);
        } else if (value.is_object() && into.contains(key) && into[key].is_object()) {
            merge_members(into[key], value);
        } else {
            // This also takes an object whose key is new or held something other than an object
            // before; it is stored as given.
            into[key] = value;
        }
    }
}

// The setters open a member for writing before they know whether something will stay in it, and a
// merge of nulls can remove the last entry. This takes such an empty object out again; a member
// that is not an object is left alone.
void erase_if_empty(Json& chart, std::string_view key) {
    if (const Json* member = core::json_member(&chart, key); member && member->is_object() && member->empty()) {
        chart.erase(std::string(key));
    }
}

Members number_format_members() {
    // One list serves three places: the argument check of format_numbers, the loops there that
    // copy or clear these members, and the numberFormat of an axis. A member added here reaches
    // them together. The names format and link are kept apart because they exclude these.
    return {{"prefix", text()},
            {"postfix", text()},
            {"decimals", whole(0, 10)},
            {"thousandSeparator", text()},
            {"decimalSeparator", text()},
            {"scale", one_of({"none", "K", "M", "B"})}};
}

// Title and subtitle can be hidden through the house style and so ask for the visible member; the
// other text kinds are declared without it.
Shape typography(bool with_visible) {
    Members members{{"fontFamily", text()}, {"fontSize", number_from(1, 400)}, {"fontColor", text()}};
    if (with_visible) members.emplace_back("visible", truth());
    return object_of(std::move(members));
}

bool bubble_type(const Json& chart) { return type_of(chart) == "bubble"; }

// ---- axes

Members axis_entry_members() {
    // Allowing null lets a caller lift a limit: the null passes the check and merge_members then
    // removes the stored min or max, which puts the axis back on automatic.
    const Shape nullable_number = or_null(number());
    const Shape target = one_of(
        {"domain", "primaryRange", "secondaryRange", "left", "right", "top", "bottom", "x", "y", "category", "value"});
    // The same list checks the entries of axes and the top-level shortcut in configure_axes. The
    // lower bound of tickInterval is the smallest normal positive double, which rules out zero and
    // negative steps.
    return {{"target", target},
            {"axis", target},
            {"title", text()},
            {"titleVisible", truth()},
            {"visible", truth()},
            {"labelsVisible", truth()},
            {"labelFontFamily", text()},
            {"labelFontSize", number_from(1, 400)},
            {"labelFontColor", text()},
            {"labelPosition", one_of({"auto", "bottom", "top", "chart-top"})},
            {"overflowStrategy", one_of({"rotation", "alternating", "wrap", "none"})},
            {"min", nullable_number},
            {"max", nullable_number},
            {"tickInterval", or_null(number_from(std::numeric_limits<double>::min(), kNoLimit))},
            {"gridlines", truth()},
            {"gridlineStyle", text()},
            {"tickMarks", truth()},
            {"axisLineColor", text()},
            {"axisLineWidth", number_from(0, 100)},
            {"moveTo", one_of({"left", "right", "top", "bottom"})},
            {"dateFormat", or_null(text())},
            {"numberFormat", object_of(number_format_members())}};
}

// The lowest bar a value axis must still show: the smallest value standing
// on the axis, or nothing for a chart without bars.
std::optional<double> lowest_bar(const Json& chart) {
    // With no bars on the chart there is no lowest bar, and update_axis then leaves out its check
    // on the start of the axis.
    if (!has_bars(type_of(chart))) return std::nullopt;
    const std::vector<double> vertices = range_vertices(chart);
    std::optional<double> lowest;
    for (double value : vertices) {
        // Zeros are passed over: vertices 0, 12 and 30 give 12, and -5, 0 and 8 give -5. If there
        // is no other value the result stays empty. The scan does not depend on the order of the
        // vertices.
        if (value != 0 && (!lowest || value < *lowest)) lowest = value;
    }
    return lowest;
}

// Finds the side the update speaks of, merges the settings into it, checks the outcome and then
// carries out a move. The sides that were touched are added to updated, and path names the update
// in error messages.
core::Status update_axis(Json& chart, const Json& update, const std::string& path, std::vector<std::string>& updated) {
    const Json* target = core::json_member(&update, "target");
    // The target is looked up first; axis is a second name for it and is read just when target is
    // absent.
    if (!target) target = core::json_member(&update, "axis");
    if (!target) return core::fail("{} needs a target: domain, primaryRange, secondaryRange or a side", path);
    auto found = axis_side(chart, target->get<std::string>());
    if (!found.ok()) return core::fail("{}: {}", path, found.error());
    const std::string side = *found;
    Json& axes = object_member(chart, "axes");
    Json& axis = object_member(axes, side);
    Json settings = update;
    // These three say which axis is meant and where it goes. They are no settings of the axis and
    // must not end up in the document.
    for (std::string_view key : {"target", "axis", "moveTo"}) settings.erase(std::string(key));
    // Giving a title also shows it, even if it was hidden before, unless the same update says
    // otherwise through titleVisible.
    if (settings.contains("title") && !settings.contains("titleVisible")) settings["titleVisible"] = true;
    merge_members(axis, settings);

    // Limits are read after the merge, so that a new one is compared with the one already stored:
    // with a stored max of 50, an update that sets just min to 60 is refused. Equal limits are
    // refused too, as the axis would have no length.
    const double min = number_of(axis, "min", -kNoLimit);
    const double max = number_of(axis, "max", kNoLimit);
    if (axis.contains("min") && axis.contains("max") && min >= max) {
        return core::fail("{}: the {} axis would run from {} down to {}; min must be below max", path, side, min, max);
    }
    const std::optional<double> lowest = lowest_bar(chart);
    // A bar's length stands for its value, so an axis that starts above the lowest bar would leave
    // that bar without any length. With a lowest bar of 12, a min of 12 passes and 20 is refused.
    // Just the primary range is checked.
    if (axis_role(chart, side) == "primaryRange" && axis.contains("min") && lowest && min > *lowest) {
        return core::fail("{}: a bar chart's value axis cannot start above its lowest bar ({}); skip a range with "
                          "manage_axis_breaks instead",
                          path, number_value(*lowest).dump());
    }
    if (const Json* move_to = core::json_member(&update, "moveTo")) {
        const std::string other = move_to->get<std::string>();
        if (other != side) {
            // A move swaps the settings of two sides. The old settings are copied first because
            // the next line overwrites them; if the other side had none, this side is left with an
            // empty object. Both sides then count as updated. The checks above come before the
            // swap, while axis still holds the updated settings.
            Json moved = axes[side];
            axes[side] = axes.contains(other) ? axes[other] : Json::object();
            axes[other] = std::move(moved);
            updated.push_back(other);
        }
    }
    updated.push_back(side);
    return {};
}

// ---- series

Members series_entry_members() {
    // The shape can demand a colour for each categoryColors entry, but not "category or
    // categoryIndex"; category_colours checks that itself. In the same way style_one_series checks
    // that name or index is there.
    return {{"name", text()},
            {"index", whole(0, 1'000'000)},
            {"color", text()},
            {"categoryColors", list_of(object_of({{"category", name_or_index()},
                                                  {"categoryIndex", whole(0, 1'000'000)},
                                                  {"color", text()}},
                                                 {"color"}))},
            {"visible", truth()},
            {"rename", text()},
            {"line", object_of({{"width", number_from(0, 100)},
                                {"dashStyle", one_of({"solid", "dashed", "dotted"})},
                                {"drawPoints", truth()}})},
            {"bar", object_of({{"cornerRadius", number_from(0, 1000)}, {"padding", number_from(0, 1000)}})},
            {"area", object_of({{"fillOpacity", number_from(0, 1)}, {"drawPoints", truth()}})},
            {"scatter", object_of({{"diameter", number_from(0, 1000)},
                                   {"shape", one_of({"circle", "square", "triangle", "diamond", "cross"})}})}};
}

// The per-category colours of one entry, by category name.
core::Result<Json> category_colours(const Json& chart, const Json& entries, const std::string& path) {
    // The list becomes an object keyed by category name, so that merge_members can change one
    // category's colour and keep the stored colours of the others. If two entries mean the same
    // category, the later one wins.
    Json colours = Json::object();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Json& entry = entries[i];
        const std::string at = fmt::format("{}.categoryColors[{}]", path, i);
        const Json* category = core::json_member(&entry, "category");
        if (!category) category = core::json_member(&entry, "categoryIndex");
        if (!category) return core::fail("{} needs category or categoryIndex", at);
        // The category may come as a name or a position. Either way it is resolved to a position
        // here and then stored under its name.
        const std::size_t index = TRY(find_category(chart, *category, at));
        colours[categories_of(chart)[index]] = entry["color"];
    }
    return colours;
}

// Styles one series or, on scatter and bubble charts, one point. The name of what was styled is
// added to the styled list, which becomes part of the reply.
core::Status style_one_series(Json& chart, const Json& entry, const std::string& path, Json& styled) {
    const Json* name = core::json_member(&entry, "name");
    const Json* index = core::json_member(&entry, "index");
    if (!name && !index) return core::fail("{} needs name or index", path);
    // What remains after these removals is merged into the document as style. The name and index
    // only find the target, and a rename is handled at the end, where it can be checked against
    // the other series.
    Json style = entry;
    style.erase("name");
    style.erase("index");
    style.erase("rename");
    if (const Json* colours = core::json_member(&entry, "categoryColors")) {
        style["categoryColors"] = TRY(category_colours(chart, *colours, path));
    }

    // On scatter and bubble charts a name that is no series is a point label.
    const std::vector<std::string> series = series_names(chart);
    // An entry without a name counts as naming a series, so an index alone always means a series
    // and never a point. A name that fits both a series and a point label is taken as the series.
    const bool names_a_series = !name || std::find(series.begin(), series.end(), name->get<std::string>()) != series.end();
    if (is_point_chart(type_of(chart)) && !names_a_series) {
        // Point styles are kept apart from the series, under pointStyles and by the point's label.
        const std::size_t point = TRY(find_category(chart, *name, path + ".name"));
        Json& points = object_member(chart, "pointStyles");
        merge_members(object_member(points, categories_of(chart)[point]), style);
        styled.push_back(categories_of(chart)[point]);
        return {};
    }
    // When both are given, name is used and index is ignored. The suffix on the path tells the
    // caller which of the two did not resolve.
    const std::size_t at = TRY(find_series(chart, name ? *name : *index, path + (name ? ".name" : ".index")));
    Json& target = chart["series"][at];
    if (!target.is_object()) return core::fail("{}: series {} of this chart is no object to style", path, at);
    // The style is merged, not stored in place of the old one: changing the width of a line keeps
    // its dash style, and a null takes a setting back to automatic.
    merge_members(target, style);
    if (const Json* rename = core::json_member(&entry, "rename")) {
        const std::string new_name = rename->get<std::string>();
        for (std::size_t other = 0; other < series.size(); ++other) {
            // The test leaves out the series itself, so renaming one to the name it already has is
            // allowed. Names must stay distinct, since lookups, combo types and label texts refer
            // to a series by its name.
            if (other != at && series[other] == new_name) {
                return core::fail("{}.rename: the chart has a series \"{}\" already", path, new_name);
            }
        }
        target["name"] = new_name;
    }
    // Read after the rename, so the reply gives the name the series has from now on.
    styled.push_back(text_of(target, "name"));
    return {};
}

// ---- type setup

core::Status require_type(const Json& chart, std::string_view section, bool fits) {
    // The caller decides whether the type fits; the section name is needed just for the message.
    if (fits) return {};
    const std::string type = type_of(chart);
    return core::fail("the {} setup is for {} charts; this chart is {}", section,
                      section == "pie" ? "pie and donut" : section, type.empty() ? "of no type" : type);
}

// The one value of two names for the same setting.
core::Result<std::optional<Json>> alias_value(const Json& section, std::string_view name, std::string_view alias) {
    // There are three outcomes: an error when both names are given with different values, the
    // value when one is given or both agree, and an empty optional when neither is. With
    // scaleFactor 0.8 and size 0.8 the result is 0.8; with 0.8 and 0.7 the call fails.
    const Json* value = core::json_member(&section, name);
    const Json* other = core::json_member(&section, alias);
    if (value && other && *value != *other) {
        return core::fail("pie.{} and pie.{} are the same setting and disagree; give one of them", name, alias);
    }
    if (value) return std::optional<Json>(*value);
    if (other) return std::optional<Json>(*other);
    return std::optional<Json>();
}

core::Status setup_waterfall(Json& chart, const Json& section) {
    // The type is checked before anything is written, so a chart of another type does not gain a
    // waterfall section.
    TRY(require_type(chart, "waterfall", type_of(chart) == "waterfall"));
    Json& waterfall = object_member(object_member(chart, "structure"), "waterfall");
    if (const Json* totals = core::json_member(&section, "totals")) {
        Json& kept = waterfall["totals"];
        if (!kept.is_array()) kept = Json::array();
        const std::size_t columns = categories_of(chart).size();
        for (std::size_t i = 0; i < totals->size(); ++i) {
            const Json& entry = (*totals)[i];
            // The entry is const, and reading a missing key from a const value with [] is
            // undefined. That holds here because setup_chart_type requires columnIndex and isTotal
            // in each entry.
            const auto column = entry["columnIndex"].get<std::size_t>();
            if (column >= columns) {
                return core::fail("waterfall.totals[{}].columnIndex is {}, but the chart has {} columns", i, column, columns);
            }
            // Each entry replaces what was stored for its column, while columns that are not
            // mentioned keep theirs.
            erase_where(kept, [&](const Json& old) { return number_of(old, "columnIndex", -1) == static_cast<double>(column); });
            // An entry with none of the three flags set is not stored again, which makes it the
            // way to turn a column back into an ordinary one: sending column 4 with isTotal false
            // and no other flag removes column 4 from the list.
            if (entry["isTotal"].get<bool>() || flag_of(entry, "startBar", false) || flag_of(entry, "showSegments", false)) {
                kept.push_back(entry);
            }
        }
        // The order in the document follows the columns, whatever order the entries came in or how
        // many calls added them.
        std::sort(kept.begin(), kept.end(),
                  [](const Json& a, const Json& b) { return number_of(a, "columnIndex", 0) < number_of(b, "columnIndex", 0); });
    }
    if (const Json* colours = core::json_member(&section, "colors")) merge_members(object_member(waterfall, "colors"), *colours);
    if (const Json* connectors = core::json_member(&section, "connectors")) waterfall["connectors"] = *connectors;
    return {};
}

core::Status setup_combo(Json& chart, const Json& section) {
    TRY(require_type(chart, "combo", type_of(chart) == "combo"));
    Json& combo = object_member(object_member(chart, "structure"), "combo");
    if (const Json* types = core::json_member(&section, "seriesTypes")) {
        // Types are kept by series name and merged entry by entry, so a call that names one series
        // leaves the stored types of the others. structure_state reads the same object and fills
        // in the defaults.
        Json& kept = object_member(combo, "seriesTypes");
        for (std::size_t i = 0; i < types->size(); ++i) {
            const Json& entry = (*types)[i];
            const std::string path = fmt::format("combo.seriesTypes[{}]", i);
            const Json* name = core::json_member(&entry, "name");
            const Json* index = core::json_member(&entry, "index");
            if (!name && !index) return core::fail("{} needs name or index", path);
            const std::size_t at = TRY(find_series(chart, name ? *name : *index, path));
            kept[series_names(chart)[at]] = entry["type"];
        }
    }
    if (const Json* layout = core::json_member(&section, "barLayout")) combo["barLayout"] = *layout;
    // Unlike the series types, this list is replaced whole: a series left out of it is no longer
    // on the list for the right axis.
    if (const Json* right = core::json_member(&section, "rightAxisSeries")) {
        combo["rightAxisSeries"] = TRY(series_named(chart, *right, "combo.rightAxisSeries"));
    }
    return {};
}

core::Status setup_pie(Json& chart, const Json& section) {
    TRY(require_type(chart, "pie", is_pie(type_of(chart))));
    Json& pie = object_member(object_member(chart, "structure"), "pie");
    // Whichever of the two names was used, the value is stored under the first, so that readers
    // such as structure_state need to look for just one. The if tests whether a value was given,
    // not what it is, so a hole of 0 is stored as well.
    if (auto size = TRY(alias_value(section, "scaleFactor", "size"))) pie["scaleFactor"] = *size;
    if (auto hole = TRY(alias_value(section, "innerRadiusRatio", "holeSize"))) pie["innerRadiusRatio"] = *hole;
    // The list replaces the stored one, so a slice that should stay pulled out has to be named
    // again.
    if (const Json* explode = core::json_member(&section, "explode")) {
        pie["explode"] = TRY(categories_named(chart, *explode, "pie.explode"));
    }
    if (const Json* position = core::json_member(&section, "labelPosition")) pie["labelPosition"] = *position;
    return {};
}

}  // namespace

core::Result<Written> format_numbers(Json& chart, const Json& args) {
    // A format can be given in two ways: by single members such as prefix and decimals, or by a
    // pattern through format or link. A target is required; there is no default.
    Members members = number_format_members();
    members.emplace_back("target", one_of({"yAxis", "dataLabels", "totals", "all", "sizeKey"}));
    members.emplace_back("format", text());
    members.emplace_back("link", one_of({"primaryRangeAxis", "dataLabels", "totalLabels"}));
    TRY(check_arguments("format_numbers", args, members, {"target"}));

    const std::string target = args["target"].get<std::string>();
    // The value all stands for three targets and does not include sizeKey, which has to be named
    // by itself.
    const std::vector<std::string> targets =
        target == "all" ? std::vector<std::string>{"yAxis", "dataLabels", "totals"} : std::vector<std::string>{target};
    Written written;
    Json warnings = Json::array();
    // Collects the single members that were given. They are applied to each target below, unless a
    // pattern takes their place.
    Json custom = Json::object();
    for (const auto& [key, shape] : number_format_members()) {
        if (const Json* value = core::json_member(&args, key)) custom[key] = *value;
    }
    const bool pattern = args.contains("format") || args.contains("link");
    // The call still succeeds when both ways are used; the pattern wins, and the warning tells the
    // caller that the single members were dropped.
    if (pattern && !custom.empty()) {
        warnings.push_back(fmt::format("{} replaces prefix, postfix, decimals, separators and scale; those given were "
                                       "not kept",
                                       args.contains("format") ? "format" : "link"));
    }
    if (target == "sizeKey" && !bubble_type(chart)) warnings.push_back("the size key shows on bubble charts only");
    Json& formats = object_member(chart, "numberFormats");
    for (const std::string& name : targets) {
        Json& format = object_member(formats, name);
        if (pattern) {
            // A pattern replaces the old format completely: {prefix: "$", decimals: 1} followed by
            // a call with format leaves format alone. Without the clearing, the document would
            // hold two competing descriptions of one number.
            for (const auto& [key, shape] : number_format_members()) format.erase(key);
            format.erase("format");
            format.erase("link");
            if (const Json* value = core::json_member(&args, "format")) format["format"] = *value;
            if (const Json* value = core::json_member(&args, "link")) format["link"] = *value;
        } else {
            // The opposite switch: single members end an earlier pattern or link. They are merged,
            // so a call that changes decimals keeps a stored prefix.
            format.erase("format");
            format.erase("link");
            merge_members(format, custom);
        }
    }
    written.details["targets"] = targets;
    if (!warnings.empty()) written.details["warnings"] = std::move(warnings);
    return written;
}

core::Result<Written> set_chart_furniture(Json& chart, const Json& args) {
    // A null gap passes the check and then removes the stored gap during the merge, which returns
    // it to automatic.
    const Shape gap = or_null(number_from(0, 6));
    const Shape key_text = object_of({{"fontFamily", text()},
                                      {"fontSize", number_from(1, 400)},
                                      {"fontColor", text()},
                                      {"bold", truth()},
                                      {"italic", truth()}});
    TRY(check_arguments(
        "set_chart_furniture", args,
        {{"dataLabels", truth()},
         {"totals", truth()},
         {"legend", truth()},
         {"legendPosition", dock()},
         {"legendReverseOrder", truth()},
         {"legendStyle", object_of({{"entryGap", gap},
                                    {"markerGap", gap},
                                    {"bold", truth()},
                                    {"italic", truth()},
                                    {"colorBySeries", truth()},
                                    {"frame", or_null(object_of({{"fill", or_null(text())},
                                                                 {"stroke", or_null(text())},
                                                                 {"strokeWidth", number_from(0, 10)}}))}})},
         {"dataLabelParts", list_of(one_of({"absolute", "percentage", "text"}), 1, true)},
         {"dataLabelTexts", list_of(object_of({{"text", text()},
                                               {"series", text()},
                                               {"seriesIndex", whole(0, 1'000'000)},
                                               {"category", text()},
                                               {"categoryIndex", whole(0, 1'000'000)}},
                                              {"text"}))},
         {"labelContent", list_of(one_of({"name", "x", "y", "size"}), 1, true)},
         {"sizeKey", object_of({{"visible", truth()},
                                {"position", dock()},
                                {"mode", one_of({"wide", "compact"})},
                                {"orientation", one_of({"horizontal", "vertical"})},
                                {"values", or_null(list_of(number_from(0, kNoLimit)))},
                                {"gap", number_from(0, 6)},
                                {"title", or_null(text())},
                                {"titleVisible", truth()},
                                {"titlePosition", one_of({"auto", "above", "beside"})},
                                {"labelPosition", one_of({"auto", "beside", "below"})},
                                {"titleStyle", key_text},
                                {"labelStyle", key_text},
                                {"circles", object_of({{"fill", text()},
                                                       {"stroke", text()},
                                                       {"strokeWidth", number_from(0, 10)}})}})}}));

    Written written;
    Json warnings = Json::array();
    Json& furniture = object_member(chart, "furniture");
    // These members are replaced whole, lists included. They are written before the label texts
    // below, because those may have to extend the dataLabelParts given in the same call.
    for (std::string_view key : {"dataLabels", "totals", "dataLabelParts", "labelContent"}) {
        if (const Json* value = core::json_member(&args, key)) furniture[std::string(key)] = *value;
    }
    if (const Json* texts = core::json_member(&args, "dataLabelTexts")) {
        // Reading the key with [] adds it as null if it is missing; the next line turns that, or
        // another value that is no array, into an empty list.
        Json& kept = furniture["dataLabelTexts"];
        if (!kept.is_array()) kept = Json::array();
        bool any_text = false;
        for (std::size_t i = 0; i < texts->size(); ++i) {
            const Json& entry = (*texts)[i];
            const std::string path = fmt::format("dataLabelTexts[{}]", i);
            const Json* series = core::json_member(&entry, "series");
            if (!series) series = core::json_member(&entry, "seriesIndex");
            const Json* category = core::json_member(&entry, "category");
            if (!category) category = core::json_member(&entry, "categoryIndex");
            // Each of the two can come as a name or as a position, the name being looked up first.
            // The shape does not require them, so an entry that lacks both forms of one is refused
            // here.
            if (!series || !category) return core::fail("{} needs a series and a category, by name or index", path);
            const std::string series_name = series_names(chart)[TRY(find_series(chart, *series, path))];
            const std::string category_name = categories_of(chart)[TRY(find_category(chart, *category, path))];
            // Removing the old text for the same series and category first keeps at most one text
            // per label. An entry with empty text stops after this step, and so clears the label's
            // own text.
            erase_where(kept, [&](const Json& old) {
                return text_of(old, "series") == series_name && text_of(old, "category") == category_name;
            });
            const std::string label = entry["text"].get<std::string>();
            if (!label.empty()) {
                kept.push_back(Json{{"series", series_name}, {"category", category_name}, {"text", label}});
                any_text = true;
            }
        }
        // After the last text is cleared the empty list is dropped too, and the document looks as
        // if no text had been set.
        if (kept.empty()) furniture.erase("dataLabelTexts");
        // A text is only seen when the labels show their text part.
        if (any_text) {
            // If no parts are stored yet, absolute is put in first, so the value stays visible
            // next to the new text: the result is text, absolute. A list that already contains
            // text is left in its order.
            Json& parts = furniture["dataLabelParts"];
            if (!parts.is_array()) parts = Json::array({"absolute"});
            if (std::find(parts.begin(), parts.end(), Json("text")) == parts.end()) parts.insert(parts.begin(), "text");
        }
    }
    // The furniture object was opened at the start even for a call that concerns the legend alone,
    // so it may still be empty. The furniture reference must not be used past this point, as its
    // member may be gone.
    erase_if_empty(chart, "furniture");

    const bool legend_given = args.contains("legend") || args.contains("legendPosition") ||
                              args.contains("legendReverseOrder") || args.contains("legendStyle");
    // The legend object is opened just when one of its arguments was given, so other calls do not
    // add an empty one to the document.
    if (legend_given) {
        Json& legend = object_member(chart, "legend");
        if (const Json* visible = core::json_member(&args, "legend")) legend["visible"] = *visible;
        if (const Json* dock = core::json_member(&args, "legendPosition")) dock_legend(legend, *dock);
        if (const Json* reverse = core::json_member(&args, "legendReverseOrder")) legend["reverseOrder"] = *reverse;
        if (const Json* style = core::json_member(&args, "legendStyle")) {
            // Style members are merged, so one gap can change without touching the other; if nulls
            // remove the last of them, the empty style object goes too.
            merge_members(object_member(legend, "style"), *style);
            erase_if_empty(legend, "style");
        }
    }
    if (const Json* size_key = core::json_member(&args, "sizeKey")) {
        merge_members(object_member(chart, "sizeKey"), *size_key);
        erase_if_empty(chart, "sizeKey");
        // The setting is stored all the same, and the caller is told that it has no effect on the
        // present type.
        if (!bubble_type(chart)) warnings.push_back("the size key shows on bubble charts only");
    }
    if (args.contains("labelContent") && !is_point_chart(type_of(chart))) {
        warnings.push_back("labelContent applies to scatter and bubble charts only");
    }
    const Json* furniture_now = core::json_member(&chart, "furniture");
    // Looks at the document after the changes, not at the arguments, so turning on totals also
    // warns when dataLabels were switched on by an earlier call. The member is looked up again
    // because it may have been erased above.
    if (furniture_now && flag_of(*furniture_now, "dataLabels", false) && flag_of(*furniture_now, "totals", false)) {
        warnings.push_back("dataLabels and totals are both on: the values will look doubled");
    }
    if (!warnings.empty()) written.details["warnings"] = std::move(warnings);
    return written;
}

core::Result<Written> configure_axes(Json& chart, const Json& args) {
    // Axis settings can arrive in three ways: directly at the top level for one axis, as a list
    // under axes, or through the xAxis and yAxis names. They become one kind of update here, so
    // that update_axis applies the same rules to each.
    Members members = axis_entry_members();
    members.emplace_back("axes", list_of(object_of(axis_entry_members()), 1));
    members.emplace_back("xAxisTitle", text());
    members.emplace_back("yAxisTitle", text());
    members.emplace_back("yAxisMin", or_null(number()));
    members.emplace_back("yAxisMax", or_null(number()));
    members.emplace_back("yAxisTickInterval", or_null(number_from(std::numeric_limits<double>::min(), kNoLimit)));
    members.emplace_back("yAxisGridlines", truth());
    TRY(check_arguments("configure_axes", args, members));
    // Pie and donut charts are turned away before an axes object is opened in their document.
    if (is_pie(type_of(chart))) return core::fail("configure_axes: {} charts have no axes", type_of(chart));

    // One update per axis: the top-level shortcut, the list, then the legacy names.
    std::vector<std::pair<std::string, Json>> updates;
    Json top = Json::object();
    // Copies just the axis members. The list under axes and the xAxis and yAxis names are handled
    // by themselves and would otherwise end up in the settings of this one axis.
    for (const auto& [key, shape] : axis_entry_members()) {
        if (const Json* value = core::json_member(&args, key)) top[key] = *value;
    }
    if (!top.empty()) updates.emplace_back("configure_axes", std::move(top));
    if (const Json* axes = core::json_member(&args, "axes")) {
        for (std::size_t i = 0; i < axes->size(); ++i) updates.emplace_back(fmt::format("axes[{}]", i), (*axes)[i]);
    }
    // Both objects start with their target, so a size above 1 below means that at least one of
    // these names was given.
    Json domain{{"target", "domain"}};
    Json range{{"target", "primaryRange"}};
    if (const Json* title = core::json_member(&args, "xAxisTitle")) domain["title"] = *title;
    // Maps each of these names to the member that axis_entry_members uses: yAxisMin 0 and yAxisMax
    // 100 become one update of primaryRange with min 0 and max 100. Both limits therefore reach
    // the min and max check together.
    for (const auto& [legacy, key] : {std::pair{"yAxisTitle", "title"}, {"yAxisMin", "min"}, {"yAxisMax", "max"},
                                      {"yAxisTickInterval", "tickInterval"}, {"yAxisGridlines", "gridlines"}}) {
        if (const Json* value = core::json_member(&args, legacy)) range[key] = *value;
    }
    if (domain.size() > 1) updates.emplace_back("xAxisTitle", std::move(domain));
    if (range.size() > 1) updates.emplace_back("yAxis", std::move(range));

    std::vector<std::string> updated;
    // Updates run in the order they were gathered, each on the chart as the one before left it. If
    // two set the same member of an axis, the later one wins. The first string is the path shown
    // in error messages.
    for (const auto& [path, update] : updates) TRY(update_axis(chart, update, path, updated));
    // A side can be listed more than once, by several updates or by a move. std::unique drops just
    // neighbours that are equal, so the sort has to come first: left, bottom, left becomes bottom,
    // left.
    std::sort(updated.begin(), updated.end());
    updated.erase(std::unique(updated.begin(), updated.end()), updated.end());
    Written written;
    written.details["updated"] = updated;
    return written;
}

core::Result<Written> apply_house_style(Json& chart, const Json& args) {
    TRY(check_arguments("apply_house_style", args,
                        {{"fontFamily", text()},
                         {"title", typography(true)},
                         {"subtitle", typography(true)},
                         {"footnote", typography(false)},
                         {"axisLabels", typography(false)},
                         {"legend", typography(false)},
                         {"dataLabels", typography(false)},
                         {"totals", typography(false)},
                         {"palette", list_of(text(), 1)}}));
    // Starts from the arguments and takes out what is no style: chart_ref, and the palette once it
    // is stored. What remains has the layout of the houseStyle member and can be merged as it is.
    Json style = args;
    style.erase("chart_ref");
    if (const Json* palette = core::json_member(&args, "palette")) {
        // The palette goes to the chart's own colors member, replacing the list there;
        // get_chart_state reports it from that place and not from houseStyle.
        chart["colors"] = *palette;
        style.erase("palette");
    }
    // A call with a palette alone does not open a houseStyle object. Otherwise the merge keeps
    // what was not mentioned: a new font size for the title leaves its font family.
    if (!style.empty()) merge_members(object_member(chart, "houseStyle"), style);
    return Written{};
}

core::Result<Written> style_series(Json& chart, const Json& args) {
    TRY(check_arguments("style_series", args, {{"series", list_of(object_of(series_entry_members()), 1)}}, {"series"}));
    Json styled = Json::array();
    const Json& entries = args["series"];
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries are applied in order, and each looks up the series names afresh. After one entry
        // renames a series, later entries in the same call have to use the new name, and the old
        // one is free to be taken.
        TRY(style_one_series(chart, entries[i], fmt::format("series[{}]", i), styled));
    }
    Written written;
    written.details["styled"] = std::move(styled);
    return written;
}

core::Result<Written> setup_chart_type(Json& chart, const Json& args) {
    // The two names of each pie setting share one shape, so scaleFactor and size accept the same
    // range, as do innerRadiusRatio and holeSize. The hole stops at 0.95, which always leaves some
    // ring to draw.
    const Shape hole = number_from(0, 0.95);
    const Shape size = number_from(0.1, 1);
    TRY(check_arguments(
        "setup_chart_type", args,
        {{"waterfall", object_of({{"totals", list_of(object_of({{"columnIndex", whole(0, 1'000'000)},
                                                               {"isTotal", truth()},
                                                               {"showSegments", truth()},
                                                               {"startBar", truth()}},
                                                              {"columnIndex", "isTotal"}))},
                                  {"colors", object_of({{"increase", text()}, {"decrease", text()}, {"total", text()}})},
                                  {"connectors", truth()}})},
         {"combo", object_of({{"seriesTypes", list_of(object_of({{"name", text()},
                                                                {"index", whole(0, 1'000'000)},
                                                                {"type", one_of({"bar", "line"})}},
                                                               {"type"}))},
                              {"barLayout", one_of({"stacked", "clustered"})},
                              {"rightAxisSeries", list_of(name_or_index())}})},
         {"pie", object_of({{"scaleFactor", size},
                            {"size", size},
                            {"innerRadiusRatio", hole},
                            {"holeSize", hole},
                            {"explode", list_of(name_or_index())},
                            {"labelPosition", one_of({"inside", "outside"})}})}}));
    // Each section checks the chart's type before it writes. A chart has one type, so a call that
    // gives both waterfall and combo is always refused, while a call without sections changes
    // nothing.
    if (const Json* section = core::json_member(&args, "waterfall")) TRY(setup_waterfall(chart, *section));
    if (const Json* section = core::json_member(&args, "combo")) TRY(setup_combo(chart, *section));
    if (const Json* section = core::json_member(&args, "pie")) TRY(setup_pie(chart, *section));
    return Written{};
}

}  // namespace chart_stand_in::ops
