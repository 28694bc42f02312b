// list_charts, get_active_chart, list_open_presentations and
// wait_for_chart_ready against a fake Hub: the requests, their order, and
// the reply each answer gives.
#include "fake_hub.h"
#include "mcp/listing_lines.h"
#include "mcp/tool_bodies.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

namespace {

using core::Json;
using hubtest::json_text;
using mcptest::is_error;
using mcptest::only_text;
using mcptest::without_duration;

constexpr const char* kWindows = R"({"windows":[
    {"window_label":"hub","kind":"window","title":"Hub"},
    {"window_label":"chart-a","kind":"chart","title":"Sales","file_path":null},
    {"window_label":"popover-1","kind":"window"}]})";
constexpr const char* kExtension = R"({"connected":true,"sessions":[
    {"chartRef":"ce:s1","isActive":false,"is_active":true,"title":"Inactive after all","tabId":3},
    {"chartRef":"ce:s2","isActive":true,"presentationId":"p2"}]})";
constexpr const char* kFileSessions = R"({
    "sessions":[{"chart_ref":"pptx-file:f/1/2","file_path":"/d/q3.pptx","unwritten_changes":true}],
    "google_slides":{"sessions":[{"chart_ref":"gslides:d/s/i"}],
                     "open_in_chrome":[{"presentation_url":"https://docs.google.com/presentation/d/x","title":"Board"}]},
    "active_presentation":{"file_path":"/d/q3.pptx","file_name":"q3.pptx"}})";

class Listing : public mcptest::FakeHubTest {
protected:
    // The body alone, for arguments the schema would refuse before it.
    mcp::tools::ToolText body(runtime::Task<mcp::tools::ToolText> task) { return runtime.block_on(std::move(task)); }

    void script_open_charts(const char* add_in_reply_status = "503") {
        hub.expect("GET", "/mcp/windows").reply(200, kWindows);
        hub.expect("GET", "/mcp/sessions").reply(200, kExtension);
        hub.expect("GET", "/mcp/pptx/sessions").reply(std::stoi(add_in_reply_status), "bridge busy");
        hub.expect("GET", "/mcp/file/sessions").reply(200, kFileSessions);
    }

    std::vector<std::string> open_chart_blocks() {
        const Json windows = json_text(kWindows);
        const Json extension = json_text(kExtension);
        const Json files = json_text(kFileSessions);
        const auto chart_windows = mcp::tools::filter_chart_windows(windows["windows"]);
        return {mcp::tools::format_ce_session(extension["sessions"][1]),
                mcp::tools::format_ce_session(extension["sessions"][0]),
                mcp::tools::format_window(*chart_windows[0]),
                mcp::tools::format_window(*chart_windows[1]),
                mcp::tools::format_file_session(files["sessions"][0]),
                mcp::tools::format_file_session(files["google_slides"]["sessions"][0])};
    }

    std::string hints() {
        const Json files = json_text(kFileSessions);
        return *mcp::tools::presentation_in_hub_hint(files["active_presentation"]) + "\n" +
               *mcp::tools::slides_in_chrome_hint(files["google_slides"]);
    }
};

std::string joined(const std::vector<std::string>& blocks, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < blocks.size(); ++i) text += (i ? "\n\n" : "") + blocks[i];
    return text;
}

TEST_F(Listing, open_charts_list_active_sessions_then_the_others_then_windows_then_file_sessions) {
    script_open_charts();
    const Json result = call("list_charts");
    ASSERT_FALSE(is_error(result)) << only_text(result);
    const auto blocks = open_chart_blocks();
    EXPECT_EQ(without_duration(only_text(result)), joined(blocks, blocks.size()) + "\n\n" + hints());
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /mcp/windows", "GET /mcp/sessions", "GET /mcp/pptx/sessions",
                                                "GET /mcp/file/sessions"}));
    EXPECT_TRUE(hub.unexpected_requests().empty());
}

