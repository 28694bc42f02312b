// The chart document as the chart model the PNG is drawn from.
#include "chart_stand_in/chart_model.h"

#include "core/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using chart_stand_in::chart_model;
using core::Json;
using sheetloom_model::chart::ChartKind;
using Values = std::vector<std::optional<double>>;

// Three series over four categories, each series a colour of its own.
Json three_series(std::string type) {
    // The twelve values run from 1 to 12 without a repeat, so a series or value that ends up in
    // the wrong place shows in a comparison.
    return Json{{"type", std::move(type)},
                {"title", "Sales"},
                {"categories", {"Q1", "Q2", "Q3", "Q4"}},
                {"series",
                 {{{"name", "A"}, {"values", {1, 2, 3, 4}}},
                  {{"name", "B"}, {"values", {5, 6, 7, 8}}},
                  {{"name", "C"}, {"values", {9, 10, 11, 12}}}}}};
}

// Reduces a fill to one comparable colour. A missing fill, a fill that is not solid and a solid
// fill whose base is not RGB all come back as a value-initialised Rgba, so a test that needs to
// know whether a fill exists has to ask has_value() itself.
sheetloom_model::Rgba solid(const std::optional<sheetloom_model::Fill>& fill) {
    if (!fill) return {};
    const auto* colour = fill->get_if<sheetloom_model::Fill::Solid>();
    if (!colour) return {};
    const auto* rgb = colour->color.base.get_if<sheetloom_model::style::ColorBase::Rgb>();
    return rgb ? rgb->color : sheetloom_model::Rgba{};
}

