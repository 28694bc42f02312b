// The slide editor's chart pictures, called as the front end calls them:
// through the command dispatcher, with hidden renderers played by the chart
// page stand-in (scripted where a test needs a misbehaving page), and the
// pictures checked by pngcheck and base64 from coreutils.
#include "chart_png/chart_png.h"
#include "crypto/crypto.h"
#include "mcp_http/hub_fixture.h"
#include "support/child_process.h"
#include "support/scripted_renderers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <limits>
#include <regex>

namespace {

using core::Json;
using testing::HasSubstr;
using testing::StartsWith;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Upper bound for one command. It has to outlast the renderer's own start limit, or the case of a
// renderer that never gets ready would run out here before its error arrives.
constexpr auto kCallWait = 20s;
// Quoted word for word in the refusal of an unknown operation, so both the names and their order
// matter to the comparisons below.
constexpr std::string_view kOperations =
    "edit, format_numbers, set_chart_furniture, configure_axes, apply_house_style, style_series, setup_chart_type, "
    "manage_annotations, manage_axis_breaks, manage_text_boxes, set_layout";

// Each series holds one value per category, four in all. Every call builds a fresh object, so a
// test can change its copy freely.
Json quarters() {
    return Json{{"type", "clusteredBar"},
                {"title", "Revenue"},
                {"categories", {"Q1", "Q2", "Q3", "Q4"}},
                {"series", {{{"name", "EMEA"}, {"values", {10, 20, 40, 80}}}, {{"name", "APAC"}, {"values", {5, 5, 5, 5}}}}}};
}

// A null ops leaves the key out of the arguments altogether instead of sending a null.
Json render_args(double width_pt, double height_pt, Json ops = nullptr) {
    Json args{{"chartData", quarters()}, {"widthPt", width_pt}, {"heightPt", height_pt}};
    if (!ops.is_null()) args["ops"] = std::move(ops);
    return args;
}

class SlideCharts : public mcp_http_test::HubFixture {
protected:
    SlideCharts() {
        hubtest::install_scripted_renderers(shell, script);
        // Short timings let a renderer that never reports ready fail within the test's own waiting
        // time.
        states->manage(std::make_shared<chart_channel::Timings>(hubtest::quick_chart_timings(500ms)));
        page = event_watcher();
    }

    platform::InvokeResponse render(Json args) { return page->invoke("slide_chart_render", std::move(args), kCallWait); }

    // No renderer window and no temporary picture is left once a call answered.
    void expect_nothing_left() {
        // The shell settles first, so a window that is still closing when the answer arrives is
        // not counted as left behind.
        EXPECT_TRUE(shell.settle());
        EXPECT_THAT(hubtest::renderer_labels(shell), testing::IsEmpty());
        // With an error code, is_empty returns false for a directory that does not exist instead
        // of throwing; the second half then accepts that case. Both an empty tmp and no tmp at all
        // pass.
        std::error_code ignored;
        EXPECT_TRUE(fs::is_empty(home.home() / "tmp", ignored) || !fs::exists(home.home() / "tmp"));
    }

    // Runs a program of the system with a file as its input; its output.
    std::string run_program(std::vector<std::string> args, const std::string& input) {
        // The file names are fixed, so each call overwrites the files of the one before and calls
        // must not overlap.
        const fs::path in = dir / "program.in";
        const fs::path out = dir / "program.out";
        hubtest::write_file(in, input);
        hubtest::Child child(std::move(args), hubtest::ChildStreams{.in = in, .out = out, .err = dir / "program.err"});
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void and this
        // one returns the output.
        EXPECT_TRUE(child.spawned()) << "installed by scripts/install-deps.sh";
        // The exit status is the verdict for checkers such as pngcheck. Waiting also ensures the
        // output file is complete before it is read.
        EXPECT_EQ(child.wait(30s), 0) << hubtest::read_file(dir / "program.err");
        return hubtest::read_file(out);
    }

