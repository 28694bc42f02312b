// create_chart on its three surfaces against a fake Hub: the requests in
// order, and the reply lines or error texts.
#include "chart_png/png_builder.h"
#include "chart_tool_fixture.h"
#include "mcp/reply_lines.h"

#include <gmock/gmock.h>

namespace {

using core::Json;
using mcptest::ChartToolTest;
using testing::ElementsAre;

constexpr const char* kLabel = "chart-5f0c";
// The long wait, 20 seconds, follows the opening of the window and comes before the first
// operation on it.
const std::string kWait20 = std::string("GET /mcp/wait_ready?window_label=") + kLabel + "&timeout_ms=20000";
// The short wait, 5 seconds, comes last, after the styling steps, and decides the ready line of
// the reply.
const std::string kWait5 = std::string("GET /mcp/wait_ready?window_label=") + kLabel + "&timeout_ms=5000";
// Without a chart_template argument the lookup still happens, with a null name.
const std::string kResolveDefault = R"(POST /mcp/chart_templates/resolve {"name":null})";
const std::string kOpenHidden = R"(POST /mcp/create_async {"show":false})";

class CreateChart : public ChartToolTest {
protected:
    // The default answer carries an empty style, which adds no user_style to the create request. A
    // test that wants to see one passes its own answer.
    void serve_templates(const std::string& answer = R"({"ok":true,"style":{}})") {
        hub.expect("POST", "/mcp/chart_templates/resolve").reply(200, answer);
    }
    // The same answer serves both readiness waits, so a status other than 200 makes the window
    // look unready from the opening to the end.
    void serve_window(int ready_status = 200) {
        hub.expect("POST", "/mcp/create_async").reply(200, std::string(R"({"window_label":")") + kLabel + "\"}");
        hub.expect("GET", "/mcp/wait_ready").repeatedly().reply(ready_status, ready_status == 200 ? "{}" : "still rendering");
    }

    // The smallest arguments that pass the checks for a chart built from type, categories and
    // series. The extra braces around the series make an array of one object, as the expected
    // requests below show.
    Json sales() const {
        return Json{{"type", "line"}, {"categories", {"Q1", "Q2"}}, {"series", {{{"name", "Revenue"}, {"values", {1, 2}}}}}};
    }
};

TEST_F(CreateChart, makes_a_hidden_hub_window_styles_it_and_waits_briefly) {
    serve_templates(R"({"ok":true,"style":{"font":"Inter"}})");
    serve_window();
    // One answer for each operation in sending order: create, setup, furniture. The last one
    // reports skipped, which the reply words as "already in that state" instead of applied.
    answer_ops({R"({"details":null})", R"({"details":{"ready":true}})", R"({"details":{"skipped":true}})"});
    Json arguments = sales();
    arguments["type"] = "LINE";
    // Only the boolean true shows the window in these tests. The string "true" does not count, so
    // the expected request says show false.
    arguments["show"] = "true";
    arguments["furniture"] = {{"legend", true}};
    arguments["setup"] = {{"smooth", true}};
    // A file path has no effect here: it appears in none of the requests and the status stays
    // unsaved.
    arguments["file_path"] = "/tmp/ignored.png";
    auto reply = run(mcp::tools::create_chart(client, arguments));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, std::string("chart_ref: ") + kLabel + "\nwindow_label: " + kLabel +
                          "\nsurface: hubwindow\nstatus: unsaved\nstyling:\n  setup: applied\n"
                          "  furniture: skipped (already in that state)\nready: true");
    ASSERT_TRUE(hub.verify());
    // The list pins order as well as content: template, window, long wait, create, setup,
    // furniture, short wait. The bodies compare as plain text because the JSON keys are written in
    // sorted order. The template's style travels inside the create arguments as user_style, and
    // the type goes out as "line" although the caller wrote "LINE".
    EXPECT_THAT(sent(), ElementsAre(
        kResolveDefault, kOpenHidden, kWait20,
        std::string(R"(POST /mcp/op {"args":{"categories":["Q1","Q2"],"series":[{"name":"Revenue","values":[1,2]}],"type":"line","user_style":{"font":"Inter"}},"op":"create","window_label":")") + kLabel + "\"}",
        std::string(R"(POST /mcp/op {"args":{"smooth":true},"defer_place":false,"op":"setup_chart_type","window_label":")") + kLabel + "\"}",
        std::string(R"(POST /mcp/op {"args":{"legend":true},"defer_place":false,"op":"set_chart_furniture","window_label":")") + kLabel + "\"}",
        kWait5));
    // The caller's arguments are not touched.
    EXPECT_EQ(arguments["type"], "LINE");
}