TEST_F(Listing, a_limit_keeps_the_first_blocks_after_ordering) {
    const std::pair<Json, std::size_t> cases[] = {{3, 3}, {0, 1}, {"2", 6}, {-1, 6}, {2.0, 6}, {2.5, 6}};
    for (const auto& [limit, kept] : cases) {
        script_open_charts();
        const auto text = body(mcp::tools::list_charts(client, Json{{"limit", limit}}));
        ASSERT_TRUE(text.ok()) << text.error();
        EXPECT_EQ(*text, joined(open_chart_blocks(), kept) + "\n\n" + hints()) << limit.dump();
    }
}

TEST_F(Listing, nothing_open_is_an_answer_not_an_error) {
    hub.expect("GET", "/mcp/windows").reply(200, R"({"windows":[{"window_label":"popover-x"}]})");
    hub.expect("GET", "/mcp/sessions").reply(200, R"({"connected":false,"sessions":[]})");
    hub.expect("GET", "/mcp/pptx/sessions").reply(200, R"({"connected":false})");
    hub.expect("GET", "/mcp/file/sessions")
        .reply(501, "Chart sessions on presentation files are not available in this build yet.");
    const Json nothing = call("list_charts");
    EXPECT_FALSE(is_error(nothing));
    EXPECT_EQ(without_duration(only_text(nothing)),
              "No charts open. Use create_chart on Hub or a connected PowerPoint presentation, open a CE edit session "
              "on Slides, or pass file_path to list the charts in a .pptx file on disk.");

    hub.expect("GET", "/mcp/windows").reply(200, R"({"windows":[]})");
    hub.expect("GET", "/mcp/sessions").reply(500, "");
    hub.expect("GET", "/mcp/pptx/sessions").reply(500, "");
    hub.expect("GET", "/mcp/file/sessions").reply(200, R"({"active_presentation":{"file_path":"/d/q3.pptx"}})");
    const Json shown = call("list_charts");
    EXPECT_FALSE(is_error(shown));
    EXPECT_EQ(without_duration(only_text(shown)),
              "No charts open in an editor. /d/q3.pptx is open in Hub's presentation view: list_charts with file_path "
              "\"/d/q3.pptx\" lists its charts, and update_presentation edits them.");
}

TEST_F(Listing, the_window_list_is_required) {
    hub.expect("GET", "/mcp/windows").reply(500, "boom");
    const Json result = call("list_charts");
    EXPECT_TRUE(is_error(result));
    EXPECT_EQ(without_duration(only_text(result)), "HTTP 500 Internal Server Error from /mcp/windows: boom");
    EXPECT_EQ(sent(), std::vector<std::string>{"GET /mcp/windows"});
}

TEST_F(Listing, a_presentation_lists_its_pictures_under_a_header) {
    hub.expect("POST", "/mcp/file/charts")
        .reply(200, R"({"file_path":"/d/q3.pptx","preview_ref":"pv1","slides":4,"charts":1,"pictures":2,
                        "open_in_powerpoint":true,"items":[
                        {"chart_ref":"pptx-file:f/1/2","slide":1,"chart_type":"line"},
                        {"chart_ref":null,"slide":2,"error":"no chart data"}]})");
    const auto text = body(mcp::tools::list_charts(client, Json{{"preview_ref", "pv1"}, {"limit", 0}}));
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text,
              "file_path: /d/q3.pptx\npreview_ref: pv1\nslides: 4\ncharts: 1 editable of 2 pictures\n"
              "open_in_powerpoint: true (PowerPoint does not reload a deck written on disk; close it there first to "
              "see the change)\n\nchart_ref: pptx-file:f/1/2\nslide: 1\nchart_type: line");
    EXPECT_EQ(sent(), std::vector<std::string>{
                          R"(POST /mcp/file/charts {"file_path":null,"presentation_url":null,"preview_ref":"pv1"})"});
}

