// Chart windows: opening, sizing within the display, reuse for agents,
// focusing, lists and closing.
#include "popup_fixture.h"

#include "core/clock.h"
#include "paths/paths.h"
#include "popup/chart_windows.h"
#include "popup/renderer.h"
#include "popup/staged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <regex>
#include <set>

namespace {

using namespace popup_test;
using platform::Point;
using platform::Rect;
using platform::Size;
using popup::McpResponse;
using popup::WindowState;

// Follows chart windows from opening to closing on the fixture's shell. create_chart_window gives
// a window a label of the pattern below, sizes it from its chart and stores a payload, a window
// state and a readiness mark under that label; the tests for reuse and paths then edit such tables
// directly to put windows into a chosen condition. A window may be staged, that is kept invisible
// until it is focused. Background renderers have labels that also begin with chart-, but they must
// not count as chart windows. Force-closing removes a window and its state without asking to save.
const std::regex kChartLabel("chart-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

Json chart_with_canvas(Json width, Json height) {
    return Json{{"canvas", {{"width", std::move(width)}, {"height", std::move(height)}}}};
}

Json payload_with(Json chart_data) {
    return Json{{"initialCd", std::move(chart_data)}, {"initialFilePath", nullptr}, {"documentCreatedAt", "x"}};
}

using ChartWindowsTest = PopupTest;

// ---------------------------------------------------------------- sizes

TEST(ChartWindowSizes, the_canvas_must_be_two_numbers_above_zero) {
    struct Case {
        const char* name;
        Json chart_data;
        std::optional<std::pair<double, double>> canvas;
    };
    // One bad side rejects the pair, so a good width of 900 is not used when the height is -1 or
    // missing. Text such as "900" is not converted, and whole numbers come back as doubles.
    // Fitting to a display is a separate step.
    const Case cases[] = {
        {"whole numbers", chart_with_canvas(900, 675), std::pair{900.0, 675.0}},
        {"fractions", chart_with_canvas(640.5, 480.25), std::pair{640.5, 480.25}},
        {"no upper bound", chart_with_canvas(100000, 3), std::pair{100000.0, 3.0}},
        {"zero width", chart_with_canvas(0, 500), std::nullopt},
        {"negative height", chart_with_canvas(900, -1), std::nullopt},
        {"width as text", chart_with_canvas("900", 675), std::nullopt},
        {"height missing", Json{{"canvas", {{"width", 900}}}}, std::nullopt},
        {"canvas not an object", Json{{"canvas", 5}}, std::nullopt},
        {"no canvas", Json{{"title", "Sales"}}, std::nullopt},
        {"not an object", Json::array({900, 675}), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(popup::canvas_dimensions_from_chart_data(c.chart_data), c.canvas) << c.name;
    }
}

TEST(ChartWindowSizes, a_window_fits_inside_the_work_area_and_moves_only_as_far_as_needed) {
    struct Case {
        const char* name;
        Rect area;
        Point position;
        Size requested;
        popup::Placement expected;
    };
    const Rect at_origin{{0, 0}, {1440, 875}};
    const Rect second_display{{1440, 25}, {1920, 1055}};
    // The size is cut to the area first, and the position is then corrected for the size that is
    // left. 800 by 600 at (1000, 500) would end at (1800, 1100), so it moves to 1440 - 800 = 640
    // and 875 - 600 = 275. A zero size is raised to 1 by 1. On the second display a height of 2000
    // is cut to 1055, which leaves only y = 25, while x = 2000 stays since 2500 is within 3360.
    const Case cases[] = {
        {"too large", at_origin, {100, 100}, {1800, 1000}, {{1440, 875}, {0, 0}}},
        {"hangs over the corner", at_origin, {1000, 500}, {800, 600}, {{800, 600}, {640, 275}}},
        {"fits where it is", at_origin, {10, 20}, {800, 600}, {{800, 600}, {10, 20}}},
        {"nothing requested", at_origin, {10, 20}, {0, 0}, {{1, 1}, {10, 20}}},
        {"left of and above the display", second_display, {0, 0}, {800, 600}, {{800, 600}, {1440, 25}}},
        {"too tall on the second display", second_display, {2000, 400}, {500, 2000}, {{500, 1055}, {2000, 25}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(popup::fit_within_work_area(c.area, c.position, c.requested), c.expected) << c.name;
    }
}

TEST_F(ChartWindowsTest, a_new_window_is_sized_from_its_chart_and_fitted_only_when_visible) {
    struct Case {
        const char* name;
        Json payload;
        bool visible;
        Size size;
    };
    // A window is 280 wider and 28 higher than its canvas: 640 + 280 = 920 and 480 + 28 = 508. A
    // canvas that cannot be used is dropped as a whole, so 1180 by 703 applies even where the
    // height of 480 was good. 1400 by 900 asks for 1680 by 928, which is cut to 1440 by 875 for a
    // visible window but kept for a staged one until it is revealed.
    const Case cases[] = {
        {"canvas 900 by 675", payload_with(chart_with_canvas(900, 675)), true, {1180, 703}},
        {"canvas 640 by 480", payload_with(chart_with_canvas(640, 480)), true, {920, 508}},
        {"zero width", payload_with(chart_with_canvas(0, 500)), true, {1180, 703}},
        {"width as text", payload_with(chart_with_canvas("640", 480)), true, {1180, 703}},
        {"empty chart", payload_with(nullptr), true, {1180, 703}},
        {"no chart data at all", Json::object(), true, {1180, 703}},
        {"larger than the display", payload_with(chart_with_canvas(1400, 900)), true, {1440, 875}},
        {"larger, but staged", payload_with(chart_with_canvas(1400, 900)), false, {1680, 928}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto label = popup::create_chart_window(app, c.payload, true, c.visible);
        ASSERT_TRUE(label.ok()) << label.error();
        const auto info = shell.window_info(*label);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->options.size, c.size);
        ASSERT_TRUE(popup::force_close_window(app, *label).ok());
    }
}

TEST_F(ChartWindowsTest, clamping_follows_the_display_the_window_is_on_and_is_logged) {
    // Built on the primary display of the default shell (work area 1440 by
    // 875 below a 25-point menu bar), then resized as an operation asks.
    struct Case {
        const char* name;
        Point start;
        Size requested;
        Size size;
        Point position;
        bool logged;
    };
    // The work area starts at y = 25, so the largest y for a height of 600 is 25 + 875 - 600 =
    // 300. Only a cut in size is logged; the second case is moved but not cut and must stay
    // silent.
    const Case cases[] = {
        {"too large", {100, 100}, {1800, 1000}, {1440, 875}, {0, 25}, true},
        {"hangs over the corner", {1000, 500}, {800, 600}, {800, 600}, {640, 300}, false},
        {"fits", {10, 40}, {400, 300}, {400, 300}, {10, 40}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto label = popup::create_chart_window(app, Json::object(), true, true);
        ASSERT_TRUE(label.ok()) << label.error();
        ASSERT_TRUE(shell.set_position(*label, c.start).ok());
        core::Status resized;
        std::string log;
        {
            // The capture covers the resize alone, so output from creating or closing the window
            // cannot get into the compared text.
            StderrCapture capture;
            resized = popup::resize_window_inner(app, *label, c.requested.width, c.requested.height);
            log = capture.text();
        }
        ASSERT_TRUE(resized.ok()) << resized.error();
        const auto info = shell.window_info(*label);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->options.size, c.size);
        EXPECT_EQ(info->position, c.position);
        const std::string line = "[popup] clamped " + *label + " to the display: 1800x1000 -> 1440x875\n";
        EXPECT_EQ(log, c.logged ? line : "");
        ASSERT_TRUE(popup::force_close_window(app, *label).ok());
    }
    const auto missing = popup::resize_window_inner(app, "chart-gone", 800, 600);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "window not found: chart-gone");
}

class TwoDisplaysTest : public PopupTest {
protected:
    // It is static because it runs in the constructor's initialiser, before the base class and its
    // shell exist.
    static platform::HeadlessShellOptions two_displays() {
        auto options = quiet_options();
        options.monitors = {
            platform::Monitor{"Built-in", {{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}, 2.0, true},
            platform::Monitor{"Side", {{1440, 0}, {1920, 1080}}, {{1440, 0}, {1920, 1050}}, 1.0, false},
        };
        return options;
    }
    TwoDisplaysTest() : PopupTest(two_displays()) {}
};

TEST_F(TwoDisplaysTest, a_window_on_the_second_display_is_fitted_to_that_display) {
    const auto label = popup::create_chart_window(app, Json::object(), true, true);
    ASSERT_TRUE(label.ok()) << label.error();
    ASSERT_TRUE(shell.set_position(*label, Point{2000, 300}).ok());
    EXPECT_EQ(popup::work_area_for(shell, *label), (Rect{{1440, 0}, {1920, 1050}}));

    ASSERT_TRUE(popup::resize_window_inner(app, *label, 1600, 1000).ok());
    const auto info = shell.window_info(*label);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->options.size, (Size{1600, 1000})) << "the side display has room for it";
    // Both limits are the side display's: x is 1440 + 1920 - 1600 = 1760 and y is 1050 - 1000 =
    // 50. On the primary display the width would have been cut to 1440.
    EXPECT_EQ(info->position, (Point{1760, 50}));
    // A label without a window gets the primary work area instead of an error, so the caller
    // cannot tell from the result that the window is gone.
    EXPECT_EQ(popup::work_area_for(shell, "chart-gone"), (Rect{{0, 25}, {1440, 875}})) << "the primary display";
}

// ---------------------------------------------------------------- opening

TEST_F(ChartWindowsTest, users_agents_and_hidden_windows_open_as_each_needs) {
    struct Case {
        const char* name;
        bool for_agent;
        bool visible;
        bool focused;
        bool staged;
        platform::ActivationPolicy policy;
        int refreshes;
    };
    // The order matters. The windows stay open, and the activation policy and the refresh count
    // carry over, so the user's window, which turns the policy to regular and adds a refresh, has
    // to come last.
    const Case cases[] = {
        {"an agent's hidden window", true, false, false, true, platform::ActivationPolicy::accessory, 0},
        {"an agent's window", true, true, false, false, platform::ActivationPolicy::accessory, 0},
        {"a user's window", false, true, true, false, platform::ActivationPolicy::regular, 1},
    };
    shell.set_activation_policy(platform::ActivationPolicy::accessory);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json payload = payload_with(chart_with_canvas(640, 480));
        const auto label = popup::create_chart_window(app, payload, c.for_agent, c.visible);
        ASSERT_TRUE(label.ok()) << label.error();
        settle();
        EXPECT_TRUE(std::regex_match(*label, kChartLabel)) << *label;
        const auto info = shell.window_info(*label);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->options.url, "hubwindow://localhost/index.html");
        EXPECT_EQ(info->options.title, "Untitled \xE2\x80\x93 " + paths::product_name());
        EXPECT_EQ(info->options.min_size, (Size{320, 240}));
        EXPECT_EQ(info->visible, c.visible);
        EXPECT_EQ(info->focused, c.focused);
        EXPECT_EQ(popup::is_staged(*label), c.staged);
        // Kept on screen invisibly, or shown as an ordinary window.
        EXPECT_EQ(info->opacity, c.staged ? 0.0 : 1.0);
        EXPECT_EQ(info->ignores_mouse, c.staged);
        EXPECT_EQ(info->ordered_back, c.staged);
        EXPECT_EQ(shell.activation_policy(), c.policy);
        EXPECT_EQ(status_refreshes(), c.refreshes);

        EXPECT_EQ(snapshot(state.boot_payloads).at(*label), payload);
        EXPECT_EQ(snapshot(state.window_states).at(*label), WindowState{});
        EXPECT_EQ(snapshot(state.mcp_ready).at(*label), false);
    }
}

TEST_F(ChartWindowsTest, a_window_that_cannot_be_built_leaves_only_its_cancellation) {
    struct Case {
        const char* name;
        const char* failing_prefix;
        std::function<core::Result<std::string>()> open;
        std::string error_start;
    };
    const Case cases[] = {
        {"chart window", "chart-", [&] { return popup::create_chart_window(app, Json::object(), false, true); },
         "failed to create popup window: could not make the page of chart-"},
        {"renderer", "chart-file-", [&] { return popup::create_background_chart(app, Json::object()); },
         "failed to create the chart renderer: could not make the page of chart-file-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t results_before = 0;
        // The cancellation from the first case may still be in the table when the second begins,
        // so the count is compared with what was there before and not with zero.
        state.mcp_results.try_with([&](auto& table) { results_before = table.size(); });
        fail_pages(c.failing_prefix);
        const auto opened = c.open();
        ASSERT_FALSE(opened.ok());
        EXPECT_TRUE(opened.error().starts_with(c.error_start)) << opened.error();
        EXPECT_TRUE(opened.error().ends_with(": no page")) << opened.error();
        EXPECT_TRUE(shell.window_labels().empty());
        EXPECT_TRUE(snapshot(state.boot_payloads).empty());
        EXPECT_TRUE(snapshot(state.window_states).empty());
        EXPECT_TRUE(snapshot(state.mcp_ready).empty());
        std::size_t results = 0;
        state.mcp_results.try_with([&](auto& table) { results = table.size(); });
        EXPECT_EQ(results, results_before + 1) << "the clean-up's cancellation";
    }
}

// ---------------------------------------------------------------- reuse

TEST_F(ChartWindowsTest, an_agent_reuses_only_an_unclaimed_window_without_work_in_it) {
    auto open = [&] {
        auto label = popup::create_chart_window(app, Json::object(), false, true);
        EXPECT_TRUE(label.ok());
        return label.value_or("");
    };
    const std::string dirty = open();
    const std::string with_file = open();
    const std::string saved = open();
    const std::string claimed = open();
    const std::string fresh = open();
    const std::string driven = open();  // an agent drove it, nothing saved yet
    state.window_states.try_with([&](auto& states) {
        states[dirty] = WindowState{std::nullopt, true};
        states[with_file] = WindowState{"/tmp/sales.png", false};
    });
    // A result with a saved path rules a window out, but a result without a path does not, so
    // driven stays reusable although an agent has already worked in it.
    state.mcp_results.try_with([&](auto& results) {
        results.put(saved, McpResponse::saved("/tmp/saved.png"));
        results.put(driven, McpResponse{std::nullopt, "", false});
    });
    popup::claim_chart_window(state, claimed);
    ASSERT_TRUE(popup::create_background_chart(app, Json::object()).ok());
    platform::WindowOptions popover;
    popover.label = "popover-menu-1";
    ASSERT_TRUE(shell.create_window(popover).ok());

    std::vector<std::string> blank{fresh, driven};
    // Labels are random, so the two reusable ones are sorted to know which comes first. Each call
    // claims the window it returns, which is why the second call moves on to the other label.
    std::sort(blank.begin(), blank.end());
    const std::size_t windows = shell.window_labels().size();
    for (const auto& expected : blank) {
        const auto reused = popup::open_or_reuse_blank_chart(app);
        ASSERT_TRUE(reused.ok()) << reused.error();
        EXPECT_EQ(*reused, expected) << "the first blank window in byte order";
    }
    EXPECT_EQ(shell.window_labels().size(), windows) << "no window was opened";

    // Every blank window is claimed now, so the next agent gets a new one.
    const auto opened = popup::open_or_reuse_blank_chart(app);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_TRUE(std::regex_match(*opened, kChartLabel));
    ASSERT_EQ(shell.window_labels().size(), windows + 1);
    const auto info = shell.window_info(*opened);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->visible);
    EXPECT_FALSE(info->focused);
    const Json payload = snapshot(state.boot_payloads).at(*opened);
    EXPECT_EQ(payload["initialCd"], nullptr);
    EXPECT_EQ(payload["initialFilePath"], nullptr);
    EXPECT_TRUE(core::parse_rfc3339(payload["documentCreatedAt"].get<std::string>()).ok());
    // The claim made by hand, the two reuses and the new window are all recorded. Without the last
    // of these claims, another agent could be given the new window as well.
    EXPECT_EQ(snapshot(state.claimed_chart_windows), (std::unordered_set<std::string>{claimed, fresh, driven, *opened}));
}

TEST_F(ChartWindowsTest, agents_asking_at_once_never_get_the_same_window) {
    // There is one blank window for four agents: one reuses it and the other three must open their
    // own, which gives four labels and four windows in all. Finding a blank window and claiming it
    // must therefore act as one step; if two agents could look before either had claimed, both
    // would get the same label.
    const auto fresh = popup::create_chart_window(app, Json::object(), false, true);
    ASSERT_TRUE(fresh.ok());
    constexpr int kAgents = 4;
    std::vector<std::future<core::Result<std::string>>> agents;
    std::atomic<int> ready{0};
    for (int i = 0; i < kAgents; ++i) {
        // The async policy is needed: a deferred task would start only at get(), and the first
        // would then wait forever for the others. The counter holds the threads back until all
        // four have started, so that their calls overlap.
        agents.push_back(std::async(std::launch::async, [&] {
            ++ready;
            while (ready.load() < kAgents) std::this_thread::yield();
            return popup::open_or_reuse_blank_chart(app);
        }));
    }
    std::set<std::string> labels;
    for (auto& agent : agents) {
        const auto label = agent.get();
        ASSERT_TRUE(label.ok()) << label.error();
        labels.insert(*label);
    }
    EXPECT_EQ(labels.size(), std::size_t{kAgents});
    EXPECT_EQ(labels.count(*fresh), 1u);
    EXPECT_EQ(shell.window_labels().size(), std::size_t{kAgents});
}

// ---------------------------------------------------------------- focus

TEST_F(ChartWindowsTest, only_open_chart_windows_can_be_focused) {
    const auto renderer = popup::create_background_chart(app, Json::object());
    ASSERT_TRUE(renderer.ok());
    // The renderer is open and its label begins with chart-, yet it is refused. The other three
    // have no window here and still get the same message, so the kind of label is checked before
    // the window is looked for.
    for (const std::string& label : {*renderer, std::string("popover-menu-1"), std::string("main"),
                                    std::string("presenter")}) {
        const auto focused = popup::focus_hub_chart(app, label);
        ASSERT_FALSE(focused.ok()) << label;
        EXPECT_EQ(focused.error(), "not a chart window") << label;
    }
    const auto closed = popup::focus_hub_chart(app, "chart-00000000-0000-4000-8000-000000000000");
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error(), "chart window is not open");
}

TEST_F(ChartWindowsTest, focusing_a_staged_window_reveals_it_once) {
    shell.set_activation_policy(platform::ActivationPolicy::accessory);
    // The canvas asks for 1680 by 928, and a staged window keeps that size, so the 1440 by 875
    // seen below can only come from the reveal.
    const auto label = popup::create_chart_window(app, payload_with(chart_with_canvas(1400, 900)), true, false);
    ASSERT_TRUE(label.ok());
    settle();

    // The second round finds the window already revealed: it must focus it again without adding a
    // refresh, so the expected count is 1 in both rounds.
    for (int focus = 1; focus <= 2; ++focus) {
        SCOPED_TRACE(focus);
        ASSERT_TRUE(popup::focus_hub_chart(app, *label).ok());
        settle();
        const auto info = shell.window_info(*label);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->visible);
        EXPECT_TRUE(info->focused);
        EXPECT_EQ(info->opacity, 1.0);
        EXPECT_FALSE(info->ignores_mouse);
        EXPECT_EQ(info->options.size, (Size{1440, 875})) << "fitted to the display once revealed";
        EXPECT_FALSE(popup::is_staged(*label));
        EXPECT_EQ(shell.activation_policy(), platform::ActivationPolicy::regular);
        EXPECT_EQ(status_refreshes(), 1) << "only the reveal refreshes the status labels";
    }

