// The chart document and the ops the page runs on it: each op changes
// exactly what its arguments name, keeps everything else (the data grid kept
// in step), and refuses anything it cannot do without touching the document.
#include "chart_stand_in/chart_document.h"

#include "core/json.h"
#include "page_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

using chart_stand_in::CanvasSize;
using chart_stand_in_test::sales_chart;
using core::Json;
using testing::HasSubstr;

// args() adds this reference to the arguments of each op run here. It does not count as a field to
// change: an edit carrying nothing else is expected to be skipped with "no fields provided".
const std::string kRef = "chart-5b0d7c52-9a1e-4c43-8f0e-2d6f3c1a7b90";

// A bar chart with two series over three quarters, in step.
Json bar_chart() {
    Json chart{{"type", "clusteredBar"},
               {"title", "Revenue"},
               {"categories", {"Q1", "Q2", "Q3"}},
               {"series", {{{"name", "EMEA"}, {"values", {1, 2, 3}}}, {{"name", "APAC"}, {"values", {4, 5, 6}}}}},
               {"canvas", {{"width", 640}, {"height", 360}}}};
    // Adds the members derived from the others, chartType and the seriesData grid. The ops leave a
    // document in that state, so a start chart without them would differ from the expected one by
    // more than the op's own change.
    chart_stand_in::keep_in_step(chart);
    return chart;
}

// `chart` with members replaced (merge-patch style), brought in step.
Json with(Json chart, const Json& patch) {
    // A merge patch that is not an object replaces its whole target, so a null patch would wipe
    // out the chart. Inside an object patch, a null member removes that member, and an array
    // replaces the old array whole; a patch of one series must therefore repeat the others.
    if (!patch.is_null()) chart.merge_patch(patch);
    chart_stand_in::keep_in_step(chart);
    return chart;
}

// The same members, whatever order they were written in.
bool same(const Json& a, const Json& b) { return nlohmann::json(a) == nlohmann::json(b); }

// Builds the grid row by row because a nested brace list would be ambiguous: when each row is a
// pair starting with text, such as {"", "EMEA"} and {"Q1", 1}, the JSON library reads the list as
// an object instead of an array of rows.
Json rows(std::initializer_list<Json> list) {
    Json grid = Json::array();
    for (const Json& row : list) grid.push_back(row);
    return grid;
}

Json args(Json members) {
    members["chart_ref"] = kRef;
    return members;
}

// One row of a test table: the start document, the op with its arguments, and everything expected
// afterwards. The four helpers below fill it in for the four kinds of outcome, and run_cases
// checks it.
struct OpCase {
    std::string name;
    Json chart;
    std::string op;
    Json args;
    Json chart_after;                  // for refusals: the chart as it was
    Json details;                      // members the details must hold (with these values)
    std::optional<CanvasSize> resize;  // expected resize request
    std::string error;                 // non-empty: the op fails with a text containing it
};

// Expects success on bar_chart(). The expected document is the start chart with `patch` merged in
// and the grid worked out again, so a case states only what differs. Leaving out `resize` means
// that no resize request may come back.
OpCase changes(std::string name, std::string op, Json arguments, Json patch, Json details = Json::object(),
               std::optional<CanvasSize> resize = {}) {
    return {std::move(name), bar_chart(), std::move(op), args(std::move(arguments)), with(bar_chart(), patch),
            std::move(details), resize, ""};
}
// Expects success with a document unrelated to the start chart. `after` is taken as it stands,
// neither merged nor brought in step, so a case has to spell out derived members such as chartType
// itself.
OpCase replaces(std::string name, std::string op, Json arguments, Json after, std::optional<CanvasSize> resize) {
    return {std::move(name), bar_chart(), std::move(op), args(std::move(arguments)), std::move(after), Json::object(),
            resize, ""};
}
// Expects an op that succeeds without doing anything: the document stays as it was, the details
// carry the reason, and no resize is requested. `chart` can be replaced for cases that need a
// setting to be present already.
OpCase skips(std::string name, std::string op, Json arguments, std::string reason, Json chart = bar_chart()) {
    // The copy has to be taken before the return statement moves `chart` into the case.
    Json after = chart;
    return {std::move(name), std::move(chart), std::move(op), args(std::move(arguments)), std::move(after),
            Json{{"skipped", true}, {"reason", std::move(reason)}, {"ready", true}}, std::nullopt, ""};
}
// Expects a failure whose text contains `error` and a document left as it was. The details stay
// null because run_cases goes on to the next case before it would read them.
OpCase refuses(std::string name, std::string op, Json arguments, std::string error, Json chart = bar_chart()) {
    Json after = chart;
    return {std::move(name), std::move(chart), std::move(op), args(std::move(arguments)), std::move(after), nullptr,
            std::nullopt, std::move(error)};
}