TEST_F(CreateChart, reopens_a_document_in_a_shown_window_without_a_template) {
    // Both waits answer 408. Neither ends the call: the document is still sent after the first,
    // and the second only turns the last line into ready: false with advice to wait.
    serve_window(408);
    answer_ops({R"({"ok":true})"});
    const Json document{{"chartType", "pie"}};
    // A document carries its own look, so the chart_template given here causes no lookup, and
    // ignore_template changes nothing about that. The boolean show does reach the window request
    // this time.
    auto reply = run(mcp::tools::create_chart(
        client, Json{{"chart_data", document}, {"show", true}, {"chart_template", "Board"}, {"ignore_template", false}}));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, std::string("chart_ref: ") + kLabel + "\nwindow_label: " + kLabel +
                          "\nsurface: hubwindow\nstatus: unsaved\n"
                          "ready: false (still rendering \u2014 call wait_for_chart_ready before export/size checks)");
    ASSERT_TRUE(hub.verify());
    EXPECT_THAT(sent(), ElementsAre(
        R"(POST /mcp/create_async {"show":true})", kWait20,
        std::string(R"(POST /mcp/op {"args":{"chart_data":{"chartType":"pie"}},"op":"set_chart_data","window_label":")") + kLabel + "\"}",
        kWait5));
}

TEST_F(CreateChart, a_recipe_alone_builds_its_worked_example) {
    serve_templates();
    serve_window();
    // The recipe lines are built from the details of the create answer, not from the caller's
    // arguments, and stand between the status and the ready line.
    answer_ops({R"({"details":{"recipe":"pl-bridge","used_example":true,"notes":["Start from revenue"]}})"});
    auto reply = run(mcp::tools::create_chart(client, Json{{"recipe", "pl-bridge"}}));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, std::string("chart_ref: ") + kLabel + "\nwindow_label: " + kLabel +
                          "\nsurface: hubwindow\nstatus: unsaved\nrecipe: pl-bridge\n"
                          "recipe_data: worked example (pass categories and series to use your own)\n"
                          "recipe_note: Start from revenue\nready: true");
    EXPECT_TRUE(hub.verify());
}

TEST_F(CreateChart, a_failed_step_keeps_the_window_and_names_it) {
    serve_templates();
    serve_window();
    // The create operation takes this answer, so the error set up next meets the axes step.
    answer_ops({R"({"ok":true})"});
    hub.expect("POST", "/mcp/op").reply(500, "unknown axis");
    Json arguments = sales();
    arguments["axes"] = Json::array({Json{{"axis", "z"}}});
    auto reply = run(mcp::tools::create_chart(client, arguments));
    // The error text repeats the chart reference and the state reached, because the window
    // survives and the caller needs its label to re-send the failed step.
    EXPECT_EQ(reply.error(),
              std::string("chart_ref: ") + kLabel + "\nwindow_label: " + kLabel +
                  "\nsurface: hubwindow\nstatus: unsaved\nstyling:\n"
                  "  axes: FAILED (HTTP 500 Internal Server Error from /mcp/op: unknown axis)\nready: true\n"
                  "step 'axes' (configure_axes) failed: HTTP 500 Internal Server Error from /mcp/op: unknown axis. "
                  "Earlier steps were applied; fix this step and re-send only the remaining ones.");
    ASSERT_TRUE(hub.verify());
    // The short wait is made even after a failure, since the error text also carries a ready line.
    EXPECT_EQ(sent().back(), kWait5);
    // A Hub window is kept when a step fails, unlike a staged PowerPoint chart, which is closed.
    for (const auto& line : sent()) EXPECT_FALSE(line.starts_with("POST /mcp/close")) << line;
}

