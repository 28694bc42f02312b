// Single chart ops and batches of them against a fake Hub: what is sent to
// /mcp/op, and the lines the agent reads of the answers.
#include "chart_tool_fixture.h"

#include <gmock/gmock.h>

namespace {

using core::Json;
using mcptest::ChartToolTest;
using testing::ElementsAre;

class ChartOps : public ChartToolTest {};

TEST_F(ChartOps, write_replies_read_the_report_of_the_op) {
    struct Case {
        std::string chart_ref;
        std::string op;
        Json arguments;
        Json answer;
        std::vector<std::string> lines;
    };
    const std::string not_saved = "note: not saved to disk (use save_chart to persist)";
    const std::string not_written =
        "note: not written to the presentation yet (save_chart writes this chart; update_presentation writes several "
        "in one save)";
    const Case cases[] = {
        {"chart-1", "style_series", Json::object(), Json{{"details", {{"ready", true}, {"warnings", {"w1", 2}}}}},
         {"chart_ref: chart-1", "status: applied", not_saved, "ready: true", "warning: w1",
          R"(details_json: {"ready":true,"warnings":["w1",2]})"}},
        // Skipped wins over the changes not applied.
        {"pptx:s1", "format_numbers", Json::object(),
         Json{{"details", {{"skipped", true}, {"not_applied", 3}, {"reason", "same format"}}}},
         {"chart_ref: pptx:s1", "status: skipped", not_saved, "reason: same format",
          R"(details_json: {"not_applied":3,"reason":"same format","skipped":true})"}},
        {"gslides:d/s/i", "configure_axes", Json::object(), Json{{"details", {{"not_applied", 2}, {"ready", false}}}},
         {"chart_ref: gslides:d/s/i", "status: partially applied (see the not applied warnings)", not_written,
          "ready: false (resize still settling \u2014 call wait_for_chart_ready before export/size checks)",
          R"(details_json: {"not_applied":2,"ready":false})"}},
        {" pptx-file:f/1/2 ", "manage_axis_breaks", Json::object(), Json{{"details", {{"not_applied", 2.0}}}},
         {"chart_ref:  pptx-file:f/1/2 ", "status: applied", not_written, R"(details_json: {"not_applied":2.0})"}},
        // No report at all is no error: the lines that need none.
        {"chart-2", "set_chart_furniture", Json::object(), Json{{"ok", true}},
         {"chart_ref: chart-2", "status: applied", not_saved}},
        {"chart-3", "edit", Json{{"canvas", {{"width", 800}, {"height", 600}}}, {"aspectPreset", "16:9"}},
         Json{{"details", Json::object()},
              {"resized", {{"window_width", 1200}, {"window_height", 812.5}, {"note", "canvas is chart content size"}}}},
         {"chart_ref: chart-3", "status: applied", not_saved, "requested_canvas_width: 800",
          "requested_canvas_height: 600", "aspect_preset: 16:9", "window_width: 1200", "window_height: 812.5",
          "note: window includes Hub chrome; call wait_for_chart_ready before export/size checks",
          "resize_note: canvas is chart content size", "details_json: {}"}},
        // A canvas that is not an object hides the dimensions; a fraction is no size.
        {"chart-4", "set_layout", Json{{"canvas", "wide"}, {"dimensions", {{"width", 1}, {"height", 1}}}},
         Json{{"details", nullptr}}, {"chart_ref: chart-4", "status: applied", not_saved}},
        {"chart-5", "set_layout", Json{{"dimensions", {{"width", 800}, {"height", 600.5}}}}, Json::object(),
         {"chart_ref: chart-5", "status: applied", not_saved}},
        {"chart-6", "manage_text_boxes", Json::object(),
         Json{{"details",
               {{"id", "tb-1"},
                {"count", 2},
                {"cleared", 3},
                {"text_boxes",
                 {{{"id", "tb-1"}, {"text", "Peak \"Q3\"\n"}, {"leftXPercentage", 12.5}, {"topYPercentage", 40}},
                  {{"leftXPercentage", 5}}}}}}},
         {"chart_ref: chart-6", "status: applied", not_saved, "id: tb-1", "count: 2", "cleared: 3", "text_boxes:",
          R"(  - id=tb-1 @ (12.500,40.000) text="Peak \"Q3\"\n")", R"(  - id=? text="")",
          R"(details_json: {"cleared":3,"count":2,"id":"tb-1","text_boxes":[{"id":"tb-1","leftXPercentage":12.5,"text":"Peak \"Q3\"\n","topYPercentage":40},{"leftXPercentage":5}]})"}},
        {"ce:abc", "manage_annotations", Json::object(),
         Json{{"details",
               {{"removed_id", "a-1"},
                {"cleared", true},
                {"count", -1},
                {"annotations",
                 {{{"id", "a-2"}, {"kind", "line"}, {"value", "Q3"}}, {{"id", "a-3"}, {"value", nullptr}}}}}}},
         {"chart_ref: ce:abc", "status: applied",
          "note: edit session on the Slides tab; Save from the Chrome extension to place it on the slide",
          "removed_id: a-1", "cleared: true", "annotations:", R"(  - id=a-2 kind=line value="Q3")",
          "  - id=a-3 kind=?",
          R"(details_json: {"annotations":[{"id":"a-2","kind":"line","value":"Q3"},{"id":"a-3","value":null}],"cleared":true,"count":-1,"removed_id":"a-1"})"}},
    };
    for (const auto& c : cases) hub.expect("POST", "/mcp/op").reply(200, json(c.answer));
    for (const auto& c : cases) {
        auto reply = run(mcp::tools::run_op_on(client, port, c.chart_ref, c.op, c.arguments));
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(*reply, fmt::format("{}", fmt::join(c.lines, "\n"))) << c.chart_ref;
    }
    ASSERT_TRUE(hub.verify());
    EXPECT_EQ(sent()[0],
              R"(POST /mcp/op {"args":{},"defer_place":false,"op":"style_series","window_label":"chart-1"})");
    EXPECT_EQ(sent()[3], R"(POST /mcp/op {"args":{},"defer_place":false,"op":"manage_axis_breaks","window_label":" pptx-file:f/1/2 "})");
}

