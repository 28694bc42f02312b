// The ops that make or replace the chart's content and size: create, edit,
// set_chart_data and set_layout.
#include "chart_stand_in/arg_shapes.h"
#include "chart_stand_in/chart_document.h"
#include "chart_stand_in/chart_layout.h"
#include "chart_stand_in/op_support.h"

#include <cmath>

namespace chart_stand_in::ops {
namespace {

using namespace shapes;

// The aspect presets, each its exact content size.
struct AspectPreset {
    std::string_view name;
    CanvasSize size;
};
// A preset sets both sides and ignores the current canvas, so "16:9" and "slide" differ although
// both have the ratio 16/9: 960 x 540 against 1280 x 720. The names stand again in set_layout's
// aspectPreset list and in aspect_size's error text, so a new preset has to be added in those
// places too.
constexpr AspectPreset kAspectPresets[] = {
    {"16:9", {960, 540}}, {"4:3", {800, 600}}, {"square", {600, 600}}, {"slide", {1280, 720}}, {"wide", {1200, 500}},
};
// create writes this canvas before it applies the requested size, so a ratio alone keeps the width
// of 800: 2 gives 800 x 400.
constexpr CanvasSize kCreatedCanvas{800, 600};
// How far one marginPreset step moves a side, as a fraction of the chart.
constexpr double kMarginStep = 0.03;

Shape chart_type() {
    return one_of({"clusteredBar", "stackedBar", "stackedBar100", "line", "stackedArea", "stackedArea100", "pie",
                   "donut", "scatter", "bubble", "waterfall", "mekko", "barMekko", "combo"});
}

// A null in values passes as a missing point; name and values are required, color is not. The
// shape does not compare the number of values with the number of categories.
Shape series_list() {
    return list_of(object_of({{"name", text()}, {"values", list_of(or_null(number()))}, {"color", text()}},
                             {"name", "values"}));
}

// A size side: a number above 0 (whole or not: the canvas is in CSS pixels).
Shape size_side() {
    return [](const Json& value, const std::string& path) -> core::Status {
        // The finite test is needed beside the comparison, because NaN <= 0 is false and infinity
        // is above 0.
        if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() <= 0) {
            return core::fail("{} must be a number above 0", path);
        }
        return {};
    };
}

// Either side may be left out, since set_canvas fills in what is missing. An unknown member is
// refused here because set_canvas copies whatever it is given onto the canvas.
Shape size_object() {
    return [](const Json& value, const std::string& path) -> core::Status {
        if (!value.is_object()) return core::fail("{} must be an object with width and height", path);
        for (const auto& [side, size] : value.items()) {
            if (side != "width" && side != "height") return core::fail("{} takes only width and height, not {}", path, side);
            TRY(size_side()(size, path + "." + side));
        }
        return {};
    };
}

// Checks the kind of value only: any text passes, and aspect_size later refuses one that is
// neither a preset nor a ratio.
Shape aspect_ratio() {
    return [](const Json& value, const std::string& path) -> core::Status {
        if (value.is_string() || (value.is_number() && value.get<double>() > 0)) return {};
        return core::fail("{} must be a ratio text such as 16:9, a preset or a number above 0, got {}", path,
                          value.dump());
    };
}

// Sets the canvas sides that are given; a side left out keeps the size the
// chart is drawn at, so setting one never throws the other back to a size
// nobody asked for.
void set_canvas(Json& chart, CanvasSize was, const Json& sides) {
    Json& canvas = object_member(chart, "canvas");
    const Json* width = core::json_member(&canvas, "width");
    const Json* height = core::json_member(&canvas, "height");
    // A stored side that is missing, not a number or not above 0 first gets the drawn size, and
    // the given sides are written over that. With no canvas stored, `was` at 800 x 600 and sides
    // {width: 1000}, the result is 1000 x 600.
    if (!width || !width->is_number() || width->get<double>() <= 0) canvas["width"] = number_value(was.width);
    if (!height || !height->is_number() || height->get<double>() <= 0) canvas["height"] = number_value(was.height);
    for (const auto& [side, size] : sides.items()) canvas[side] = size;
}

void set_canvas_size(Json& chart, CanvasSize size) {
    set_canvas(chart, size, Json{{"width", number_value(size.width)}, {"height", number_value(size.height)}});
}

// The canvas an aspect ratio asks for: a preset's exact size, or the current
// width with the height the ratio gives.
core::Result<CanvasSize> aspect_size(const Json& ratio, CanvasSize current, std::string_view name) {
    double value = 0;
    // A number is a plain ratio: 2 at a width of 900 gives 900 x 450. A text is tried as a preset
    // first and as width:height second; a value still at 0 afterwards means that neither fitted.
    if (ratio.is_number()) {
        value = ratio.get<double>();
    } else {
        const std::string text = ratio.get<std::string>();
        for (const AspectPreset& preset : kAspectPresets) {
            if (preset.name == text) return preset.size;
        }
        const auto colon = text.find(':');
        if (colon != std::string::npos) {
            // std::stod stops at the first character it cannot read, so the used counts must cover
            // both parts in full: "16:9x" reads one of the two characters after the colon and is
            // refused. It throws when a part holds no number or one out of range, and the catch
            // turns that into the same 0.
            try {
                std::size_t used_w = 0;
                std::size_t used_h = 0;
                const double w = std::stod(text.substr(0, colon), &used_w);
                const double h = std::stod(text.substr(colon + 1), &used_h);
                if (used_w == colon && used_h == text.size() - colon - 1 && h > 0) value = w / h;
            } catch (const std::exception&) {
                value = 0;
            }
        }
    }
    // Written as !(value > 0) so that NaN is refused along with 0 and negative ratios.
    if (!(value > 0) || !std::isfinite(value)) {
        return core::fail("{} must be a ratio such as 16:9, a number above 0 or one of 16:9, 4:3, square, slide, wide, "
                          "got {}",
                          name, ratio.dump());
    }
    // The width stays as it is and the height becomes a whole pixel: 7:3 at a width of 900 gives
    // 385.7, stored as 386.
    return CanvasSize{current.width, std::round(current.width / value)};
}

// A new type keeps the exhibit but not the mechanics of the type it leaves.
void drop_other_structures(Json& chart, std::string_view type) {
    Json* structure = chart.contains("structure") ? &chart["structure"] : nullptr;
    if (!structure || !structure->is_object()) return;
    // Turning a waterfall into a line drops its totals with the waterfall member, while a change
    // between two types that is_pie accepts keeps pie. Other members of structure stay.
    if (type != "waterfall") structure->erase("waterfall");
    if (type != "combo") structure->erase("combo");
    if (!is_pie(type)) structure->erase("pie");
    if (structure->empty()) chart.erase("structure");
}

// Both create and edit check against this list. A member added here is accepted by both but
// reaches the chart only once set_content handles it too.
const std::vector<std::pair<std::string, Shape>>& content_members() {
    static const std::vector<std::pair<std::string, Shape>> members{
        {"type", chart_type()},         {"title", text()},          {"subtitle", text()},
        {"footnote", text()},           {"categories", list_of(text())}, {"series", series_list()},
        {"colors", list_of(text())},    {"dimensions", size_object()}, {"aspect_ratio", aspect_ratio()},
    };
    return members;
}

// Sets the content members of `args` on `chart`, and its canvas from
// dimensions or aspect_ratio.
core::Status set_content(Json& chart, const Json& args) {
    const CanvasSize was = canvas_of(chart);
    // A given member replaces the stored one whole: an edit with series drops the old series
    // rather than merging by name. Members left out stay untouched.
    for (std::string_view key : {"type", "title", "subtitle", "footnote", "categories", "series", "colors"}) {
        if (const Json* value = core::json_member(&args, key)) chart[std::string(key)] = *value;
    }
    if (const Json* ratio = core::json_member(&args, "aspect_ratio")) {
        set_canvas_size(chart, TRY(aspect_size(*ratio, was, "aspect_ratio")));
    }
    // dimensions comes after aspect_ratio and wins side by side: "16:9" with {width: 1200} goes
    // through 960 x 540 to 1200 x 540. canvas_of is read again because the ratio may just have
    // changed the canvas.
    if (const Json* dimensions = core::json_member(&args, "dimensions")) set_canvas(chart, canvas_of(chart), *dimensions);
    return {};
}

std::vector<std::string> texts_in(const Json* list) {
    std::vector<std::string> texts;
    if (list && list->is_array()) {
        for (const Json& item : *list) {
            if (item.is_string()) texts.push_back(item.get<std::string>());
        }
    }
    return texts;
}

}  // namespace

