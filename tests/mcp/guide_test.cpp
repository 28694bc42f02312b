// The guide resources and the agent-facing texts as an agent reads them.
#include "mcp/dispatch.h"
#include "mcp/guide.h"
#include "mcp/hub_client.h"
#include "runtime/runtime.h"

#include <gtest/gtest.h>

namespace {

class GuideTest : public testing::Test {
protected:
    core::Json ask(core::Json request) {
        auto reply = runtime.block_on(mcp::dispatch::handle_message(request, client));
        EXPECT_TRUE(reply.ok());
        return reply.ok() && *reply ? **reply : core::Json();
    }
    core::Json read(core::Json params) { return ask({{"id", 1}, {"method", "resources/read"}, {"params", params}}); }

    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 1}};
    mcp::HubClient client;
};

TEST_F(GuideTest, lists_six_markdown_guides_in_order_with_the_brand_name) {
    const core::Json resources = ask({{"id", 1}, {"method", "resources/list"}})["result"]["resources"];
    ASSERT_EQ(resources.size(), 6u);
    const char* uris[] = {"recipes", "workflow", "chart-types", "troubleshooting", "tool-contract", "capabilities"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(resources[i]["uri"], std::string("plotwright://guide/") + uris[i]);
        EXPECT_EQ(resources[i]["mimeType"], "text/markdown");
        EXPECT_EQ(resources[i].size(), 4u);
        EXPECT_TRUE(resources[i]["name"].is_string() && resources[i]["description"].is_string());
    }
    EXPECT_EQ(resources[4]["name"], "Quenda MCP tool contract");
}

TEST_F(GuideTest, every_guide_reads_with_its_title_in_the_brand_words) {
    const std::pair<const char*, const char*> titles[] = {
        {"recipes", "# Analysis recipes"},         {"workflow", "# Chart authoring workflow"},
        {"chart-types", "# Chart type reference"}, {"troubleshooting", "# Troubleshooting"},
        {"tool-contract", "# Quenda MCP tool contract"}, {"capabilities", "# Chart head capabilities"},
    };
    for (const auto& [name, title] : titles) {
        const std::string uri = std::string("plotwright://guide/") + name;
        const core::Json contents = read({{"uri", uri}})["result"]["contents"];
        ASSERT_EQ(contents.size(), 1u) << name;
        EXPECT_EQ(contents[0]["uri"], uri);
        EXPECT_EQ(contents[0]["mimeType"], "text/markdown");
        const std::string text = contents[0]["text"];
        EXPECT_TRUE(text.starts_with(title)) << name << ": " << text.substr(0, 60);
        EXPECT_EQ(text.find("Plotwright Hub"), std::string::npos) << name;
        EXPECT_EQ(text.find("~/.plotwright/"), std::string::npos) << name;
    }
    const std::string troubleshooting = read({{"uri", "plotwright://guide/troubleshooting"}})["result"]["contents"][0]["text"];
    EXPECT_NE(troubleshooting.find("~/.quenda/mcp-port"), std::string::npos);
    EXPECT_NE(troubleshooting.find("quenda --mcp"), std::string::npos);
}

TEST_F(GuideTest, looks_uris_up_whole_and_with_case) {
    for (const char* uri : {"plotwright://guide/Capabilities", "plotwright://guide/capabilities/",
                            "plotwright://guide/capabilities?x=1", "plotwright://guide/", " plotwright://guide/workflow"}) {
        const core::Json reply = read({{"uri", uri}});
        EXPECT_EQ(reply["error"]["code"], -32602) << uri;
        EXPECT_EQ(reply["error"]["message"], std::string("Unknown resource: ") + uri);
    }
    EXPECT_EQ(read(core::Json::object())["error"]["message"], "Unknown resource: ");
    EXPECT_EQ(read({{"uri", 5}})["error"]["message"], "Unknown resource: ");
}

TEST(GuideTexts, name_tools_as_the_outlines_do) {
    // The texts teach the loop with these names; a rename must reach them.
    const std::string instructions(mcp::guide::base_instructions());
    for (const char* name : {"get_recipe", "create_chart", "check_chart", "apply_chart_ops", "save_chart",
                             "open_file", "file_call", "list_projects", "plotwright://guide/troubleshooting"}) {
        EXPECT_NE(instructions.find(name), std::string::npos) << name;
    }
    const std::string workflow = *mcp::guide::read("plotwright://guide/workflow");
    for (const char* name : {"setup_chart_type", "manage_axis_breaks", "set_layout", "wait_for_chart_ready",
                             "render_chart_preview", "levelArrow"}) {
        EXPECT_NE(workflow.find(name), std::string::npos) << name;
    }
}

}  // namespace