TEST_F(Listing, a_presentation_without_pictures_says_how_to_add_one) {
    const std::string deck = "https://docs.google.com/presentation/d/1AbCdEfGhIjKlMnOpQrS/edit";
    hub.expect("POST", "/mcp/file/charts")
        .reply(200, R"({"presentation_url":"https://deck","title":"Board","slides":3,"charts":0,"pictures":0,"items":[]})");
    const Json google = call("list_charts", Json{{"presentation_url", deck}, {"file_path", "/d/ignored.pptx"}});
    EXPECT_EQ(without_duration(only_text(google)),
              "presentation_url: https://deck\ntitle: Board\npreview_ref: \nslides: 3\ncharts: 0 editable of 0 "
              "pictures\n\nNo images on any slide. Add a chart with update_presentation (insert_chart), then list again.");

    hub.expect("POST", "/mcp/file/charts").reply(200, R"({"file_path":"/d/q3.pptx","items":"none"})");
    const Json local = call("list_charts", Json{{"preview_ref", "pv1"}});
    EXPECT_EQ(without_duration(only_text(local)),
              "file_path: /d/q3.pptx\npreview_ref: \nslides: \ncharts:  editable of  pictures\n\nNo pictures on any "
              "slide. Plotwright charts are placed as pictures; add one with create_chart and PowerPoint, then list "
              "again.");
}

TEST_F(Listing, a_route_this_build_lacks_passes_its_text_on) {
    hub.expect("POST", "/mcp/file/charts")
        .reply(501, "Listing the charts of presentation files is not available in this build yet.");
    const Json result = call("list_charts", Json{{"preview_ref", "pv1"}});
    EXPECT_TRUE(is_error(result));
    EXPECT_EQ(without_duration(only_text(result)),
              "HTTP 501 Not Implemented from /mcp/file/charts: Listing the charts of presentation files is not "
              "available in this build yet.");
}

TEST_F(Listing, the_active_chart_is_a_connected_session_then_a_window_then_a_file_session) {
    // Sessions of a bridge that is not connected are not looked at.
    hub.expect("GET", "/mcp/sessions").reply(200, R"({"connected":false,"sessions":[{"chartRef":"ce:s1"}]})");
    hub.expect("GET", "/mcp/pptx/sessions").reply(200, R"({"connected":"yes","sessions":[]})");
    hub.expect("GET", "/mcp/windows").reply(200, kWindows);
    EXPECT_EQ(without_duration(only_text(call("get_active_chart"))),
              mcp::tools::format_window(json_text(kWindows)["windows"][1]));

    hub.expect("GET", "/mcp/sessions").reply(200, R"({"connected":false,"sessions":[{"chartRef":"ce:s1"}]})");
    hub.expect("GET", "/mcp/pptx/sessions")
        .reply(200, R"({"connected":true,"sessions":[{"chartRef":"pptx:a","isActive":false},
                                                     {"chartRef":"pptx:b","is_active":true}]})");
    EXPECT_EQ(without_duration(only_text(call("get_active_chart"))),
              "chart_ref: pptx:b\nsurface: pptx\nkind: pptx_session");

    hub.expect("GET", "/mcp/sessions").reply(200, R"({"connected":true,"sessions":[{"chartRef":"ce:first"}]})");
    hub.expect("GET", "/mcp/pptx/sessions").reply(500, "");
    EXPECT_EQ(without_duration(only_text(call("get_active_chart"))), "chart_ref: ce:first\nsurface: ce\nkind: ce_session");

    hub.expect("GET", "/mcp/sessions").reply(500, "");
    hub.expect("GET", "/mcp/pptx/sessions").reply(500, "");
    hub.expect("GET", "/mcp/windows").reply(200, R"({"windows":[]})");
    hub.expect("GET", "/mcp/file/sessions").reply(200, kFileSessions);
    EXPECT_EQ(without_duration(only_text(call("get_active_chart"))),
              mcp::tools::format_file_session(json_text(kFileSessions)["sessions"][0]));
}

