// The Hub running tools for its own front end: results reduced to text, and
// chat_chart_png's picture, temporary file and hidden window, against a
// fake Hub that writes the picture where it is told to.
#include "crypto/crypto.h"
#include "fake_hub.h"
#include "mcp/tool_runner.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using core::Json;
namespace fs = std::filesystem;

TEST(ToolRunner, a_result_is_its_texts_joined_and_an_error_only_when_it_says_so) {
    const std::pair<const char*, mcp::ToolTextResult> cases[] = {
        {R"({"content":[{"type":"text","text":"a"},{"type":"image","data":"x"},{"type":"text","text":"b"}]})",
         {false, "a\nb"}},
        {R"({"content":[{"type":"text","text":"no"}],"isError":true})", {true, "no"}},
        {R"({"content":[{"text":7},{"text":""},{"text":"c"}],"isError":"true"})", {false, "\nc"}},
        {R"({"content":{"text":"not a list"},"isError":true})", {true, ""}},
        {R"([])", {false, ""}},
    };
    for (const auto& [result, reduced] : cases) EXPECT_EQ(mcp::tool_text(hubtest::json_text(result)), reduced) << result;
}

TEST(ToolRunner, the_chart_a_reply_names_is_its_first_chart_ref_line) {
    const std::pair<const char*, std::optional<std::string>> named[] = {
        {"chart_ref: chart-1\nstatus: exported\nchart_ref: chart-2", "chart-1"},
        {"status: x\r\n   chart_ref:  chart-3  \r\n", "chart-3"},
        {"chart_ref:chart-4\nchart_ref: ", std::nullopt},
        {"export of chart-5 failed: png export timed out", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, chart] : named) EXPECT_EQ(mcp::named_chart(text), chart) << text;

    // A failed tool also leaves the chart an export names behind.
    const std::pair<const char*, std::optional<std::string>> left[] = {
        {"chart_ref: chart-1\nstyling:\n  step failed", "chart-1"},
        {"export of chart-5 failed: HTTP 408 Request Timeout from /mcp/export_png: png export timed out", "chart-5"},
        {"export of  failed: nothing named", std::nullopt},
        {"[create_and_export_chart_png] Missing required argument series.\nduration_ms: 3", std::nullopt},
    };
    for (const auto& [text, chart] : left) EXPECT_EQ(mcp::chart_left_behind(text), chart) << text;
}

class ChatChartPng : public mcptest::FakeHubTest {
protected:
    core::Result<std::string> chart_png(Json description) {
        return runtime.block_on(mcp::chat_chart_png(std::move(description)));
    }

    // The picture folder of the isolated home, empty again after each run.
    std::vector<fs::path> pictures_left() const {
        std::vector<fs::path> left;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(home.home() / "tmp", ignored)) left.push_back(entry.path());
        return left;
    }

    // A Hub whose chart window "chart-77" exports as told; `writes` says
    // whether the picture lands at the file_path it is sent.
    void script_hub(int export_status, bool writes) {
        hub.expect("POST", "/mcp/chart_templates/resolve").repeatedly().reply(200, R"({"ok":true,"style":{}})");
        hub.expect("POST", "/mcp/create_async").repeatedly().reply(200, R"({"window_label":"chart-77","surface":"hubwindow"})");
        hub.expect("GET", "/mcp/wait_ready").repeatedly().reply(200, R"({"reason":"already_ready"})");
        hub.expect("POST", "/mcp/op").repeatedly().reply(200, R"({"ok":true,"status":"applied","details":{"ready":true}})");
        hub.expect("POST", "/mcp/close").repeatedly().reply(200, R"({"surface":"hubwindow"})");
        hub.expect("POST", "/mcp/export_png")
            .body_where(
                [this, writes](const std::string& body) {
                    const Json request = hubtest::json_text(body);
                    exported_to = request.value("file_path", std::string());
                    if (writes) hubtest::write_file(exported_to, kPicture);
                    return true;
                },
                "an export that writes the picture")
            .reply(export_status, export_status == 200
                                      ? R"({"ok":true,"png_path":"written","width":640,"height":360,"canvas_width":640,"canvas_height":360})"
                                      : "png export failed");
    }

    std::vector<std::string> closes() const {
        std::vector<std::string> out;
        for (const auto& line : sent()) {
            if (line.starts_with("POST /mcp/close")) out.push_back(line);
        }
        return out;
    }

    static inline const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + "chart bytes";
    const Json description{{"type", "line"},
                           {"categories", {"Q1", "Q2"}},
                           {"series", Json::array({Json{{"name", "Sales"}, {"values", {1, 2}}}})},
                           {"surface", "ce"},
                           {"show", true},
                           {"file_path", "/somewhere/else.png"}};
    std::string exported_to;
};

TEST_F(ChatChartPng, only_an_object_describes_a_chart) {
    for (const Json& description : {Json::array(), Json("line"), Json(nullptr)}) {
        const auto png = chart_png(description);
        ASSERT_FALSE(png.ok());
        EXPECT_EQ(png.error(), "chart: an object with type, categories and series");
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(ChatChartPng, builds_the_chart_hidden_reads_its_picture_and_leaves_nothing_behind) {
    script_hub(200, true);
    const auto png = chart_png(description);
    ASSERT_TRUE(png.ok()) << png.error();
    EXPECT_EQ(crypto::base64_decode(*png).value_or(""), kPicture);
    // The description's own surface, window and file are not the runner's.
    EXPECT_EQ(fs::path(exported_to).parent_path(), home.home() / "tmp");
    EXPECT_TRUE(fs::path(exported_to).filename().string().starts_with("plotwright-chat-")) << exported_to;
    const auto requests = hub.requests();
    for (const auto& request : requests) {
        if (request.target == "/mcp/create_async") {
            const Json body = hubtest::json_text(request.body);
            EXPECT_NE(body.value("surface", std::string("hubwindow")), "ce") << request.body;
            EXPECT_NE(body.value("show", false), true) << request.body;
        }
    }
    EXPECT_TRUE(pictures_left().empty());
    EXPECT_EQ(closes(), std::vector<std::string>{R"(POST /mcp/close {"window_label":"chart-77"})"});
}

TEST_F(ChatChartPng, a_picture_that_is_not_there_is_reported_and_the_window_still_closed) {
    script_hub(200, false);
    const auto png = chart_png(description);
    ASSERT_FALSE(png.ok());
    EXPECT_EQ(png.error(), "The chart was built but its picture could not be read: No such file or directory");
    EXPECT_EQ(closes(), std::vector<std::string>{R"(POST /mcp/close {"window_label":"chart-77"})"});
}

TEST_F(ChatChartPng, a_failed_export_closes_the_window_it_made_and_removes_what_it_wrote) {
    script_hub(500, true);
    const auto png = chart_png(description);
    ASSERT_FALSE(png.ok());
    EXPECT_NE(png.error().find("chart-77"), std::string::npos) << png.error();
    EXPECT_EQ(closes(), std::vector<std::string>{R"(POST /mcp/close {"window_label":"chart-77"})"});
    EXPECT_TRUE(pictures_left().empty());
}

TEST_F(ChatChartPng, a_description_the_tool_refuses_is_the_tools_text_and_sends_nothing) {
    const auto png = chart_png(Json{{"type", "line"}, {"categories", {"Q1"}}});
    ASSERT_FALSE(png.ok());
    EXPECT_TRUE(png.error().starts_with("[create_and_export_chart_png] ")) << png.error();
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(pictures_left().empty());
}

}  // namespace
