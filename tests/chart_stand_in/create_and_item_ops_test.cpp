// Creating a chart from an agent's request or a recipe, and the ops that
// manage a chart's items by id: each reports what the agent's tools read
// (id, removed_id, count, cleared, annotations, text_boxes, warnings).
#include "chart_stand_in/chart_document.h"

#include "core/json.h"
#include "page_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using chart_stand_in::CanvasSize;
using chart_stand_in_test::in_step;
using core::Json;
using testing::HasSubstr;

// A recipe record as the MCP index holds one, trimmed to what the page reads.
const Json kBridge{{"id", "pl-bridge"},
                   {"type", "waterfall"},
                   {"guidance", {"Title states the net change.", 3, "Order drivers by size."}},
                   {"example",
                    {{"title", "EBITDA fell 6%"},
                     {"subtitle", "€ millions"},
                     {"categories", {"FY24", "Price", "FY25"}},
                     {"series", {{{"name", "€m"}, {"values", {118, -7, 111}}}}}}}};

// The recipe source is set through a free function and not handed to an op, so it outlives any one
// call. The fixture installs it before each test and takes it out again in the destructor, which
// keeps one test's recipes from reaching the next.
class RecipeSource : public testing::Test {
protected:
    RecipeSource() {
        // Knows a single id and answers nullopt for the rest, which is how the refusal test below
        // gets an unknown recipe.
        chart_stand_in::set_recipe_source([](std::string_view id) -> std::optional<Json> {
            if (id == "pl-bridge") return kBridge;
            return std::nullopt;
        });
    }
    ~RecipeSource() override { chart_stand_in::set_recipe_source(nullptr); }
};

// The op changes the chart in place, so callers look at both the returned outcome and the chart
// they passed in. Taking args by value lets each test write its request as a plain brace list.
core::Result<chart_stand_in::OpOutcome> run(Json& chart, std::string_view op, Json args) {
    return chart_stand_in::run_chart_op(chart, op, args);
}

TEST_F(RecipeSource, create_builds_a_new_document_from_the_request) {
    Json chart = chart_stand_in::blank_chart();
    auto created = run(chart, "create",
                       {{"type", "clusteredBar"},
                        {"title", "Revenue"},
                        {"categories", {"Q1", "Q2"}},
                        {"series", {{{"name", "EMEA"}, {"values", {1, 2}}, {"color", "#112233"}}}},
                        {"user_style", Json::object()}});
    ASSERT_TRUE(created.ok()) << created.error();
    // The expected document goes through in_step because create also fills the data grid from
    // categories and series. Since both sides use the same function, this shows only that the grid
    // is in step; the recipe test below spells its cells out. The canvas was not in the request
    // and comes from the default.
    EXPECT_EQ(chart, in_step(Json{{"type", "clusteredBar"},
                                  {"canvas", {{"width", 800}, {"height", 600}}},
                                  {"title", "Revenue"},
                                  {"categories", {"Q1", "Q2"}},
                                  {"series", {{{"name", "EMEA"}, {"values", {1, 2}}, {"color", "#112233"}}}}}))
        << "an empty template style leaves no trace";
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside the list would otherwise split the macro's arguments.
    EXPECT_EQ(created->details, (Json{{"ready", true}}));
    EXPECT_EQ(created->resize, (CanvasSize{800, 600})) << "a new chart is 4:3 unless it asks otherwise";

    // Runs on the chart the first create filled, so a title left behind would show. Empty
    // categories and series are accepted here: create asks that they are given, not that they hold
    // anything.
    auto sized = run(chart, "create",
                     {{"type", "line"},
                      {"categories", Json::array()},
                      {"series", Json::array()},
                      {"aspect_ratio", "wide"},
                      {"user_style", {{"title.fontSize", 22}}}});
    ASSERT_TRUE(sized.ok()) << sized.error();
    // The named ratio "wide" gives 1200 by 500 in place of the default 800 by 600.
    EXPECT_EQ(chart["canvas"], (Json{{"width", 1200}, {"height", 500}}));
    // A style with at least one entry is stored under userStyle, in contrast to the empty one
    // above.
    EXPECT_EQ(chart["userStyle"], (Json{{"title.fontSize", 22}}));
    EXPECT_FALSE(chart.contains("title")) << "create starts afresh";
}

