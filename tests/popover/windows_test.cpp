// The pool of popover windows, placement against real windows and monitors,
// and the hub window, on a running headless shell.
#include "popover/popover.h"

#include "paths/paths.h"
#include "platform/headless_shell.h"
#include "popup/app_state.h"
#include "support/env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using platform::Point;
using platform::Size;
using testing::MatchesRegex;

// The primary display gets scale factor 2 and any other gets 1, so the two displays differ in
// density as well as in size.
platform::Monitor display(const char* name, platform::Rect frame, platform::Rect work_area, bool primary) {
    platform::Monitor m;
    m.name = name;
    m.frame = frame;
    m.work_area = work_area;
    m.scale_factor = primary ? 2 : 1;
    m.primary = primary;
    return m;
}

// Two displays side by side: the primary 1440 x 900 with a 25-point menu
// bar, and a 1920 x 1080 one on its right with a 40-point dock at the bottom.
platform::HeadlessShellOptions two_displays() {
    platform::HeadlessShellOptions options;
    // One test destroys the sole window and then asks for another, so the shell has to outlive its
    // last window.
    options.exit_when_last_window_closes = false;
    // The work areas, not the frames, bound a popover: y runs from 25 to 900 on the main display
    // and from 0 to 1040 on the side one, whose x starts at 1440 where the main one ends.
    options.monitors = {display("main", {{0, 0}, {1440, 900}}, {{0, 25}, {1440, 875}}, true),
                        display("side", {{1440, 0}, {1920, 1080}}, {{1440, 0}, {1920, 1040}}, false)};
    return options;
}

// The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9, a
// or b. MatchesRegex needs the whole string to match, so nothing may follow it in a label.
constexpr const char* kUuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

// Gives each test a running shell with two displays and a fresh state, so no pooled window or
// record carries over from one test to the next.
class PopoverWindows : public testing::Test {
protected:
    // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor does
    // not allow that.
    PopoverWindows() : shell(two_displays()) { EXPECT_TRUE(shell.start()); }

    // Opens a plain window for popovers to be anchored to. A failed ASSERT in here leaves this
    // helper alone; the calling test goes on.
    void open_parent(const std::string& label, Point at, Size size = {400, 300}) {
        platform::WindowOptions options;
        options.label = label;
        options.url = "hubwindow://localhost/index.html";
        options.size = size;
        options.position = at;
        auto created = shell.create_window(options);
        ASSERT_TRUE(created.ok()) << created.error();
    }

    // Made anew for each call. The tests look for the results in the fixture's own shell and
    // state, so what one App pools the next one finds.
    popup::App app() { return popup::App{shell, state}; }

    // Members are built in this order and destroyed in reverse: the shell is the last to start and
    // the first to go, while the state and the home still exist.
    hubtest::IsolatedHome home;
    popup::AppState state;
    platform::HeadlessShell shell;
};

// ---------------------------------------------------------------- the pool

TEST_F(PopoverWindows, one_hidden_menu_window_serves_every_menu_kind_until_it_is_destroyed) {
    // "colors" has no window kind of its own: it is reduced to "menu", as are the empty kind below
    // and "menu" itself, which is why the label starts with popover-menu-.
    const auto first = popover::ensure_window(app(), "colors", popover::transient_options());
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(first->created);
    EXPECT_THAT(first->label, MatchesRegex(std::string("popover-menu-") + kUuid));
    EXPECT_EQ(popover::pooled_label(state, "menu"), first->label);

    const auto info = shell.window_info(first->label);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->options.url, "hubwindow://localhost/popover.html");
    EXPECT_FALSE(info->visible);
    // Making the window neither shows nor focuses it; that is a separate, later step.
    EXPECT_EQ(shell.focused_window(), std::nullopt);
    EXPECT_EQ(info->options.size, (Size{184, 120}));
    EXPECT_TRUE(info->always_on_top);
    EXPECT_FALSE(info->options.decorations);
    EXPECT_EQ(info->corner_radius, 10) << "a bare window gets the menu treatment";

    // Another menu kind, with other settings: the same window, settings ignored.
    const auto again = popover::ensure_window(app(), "", popover::persistent_options("Other", 900.0, 900.0));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->label, first->label);
    EXPECT_FALSE(again->created);
    EXPECT_EQ(shell.window_info(first->label)->options.size, (Size{184, 120}));

    // Destroying the window does not clear its pool entry, so ensure_window cannot trust the
    // stored label alone: it has to see that the window still exists, and otherwise make one and
    // overwrite the entry.
    ASSERT_TRUE(shell.destroy(first->label).ok());
    EXPECT_EQ(popover::pooled_label(state, "menu"), first->label) << "a gone window stays pooled until replaced";
    const auto fresh = popover::ensure_window(app(), "menu", popover::transient_options());
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    EXPECT_TRUE(fresh->created);
    EXPECT_NE(fresh->label, first->label);
    EXPECT_EQ(popover::pooled_label(state, "colors"), fresh->label);
}

