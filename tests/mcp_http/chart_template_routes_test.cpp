// The chart-default lookup through the layers: the chart tools ask it before
// every new chart, so its answer is always a JSON verdict, and only a body
// that is no JSON at all is refused.
#include "hub_fixture.h"

#include <gmock/gmock.h>

namespace {

using namespace mcp_http_test;

class ChartTemplateRoutes : public HubFixture {};

TEST_F(ChartTemplateRoutes, the_empty_store_has_a_default_style_and_no_named_one) {
    const std::vector<std::pair<Json, Json>> cases{
        {Json::object(), Json{{"ok", true}, {"style", Json::object()}}},
        {Json{{"name", "   "}}, Json{{"ok", true}, {"style", Json::object()}}},
        {Json{{"name", 5}}, Json{{"ok", true}, {"style", Json::object()}}},
        {Json{{"name", nullptr}}, Json{{"ok", true}, {"style", Json::object()}}},
        {Json::array({"Q3"}), Json{{"ok", true}, {"style", Json::object()}}},
        {Json{{"name", " Board deck "}}, Json{{"ok", false}, {"error", "No chart template \"Board deck\". Hub has ."}}},
    };
    for (const auto& [body, answer] : cases) {
        const Reply reply = call("POST", "/mcp/chart_templates/resolve", body);
        EXPECT_EQ(reply.status, 200) << body.dump() << ": " << reply.body;
        EXPECT_EQ(reply.json(), answer) << body.dump();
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
