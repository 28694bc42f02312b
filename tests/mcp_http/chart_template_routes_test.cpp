// The chart-default lookup through the layers: the chart tools ask it before
// every new chart, so its answer is always a JSON verdict, and only a body
// that is no JSON at all is refused.
#include "hub_fixture.h"

#include <gmock/gmock.h>

namespace {

using namespace mcp_http_test;

class ChartTemplateRoutes : public HubFixture {};

TEST_F(ChartTemplateRoutes, the_empty_store_has_a_default_style_and_no_named_one) {
    const std::string default_style = R"({"ok":true,"style":{}})";
    const std::vector<std::pair<Json, std::string>> cases{
        {Json::object(), default_style},
        {Json{{"name", "   "}}, default_style},
        {Json{{"name", 5}}, default_style},
        {Json{{"name", nullptr}}, default_style},
        {Json::array({"Q3"}), default_style},
        {Json{{"name", " Board deck "}}, R"({"error":"No chart template \"Board deck\". Hub has .","ok":false})"},
    };
    for (const auto& [body, answer] : cases) {
        const Reply reply = call("POST", "/mcp/chart_templates/resolve", body);
        EXPECT_EQ(reply.status, 200) << body.dump();
        EXPECT_EQ(reply.body, answer) << body.dump();
        EXPECT_EQ(reply.header("Content-Type"), "application/json") << body.dump();
    }
}

TEST_F(ChartTemplateRoutes, a_body_that_is_no_json_is_refused_by_the_reader) {
    const Reply no_json =
        call("POST", "/mcp/chart_templates/resolve", std::nullopt, {{"Content-Type", "application/json"}});
    EXPECT_EQ(no_json.status, 400) << no_json.body;
    const Reply no_type = call("POST", "/mcp/chart_templates/resolve");
    EXPECT_EQ(no_type.status, 415) << no_type.body;
}

TEST_F(ChartTemplateRoutes, the_lookup_needs_the_token_like_every_route) {
    const Reply reply = call("POST", "/mcp/chart_templates/resolve", Json::object(), {{"X-Plotwright-Token", ""}});
    EXPECT_EQ(reply.status, 401) << reply.body;
}

}  // namespace