TEST_F(RecipeSource, a_recipe_without_data_builds_its_worked_example) {
    Json chart = chart_stand_in::blank_chart();
    // Neither categories nor series is given, which is what makes create fall back on the recipe's
    // example.
    auto created = run(chart, "create", {{"recipe", "pl-bridge"}, {"title", "Our own headline"}});
    ASSERT_TRUE(created.ok()) << created.error();
    // The guidance list of kBridge holds two sentences and the number 3; the notes carry over only
    // the strings, in their order.
    EXPECT_EQ(created->details, (Json{{"recipe", "pl-bridge"},
                                      {"used_example", true},
                                      {"notes", {"Title states the net change.", "Order drivers by size."}},
                                      {"ready", true}}));
    EXPECT_EQ(chart["type"], "waterfall");
    EXPECT_EQ(chart["title"], "Our own headline") << "what the agent gives wins over the example";
    // The request has no subtitle, so the example's fills the gap, while the title above was given
    // and is kept.
    EXPECT_EQ(chart["subtitle"], "€ millions");
    EXPECT_EQ(chart["recipe"], "pl-bridge");
    // The grid's first row is an empty corner cell followed by the categories, and each series
    // then adds a row of its name and values. Here one series over three categories gives two rows
    // of four cells.
    EXPECT_EQ(chart["seriesData"], (Json::array({Json::array({"", "FY24", "Price", "FY25"}),
                                                 Json::array({"€m", 118, -7, 111})})));

    // With both categories and series given the example is not used at all. The chart still has
    // the headline of the first create, so the title check below covers both that leftover and the
    // example's own title.
    auto own_data = run(chart, "create",
                        {{"recipe", "pl-bridge"}, {"categories", {"A", "B"}}, {"series", {{{"name", "x"}, {"values", {1, 2}}}}}});
    ASSERT_TRUE(own_data.ok()) << own_data.error();
    EXPECT_EQ(own_data->details["used_example"], false);
    EXPECT_EQ(chart["categories"], (Json{"A", "B"}));
    EXPECT_FALSE(chart.contains("title")) << "the example's texts come only with the example's data";
}

TEST_F(RecipeSource, create_refuses_what_it_cannot_build_and_keeps_the_chart) {
    // Each request is paired with its full error text. Apart from the unknown recipe, a case has
    // one thing wrong: half of the data beside a recipe, a missing series without one, an argument
    // create does not know, and a style that is not an object. The surface and user_style cases
    // are otherwise complete, so nothing else can cause their refusal.
    const std::vector<std::pair<Json, std::string>> cases{
        {{{"recipe", "churn"}}, "create names the recipe \"churn\", which this Hub does not have (see get_recipe)"},
        {{{"recipe", "pl-bridge"}, {"categories", {"A"}}},
         "create with a recipe takes categories and series together, or neither for the recipe's worked example"},
        {{{"type", "line"}, {"categories", {"A"}}}, "create needs type, categories and series, or a recipe"},
        {{{"type", "line"}, {"categories", {"A"}}, {"series", Json::array()}, {"surface", "ce"}},
         "create does not take the argument surface"},
        {{{"type", "line"}, {"categories", {"A"}}, {"series", Json::array()}, {"user_style", "house"}},
         "user_style must be an object, got a string"},
    };
    for (const auto& [request, error] : cases) {
        // A fresh chart for each case keeps a request that wrongly succeeds from affecting the
        // next one.
        Json chart = chart_stand_in::blank_chart();
        auto created = run(chart, "create", request);
        // Has to be an ASSERT, because the next line reads the error, which only a failed result
        // has.
        ASSERT_FALSE(created.ok()) << request.dump();
        EXPECT_EQ(created.error(), error);
        // A refused create must leave no partial write, so its checks have to come before its
        // first change to the chart.
        EXPECT_EQ(chart, chart_stand_in::blank_chart());
    }
    // The recipe asked for next is one the fixture's source does know, so the refusal can come
    // only from the source being gone.
    chart_stand_in::set_recipe_source(nullptr);
    Json chart = chart_stand_in::blank_chart();
    EXPECT_FALSE(run(chart, "create", {{"recipe", "pl-bridge"}}).ok()) << "without a source no recipe is known";
}

