// The doctor as a user or an agent runs it: quenda --status and friends,
// with no Hub and with a real one, in an isolated home.
#include "core/env.h"
#include "core/json.h"
#include "support/child_process.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What one doctor run left behind. An empty exit_code compares unequal to any number, so a run
// without one fails both the check for 0 and the check for 1.
struct Finished {
    std::optional<int> exit_code;
    std::string out;
};

class DoctorTest : public testing::Test {
protected:
    // Values inherited from the shell that runs the tests could change how the started programs
    // behave.
    DoctorTest() { home.env().unset("PLOTWRIGHT_MCP_MODE").unset("PLOTWRIGHT_SILENT_BOOT"); }
    // Runs before the members are destroyed, so the Hub is asked to stop and given up to ten
    // seconds while its home still exists. Tests that started no Hub skip this.
    ~DoctorTest() override {
        if (hub_) {
            hub_->signal(SIGTERM);
            hub_->wait(10s);
        }
    }
    Finished doctor(std::vector<std::string> flags) {
        flags.insert(flags.begin(), QUENDA_BINARY);
        // Beside the home, not in it, so the doctor's output does not add to the home under test.
        // Each run uses the same path, which is why the text is read before returning.
        const fs::path out = home.home().parent_path() / "doctor.out";
        hubtest::Child run(std::move(flags), hubtest::ChildStreams{.out = out});
        const auto exit_code = run.wait(20s);
        return {exit_code, hubtest::read_file(out)};
    }
    // A real Hub, silent, serving its port.
    void start_hub() {
        hub_.emplace(std::vector<std::string>{QUENDA_BINARY, "--silent-boot"}, hubtest::ChildStreams{});
        // The doctor itself is the probe: it exits with 0 once the Hub answers. The deadline is
        // looked at only between runs, so a slow last run can go past the 20 seconds.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (doctor({"--status"}).exit_code == 0) return;
            std::this_thread::sleep_for(100ms);
        }
        // Ends this function only; the calling test goes on and fails at its own checks.
        FAIL() << "the Hub never answered";
    }

    hubtest::IsolatedHome home;
    std::optional<hubtest::Child> hub_;
};

TEST_F(DoctorTest, without_a_hub_reports_hub_down_and_exits_1) {
    const Finished report = doctor({"--status", "--json"});
    EXPECT_EQ(report.exit_code, 1);
    auto json = core::read_json(report.out);
    ASSERT_TRUE(json.ok()) << report.out;
    EXPECT_EQ((*json)["status"], "HUB_DOWN");
    EXPECT_EQ((*json)["hub"]["bridge"], "unreachable");
    // Run from the build tree, with nothing installed: there is nothing to start.
    EXPECT_EQ((*json)["hub"]["bridge_error"], "Hub is not running (no " + (home.home() / "mcp-port").string() +
                                                  "). Ask the user to start Quenda by running quenda in a terminal, then "
                                                  "retry. ");
    EXPECT_TRUE((*json)["hub"]["port"].is_null());
    // With no installed copy there is nothing to open, so the advice is to install. The next test
    // has a copy and expects "open_hub" from the same situation.
    EXPECT_EQ((*json)["suggested_next_step"], "install_app");
    EXPECT_EQ((*json)["binary"]["applications_binary"], "missing");
    EXPECT_EQ((*json)["binary"]["installed_binary_searched"].size(), 3u) << report.out;
    EXPECT_EQ((*json)["client_config"]["providers"].size(), 6u);
    // This part is written only when --setup is given, as the test with a running Hub shows.
    EXPECT_FALSE(json->contains("mcp_json"));
    EXPECT_FALSE(fs::exists(home.home() / "mcp-port")) << "the doctor launches nothing";
    // Keys in ascending order at every level, as jq shows them.
    EXPECT_EQ(report.out.find("\"binary\""), report.out.find('"'));

    // jq reads it, where jq is installed (scripts/install-deps.sh installs it).
    if (::system("command -v jq >/dev/null 2>&1") == 0) {
        // Reads the file the doctor call above left. With -e, jq's exit status follows the result
        // of the comparison, so a wrong status fails as well as unreadable JSON.
        const std::string command = "jq -e '.status == \"HUB_DOWN\"' " + (home.home().parent_path() / "doctor.out").string() + " >/dev/null";
        EXPECT_EQ(::system(command.c_str()), 0);
    }
}

