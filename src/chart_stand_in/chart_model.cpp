/*
 * Turns a chart's JSON document into the sheetloom chart model. chart_model first reads the title,
 * categories and series in document order. The chart type then picks the kind and, for some types,
 * merges, drops or recolours series. The legend is settled last, because its default depends on
 * how many entries remain after that. The helpers answer a missing or mistyped member with an
 * empty value or nullopt, so a partly filled document still yields a chart.
 */
#include "chart_stand_in/chart_model.h"

#include "chart_stand_in/chart_layout.h"
#include "core/json.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace chart_stand_in {
namespace {

namespace model = sheetloom_model;
using core::Json;
using model::chart::ChartKind;
using Values = std::vector<std::optional<double>>;

// Strings are taken without their quotes and null becomes empty; anything else is written as JSON,
// so a category given as the number 2020 reads "2020".
std::string text_of(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return value.dump();
}

std::string type_of(const Json& chart) {
    // "type" wins over "chartType", but only when it is a string; otherwise the second key is
    // tried.
    for (const char* key : {"type", "chartType"}) {
        const Json* type = core::json_member(&chart, key);
        if (type && type->is_string()) return type->get<std::string>();
    }
    return "";
}

Values values_of(const Json& series) {
    Values values;
    const Json* list = core::json_member(&series, "values");
    if (!list || !list->is_array()) return values;
    for (const Json& value : *list) {
        // A non-number keeps its place as an empty entry, so later values stay under their own
        // categories: [3, null, 5] gives three entries, the middle one empty.
        values.push_back(value.is_number() ? std::optional<double>(value.get<double>()) : std::nullopt);
    }
    return values;
}

std::optional<model::Fill> fill_of(const Json* text) {
    if (!text || !text->is_string()) return std::nullopt;
    const auto colour = parse_colour(text->get<std::string>());
    if (!colour) return std::nullopt;
    return model::Fill::solid(model::ColorRef::rgb(model::Rgba{colour->r, colour->g, colour->b, colour->a}));
}

// The palette's colour for index `i`, repeating.
std::optional<model::Fill> palette_fill(const Json& chart, std::size_t i) {
    const Json* palette = core::json_member(&chart, "colors");
    // An empty palette has to leave here, as the modulo below would divide by zero. With three
    // colours, index 4 takes the entry at 1.
    if (!palette || !palette->is_array() || palette->empty()) return std::nullopt;
    return fill_of(&(*palette)[i % palette->size()]);
}

// The document's series at `index` as drawn: name, values and fill.
model::chart::Series series_at(const Json& chart, const Json& list, std::size_t index) {
    const Json& source = list[index];
    model::chart::Series series;
    if (const Json* name = core::json_member(&source, "name")) series.name = text_of(*name);
    series.values = values_of(source);
    series.fill = fill_of(core::json_member(&source, "color"));
    // Reached also when the series' own colour does not parse. The index is the document's, so a
    // series keeps its palette colour even if chart_model later drops one before it.
    if (!series.fill) series.fill = palette_fill(chart, index);
    return series;
}

ChartKind bar_family(std::string_view type, bool horizontal) {
    if (type == "stackedBar") return horizontal ? ChartKind::BarStacked : ChartKind::ColumnStacked;
    if (type == "stackedBar100") return horizontal ? ChartKind::BarPercentStacked : ChartKind::ColumnPercentStacked;
    return horizontal ? ChartKind::BarClustered : ChartKind::ColumnClustered;
}

// "t", "b", "l", "r" for a dock's first word; "r" for any other dock.
std::string legend_side(std::string_view dock) {
    if (dock.starts_with("top")) return "t";
    if (dock.starts_with("bottom")) return "b";
    if (dock.starts_with("left")) return "l";
    return "r";
}

// A "visible" of false beats everything else. Next, a string dock shows the legend even for a
// single entry, with "legendArea" ahead of the legend's own "position". Without a dock, two
// entries are needed.
std::optional<std::string> legend_of(const Json& chart, std::size_t entries) {
    const Json* legend = core::json_member(&chart, "legend");
    const Json* visible = core::json_member(legend, "visible");
    if (visible && visible->is_boolean() && !visible->get<bool>()) return std::nullopt;
    const Json* dock = core::json_member(&chart, "legendArea");
    if (!dock || !dock->is_string()) dock = core::json_member(legend, "position");
    if (dock && dock->is_string()) return legend_side(dock->get<std::string>());
    if (entries >= 2) return "r";
    return std::nullopt;
}

}  // namespace

