// The chart page in a headless Hub: it boots from its payload, answers every
// request it receives with the report the Hub waits for, and every report
// says what it did.
#include "chart_stand_in/chart_page.h"

#include "chart_stand_in/chart_document.h"
#include "chart_stand_in/chart_picture.h"
#include "chart_png/chart_png.h"
#include "core/files.h"
#include "crypto/crypto.h"
#include "page_fixture.h"
#include "png_reading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace chart_stand_in_test;
using testing::HasSubstr;

// Keeps the order and the repeats of the calls, so comparing the result checks the sequence and
// the number of calls at once.
std::vector<std::string> names(const std::vector<Call>& calls) {
    std::vector<std::string> found;
    for (const auto& call : calls) found.push_back(call.command);
    return found;
}

// The chart data inside the PNG a page sent as base64.
Json chart_in(const Json& png_base64) {
    // The helper returns a value, so it cannot use the ASSERT macros, which return nothing. It
    // records the failure with EXPECT and returns JSON null, which then also fails the caller's
    // comparison with a real chart.
    auto bytes = crypto::base64_decode(png_base64.get<std::string>());
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    if (!bytes) return nullptr;
    auto data = chart_png::extract_chart_data_from_png_bytes(*bytes);
    EXPECT_TRUE(data.ok()) << data.error();
    // There are two layers to check: the read can fail, or it can succeed on a PNG without chart
    // data. The second case adds no failure here and shows up as null at the caller.
    if (!data || !data->has_value()) return nullptr;
    return **data;
}

Json op_request(const std::string& op, Json args, const std::string& id) {
    return Json{{"args", std::move(args)}, {"op", op}, {"requestId", id}};
}

// Fields that are not passed go out as explicit nulls and not as missing keys, so the page has to
// treat a null size, scale or background as "not given".
Json export_request(const std::string& id, Json file_path, Json dimensions = nullptr, Json scale = nullptr,
                    Json background = nullptr) {
    return Json{{"backgroundColor", std::move(background)},
                {"dimensions", std::move(dimensions)},
                {"filePath", std::move(file_path)},
                {"requestId", id},
                {"scaleFactor", std::move(scale)}};
}

