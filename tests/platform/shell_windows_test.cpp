// Windows of the headless shell: lifecycle, focus, geometry, recorded
// appearance, displays and the pages that drivers play.
#include "shell_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace platform_test;
using platform::Monitor;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::WindowEventKind;
using Strings = std::vector<std::string>;

using WindowsTest = ShellTest;

// A window given no position is centred in the work area: x is (1440 - 800) / 2 = 320 and y is 25
// + (875 - 600) / 2 = 162.5, so a position can be fractional.
TEST_F(WindowsTest, a_new_window_keeps_its_options_and_is_centred_in_the_work_area) {
    auto options = window("chart-1");
    options.size = Size{800, 600};
    options.always_on_top = true;
    options.shadow = false;
    ASSERT_TRUE(shell.create_window(options).ok());

    const auto info = shell.window_info("chart-1");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->options.url, "hubwindow://localhost/index.html");
    EXPECT_EQ(info->options.size, (Size{800, 600}));
    // 1440 x 875 work area below a 25-point menu bar.
    EXPECT_EQ(info->position, (Point{320, 162.5}));
    EXPECT_TRUE(info->visible);
    EXPECT_TRUE(info->focused);
    EXPECT_TRUE(info->always_on_top);
    EXPECT_FALSE(info->shadow);
    EXPECT_EQ(shell.window_labels(), Strings{"chart-1"});

    // This window brings its own position, which is kept instead of being centred. Its size stays
    // at the fixture's 800 x 600, below the minimum in both directions, so creation raises it to
    // 900 x 700 and records the raised size in the options.
    auto placed = window("placed");
    placed.position = Point{10, 40};
    placed.min_size = Size{900, 700};
    ASSERT_TRUE(shell.create_window(placed).ok());
    EXPECT_EQ(shell.window_info("placed")->position, (Point{10, 40}));
    EXPECT_EQ(shell.window_info("placed")->options.size, (Size{900, 700})) << "the minimum size wins";
    EXPECT_EQ(shell.window_labels(), (Strings{"chart-1", "placed"}));
}

// Each refused request must give its exact message and leave the set of windows as it was.
TEST_F(WindowsTest, refuses_duplicate_and_malformed_labels_and_sizes) {
    ASSERT_TRUE(shell.create_window(window("main")).ok());
    struct Case {
        platform::WindowOptions options;
        std::string error;
    };
    // The label is valid and unused, so the size alone can be the reason for a refusal. One bad
    // side is enough: 0 x 10 and 10 x -1 are both refused.
    auto sized = [&](double w, double h) {
        auto options = window("sized");
        options.size = Size{w, h};
        return options;
    };
    // The first case is refused as a duplicate, the next three for the label's form: empty, with a
    // space, and with a letter outside ASCII. The bytes c3 a9 are one UTF-8 letter, and the
    // message quotes them unchanged.
    const Case cases[] = {
        {window("main"), "a window with the label main already exists"},
        {window(""), "invalid window label: \"\""},
        {window("two words"), "invalid window label: \"two words\""},
        {window("caf\xc3\xa9"), "invalid window label: \"caf\xc3\xa9\""},
        {sized(0, 10), "invalid window size 0 x 10"},
        {sized(10, -1), "invalid window size 10 x -1"},
    };
    for (const auto& c : cases) {
        const auto created = shell.create_window(c.options);
        // Ends the test at the first case that is accepted, so error() is read only from a refused
        // creation.
        ASSERT_FALSE(created.ok()) << c.options.label;
        EXPECT_EQ(created.error(), c.error);
    }
    EXPECT_EQ(shell.window_labels(), Strings{"main"});
}

// The focus changes four times: a gets it when created, b takes it from a, set_focus() gives it
// back to a, and hiding a leaves it with nobody. A handover gives a blurred event for the old
// window and then a focused event for the new one, which makes six events in all.
TEST_F(WindowsTest, focus_moves_report_the_loser_before_the_winner) {
    ASSERT_TRUE(shell.create_window(window("a")).ok());
    ASSERT_TRUE(shell.create_window(window("b")).ok());
    // A window created with focus off leaves the focus with b and adds nothing to the events.
    auto quiet = window("quiet");
    quiet.focus = false;
    ASSERT_TRUE(shell.create_window(quiet).ok());
    EXPECT_EQ(shell.focused_window(), "b");
    ASSERT_TRUE(shell.set_focus("a").ok());
    ASSERT_TRUE(shell.set_focus("a").ok());  // already focused: nothing happens
    ASSERT_TRUE(shell.hide("a").ok());
    settle();

    EXPECT_EQ(window_events.take(), (Strings{"focused a", "blurred a", "focused b", "blurred b", "focused a",
                                             "blurred a"}));
    // The windows b and quiet are still visible, but hiding the focused window does not pass the
    // focus on to either of them.
    EXPECT_EQ(shell.focused_window(), std::nullopt);
    EXPECT_FALSE(shell.window_info("a")->focused);
    EXPECT_FALSE(shell.window_info("b")->focused);
}