// Runs each case on its own copy of the start document, so cases cannot influence one another and
// their order does not matter. The trace puts the case name into any failure message.
void run_cases(const std::vector<OpCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // c.chart must keep its start value, since the expected `changed` flag is worked out from
        // it further down.
        Json chart = c.chart;
        auto outcome = chart_stand_in::run_chart_op(chart, c.op, c.args);
        // Stands before the error branch on purpose: this is also the check that a refused op has
        // left the document untouched.
        EXPECT_TRUE(same(chart, c.chart_after)) << chart.dump() << "\n" << c.chart_after.dump();
        if (!c.error.empty()) {
            // A failing ASSERT returns from run_cases, so the remaining cases of the table are not
            // run. The EXPECT checks let the table continue.
            ASSERT_FALSE(outcome.ok());
            EXPECT_THAT(outcome.error(), HasSubstr(c.error));
            continue;
        }
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        // The expected flag is derived instead of being listed in each case: it is true exactly
        // when the expected document differs from the start, which makes it false for skips.
        EXPECT_EQ(outcome->changed, !same(c.chart_after, c.chart));
        EXPECT_EQ(outcome->details.value("ready", false), true) << "every write reports a settled render";
        // Compares only the members a case lists, so an op may report more than that. A listed
        // member that is missing reads as null and fails the comparison.
        for (const auto& [key, value] : c.details.items()) {
            EXPECT_EQ(outcome->details.value(key, Json()), value) << key << " in " << outcome->details.dump();
        }
        // Needed because the loop above ignores unlisted members: without this line, an op that
        // skipped where a change was expected would not be noticed here.
        EXPECT_EQ(outcome->details.contains("skipped"), c.details.contains("skipped")) << outcome->details.dump();
        // Both sides are optional, so this also fails when an op asks for a resize that the case
        // does not expect.
        EXPECT_EQ(outcome->resize, c.resize);
    }
}