    // A minimised window comes back too.
    ASSERT_TRUE(shell.minimize(*label).ok());
    ASSERT_TRUE(popup::focus_hub_chart(app, *label).ok());
    EXPECT_FALSE(shell.window_info(*label)->minimized);
}

// ---------------------------------------------------------------- lists

TEST(ChartWindowNames, a_title_is_shown_without_its_marks_and_suffix) {
    // A leading bullet is dropped and the title is cut at the first em dash with spaces round it,
    // so a title with two of them keeps only Q3. An em dash without spaces, or a hyphen, is part
    // of the name. Trimming covers the em space and the no-break space as well as ASCII blanks.
    // What is left empty, or reads untitled in capitals or small letters, becomes Untitled chart,
    // but Untitled 2 is a name.
    const std::pair<const char*, const char*> cases[] = {
        {"Sales", "Sales"},
        {"  Sales \t", "Sales"},
        {"\xE2\x80\xA2 Sales", "Sales"},
        {"Sales \xE2\x80\x94 Quenda", "Sales"},
        {"\xE2\x80\xA2  Q3 \xE2\x80\x94 draft \xE2\x80\x94 Quenda", "Q3"},
        {"Sales\xE2\x80\x94Quenda", "Sales\xE2\x80\x94Quenda"},
        {"Sales - Quenda", "Sales - Quenda"},
        {"\xE2\x80\x83Sales\xC2\xA0", "Sales"},
        {"", "Untitled chart"},
        {"   ", "Untitled chart"},
        {"\xE2\x80\xA2", "Untitled chart"},
        {"UNTITLED", "Untitled chart"},
        {"\xE2\x80\xA2 untitled \xE2\x80\x94 Quenda", "Untitled chart"},
        {"Untitled 2", "Untitled 2"},
    };
    for (const auto& [title, name] : cases) EXPECT_EQ(popup::hub_chart_display_name(title), name) << title;
}