TEST_F(ChartOps, read_ops_answer_the_report_as_json) {
    answer_ops({R"({"details":{"z":1,"a":{"y":[1,2],"b":null}}})", R"({"details":{}})", R"({"details":null})",
                R"({"ok":true})"});
    EXPECT_EQ(run(mcp::tools::run_op_on(client, port, "chart-1", "get_chart_state", Json::object())).value(),
              "{\n  \"a\": {\n    \"b\": null,\n    \"y\": [\n      1,\n      2\n    ]\n  },\n  \"z\": 1\n}");
    EXPECT_EQ(run(mcp::tools::run_op_on(client, port, "chart-1", "check_chart", Json::object())).value(), "{}");
    for (const char* op : {"get_chart_layout", "explain_label_placement"}) {
        EXPECT_EQ(run(mcp::tools::run_op_on(client, port, "chart-1", op, Json::object())).error(),
                  std::string(op) + " returned no data (is the chart rendered? call wait_for_chart_ready).");
    }
    EXPECT_TRUE(hub.verify());
}

TEST_F(ChartOps, run_op_names_the_op_and_passes_hub_refusals_on) {
    hub.expect("POST", "/mcp/op").reply(200, R"({"details":{"ready":true}})");
    hub.expect("POST", "/mcp/op").reply(404, "window not found");
    auto edited = run(mcp::tools::run_op(client, "edit_chart", Json{{"chart_ref", "chart-9"}, {"type", "DONUT"}}));
    ASSERT_TRUE(edited.ok()) << edited.error();
    auto missing = run(mcp::tools::run_op(client, "set_layout", Json{{"chart_ref", "gdocs:doc/img"}}));
    EXPECT_EQ(missing.error(), "HTTP 404 Not Found from /mcp/op: window not found");
    EXPECT_EQ(run(mcp::tools::run_op(client, "set_layout", Json{{"chart_ref", 5}})).error(), "chart_ref is required.");
    ASSERT_TRUE(hub.verify());
    EXPECT_THAT(sent(), ElementsAre(R"(POST /mcp/op {"args":{"chart_ref":"chart-9","type":"donut"},"defer_place":false,"op":"edit","window_label":"chart-9"})",
                                    R"(POST /mcp/op {"args":{"chart_ref":"gdocs:doc/img"},"defer_place":false,"op":"set_layout","window_label":"gdocs:doc/img"})"));
}