// Cases for edit, set_layout and set_chart_data on the 640 by 360 bar chart. A ratio keeps the
// width and sets the height: 2 gives 640 / 2 = 320, and 4:1 gives 160. The text 16:9 is a preset
// with a size of its own, 960 by 540, although the chart has that ratio already. Giving only a
// width of 960.5 keeps the height of 360.
TEST(ChartOps, content_and_layout_ops_change_what_their_arguments_name) {
    // Two cases need care when changed. The refused type "bar" comes with a valid title, which
    // proves that a late refusal takes back earlier arguments. In plotMargins, left and right are
    // compared as positions and not as widths, so left 0.8 with right 0.2 leaves no plot.
    run_cases({
        changes("edit sets texts and lists by name", "edit",
                {{"title", "Q3"}, {"subtitle", "in €m"}, {"colors", {"#112233"}}},
                {{"title", "Q3"}, {"subtitle", "in €m"}, {"colors", {"#112233"}}}),
        changes("edit replaces the data; the grid follows", "edit",
                {{"categories", {"H1", "H2"}}, {"series", {{{"name", "ALL"}, {"values", {7, 8}}}}}},
                {{"categories", {"H1", "H2"}}, {"series", {{{"name", "ALL"}, {"values", {7, 8}}}}}}),
        changes("edit dimensions set the canvas and ask for that window size", "edit",
                {{"dimensions", {{"width", 960.5}}}}, {{"canvas", {{"width", 960.5}}}}, Json::object(),
                CanvasSize{960.5, 360}),
        changes("edit aspect_ratio preset is its exact size", "edit", {{"aspect_ratio", "16:9"}},
                {{"canvas", {{"width", 960}, {"height", 540}}}}, Json::object(), CanvasSize{960, 540}),
        changes("edit aspect_ratio as a number keeps the width", "edit", {{"aspect_ratio", 2}},
                {{"canvas", {{"height", 320}}}}, Json::object(), CanvasSize{640, 320}),
        changes("edit aspect_ratio as a ratio text", "edit", {{"aspect_ratio", "4:1"}},
                {{"canvas", {{"height", 160}}}}, Json::object(), CanvasSize{640, 160}),
        changes("set_layout sets the canvas and the layout members", "set_layout",
                {{"canvas", {{"width", 1200}, {"height", 675}}},
                 {"backgroundColor", "#0a0b0c"},
                 {"orientation", "horizontal"},
                 {"legendArea", "bottomLeft"}},
                {{"canvas", {{"width", 1200}, {"height", 675}}},
                 {"backgroundColor", "#0a0b0c"},
                 {"orientation", "horizontal"},
                 {"legend", {{"visible", true}, {"position", "bottomLeft"}, {"orientation", "horizontal"}}}},
                Json::object(), CanvasSize{1200, 675}),
        changes("set_layout aspectPreset", "set_layout", {{"aspectPreset", "square"}},
                {{"canvas", {{"width", 600}, {"height", 600}}}}, Json::object(), CanvasSize{600, 600}),
        changes("set_layout merges plot margins side by side", "set_layout", {{"plotMargins", {{"left", 0.1}}}},
                {{"plotMargins", {{"left", 0.1}}}}),
        replaces("set_chart_data replaces the document; the page then draws at the blank canvas", "set_chart_data",
                 {{"chart_data", {{"type", "pie"}}}}, Json{{"type", "pie"}, {"chartType", "pie"}}, CanvasSize{800, 450}),
        skips("edit with what the chart has", "edit", {{"title", "Revenue"}}, "the chart already has these values"),
        skips("edit with nothing to change", "edit", Json::object(), "no fields provided"),
        skips("set_layout with nothing to change", "set_layout", Json::object(), "no fields provided"),
        refuses("an op the page does not run", "recolour", Json::object(),
                "chart op \"recolour\" is not supported by this chart page; it runs create, set_chart_data, edit"),
        refuses("an argument edit does not take", "edit", {{"colour", "red"}}, "edit does not take the argument colour"),
        refuses("a refused argument undoes the arguments before it", "edit", {{"title", "Q3"}, {"type", "bar"}},
                "type must be one of clusteredBar, stackedBar"),
        refuses("an aspect ratio that is no ratio", "edit", {{"aspect_ratio", "tall"}},
                "aspect_ratio must be a ratio such as 16:9"),
        refuses("a text member given a number", "edit", {{"title", 5}}, "title must be text, got a number"),
        refuses("categories holding a number", "edit", {{"categories", {"Q1", 2}}}, "categories[1] must be text"),
        refuses("a series without values", "edit", {{"series", {{{"name", "X"}}}}}, "series[0] needs values"),
        refuses("a canvas side of 0", "set_layout", {{"canvas", {{"width", 0}}}}, "canvas.width must be a number above 0"),
        refuses("a canvas with a third side", "set_layout", {{"canvas", {{"depth", 3}}}},
                "canvas takes only width and height"),
        refuses("margins that leave no plot", "set_layout", {{"plotMargins", {{"left", 0.8}, {"right", 0.2}}}},
                "plotMargins leave no plot area: left 0.8 is not left of right 0.2"),
        refuses("a margin preset without its amount", "set_layout", {{"marginPreset", {{"side", "left"}}}},
                "marginPreset needs amount"),
        refuses("set_chart_data without a chart object", "set_chart_data", {{"chart_data", {1, 2}}},
                "set_chart_data needs chart_data, a chart data object"),
    });
}

