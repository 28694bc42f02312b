// export_chart_png and create_and_export_chart_png against a fake Hub.
#include "chart_tool_fixture.h"

#include <gmock/gmock.h>

namespace {

using core::Json;
using mcptest::ChartToolTest;
using testing::ElementsAre;

class ExportChartPng : public ChartToolTest {};

TEST_F(ExportChartPng, turns_presets_and_overrides_into_the_export_request) {
    const std::pair<Json, Json> cases[] = {
        {Json{{"preset", "fpa"}}, Json{{"background_color", "#FFFFFF"}, {"scale_factor", 3}}},
        {Json{{"preset", "slide-dark"}, {"scale_factor", 4}}, Json{{"background_color", "#0F172A"}, {"scale_factor", 4}}},
        {Json{{"preset", "investor"}, {"background_color", "#101010"}},
         Json{{"background_color", "#101010"}, {"scale_factor", 3}}},
        {Json{{"preset", "slide-light"}}, Json{{"background_color", "#FFFFFF"}, {"scale_factor", 2}}},
        {Json{{"preset", "board"}, {"scale_factor", 2.5}}, Json{{"background_color", "#FFFFFF"}, {"scale_factor", 2}}},
        // Letter case counts: no preset, nothing but the chart.
        {Json{{"preset", "SLIDE-DARK"}}, Json::object()},
        {Json{{"scale_factor", -1}, {"background_color", 5}}, Json::object()},
        {Json{{"scale_factor", 0}, {"file_path", ""}}, Json{{"file_path", ""}, {"scale_factor", 0}}},
        {Json{{"dimensions", nullptr}}, Json{{"dimensions", nullptr}}},
        {Json{{"dimensions", {{"width", 800}, {"height", 600}}}, {"file_path", "/tmp/a.png"}},
         Json{{"dimensions", {{"width", 800}, {"height", 600}}}, {"file_path", "/tmp/a.png"}}},
    };
    hub.expect("POST", "/mcp/export_png").repeatedly().reply(200, R"({"ok":true,"png_path":"/tmp/x.png"})");
    for (const auto& [extra, sent_extra] : cases) {
        Json arguments = extra;
        arguments["chart_ref"] = "chart-1";
        ASSERT_TRUE(run(mcp::tools::export_chart_png(client, arguments)).ok());
        Json expected = sent_extra;
        expected["window_label"] = "chart-1";
        EXPECT_EQ(sent().back(), "POST /mcp/export_png " + json(expected)) << extra.dump();
    }
}

TEST_F(ExportChartPng, writes_the_lines_the_answer_supports) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"ok":true,"png_path":"/h/e.png","width":1600,"height":900,"canvas_width":800,"canvas_height":450,"surface":"ce","note":"png_path is on the Hub/MCP machine, not in the browser"})",
         "chart_ref: ce:s\nstatus: exported\npng_path: /h/e.png\nnote: png_path is on the Hub/MCP machine, not in the "
         "browser\nwidth: 1600\nheight: 900\ncanvas_width: 800\ncanvas_height: 450"},
        {R"({"ok":true,"width":1600,"canvas_width":800,"canvas_height":450.5})",
         "chart_ref: ce:s\nstatus: exported\npng_path: "},
    };
    for (const auto& [answer, reply] : cases) {
        hub.expect("POST", "/mcp/export_png").reply(200, answer);
        EXPECT_EQ(run(mcp::tools::export_chart_png(client, Json{{"chart_ref", "ce:s"}})).value(), reply);
    }
    EXPECT_TRUE(hub.verify());
}

TEST_F(ExportChartPng, wraps_failures_with_advice_only_for_a_busy_chart) {
    const std::pair<std::pair<int, std::string>, std::string> cases[] = {
        {{408, "png export timed out"},
         "export of chart-1 failed: HTTP 408 Request Timeout from /mcp/export_png: png export timed out The chart is "
         "still rendering or already exporting: call wait_for_chart_ready on it, then retry once."},
        {{408, "chart chart-1 is still rendering after 20000 ms"},
         "export of chart-1 failed: HTTP 408 Request Timeout from /mcp/export_png: chart chart-1 is still rendering "
         "after 20000 ms The chart is still rendering or already exporting: call wait_for_chart_ready on it, then "
         "retry once."},
        {{500, "Timed Out"}, "export of chart-1 failed: HTTP 500 Internal Server Error from /mcp/export_png: Timed Out"},
        {{400, "file_path a.png: must be absolute"},
         "export of chart-1 failed: HTTP 400 Bad Request from /mcp/export_png: file_path a.png: must be absolute"},
    };
    for (const auto& [answer, error] : cases) {
        hub.expect("POST", "/mcp/export_png").reply(answer.first, answer.second);
        EXPECT_EQ(run(mcp::tools::export_chart_png(client, Json{{"chart_ref", "chart-1"}})).error(), error);
    }
    EXPECT_EQ(run(mcp::tools::export_chart_png(client, Json{{"chart_ref", 7}})).error(), "chart_ref is required.");
    EXPECT_TRUE(hub.verify());
}

