#include "mcp/chart_ref.h"
#include "mcp/tool_policy.h"

#include "support/env.h"

#include <gtest/gtest.h>

namespace {

using mcp::chart_ref::ChartHead;
using mcp::chart_ref::parse_chart_ref;
namespace policy = mcp::tool_policy;

TEST(ChartRef, classifies_by_prefix_after_trimming) {
    struct Case { const char* text; ChartHead head; const char* id; };
    const Case cases[] = {
        {"ce:abc", ChartHead::ce, "abc"},
        {"  ce:abc \n", ChartHead::ce, "abc"},
        {"pptx:s1", ChartHead::pptx, "s1"},
        {"pptx-file:ab12/256/4", ChartHead::pptx_file, "ab12/256/4"},
        {"gslides:deck/p1/img", ChartHead::gslides, "deck/p1/img"},
        {"ce:", ChartHead::ce, ""},
        {"CE:abc", ChartHead::hub, "CE:abc"},
        {"gdocs:doc/img", ChartHead::hub, "gdocs:doc/img"},
        {" chart-1 ", ChartHead::hub, "chart-1"},
        {"ce", ChartHead::hub, "ce"},
        {"", ChartHead::hub, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_chart_ref(c.text);
        EXPECT_EQ(parsed.head, c.head) << c.text;
        EXPECT_EQ(parsed.id, c.id) << c.text;
    }
}

TEST(ToolPolicy, channel_comes_from_plotwright_env_first) {
    hubtest::ScopedEnv env;
    struct Case { std::optional<const char*> env; std::optional<const char*> hub_env; bool acceptance; };
    const Case cases[] = {
        {" Acceptance ", std::nullopt, true},
        {"ACCEPTANCE", "production", true},
        {"staging", "acceptance", false},
        {std::nullopt, "acceptance", true},
        {std::nullopt, std::nullopt, false},
        {"", "acceptance", false},
    };
    for (const auto& c : cases) {
        c.env ? env.set("PLOTWRIGHT_ENV", *c.env) : env.unset("PLOTWRIGHT_ENV");
        c.hub_env ? env.set("PLOTWRIGHT_HUB_ENV", *c.hub_env) : env.unset("PLOTWRIGHT_HUB_ENV");
        EXPECT_EQ(policy::hub_channel(), c.acceptance) << c.env.value_or("<unset>") << " / " << c.hub_env.value_or("<unset>");
    }
}

TEST(ToolPolicy, non_public_tools_exist_only_on_acceptance) {
    hubtest::ScopedEnv env;
    env.unset("PLOTWRIGHT_HUB_ENV").set("PLOTWRIGHT_ENV", "production");
    EXPECT_FALSE(policy::is_tool_allowed("place_chart"));
    EXPECT_FALSE(policy::is_tool_allowed("list_open_presentations"));
    EXPECT_FALSE(policy::is_tool_allowed("explain_label_placement"));
    EXPECT_TRUE(policy::is_tool_allowed("list_charts"));
    EXPECT_TRUE(policy::is_tool_allowed("no_such_tool"));
    env.set("PLOTWRIGHT_ENV", "acceptance");
    EXPECT_TRUE(policy::is_tool_allowed("place_chart"));

    std::vector<core::Json> listing{{{"name", "list_charts"}}, {{"name", "place_chart"}}, {{"title", "nameless"}},
                                    {{"name", 7}}, {{"name", "generated_tool"}}};
    env.set("PLOTWRIGHT_ENV", "production");
    policy::filter_listing(listing);
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_EQ(listing[0]["name"], "list_charts");
    EXPECT_EQ(listing[1]["name"], "generated_tool");
}

TEST(ToolPolicy, the_table_hides_three_tools_on_production) {
    std::size_t hidden = 0;
    for (const auto& row : policy::policy_table()) hidden += row.maturity != policy::ToolMaturity::public_tool;
    EXPECT_EQ(policy::policy_table().size(), 53u);
    EXPECT_EQ(hidden, 3u);
}

TEST(ToolPolicy, refuses_heads_a_tool_cannot_serve) {
    const auto refused = policy::validate_target("export_chart_svg", {{"chart_ref", "ce:s1"}});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused,
              "export_chart_svg is unsupported on ce charts.\n"
              R"({"error":{"capability":"write_chart","code":"plotwright.capability_unavailable","head":"ce","tool":"export_chart_svg"}})");
    EXPECT_TRUE(policy::validate_target("update_presentation", {{"chart_ref", "chart-1"}}).has_value());
    EXPECT_FALSE(policy::validate_target("update_presentation", {{"chart_ref", 5}}).has_value());
    EXPECT_FALSE(policy::validate_target("update_presentation", core::Json::object()).has_value());
    EXPECT_FALSE(policy::validate_target("export_chart_svg", {{"chart_ref", "pptx-file:f/1/2"}}).has_value());
    EXPECT_FALSE(policy::validate_target("unknown_tool", {{"chart_ref", "ce:x"}}).has_value());
}

}  // namespace