// set_focus() does more than move the focus: it also shows a hidden window, restores a minimized
// one and undoes order_back(). The test calls it first on a hidden window, then on one that is
// both minimized and ordered back.
TEST_F(WindowsTest, minimising_the_focused_window_blurs_it_and_set_focus_brings_it_all_back) {
    auto hidden = window("w");
    hidden.visible = false;
    ASSERT_TRUE(shell.create_window(hidden).ok());
    EXPECT_EQ(shell.focused_window(), std::nullopt) << "a hidden window does not take the focus";

    ASSERT_TRUE(shell.set_focus("w").ok());
    ASSERT_TRUE(shell.minimize("w").ok());
    ASSERT_TRUE(shell.order_back("w").ok());
    // This is a copy of the window's state at this moment, so it has to be fetched again after the
    // next set_focus().
    auto info = *shell.window_info("w");
    EXPECT_TRUE(info.minimized);
    EXPECT_TRUE(info.ordered_back);
    EXPECT_FALSE(info.focused);

    ASSERT_TRUE(shell.set_focus("w").ok());
    info = *shell.window_info("w");
    EXPECT_TRUE(info.visible);
    EXPECT_FALSE(info.minimized);
    EXPECT_FALSE(info.ordered_back);
    EXPECT_TRUE(info.focused);
    settle();
    // The first focused event comes from set_focus(), as the hidden creation gave none.
    // order_back() adds no event of its own.
    EXPECT_EQ(window_events.take(), (Strings{"focused w", "blurred w", "focused w"}));

    // Hiding takes the focus away from w, and showing it again does not give it back.
    ASSERT_TRUE(shell.hide("w").ok());
    ASSERT_TRUE(shell.show("w").ok());
    EXPECT_TRUE(shell.window_info("w")->visible);
    EXPECT_EQ(shell.focused_window(), std::nullopt) << "show() does not focus";
}

TEST_F(WindowsTest, a_prevented_close_keeps_the_window_and_an_allowed_one_destroys_it) {
    shell.on_window_event([](platform::WindowEvent& e) {
        // The kind is tested first, so prevent_close is dereferenced only for a close request.
        // Setting it to true is how a handler keeps the window open.
        if (e.kind == WindowEventKind::close_requested && e.label == "dirty") *e.prevent_close = true;
    });
    auto dirty = open("dirty");
    auto clean = open("clean");
    settle();
    // take() also empties the record, so the focus events from opening the two windows do not show
    // up in the list compared below.
    window_events.take();

    // close() succeeds for dirty too, although that window stays: its result does not tell whether
    // the window was closed.
    ASSERT_TRUE(shell.close("dirty").ok());
    ASSERT_TRUE(shell.close("clean").ok());
    settle();

    // Both requests come before the first destroyed event. The window clean had the focus, yet
    // there is no blurred event for it.
    EXPECT_EQ(window_events.take(), (Strings{"close_requested dirty", "close_requested clean", "destroyed clean"}));
    EXPECT_EQ(shell.window_labels(), Strings{"dirty"});
    EXPECT_EQ(dirty->unloads(), 0);
    EXPECT_EQ(clean->unloads(), 1);
    EXPECT_FALSE(clean->page()->loaded());
    EXPECT_EQ(shell.close("clean").error(), "window not found: clean");
}

// The handler would refuse any close request, so the window could not go away if destroy() asked
// first. The event list confirms that no close_requested was raised.
TEST_F(WindowsTest, destroy_asks_nobody_and_the_window_is_gone_at_once) {
    shell.on_window_event([](platform::WindowEvent& e) {
        if (e.kind == WindowEventKind::close_requested) *e.prevent_close = true;
    });
    auto page = open("w");
    ASSERT_TRUE(shell.destroy("w").ok());
    // Checked before settle(), because the label and the focus must be gone as soon as destroy()
    // returns.
    EXPECT_FALSE(shell.has_window("w"));
    EXPECT_EQ(shell.focused_window(), std::nullopt);
    settle();
    // The focused window went away: no blurred event, only destroyed.
    EXPECT_EQ(window_events.take(), (Strings{"focused w", "destroyed w"}));
    EXPECT_EQ(page->unloads(), 1);

    // The label is free again.
    ASSERT_TRUE(shell.create_window(window("w")).ok());
}