TEST(ChartModel, each_type_maps_to_a_kind_with_its_series_and_legend) {
    struct Case {
        std::string type;
        // Empty means the document gets no "orientation" key at all, which is a different input
        // from an explicit "vertical".
        std::optional<std::string> orientation;
        ChartKind kind;
        std::vector<std::string> series;  // names, in order
        std::optional<std::string> legend;
    };
    const std::vector<std::string> abc{"A", "B", "C"};
    // Orientation matters to the bar types, where "horizontal" turns columns into bars; line and
    // waterfall keep their kind despite it. Scatter and bubble keep one series, B, because A
    // supplies the x values, and so they get no legend. The barMekko row also loses A but still
    // has two series to tell apart. Radar is drawn as clustered columns.
    const std::vector<Case> cases{
        {"clusteredBar", std::nullopt, ChartKind::ColumnClustered, abc, "r"},
        {"clusteredBar", "horizontal", ChartKind::BarClustered, abc, "r"},
        {"clusteredBar", "vertical", ChartKind::ColumnClustered, abc, "r"},
        {"stackedBar", std::nullopt, ChartKind::ColumnStacked, abc, "r"},
        {"stackedBar", "horizontal", ChartKind::BarStacked, abc, "r"},
        {"stackedBar100", std::nullopt, ChartKind::ColumnPercentStacked, abc, "r"},
        {"stackedBar100", "horizontal", ChartKind::BarPercentStacked, abc, "r"},
        {"line", "horizontal", ChartKind::Line, abc, "r"},
        {"stackedArea", std::nullopt, ChartKind::AreaStacked, abc, "r"},
        {"stackedArea100", std::nullopt, ChartKind::AreaStacked, abc, "r"},
        {"pie", std::nullopt, ChartKind::Pie, abc, "r"},  // four slices
        {"donut", std::nullopt, ChartKind::Doughnut, abc, "r"},
        {"scatter", std::nullopt, ChartKind::Scatter, {"B"}, std::nullopt},
        {"bubble", std::nullopt, ChartKind::Bubble, {"B"}, std::nullopt},
        {"waterfall", "horizontal", ChartKind::Waterfall, abc, "r"},
        {"mekko", std::nullopt, ChartKind::ColumnPercentStacked, abc, "r"},
        {"barMekko", std::nullopt, ChartKind::ColumnStacked, {"B", "C"}, "r"},
        {"combo", std::nullopt, ChartKind::Combo, abc, "r"},
        {"radar", std::nullopt, ChartKind::ColumnClustered, abc, "r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.orientation.value_or("-"));
        Json document = three_series(c.type);
        // The key is written after the document is built, so rows without an orientation test the
        // default and not a null.
        if (c.orientation) document["orientation"] = *c.orientation;
        const auto chart = chart_model(document);
        EXPECT_EQ(chart.kind, c.kind);
        std::vector<std::string> names;
        for (const auto& series : chart.series) names.push_back(series.name);
        EXPECT_EQ(names, c.series);
        EXPECT_EQ(chart.legend_position, c.legend);
        EXPECT_TRUE(chart.major_gridlines);
        EXPECT_FALSE(chart.chart_area_fill.has_value()) << "the picture paints its own background";
        EXPECT_EQ(chart.title, "Sales");
        EXPECT_EQ(chart.categories, (std::vector<std::string>{"Q1", "Q2", "Q3", "Q4"}));
    }
}

TEST(ChartModel, only_chart_type_still_names_the_type) {
    // The type is given under "chartType" alone, and the empty series array also covers a chart
    // with neither title nor legend.
    const auto chart = chart_model(Json{{"chartType", "line"}, {"series", Json::array()}});
    EXPECT_EQ(chart.kind, ChartKind::Line);
    EXPECT_FALSE(chart.title.has_value());
    EXPECT_FALSE(chart.legend_position.has_value()) << "no series, no legend";
}

TEST(ChartModel, combo_draws_the_first_series_as_columns_and_the_rest_as_lines) {
    const auto chart = chart_model(three_series("combo"));
    ASSERT_EQ(chart.series.size(), 3u);
    // Each series carries a kind of its own here, because the chart's single Combo kind does not
    // say which series are columns and which are lines.
    EXPECT_EQ(chart.series[0].kind, ChartKind::ColumnClustered);
    EXPECT_EQ(chart.series[1].kind, ChartKind::Line);
    EXPECT_EQ(chart.series[2].kind, ChartKind::Line);
}

TEST(ChartModel, scatter_takes_x_from_the_first_series_and_y_from_the_second) {
    Json document = three_series("scatter");
    // The null and the text "x" must become gaps and not be dropped: x and y pair by position, so
    // removing index 1 would put x 2 beside y 6 instead of y 7.
    document["series"][0]["values"] = {0.5, nullptr, 2, "x"};
    document["series"][1]["color"] = "#00ff00";
    const auto chart = chart_model(document);
    ASSERT_EQ(chart.series.size(), 1u);
    EXPECT_EQ(chart.series[0].x_values, (Values{0.5, std::nullopt, 2, std::nullopt}));
    EXPECT_EQ(chart.series[0].values, (Values{5, 6, 7, 8}));
    // The colour was set on the second series of the document, which is the one drawn; the first
    // only lends its numbers as x.
    EXPECT_EQ(solid(chart.series[0].fill), (sheetloom_model::Rgba{0, 255, 0, 255}));

    Json alone = three_series("bubble");
    alone["series"].erase(1);
    // Index 1 is erased twice on purpose: removing B moves C down to index 1, so the second call
    // removes C and leaves A alone.
    alone["series"].erase(1);
    EXPECT_TRUE(chart_model(alone).series.empty()) << "one series gives no y";
}

TEST(ChartModel, stacked_area_100_stacks_shares_labelled_in_percent) {
    // The data mixes the awkward inputs: a null, a negative value, a category whose given values
    // are all zero and a series with one value for four categories.
    Json document{{"type", "stackedArea100"},
                  {"categories", {"a", "b", "c", "d"}},
                  {"series",
                   {{{"name", "up"}, {"values", {1, 3, nullptr, 0}}},
                    {{"name", "down"}, {"values", {3, -1, 2, 0}}},
                    {{"name", "short"}, {"values", {4}}}}}};
    const auto chart = chart_model(document);
    ASSERT_EQ(chart.series.size(), 3u);
    EXPECT_EQ(chart.value_number_format, "0%");
    EXPECT_TRUE(chart.percent_stack);
    // The values stay as given: the drawing takes each category's shares.
    EXPECT_EQ(chart.series[0].values, (Values{1, 3, std::nullopt, 0}));
    EXPECT_EQ(chart.series[2].values, (Values{4}));
    const auto scale = chart.axis_scale(false, 5);
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->min, 0);
    // The raw values of category "a" stack to 1 + 3 + 4 = 8, so a maximum of 1 shows that the axis
    // is scaled from shares and not from the values kept in the series.
    EXPECT_EQ(scale->max, 1) << "shares, unpadded";
    // The same data under the plain type must lose both the flag and the percent format, which
    // ties them to the type and not to the values.
    document["type"] = "stackedArea";
    EXPECT_FALSE(chart_model(document).percent_stack);
    EXPECT_FALSE(chart_model(document).value_number_format.has_value());
}