TEST(OpSteps, turn_batch_entries_into_steps_or_name_the_first_bad_one) {
    const std::string batchable =
        "edit_chart, format_numbers, set_chart_furniture, configure_axes, apply_house_style, style_series, "
        "setup_chart_type, manage_annotations, manage_axis_breaks, manage_text_boxes, set_layout";
    const std::pair<Json, std::string> refusals[] = {
        {Json::array({Json{{"tool", "set_chart_furniture"}, {"args", Json::object()}}, Json{{"args", Json::object()}}}),
         "ops[1] is missing `tool`. Expected one of: " + batchable + "."},
        {Json::array({"style_series"}), "ops[0] is missing `tool`. Expected one of: " + batchable + "."},
        {Json::array({Json{{"tool", "get_chart_state"}}}),
         "ops[0].tool 'get_chart_state' cannot be batched. Batchable tools: " + batchable +
             ". Read-only tools (get_chart_state, get_chart_layout, check_chart) and create/export tools are called "
             "directly."},
        {Json::array({Json{{"tool", "set_chart_data"}}}),
         "ops[0].tool 'set_chart_data' cannot be batched. New data in a step is edit_chart with categories + series. "
         "Batchable tools: " +
             batchable +
             ". Read-only tools (get_chart_state, get_chart_layout, check_chart) and create/export tools are called "
             "directly."},
        {Json::array({Json{{"tool", "set_layout"}, {"args", Json::array()}}}), "ops[0].args must be an object."},
        {Json::array({Json{{"tool", "style_series"}, {"args", {{"series", Json::array()}, {"colour", "#fff"}}}}}),
         "ops[0]: [style_series] unknown argument \"colour\"."},
    };
    for (const auto& [entries, error] : refusals) {
        auto steps = mcp::tools::op_steps(entries, "ops");
        ASSERT_FALSE(steps.ok()) << entries.dump();
        EXPECT_TRUE(steps.error().starts_with(error)) << steps.error() << " for " << entries.dump();
    }

    auto steps = mcp::tools::op_steps(
        Json::array({Json{{"tool", "edit_chart"}, {"args", {{"type", "Line"}}}}, Json{{"tool", "set_chart_furniture"}}}),
        "edits[2].ops");
    ASSERT_TRUE(steps.ok()) << steps.error();
    ASSERT_EQ(steps->size(), 2u);
    EXPECT_EQ((*steps)[0].label, "0:edit_chart");
    EXPECT_EQ((*steps)[0].op, "edit");
    EXPECT_EQ((*steps)[0].args, (Json{{"type", "line"}}));
    EXPECT_EQ((*steps)[1].label, "1:set_chart_furniture");
    EXPECT_EQ((*steps)[1].args, Json::object());
    EXPECT_TRUE(mcp::tools::op_steps(Json::array({Json{{"tool", "bogus"}}}), "edits[2].ops")
                    .error()
                    .starts_with("edits[2].ops[0].tool 'bogus' cannot be batched."));
}

TEST(OpSteps, check_batch_entries_against_the_limits_written_into_the_catalog) {
    const Json too_big{{"title", {{"fontSize", 200}}}};
    auto batch = mcp::tools::op_steps(Json::array({Json{{"tool", "apply_house_style"}, {"args", too_big}}}), "ops");
    ASSERT_FALSE(batch.ok());
    EXPECT_TRUE(batch.error().starts_with("ops[0]: [apply_house_style] argument \"title.fontSize\" must be <= 48"))
        << batch.error();
    // The same value in a creation's house_style section is the chart's to judge.
    EXPECT_EQ(mcp::tools::styling_steps(Json{{"house_style", too_big}}).size(), 1u);
}