TEST_F(CreateChart, on_the_extension_waits_for_the_session_and_styles_it) {
    serve_templates();
    hub.expect("POST", "/mcp/create_async").reply(200, R"({"chart_ref":"ce:s-1","surface":"ce","status":"unsaved"})");
    // The wait for the session times out, yet the call goes on to the layout step and succeeds,
    // and the reply has no ready line.
    hub.expect("GET", "/mcp/wait_ready").reply(504, "CE chart did not become ready in time");
    // One answer is enough. On this surface the chart's content travels as semanticCreate within
    // create_async, so the layout step is the only operation.
    answer_ops({R"({"details":{"ready":true}})"});
    Json arguments = sales();
    arguments["surface"] = "CE";
    arguments["layout"] = {{"margin", 3}};
    auto reply = run(mcp::tools::create_chart(client, arguments));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, "chart_ref: ce:s-1\nsurface: ce\nstatus: unsaved\nstyling:\n  layout: applied\n"
                      "note: edit session on active Slides tab; Save from the extension to place on the slide");
    ASSERT_TRUE(hub.verify());
    // The session's chart_ref serves as the window label. Its colon is escaped as %3A in the query
    // string but stays as it is in the JSON body. No short wait follows the styling.
    EXPECT_THAT(sent(), ElementsAre(
        kResolveDefault,
        R"(POST /mcp/create_async {"semanticCreate":{"categories":["Q1","Q2"],"series":[{"name":"Revenue","values":[1,2]}],"type":"line"},"surface":"ce"})",
        "GET /mcp/wait_ready?window_label=ce%3As-1&timeout_ms=20000",
        R"(POST /mcp/op {"args":{"margin":3},"defer_place":false,"op":"set_layout","window_label":"ce:s-1"})"));
}

TEST_F(CreateChart, in_powerpoint_styles_the_staged_chart_then_places_it_once) {
    serve_templates();
    // This answer names the chart by window_label alone, while the failure tests below give only
    // chart_ref. Either one must be enough to address the staged chart.
    hub.expect("POST", "/mcp/create_async").reply(200, R"({"window_label":"pptx:p-1","status":"staging"})");
    answer_ops({R"({"details":{"ready":true}})", R"({"details":{"ready":true}})"});
    // The null presentation_id gets no line in the reply, whereas the other fields are printed and
    // the placement is written as compact JSON.
    hub.expect("POST", "/mcp/place_chart")
        .reply(200, R"({"ok":true,"object_id":"obj-7","presentation_id":null,"slide_id":"256","placement":{"left":10,"top":20}})");
    Json arguments = sales();
    arguments["surface"] = "pptx";
    arguments["presentation_id"] = "deck-1";
    arguments["house_style"] = {{"fontFamily", "Inter"}};
    // The value false is still a request to change something, so it goes out as a step of its own.
    arguments["furniture"] = {{"legend", false}};
    auto reply = run(mcp::tools::create_chart(client, arguments));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(*reply, "chart_ref: pptx:p-1\nsurface: pptx\nstyling:\n  house_style: applied\n  furniture: applied\n"
                      "status: placed\nobject_id: obj-7\nslide_id: 256\nplacement: {\"left\":10,\"top\":20}");
    ASSERT_TRUE(hub.verify());
    // Each styling step carries defer_place true, so that the chart is inserted by the single
    // place_chart at the end and not along the way. The connection id goes out as null when the
    // caller gives none.
    EXPECT_THAT(sent(), ElementsAre(
        kResolveDefault,
        R"(POST /mcp/create_async {"pptx_connection_id":null,"presentation_id":"deck-1","semanticCreate":{"categories":["Q1","Q2"],"series":[{"name":"Revenue","values":[1,2]}],"type":"line"},"surface":"pptx"})",
        R"(POST /mcp/op {"args":{"fontFamily":"Inter"},"defer_place":true,"op":"apply_house_style","window_label":"pptx:p-1"})",
        R"(POST /mcp/op {"args":{"legend":false},"defer_place":true,"op":"set_chart_furniture","window_label":"pptx:p-1"})",
        R"(POST /mcp/place_chart {"window_label":"pptx:p-1"})"));
}