// EMEA doubles each quarter and APAC stays at 5, so growth rates and the gaps between values can
// be worked out by hand in the tests below.
Json quarters() {
    return in_step(Json{{"type", "clusteredBar"},
                        {"categories", {"Q1", "Q2", "Q3", "Q4"}},
                        {"series", {{{"name", "EMEA"}, {"values", {10, 20, 40, 80}}}, {{"name", "APAC"}, {"values", {5, 5, 5, 5}}}}},
                        {"canvas", {{"width", 640}, {"height", 360}}}});
}

// The steps share one chart and build on each other: two annotations are added, one is changed,
// one removed and the last cleared. The counts and ids expected later depend on this order.
TEST(ItemOps, annotations_are_added_listed_updated_removed_and_cleared_by_id) {
    Json chart = quarters();
    // One anchor is given by position and the other by name, as both forms are accepted. No id is
    // given, so the op makes one from the kind and a number.
    auto added = run(chart, "manage_annotations",
                     {{"chart_ref", "chart-1"}, {"action", "add"}, {"kind", "cagr"}, {"startCategory", 0},
                      {"endCategory", "Q3"}, {"seriesIndex", 0}});
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_TRUE(added->changed);
    EXPECT_EQ(added->details["id"], "cagr-1");
    EXPECT_EQ(added->details["count"], 1);
    // The growth value is a fraction per period: Q1 to Q3 is two periods, and the square root of
    // 40 / 10 is 2, less 1 gives 1, that is 100 %.
    EXPECT_EQ(added->details["annotations"],
              (Json::array({{{"id", "cagr-1"}, {"kind", "cagr"}, {"value", 1}, {"startCategory", "Q1"},
                             {"endCategory", "Q3"}, {"seriesName", "EMEA"}}})))
        << "10 to 40 over two periods doubles each time";
    // Position 0 was resolved to "Q1" before it was stored, so the saved anchor does not depend on
    // where the category stands.
    EXPECT_EQ(chart["annotations"]["cagrs"]["cagr-1"]["startCategory"], "Q1") << "anchors are kept by name";

    // An id in the request is used as it is instead of a generated one.
    auto line = run(chart, "manage_annotations",
                    {{"action", "add"}, {"kind", "horizontalLine"}, {"id", "target"}, {"value", 50}});
    ASSERT_TRUE(line.ok()) << line.error();
    EXPECT_EQ(line->details["id"], "target");

    auto listed = run(chart, "manage_annotations", {{"action", "list"}});
    ASSERT_TRUE(listed.ok()) << listed.error();
    // Listing must not count as a change, yet it also must not look like a change that came to
    // nothing, which is what skipped reports.
    EXPECT_FALSE(listed->changed);
    EXPECT_FALSE(listed->details.contains("skipped")) << "a list is an answer, not a skipped change";
    EXPECT_EQ(listed->details["count"], 2);

    auto updated = run(chart, "manage_annotations", {{"action", "update"}, {"id", "target"}, {"value", 60}});
    ASSERT_TRUE(updated.ok()) << updated.error();
    // Annotations are stored in one map per kind, keyed by id. The update names only the id, so
    // the op has to find the kind itself.
    EXPECT_EQ(chart["annotations"]["horizontalLevelLines"]["target"]["value"], 60);

    auto removed = run(chart, "manage_annotations", {{"action", "remove"}, {"id", "cagr-1"}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed->details["removed_id"], "cagr-1");
    // The growth arrow was the only one of its kind, and its emptied map goes with it. The level
    // line keeps the annotations member itself alive until the clear.
    EXPECT_FALSE(chart["annotations"].contains("cagrs"));

    auto cleared = run(chart, "manage_annotations", {{"action", "clear"}});
    ASSERT_TRUE(cleared.ok()) << cleared.error();
    // Only "target" is left by now, hence 1 and not 2.
    EXPECT_EQ(cleared->details["cleared"], 1);
    EXPECT_FALSE(chart.contains("annotations"));
    // Clearing a chart without annotations succeeds and is reported as skipped with a reason, so
    // repeating a clear is not an error.
    auto again = run(chart, "manage_annotations", {{"action", "clear"}});
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->details["skipped"], true);
    EXPECT_EQ(again->details["reason"], "the chart has no annotations");
}