TEST_F(ChartWindowsTest, the_chart_list_holds_chart_windows_by_name_without_renderers_or_popovers) {
    auto open = [&](const std::string& title, bool visible = true) {
        auto label = popup::create_chart_window(app, Json::object(), true, visible);
        EXPECT_TRUE(label.ok());
        EXPECT_TRUE(shell.set_title(*label, title).ok());
        return *label;
    };
    const std::string zeta = open("Zeta");
    const std::string alpha = open("\xE2\x80\xA2 alpha \xE2\x80\x94 Quenda");
    const std::string same_first = open("Same");
    const std::string gamma = open("Gamma", false);
    const std::string same_second = open("same");
    ASSERT_TRUE(popup::create_background_chart(app, Json::object()).ok());
    platform::WindowOptions popover;
    popover.label = "popover-control-panel-1";
    ASSERT_TRUE(shell.create_window(popover).ok());

    // Sorting ignores case: by bytes, alpha and same would come after Zeta. Two names equal but
    // for case stay apart as two entries, Same before same. A staged window is listed with its
    // mark, and the names are the cleaned ones, not the raw titles.
    const std::vector<popup::HubChartLink> expected{
        {alpha, "alpha", false},      {gamma, "Gamma", true},  {same_first, "Same", false},
        {same_second, "same", false}, {zeta, "Zeta", false},
    };
    EXPECT_EQ(popup::list_hub_charts(app), expected);
    EXPECT_EQ(popup::to_json(expected[1]), (Json{{"windowLabel", gamma}, {"title", "Gamma"}, {"staged", true}}));
}

