// The chart document and the ops the page runs on it: each op changes
// exactly what its arguments name, keeps everything else, and refuses
// anything it cannot do without touching the document.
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

// The sales chart with members replaced (merge-patch style).
Json sales_with(const Json& patch) {
    Json chart = sales_chart();
    chart.merge_patch(patch);
    return chart;
}

const Json kSkipped{{"skipped", true}, {"reason", "the chart already has these values"}};

struct OpCase {
    std::string name;
    std::string op;
    Json args;
    Json chart_after;                  // the document afterwards (for refusals: unchanged)
    Json details;                      // expected details
    std::optional<CanvasSize> resize;  // expected resize request
    std::string error;                 // non-empty: the op fails with a text containing it
};

OpCase reads(std::string name, std::string op, Json args) {
    return {std::move(name), std::move(op), std::move(args), sales_chart(), Json{{"chart_data", sales_chart()}}, std::nullopt, ""};
}
OpCase changes(std::string name, std::string op, Json args, Json after, std::optional<CanvasSize> resize = {}) {
    return {std::move(name), std::move(op), std::move(args), std::move(after), nullptr, resize, ""};
}
OpCase skips(std::string name, std::string op, Json args) {
    return {std::move(name), std::move(op), std::move(args), sales_chart(), kSkipped, std::nullopt, ""};
}
OpCase refuses(std::string name, std::string op, Json args, std::string error) {
    return {std::move(name), std::move(op), std::move(args), sales_chart(), nullptr, std::nullopt, std::move(error)};
}