TEST_F(Listing, no_active_chart_is_an_error_with_the_presentation_shown_in_the_hub) {
    for (const bool shown : {true, false}) {
        hub.expect("GET", "/mcp/sessions").reply(200, R"({"connected":true,"sessions":[]})");
        hub.expect("GET", "/mcp/pptx/sessions").reply(200, "{}");
        hub.expect("GET", "/mcp/windows").reply(200, R"({"windows":[{"window_label":"popover-x"}]})");
        hub.expect("GET", "/mcp/file/sessions")
            .reply(200, shown ? R"({"sessions":[],"active_presentation":{"file_path":"/d/q3.pptx"}})" : "{}");
        const Json result = call("get_active_chart");
        EXPECT_TRUE(is_error(result));
        EXPECT_EQ(without_duration(only_text(result)),
                  shown ? "No chart is open in an editor. /d/q3.pptx is open in Hub's presentation view: list_charts "
                          "with file_path \"/d/q3.pptx\" lists its charts, and update_presentation edits them."
                        : "No chart found. Create/open a Hub, Slides, or PowerPoint chart, or pass file_path to "
                          "list_charts for a .pptx on disk.");
    }
}

TEST_F(Listing, open_presentations_are_numbered_blocks) {
    acceptance_channel();
    hub.expect("GET", "/mcp/presentations").reply(200, R"({"connected":false,"presentations":[]})");
    EXPECT_EQ(without_duration(only_text(call("list_open_presentations"))),
              "browser_connected: false\npresentations: 0\nNo Chrome extension bridge connected.");

    hub.expect("GET", "/mcp/presentations")
        .reply(200, R"({"connected":"true","presentations":[
                        {"tabId":4,"presentationId":"p1","title":"Board","url":"https://x"},
                        {"tab_id":"t5","presentation_id":null,"title":7}]})");
    EXPECT_EQ(without_duration(only_text(call("list_open_presentations"))),
              "browser_connected: false\n\npresentations: 2\n\n#1\ntab_id: 4\npresentation_id: p1\ntitle: Board\n\n"
              "#2\ntab_id: t5\npresentation_id: null");
}

TEST_F(Listing, waiting_for_a_chart_names_it_in_the_query_and_reports_the_hubs_reasons) {
    hub.expect("GET", "/mcp/wait_ready?window_label=ce%3As%201&timeout_ms=20000")
        .reply(200, R"({"reason":"settled","revision":null,"waited_ms":120})");
    const Json ready = call("wait_for_chart_ready", Json{{"chart_ref", "ce:s 1"}});
    ASSERT_FALSE(is_error(ready)) << only_text(ready);
    EXPECT_EQ(without_duration(only_text(ready)), "chart_ref: ce:s 1\nstatus: ready\nreason: settled\nwaited_ms: 120");

    hub.expect("GET", "/mcp/wait_ready?window_label=chart-1&timeout_ms=0")
        .reply(408, "chart chart-1 is still rendering after 0 ms; retry wait_for_chart_ready with a longer timeout_ms");
    const auto late = body(mcp::tools::wait_for_chart_ready(client, Json{{"chart_ref", "chart-1"}, {"timeout_ms", 0}}));
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(),
              "HTTP 408 Request Timeout from /mcp/wait_ready?window_label=chart-1&timeout_ms=0: chart chart-1 is still "
              "rendering after 0 ms; retry wait_for_chart_ready with a longer timeout_ms");

    // A wait that is no count waits the default.
    hub.expect("GET", "/mcp/wait_ready?window_label=chart-1&timeout_ms=20000").reply(200, "{}");
    const auto fraction = body(mcp::tools::wait_for_chart_ready(client, Json{{"chart_ref", "chart-1"}, {"timeout_ms", 2.5}}));
    ASSERT_TRUE(fraction.ok()) << fraction.error();
    EXPECT_EQ(*fraction, "chart_ref: chart-1\nstatus: ready");
    EXPECT_TRUE(hub.unexpected_requests().empty());
}

}  // namespace