TEST_F(ChartPageTest, boots_from_its_payload_and_reports_that_chart_ready) {
    struct Case {
        std::string name;
        std::string label;
        // Empty stands for a window opened with no payload at all, as opposed to a payload whose
        // "initialCd" is null; both must end in the blank chart.
        std::optional<Json> payload;
        Json chart;
        Json file_path;
    };
    // The rows cover the fallbacks: a path of nothing but white space is reported as null, and
    // chart data that is an array and not an object gives way to the blank chart. An unreadable
    // "documentCreatedAt" does not stop the boot.
    const std::vector<Case> cases{
        {"a chart opened from a file", "chart-11111111-1111-4111-8111-111111111111",
         Json{{"initialCd", sales_chart()},
              {"initialFilePath", "/charts/Sales.png"},
              {"documentCreatedAt", "2026-03-07T09:05:01.250+00:00"}},
         sales_chart(), "/charts/Sales.png"},
        {"a new chart", "chart-22222222-2222-4222-8222-222222222222",
         Json{{"initialCd", nullptr},
              {"initialFilePath", nullptr},
              {"documentCreatedAt", "2026-03-07T09:05:01+00:00"},
              {"useChartDefaults", true}},
         chart_stand_in::blank_chart(), nullptr},
        {"a window opened without a payload", "chart-33333333-3333-4333-8333-333333333333", std::nullopt,
         chart_stand_in::blank_chart(), nullptr},
        // A chart that comes with the window is reported exactly as given.
        {"a hidden renderer with a blank path", kRenderer,
         Json{{"initialCd", sales_chart()}, {"initialFilePath", " \t"}, {"documentCreatedAt", "x"}},
         sales_chart(), nullptr},
        {"chart data that is no chart", "chart-44444444-4444-4444-8444-444444444444",
         Json{{"initialCd", {1, 2}}, {"initialFilePath", nullptr}, {"documentCreatedAt", "x"}},
         chart_stand_in::blank_chart(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row opens a window under its own label, because the calls are picked out by label
        // and the hub keeps those of the earlier rows.
        open_chart(c.label, c.payload);
        ASSERT_TRUE(shell.settle());
        const auto calls = hub.calls_from(c.label);
        // The order is part of the contract: the page fetches its payload first and says it is
        // ready last, after the window state and the chart data have been reported.
        ASSERT_EQ(names(calls), (std::vector<std::string>{"get_window_boot", "patch_window_state",
                                                          "report_mcp_chart_data", "report_mcp_chart_ready"}));
        EXPECT_EQ(calls[1].args, (Json{{"filePath", c.file_path}, {"isDirty", false}}));
        EXPECT_EQ(calls[2].args, (Json{{"chartData", c.chart}}));
        EXPECT_EQ(calls[3].args, (Json{{"ready", true}}));
    }
}

TEST_F(ChartPageTest, only_chart_and_renderer_windows_get_a_chart_page) {
    const auto factory = chart_stand_in::chart_page_factory();
    for (const std::string& label : {kChart, kRenderer}) {
        platform::WindowOptions options;
        options.label = label;
        EXPECT_NE(factory(options), nullptr) << label;
    }
    // The bare label "chart" is in the list to show that sharing the word with the chart windows
    // does not earn a page.
    for (const char* label : {"popover-control-panel-1", "presenter", "main", "chart"}) {
        platform::WindowOptions options;
        options.label = label;
        EXPECT_EQ(factory(options), nullptr) << label;
        // The window itself must still open; a null from the factory means it gets no chart page,
        // not that it is refused.
        ASSERT_TRUE(shell.create_window(options).ok());
    }
    ASSERT_TRUE(shell.settle());
    // The streamed message is evaluated when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(hub.calls().empty()) << "no page called " << hub.calls().front().command;
}

TEST_F(ChartPageTest, runs_an_op_and_reports_the_changed_chart_before_the_result) {
    open_chart(kChart, Json{{"initialCd", sales_chart()}, {"initialFilePath", "/charts/Sales.png"}});
    const Json args{{"chart_ref", kChart}, {"title", "Q3"}, {"dimensions", {{"width", 960}, {"height", 540}}}};
    send(kChart, "plotwright:mcp-op", op_request("edit", args, "op-1"), "report_mcp_op_result");

    // An edited chart is expected in its in_step() form, whereas a chart that was merely loaded is
    // compared with sales_chart() directly. A new test that changes the chart needs the same
    // starting point.
    Json changed = in_step(sales_chart());
    changed["title"] = "Q3";
    changed["canvas"] = Json{{"width", 960}, {"height", 540}};
    const auto calls = calls_after_boot(kChart);
    // The result comes last, so whoever waits for it already has the changed chart and the unsaved
    // state.
    ASSERT_EQ(names(calls),
              (std::vector<std::string>{"report_mcp_chart_data", "patch_window_state", "report_mcp_op_result"}));
    EXPECT_EQ(calls[0].args, (Json{{"chartData", changed}}));
    EXPECT_EQ(calls[1].args, (Json{{"filePath", "/charts/Sales.png"}, {"isDirty", true}}));
    // The requested dimensions appear twice: as the chart's canvas in the reported data and as the
    // resize fields here.
    EXPECT_EQ(calls[2].args,
              (Json{{"requestId", "op-1"},
                    {"ok", true},
                    {"details", {{"ready", true}}},
                    {"resizeWidth", 960},
                    {"resizeHeight", 540}}));

    // A read reports the chart as it is now, and changes nothing.
    send(kChart, "plotwright:mcp-op", op_request("get_chart_data", Json{{"chart_ref", kChart}}, "op-2"),
         "report_mcp_op_result", 2);
    const auto read = calls_after_boot(kChart);
    // Three calls belong to the edit, so the read added exactly one, its result, with no chart
    // data or dirty state alongside it.
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[3].args, (Json{{"requestId", "op-2"}, {"ok", true}, {"details", {{"chart_data", changed}}}}));
}

TEST_F(ChartPageTest, an_op_it_cannot_run_is_reported_as_an_error_and_changes_nothing) {
    open_chart(kChart, Json{{"initialCd", sales_chart()}});
    // The second case pairs a valid title with a bad aspect_ratio. The whole edit is refused, so
    // the title must not be applied either. The third has no "op" key but does have an id, so it
    // still gets an answer.
    const std::vector<std::tuple<Json, std::string>> cases{
        {op_request("recolour", Json{{"chart_ref", kChart}, {"axis", "y"}}, "bad-1"),
         "chart op \"recolour\" is not supported by this chart page; it runs create, set_chart_data, edit, "
         "set_layout, format_numbers, set_chart_furniture, configure_axes, apply_house_style, style_series, "
         "setup_chart_type, manage_annotations, manage_axis_breaks, manage_text_boxes, get_chart_data, "
         "get_chart_state, get_chart_layout, check_chart and explain_label_placement"},
        {op_request("edit", Json{{"title", "Q3"}, {"aspect_ratio", true}}, "bad-2"),
         "aspect_ratio must be a ratio text such as 16:9, a preset or a number above 0, got true"},
        {Json{{"args", nullptr}, {"requestId", "bad-3"}}, "the chart op request has no op name"},
    };
    std::size_t reported = 0;
    for (const auto& [request, error] : cases) {
        // The number of reports to wait for is a running total, since the hub keeps the results of
        // the earlier cases; back() below then picks the newest.
        send(kChart, "plotwright:mcp-op", request, "report_mcp_op_result", ++reported);
        const auto result = hub.calls_named("report_mcp_op_result").back().args;
        EXPECT_EQ(result, (Json{{"requestId", request["requestId"]}, {"ok", false}, {"error", error}}));
    }
    EXPECT_EQ(names(calls_after_boot(kChart)), std::vector<std::string>(cases.size(), "report_mcp_op_result"))
        << "a refused op reports no chart data and no unsaved state";

    // Reading the chart back proves that nothing was applied halfway: it still equals the chart
    // the window booted with, without the title "Q3" from the second case.
    send(kChart, "plotwright:mcp-op", op_request("get_chart_data", nullptr, "read"), "report_mcp_op_result",
         ++reported);
    EXPECT_EQ(hub.calls_named("report_mcp_op_result").back().args["details"]["chart_data"], sales_chart());
}

TEST_F(ChartPageTest, a_request_delivered_twice_runs_once) {
    open_chart(kChart, Json{{"initialCd", sales_chart()}});
    const Json edit = op_request("edit", Json{{"title", "Once"}}, "twice");
    ASSERT_TRUE(shell.emit_to(kChart, "plotwright:mcp-op", edit).ok());
    // The second copy goes out without waiting for the first to be answered, and the two share one
    // requestId, which is what marks them as the same request.
    ASSERT_TRUE(shell.emit_to(kChart, "plotwright:mcp-op", edit).ok());
    // This later read marks the end of the sequence. Had the copy run as well, a second "twice"
    // result would be expected where the checks below look for "after".
    send(kChart, "plotwright:mcp-op", op_request("get_chart_data", nullptr, "after"), "report_mcp_op_result", 2);

    const auto results = hub.calls_named("report_mcp_op_result");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].args["requestId"], "twice");
    EXPECT_EQ(results[1].args["requestId"], "after");
    EXPECT_EQ(hub.calls_named("report_mcp_chart_data").size(), 2u) << "boot and the one edit";
}