TEST(StylingSteps, follow_the_fixed_order_whatever_the_key_order) {
    const Json request = Json::parse(R"({
        "layout": {"margin": 4},
        "text_boxes": [{"text": "a"}, 3, {"text": "b", "action": "update"}],
        "annotations": [{"kind": "line"}, {"action": "remove", "id": "a1"}],
        "number_formats": [{"target": "values"}],
        "furniture": {"legend": true},
        "axis_breaks": [7, {"axis": "value"}, {"axis": "value", "action": "clear"}],
        "axes": [{"axis": "value"}],
        "style_series": [],
        "house_style": {"palette": ["#000000"]},
        "setup": {"stacking": "none"},
        "type": "line"
    })");
    std::vector<std::string> got;
    for (const auto& step : mcp::tools::styling_steps(request)) got.push_back(step.label + " " + step.op + " " + step.args.dump());
    EXPECT_THAT(got, ElementsAre(R"(setup setup_chart_type {"stacking":"none"})",
                                 R"(house_style apply_house_style {"palette":["#000000"]})",
                                 R"(style_series style_series {"series":[]})",
                                 R"(axes configure_axes {"axes":[{"axis":"value"}]})",
                                 R"(axis_breaks[0] manage_axis_breaks {"axis":"value","action":"add"})",
                                 R"(axis_breaks[1] manage_axis_breaks {"axis":"value","action":"clear"})",
                                 R"(furniture set_chart_furniture {"legend":true})",
                                 R"(number_formats[0] format_numbers {"target":"values"})",
                                 R"(annotations[0] manage_annotations {"kind":"line","action":"add"})",
                                 R"(annotations[1] manage_annotations {"action":"remove","id":"a1"})",
                                 R"(text_boxes[0] manage_text_boxes {"text":"a","action":"add"})",
                                 R"(text_boxes[1] manage_text_boxes {"text":"b","action":"update"})",
                                 R"(layout set_layout {"margin":4})"));
    // Sections of another shape are passed over.
    const Json wrong{{"style_series", Json::object()}, {"axes", Json::object()}, {"furniture", Json::array()},
                     {"axis_breaks", Json::array()}, {"setup", "pie"}};
    EXPECT_TRUE(mcp::tools::styling_steps(wrong).empty());
}

class RunSteps : public ChartToolTest {};

TEST_F(RunSteps, write_one_line_per_step_and_stop_at_the_first_real_failure) {
    answer_ops({R"({"details":{"ready":true,"warnings":["palette shortened"]}})",
                R"({"details":{"skipped":true}})",
                R"({"details":{"skipped":true,"reason":"legend already shown"}})",
                R"({"details":{"not_applied":1,"ready":true}})",
                R"({"details":{"id":"tb-7"}})"});
    hub.expect("POST", "/mcp/op").reply(422, "style_series produced no changes");
    hub.expect("POST", "/mcp/op").reply(500, "axis index 4 out of range");
    const auto step = [](std::string label, Json args) { return mcp::tools::OpStep{label, "style_series", args}; };
    std::vector<mcp::tools::OpStep> steps{
        step("a", {{"x", 1}}), step("b", {{"x", 1}}), step("c", {{"x", 1}}), step("d", {{"x", 1}}),
        step("e", Json::object()), step("f", {{"x", 1}}), step("g", {{"x", 1}}), step("h", {{"x", 1}}),
        step("i", {{"x", 1}})};
    auto run_result = run(mcp::tools::run_steps(client, port, "chart-1", std::move(steps)));
    ASSERT_TRUE(run_result.ok());
    EXPECT_THAT(run_result->lines,
                ElementsAre("  a: applied", "    warning: palette shortened", "  b: skipped (already in that state)",
                            "  c: skipped (legend already shown)", "  d: partially applied",
                            "  e: skipped (no fields provided)", "  f: applied (id: tb-7) [render pending]",
                            "  g: skipped (HTTP 422 Unprocessable Content from /mcp/op: style_series produced no changes)",
                            "  h: FAILED (HTTP 500 Internal Server Error from /mcp/op: axis index 4 out of range)"));
    EXPECT_EQ(run_result->failure,
              "step 'h' (style_series) failed: HTTP 500 Internal Server Error from /mcp/op: axis index 4 out of range. "
              "Earlier steps were applied; fix this step and re-send only the remaining ones.");
    EXPECT_TRUE(hub.verify());
    EXPECT_EQ(sent().size(), 7u);
}

class ApplyChartOps : public ChartToolTest {};