core::Result<Written> create(Json& chart, const Json& args) {
    // A copy, so that recipe and user_style are accepted by create alone and the static list edit
    // reads stays unchanged.
    auto members = content_members();
    members.emplace_back("recipe", text());
    members.emplace_back("user_style", any_object());
    TRY(check_arguments("create", args, members));

    Json request = args;
    request.erase("chart_ref");
    Written written;
    if (const Json* recipe = core::json_member(&args, "recipe")) {
        const std::string id = recipe->get<std::string>();
        const std::optional<Json> record = find_recipe(id);
        if (!record || !record->is_object()) {
            return core::fail("create names the recipe \"{}\", which this Hub does not have (see get_recipe)", id);
        }
        const bool has_categories = args.contains("categories");
        // Categories from the call and series from the example, or the reverse, would join values
        // to labels they were not made for.
        if (has_categories != args.contains("series")) {
            return core::fail("create with a recipe takes categories and series together, or neither for the "
                              "recipe's worked example");
        }
        if (!has_categories) {
            const Json* example = core::json_member(&*record, "example");
            for (std::string_view key : {"title", "subtitle", "footnote", "categories", "series"}) {
                const Json* value = core::json_member(example, key);
                // The call's own texts win: a title it gives stays, and the example fills only
                // what it left out.
                if (value && !request.contains(key)) request[std::string(key)] = *value;
            }
        }
        if (const Json* type = core::json_member(&*record, "type"); type && !request.contains("type")) {
            request["type"] = *type;
        }
        Json notes = Json::array();
        for (const std::string& note : texts_in(core::json_member(&*record, "guidance"))) notes.push_back(note);
        written.details = Json{{"recipe", id}, {"used_example", !has_categories}, {"notes", std::move(notes)}};
        // The example came from the index, not from the agent: check it as an
        // agent's data would be.
        TRY_OR(check_arguments("create", request, members), "the recipe's worked example does not fit: {}");
    }
    for (std::string_view key : {"type", "categories", "series"}) {
        if (!request.contains(key)) return core::fail("create needs type, categories and series, or a recipe");
    }

    // Built apart from `chart`, which is replaced in the last step, so a failure on the way leaves
    // the old chart as it was.
    Json next{{"type", request["type"]}};
    // A new chart is 4:3 unless it asks for another size; a ratio keeps the
    // width and sets the height.
    set_canvas_size(next, kCreatedCanvas);
    TRY(set_content(next, request));
    if (request.contains("recipe")) next["recipe"] = request["recipe"];
    if (const Json* style = core::json_member(&request, "user_style"); style && !style->empty()) next["userStyle"] = *style;
    chart = std::move(next);
    return written;
}