// Five changes are tried and only two are reported. The size 800 x 600 is what the window has
// already, 100 x 900 becomes 300 x 900 and counts as a resize, the start position is no move, {5,
// 30} is one, and the last size is refused.
TEST_F(WindowsTest, moves_and_resizes_are_reported_only_when_something_changed) {
    auto options = window("w");
    options.min_size = Size{300, 200};
    ASSERT_TRUE(shell.create_window(options).ok());
    const Point start = shell.window_info("w")->position;

    ASSERT_TRUE(shell.set_size("w", Size{800, 600}).ok());    // as created
    ASSERT_TRUE(shell.set_size("w", Size{100, 900}).ok());    // width below the minimum
    ASSERT_TRUE(shell.set_position("w", start).ok());         // where it is
    ASSERT_TRUE(shell.set_position("w", Point{5, 30}).ok());
    // A zero width is refused, not raised to the minimum of 300, so the size is checked for
    // validity before the minimum is applied.
    EXPECT_EQ(shell.set_size("w", Size{0, 1}).error(), "invalid window size 0 x 1");
    settle();

    EXPECT_EQ(window_events.take(), (Strings{"focused w", "resized w", "moved w"}));
    const auto info = *shell.window_info("w");
    EXPECT_EQ(info.options.size, (Size{300, 900}));
    EXPECT_EQ(info.position, (Point{5, 30}));
}

// The headless shell draws nothing, so these settings can be checked only through window_info().
// Values out of range are refused and leave the earlier value in place.
TEST_F(WindowsTest, appearance_that_cannot_be_shown_is_recorded) {
    ASSERT_TRUE(shell.create_window(window("w")).ok());
    ASSERT_TRUE(shell.set_title("w", "Renderer").ok());
    ASSERT_TRUE(shell.set_opacity("w", 0.0).ok());
    ASSERT_TRUE(shell.set_corner_radius("w", 10).ok());
    ASSERT_TRUE(shell.set_shadow("w", false).ok());
    ASSERT_TRUE(shell.set_ignores_mouse("w", true).ok());
    ASSERT_TRUE(shell.set_always_on_top("w", true).ok());
    ASSERT_TRUE(shell.set_fullscreen("w", true).ok());
    ASSERT_TRUE(shell.set_maximized("w", true).ok());

    const auto info = *shell.window_info("w");
    EXPECT_EQ(info.options.title, "Renderer");
    EXPECT_EQ(info.opacity, 0.0);
    EXPECT_EQ(info.corner_radius, 10);
    EXPECT_FALSE(info.shadow);
    EXPECT_TRUE(info.ignores_mouse);
    EXPECT_TRUE(info.always_on_top);
    EXPECT_TRUE(info.fullscreen);
    EXPECT_TRUE(info.maximized);

    EXPECT_EQ(shell.set_opacity("w", 1.5).error(), "opacity must be between 0 and 1, got 1.5");
    // NaN compares false with every number, so a check written as "below 0 or above 1" would let
    // it through. It has to be refused like 1.5.
    EXPECT_FALSE(shell.set_opacity("w", std::nan("")).ok());
    EXPECT_EQ(shell.set_corner_radius("w", -1).error(), "corner radius must be a number of points from 0 up, got -1");
    EXPECT_EQ(shell.window_info("w")->opacity, 0.0) << "a refused change changes nothing";
}