// Cases for the ops that style the chart. Their arguments are often stored in another form than
// they were sent: target "all" becomes three number formats, primaryRange becomes the left axis of
// this upright bar chart, and a palette becomes the colours. The expected patches show the stored
// form, the details what the caller is told.
TEST(ChartOps, styling_ops_record_their_arguments_and_report_what_the_tools_read) {
    // Indexes count from 0: categoryIndex 2 is stored as Q3, and 3 is refused because there are
    // three categories. The value axis may not start at 2 because the lowest bar is 1. In
    // style_series the details list the series in the order of the request and under their new
    // names, hence APAC before Europe, while the document keeps its own order.
    run_cases({
        changes("format_numbers all formats the three surfaces", "format_numbers",
                {{"target", "all"}, {"prefix", "$"}, {"decimals", 1}},
                {{"numberFormats",
                  {{"yAxis", {{"prefix", "$"}, {"decimals", 1}}},
                   {"dataLabels", {{"prefix", "$"}, {"decimals", 1}}},
                   {"totals", {{"prefix", "$"}, {"decimals", 1}}}}}},
                {{"targets", {"yAxis", "dataLabels", "totals"}}}),
        changes("format_numbers with a pattern and custom fields keeps the pattern and warns", "format_numbers",
                {{"target", "dataLabels"}, {"format", "0.0"}, {"prefix", "$"}},
                {{"numberFormats", {{"dataLabels", {{"format", "0.0"}}}}}},
                {{"warnings", {"format replaces prefix, postfix, decimals, separators and scale; those given were not "
                               "kept"}}}),
        changes("set_chart_furniture turns labels and totals on, and warns of the doubling", "set_chart_furniture",
                {{"dataLabels", true}, {"totals", true}, {"legendPosition", "rightCenter"}},
                {{"furniture", {{"dataLabels", true}, {"totals", true}}},
                 {"legend", {{"position", "rightCenter"}, {"orientation", "vertical"}}}},
                {{"warnings", {"dataLabels and totals are both on: the values will look doubled"}}}),
        changes("a label text names a segment and turns on the text part", "set_chart_furniture",
                {{"dataLabelTexts", {{{"text", "peak"}, {"series", "APAC"}, {"categoryIndex", 2}}}}},
                {{"furniture",
                  {{"dataLabelTexts", {{{"series", "APAC"}, {"category", "Q3"}, {"text", "peak"}}}},
                   {"dataLabelParts", {"text", "absolute"}}}}}),
        changes("configure_axes sets the primary range axis on its side", "configure_axes",
                {{"axes", {{{"target", "primaryRange"}, {"min", 0}, {"max", 10}, {"title", "€m"}}}}},
                {{"axes", {{"left", {{"min", 0}, {"max", 10}, {"title", "€m"}, {"titleVisible", true}}}}}},
                {{"updated", {"left"}}}),
        changes("the legacy shortcuts and a top-level target", "configure_axes",
                {{"xAxisTitle", "Quarter"}, {"yAxisGridlines", false}, {"target", "right"}, {"visible", true}},
                {{"axes",
                  {{"bottom", {{"title", "Quarter"}, {"titleVisible", true}}},
                   {"left", {{"gridlines", false}}},
                   {"right", {{"visible", true}}}}}},
                {{"updated", {"bottom", "left", "right"}}}),
        changes("apply_house_style merges typography; the palette becomes the colours", "apply_house_style",
                {{"fontFamily", "Inter"}, {"title", {{"fontSize", 24}}}, {"palette", {"#111111", "#222222"}}},
                {{"houseStyle", {{"fontFamily", "Inter"}, {"title", {{"fontSize", 24}}}}},
                 {"colors", {"#111111", "#222222"}}}),
        changes("style_series colours, renames and colours one bar", "style_series",
                {{"series",
                  {{{"name", "APAC"}, {"color", "#003366"}, {"categoryColors", {{{"category", "Q2"}, {"color", "#ff0000"}}}}},
                   {{"index", 0}, {"rename", "Europe"}, {"line", {{"width", 2}}}}}}},
                {{"series",
                  {{{"name", "Europe"}, {"values", {1, 2, 3}}, {"line", {{"width", 2}}}},
                   {{"name", "APAC"},
                    {"values", {4, 5, 6}},
                    {"color", "#003366"},
                    {"categoryColors", {{"Q2", "#ff0000"}}}}}}},
                {{"styled", {"APAC", "Europe"}}}),
        skips("set_chart_furniture with nothing to change", "set_chart_furniture", Json::object(), "no fields provided"),
        skips("labels already on", "set_chart_furniture", {{"dataLabels", true}}, "the chart already has these values",
              with(bar_chart(), {{"furniture", {{"dataLabels", true}}}})),
        refuses("format_numbers without a target", "format_numbers", {{"prefix", "$"}}, "format_numbers needs target"),
        refuses("decimals out of range", "format_numbers", {{"target", "yAxis"}, {"decimals", 11}},
                "decimals must be a whole number from 0 to 10, got 11"),
        refuses("a value axis starting above the lowest bar", "configure_axes",
                {{"axes", {{{"target", "value"}, {"min", 2}}}}},
                "axes[0]: a bar chart's value axis cannot start above its lowest bar (1)"),
        refuses("an axis update without a target", "configure_axes", {{"axes", {{{"title", "x"}}}}},
                "axes[0] needs a target"),
        refuses("a min above the max", "configure_axes", {{"yAxisMin", 0}, {"yAxisMax", -1}}, "min must be below max"),
        refuses("a series the chart does not have", "style_series", {{"series", {{{"name", "LATAM"}}}}},
                "series[0].name names the series \"LATAM\", which the chart does not have; its series are: EMEA, APAC"),
        refuses("a deep member of the wrong type", "style_series",
                {{"series", {{{"index", 1}, {"line", {{"width", "2"}}}}}}},
                "series[0].line.width must be a number from 0 to 100, got \"2\""),
        refuses("a member style_series does not know", "style_series", {{"series", {{{"index", 1}, {"colour", "red"}}}}},
                "series[0] takes no member colour"),
        refuses("a category colour for a category that is not there", "style_series",
                {{"series", {{{"index", 1}, {"categoryColors", {{{"categoryIndex", 3}, {"color", "#fff"}}}}}}}},
                "series[0].categoryColors[0] is category index 3, but the chart has 3 categories"),
        refuses("a rename onto another series", "style_series", {{"series", {{{"index", 1}, {"rename", "EMEA"}}}}},
                "series[0].rename: the chart has a series \"EMEA\" already"),
        refuses("a waterfall setup on a bar chart", "setup_chart_type",
                {{"waterfall", {{"connectors", false}}}},
                "the waterfall setup is for waterfall charts; this chart is clusteredBar"),
        refuses("style_series without series", "style_series", Json::object(), "style_series needs series"),
    });
}