TEST_F(ChartPageTest, a_request_without_an_id_is_left_unanswered) {
    open_chart(kChart, Json{{"initialCd", sales_chart()}});
    for (const char* event : {"plotwright:mcp-op", "plotwright:mcp-export-png", "plotwright:mcp-save-png",
                              "plotwright:mcp-export-svg", "plotwright:mcp-apply-chart"}) {
        // The body would be a valid edit if it had a requestId, so the missing id is what keeps
        // the page silent. The same body goes to each of the five events.
        ASSERT_TRUE(shell.emit_to(kChart, event, Json{{"op", "edit"}, {"args", {{"title", "x"}}}}).ok());
    }
    ASSERT_TRUE(shell.emit_to(kChart, "plotwright:mcp-op", "not an object").ok());
    // With no report to wait for, the test lets the shell settle first; checking at once could
    // pass simply because the page had not yet handled the events.
    ASSERT_TRUE(shell.settle());
    EXPECT_TRUE(calls_after_boot(kChart).empty()) << calls_after_boot(kChart).front().command;
}

TEST_F(ChartPageTest, exports_a_png_of_its_canvas_that_carries_its_chart_data) {
    open_chart(kChart, Json{{"initialCd", sales_chart()}});
    const fs::path target = files / "exports" / "Sales.png";
    send(kChart, "plotwright:mcp-export-png", export_request("png-1", target.string(), nullptr, nullptr, "#336699"),
         "report_mcp_export_result");

    const auto calls = calls_after_boot(kChart);
    ASSERT_EQ(names(calls), (std::vector<std::string>{"export_chart_png", "report_mcp_export_result"}));
    EXPECT_EQ(calls[0].args["filePath"], target.string());
    // The embedded data is the chart as loaded: the background asked for in the export colours the
    // picture but is not written into the chart.
    EXPECT_EQ(chart_in(calls[0].args["pngBase64"]), sales_chart());
    EXPECT_EQ(calls[1].args, (Json{{"requestId", "png-1"},
                                   {"pngPath", target.string()},
                                   {"width", 640},
                                   {"height", 360},
                                   {"canvasWidth", 640},
                                   {"canvasHeight", 360}}));

    // The file the Hub wrote is a PNG other programs accept, on the export's background.
    auto written = core::read_file(target);
    ASSERT_TRUE(written.ok()) << written.error();
    auto checked = pngcheck(*written);
    EXPECT_TRUE(checked.ok()) << checked.error();
    auto pixels = rgba_pixels(*written);
    ASSERT_TRUE(pixels.ok()) << pixels.error();
    // The first four bytes are the first pixel as red, green, blue and alpha, so "#336699" must
    // come out as 33 66 99 with full opacity.
    EXPECT_EQ(pixels->bytes.substr(0, 4), "\x33\x66\x99\xff");
}