    // Shared with the installed renderers, so what a test sets here after installation still
    // reaches them, and their exports can be read back here.
    std::shared_ptr<hubtest::RendererScript> script = std::make_shared<hubtest::RendererScript>();
    std::shared_ptr<platform::RecordingDriver> page;
};

TEST_F(SlideCharts, a_chart_picture_for_a_slide_carries_its_chart_in_the_png_and_the_tags) {
    // Points become pixels at 96/72: 480 pt gives 640 px and 270 pt gives 360 px. The edit
    // operation changes the title, so the old "Revenue" would show that operations were skipped.
    const auto answer = render(
        Json{{"chartData", quarters()}, {"widthPt", 480}, {"heightPt", 270}, {"chartId", "chart-7"},
             {"ops", Json::array({Json{{"op", "edit"}, {"args", {{"title", "Revenue doubled"}}}}})}});
    ASSERT_TRUE(answer.ok()) << *answer.error;
    const Json& reply = *answer.json;
    // Compared as text; the JSON writer sorts keys, which puts height before width.
    EXPECT_EQ(reply["png_px"].dump(), R"({"height":360,"width":640})");
    EXPECT_EQ(reply["tags"]["PLOTWRIGHT"], "1");
    EXPECT_EQ(reply["tags"]["PLOTWRIGHTID"], "chart-7");
    EXPECT_EQ(reply["chart_data"]["title"], "Revenue doubled") << "the chart after the operations";
    EXPECT_EQ(reply["chart_data"]["canvas"]["width"], 640.0);
    EXPECT_EQ(reply["chart_data"]["canvas"]["height"], 360.0);

    const auto png = crypto::base64_decode(reply["png"].get<std::string>());
    ASSERT_TRUE(png.ok()) << png.error();
    // The output is ignored here; run_program itself fails the test when pngcheck exits with
    // anything but 0.
    run_program({"/usr/bin/pngcheck", "-q", "/dev/stdin"}, *png);
    const auto payload = chart_png::extract_chart_payload_bytes(*png);
    // Two layers: the extraction can fail, and a readable picture can still hold no payload. That
    // is why the bytes are reached with a double dereference below.
    ASSERT_TRUE(payload.ok() && payload->has_value());
    // The tag must hold the same bytes as the picture. Decoding it with coreutils keeps the
    // project's own base64 code from hiding a mistake of its own.
    EXPECT_EQ(run_program({"/usr/bin/base64", "-d"}, reply["tags"]["PLOTWRIGHTPAYLOAD"].get<std::string>()), **payload);
    const auto carried = chart_png::decode_chart_data_codec_bytes(**payload);
    ASSERT_TRUE(carried.ok()) << carried.error();
    EXPECT_EQ((*carried)["title"], "Revenue doubled");

    // The warm-up comes first at scale 1, so the export of the real picture is the last entry;
    // other tests rely on that with back().
    const auto exports = script->exports();
    ASSERT_EQ(exports.size(), 2u) << "a warm-up and the picture";
    EXPECT_EQ(exports[0]["scaleFactor"], 1.0);
    EXPECT_EQ(exports[1]["scaleFactor"], 2.5) << "a 640-pixel canvas exports 1600 pixels wide";
    EXPECT_TRUE(exports[1]["dimensions"].is_null());
    expect_nothing_left();
}

TEST_F(SlideCharts, the_frame_sizes_the_canvas_and_the_export) {
    struct Case {
        const char* name;
        double width_pt;
        double height_pt;
        std::pair<double, double> canvas;
        double scale;
        std::string png_px;
    };
    // At 4/3 px per point the frames are about 1, 1920 and 4000 px wide. The canvas is held
    // between 80 and 2400 px here, keeping the aspect of the wide one: 4000 by 1333 becomes 2400
    // by 800. The scale aims at 1600 px and is cut to two decimals: 1600/1920 gives 0.83,
    // 1600/2400 gives 0.66, and 1600/80 = 20 is capped at 4. The reported png_px follows the
    // frame, not the canvas.
    const Case cases[] = {
        {"the smallest picture", 1, 1, {80, 80}, 4, R"({"height":1,"width":1})"},
        {"a large picture", 1440, 810, {1920, 1080}, 0.83, R"({"height":1080,"width":1920})"},
        {"wider than a render may be", 3000, 1000, {2400, 800}, 0.66, R"({"height":1333,"width":4000})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = render(render_args(c.width_pt, c.height_pt));
        ASSERT_TRUE(answer.ok()) << *answer.error;
        EXPECT_EQ((*answer.json)["chart_data"]["canvas"]["width"], c.canvas.first);
        EXPECT_EQ((*answer.json)["chart_data"]["canvas"]["height"], c.canvas.second);
        EXPECT_EQ((*answer.json)["png_px"].dump(), c.png_px);
        // Exports of earlier cases and their warm-ups pile up in the same script, so the last one
        // belongs to this case.
        EXPECT_EQ(script->exports().back()["scaleFactor"], c.scale);
        EXPECT_TRUE(script->exports().back()["dimensions"].is_null());
    }
    expect_nothing_left();
}

TEST_F(SlideCharts, a_missing_or_empty_chart_id_becomes_a_new_one) {
    // The form of a random UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    // The null entry stands for leaving chartId out; the other sends an empty string.
    for (const Json& chart_id : {Json(), Json("")}) {
        Json args = render_args(480, 270);
        if (!chart_id.is_null()) args["chartId"] = chart_id;
        const auto answer = render(args);
        ASSERT_TRUE(answer.ok()) << *answer.error;
        const std::string id = (*answer.json)["tags"]["PLOTWRIGHTID"];
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        ids.insert(id);
    }
    // Two different ids show that each call makes its own rather than falling back on a fixed one.
    EXPECT_EQ(ids.size(), 2u);
}

TEST_F(SlideCharts, a_request_is_refused_whole_before_any_window_opens) {
    struct Case {
        const char* name;
        Json args;
        std::string error;
    };
    // The bad operation comes second in one case to show that a valid first one does not get the
    // request started. Infinity would pass a plain "at least 1" comparison, so that case needs a
    // check for a finite size. The last case fails while the arguments are being read, hence its
    // different wording.
    const Case cases[] = {
        {"chart data that is a list", Json{{"chartData", Json::array()}, {"widthPt", 10}, {"heightPt", 10}},
         "chart_data must be a chartData object."},
        {"chart data that is text", Json{{"chartData", "bars"}, {"widthPt", 10}, {"heightPt", 10}},
         "chart_data must be a chartData object."},
        {"an operation outside the list, after a good one",
         render_args(480, 270, Json::array({Json{{"op", "edit"}}, Json{{"op", "resize"}, {"args", {{"width", 5}}}}})),
         "resize is not a chart operation; use one of " + std::string(kOperations) + "."},
        {"a reading operation", render_args(480, 270, Json::array({Json{{"op", "get_chart_data"}}})),
         "get_chart_data is not a chart operation; use one of " + std::string(kOperations) + "."},
        {"half a point wide", render_args(0.5, 270), "The chart needs a size of at least 1 × 1 pt."},
        {"a negative height", render_args(480, -1), "The chart needs a size of at least 1 × 1 pt."},
        {"an endless width", render_args(std::numeric_limits<double>::infinity(), 270),
         "The chart needs a size of at least 1 × 1 pt."},
        {"an operation without its name", render_args(480, 270, Json::array({Json{{"args", {{"title", "T"}}}}})),
         "invalid args `ops` for command `slide_chart_render`: item 0: missing field \"op\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = render(c.args);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(*answer.error, c.error);
    }
    // Checked once after all cases: not even a warm-up export was made.
    EXPECT_TRUE(script->exports().empty());
    expect_nothing_left();
}

TEST_F(SlideCharts, a_failed_render_still_closes_its_renderer) {
    struct Case {
        const char* name;
        std::function<void(hubtest::RendererScript&)> misbehave;
        std::string error_start;
    };
    // No reason and a blank reason both come out as "failed", so the message does not end in an
    // empty text after the colon.
    const Case cases[] = {
        {"an operation the window refuses", [](auto& s) { s.refuse("set_layout", "layout needs a preset"); },
         "set_layout: layout needs a preset"},
        {"a refusal without a reason", [](auto& s) { s.refuse("set_layout", std::nullopt); }, "set_layout: failed"},
        {"a blank reason", [](auto& s) { s.refuse("set_layout", " "); }, "set_layout: failed"},
        {"a renderer that never gets ready", [](auto& s) { s.never_ready(); },
         "the chart renderer did not start (chart chart-file-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal stays set in its script, so every case gets a new one and installs it again;
        // otherwise the renderers would keep using the script of the case before.
        script = std::make_shared<hubtest::RendererScript>();
        hubtest::install_scripted_renderers(shell, script);
        c.misbehave(*script);
        const auto answer = render(render_args(480, 270, Json::array({Json{{"op", "set_layout"}, {"args", Json::object()}}})));
        ASSERT_FALSE(answer.ok());
        // Only the start is compared, because the message about a renderer that did not start goes
        // on with a generated chart name.
        EXPECT_THAT(*answer.error, StartsWith(c.error_start));
        // Checked inside the loop, so a window left open is reported under the case that left it.
        expect_nothing_left();
    }
}

class SlideChartFromDescription : public SlideCharts {
protected:
    // The chart tool runs in the Hub, reached over its own local API.
    SlideChartFromDescription() {
        // Set before the server starts, so nothing it reads at startup can still be an old value.
        home.env().unset("PLOTWRIGHT_ENV").unset("PLOTWRIGHT_HUB_ENV").set("PLOTWRIGHT_MCP_NO_AUTOLAUNCH", "1");
        start_server();
    }

    // The command and its argument are named as the front end sends them.
    platform::InvokeResponse from_description(Json description) {
        return page->invoke("slide_chart_from_spec", Json{{"spec", std::move(description)}}, kCallWait);
    }

    std::vector<std::string> chart_windows() {
        std::vector<std::string> labels;
        for (auto& label : shell.window_labels()) {
            // Matches by label prefix; the labels are copied because the list the shell returns
            // lives only for this loop.
            if (label.starts_with("chart-")) labels.push_back(label);
        }
        return labels;
    }
};

TEST_F(SlideChartFromDescription, a_short_description_becomes_the_whole_chart_read_back_from_its_picture) {
    const auto answer = from_description(Json{{"type", "clusteredBar"},
                                       {"title", "Sales by region"},
                                       {"categories", {"North", "South", "East"}},
                                       {"series", Json::array({Json{{"name", "Sales"}, {"values", {3, 5, 2}}}})}});
    ASSERT_TRUE(answer.ok()) << *answer.error;
    const Json& chart = *answer.json;
    EXPECT_EQ(chart["title"], "Sales by region");
    EXPECT_EQ(chart["categories"], Json({"North", "South", "East"}));
    EXPECT_EQ(chart["series"][0]["values"], Json({3, 5, 2}));
    // The description held no canvas, so finding one shows that the answer is the completed chart
    // and not the input echoed back.
    EXPECT_TRUE(chart["canvas"].is_object()) << "the chart page completed the chart: " << chart.dump();
    // Lets pending window work finish before the labels are listed.
    EXPECT_TRUE(shell.settle());
    EXPECT_THAT(chart_windows(), testing::IsEmpty());
    expect_nothing_left();
}

TEST_F(SlideChartFromDescription, a_description_the_chart_tool_refuses_answers_the_tools_reason) {
    struct Case {
        const char* name;
        Json description;
        std::string error_start;
    };
    // The two refusals differ in form: the first names the expected shape, while the second starts
    // with the name of the tool that rejected the argument.
    const Case cases[] = {
        {"not an object", Json("bars"), "chart: an object with type, categories and series"},
        {"an argument the tool does not know", Json{{"type", "clusteredBar"}, {"colour", "red"}},
         "[create_and_export_chart_png] unknown argument \"colour\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = from_description(c.description);
        ASSERT_FALSE(answer.ok());
        EXPECT_THAT(*answer.error, StartsWith(c.error_start));
    }
    // Refused descriptions must not leave a chart window open either.
    EXPECT_TRUE(shell.settle());
    EXPECT_THAT(chart_windows(), testing::IsEmpty());
}

}  // namespace