// A separate start chart, since a waterfall setup is refused on other types. The values add up:
// 100 + 20 - 30 = 90, the End column. Its four columns have the indexes 0 to 3.
Json waterfall_chart() {
    Json chart{{"type", "waterfall"},
               {"categories", {"Start", "Price", "Cost", "End"}},
               {"series", {{{"name", "€m"}, {"values", {100, 20, -30, 90}}}}}};
    chart_stand_in::keep_in_step(chart);
    return chart;
}

// Follows one waterfall chart through a setup, a refused setup and a change of type, then uses a
// pie to check alternative member names. The steps share the chart, so each relies on what the one
// before left behind.
TEST(ChartOps, a_type_s_setup_applies_to_its_own_type_and_a_new_type_drops_it) {
    Json chart = waterfall_chart();
    // Index 3 is the last of the four columns, so this is the highest one that can be accepted;
    // the call after it tries 4.
    auto set = chart_stand_in::run_chart_op(
        chart, "setup_chart_type",
        args({{"waterfall", {{"totals", {{{"columnIndex", 3}, {"isTotal", true}}}}, {"colors", {{"total", "#777777"}}}}}}));
    ASSERT_TRUE(set.ok()) << set.error();
    // The setup is stored under the name of its chart type, inside `structure`.
    EXPECT_EQ(chart["structure"],
              (Json{{"waterfall", {{"totals", {{{"columnIndex", 3}, {"isTotal", true}}}}, {"colors", {{"total", "#777777"}}}}}}));
    // Runs on the chart that already has a valid setup. The error is compared in full here, so its
    // wording is part of what the test fixes.
    auto past_the_end = chart_stand_in::run_chart_op(
        chart, "setup_chart_type", args({{"waterfall", {{"totals", {{{"columnIndex", 4}, {"isTotal", true}}}}}}}));
    ASSERT_FALSE(past_the_end.ok());
    EXPECT_EQ(past_the_end.error(), "waterfall.totals[0].columnIndex is 4, but the chart has 4 columns");

    // Leaving the type leaves its mechanics: a later waterfall starts afresh.
    ASSERT_TRUE(chart_stand_in::run_chart_op(chart, "edit", args({{"type", "clusteredBar"}})).ok());
    // The whole `structure` member has to go, not just its contents, while chartType follows the
    // new type.
    EXPECT_FALSE(chart.contains("structure"));
    EXPECT_EQ(chart["chartType"], "clusteredBar");

    Json pie = with(bar_chart(), {{"type", "pie"}});
    // Uses the alternative names size and holeSize, and mixes a category name with an index in
    // explode. The stored setup has one form only: scaleFactor, innerRadiusRatio and category
    // names, so index 0 turns into Q1.
    auto aliases = chart_stand_in::run_chart_op(pie, "setup_chart_type",
                                                args({{"pie", {{"size", 0.5}, {"holeSize", 0.3}, {"explode", {"Q2", 0}}}}}));
    ASSERT_TRUE(aliases.ok()) << aliases.error();
    EXPECT_EQ(pie["structure"]["pie"], (Json{{"scaleFactor", 0.5}, {"innerRadiusRatio", 0.3}, {"explode", {"Q2", "Q1"}}}));
    // The conflict lies within this one call, 0.5 against 0.6. Two names for the same setting are
    // refused when their values differ, instead of one silently winning.
    auto disagree = chart_stand_in::run_chart_op(pie, "setup_chart_type", args({{"pie", {{"size", 0.5}, {"scaleFactor", 0.6}}}}));
    ASSERT_FALSE(disagree.ok());
    EXPECT_THAT(disagree.error(), HasSubstr("pie.scaleFactor and pie.size are the same setting and disagree"));
}