TEST_F(DoctorTest, an_installed_copy_is_found_and_named_as_what_to_start) {
    // Installed as a user installs it: a copy in a folder on the search path.
    const fs::path bin = home.home().parent_path() / "bin";
    fs::create_directories(bin);
    const fs::path installed = bin / "quenda";
    fs::copy_file(QUENDA_BINARY, installed);
    fs::permissions(installed, fs::perms(0755));
    // The folder goes in front of the existing path, so this copy is found before another quenda.
    // The old entries stay, with a plain fallback when PATH is not set.
    home.env().set("PATH", bin.string() + ":" + core::env_var("PATH").value_or("/usr/bin:/bin"));

    struct Case {
        std::string program;
        std::string what;
    };
    // Run as the installed copy, and from the build tree with the copy on PATH.
    for (const Case& c : {Case{installed.string(), "the copy"}, Case{QUENDA_BINARY, "the build"}}) {
        const fs::path out = home.home().parent_path() / "doctor.out";
        // The doctor helper always runs the build's binary, so the child is started directly here
        // to allow either program.
        hubtest::Child run({c.program, "--status", "--json"}, hubtest::ChildStreams{.out = out});
        // A found copy does not change the exit code: no Hub is running, so it is still 1.
        EXPECT_EQ(run.wait(20s), 1) << c.what;
        const auto json = core::read_json(hubtest::read_file(out));
        ASSERT_TRUE(json.ok()) << hubtest::read_file(out);
        EXPECT_EQ((*json)["suggested_next_step"], "open_hub") << c.what;
        EXPECT_EQ((*json)["binary"]["applications_binary"], "found") << c.what;
        EXPECT_EQ((*json)["binary"]["installed_binary"], installed.string()) << c.what;
        // The full path has to be in the message, where the test without a copy expects just
        // "quenda".
        EXPECT_NE((*json)["hub"]["bridge_error"].get<std::string>().find("by running " + installed.string() + " in a terminal"),
                  std::string::npos)
            << c.what;
    }
}

TEST_F(DoctorTest, with_a_running_hub_reports_ok_and_exits_0_in_every_spelling) {
    start_hub();
    const Finished json_report = doctor({"--json", "--status", "--setup"});
    EXPECT_EQ(json_report.exit_code, 0);
    auto json = core::read_json(json_report.out);
    ASSERT_TRUE(json.ok()) << json_report.out;
    EXPECT_EQ((*json)["status"], "OK");
    EXPECT_EQ((*json)["suggested_next_step"], "ok");
    // Dumped as JSON text, a number such as 8123 becomes "8123", which with a line feed must equal
    // the port file exactly.
    const std::string port = core::Json((*json)["hub"]["port"]).dump();
    EXPECT_EQ(port + "\n", hubtest::read_file(home.home() / "mcp-port"));
    EXPECT_EQ((*json)["hub"]["open_chart_windows"], 0);
    EXPECT_TRUE((*json)["hub"]["windows_error"].is_null());
    EXPECT_TRUE((*json)["mcp_json"].get<std::string>().starts_with("{\n  \"mcpServers\": {\n    \"quenda\": {\n      \"args\": ["));
    EXPECT_TRUE((*json)["setup_docs_json"].get<std::string>().ends_with("/hub/mcp-setup.json"));

    // The flags may come in either order. Where --setup is used it must stand last, because the
    // check at the end of the loop looks at flags.back().
    for (const auto& flags : std::vector<std::vector<std::string>>{{"--mcp-status"}, {"--mcp", "--doctor"},
                                                                   {"--doctor", "--mcp"}, {"--mcp-doctor", "--setup"}}) {
        const Finished text = doctor(flags);
        EXPECT_EQ(text.exit_code, 0) << flags[0];
        EXPECT_TRUE(text.out.starts_with("Quenda MCP status (read-only \u2014 does not launch Hub)\n" +
                                         std::string(55, '=') + "\n\nBinary\n  recommended command: "))
            << text.out;
        EXPECT_NE(text.out.find("  live /mcp/port:     http://127.0.0.1:" + port + "/mcp/port OK\n"), std::string::npos);
        EXPECT_NE(text.out.find("  open chart windows: 0 (popovers excluded)\n"), std::string::npos);
        EXPECT_TRUE(text.out.ends_with("\nstatus: OK\n")) << text.out;
        // The mcp.json section must be there with --setup and must be absent without it, so both
        // directions are checked at once.
        EXPECT_EQ(text.out.find("\nmcp.json\n") != std::string::npos, flags.back() == "--setup");
    }

    // Without its token the window list is refused; the Hub still counts as up.
    fs::remove(home.home() / "mcp-token");
    // The running Hub still demands its token, but the doctor can no longer find it in the file.
    // The refusal is reported in windows_error while the exit code stays 0.
    const Finished tokenless = doctor({"--status", "--json"});
    EXPECT_EQ(tokenless.exit_code, 0);
    const auto refused = core::read_json(tokenless.out).value();
    EXPECT_TRUE(refused["hub"]["windows_error"].get<std::string>().starts_with("HTTP 401 Unauthorized from /mcp/windows: "))
        << tokenless.out;
}

}  // namespace