TEST(ItemOps, annotations_the_chart_cannot_hold_are_refused) {
    // The same data as quarters() with only the type changed, so the refusal of the difference
    // arrow comes from the type.
    Json line_chart = quarters();
    line_chart["type"] = "line";
    // Each case is the starting chart, the arguments and a part of the expected error. Anchors are
    // compared after they are resolved: position 1 and the name "Q2" are the same category, so
    // that pair is refused as one point although the two values differ.
    const std::vector<std::tuple<Json, Json, std::string>> cases{
        {quarters(), {{"action", "add"}}, "manage_annotations add needs kind"},
        {line_chart, {{"action", "add"}, {"kind", "differenceArrow"}, {"startCategory", 0}, {"endCategory", 1}},
         "differenceArrow brackets stand on bars"},
        {quarters(), {{"action", "add"}, {"kind", "levelArrow"}, {"startCategory", "Q9"}, {"endCategory", 1}},
         "startCategory names the category \"Q9\", which the chart does not have; its categories are: Q1, Q2, Q3, Q4"},
        {quarters(), {{"action", "add"}, {"kind", "levelArrow"}, {"startCategory", 0}, {"endCategory", 1}, {"seriesName", "LATAM"}},
         "seriesName names the series \"LATAM\""},
        {quarters(), {{"action", "add"}, {"kind", "levelArrow"}, {"startCategory", 1}, {"endCategory", "Q2"}},
         "needs two different points"},
        {quarters(), {{"action", "add"}, {"kind", "horizontalLine"}}, "a horizontalLine needs value"},
        {quarters(), {{"action", "remove"}, {"id", "nope"}}, "no annotation nope; the chart has: none"},
        {quarters(), {{"action", "update"}}, "manage_annotations update needs the id"},
        {quarters(), {{"kind", "cagr"}}, "manage_annotations needs action"},
        {quarters(), {{"action", "add"}, {"kind", "cagr"}, {"startCategory", -1}},
         "startCategory must be a name or a whole number from 0, got -1"},
    };
    for (const auto& [start, args, error] : cases) {
        Json chart = start;
        auto outcome = run(chart, "manage_annotations", args);
        ASSERT_FALSE(outcome.ok()) << args.dump();
        EXPECT_THAT(outcome.error(), HasSubstr(error));
        // The same rule as for create: a refused op leaves the chart as it was.
        EXPECT_EQ(chart, start);
    }
}

TEST(ItemOps, an_axis_break_lands_between_values_and_never_hides_one) {
    // Bar tops at 5, 10, 20, 40, 80 and the zero line: the widest gap is 40..80.
    struct Case {
        Json requested;
        std::string landing;
        Json landed;  // null when nothing was kept
    };
    // The break 45 to 75 lies inside the gap and is kept. In 30 to 75 the value 40 would be
    // hidden, so the start moves up to 40, the edge of the gap. From 80 to 90 there is no value
    // above to break towards, so nothing is kept.
    const std::vector<Case> cases{
        {Json{{"domainStart", 45}, {"domainEnd", 75}}, "as_requested", Json{{"domainStart", 45}, {"domainEnd", 75}}},
        {Json{{"domainStart", 30}, {"domainEnd", 75}}, "clamped", Json{{"domainStart", 40}, {"domainEnd", 75}}},
        {Json{{"domainStart", 80}, {"domainEnd", 90}}, "removed", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested.dump());
        Json chart = quarters();
        // The requested bounds are copied before action and gapPixels are added, so that
        // c.requested can be compared with the echoed request as it stands.
        Json args = c.requested;
        args["action"] = "add";
        // Above the limit of 12, so each kept break also shows the clamping and its warning.
        args["gapPixels"] = 20;
        auto outcome = run(chart, "manage_axis_breaks", args);
        ASSERT_TRUE(outcome.ok()) << outcome.error();
        const Json& details = outcome->details;
        EXPECT_EQ(details["landing"], c.landing);
        EXPECT_EQ(details["requested"], c.requested);
        // The widest gap comes first whatever was asked, also when the break was removed, which
        // tells the caller where one would fit.
        EXPECT_EQ(details["legalSkips"][0], (Json{{"domainStart", 40}, {"domainEnd", 80}}));
        // A break that cannot land is a success without a change. The remaining checks look at a
        // stored break, so this case must stop here.
        if (c.landed.is_null()) {
            EXPECT_FALSE(outcome->changed);
            EXPECT_EQ(details["skipped"], true);
            EXPECT_FALSE(chart.contains("axisBreaks"));
            continue;
        }
        EXPECT_EQ(details["landed"], c.landed);
        EXPECT_EQ(details["id"], "break-1");
        EXPECT_EQ(details["warnings"], (Json{"gapPixels 20 clamped to 12"}));
        EXPECT_EQ(chart["axisBreaks"][0]["gapPixels"], 12);
    }
    Json pie = quarters();
    pie["type"] = "pie";
    auto refused = run(pie, "manage_axis_breaks", {{"action", "add"}, {"domainStart", 1}, {"domainEnd", 2}});
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error(), HasSubstr("this chart is pie"));
    Json chart = quarters();
    // Bounds in the wrong order are an error, unlike well-ordered bounds that find no gap, which
    // end in a skip.
    auto backwards = run(chart, "manage_axis_breaks", {{"action", "add"}, {"domainStart", 60}, {"domainEnd", 50}});
    ASSERT_FALSE(backwards.ok());
    EXPECT_EQ(backwards.error(), "domainEnd (50) must be above domainStart (60)");
}

