// How long each request of the chart tools may take. Routes that wait on a
// chart window, the extension or the add-in get their own budget plus a
// margin: a client that gave up before the Hub answered would report a
// failure while the change still happened, and a retry would make it twice.
#include "chart_tool_fixture.h"
#include "mcp/chart_requests.h"

#include <gmock/gmock.h>

namespace {

using core::Json;
using mcptest::ChartToolTest;
using testing::ElementsAreArray;

class ChartTimeouts : public ChartToolTest {
protected:
    ChartTimeouts() {
        client.observe_requests([this](std::string_view method, std::string_view path, mcp::Milliseconds timeout) {
            std::lock_guard lock(mutex);
            seen.push_back(fmt::format("{} {} {}", method, path.substr(0, path.find('?')), timeout.count()));
        });
        hub.expect("POST", "/mcp/chart_templates/resolve").repeatedly().reply(200, R"({"ok":true,"style":{}})");
        hub.expect("GET", "/mcp/wait_ready").repeatedly().reply(200, "{}");
        hub.expect("POST", "/mcp/op").repeatedly().reply(200, R"({"details":{"ready":true}})");
        hub.expect("POST", "/mcp/export_png").repeatedly().reply(200, R"({"png_path":"/tmp/a.png"})");
        hub.expect("POST", "/mcp/place_chart").repeatedly().reply(200, R"({"ok":true})");
    }

    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(seen, {});
    }

    std::mutex mutex;
    std::vector<std::string> seen;
};

TEST_F(ChartTimeouts, give_each_request_its_route_budget_and_a_margin) {
    const Json sales{{"type", "line"}, {"categories", {"a"}}, {"series", {{{"name", "s"}, {"values", {1}}}}},
                     {"furniture", {{"legend", true}}}};
    struct Case {
        std::string what;
        std::function<runtime::Task<mcp::tools::ToolText>()> call;
        std::string create_answer;
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"an op on a Hub window: readiness 20 s and the answer 45 s",
         [&] { return mcp::tools::run_op_on(client, port, "chart-1", "set_layout", Json{{"margin", 1}}); }, "",
         {"POST /mcp/op 75000"}},
        {"an op on the extension: one bridge call",
         [&] { return mcp::tools::run_op_on(client, port, "ce:s", "set_layout", Json{{"margin", 1}}); }, "",
         {"POST /mcp/op 75000"}},
        {"an op on a staged PowerPoint chart that is then placed: 45 s and 90 s",
         [&] { return mcp::tools::run_op_on(client, port, "pptx:s", "set_layout", Json{{"margin", 1}}); }, "",
         {"POST /mcp/op 145000"}},
        {"an op on a staged PowerPoint chart whose placing is deferred",
         [&] { return mcp::tools::run_op_on_with_options(client, port, "pptx:s", "set_layout", Json{{"margin", 1}}, true); },
         "", {"POST /mcp/op 75000"}},
        {"an export", [&] { return mcp::tools::export_chart_png(client, Json{{"chart_ref", "chart-1"}}); }, "",
         {"POST /mcp/export_png 75000"}},
        {"a chart in a Hub window", [&] { return mcp::tools::create_chart(client, sales); },
         R"({"window_label":"chart-1"})",
         {"POST /mcp/chart_templates/resolve 60000", "POST /mcp/create_async 60000", "GET /mcp/wait_ready 60000",
          "POST /mcp/op 75000", "POST /mcp/op 75000", "GET /mcp/wait_ready 60000"}},
        {"a chart on the extension: creating over the bridge takes up to 90 s",
         [&] {
             Json arguments = sales;
             arguments["surface"] = "ce";
             return mcp::tools::create_chart(client, arguments);
         },
         R"({"chart_ref":"ce:s"})",
         {"POST /mcp/chart_templates/resolve 60000", "POST /mcp/create_async 100000", "GET /mcp/wait_ready 60000",
          "POST /mcp/op 75000"}},
        {"a chart in PowerPoint: creating and placing take up to 90 s each",
         [&] {
             Json arguments = sales;
             arguments["surface"] = "pptx";
             return mcp::tools::create_chart(client, arguments);
         },
         R"({"chart_ref":"pptx:s"})",
         {"POST /mcp/chart_templates/resolve 60000", "POST /mcp/create_async 100000", "POST /mcp/op 75000",
          "POST /mcp/place_chart 100000"}},
    };
    for (const auto& c : cases) {
        if (!c.create_answer.empty()) hub.expect("POST", "/mcp/create_async").reply(200, c.create_answer);
        auto reply = run(c.call());
        ASSERT_TRUE(reply.ok()) << c.what << ": " << reply.error();
        EXPECT_THAT(take(), ElementsAreArray(c.requests)) << c.what;
    }
    EXPECT_TRUE(hub.verify());
}

TEST_F(ChartTimeouts, a_readiness_wait_gets_its_own_wait_and_the_margin) {
    for (const int wait_ms : {1, 20'000, 55'000, 120'000}) {
        (void)run(mcp::tools::chart_requests::wait_ready(client, port, "chart-1", wait_ms));
    }
    EXPECT_THAT(take(), ElementsAreArray({"GET /mcp/wait_ready 60000", "GET /mcp/wait_ready 60000",
                                          "GET /mcp/wait_ready 65000", "GET /mcp/wait_ready 130000"}));
}

}  // namespace
