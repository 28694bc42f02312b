// The chart-default lookup through the layers: the chart tools ask it before
// every new chart, so its answer is always a JSON verdict, and only a body
// that is no JSON at all is refused.
#include "chart_templates/style_store.h"
#include "hub_fixture.h"

#include <gmock/gmock.h>

namespace {

using namespace mcp_http_test;

// Posts bodies to /mcp/chart_templates/resolve and compares status and answer text. What the
// lookup finds comes from two places that a test sets before it calls: chart-templates.json under
// home.app_data(), and a shared-set lookup installed through a free function. A name that is not
// found, or a store that cannot be reached, is still a 200 with "ok":false; error statuses are
// left to an unreadable body, a missing content type and a missing token.
class ChartTemplateRoutes : public HubFixture {};

TEST_F(ChartTemplateRoutes, the_empty_store_has_a_default_style_and_no_named_one) {
    const std::string default_style = R"({"ok":true,"style":{}})";
    // An absent, blank, null or non-text name and a body that is an array count as no name given.
    // " Board deck " is trimmed before it is quoted back, and with no templates the list after
    // "Hub has" is empty.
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

TEST_F(ChartTemplateRoutes, the_store_and_the_shared_sets_answer_by_name_and_id) {
    hubtest::write_file(home.app_data() / "chart-templates.json",
                        R"({"templates": [{"id": "d1", "name": "Default 1", "style": {"title.size": 20}},
                                          {"id": "q3", "name": "Q3", "style": {"legend.position": "top"}}]})");
    // Answers for "org-7" alone, so "X" falls through both sources; the error then lists the names
    // in the store file and not the shared set.
    chart_templates::set_shared_set_lookup([](std::string_view id) -> std::optional<Json> {
        return id == "org-7" ? std::optional<Json>(Json{{"legend.visible", true}, {"x", 1}}) : std::nullopt;
    });
    // The stored style is not passed through as written: "top" comes back as "topCenter", and the
    // key "x" of the shared set is dropped.
    const std::vector<std::pair<Json, std::string>> cases{
        {Json::object(), R"({"ok":true,"style":{"title.size":20}})"},
        {Json{{"name", " q3 "}}, R"({"ok":true,"style":{"legend.position":"topCenter"}})"},
        {Json{{"name", "d1"}}, R"({"ok":true,"style":{"title.size":20}})"},
        {Json{{"name", "org-7"}}, R"({"ok":true,"style":{"legend.visible":true}})"},
        {Json{{"name", "X"}}, R"({"error":"No chart template \"X\". Hub has \"Default 1\", \"Q3\".","ok":false})"},
    };
    for (const auto& [body, answer] : cases) {
        const Reply reply = call("POST", "/mcp/chart_templates/resolve", body);
        EXPECT_EQ(reply.status, 200) << body.dump();
        EXPECT_EQ(reply.body, answer) << body.dump();
    }
    // The lookup is not held by the fixture, so it is cleared here to keep "org-7" from later
    // tests in the same process. The checks above are EXPECTs, which do not return early, so a
    // failed one still reaches this line.
    chart_templates::set_shared_set_lookup({});
}

TEST_F(ChartTemplateRoutes, a_store_that_cannot_be_reached_is_answered_as_a_failed_lookup) {
    // A plain file at the folder's path means that nothing below it can be opened or created.
    std::filesystem::remove_all(home.app_data());
    hubtest::write_file(home.app_data(), "a file where the folder belongs");
    const Reply reply = call("POST", "/mcp/chart_templates/resolve", Json{{"name", "Q3"}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_THAT(reply.body, testing::StartsWith(R"({"error":"Could not store chart templates: )"));
    EXPECT_THAT(reply.body, testing::EndsWith(R"(","ok":false})"));
}

TEST_F(ChartTemplateRoutes, a_body_that_is_no_json_is_refused_by_the_reader) {
    const Reply no_json =
        call("POST", "/mcp/chart_templates/resolve", std::nullopt, {{"Content-Type", "application/json"}});
    EXPECT_EQ(no_json.status, 400) << no_json.body;
    // With neither a body nor a content type the answer is 415, not 400, so the type is judged
    // before the body.
    const Reply no_type = call("POST", "/mcp/chart_templates/resolve");
    EXPECT_EQ(no_type.status, 415) << no_type.body;
}

TEST_F(ChartTemplateRoutes, the_lookup_needs_the_token_like_every_route) {
    const Reply reply = call("POST", "/mcp/chart_templates/resolve", Json::object(), {{"X-Plotwright-Token", ""}});
    EXPECT_EQ(reply.status, 401) << reply.body;
}

}  // namespace