TEST_F(CreateChart, in_powerpoint_a_failed_step_closes_the_staged_chart_once_and_places_nothing) {
    serve_templates();
    hub.expect("POST", "/mcp/create_async").reply(200, R"({"chart_ref":"pptx:p-2"})");
    answer_ops({R"({"details":{"ready":true}})"});
    // Setup takes the successful answer above and house_style, the next step, meets this error.
    // The layout asked for below would come later and has no answer prepared.
    hub.expect("POST", "/mcp/op").reply(500, "bad palette");
    hub.expect("POST", "/mcp/close").reply(500, "close PowerPoint chart failed");
    // Nothing may be inserted once a step has failed, so even one placement request breaks the
    // test.
    hub.expect("POST", "/mcp/place_chart").times(0);
    Json arguments = sales();
    arguments["surface"] = "pptx";
    arguments["setup"] = {{"smooth", true}};
    arguments["house_style"] = {{"palette", {"nope"}}};
    arguments["layout"] = {{"margin", 1}};
    auto reply = run(mcp::tools::create_chart(client, arguments));
    ASSERT_FALSE(reply.ok());
    const auto lines = mcp::reply_lines::split(reply.error());
    // Guards the index below: with fewer than two lines, size() - 2 would wrap around, since the
    // size is unsigned.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "cleanup: staged PowerPoint session closed; no chart was inserted");
    EXPECT_EQ(lines.back(),
              "step 'house_style' (apply_house_style) failed: HTTP 500 Internal Server Error from /mcp/op: bad palette. "
              "Earlier steps were applied; fix this step and re-send only the remaining ones.");
    EXPECT_TRUE(reply.error().starts_with("chart_ref: pptx:p-2\nsurface: pptx\nstatus: staging\nstyling:\n"
                                          "  setup: applied\n  house_style: FAILED ("));
    ASSERT_TRUE(hub.verify());
    const auto lines_sent = sent();
    EXPECT_EQ(lines_sent.back(), R"(POST /mcp/close {"window_label":"pptx:p-2"})");
    // The check above only shows that a close came last. Counting shows that there was no earlier
    // one and that the error answer to it led to no second attempt.
    EXPECT_EQ(std::count_if(lines_sent.begin(), lines_sent.end(),
                            [](const std::string& line) { return line.starts_with("POST /mcp/close"); }),
              1);
}

TEST_F(CreateChart, in_powerpoint_a_failed_placement_closes_the_staged_chart) {
    serve_templates();
    hub.expect("POST", "/mcp/create_async").reply(200, R"({"chart_ref":"pptx:p-3"})");
    // The chart is staged without styling steps, so the failure comes from the insertion itself.
    // The reply quotes the HTTP status and the Hub's text, and has no styling section.
    hub.expect("POST", "/mcp/place_chart").reply(502, "PowerPoint place_chart failed: slide is locked");
    hub.expect("POST", "/mcp/close").reply(200, R"({"ok":true})");
    Json arguments = sales();
    arguments["surface"] = "pptx";
    auto reply = run(mcp::tools::create_chart(client, arguments));
    EXPECT_EQ(reply.error(),
              "chart_ref: pptx:p-3\nsurface: pptx\nstatus: staging\nPowerPoint insertion failed: HTTP 502 Bad Gateway "
              "from /mcp/place_chart: PowerPoint place_chart failed: slide is locked. The staged session was closed.");
    EXPECT_TRUE(hub.verify());
}

TEST_F(CreateChart, refuses_arguments_that_describe_no_chart_or_two) {
    const std::string needs =
        "create_chart needs type, categories and series \u2014 or a recipe (see get_recipe), or chart_data / "
        "chart_data_path to reopen an existing chart.";
    const std::string half =
        "create_chart with a recipe takes categories and series together, or neither for the recipe's worked example.";
    const std::string both = "create_chart takes recipe or chart_data / chart_data_path, not both.";
    // A null chart_data and a recipe that is no string count as absent, so those cases get the
    // general message. For categories and series the key itself counts: a null series without
    // categories is refused as half a pair instead of building the worked example. Giving both a
    // recipe and a document is reported ahead of the unsuitable surface, and the surface appears
    // in lower case in its message.
    const std::pair<Json, std::string> cases[] = {
        {Json{{"type", "line"}, {"categories", {"a"}}}, needs},
        {Json{{"chart_data", nullptr}, {"type", "line"}}, needs},
        {Json{{"recipe", 7}, {"categories", {"a"}}, {"series", Json::array()}}, needs},
        {Json{{"recipe", "pl-bridge"}, {"categories", {"a"}}}, half},
        {Json{{"recipe", "pl-bridge"}, {"series", nullptr}}, half},
        {Json{{"recipe", "pl-bridge"}, {"chart_data", Json::object()}, {"surface", "ce"}}, both},
        {Json{{"chart_data", Json::object()}, {"surface", "PPTX"}},
         "chart_data on create_chart opens a Hub window (surface hubwindow). For surface pptx, create the chart and "
         "then call set_chart_data on it."},
        {Json{{"chart_data", "{}"}}, "chart_data must be a chartData object."},
    };
    // A semantic create looks its template up before the checks; a document never.
    hub.expect("POST", "/mcp/chart_templates/resolve").repeatedly().reply(200, R"({"ok":true,"style":{}})");
    for (const auto& [arguments, error] : cases) {
        EXPECT_EQ(run(mcp::tools::create_chart(client, arguments)).error(), error) << arguments.dump();
    }
    // rfind with position 0 can match only at the start, so this is a prefix test. Every request
    // sent must be a template lookup, which means that no refused call opened a window or a
    // session.
    for (const auto& line : sent()) EXPECT_EQ(line.rfind("POST /mcp/chart_templates/resolve", 0), 0u) << line;
}