// Checks the grid in both directions: worked out from type, categories and series, and read back
// into them when a document brings only the grid.
TEST(ChartOps, the_grid_follows_type_categories_and_series) {
    // The patch replaces the whole series list, so APAC is gone and EMEA has two values for three
    // categories.
    Json chart = with(bar_chart(), {{"series", {{{"name", "EMEA"}, {"values", {1, 2}}}}}});
    EXPECT_EQ(chart["chartType"], "clusteredBar");
    // In a bar chart the first row holds an empty corner and the categories, and each further row
    // holds a series name and its values. The gap at Q3 is filled with null, so all rows have the
    // same length.
    EXPECT_EQ(chart["seriesData"], rows({{"", "Q1", "Q2", "Q3"}, {"EMEA", 1, 2, nullptr}}))
        << "a value a series lacks is null";

    // Only the type is edited, yet the grid must be rebuilt, because its layout depends on the
    // type.
    ASSERT_TRUE(chart_stand_in::run_chart_op(chart, "edit", args({{"type", "pie"}})).ok());
    EXPECT_EQ(chart["chartType"], "pie");
    // For a pie the series become columns and the categories rows, so EMEA moves to the header and
    // Q1 to Q3 run downwards.
    EXPECT_EQ(chart["seriesData"], rows({{"", "EMEA"}, {"Q1", 1}, {"Q2", 2}, {"Q3", nullptr}})) << "pies turn it round";

    // A document that carries only the grid (a front end's file) gets its
    // categories and series from it, the pie way round too.
    Json from_file{{"chartType", "donut"}, {"seriesData", rows({{"", "Sales"}, {"North", 5}, {"South", 7}})}};
    // The document has no type, categories or series, only chartType and the grid. With the pie
    // layout, the rows North 5 and South 7 must give two categories and one series Sales with the
    // values 5 and 7. Read the bar way, they would give two series instead.
    auto replaced = chart_stand_in::run_chart_op(chart, "set_chart_data", args({{"chart_data", from_file}}));
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(chart["type"], "donut");
    EXPECT_EQ(chart["categories"], (Json{"North", "South"}));
    EXPECT_EQ(chart["series"], (Json{{{"name", "Sales"}, {"values", {5, 7}}}}));
    // The grid must survive the round trip: deriving the categories and series from it and
    // bringing the chart in step gives the same rows again.
    EXPECT_EQ(chart["seriesData"], from_file["seriesData"]);
}

// Compares the blank chart as text, so the order of its members is fixed along with their values.
TEST(ChartDocument, the_blank_chart_is_the_documented_one_and_draws_at_its_canvas) {
    const Json blank = chart_stand_in::blank_chart();
    // With empty lists of categories and series the grid still has its header row, which holds
    // just the empty corner: [[""]].
    EXPECT_EQ(core::to_compact_json(blank),
              R"({"type":"clusteredBar","categories":[],"series":[],"canvas":{"width":800,"height":450},)"
              R"("chartType":"clusteredBar","seriesData":[[""]]})");
    EXPECT_EQ(chart_stand_in::canvas_of(blank), chart_stand_in::kBlankCanvas);
}

