// Kinds, window settings and the arithmetic of placement and of the hub
// window's first frame: pure functions, checked against worked numbers.
#include "popover/popover.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using platform::Monitor;
using platform::Point;
using platform::Rect;
using platform::Size;
using popover::Kind;

// Checks the parts of popover opening that need no running shell: how a kind's text leads to a
// page and a look, how that look and a set of options are joined into a window to build, and how
// positions, monitors and the hub window's first frame are worked out. The tests hand literal
// values to the functions and compare exact results, so they share no state and can run in any
// order. The monitors built here have a work area equal to their frame.
Monitor monitor(const char* name, Rect work_area, double scale = 1, bool primary = false) {
    Monitor m;
    m.name = name;
    m.frame = work_area;
    m.work_area = work_area;
    m.scale_factor = scale;
    m.primary = primary;
    return m;
}

TEST(Kinds, any_text_but_the_three_named_kinds_is_a_menu_on_the_menu_page) {
    struct Case {
        const char* text;
        Kind kind;
        const char* name;
        const char* page;
    };
    // Matching is exact: a capital letter or a trailing space is enough to turn a known name into
    // a menu. Empty text is accepted too, so callers have no error to handle.
    const std::vector<Case> cases = {
        {"control-panel", Kind::control_panel, "control-panel", "control-panel.html"},
        {"spreadsheet", Kind::spreadsheet, "spreadsheet", "spreadsheet.html"},
        {"connections", Kind::connections, "connections", "connections.html"},
        {"menu", Kind::menu, "menu", "popover.html"},
        {"colors", Kind::menu, "menu", "popover.html"},
        {"", Kind::menu, "menu", "popover.html"},
        {"Control-Panel", Kind::menu, "menu", "popover.html"},
        {"spreadsheet ", Kind::menu, "menu", "popover.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(popover::reduce_kind(c.text), c.kind);
        EXPECT_EQ(popover::kind_name(popover::reduce_kind(c.text)), c.name);
        EXPECT_EQ(popover::look_of(c.kind).page, c.page);
    }
}

TEST(Kinds, a_decorated_window_gets_the_kinds_look_and_a_bare_one_none) {
    // Missing values are filled in one by one: the title becomes empty and the width 760, while
    // the given 300 is kept as the height.
    const auto persistent = popover::persistent_options(std::nullopt, std::nullopt, 300.0);
    EXPECT_EQ(persistent, (popover::PopoverWindowOptions{"", 760, 300, true, true, false}));

    const auto panel = popover::window_build(Kind::control_panel, "popover-control-panel-1", persistent);
    EXPECT_EQ(panel.window.url, "hubwindow://localhost/control-panel.html");
    EXPECT_EQ(panel.window.min_size, (Size{960, 560}));
    EXPECT_EQ(panel.window_buttons_at, (Point{16, 16}));
    EXPECT_TRUE(panel.transparent_title_bar && panel.title_hidden && panel.full_size_content);
    EXPECT_EQ(panel.appearance, popover::Appearance::system);
    EXPECT_FALSE(panel.window.visible);
    EXPECT_FALSE(panel.window.focus);

    const auto sheet = popover::window_build(Kind::spreadsheet, "popover-spreadsheet-1", persistent);
    EXPECT_EQ(sheet.window.min_size, (Size{320, 200}));
    EXPECT_EQ(sheet.window_buttons_at, std::nullopt);
    EXPECT_EQ(sheet.appearance, popover::Appearance::light);
    EXPECT_TRUE(sheet.transparent_title_bar);

    // The kind is the panel's again and only the options change. Without decorations the kind's
    // title bar and button position are not applied, and its 960 by 560 minimum would exceed the
    // whole window.
    const auto menu = popover::window_build(Kind::control_panel, "popover-control-panel-2", popover::transient_options());
    EXPECT_EQ(menu.window.size, (Size{184, 120}));
    EXPECT_EQ(menu.window.min_size, std::nullopt) << "only resizable windows get a minimum size";
    EXPECT_FALSE(menu.window.decorations);
    EXPECT_TRUE(menu.window.always_on_top);
    EXPECT_FALSE(menu.transparent_title_bar);
    EXPECT_EQ(menu.window_buttons_at, std::nullopt);
}

// ---------------------------------------------------------------- placement

TEST(Placement, opens_beside_the_anchor_and_flips_or_clamps_at_the_work_areas_edges) {
    // Work area 0,25 1440 x 875: usable right edge 1432, bottom 892, near edges 8 and 33.
    const Rect area{{0, 25}, {1440, 875}};
    struct Case {
        const char* what;
        Point anchor;
        Size size;
        Point expected;
    };
    // An opening that would cross the right or bottom edge flips to the other side of the anchor,
    // and the result is then held at the near edge. At 1430 a width of 200 would end at 1630,
    // beyond 1432, so x becomes 1430 - 200 = 1230; at 1232 it ends exactly at 1432 and stays. A
    // width of 1400 at 100 flips to -1300 and is pulled back to 8.
    const std::vector<Case> cases = {
        {"room to the right and below", {150, 160}, {200, 100}, {150, 160}},
        {"10 points from the right edge opens to the left", {1430, 160}, {200, 100}, {1230, 160}},
        {"just fits at the right edge", {1232, 160}, {200, 100}, {1232, 160}},
        {"wider than the work area sits at the left edge plus 8", {150, 160}, {1500, 100}, {8, 160}},
        {"near the bottom opens upwards", {150, 850}, {200, 100}, {150, 750}},
        {"taller than the work area sits at the top edge plus 8", {150, 160}, {200, 2000}, {150, 33}},
        {"left of the area is pulled in", {-50, 10}, {200, 100}, {8, 33}},
        {"flipping past the near edge is pulled back", {100, 160}, {1400, 100}, {8, 160}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(popover::place_in_work_area(area, c.anchor, c.size), c.expected);
    }
}

TEST(Placement, the_smallest_work_area_holding_the_point_wins_and_its_right_and_bottom_edges_are_outside) {
    const Monitor large = monitor("large", {{0, 0}, {2000, 1000}});
    const Monitor small = monitor("small", {{100, 100}, {500, 400}});
    const Monitor twin = monitor("twin", {{100, 100}, {400, 500}});
    const Monitor side = monitor("side", {{2000, 0}, {800, 600}});
    // The fallback lies far from the points in the table, so its name in a result means that no
    // listed monitor held the point.
    const std::optional<Monitor> fallback = monitor("fallback", {{5000, 0}, {10, 10}});
    struct Case {
        const char* what;
        std::vector<Monitor> monitors;
        Point point;
        std::optional<const char*> expected;
    };
    // Area decides before list order: small and twin both cover 200000 square points, so the first
    // one listed wins between them. Because a right edge is outside, x = 2000 belongs to side and
    // not to large.
    const std::vector<Case> cases = {
        {"nested: the smaller", {large, small}, {150, 150}, "small"},
        {"equal areas: the first listed", {large, small, twin}, {150, 150}, "small"},
        {"equal areas the other way round", {twin, small, large}, {150, 150}, "twin"},
        {"left edge is inside", {large, side}, {2000, 10}, "side"},
        {"right edge is outside", {side, large}, {2800, 10}, "fallback"},
        {"bottom edge is outside", {large}, {10, 1000}, "fallback"},
        {"top edge is inside", {large}, {10, 0}, "large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto chosen = popover::choose_monitor(c.monitors, c.point, fallback);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(chosen->name, *c.expected);
    }
    EXPECT_EQ(popover::choose_monitor({large}, {-1, -1}, std::nullopt), std::nullopt);
}

// ---------------------------------------------------------------- the hub window's frame

TEST(HubWindowFrame, takes_a_share_of_the_work_area_within_its_bounds_centred_at_the_top) {
    struct Case {
        const char* what;
        std::optional<Monitor> primary;
        popover::HubWindowFrame expected;
    };
    // The width is the area's width times 1180 / 1512, held between 960 and 1400 and then cut to
    // the area: 1000 gives about 780 and is raised to 960, 2560 gives about 1998 and is lowered to
    // 1400, and 900 ends at 900. Half the spare width goes on the left, (1512 - 1180) / 2 = 166.
    // At scale 0.5 the area counts as 1000 by 500, hence 960 by 560 at x = 20.
    const std::vector<Case> cases = {
        {"1512 points wide: 1180", monitor("m", {{0, 25}, {1512, 900}}, 2, true), {166, 25, 1180, 900}},
        {"1000 points: the least, 960", monitor("m", {{0, 25}, {1000, 700}}, 2, true), {20, 25, 960, 700}},
        {"2560 points: the most, 1400", monitor("m", {{0, 0}, {2560, 1400}}, 1, true), {580, 0, 1400, 1400}},
        {"900 points: no wider than the area", monitor("m", {{0, 25}, {900, 600}}, 2, true), {0, 25, 900, 600}},
        {"a low area still gets 560 points", monitor("m", {{10, 30}, {1512, 400}}, 1, true), {176, 30, 1180, 560}},
        {"a scale below 1 is taken at its pixels", monitor("m", {{0, 0}, {2000, 1000}}, 0.5, true),
         {20, 0, 960, 560}},
        {"no primary monitor", std::nullopt, {80, 40, 1180, 900}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(popover::hub_window_frame(c.primary), c.expected);
    }
}

}  // namespace
