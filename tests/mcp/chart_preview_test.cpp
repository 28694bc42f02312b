// render_chart_preview against a fake Hub: the pixel size asked of the
// export, and what the agent gets back.
#include "crypto/crypto.h"
#include "fake_hub.h"
#include "mcp/tool_args.h"
#include "mcp/tool_bodies.h"
#include "mcp/tool_results.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

namespace {

using core::Json;
using mcptest::is_error;
using mcptest::only_text;
using mcptest::without_duration;

class Preview : public mcptest::FakeHubTest {
protected:
    core::Result<Json> preview(Json arguments) {
        return runtime.block_on(mcp::tools::render_chart_preview(client, std::move(arguments)));
    }
    hubtest::TempDir dir;
};

TEST_F(Preview, is_scaled_to_its_longest_edge_and_never_made_larger) {
    const struct {
        Json max_edge;
        int get_status;
        const char* chart;
        const char* sent_size;
        const char* line;
    } cases[] = {
        {nullptr, 200, R"({"chart_data":{"canvas":{"width":4000,"height":1000}}})", R"({"height":160,"width":640})", "640x160px (max_edge=640"},
        {50, 200, R"({"chart_data":{"canvas":{"width":1280,"height":720}}})", R"({"height":72,"width":128})", "128x72px (max_edge=128"},
        {5000, 200, R"({"chart_data":{"canvas":{"width":4000,"height":1000}}})", R"({"height":512,"width":2048})", "2048x512px (max_edge=2048"},
        {-1, 200, R"({"chart_data":{"canvas":{"width":100,"height":50}}})", R"({"height":50,"width":100})", "100x50px (max_edge=640"},
        {300.5, 200, R"({"chart_data":{"canvas":{"width":1200,"height":0}}})", R"({"height":360,"width":640})", "640x360px (max_edge=640"},
        {"300", 404, "window not found", R"({"height":360,"width":640})", "640x360px (max_edge=640"},
        {3e2, 200, R"({"chart_data":{"canvas":{"width":"wide","height":720}}})", R"({"height":360,"width":640})", "640x360px (max_edge=640"},
        {128, 200, R"({"chart_data":{"canvas":{"width":256,"height":3}}})", R"({"height":2,"width":128})", "128x2px (max_edge=128"},
        {128, 200, R"({"chart_data":{"canvas":{"width":4096,"height":1}}})", R"({"height":1,"width":128})", "128x1px (max_edge=128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max_edge.dump());
        hub.expect("GET", "/mcp/get?window_label=chart%201").reply(c.get_status, c.chart);
        hub.expect("POST", "/mcp/export_png").reply(200, R"({"ok":true,"png_path":"/x/p.png"})");
        Json arguments{{"chart_ref", "chart 1"}, {"inline", false}};
        if (!c.max_edge.is_null()) arguments["max_edge"] = c.max_edge;
        const auto result = preview(arguments);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(only_text(*result),
                  std::string("chart_ref: chart 1\npreview: ") + c.line + "; inline=false)\npng_path: /x/p.png");
        EXPECT_EQ(sent().back(), std::string(R"(POST /mcp/export_png {"dimensions":)") + c.sent_size +
                                     R"(,"scale_factor":1,"window_label":"chart 1"})");
    }
}

TEST_F(Preview, reports_the_size_the_hub_wrote_and_inlines_the_picture) {
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "not really";
    hubtest::write_file(dir / "p.png", png);
    hub.expect("GET", "/mcp/get").reply(200, R"({"chart_data":{"canvas":{"width":1280,"height":720}}})");
    hub.expect("POST", "/mcp/export_png")
        .reply(200, Json{{"png_path", (dir / "p.png").string()}, {"width", 641}, {"height", 361}}.dump());
    const Json result = call("render_chart_preview", Json{{"chart_ref", "chart-1"}, {"background_color", "#ffffff"}});
    EXPECT_EQ(result, mcp::tools::image_result(
                          crypto::base64_encode(png),
                          "chart_ref: chart-1\npreview: 641x361px (max_edge=640; inline image above)\npng_path: " +
                              (dir / "p.png").string() +
                              "\nnote: check_chart reports clipping/collisions for a fraction of these tokens."));
    EXPECT_EQ(sent().back(),
              R"(POST /mcp/export_png {"background_color":"#ffffff","dimensions":{"height":360,"width":640},"scale_factor":1,"window_label":"chart-1"})");
}

TEST_F(Preview, failures_end_the_tool_with_the_elapsed_time) {
    hub.expect("GET", "/mcp/get").repeatedly().reply(200, "{}");
    const std::pair<std::string, std::string> cases[] = {
        {R"({"ok":true})", "preview export did not return a png_path."},
        {Json{{"png_path", (dir / "gone.png").string()}}.dump(), "failed to read preview png: No such file or directory"},
    };
    for (const auto& [reply, text] : cases) {
        hub.expect("POST", "/mcp/export_png").reply(200, reply);
        const Json result = call("render_chart_preview", Json{{"chart_ref", "chart-1"}});
        EXPECT_TRUE(is_error(result));
        EXPECT_EQ(without_duration(only_text(result)), text);
    }
    hub.expect("POST", "/mcp/export_png").reply(408, "png export timed out");
    const Json late = call("render_chart_preview", Json{{"chart_ref", "chart-1"}});
    EXPECT_EQ(without_duration(only_text(late)),
              mcp::tools::export_error("chart-1", "HTTP 408 Request Timeout from /mcp/export_png: png export timed out"));
    const Json unnamed = call("render_chart_preview", Json::object());
    EXPECT_TRUE(without_duration(only_text(unnamed)).starts_with("[render_chart_preview] ")) << only_text(unnamed);
}

}  // namespace