// Every operation must fail with the same message when its window does not exist. The sizes,
// opacity and radius used here are valid in themselves, so the missing window is the only thing
// left to complain about.
TEST_F(WindowsTest, every_operation_on_a_missing_window_names_it) {
    using Op = std::function<core::Result<void>()>;
    const Op ops[] = {
        [&] { return shell.show("ghost"); },
        [&] { return shell.hide("ghost"); },
        [&] { return shell.set_focus("ghost"); },
        [&] { return shell.minimize("ghost"); },
        [&] { return shell.unminimize("ghost"); },
        [&] { return shell.set_title("ghost", "t"); },
        [&] { return shell.set_size("ghost", Size{1, 1}); },
        [&] { return shell.set_position("ghost", Point{1, 1}); },
        [&] { return shell.set_always_on_top("ghost", true); },
        [&] { return shell.set_fullscreen("ghost", true); },
        [&] { return shell.set_maximized("ghost", true); },
        [&] { return shell.set_opacity("ghost", 1); },
        [&] { return shell.set_corner_radius("ghost", 1); },
        [&] { return shell.set_shadow("ghost", true); },
        [&] { return shell.set_ignores_mouse("ghost", true); },
        [&] { return shell.order_back("ghost"); },
        [&] { return shell.reload("ghost"); },
        [&] { return shell.close("ghost"); },
        [&] { return shell.destroy("ghost"); },
        [&] { return shell.emit_to("ghost", "e", Json::object()); },
        [&] { return shell.eval("ghost", "1"); },
        [&] { return shell.terminate_page("ghost"); },
    };
    // The lambdas have no names, so a failure is reported by its place in ops, counted from 0:
    // operation 7 is set_position().
    int index = 0;
    for (const auto& op : ops) {
        const auto result = op();
        ASSERT_FALSE(result.ok()) << "operation " << index;
        EXPECT_EQ(result.error(), "window not found: ghost") << "operation " << index;
        ++index;
    }
    // The two queries have no error to return. They answer with an empty value instead.
    EXPECT_FALSE(shell.window_info("ghost"));
    EXPECT_FALSE(shell.monitor_of("ghost"));
}

// The default display is 1440 x 900 with 25 points taken off the top, which leaves a work area 875
// high. The cursor starts at the centre of the whole frame, {720, 450}, and not of the work area,
// whose centre would be at y 462.5.
TEST_F(WindowsTest, one_virtual_display_unless_told_otherwise) {
    const auto monitors = shell.monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].frame, (Rect{{0, 0}, {1440, 900}}));
    EXPECT_EQ(monitors[0].work_area, (Rect{{0, 25}, {1440, 875}}));
    EXPECT_TRUE(monitors[0].primary);
    ASSERT_TRUE(shell.create_window(window("w")).ok());
    EXPECT_EQ(shell.monitor_of("w")->name, monitors[0].name);
    EXPECT_EQ(shell.cursor_position(), (Point{720, 450}));
    shell.set_cursor(Point{3, 4});
    EXPECT_EQ(shell.cursor_position(), (Point{3, 4}));
}

// Runs the shell with two displays side by side. They meet at x 1000, and the right one reaches to
// x 2920.
class TwoDisplaysTest : public ShellTest {
protected:
    // Static because its result is an argument to the base class constructor, which runs before
    // this object's own part exists.
    static platform::HeadlessShellOptions two_displays() {
        auto options = quiet_options();
        options.monitors = {
            Monitor{"left", Rect{{0, 0}, {1000, 800}}, Rect{{0, 25}, {1000, 775}}, 2.0, true},
            Monitor{"right", Rect{{1000, 0}, {1920, 1080}}, Rect{{1000, 0}, {1920, 1080}}, 1.0, false},
        };
        return options;
    }
    TwoDisplaysTest() : ShellTest(two_displays()) {}
};

// The centre decides, not the larger part or the top left corner. A window 400 wide at x 700
// reaches 100 points into the right display, but its centre at 900 keeps it on the left; at x 850
// the centre is 1050 and it belongs to the right.
TEST_F(TwoDisplaysTest, a_window_belongs_to_the_display_under_its_centre_or_the_nearest) {
    struct Case {
        Point position;
        Size size;
        std::string display;
    };
    const Case cases[] = {
        {{0, 100}, {400, 300}, "left"},
        {{700, 100}, {400, 300}, "left"},      // centre at x 900
        {{850, 100}, {400, 300}, "right"},     // centre at x 1050
        {{5000, 100}, {400, 300}, "right"},    // off every display, nearest is right
        {{-3000, -900}, {400, 300}, "left"},
    };
    for (const auto& c : cases) {
        // Each round uses the label w again, which works because destroy() at the end of the round
        // frees the label at once.
        auto options = window("w");
        options.position = c.position;
        options.size = c.size;
        ASSERT_TRUE(shell.create_window(options).ok());
        EXPECT_EQ(shell.monitor_of("w")->name, c.display) << c.position.x << "," << c.position.y;
        ASSERT_TRUE(shell.destroy("w").ok());
    }
    // The shell places new windows on the primary display.
    ASSERT_TRUE(shell.create_window(window("placed")).ok());
    // With no position given, the window is centred in the left display's work area: x is (1000 -
    // 800) / 2 = 100, which puts its centre at x 500.
    EXPECT_EQ(shell.monitor_of("placed")->name, "left");
}