TEST_F(ApplyChartOps, reports_how_many_of_the_steps_were_applied) {
    answer_ops({R"({"details":{"ready":true}})", R"({"details":{"ready":true}})", R"({"details":{"ready":true}})"});
    const Json ops = Json::parse(R"([
        {"tool": "style_series", "args": {"series": [{"index": 0, "color": "#112233"}]}},
        {"tool": "set_chart_furniture", "args": {"legend": true}},
        {"tool": "edit_chart", "args": {"type": "PIE"}}
    ])");
    auto reply = run(mcp::tools::apply_chart_ops(client, Json{{"chart_ref", "chart-1"}, {"ops", ops}}));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply,
              "chart_ref: chart-1\nsteps: 3/3 applied\n  0:style_series: applied\n  1:set_chart_furniture: applied\n"
              "  2:edit_chart: applied\nnote: not saved to disk (use save_chart to persist)");
    ASSERT_TRUE(hub.verify());
    EXPECT_THAT(sent(), ElementsAre(
        R"(POST /mcp/op {"args":{"series":[{"color":"#112233","index":0}]},"defer_place":false,"op":"style_series","window_label":"chart-1"})",
        R"(POST /mcp/op {"args":{"legend":true},"defer_place":false,"op":"set_chart_furniture","window_label":"chart-1"})",
        R"(POST /mcp/op {"args":{"type":"pie"},"defer_place":false,"op":"edit","window_label":"chart-1"})"));
}

TEST_F(ApplyChartOps, stops_at_a_failed_step_and_says_what_to_re_send) {
    hub.expect("POST", "/mcp/op").reply(200, R"({"details":{"ready":true}})");
    hub.expect("POST", "/mcp/op").reply(500, "unknown series 9");
    const Json ops = Json::parse(R"([
        {"tool": "set_chart_furniture", "args": {"legend": true}},
        {"tool": "style_series", "args": {"series": [{"index": 9}]}},
        {"tool": "set_layout", "args": {"aspectPreset": "wide"}}
    ])");
    auto reply = run(mcp::tools::apply_chart_ops(client, Json{{"chart_ref", "pptx-file:f/2/3"}, {"ops", ops}}));
    EXPECT_EQ(reply.error(),
              "chart_ref: pptx-file:f/2/3\nsteps: 1/3 applied\n  0:set_chart_furniture: applied\n"
              "  1:style_series: FAILED (HTTP 500 Internal Server Error from /mcp/op: unknown series 9)\n"
              "note: not written to the presentation yet (save_chart writes this chart; update_presentation writes "
              "several in one save)\n"
              "step '1:style_series' (style_series) failed: HTTP 500 Internal Server Error from /mcp/op: unknown series "
              "9. Earlier steps were applied; fix this step and re-send only the remaining ones.");
    EXPECT_TRUE(hub.verify());
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(ApplyChartOps, refuses_a_bad_batch_before_any_request) {
    const std::string empty =
        "apply_chart_ops requires a non-empty ops array. Each entry is { tool, args } where tool is one of: edit_chart, "
        "format_numbers, set_chart_furniture, configure_axes, apply_house_style, style_series, setup_chart_type, "
        "manage_annotations, manage_axis_breaks, manage_text_boxes, set_layout.";
    const std::pair<Json, std::string> cases[] = {
        {Json{{"chart_ref", "chart-1"}, {"ops", Json::array()}}, empty},
        {Json{{"chart_ref", "chart-1"}}, empty},
        {Json{{"chart_ref", "chart-1"}, {"ops", Json::object()}}, empty},
        {Json{{"ops", Json::array({Json{{"tool", "set_layout"}}})}}, "chart_ref is required."},
        {Json{{"chart_ref", "chart-1"}, {"ops", Json::array({Json{{"tool", "check_chart"}}})}},
         "ops[0].tool 'check_chart' cannot be batched."},
    };
    for (const auto& [arguments, error] : cases) {
        auto reply = run(mcp::tools::apply_chart_ops(client, arguments));
        ASSERT_FALSE(reply.ok());
        EXPECT_TRUE(reply.error().starts_with(error)) << reply.error();
    }
    EXPECT_TRUE(sent().empty());
}

}  // namespace