core::Result<Written> edit(Json& chart, const Json& args) {
    TRY(check_arguments("edit", args, content_members()));
    // Lets an edit that names the type the chart already has keep its structure.
    const std::string was = type_of(chart);
    TRY(set_content(chart, args));
    if (type_of(chart) != was) drop_other_structures(chart, type_of(chart));
    return Written{};
}

core::Result<Written> set_chart_data(Json& chart, const Json& args) {
    for (const auto& [key, value] : args.items()) {
        if (key != "chart_ref" && key != "chart_data") return core::fail("set_chart_data does not take the argument {}", key);
    }
    const Json* data = core::json_member(&args, "chart_data");
    if (!data || !data->is_object()) return core::fail("set_chart_data needs chart_data, a chart data object");
    // Replaces the chart without merging: a member absent from chart_data is gone afterwards.
    chart = *data;
    return Written{};
}

core::Result<Written> set_layout(Json& chart, const Json& args) {
    const Shape fraction = number_from(0, 1);
    TRY(check_arguments(
        "set_layout", args,
        {{"canvas", size_object()},
         {"aspectPreset", one_of({"16:9", "4:3", "square", "slide", "wide"})},
         {"plotMargins", object_of({{"left", fraction}, {"right", fraction}, {"top", fraction}, {"bottom", fraction}})},
         {"marginPreset", object_of({{"side", one_of({"left", "right", "top", "bottom"})},
                                     {"amount", one_of({"more", "less", "default"})}},
                                    {"side", "amount"})},
         {"backgroundColor", text()},
         {"orientation", one_of({"horizontal", "vertical"})},
         {"legendArea", dock()}}));

    // The order of the steps matters: the size, orientation, legend and explicit margins come
    // first, because marginPreset starts from the layout they produce.
    if (const Json* preset = core::json_member(&args, "aspectPreset")) {
        set_canvas_size(chart, TRY(aspect_size(*preset, canvas_of(chart), "aspectPreset")));
    }
    if (const Json* canvas = core::json_member(&args, "canvas")) set_canvas(chart, canvas_of(chart), *canvas);
    for (std::string_view key : {"backgroundColor", "orientation"}) {
        if (const Json* value = core::json_member(&args, key)) chart[std::string(key)] = *value;
    }
    if (const Json* dock = core::json_member(&args, "legendArea")) {
        Json& legend = object_member(chart, "legend");
        legend["visible"] = true;
        dock_legend(legend, *dock);
    }
    if (const Json* margins = core::json_member(&args, "plotMargins")) {
        // These are positions, not widths: each places a side as a fraction of the canvas from its
        // left or top edge, so right 0.9 ends the plot at nine tenths of the width. Sides not
        // given keep their stored value.
        Json& merged = object_member(chart, "plotMargins");
        for (const auto& [side, value] : margins->items()) merged[side] = value;
    }
    if (const Json* preset = core::json_member(&args, "marginPreset")) {
        const std::string side = preset->at("side").get<std::string>();
        const std::string amount = preset->at("amount").get<std::string>();
        Json& margins = object_member(chart, "plotMargins");
        if (amount == "default") {
            margins.erase(side);
        } else {
            // Starts from where the side is drawn now: a margin never set still
            // has a place on the picture.
            const Box plot = lay_out(chart).plot;
            const CanvasSize canvas = canvas_of(chart);
            double at = side == "left"    ? plot.x / canvas.width
                        : side == "right" ? (plot.x + plot.width) / canvas.width
                        : side == "top"   ? plot.y / canvas.height
                                          : (plot.y + plot.height) / canvas.height;
            // More margin moves the left and top sides in, the right and bottom ones back.
            const double inward = side == "left" || side == "top" ? kMarginStep : -kMarginStep;
            // With "more", a left side drawn at 0.0987 moves to 0.1287 and is stored as 0.129,
            // while a right side at 0.95 moves to 0.92. The clamp keeps the side on the canvas.
            at += amount == "more" ? inward : -inward;
            margins[side] = std::round(std::clamp(at, 0.0, 1.0) * 1000) / 1000;
        }
        if (margins.empty()) chart.erase("plotMargins");
    }
    // Tests the merged margins, not just those of this call: with right stored at 0.5, a left of
    // 0.6 alone is refused. A side not set counts as the canvas edge.
    if (const Json* margins = core::json_member(&chart, "plotMargins"); margins && margins->is_object()) {
        const double left = number_of(*margins, "left", 0.0);
        const double right = number_of(*margins, "right", 1.0);
        const double top = number_of(*margins, "top", 0.0);
        const double bottom = number_of(*margins, "bottom", 1.0);
        if (left >= right) return core::fail("plotMargins leave no plot area: left {} is not left of right {}", left, right);
        if (top >= bottom) return core::fail("plotMargins leave no plot area: top {} is not above bottom {}", top, bottom);
    }
    return Written{};
}

}  // namespace chart_stand_in::ops