TEST_F(ChartWindowsTest, agents_see_every_window_but_popovers_renderers_and_the_presenter) {
    const auto saved = popup::create_chart_window(app, Json::object(), true, true);
    const auto unsaved = popup::create_chart_window(app, Json::object(), true, true);
    ASSERT_TRUE(saved.ok() && unsaved.ok());
    state.mcp_results.try_with([&](auto& results) { results.put(*saved, McpResponse::saved("/tmp/saved.png")); });
    ASSERT_TRUE(popup::create_background_chart(app, Json::object()).ok());
    // Of these three only main may appear in the list, with the kind window. The other two are
    // recognised by their labels, since nothing else here sets them apart.
    for (const char* label : {"main", "presenter", "popover-menu-1"}) {
        platform::WindowOptions options;
        options.label = label;
        options.title = std::string("The ") + label;
        ASSERT_TRUE(shell.create_window(options).ok());
    }

    // The order of the list is not part of what is checked, so entries are keyed by label.
    // Comparing whole maps also catches a window too many, or a field too many in an entry.
    std::map<std::string, Json> listed;
    for (auto& entry : popup::window_list_for_agents(app)) listed[entry["window_label"].get<std::string>()] = entry;
    const std::string untitled = popup::untitled_chart_title();
    const std::map<std::string, Json> expected{
        {*saved, {{"window_label", *saved}, {"kind", "chart"}, {"title", untitled}, {"file_path", "/tmp/saved.png"}}},
        {*unsaved, {{"window_label", *unsaved}, {"kind", "chart"}, {"title", untitled}, {"file_path", nullptr}}},
        {"main", {{"window_label", "main"}, {"kind", "window"}, {"title", "The main"}, {"file_path", nullptr}}},
    };
    EXPECT_EQ(listed, expected);
}

