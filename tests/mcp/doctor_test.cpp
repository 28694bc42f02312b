// The doctor's gathering and its two reports, against a fake Hub.
#include "core/json.h"
#include "mcp/doctor.h"
#include "mcp/hub_client.h"
#include "runtime/runtime.h"
#include "sandbox_env.h"
#include "support/env.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using mcp::doctor::Report;

// Each test sets up the port file, the link and the environment first and then collects, because a
// report is a picture of the moment it is gathered.
class DoctorReport : public testing::Test {
protected:
    // Variables set by a coding agent's sandbox change the diagnosis, as the CODEX_SANDBOX case
    // below shows, so a run inside such an agent must start without them.
    DoctorReport() {
        mcptest::clear_agent_environment(home.env());
    }
    // Collecting is asynchronous; block_on drives it to its end on the fixture's runtime, so the
    // tests can stay plain sequential code.
    Report collect() { return runtime.block_on(mcp::doctor::collect_report()).value(); }
    // The user's home is a folder named user beside the Hub's own. A file with one byte is enough,
    // as the tests do not run it.
    void install_link() { hubtest::write_file(home.home().parent_path() / "user" / ".local" / "bin" / "quenda", "x"); }

    hubtest::IsolatedHome home;
    // Declared after home, so it is destroyed first and no worker outlives the folder.
    runtime::Runtime runtime{runtime::RuntimeOptions{.worker_threads = 1}};
};

TEST_F(DoctorReport, counts_chart_windows_but_lists_five_and_skips_popovers_and_odd_labels) {
    hubtest::FakeHttpServer hub;
    // The reply says port 1, but the report is expected to give the number from the port file,
    // which is where the request was sent.
    hub.expect("GET", "/mcp/port").reply(200, R"({"port":1})");
    core::Json windows = core::Json::array();
    // Seven charts, a popover, a label that is a number and a window without a label make ten
    // windows, of which 7 must be counted. The odd ones are to be skipped without failing the
    // report.
    for (int i = 1; i <= 7; ++i) windows.push_back({{"window_label", "chart-" + std::to_string(i)}});
    windows.push_back({{"window_label", "popover-control-panel-1"}});
    windows.push_back({{"window_label", 5}});
    windows.push_back({{"title", "no label"}});
    hub.expect("GET", "/mcp/windows").reply(200, core::to_compact_json({{"windows", windows}}));
    // The space and the newline around the number check that the file is read with some tolerance.
    hubtest::write_file(home.home() / "mcp-port", " " + std::to_string(hub.port()) + "\n");
    install_link();

    const Report report = collect();
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(report.port, hub.port());
    EXPECT_EQ(report.chart_labels.size(), 7u);
    EXPECT_EQ(report.mcp_port_file, (home.home() / "mcp-port").string() + " (" + std::to_string(hub.port()) + ")");
    const std::string text = mcp::doctor::text_report(report, false);
    // The blank line directly after chart-5 proves that the list is cut there, while the heading
    // still says 7.
    EXPECT_NE(text.find("  open chart windows: 7 (popovers excluded)\n    - chart-1\n    - chart-2\n    - chart-3\n"
                        "    - chart-4\n    - chart-5\n\nClient config\n"),
              std::string::npos)
        << text;
    const core::Json json = mcp::doctor::json_report(report, false);
    EXPECT_EQ(json["hub"]["open_chart_windows"], 7);
    // The cut at five belongs to the text report; the JSON carries all seven labels.
    EXPECT_EQ(json["hub"]["chart_labels"].size(), 7u);
    EXPECT_EQ(json["suggested_next_step"], "ok");
    EXPECT_EQ(json["binary"]["applications_binary"], "found");
}

TEST_F(DoctorReport, names_why_the_hub_cannot_be_reached_and_what_to_do_next) {
    install_link();
    hubtest::FakeHttpServer failing;
    // Something answers but with an error, so the advice is to open the application. The dead port
    // further down gets different advice, because there the connection itself fails.
    failing.expect("GET", "/mcp/port").reply(500, "");
    hubtest::write_file(home.home() / "mcp-port", std::to_string(failing.port()));
    Report report = collect();
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.bridge_error, "Hub answered on " + std::to_string(failing.port()) + " with HTTP 500. " +
                                       mcp::open_the_app());
    EXPECT_EQ(mcp::doctor::suggested_next_step(report), "open_hub");
    const std::string text = mcp::doctor::text_report(report, true);
    EXPECT_NE(text.find("  live bridge:        not reachable \u2014 Hub answered on "), std::string::npos);
    EXPECT_NE(text.find("  note: this command does not start Hub\n"), std::string::npos);
    EXPECT_NE(text.find("\nmcp.json\n{\n  \"mcpServers\": {"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\nstatus: HUB_DOWN\n"));

    // The server closes when the lambda returns, which leaves a port number that was just in use
    // and now has no listener.
    const std::uint16_t dead = [] {
        hubtest::FakeHttpServer gone;
        return gone.port();
    }();
    hubtest::write_file(home.home() / "mcp-port", std::to_string(dead));
    report = collect();
    // ASSERT, not EXPECT, because the next lines read through the optional.
    ASSERT_TRUE(report.bridge_error);
    // The port file is named where it is: here, in the isolated home.
    EXPECT_TRUE(report.bridge_error->starts_with("Stale or unreachable " + (home.home() / "mcp-port").string() + " (" +
                                                 std::to_string(dead) + ") \u2014 "))
        << *report.bridge_error;
    EXPECT_EQ(mcp::doctor::suggested_next_step(report), "approve_sandbox");

    // The port file and the dead port stay as they are. Just the sandbox variable is new, and it
    // turns the explanation from a stale file into denied loopback access.
    home.env().set("CODEX_SANDBOX", "seatbelt");
    report = collect();
    EXPECT_TRUE(report.bridge_error->starts_with("Port file says " + std::to_string(dead) + ", but loopback HTTP was denied ("));
}

TEST_F(DoctorReport, without_a_home_folder_every_line_says_so) {
    home.env().unset("PLOTWRIGHT_EVAL").unset("HOME").unset("USERPROFILE");
    const Report report = collect();
    EXPECT_EQ(report.local_bin_link, "home dir unset");
    EXPECT_EQ(report.mcp_port_file, "home dir unset");
    // A single line stands in for the whole client list, since without a home no settings path can
    // be worked out.
    EXPECT_EQ(report.client_config, std::vector<std::string>{"home dir unset (neither HOME nor USERPROFILE is set)"});
    // There is no reachable Hub either, but with no link to be found installing comes first.
    EXPECT_EQ(mcp::doctor::suggested_next_step(report), "install_app");
    EXPECT_TRUE(report.bridge_error->ends_with("then retry. "));
}

}  // namespace