TEST_F(PopoverWindows, each_kind_has_its_own_window_and_page) {
    std::set<std::string> labels;
    for (const auto* kind : {"control-panel", "spreadsheet", "connections", "menu"}) {
        SCOPED_TRACE(kind);
        // The same persistent options go to each kind, "menu" included, and give it a frame as
        // well: decorations come from the options, while the label and the page come from the
        // kind.
        const auto ensured = popover::ensure_window(app(), kind, popover::persistent_options(std::nullopt, {}, {}));
        ASSERT_TRUE(ensured.ok()) << ensured.error();
        EXPECT_THAT(ensured->label, MatchesRegex(std::string("popover-") + kind + "-" + kUuid));
        labels.insert(ensured->label);
        const auto info = shell.window_info(ensured->label);
        EXPECT_EQ(info->options.url, "hubwindow://localhost/" + std::string(popover::look_of(popover::reduce_kind(kind)).page));
        EXPECT_TRUE(info->options.decorations);
        EXPECT_EQ(info->corner_radius, 0) << "decorated windows keep their frame";
    }
    EXPECT_EQ(labels.size(), 4u);
    // The minimum size belongs to the kind: the options passed above named no size.
    EXPECT_EQ(shell.window_info(*popover::pooled_label(state, "control-panel"))->options.min_size, (Size{960, 560}));
}