TEST_F(ChartWindowsTest, the_window_of_a_file_is_found_by_its_canonical_path) {
    hubtest::TempDir dir;
    const auto file = dir / "Sales.png";
    hubtest::write_file(file, "png");
    const auto link = dir / "link.png";
    std::filesystem::create_symlink(file, link);
    // The temporary folder may itself lie behind a symbolic link, so the expected path has to be
    // resolved before it is compared.
    const auto canonical = std::filesystem::canonical(file);

    const auto through_link = popup::create_chart_window(app, Json::object(), false, true);
    const auto missing_file = popup::create_chart_window(app, Json::object(), false, true);
    ASSERT_TRUE(through_link.ok() && missing_file.ok());
    // This entry will name the same file but has no window. It must neither win over the open
    // window nor be found after that window is closed.
    ASSERT_TRUE(popup::register_chart_window(state, "chart-no-window", Json::object()).ok());
    state.window_states.try_with([&](auto& states) {
        states[*through_link] = WindowState{link.string(), false};
        states[*missing_file] = WindowState{(dir / "gone.png").string(), false};
        states["chart-no-window"] = WindowState{canonical.string(), false};
    });

    // The path stored for a window is resolved, so link.png leads to Sales.png, while the path
    // asked for is compared as given. A caller must therefore pass a canonical path: one with a
    // dot in it, or the link itself, finds nothing, even though the link is the very text stored
    // for the window.
    EXPECT_EQ(popup::chart_window_for_path(app, canonical), *through_link);
    EXPECT_EQ(popup::chart_window_for_path(app, canonical.parent_path() / "." / "Sales.png"), std::nullopt)
        << "the path asked for is taken as it is";
    EXPECT_EQ(popup::chart_window_for_path(app, link), std::nullopt);
    // The file does not exist and so has no canonical form, which is why a window holding it is
    // not found even by the identical text.
    EXPECT_EQ(popup::chart_window_for_path(app, dir / "gone.png"), std::nullopt);

    ASSERT_TRUE(popup::force_close_window(app, *through_link).ok());
    settle();
    EXPECT_EQ(popup::chart_window_for_path(app, canonical), std::nullopt) << "only open windows count";
}