// The canvas counts only as a whole. If either side is missing, not a number, or not above 0, both
// fall back to 800 by 450, so a width of 640 alone does not give 640 by 450. Fractions are kept,
// and a document that is not an object gets the blank size as well.
TEST(ChartDocument, canvas_of_takes_only_two_sizes_above_zero) {
    const std::vector<std::pair<Json, CanvasSize>> cases{
        {Json{{"canvas", {{"width", 640}, {"height", 360}}}}, {640, 360}},
        {Json{{"canvas", {{"width", 640.5}, {"height", 1e3}}}}, {640.5, 1000}},
        {Json{{"canvas", {{"width", 640}}}}, {800, 450}},
        {Json{{"canvas", {{"width", 0}, {"height", 360}}}}, {800, 450}},
        {Json{{"canvas", {{"width", -640}, {"height", 360}}}}, {800, 450}},
        {Json{{"canvas", {{"width", "640"}, {"height", 360}}}}, {800, 450}},
        {Json{{"canvas", {640, 360}}}, {800, 450}},
        {Json::object(), {800, 450}},
        {Json::array(), {800, 450}},
    };
    for (const auto& [chart, canvas] : cases) {
        EXPECT_EQ(chart_stand_in::canvas_of(chart), canvas) << chart.dump();
    }
}

// The sales chart with members replaced, in step.
Json sales_with(const Json& patch) { return with(sales_chart(), patch); }

// Covers the two parts of an apply message, alone and together. Chart data replaces the document
// first, then the patch is merged into the result, and the grid follows at the end.
TEST(ChartDocument, an_apply_message_replaces_then_patches) {
    // A null chart_data or chart_patch stands for a part the message does not have.
    struct Case {
        std::string name;
        Json chart_data;
        Json chart_patch;
        Json after;
        bool changed;
    };
    // A null inside a patch removes the member, as with theme, while a null patch does nothing.
    // When pie data and a title patch come together, the result has only the pie's members and the
    // title Mix; nothing of the sales chart remains. The case with the title Sales shows that a
    // patch repeating a present value does not count as a change.
    const std::vector<Case> cases{
        {"a patch changes and removes members", nullptr, Json{{"title", "Q3"}, {"theme", nullptr}},
         [] {
             Json chart = sales_with({{"title", "Q3"}});
             chart.erase("theme");
             return chart;
         }(),
         true},
        {"a patch merges into nested objects", nullptr, Json{{"canvas", {{"height", 400}}}},
         sales_with({{"canvas", {{"height", 400}}}}), true},
        {"chart data replaces the document", Json{{"type", "pie"}}, nullptr, Json{{"type", "pie"}, {"chartType", "pie"}},
         true},
        {"chart data, then the patch on top", Json{{"type", "pie"}}, Json{{"title", "Mix"}},
         Json{{"type", "pie"}, {"title", "Mix"}, {"chartType", "pie"}}, true},
        {"a patch with what the chart has", nullptr, Json{{"title", "Sales"}}, sales_with(Json::object()), false},
        {"a patch of the data moves the grid", nullptr, Json{{"categories", {"H1", "H2"}}},
         sales_with({{"categories", {"H1", "H2"}}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a chart already in step, built the same way as the expected documents, so a
        // difference found below comes from the message and not from derived members.
        Json chart = sales_with(Json::object());
        auto changed = chart_stand_in::apply_chart_message(chart, c.chart_data, c.chart_patch);
        ASSERT_TRUE(changed.ok()) << changed.error();
        // The result carries the flag itself, so ok() alone says only that the message was
        // accepted, not that it altered anything.
        EXPECT_EQ(*changed, c.changed);
        EXPECT_TRUE(same(chart, c.after)) << chart.dump();
    }
}

// A part of the wrong kind fails the whole message, and the error names the part and the kind of
// value received.
TEST(ChartDocument, an_apply_message_that_is_no_chart_changes_nothing) {
    // The last case matters most: its chart data is valid and only the patch is wrong. The
    // document must still be the sales chart afterwards, so the data may not stay applied once the
    // patch is refused.
    const std::vector<std::tuple<Json, Json, std::string>> cases{
        {Json{1, 2}, nullptr, "chartData must be a chart data object, got an array"},
        {nullptr, "title", "chartPatch must be an object, got a string"},
        {Json{{"type", "pie"}}, Json{1}, "chartPatch must be an object, got an array"},
    };
    for (const auto& [data, patch, error] : cases) {
        Json chart = sales_chart();
        auto changed = chart_stand_in::apply_chart_message(chart, data, patch);
        ASSERT_FALSE(changed.ok());
        EXPECT_EQ(changed.error(), error);
        // Compares directly with a fresh sales chart and not through same(), which would overlook
        // a changed order of members.
        EXPECT_EQ(chart, sales_chart());
    }
}

}  // namespace