TEST_F(WindowsTest, reload_unloads_the_page_and_loads_it_again_with_a_new_context) {
    auto page = open("w");
    // Kept from before the reload so that the old context can be compared with the new one
    // afterwards.
    const auto first = page->page();
    ASSERT_TRUE(shell.reload("w").ok());
    // Loads are counted from the start: the first belongs to open(), the second to the reload.
    // Waiting for the second makes sure the new page is there before it is inspected.
    ASSERT_TRUE(page->wait_for_loads(2));
    EXPECT_EQ(page->unloads(), 1);
    EXPECT_EQ(shell.window_info("w")->reloads, 1);
    EXPECT_FALSE(first->loaded());
    EXPECT_TRUE(page->page()->loaded());
    EXPECT_NE(first, page->page());
}

// Each factory files the driver it makes under "label=kind", so the keys of the map show which
// factory was chosen for which window.
TEST_F(WindowsTest, the_longest_matching_prefix_chooses_the_driver) {
    std::map<std::string, std::shared_ptr<platform::RecordingDriver>> made;
    std::mutex mutex;
    auto factory = [&](std::string kind) {
        // kind is captured by value because the parameter is gone once factory() has returned,
        // while the lambda is called later, when a window is created.
        return [&, kind](const platform::WindowOptions& options) {
            auto page = std::make_shared<platform::RecordingDriver>();
            std::lock_guard lock(mutex);
            made[options.label + "=" + kind] = page;
            return page;
        };
    };
    shell.set_driver_factory("", factory("any"));
    shell.set_driver_factory("chart-", factory("chart"));
    shell.set_driver_factory("chart-file-", factory("renderer"));
    // chart-file-1 matches all three prefixes, chart-2 matches two, and popover-menu-3 matches
    // only the empty one, which acts as the fallback.
    for (const char* label : {"chart-file-1", "chart-2", "popover-menu-3"}) {
        ASSERT_TRUE(shell.create_window(window(label)).ok());
    }
    std::vector<std::string> keys;
    // A map is walked in key order, not in order of creation, so chart-2 comes before chart-file-1
    // in the expected list.
    for (const auto& [key, page] : made) {
        keys.push_back(key);
        EXPECT_TRUE(page->wait_for_loads(1)) << key;
    }
    EXPECT_EQ(keys, (Strings{"chart-2=chart", "chart-file-1=renderer", "popover-menu-3=any"}));
}

// The new driver loads the page and the old one unloads it. An event sent after that must reach
// the new driver alone.
TEST_F(WindowsTest, attaching_a_driver_replaces_the_one_before) {
    auto first = open("w");
    auto second = std::make_shared<platform::RecordingDriver>();
    ASSERT_TRUE(shell.attach_driver("w", second).ok());
    ASSERT_TRUE(second->wait_for_loads(1));
    ASSERT_TRUE(first->wait_for_unloads(1));
    ASSERT_TRUE(shell.emit_to("w", "ping", 1).ok());
    ASSERT_TRUE(second->wait_for_events("ping", 1));
    settle();
    EXPECT_TRUE(first->events().empty());
}

// Uses the default shell options, under which losing the last window leads to an exit request. The
// plain ShellTest fixture keeps running without windows, as the test of destroy() above relies on.
class LastWindowTest : public ShellTest {
protected:
    LastWindowTest() : ShellTest(platform::HeadlessShellOptions{}) {}
};

TEST_F(LastWindowTest, closing_the_last_window_asks_to_exit_without_a_code) {
    int asked = 0;
    shell.on_run_event([&](platform::RunEvent& e) {
        // Keep running the first time, as a Hub that lives in its status item does.
        if (e.kind == platform::RunEventKind::exit_requested && ++asked == 1) *e.prevent_exit = true;
    });
    ASSERT_TRUE(shell.create_window(window("a")).ok());
    ASSERT_TRUE(shell.create_window(window("b")).ok());
    ASSERT_TRUE(shell.close("a").ok());
    settle();
    EXPECT_EQ(run_events.take(), Strings{}) << "b is still open";

    ASSERT_TRUE(shell.close("b").ok());
    settle();
    EXPECT_EQ(run_events.take(), Strings{"exit_requested"});

    // The prevented exit left the shell running, so a window can still be created. Destroying it
    // is enough to ask for the exit again, even though destroy() raises no close request.
    ASSERT_TRUE(shell.create_window(window("c")).ok());
    ASSERT_TRUE(shell.destroy("c").ok());
    // No code was given with the request, so the shell ends with 0.
    EXPECT_EQ(shell.wait_for_exit(std::chrono::seconds(5)), 0);
    EXPECT_EQ(run_events.take(), (Strings{"exit_requested", "exiting 0"}));
    EXPECT_EQ(shell.create_window(window("late")).error(), "the shell has stopped");
}

}  // namespace
