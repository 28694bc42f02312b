// The status-bar item, its readiness line and refresh, clicks on it, and
// the hub-command channel.
#include "lifecycle_fixture.h"

#include "support/stderr_capture.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>

namespace {

using namespace lifecycle_test;

using StatusItemTest = LifecycleTest;

std::string status_line(const platform::StatusItemState& item) {
    for (const auto& entry : item.menu) {
        if (entry.id == lifecycle::kTrayAgentStatus) return entry.text;
    }
    return "(no status line)";
}

TEST_F(StatusItemTest, the_item_has_seven_entries_and_reads_not_ready_before_the_local_api) {
    ASSERT_TRUE(lifecycle::setup(app).ok());
    const auto item = shell.status_item();
    EXPECT_EQ(item.tooltip, "Quenda");
    EXPECT_EQ(item.title, "");
    std::vector<std::string> ids;
    for (const auto& entry : item.menu) ids.push_back(entry.separator ? "---" : entry.id + "=" + entry.text);
    EXPECT_EQ(ids, (std::vector<std::string>{"tray_open_hub=Open Quenda", "tray_new_chat=New Chat", "---",
                                             "tray_agent_status=Not ready for agents", "---",
                                             "tray_settings=Settings", "quit_app=Quit Quenda"}));
    EXPECT_FALSE(item.menu[3].enabled);
}

TEST_F(StatusItemTest, readiness_follows_the_bound_port_of_the_local_api) {
    // The hook outlives the test body: the runtime's refresh may still ask
    // for the port until the fixture stops it, so the hook owns its value.
    auto port_value = std::make_shared<std::atomic<std::uint16_t>>(0);
    auto& port = *port_value;
    life.hooks.agents_port = [port_value] { return port_value->load(); };
    ASSERT_TRUE(lifecycle::setup(app).ok());
    struct Step {
        std::uint16_t port;
        const char* line;
    };
    for (const Step step : {Step{0, "Not ready for agents"}, Step{5847, "Ready for agents"}}) {
        port = step.port;
        lifecycle::apply_status_labels(app);
        EXPECT_EQ(status_line(shell.status_item()), step.line);
        EXPECT_EQ(lifecycle::hub_connection_status(app).at("mcpLive"), step.port != 0);
    }
}

TEST_F(StatusItemTest, the_refresh_emits_the_status_again_and_again_and_picks_up_readiness) {
    open_chart("chart-a", false);
    // The hook outlives the test body: the runtime's refresh may still ask
    // for the port until the fixture stops it, so the hook owns its value.
    auto port_value = std::make_shared<std::atomic<std::uint16_t>>(0);
    auto& port = *port_value;
    life.hooks.agents_port = [port_value] { return port_value->load(); };
    ASSERT_TRUE(lifecycle::setup(app).ok());
    lifecycle::start_status_refresh(app);
    const std::string event(lifecycle::kHubConnectionStatusEvent);
    ASSERT_TRUE(page("chart-a")->wait_for_events(event, 3));

    port = 41000;  // nobody calls apply_status_labels: the refresh must
    EXPECT_TRUE(eventually([&] { return status_line(shell.status_item()) == "Ready for agents"; }));
    // The page hears of it on its own thread, a moment after the status line.
    EXPECT_TRUE(eventually([&] { return page("chart-a")->events_named(event).back().at("mcpLive") == true; }));
    const auto last = page("chart-a")->events_named(event).back();
    EXPECT_EQ(last.at("hubCharts").at(0).at("windowLabel"), "chart-a");
}

TEST_F(StatusItemTest, setting_up_the_item_leaves_the_status_probes_to_the_refresh) {
    // The status record probes the machine; the start only builds the item,
    // and the refresh, started later, computes the record.
    life.timings.status_refresh = std::chrono::milliseconds(20);
    auto asked = std::make_shared<std::atomic<int>>(0);
    life.hooks.bridge_status = [asked](const std::vector<popup::HubChartLink>&, bool ready) {
        ++*asked;
        return Json{{"mcpLive", ready}};
    };
    ASSERT_TRUE(lifecycle::setup(app).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(asked->load(), 0);
    EXPECT_EQ(status_line(shell.status_item()), "Not ready for agents");

    lifecycle::start_status_refresh(app);
    EXPECT_TRUE(eventually([&] { return asked->load() >= 2; }));
}

TEST_F(StatusItemTest, a_left_click_opens_the_hub_window_except_right_after_a_right_click) {
    shell.set_activation_policy(platform::ActivationPolicy::accessory);
    shell.click_status_item(platform::MouseButton::left);
    settle();
    EXPECT_EQ(hub_window_opens(), 1);
    EXPECT_EQ(shell.activation_policy(), platform::ActivationPolicy::regular);

    shell.click_status_item(platform::MouseButton::right);
    shell.click_status_item(platform::MouseButton::left);
    settle();
    EXPECT_EQ(hub_window_opens(), 1);

    shell.click_status_item(platform::MouseButton::left);
    settle();
    EXPECT_EQ(hub_window_opens(), 2);
}

TEST_F(StatusItemTest, commands_park_until_the_hub_page_collects_then_go_out_as_events) {
    open_window("popover-control-panel-1");
    ASSERT_TRUE(lifecycle::setup(app).ok());
    ASSERT_TRUE(shell.click_menu_item("tray_new_chat").ok());
    ASSERT_TRUE(shell.click_menu_item("tray_settings").ok());
    settle();
    EXPECT_EQ(hub_window_opens(), 2);

    // Only the latest parked command survives; ids count every request.
    const auto first = lifecycle::take_hub_command(life);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(lifecycle::to_json(*first), (Json{{"id", 2}, {"action", "settings"}, {"theme", nullptr}}));
    EXPECT_FALSE(lifecycle::take_hub_command(life).has_value());

    ASSERT_TRUE(shell.click_menu_item("tray_new_chat").ok());
    const std::string event(lifecycle::kHubCommandEvent);
    ASSERT_TRUE(page("popover-control-panel-1")->wait_for_events(event, 1));
    EXPECT_EQ(page("popover-control-panel-1")->events_named(event).at(0),
              (Json{{"id", 3}, {"action", "new-chat"}, {"theme", nullptr}}));
    EXPECT_FALSE(lifecycle::take_hub_command(life).has_value());
}

TEST_F(StatusItemTest, without_the_hub_window_in_the_build_a_click_is_logged_once) {
    life.hooks.open_hub_window = nullptr;
    hubtest::StderrCapture captured;
    for (int i = 0; i < 3; ++i) shell.click_status_item(platform::MouseButton::left);
    settle();
    const std::string text = captured.text();
    const std::string line = "[lifecycle] the hub window is not in this build";
    const auto first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos);
}

TEST_F(StatusItemTest, reopening_brings_the_hub_window_forward_or_opens_it) {
    shell.reopen_app();
    settle();
    EXPECT_EQ(hub_window_opens(), 1);

    open_window("popover-control-panel-1", false);
    ASSERT_TRUE(shell.hide("popover-control-panel-1").ok());
    shell.reopen_app();
    settle();
    EXPECT_EQ(hub_window_opens(), 1);
    EXPECT_EQ(shell.focused_window(), "popover-control-panel-1");
}

}  // namespace
