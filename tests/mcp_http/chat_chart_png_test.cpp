// The Hub making a chart picture for its own front end (chat_chart_png):
// the whole tool pipeline over the loopback interface against the Hub's own
// server, with chart windows played by the chart page stand-in.
#include "chart_png/chart_png.h"
#include "crypto/crypto.h"
#include "hub_fixture.h"
#include "mcp/tool_runner.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mcp_http_test {
namespace {

namespace fs = std::filesystem;

// Makes chart pictures with mcp::chat_chart_png, called directly on the runtime and through the
// page command of the same name. The constructor settles the environment and then starts the
// server, which the pipeline needs because it calls the Hub over loopback. Each test checks the
// result first and then that no chart window is left open; the two direct ones also look for
// leftover files in the home's tmp folder.
class ChatChartPng : public HubFixture {
protected:
    ChatChartPng() {
        home.env().unset("PLOTWRIGHT_ENV").unset("PLOTWRIGHT_HUB_ENV").set("PLOTWRIGHT_MCP_NO_AUTOLAUNCH", "1");
        start_server();
    }

    std::vector<std::string> chart_windows() {
        std::vector<std::string> labels;
        const Json listed = call("GET", "/mcp/windows").json();
        // at() throws when a key is missing, so an answer of another shape fails the test and does
        // not pass for an empty list.
        for (const Json& window : listed.at("windows")) {
            const std::string label = window.at("window_label").get<std::string>();
            if (label.starts_with("chart-")) labels.push_back(label);
        }
        return labels;
    }

    std::vector<fs::path> pictures_left() {
        std::vector<fs::path> left;
        // With an error code the iterator of a missing tmp folder is simply the end, so a folder
        // that was never made counts as no pictures.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(home.home() / "tmp", ignored)) left.push_back(entry.path());
        return left;
    }

    const Json description{{"type", "clusteredBar"},
                           {"title", "Sales by region"},
                           {"categories", {"North", "South", "East"}},
                           {"series", Json::array({Json{{"name", "Sales"}, {"values", {3, 5, 2}}}})},
                           {"surface", "ce"},
                           {"show", true}};
};

TEST_F(ChatChartPng, answers_a_chart_png_with_the_descriptions_data_and_leaves_no_window_or_file) {
    const auto png = runtime.block_on(mcp::chat_chart_png(description));
    ASSERT_TRUE(png.ok()) << png.error();
    const auto bytes = crypto::base64_decode(*png);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    // The result has two layers: ok() says the bytes could be read, has_value() says the picture
    // carries chart data. Hence the double dereference below.
    const auto data = chart_png::extract_chart_data_from_png_bytes(*bytes);
    ASSERT_TRUE(data.ok()) << data.error();
    ASSERT_TRUE(data->has_value());
    EXPECT_EQ((**data).at("categories"), Json({"North", "South", "East"}));
    EXPECT_EQ((**data).at("title"), "Sales by region");
    EXPECT_TRUE(chart_windows().empty());
    EXPECT_TRUE(pictures_left().empty());
}

TEST_F(ChatChartPng, a_styling_step_that_fails_closes_the_chart_it_made) {
    // The shared description is const, so the test changes a copy. Its bars are 3, 5 and 2, and
    // the minimum of 10 lies above the lowest.
    Json refused = description;
    // A bar chart's value axis cannot start above its lowest bar: the chart
    // is made, then its styling fails.
    refused["axes"] = Json::array({Json{{"target", "primaryRange"}, {"min", 10}}});
    const auto png = runtime.block_on(mcp::chat_chart_png(refused));
    ASSERT_FALSE(png.ok());
    // The error names a chart, which proves that one was made; the empty window list below
    // therefore means it was closed, not that it never opened.
    EXPECT_TRUE(png.error().starts_with("chart_ref: chart-")) << png.error();
    EXPECT_NE(png.error().find("note: the chart exists but was not exported."), std::string::npos) << png.error();
    EXPECT_TRUE(chart_windows().empty());
    EXPECT_TRUE(pictures_left().empty());
}

TEST_F(ChatChartPng, the_front_end_command_answers_base64_or_the_reason) {
    auto page = event_watcher();
    const auto answered = page->invoke("chat_chart_png", Json{{"spec", description}}, std::chrono::seconds(60));
    ASSERT_TRUE(answered.ok()) << *answered.error;
    ASSERT_TRUE(answered.json && answered.json->is_string());
    // A failed decode becomes an empty text and fails the check. The expected bytes are the start
    // of the PNG signature.
    EXPECT_TRUE(crypto::base64_decode(answered.json->get<std::string>()).value_or("").starts_with("\x89PNG"));

    const auto refused = page->invoke("chat_chart_png", Json{{"spec", Json::array()}}, std::chrono::seconds(60));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(*refused.error, "chart: an object with type, categories and series");
    EXPECT_TRUE(chart_windows().empty());
}

}  // namespace
}  // namespace mcp_http_test
