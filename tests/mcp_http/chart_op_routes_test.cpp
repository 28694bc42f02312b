// The chart tools' ops through /mcp/op to a Hub chart window whose page is
// the stand-in: a blank window built by "create" (a recipe's worked example
// read from the MCP recipe index the Hub registers), styled, checked, and a
// refusal that leaves the chart as it was.
#include "chart_stand_in/chart_document.h"
#include "hub_fixture.h"
#include "mcp/recipes.h"

#include <gmock/gmock.h>

namespace {

using namespace mcp_http_test;
using testing::HasSubstr;

// Runs chart ops and checks both the reply and the chart they leave behind. Two tests go over
// HTTP: blank_window opens a hidden window and waits until it is ready, op posts to it, and
// chart_data_of reads the chart back. The last test skips HTTP and windows and applies the ops to
// a chart value in memory, which lets it go through the whole recipe index.
class ChartOpRoutes : public HubFixture {
protected:
    // Waits before returning, so a caller can send an op at once. A refused create is reported as
    // a failure here and the label may then be empty.
    std::string blank_window() {
        const Reply created = call("POST", "/mcp/create_async", Json{{"show", false}});
        EXPECT_EQ(created.status, 200) << created.body;
        const std::string label = created.json().value("window_label", "");
        wait_ready(label);
        return label;
    }

    Reply op(const std::string& label, std::string_view name, Json args) {
        // The label travels twice, outside as window_label and inside the arguments as chart_ref.
        // The arguments must be an object, since the member is set by name.
        args["chart_ref"] = label;
        return call("POST", "/mcp/op", Json{{"window_label", label}, {"op", name}, {"args", std::move(args)}});
    }
};

TEST_F(ChartOpRoutes, a_recipe_alone_builds_its_worked_example_in_a_window) {
    // The expected values are read from the record, so the test holds for whichever recipe comes
    // first.
    const Json& record = mcp::recipes::index().at(0);
    const std::string id = record["id"];
    const std::string label = blank_window();

    // Posted without the op helper, so the arguments hold no chart_ref and window_label alone has
    // to find the chart.
    const Reply created = call("POST", "/mcp/op", Json{{"window_label", label}, {"op", "create"}, {"args", {{"recipe", id}}}});
    ASSERT_EQ(created.status, 200) << created.body;
    const Json details = created.json()["details"];
    EXPECT_EQ(details["recipe"], id);
    EXPECT_EQ(details["used_example"], true);
    EXPECT_EQ(details["notes"], record["guidance"]);
    EXPECT_EQ(details["ready"], true);
    // A new chart is 4:3, so the window was asked to resize.
    EXPECT_EQ(created.json()["resized"]["window_width"], 800);
    // 800 / 4 * 3 = 600, which is the 4:3 shape.
    EXPECT_EQ(created.json()["resized"]["window_height"], 600);

    const Json chart = chart_data_of(label);
    EXPECT_EQ(chart["chartType"], record["type"]);
    EXPECT_EQ(chart["categories"], record["example"]["categories"]);
    // The first row of seriesData is the header, and its cell 0 comes before the categories, so
    // the first category sits in cell 1.
    EXPECT_EQ(chart["seriesData"][0][1], record["example"]["categories"][0]);
}

TEST_F(ChartOpRoutes, styling_checking_and_a_refusal_through_the_route) {
    const std::string label = blank_window();
    ASSERT_EQ(op(label, "create",
                 {{"type", "clusteredBar"}, {"categories", {"Q1", "Q2"}}, {"series", {{{"name", "EMEA"}, {"values", {1, 2}}}}}})
                  .status,
              200);

    const Reply styled = op(label, "set_chart_furniture", {{"dataLabels", true}, {"totals", true}});
    ASSERT_EQ(styled.status, 200) << styled.body;
    EXPECT_EQ(styled.json()["status"], "unsaved");
    EXPECT_EQ(styled.json()["details"]["ready"], true);
    // The combination is applied and answered with 200; the doubt is told as a warning.
    EXPECT_EQ(styled.json()["details"]["warnings"][0], "dataLabels and totals are both on: the values will look doubled");

    // The labels are already on from the call before, so this one changes nothing and is reported
    // as skipped.
    const Reply again = op(label, "set_chart_furniture", {{"dataLabels", true}});
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["details"]["skipped"], true);

    // Adding a box outside the chart is accepted; it is check_chart that reports it afterwards.
    const Reply box = op(label, "manage_text_boxes", {{"action", "add"}, {"text", "note"}, {"leftXPercentage", 1}});
    ASSERT_EQ(box.status, 200) << box.body;
    EXPECT_EQ(box.json()["details"]["id"], "textbox-1");
    const Reply checked = op(label, "check_chart", Json::object());
    ASSERT_EQ(checked.status, 200) << checked.body;
    EXPECT_EQ(checked.json()["details"]["ok"], false);
    EXPECT_EQ(checked.json()["details"]["issues"][0]["kind"], "textbox_outside");

    // The whole chart is kept for comparison, so a partly applied refusal would show. The chart
    // holds EMEA alone, and the message gives the position of the unknown name.
    const Json before = chart_data_of(label);
    const Reply refused = op(label, "style_series", {{"series", {{{"name", "LATAM"}, {"color", "#000000"}}}}});
    EXPECT_EQ(refused.status, 500);
    EXPECT_THAT(refused.body, HasSubstr("series[0].name names the series \"LATAM\""));
    EXPECT_EQ(chart_data_of(label), before);
}

TEST_F(ChartOpRoutes, every_recipe_builds_its_example_and_checks_clean) {
    for (const Json& record : mcp::recipes::index()) {
        const std::string id = record["id"];
        SCOPED_TRACE(id);
        // A fresh chart for each recipe, so that nothing left by the one before can affect the
        // check.
        Json chart = chart_stand_in::blank_chart();
        auto created = chart_stand_in::run_chart_op(chart, "create", Json{{"recipe", id}});
        ASSERT_TRUE(created.ok()) << created.error();
        EXPECT_EQ(chart["type"], record["type"]);
        auto checked = chart_stand_in::run_chart_op(chart, "check_chart", nullptr);
        ASSERT_TRUE(checked.ok()) << checked.error();
        EXPECT_EQ(checked->details["ok"], true) << checked->details.dump();
    }
}

}  // namespace