// ---------------------------------------------------------------- closing

TEST_F(ChartWindowsTest, force_closing_skips_the_save_prompt_and_cleans_up) {
    // As the close flow does: a dirty window is kept open and asked to save.
    shell.on_window_event([&](platform::WindowEvent& event) {
        if (event.kind != platform::WindowEventKind::close_requested) return;
        bool dirty = false;
        state.window_states.try_with([&](auto& states) {
            const auto found = states.find(event.label);
            dirty = found != states.end() && found->second.dirty;
        });
        if (dirty) *event.prevent_close = true;
    });
    const auto label = popup::create_chart_window(app, Json::object(), false, true);
    ASSERT_TRUE(label.ok());
    state.window_states.try_with([&](auto& states) { states[*label] = WindowState{std::nullopt, true}; });
    // The request itself succeeds although the handler keeps the window open, so success here does
    // not mean that the window is gone.
    ASSERT_TRUE(shell.close(*label).ok());
    settle();
    ASSERT_TRUE(shell.has_window(*label)) << "the prompt kept it open";

    ASSERT_TRUE(popup::force_close_window(app, *label).ok());
    settle();
    EXPECT_FALSE(shell.has_window(*label));
    // The one request counted is the ordinary close above. The forced close must not raise the
    // event again, or the handler would stop it, as the window is still dirty.
    EXPECT_EQ(close_requests(*label), 1) << "no second close request";
    EXPECT_EQ(snapshot(state.window_states).count(*label), 0u);
    EXPECT_TRUE(snapshot(state.force_close_windows).empty());

    const auto missing = popup::force_close_window(app, *label);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "window not found: " + *label);
}

}  // namespace
