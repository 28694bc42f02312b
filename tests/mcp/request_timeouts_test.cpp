// Each request of the tool layer's own bodies and the time-out it is sent
// with: a request whose Hub-side wait can pass the client's 60 s waits that
// long plus a margin, so the Hub's time-out answer comes first and the agent
// never retries a change the Hub is still making. No test waits a minute.
#include "fake_hub.h"

#include <gtest/gtest.h>

namespace {

using core::Json;
using namespace std::chrono_literals;

class RequestTimeouts : public mcptest::FakeHubTest {
protected:
    RequestTimeouts() {
        acceptance_channel();
        hub.expect("GET", "/mcp/wait_ready").repeatedly().reply(200, "{}");
        hub.expect("GET", "/mcp/windows").repeatedly().reply(200, R"({"windows":[]})");
        hub.expect("GET", "/mcp/sessions").repeatedly().reply(200, "{}");
        hub.expect("GET", "/mcp/pptx/sessions").repeatedly().reply(200, "{}");
        hub.expect("GET", "/mcp/file/sessions").repeatedly().reply(200, "{}");
        hub.expect("GET", "/mcp/get").repeatedly().reply(200, "{}");
        hub.expect("POST", "/mcp/export_png").repeatedly().reply(200, R"({"png_path":"/x/p.png"})");
        hub.expect("POST", "/mcp/export_svg").repeatedly().reply(200, R"({"svg_path":"/x/p.svg"})");
        hub.expect("POST", "/mcp/save").repeatedly().reply(200, "{}");
        hub.expect("POST", "/mcp/save_as").repeatedly().reply(200, "{}");
        hub.expect("POST", "/mcp/close").repeatedly().reply(200, "{}");
        hub.expect("POST", "/mcp/place_chart").repeatedly().reply(200, "{}");
        hub.expect("POST", "/mcp/file/projects").repeatedly().reply(200, R"({"projects":[{"name":"S","folder":"/p"}]})");
        hub.expect("POST", "/mcp/file/editor").repeatedly().reply(200, R"({"ok":true,"text":"ok"})");
    }
};

TEST_F(RequestTimeouts, long_hub_waits_are_outlasted_and_short_requests_keep_the_default) {
    const struct {
        const char* tool;
        Json arguments;
        const char* path;
        std::chrono::milliseconds timeout;
    } cases[] = {
        {"wait_for_chart_ready", Json{{"chart_ref", "chart-1"}}, "/mcp/wait_ready?window_label=chart-1&timeout_ms=20000", 60s},
        {"wait_for_chart_ready", Json{{"chart_ref", "chart-1"}, {"timeout_ms", 90000}},
         "/mcp/wait_ready?window_label=chart-1&timeout_ms=90000", 100s},
        {"wait_for_chart_ready", Json{{"chart_ref", "ce:s"}, {"timeout_ms", 86'400'000}},
         "/mcp/wait_ready?window_label=ce%3As&timeout_ms=86400000", 86'410s},
        // A chart window's readiness (20 s) and its answer (45 s).
        {"export_chart_svg", Json{{"chart_ref", "chart-1"}}, "/mcp/export_svg", 75s},
        {"save_chart", Json{{"chart_ref", "chart-1"}}, "/mcp/save", 75s},
        {"render_chart_preview", Json{{"chart_ref", "chart-1"}, {"inline", false}}, "/mcp/export_png", 75s},
        // Placing over a bridge (90 s).
        {"place_chart", Json{{"chart_ref", "pptx:a"}}, "/mcp/place_chart", 100s},
        // The user's Apply of a project change (300 s); every other editor call (55 s).
        {"rename_project", Json{{"new_name", "T"}}, "/mcp/file/editor", 310s},
        {"list_files", Json::object(), "/mcp/file/editor", 65s},
        {"open_file", Json{{"file_path", "/d/q3.pptx"}}, "/mcp/file/editor", 65s},
        {"inspect_presentation", Json{{"file_path", "/d/q3.pptx"}}, "/mcp/file/editor", 65s},
        // Answered at once by the Hub.
        {"rename_project", Json{{"new_name", "T"}}, "/mcp/file/projects", 60s},
        {"render_chart_preview", Json{{"chart_ref", "chart-1"}, {"inline", false}}, "/mcp/get?window_label=chart-1", 60s},
        {"save_chart_as", Json{{"chart_ref", "chart-1"}}, "/mcp/save_as", 60s},
        {"close_chart", Json{{"chart_ref", "chart-1"}}, "/mcp/close", 60s},
        {"list_charts", Json::object(), "/mcp/windows", 60s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.path);
        const Json result = call(c.tool, c.arguments);
        ASSERT_FALSE(mcptest::is_error(result)) << mcptest::only_text(result);
        const auto sent = timeouts();
        const auto request = std::find_if(sent.rbegin(), sent.rend(), [&](const auto& s) { return s.path == c.path; });
        ASSERT_NE(request, sent.rend());
        EXPECT_EQ(request->timeout, c.timeout);
    }
    EXPECT_TRUE(hub.unexpected_requests().empty());
}

}  // namespace
