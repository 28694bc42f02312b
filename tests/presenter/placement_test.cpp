// Which display takes the show and where each window stands, from displays
// alone.
#include "presenter/presenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using presenter::Display;
using presenter::DisplayChoice;
using presenter::Frame;

// Displays are given as left, top, width and height in one shared coordinate space, so those left
// of or above the laptop have negative origins.
const Display kLaptop{0, 0, 1440, 900};
const Display kRight{1440, 0, 1920, 1080};
const Display kLeft{-1920, 0, 1920, 1080};
const Display kAbove{0, -1200, 1600, 1200};

// `expected` holds the index of the show's display, then that of the presenter, which is empty
// when there is no second display to use.
struct ChoiceCase {
    const char* name;
    std::vector<Display> displays;
    std::optional<Display> current;
    DisplayChoice expected;
};

// The presenter keeps the window's display and the show takes the first other one in list order:
// with the window on the third of three, the show goes to 0 and the presenter to 2. A current
// display is found by comparing position and size, so one that matches no entry counts as the
// first.
TEST(ChoosingDisplays, sends_the_show_to_another_display_and_keeps_the_presenter_where_the_window_was) {
    const ChoiceCase cases[] = {
        {"one display", {kLaptop}, kLaptop, {0, std::nullopt}},
        {"one display, window off it", {kLaptop}, kRight, {0, std::nullopt}},
        {"two, window on the second", {kLaptop, kRight}, kRight, {0, 1}},
        {"two, window on the first", {kLaptop, kRight}, kLaptop, {1, 0}},
        {"three, window on the third", {kLaptop, kRight, kLeft}, kLeft, {0, 2}},
        {"three, window on the second", {kLaptop, kRight, kLeft}, kRight, {0, 1}},
        {"no current display counts as the first", {kLaptop, kRight}, std::nullopt, {1, 0}},
        {"an unlisted current display counts as the first", {kLaptop, kRight}, kAbove, {1, 0}},
        {"same place, other size is another display", {kLaptop, kRight}, Display{1440, 0, 1920, 1200}, {1, 0}},
        {"the first of two equal displays", {kRight, kLaptop, kRight}, kRight, {1, 0}},
        {"no displays at all", {}, std::nullopt, {0, std::nullopt}},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message, which would otherwise not tell the rows apart.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(presenter::choose_displays(c.displays, c.current), c.expected);
    }
}

struct FrameCase {
    const char* name;
    Display display;
    Frame expected;
};

// On the right display 1920 * 4/5 = 1536, which leaves 384, half of it on each side: 1440 + 192 =
// 1632. Fractions are dropped: 1366 gives 1092.8, cut to 1092, and the left edge is (1366 - 1092)
// / 2 = 137.
TEST(ShowFrame, stands_at_four_fifths_of_the_display_centred_on_it) {
    const FrameCase cases[] = {
        {"the right display", kRight, {1632, 108, 1536, 864}},
        {"the laptop", kLaptop, {144, 90, 1152, 720}},
        {"odd sizes are cut to whole pixels", Display{0, 0, 1366, 768}, {137, 77, 1092, 614}},
        {"a display left of the primary", kLeft, {-1728, 108, 1536, 864}},
        {"a display above the primary", kAbove, {160, -1080, 1280, 960}},
        {"a one-pixel display", Display{5, 5, 1, 1}, {5, 5, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(presenter::show_frame_on(c.display), c.expected);
    }
}

// The margin is 40 on each side, so 1440 x 900 leaves 1360 x 820. The minimum of 720 x 420 wins
// over the margin: a width of 760 would leave 680 and becomes 720, even if the window then reaches
// past the display. The origin stays at the margin.
TEST(PresenterFrame, fills_the_display_less_a_margin_and_never_goes_below_the_minimum_size) {
    const FrameCase cases[] = {
        {"the laptop", kLaptop, {40, 40, 1360, 820}},
        {"a small display", Display{0, 0, 760, 480}, {40, 40, 720, 420}},
        {"a display smaller than the margin", Display{100, 200, 50, 60}, {140, 240, 720, 420}},
        {"a display left of the primary", kLeft, {-1880, 40, 1840, 1000}},
        {"just above the minimum", Display{0, 0, 801, 501}, {40, 40, 721, 421}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(presenter::presenter_frame_on(c.display), c.expected);
    }
}

// Cutting goes toward zero: -1920.7 becomes -1920, where rounding down would give -1921, and
// 1920.9 becomes 1920, where rounding to nearest would give 1921.
TEST(DisplayOf, takes_the_monitors_frame_cut_to_whole_units) {
    platform::Monitor monitor;
    monitor.frame = platform::Rect{{-1920.7, 12.4}, {1920.9, 1080.2}};
    EXPECT_EQ(presenter::display_of(monitor), (Display{-1920, 12, 1920, 1080}));
}

}  // namespace