TEST(ChartOps, each_op_changes_what_its_arguments_name_and_nothing_else) {
    const Json ref{{"chart_ref", "chart-5b0d7c52-9a1e-4c43-8f0e-2d6f3c1a7b90"}};
    auto with_ref = [&](Json args) {
        args.update(ref);
        return args;
    };
    const std::vector<OpCase> cases{
        reads("get_chart_data reads the whole document", "get_chart_data", ref),
        reads("get_chart_data without arguments", "get_chart_data", nullptr),
        changes("edit sets texts and lists by name", "edit",
                with_ref({{"title", "Q3"}, {"subtitle", "in €m"}, {"categories", {"Jan", "Feb"}},
                          {"colors", {"#112233"}}}),
                sales_with({{"title", "Q3"}, {"subtitle", "in €m"}, {"categories", {"Jan", "Feb"}},
                            {"colors", {"#112233"}}})),
        changes("edit replaces the series and the type", "edit",
                with_ref({{"type", "clusteredBar"}, {"series", {{{"name", "APAC"}, {"values", {3}}}}}}),
                sales_with({{"type", "clusteredBar"}, {"series", {{{"name", "APAC"}, {"values", {3}}}}}})),
        changes("edit dimensions set the canvas and ask for that window size", "edit",
                with_ref({{"dimensions", {{"width", 960.5}}}}), sales_with({{"canvas", {{"width", 960.5}}}}),
                CanvasSize{960.5, 360}),
        skips("edit with what the chart has", "edit", with_ref({{"title", "Sales"}})),
        skips("edit with nothing to change", "edit", ref),
        changes("set_layout sets the canvas and the layout members", "set_layout",
                with_ref({{"canvas", {{"width", 1200}, {"height", 675}}},
                          {"backgroundColor", "#0a0b0c"},
                          {"orientation", "vertical"},
                          {"legendArea", "bottomCenter"}}),
                sales_with({{"canvas", {{"width", 1200}, {"height", 675}}},
                            {"backgroundColor", "#0a0b0c"},
                            {"orientation", "vertical"},
                            {"legendArea", "bottomCenter"}}),
                CanvasSize{1200, 675}),
        changes("set_layout merges plot margins side by side", "set_layout",
                with_ref({{"plotMargins", {{"left", 0.1}}}}), sales_with({{"plotMargins", {{"left", 0.1}}}})),
        changes("set_chart_data replaces the document; the page then draws at the blank canvas", "set_chart_data",
                with_ref({{"chart_data", {{"type", "pie"}}}}), Json{{"type", "pie"}}, CanvasSize{800, 450}),
        // Refusals: the document stays exactly as it was.
        refuses("an op the page does not run", "format_numbers", with_ref({{"axis", "y"}}),
                "chart op \"format_numbers\" is not supported by this chart page; it runs get_chart_data, "
                "set_chart_data, edit and set_layout"),
        refuses("an argument edit does not take", "edit", with_ref({{"colour", "red"}}),
                "edit does not take the argument colour"),
        refuses("a refused argument undoes the arguments before it", "edit",
                with_ref({{"title", "Q3"}, {"aspect_ratio", "16:9"}}),
                "aspect_ratio is not supported by this chart page"),
        refuses("set_layout's presets", "set_layout", with_ref({{"aspectPreset", "wide"}}),
                "aspectPreset is not supported by this chart page"),
        refuses("a text member given a number", "edit", with_ref({{"title", 5}}), "title must be text, got a number"),
        refuses("categories holding a number", "edit", with_ref({{"categories", {"Q1", 2}}}),
                "categories must be an array of text"),
        refuses("a canvas side of 0", "set_layout", with_ref({{"canvas", {{"width", 0}}}}),
                "canvas.width must be a number above 0"),
        refuses("a canvas with a third side", "set_layout", with_ref({{"canvas", {{"depth", 3}}}}),
                "canvas takes only width and height"),
        refuses("set_chart_data without a chart object", "set_chart_data", with_ref({{"chart_data", {1, 2}}}),
                "set_chart_data needs chart_data, a chart data object"),
        refuses("arguments that are not an object", "edit", "title",
                "the arguments of edit must be an object, got a string"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json chart = sales_chart();
        auto outcome = chart_stand_in::run_chart_op(chart, c.op, c.args);
        EXPECT_EQ(chart, c.chart_after);
        if (!c.error.empty()) {
            ASSERT_FALSE(outcome.ok());
            EXPECT_THAT(outcome.error(), HasSubstr(c.error));
            continue;
        }
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        EXPECT_EQ(outcome->changed, c.chart_after != sales_chart());
        EXPECT_EQ(outcome->details, c.details);
        EXPECT_EQ(outcome->resize, c.resize);
    }
}

TEST(ChartOps, a_canvas_side_given_alone_keeps_the_size_the_chart_was_drawn_at) {
    // Without a canvas the chart is drawn at the blank size; setting one side
    // must not throw the other back to a size nobody asked for.
    Json chart{{"type", "pie"}};
    auto outcome = chart_stand_in::run_chart_op(chart, "set_layout", Json{{"canvas", {{"height", 600}}}});
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(chart, (Json{{"type", "pie"}, {"canvas", {{"width", 800}, {"height", 600}}}}));
    EXPECT_EQ(outcome->resize, (CanvasSize{800, 600}));
}

TEST(ChartDocument, the_blank_chart_is_the_documented_one_and_draws_at_its_canvas) {
    const Json blank = chart_stand_in::blank_chart();
    EXPECT_EQ(core::to_compact_json(blank),
              R"({"type":"clusteredBar","categories":[],"series":[],"canvas":{"width":800,"height":450}})");
    EXPECT_EQ(chart_stand_in::canvas_of(blank), chart_stand_in::kBlankCanvas);
}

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

TEST(ChartDocument, an_apply_message_replaces_then_patches) {
    struct Case {
        std::string name;
        Json chart_data;
        Json chart_patch;
        Json after;
        bool changed;
    };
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
        {"chart data replaces the document", Json{{"type", "pie"}}, nullptr, Json{{"type", "pie"}}, true},
        {"chart data, then the patch on top", Json{{"type", "pie"}}, Json{{"title", "Mix"}},
         Json{{"type", "pie"}, {"title", "Mix"}}, true},
        {"a patch with what the chart has", nullptr, Json{{"title", "Sales"}}, sales_chart(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json chart = sales_chart();
        auto changed = chart_stand_in::apply_chart_message(chart, c.chart_data, c.chart_patch);
        ASSERT_TRUE(changed.ok()) << changed.error();
        EXPECT_EQ(*changed, c.changed);
        EXPECT_EQ(chart, c.after);
    }
}

TEST(ChartDocument, an_apply_message_that_is_no_chart_changes_nothing) {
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
        EXPECT_EQ(chart, sales_chart());
    }
}

}  // namespace