TEST(ChartModel, values_that_are_not_numbers_are_missing) {
    const auto chart = chart_model(Json{{"type", "line"},
                                        {"categories", {"a", 2, nullptr}},
                                        {"series", {{{"name", 7}, {"values", {1.5, nullptr, "3", true, -2}}}}}});
    ASSERT_EQ(chart.series.size(), 1u);
    EXPECT_EQ(chart.series[0].name, "7");
    // The text "3" is not parsed and true does not count as 1. Each bad entry leaves a gap, so -2
    // stays at index 4, and the five values are not cut to the three categories.
    EXPECT_EQ(chart.series[0].values, (Values{1.5, std::nullopt, std::nullopt, std::nullopt, -2}));
    // Category labels are more lenient than values: the number 2 becomes its text, and null
    // becomes an empty label that still holds its place on the axis.
    EXPECT_EQ(chart.categories, (std::vector<std::string>{"a", "2", ""}));
}

TEST(ChartModel, series_fills_come_from_their_own_colour_then_the_palette) {
    Json document = three_series("clusteredBar");
    // Two palette colours for three series force a wrap: series 2 takes entry 2 mod 2 = 0, which
    // is red. Series 1 has its own colour, whose last two hex digits are the alpha, and still uses
    // up its palette position.
    document["colors"] = {"#ff0000", "#00ff00"};
    document["series"][1]["color"] = "#0000ff80";
    const auto chart = chart_model(document);
    ASSERT_EQ(chart.series.size(), 3u);
    EXPECT_EQ(solid(chart.series[0].fill), (sheetloom_model::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(solid(chart.series[1].fill), (sheetloom_model::Rgba{0, 0, 255, 0x80}));
    EXPECT_EQ(solid(chart.series[2].fill), (sheetloom_model::Rgba{255, 0, 0, 255})) << "the palette repeats";

    // barMekko keeps each drawn series' own palette colour.
    document["type"] = "barMekko";
    const auto mekko = chart_model(document);
    ASSERT_EQ(mekko.series.size(), 2u);
    // Drawn series 1 is C, at index 2 in the document, so its colour is entry 2 mod 2 = 0, red.
    // Counting from the drawn position would give entry 1, green.
    EXPECT_EQ(solid(mekko.series[1].fill), (sheetloom_model::Rgba{255, 0, 0, 255}));

    EXPECT_FALSE(chart_model(three_series("line")).series[0].fill.has_value()) << "no colour: the theme's";
}

TEST(ChartModel, pie_slices_take_the_palette_in_slice_order) {
    Json document = three_series("donut");
    // The unreadable third entry still counts in the cycle. Slice 2 lands on it and gets no point
    // fill, while slice 3 takes entry 3 mod 3 = 0. Dropping the bad entry first would instead give
    // slice 2 the first colour and slice 3 the second.
    document["colors"] = {"#111111", "#222222", "not a colour"};
    const auto chart = chart_model(document);
    ASSERT_FALSE(chart.series.empty());
    const auto& points = chart.series[0].point_fills;
    // The points are copied into plain pairs so that index and colour can be compared in one step,
    // including the gap at index 2.
    std::vector<std::pair<std::uint32_t, sheetloom_model::Rgba>> got;
    for (const auto& point : points) got.emplace_back(point.index, solid(point.fill));
    EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, sheetloom_model::Rgba>>{
                       {0, {0x11, 0x11, 0x11, 255}}, {1, {0x22, 0x22, 0x22, 255}}, {3, {0x11, 0x11, 0x11, 255}}}));
}