TEST_F(CreateChart, a_template_lookup_that_fails_ends_the_call_before_any_chart) {
    // Both answers arrive with HTTP 200, so the ok field in the body decides. The Hub's own error
    // text is passed on word for word, and a fixed sentence stands in when it gives none.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"ok":false,"error":"No chart template \"Board\". Hub has ."})", "No chart template \"Board\". Hub has ."},
        {R"({"ok":false})", "Chart template lookup failed."},
    };
    for (const auto& [answer, error] : cases) {
        // Matching the body checks that the name is forwarded as the caller wrote it. Each round
        // adds one expectation for its one lookup.
        hub.expect("POST", "/mcp/chart_templates/resolve").body(R"({"name":"Board"})").reply(200, answer);
        Json arguments = sales();
        arguments["chart_template"] = "Board";
        EXPECT_EQ(run(mcp::tools::create_chart(client, arguments)).error(), error);
    }
    EXPECT_TRUE(hub.verify());
}

TEST_F(CreateChart, answers_the_port_discovery_text_when_no_hub_runs_even_for_bad_arguments) {
    // An empty port file leaves the client with no Hub to find. The arguments lack categories and
    // series as well, so the expected text shows that discovery comes before the argument checks.
    hubtest::write_file(home.home() / "mcp-port", "");
    auto reply = run(mcp::tools::create_chart(client, Json{{"type", "line"}}));
    EXPECT_TRUE(reply.error().starts_with("Hub is not running and auto-launch is disabled")) << reply.error();
}

TEST_F(CreateChart, reopens_a_chart_png_exported_earlier) {
    hubtest::TempDir dir;
    // The picture must give back this document unchanged, because the request below is compared
    // with its serialised form.
    const Json document{{"chartType", "line"}, {"seriesData", {{"", "Revenue"}, {"Q1", 1}}}};
    hubtest::write_file(dir / "chart.png", hubtest::chart_png(hubtest::v1_payload(document.dump())));
    serve_window();
    answer_ops({R"({"ok":true})"});
    auto reply = run(mcp::tools::create_chart(client, Json{{"chart_data_path", (dir / "chart.png").string()}}));
    ASSERT_TRUE(reply.ok()) << reply.error();
    // Asserted before indexing, since the third request is there only if the expected calls were
    // made.
    ASSERT_TRUE(hub.verify());
    // Index 2 is the first operation: the window request and the long wait come before it, and no
    // template lookup shifts the count.
    EXPECT_EQ(sent()[2], std::string("POST /mcp/op {\"args\":{\"chart_data\":") + json(document) +
                             R"(},"op":"set_chart_data","window_label":")" + kLabel + "\"}");
}

// These tests call open_ready_window directly, without the argument handling of create_chart
// around it.
class OpenReadyWindow : public ChartToolTest {};

TEST_F(OpenReadyWindow, without_a_label_sends_no_readiness_wait) {
    // The label is a number, not a string, so it counts as missing although the request itself
    // succeeded.
    hub.expect("POST", "/mcp/create_async").reply(200, R"({"window_label":7})");
    EXPECT_EQ(run(mcp::tools::open_ready_window(client, port, false)).error(), "create_async did not return a window_label.");
    ASSERT_TRUE(hub.verify());
    // The only request is the one that opens the window. Without a usable label there is nothing
    // to wait for, so the call ends there.
    EXPECT_EQ(sent().size(), 1u);
}

}  // namespace