model::chart::Chart chart_model(const Json& chart) {
    model::chart::Chart out;
    out.major_gridlines = true;
    out.chart_area_fill.reset();
    const std::string title = plain_text(core::json_member(&chart, "title"));
    if (title.empty()) {
        out.title.reset();
    } else {
        out.title = title;
    }
    if (const Json* categories = core::json_member(&chart, "categories"); categories && categories->is_array()) {
        for (const Json& category : *categories) out.categories.push_back(text_of(category));
    }
    const Json* list = core::json_member(&chart, "series");
    // Stays 0 unless the member is an array, which keeps the loop from dereferencing a null list.
    const std::size_t count = list && list->is_array() ? list->size() : 0;
    for (std::size_t i = 0; i < count; ++i) out.series.push_back(series_at(chart, *list, i));

    const std::string type = type_of(chart);
    const Json* orientation = core::json_member(&chart, "orientation");
    const bool horizontal = orientation && orientation->is_string() && orientation->get<std::string>() == "horizontal";
    if (type == "line") {
        out.kind = ChartKind::Line;
    } else if (type == "stackedArea" || type == "stackedArea100") {
        out.kind = ChartKind::AreaStacked;
        if (type == "stackedArea100") {
            // The engine stacks each category's shares and scales the axis to 0..1.
            out.percent_stack = true;
            out.value_number_format = "0%";
        }
    } else if (type == "pie" || type == "donut") {
        out.kind = type == "pie" ? ChartKind::Pie : ChartKind::Doughnut;
        if (!out.series.empty()) {
            auto& slices = out.series.front();
            slices.point_fills.clear();
            for (std::size_t k = 0; k < slices.values.size(); ++k) {
                if (auto fill = palette_fill(chart, k)) {
                    // Each fill carries its slice index because slices without a usable palette
                    // colour are skipped, so position in the list does not identify the slice.
                    slices.point_fills.push_back({static_cast<std::uint32_t>(k), std::move(*fill)});
                }
            }
        }
    } else if (type == "scatter" || type == "bubble") {
        out.kind = type == "scatter" ? ChartKind::Scatter : ChartKind::Bubble;
        if (out.series.size() >= 2) {
            // The first series supplies the x values and the second the y values, name and fill:
            // [1, 2] and [5, 6] become the points (1, 5) and (2, 6). The second is moved out
            // before the list is replaced, which destroys the old elements.
            model::chart::Series xy = std::move(out.series[1]);
            xy.x_values = std::move(out.series[0].values);
            out.series = {std::move(xy)};
        } else {
            out.series.clear();
        }
    } else if (type == "waterfall") {
        out.kind = ChartKind::Waterfall;
    } else if (type == "mekko") {
        out.kind = ChartKind::ColumnPercentStacked;
    } else if (type == "barMekko") {
        out.kind = ChartKind::ColumnStacked;
        if (!out.series.empty()) out.series.erase(out.series.begin());
    } else if (type == "combo") {
        out.kind = ChartKind::Combo;
        for (std::size_t i = 0; i < out.series.size(); ++i) {
            out.series[i].kind = i == 0 ? ChartKind::ColumnClustered : ChartKind::Line;
        }
    } else {
        // Also takes a missing or unknown type, which ends up as clustered bars or columns.
        out.kind = bar_family(type, horizontal);
    }
    // Pies count slices, other kinds count the series left by now: a one-series pie with three
    // values has 3 entries, while a scatter merged from two series has 1.
    const bool slices = out.kind == ChartKind::Pie || out.kind == ChartKind::Doughnut;
    const std::size_t entries =
        slices ? (out.series.empty() ? 0 : out.series.front().values.size()) : out.series.size();
    out.legend_position = legend_of(chart, entries);
    return out;
}

}  // namespace chart_stand_in