TEST(ChartModel, the_legend_docks_where_the_document_says) {
    struct Case {
        Json legend_area;  // null: not given
        Json legend;       // null: not given
        std::size_t series;
        std::optional<std::string> side;
    };
    // The rows fix the precedence: "visible" false wins over any side, then legendArea wins over
    // legend.position, and "r" is the fallback, also for an area such as "free" that names no
    // side. With one series the legend appears when an area asks for it and is left out when
    // nothing does.
    const std::vector<Case> cases{
        {"topLeft", nullptr, 3, "t"},
        {"top", nullptr, 1, "t"},
        {"bottomCenter", nullptr, 3, "b"},
        {"leftBottom", nullptr, 3, "l"},
        {"rightTop", nullptr, 3, "r"},
        {"free", nullptr, 3, "r"},
        {nullptr, Json{{"position", "bottom"}}, 3, "b"},
        {"left", Json{{"position", "bottom"}}, 3, "l"},
        {nullptr, nullptr, 2, "r"},
        {nullptr, nullptr, 1, std::nullopt},
        {"top", Json{{"visible", false}}, 3, std::nullopt},
        {nullptr, Json{{"visible", true}}, 3, "r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend_area.dump() + " " + c.legend.dump() + " " + std::to_string(c.series));
        Json document = three_series("line");
        while (document["series"].size() > c.series) document["series"].erase(document["series"].size() - 1);
        // Null in a row means the key stays out of the document, so the defaults are tested with
        // absent keys.
        if (!c.legend_area.is_null()) document["legendArea"] = c.legend_area;
        if (!c.legend.is_null()) document["legend"] = c.legend;
        EXPECT_EQ(chart_model(document).legend_position, c.side);
    }
    // A pie counts slices, not series.
    Json pie{{"type", "pie"}, {"series", {{{"name", "S"}, {"values", {1}}}}}};
    // One series with one value is one slice, so there is nothing to tell apart; the second value
    // added below is enough to bring the legend back.
    EXPECT_FALSE(chart_model(pie).legend_position.has_value());
    pie["series"][0]["values"] = {1, 2};
    EXPECT_EQ(chart_model(pie).legend_position, "r");
}

TEST(ChartModel, the_title_is_its_text_without_markup) {
    // A title may be plain text or an object with "text". Tags are stripped but entities stay as
    // written, so "&amp;" is not decoded. Empty text, null and a number all count as no title.
    const std::vector<std::pair<Json, std::optional<std::string>>> cases{
        {"Revenue", "Revenue"}, {Json{{"text", "<b>R&amp;D</b> up"}}, "R&amp;D up"},
        {"", std::nullopt},     {nullptr, std::nullopt},
        {42, std::nullopt},
    };
    for (const auto& [title, expected] : cases) {
        Json document = three_series("line");
        document["title"] = title;
        // A subtitle is present in each case to show that it is not joined to the title.
        document["subtitle"] = "not drawn";
        EXPECT_EQ(chart_model(document).title, expected) << title.dump();
    }
}

}  // namespace