TEST_F(ChartPageTest, exports_at_the_size_the_request_asks) {
    open_chart(kChart, Json{{"initialCd", sales_chart()}});
    struct Case {
        Json dimensions;
        Json scale;
        int width;
        int height;
    };
    // The canvas is 640 by 360. A width of 1280 alone doubles it, so the height follows as 360 * 2
    // = 720, and a scale of 2 gives the same size. When both sides are given they are taken as
    // they are, even though 300 by 200 has another aspect ratio.
    const std::vector<Case> cases{
        {Json{{"width", 1280}, {"height", nullptr}}, nullptr, 1280, 720},
        {nullptr, 2, 1280, 720},
        {Json{{"width", 300}, {"height", 200}}, nullptr, 300, 200},
    };
    std::size_t reported = 0;
    for (const auto& c : cases) {
        const std::string id = "size-" + std::to_string(reported);
        // No path is sent, so the file has to be found through the "pngPath" of the report.
        send(kChart, "plotwright:mcp-export-png", export_request(id, nullptr, c.dimensions, c.scale),
             "report_mcp_export_result", ++reported);
        const Json report = hub.calls_named("report_mcp_export_result").back().args;
        EXPECT_EQ(report["requestId"], id);
        EXPECT_EQ(report["width"], c.width);
        EXPECT_EQ(report["height"], c.height);
        EXPECT_EQ(report["canvasWidth"], 640) << "the live chart keeps its canvas";
        // A file that cannot be read becomes empty bytes, so the failure surfaces in the pixel
        // check on the next line.
        auto pixels = rgba_pixels(core::read_file(report["pngPath"].get<std::string>()).value_or(""));
        ASSERT_TRUE(pixels.ok()) << pixels.error();
        // The cast keeps the comparison between unsigned numbers, as the table holds plain ints.
        EXPECT_EQ(pixels->width, static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(pixels->height, static_cast<std::uint32_t>(c.height));
    }
}

TEST_F(ChartPageTest, an_export_that_wrote_nothing_is_reported_without_a_path) {
    open_chart(kChart, Json{{"initialCd", sales_chart()}});
    // A size the page will not draw: it asks the Hub for nothing.
    send(kChart, "plotwright:mcp-export-png", export_request("huge", nullptr, Json{{"width", 100000}, {"height", 9}}),
         "report_mcp_export_result", 1);
    EXPECT_TRUE(hub.calls_named("export_chart_png").empty());
    // Failure is expressed by absence: the report has the id and neither a path nor sizes, so the
    // requester is still answered and can stop waiting.
    EXPECT_EQ(hub.calls_named("report_mcp_export_result").back().args, (Json{{"requestId", "huge"}}));

    // The Hub could not write the file.
    hub.answer("export_chart_png",
               [](const Call&) { return InvokeResponse::failure("failed to write png: Permission denied"); });
    send(kChart, "plotwright:mcp-export-png", export_request("denied", "/root/x.png"), "report_mcp_export_result", 2);
    // One call in total, and it belongs to this request; the oversized one before it was turned
    // down without asking the Hub.
    EXPECT_EQ(hub.calls_named("export_chart_png").size(), 1u);
    EXPECT_EQ(hub.calls_named("report_mcp_export_result").back().args, (Json{{"requestId", "denied"}}));
}

TEST_F(ChartPageTest, saves_on_request_and_binds_the_window_to_the_saved_file) {
    open_chart(kChart, Json{{"initialCd", sales_chart()}});
    // The edit comes first so that the window has unsaved changes, which gives the later "isDirty"
    // false something to clear.
    send(kChart, "plotwright:mcp-op", op_request("edit", Json{{"title", "Q3"}}, "op-1"), "report_mcp_op_result");
    const fs::path target = files / "Q3.png";
    send(kChart, "plotwright:mcp-save-png", Json{{"filePath", target.string()}, {"requestId", "save-1"}},
         "report_mcp_export_result");

    Json saved_chart = in_step(sales_chart());
    saved_chart["title"] = "Q3";
    auto calls = calls_after_boot(kChart);
    // Dropping three entries relies on the edit making exactly its three reports, chart data,
    // window state and result. If an op ever reports more or less, this offset has to change with
    // it.
    calls.erase(calls.begin(), calls.begin() + 3);  // the edit's reports
    ASSERT_EQ(names(calls),
              (std::vector<std::string>{"save_chart", "patch_window_state", "report_mcp_export_result"}));
    EXPECT_EQ(calls[0].args["filePath"], target.string());
    EXPECT_EQ(chart_in(calls[0].args["pngBase64"]), saved_chart);
    // The window booted without a file, so this report is where it takes on the saved path and
    // stops being dirty.
    EXPECT_EQ(calls[1].args, (Json{{"filePath", target.string()}, {"isDirty", false}}));
    EXPECT_EQ(calls[2].args, (Json{{"requestId", "save-1"},
                                   {"pngPath", target.string()},
                                   {"width", 640},
                                   {"height", 360},
                                   {"canvasWidth", 640},
                                   {"canvasHeight", 360}}));
    auto on_disk = chart_png::extract_chart_data_from_png_path(target);
    ASSERT_TRUE(on_disk.ok()) << on_disk.error();
    // A PNG without chart data turns into JSON null here and fails the comparison, where reading
    // an empty value directly would be an error.
    EXPECT_EQ(on_disk->value_or(nullptr), saved_chart);
}

TEST_F(ChartPageTest, exports_an_svg_of_its_canvas) {
    Json chart = sales_chart();
    chart["backgroundColor"] = "#102030";
    open_chart(kChart, Json{{"initialCd", chart}});
    send(kChart, "plotwright:mcp-export-svg", Json{{"filePath", nullptr}, {"requestId", "svg-1"}},
         "report_mcp_export_result");

    const auto calls = calls_after_boot(kChart);
    ASSERT_EQ(names(calls), (std::vector<std::string>{"export_chart_svg", "report_mcp_export_result"}));
    // The expected text comes from the same chart_svg function, so this checks what the page
    // passes in, namely the chart, the canvas size and the chart's own "#102030" as an opaque
    // colour. The title check that follows looks at the drawing itself.
    EXPECT_EQ(calls[0].args,
              (Json{{"svgData", chart_stand_in::chart_svg(in_step(chart), chart_stand_in::PixelSize{640, 360}, chart_stand_in::Rgba{0x10, 0x20, 0x30, 0xff})},
                    {"filePath", nullptr}}));
    EXPECT_THAT(calls[0].args["svgData"].get<std::string>(), testing::HasSubstr(">Sales</text>"));
    // With a null path the Hub names the file, and the page must report that name. The report uses
    // the key "pngPath" for an SVG too.
    const std::string path = (files / "chart-export-1.svg").string();
    EXPECT_EQ(calls[1].args, (Json{{"requestId", "svg-1"},
                                   {"pngPath", path},
                                   {"width", 640},
                                   {"height", 360},
                                   {"canvasWidth", 640},
                                   {"canvasHeight", 360}}));
}

TEST_F(ChartPageTest, answers_save_before_close_with_whether_it_saved) {
    struct Case {
        std::string name;
        std::string label;
        Json file_path;                        // the window's file at boot
        std::optional<InvokeResponse> answer;  // the Hub's answer to save_chart; none: written as asked
        bool saved;
        Json bound_to;  // the file the window reports after saving
    };
    const std::string sales = (files / "Sales.png").string();
    // Cancelling is a successful answer with a null path, while a full disk is a failed answer.
    // Both must be reported as not saved.
    const std::vector<Case> cases{
        {"a chart with a file saves to it", "chart-aaaaaaaa-1111-4111-8111-111111111111", sales, std::nullopt, true,
         sales},
        {"a chart without a file leaves the path to the Hub's dialog; the user picks one",
         "chart-aaaaaaaa-2222-4222-8222-222222222222", nullptr, InvokeResponse::value("/picked/Chart.png"), true,
         "/picked/Chart.png"},
        {"the user cancels the dialog", "chart-aaaaaaaa-3333-4333-8333-333333333333", nullptr,
         InvokeResponse::value(nullptr), false, nullptr},
        {"the save fails", "chart-aaaaaaaa-4444-4444-8444-444444444444", sales,
         InvokeResponse::failure("failed to write png: No space left on device"), false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer) {
            // The row without an answer of its own runs first, before any row has replaced the
            // hub's handling of save_chart. A new row of that kind belongs ahead of the others.
            hub.answer("save_chart", [answer = *c.answer](const Call&) { return answer; });
        }
        open_chart(c.label, Json{{"initialCd", sales_chart()}, {"initialFilePath", c.file_path}});
        // This event has no payload and so no requestId, yet it is answered, unlike the requests
        // that carry an id.
        send(c.label, "plotwright:request-save-before-close", nullptr, "report_close_save_result");

        const auto calls = calls_after_boot(c.label);
        std::vector<std::string> expected{"save_chart"};
        // The window state is reported after a successful save and skipped otherwise, so a
        // cancelled or failed save does not mark the chart as clean.
        if (c.saved) expected.push_back("patch_window_state");
        expected.push_back("report_close_save_result");
        ASSERT_EQ(names(calls), expected);
        // For a chart without a file this is null, which hands the choice of a path to the Hub.
        EXPECT_EQ(calls[0].args["filePath"], c.file_path);
        EXPECT_EQ(chart_in(calls[0].args["pngBase64"]), sales_chart());
        if (c.saved) {
            EXPECT_EQ(calls[1].args, (Json{{"filePath", c.bound_to}, {"isDirty", false}}));
        }
        EXPECT_EQ(calls.back().args, (Json{{"saved", c.saved}}));
    }
}

TEST_F(ChartPageTest, an_apply_message_changes_the_chart_and_reports_ready_again) {
    open_chart(kChart, Json{{"initialCd", sales_chart()}});
    // A null in the patch removes the key, as in a JSON merge patch, so "theme" must be gone
    // afterwards and not be present as null.
    const Json patch{{"title", "Patched"}, {"theme", nullptr}};
    // The wait is for the second ready report, because the boot already produced the first.
    send(kChart, "plotwright:mcp-apply-chart",
         Json{{"chartData", nullptr}, {"chartPatch", patch}, {"requestId", "apply-1"}}, "report_mcp_chart_ready", 2);

    Json patched = in_step(sales_chart());
    patched["title"] = "Patched";
    patched.erase("theme");
    const auto calls = calls_after_boot(kChart);
    ASSERT_EQ(names(calls), (std::vector<std::string>{"report_mcp_chart_data", "patch_window_state",
                                                      "report_mcp_chart_ready"}));
    EXPECT_EQ(calls[0].args, (Json{{"chartData", patched}}));
    EXPECT_EQ(calls[1].args, (Json{{"filePath", nullptr}, {"isDirty", true}}));

    // A message the page cannot apply leaves the chart, but the page is ready again all the same.
    send(kChart, "plotwright:mcp-apply-chart",
         Json{{"chartData", "no chart"}, {"chartPatch", nullptr}, {"requestId", "apply-2"}},
         "report_mcp_chart_ready", 3);
    EXPECT_EQ(names(calls_after_boot(kChart)).back(), "report_mcp_chart_ready");
    // Four calls are the three of the first message plus one ready report; the message that could
    // not be applied adds no chart data and no window state.
    EXPECT_EQ(calls_after_boot(kChart).size(), 4u);
    send(kChart, "plotwright:mcp-op", op_request("get_chart_data", nullptr, "read"), "report_mcp_op_result");
    EXPECT_EQ(hub.calls_named("report_mcp_op_result").back().args["details"]["chart_data"], patched);
}

TEST_F(ChartPageTest, a_reloaded_page_boots_again_and_shows_the_blank_chart) {
    open_chart(kChart, Json{{"initialCd", sales_chart()}});
    ASSERT_TRUE(shell.reload(kChart).ok());
    // Waiting for the second ready report is needed because the first, from the original boot, is
    // already recorded and would end the wait too early.
    ASSERT_TRUE(hub.wait_for(kChart, "report_mcp_chart_ready", 2));
    ASSERT_TRUE(shell.settle());
    const auto calls = calls_after_boot(kChart);
    // The helper leaves out the calls of the first boot, so these four are the complete second
    // boot, in the same order as any other.
    ASSERT_EQ(names(calls), (std::vector<std::string>{"get_window_boot", "patch_window_state",
                                                      "report_mcp_chart_data", "report_mcp_chart_ready"}));
    EXPECT_EQ(calls[2].args, (Json{{"chartData", chart_stand_in::blank_chart()}}))
        << "the Hub hands the boot payload out once";
}

}  // namespace