TEST_F(PopoverWindows, openings_of_one_kind_at_the_same_time_make_one_window) {
    // Sized before the threads start and not resized afterwards, so the references stay valid.
    // Each thread writes just its own element, and the labels are read after the joins, so no lock
    // is needed.
    std::vector<std::string> labels(8);
    std::vector<std::thread> threads;
    for (auto& label : labels) {
        threads.emplace_back([&] {
            auto ensured = popover::ensure_window(app(), "spreadsheet", popover::transient_options());
            if (ensured) label = ensured->label;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), 1u);
    // A failed opening leaves its label empty. If all eight failed, the set above would still have
    // one entry, the empty string, so this check is needed too.
    EXPECT_FALSE(labels.front().empty());
    int spreadsheets = 0;
    // Counts the shell's windows and not the labels returned, so a surplus window that was made
    // and then dropped would show here.
    for (const auto& label : shell.window_labels()) spreadsheets += label.starts_with("popover-spreadsheet-");
    EXPECT_EQ(spreadsheets, 1);
}

TEST_F(PopoverWindows, a_window_the_shell_cannot_make_is_reported_and_not_pooled) {
    // Each window whose label starts with this prefix now fails while its page is made. The
    // exception has to come back as an error result, and no pool entry may remain that later
    // openings would take for a window.
    shell.set_driver_factory("popover-", [](const platform::WindowOptions&) -> std::shared_ptr<platform::PageDriver> {
        throw std::runtime_error("no page");
    });
    const auto ensured = popover::ensure_window(app(), "menu", popover::transient_options());
    ASSERT_FALSE(ensured.ok());
    EXPECT_THAT(ensured.error(),
                MatchesRegex(std::string("failed to create popover window: could not make the page of popover-menu-") +
                             kUuid + ": no page"));
    EXPECT_EQ(popover::pooled_label(state, "menu"), std::nullopt);
}

// ---------------------------------------------------------------- placement against windows

TEST_F(PopoverWindows, the_anchor_is_read_in_the_parents_content_area_on_the_display_that_holds_it) {
    open_parent("chart-main", {100, 100});
    open_parent("chart-side", {2000, 100});
    struct Case {
        const char* what;
        popup::PopoverAnchor anchor;
        Size size;
        Point expected;
    };
    // The anchor is added to the parent's position: (100 + 50, 100 + 60) gives (150, 160). With x
    // at 1430 a width of 200 does not fit before 1440, so the popover opens leftwards from the
    // anchor, at 1430 - 200 = 1230. When neither side has room, x stops 8 points inside the work
    // area. A y above the work area is held at its top plus 8: 0 + 8 on the side display, 25 + 8 =
    // 33 on the main one.
    const std::vector<Case> cases = {
        {"plain", {"chart-main", 50, 60}, {200, 100}, {150, 160}},
        {"10 points from the right edge of the work area", {"chart-main", 1330, 60}, {200, 100}, {1230, 160}},
        {"wider than the work area", {"chart-main", 50, 60}, {1500, 100}, {8, 160}},
        {"past the primary display, on the side one", {"chart-main", 1500, 60}, {200, 100}, {1600, 160}},
        {"above every work area: the parent's own display", {"chart-side", 10, -300}, {200, 100}, {2010, 8}},
        {"above every work area from the primary", {"chart-main", 50, -200}, {200, 100}, {150, 33}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto placed = popover::position_for(shell, c.anchor, c.size.width, c.size.height);
        ASSERT_TRUE(placed.ok()) << placed.error();
        EXPECT_EQ(placed->position, c.expected);
        // The size comes back uncut, even the 1500 that is wider than the work area.
        EXPECT_EQ(placed->size, c.size);
    }
    EXPECT_EQ(popover::position_for(shell, {"chart-gone", 1, 1}, 10, 10).error(), "popover parent not found: chart-gone");
}

// ---------------------------------------------------------------- the hub window

TEST_F(PopoverWindows, the_hub_window_opened_quietly_comes_forward_without_focus_and_its_first_reveal_stays_quiet) {
    ASSERT_TRUE(popover::open_control_panel_inner(app(), /*activate=*/false).ok());
    const auto label = popover::pooled_label(state, "control-panel");
    ASSERT_TRUE(label);
    const auto info = shell.window_info(*label);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->options.title, paths::hub_window_title());
    // Primary work area 1440 x 875 at (0, 25): 1440 * 1180 / 1512 = 1123.8...
    EXPECT_NEAR(info->options.size.width, 1440.0 * 1180 / 1512, 1e-9);
    EXPECT_EQ(info->options.size.height, 875);
    // Centred across the work area: (1440 - 1123.8) / 2 is about 158.1. The height fills the work
    // area, so y is simply its top.
    EXPECT_NEAR(info->position.x, (1440 - 1440.0 * 1180 / 1512) / 2, 1e-9);
    EXPECT_EQ(info->position.y, 25);
    EXPECT_TRUE(info->visible);
    EXPECT_TRUE(info->ordered_back);
    EXPECT_EQ(shell.focused_window(), std::nullopt);
    EXPECT_EQ(popover::popover_payload(state, *label), (popover::Json{{"kind", "control-panel"}}));
    EXPECT_TRUE(popover::is_persistent(state, *label));
    EXPECT_TRUE(popover::popovers_anchored_to(state, *label).empty());

    // Its page's first report reveals it without activating; the next one focuses.
    ASSERT_TRUE(popover::resize_popover(app(), *label, 10, 10).ok());
    EXPECT_EQ(shell.focused_window(), std::nullopt);
    ASSERT_TRUE(popover::resize_popover(app(), *label, 10, 10).ok());
    EXPECT_EQ(shell.focused_window(), label);
    EXPECT_NEAR(shell.window_info(*label)->options.size.width, 1440.0 * 1180 / 1512, 1e-9) << "persistent size kept";
}

TEST_F(PopoverWindows, the_hub_window_opened_by_the_user_waits_for_its_page_then_later_openings_focus_it) {
    // With no window in the pool there is nothing to focus; false tells the caller so.
    EXPECT_FALSE(popover::focus_control_panel(app()));
    EXPECT_EQ(popover::pooled_label(state, "control-panel"), std::nullopt) << "focusing creates nothing";

    ASSERT_TRUE(popover::open_control_panel_inner(app(), /*activate=*/true).ok());
    const auto label = popover::pooled_label(state, "control-panel");
    ASSERT_TRUE(label);
    EXPECT_FALSE(shell.window_info(*label)->visible) << "revealed by its page, once laid out";
    ASSERT_TRUE(popover::resize_popover(app(), *label, 10, 10).ok());
    EXPECT_EQ(shell.focused_window(), label);

    ASSERT_TRUE(shell.hide(*label).ok());
    // The page has already been laid out, so a later opening shows and focuses the window at once
    // and needs no new report from the page.
    ASSERT_TRUE(popover::open_control_panel_inner(app(), /*activate=*/true).ok());
    EXPECT_EQ(popover::pooled_label(state, "control-panel"), label);
    EXPECT_TRUE(shell.window_info(*label)->visible);
    EXPECT_EQ(shell.focused_window(), label);

    ASSERT_TRUE(shell.hide(*label).ok());
    EXPECT_TRUE(popover::focus_control_panel(app()));
    EXPECT_EQ(shell.focused_window(), label);
}

TEST_F(PopoverWindows, only_a_hub_window_on_screen_is_opened_without_the_main_thread_and_its_records_are_kept_again) {
    enum class Window { none, shown, hidden, minimised };
    struct Case {
        Window window;
        bool opened;
    };
    // The case without a window has to come first: once made, the window is kept for the rounds
    // that follow.
    const Case cases[] = {{Window::none, false}, {Window::shown, true}, {Window::hidden, false}, {Window::minimised, false}};
    std::optional<std::string> label;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.window));
        if (c.window != Window::none && !label) {
            ASSERT_TRUE(popover::open_control_panel_inner(app(), /*activate=*/false).ok());
            label = popover::pooled_label(state, "control-panel");
            ASSERT_TRUE(label);
        }
        if (label) {
            // Brings the window back to shown and not minimised, undoing the round before, so that
            // just this case's own state applies.
            ASSERT_TRUE(shell.unminimize(*label).ok());
            ASSERT_TRUE(shell.show(*label).ok());
            if (c.window == Window::hidden) {
                ASSERT_TRUE(shell.hide(*label).ok());
            }
            if (c.window == Window::minimised) {
                ASSERT_TRUE(shell.minimize(*label).ok());
            }
            // With both records erased, finding them after the call proves that the call wrote
            // them, and finding none proves that a refused call left them alone.
            state.popover_payloads.try_with([&](auto& payloads) { payloads.erase(*label); });
            state.persistent_popovers.try_with([&](auto& labels) { labels.erase(*label); });
        }
        const auto before = label ? shell.window_info(*label) : std::nullopt;

        // Asked while the main thread is held busy, as it may be when an
        // agent's call comes: the answer is read from the shell's records.
        std::promise<void> let_go;
        std::promise<void> holding;
        // A thread of its own, because run_on_main waits for its task, and the task does not end
        // until let_go is set.
        std::thread holder([&] {
            static_cast<void>(shell.run_on_main(
                [&] {
                    holding.set_value();
                    let_go.get_future().wait();
                },
                std::chrono::seconds(10)));
        });
        // Waits until the task really occupies the main thread; otherwise the call below could run
        // before it was busy.
        holding.get_future().wait();
        // Has to return while the main thread is still held: let_go is set on the next line, so a
        // call that needed that thread could not get its turn.
        const bool opened = popover::open_control_panel_on_screen(app());
        // Release before join: the held task waits for this promise, and joining first would leave
        // the holder stuck on it.
        let_go.set_value();
        holder.join();

        EXPECT_EQ(opened, c.opened);
        if (!label) {
            EXPECT_EQ(popover::pooled_label(state, "control-panel"), std::nullopt) << "nothing is made";
            continue;
        }
        // A null payload is what a label without a record gives.
        const popover::Json recorded = c.opened ? popover::Json{{"kind", "control-panel"}} : popover::Json(nullptr);
        EXPECT_EQ(popover::popover_payload(state, *label), recorded);
        EXPECT_EQ(popover::is_persistent(state, *label), c.opened);
        const auto after = shell.window_info(*label);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->visible, before->visible) << "the window is left as it is";
        EXPECT_EQ(after->minimized, before->minimized);
        EXPECT_EQ(shell.focused_window(), std::nullopt);
    }
}

TEST_F(PopoverWindows, showing_without_activating_leaves_visible_and_minimised_windows_alone) {
    open_parent("chart-shown", {100, 100});
    open_parent("chart-min", {100, 100});
    ASSERT_TRUE(shell.minimize("chart-min").ok());
    // The window is hidden as well as minimised, so being already visible cannot be the reason it
    // is left alone; the minimised state has to be.
    ASSERT_TRUE(shell.hide("chart-min").ok());
    popover::show_window_without_activating(shell, "chart-shown");
    popover::show_window_without_activating(shell, "chart-min");
    // No window has this label; the call has to return quietly.
    popover::show_window_without_activating(shell, "chart-gone");
    EXPECT_FALSE(shell.window_info("chart-shown")->ordered_back);
    EXPECT_FALSE(shell.window_info("chart-min")->visible);
    EXPECT_FALSE(shell.window_info("chart-min")->ordered_back);
}

}  // namespace