class CreateAndExport : public ChartToolTest {
protected:
    void serve_window() {
        hub.expect("POST", "/mcp/chart_templates/resolve").reply(200, R"({"ok":true,"style":{}})");
        hub.expect("POST", "/mcp/create_async").reply(200, R"({"window_label":"chart-7"})");
        hub.expect("GET", "/mcp/wait_ready").repeatedly().reply(200, "{}");
    }
    Json spec() const {
        return Json{{"type", "Pie"}, {"categories", {"A", "B"}}, {"series", {{{"name", "Share"}, {"values", {60, 40}}}}}};
    }
};

TEST_F(CreateAndExport, creates_styles_and_exports_in_one_call) {
    serve_window();
    answer_ops({R"({"ok":true})", R"({"details":{"ready":true}})"});
    hub.expect("POST", "/mcp/export_png")
        .reply(200, R"({"ok":true,"png_path":"/tmp/p.png","width":1600,"height":1200,"canvas_width":800,"canvas_height":600})");
    Json arguments = spec();
    arguments["dimensions"] = {{"width", 800}, {"height", 600}};
    arguments["scale_factor"] = 2;
    arguments["background_color"] = 3;
    arguments["file_path"] = "/tmp/p.png";
    arguments["furniture"] = {{"legend", true}};
    arguments["ignore_template"] = false;
    auto reply = run(mcp::tools::create_and_export_chart_png(client, arguments));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, "chart_ref: chart-7\nstatus: exported\npng_path: /tmp/p.png\nwidth: 1600\nheight: 1200\n"
                      "canvas_width: 800\ncanvas_height: 600\n\nstyling:\n  furniture: applied");
    ASSERT_TRUE(hub.verify());
    EXPECT_THAT(sent(), ElementsAre(
        R"(POST /mcp/chart_templates/resolve {"name":null})", R"(POST /mcp/create_async {"show":false})",
        "GET /mcp/wait_ready?window_label=chart-7&timeout_ms=20000",
        R"(POST /mcp/op {"args":{"categories":["A","B"],"dimensions":{"height":600,"width":800},"series":[{"name":"Share","values":[60,40]}],"type":"pie"},"op":"create","window_label":"chart-7"})",
        "GET /mcp/wait_ready?window_label=chart-7&timeout_ms=20000",
        R"(POST /mcp/op {"args":{"legend":true},"defer_place":false,"op":"set_chart_furniture","window_label":"chart-7"})",
        R"(POST /mcp/export_png {"dimensions":{"height":600,"width":800},"file_path":"/tmp/p.png","scale_factor":2,"window_label":"chart-7"})"));
}

TEST_F(CreateAndExport, on_the_extension_takes_the_reference_the_create_answer_gives) {
    hub.expect("POST", "/mcp/create_async").reply(200, R"({"chart_ref":7,"window_label":"ce:s-9"})");
    auto refused = run(mcp::tools::create_and_export_chart_png(
        client, Json{{"surface", "CE"}, {"ignore_template", true}, {"chart_template", "Board"}, {"type", "pie"}}));
    EXPECT_EQ(refused.error(), "CE create_async did not return a chart_ref.");
    ASSERT_TRUE(hub.verify());
    EXPECT_THAT(sent(), ElementsAre(R"(POST /mcp/create_async {"semanticCreate":{"type":"pie"},"surface":"ce"})"));
}

TEST_F(CreateAndExport, a_failed_step_leaves_the_chart_unexported) {
    serve_window();
    answer_ops({R"({"ok":true})", R"({"details":{"ready":true}})"});
    hub.expect("POST", "/mcp/op").reply(500, "no such axis");
    hub.expect("POST", "/mcp/export_png").times(0);
    Json arguments = spec();
    arguments["setup"] = {{"donutHole", 0.5}};
    arguments["axes"] = Json::array({Json{{"axis", "x"}}});
    EXPECT_EQ(run(mcp::tools::create_and_export_chart_png(client, arguments)).error(),
              "chart_ref: chart-7\nstyling:\n  setup: applied\n  axes: FAILED (HTTP 500 Internal Server Error from "
              "/mcp/op: no such axis)\nstep 'axes' (configure_axes) failed: HTTP 500 Internal Server Error from "
              "/mcp/op: no such axis. Earlier steps were applied; fix this step and re-send only the remaining ones.\n"
              "note: the chart exists but was not exported.");
    EXPECT_TRUE(hub.verify());
}

TEST_F(CreateAndExport, without_styling_answers_the_export_alone) {
    serve_window();
    answer_ops({R"({"ok":true})"});
    hub.expect("POST", "/mcp/export_png").reply(400, "file_path x.png: must be absolute");
    Json arguments = spec();
    arguments["file_path"] = "x.png";
    EXPECT_EQ(run(mcp::tools::create_and_export_chart_png(client, arguments)).error(),
              "export of chart-7 failed: HTTP 400 Bad Request from /mcp/export_png: file_path x.png: must be absolute");
    EXPECT_TRUE(hub.verify());
}

}  // namespace