TEST(ItemOps, text_boxes_keep_html_and_report_the_whole_list) {
    Json chart = quarters();
    // The text has no markup but holds an ampersand, a less-than sign and a line break, so each of
    // the three conversions to HTML shows in the stored text.
    auto added = run(chart, "manage_text_boxes", {{"action", "add"}, {"text", "R&D < 5%\nup 4x"}});
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(added->details["id"], "textbox-1");
    // Only the text was given; the position, width and background are the defaults of a new box.
    EXPECT_EQ(chart["textBoxes"][0], (Json{{"id", "textbox-1"},
                                           {"text", "<font>R&amp;D &lt; 5%<br>up 4x</font>"},
                                           {"leftXPercentage", 0.62},
                                           {"topYPercentage", 0.12},
                                           {"positionRelativeTo", "drawableChartArea"},
                                           {"width", 160},
                                           {"backgroundColor", "#E8E8E8"}}));
    auto html = run(chart, "manage_text_boxes",
                    {{"action", "add"}, {"id", "note"}, {"text", "<b>Note</b>"}, {"leftXPercentage", 0}, {"topYPercentage", 0.5}});
    ASSERT_TRUE(html.ok()) << html.error();
    EXPECT_EQ(chart["textBoxes"][1]["text"], "<b>Note</b>") << "HTML is taken as it is";
    // The reported list has just the id, text and position of each box, in the order they were
    // added; width and background stay in the chart.
    EXPECT_EQ(html->details["text_boxes"],
              (Json::array({{{"id", "textbox-1"}, {"text", "<font>R&amp;D &lt; 5%<br>up 4x</font>"},
                             {"leftXPercentage", 0.62}, {"topYPercentage", 0.12}},
                            {{"id", "note"}, {"text", "<b>Note</b>"}, {"leftXPercentage", 0}, {"topYPercentage", 0.5}}})));

    // A box that starts at the right edge, at 1, has no room for any width. The update still
    // succeeds and only warns.
    auto moved = run(chart, "manage_text_boxes", {{"action", "update"}, {"id", "note"}, {"leftXPercentage", 1}, {"width", 400}});
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_THAT(moved->details["warnings"][0].get<std::string>(), HasSubstr("text box note reaches outside the chart"));

    // Later ops find a box by its id, so a second box with the same id is refused and does not
    // replace the first.
    auto duplicate = run(chart, "manage_text_boxes", {{"action", "add"}, {"id", "note"}, {"text", "x"}});
    ASSERT_FALSE(duplicate.ok());
    EXPECT_EQ(duplicate.error(), "the chart has a text box note already; update it, or add with another id");
    auto without_text = run(chart, "manage_text_boxes", {{"action", "add"}});
    ASSERT_FALSE(without_text.ok());
    EXPECT_EQ(without_text.error(), "manage_text_boxes add needs text");

    auto removed = run(chart, "manage_text_boxes", {{"action", "remove"}, {"id", "textbox-1"}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(removed->details["removed_id"], "textbox-1");
    // The count is taken after the removal: of the two boxes only "note" is left, and that is also
    // the one cleared below.
    EXPECT_EQ(removed->details["count"], 1);
    auto cleared = run(chart, "manage_text_boxes", {{"action", "clear"}});
    ASSERT_TRUE(cleared.ok()) << cleared.error();
    EXPECT_EQ(cleared->details["cleared"], 1);
    // The member goes with its last box, so no empty list stays in the document.
    EXPECT_FALSE(chart.contains("textBoxes"));
}

}  // namespace
