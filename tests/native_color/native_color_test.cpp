// The colour panel the way pages use it: pick_native_color through the
// command bridge, the user picking and closing in the stand-in panel, the
// change events every page hears, and requests that a newer one replaces.
#include "native_color/native_color.h"

#include "commands/dispatch_fixture.h"
#include "commands/menu_commands.h"
#include "platform/headless_color_panel.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace commands_test;
using namespace std::chrono_literals;
using platform::SrgbColor;

constexpr const char* kChanged = "plotwright:native-color-changed";

using hubtest::eventually;

class ColorPanel : public DispatchTest {
protected:
    // The panel is declared further down, but its initializer runs before this constructor body,
    // so the picker receives a finished panel.
    ColorPanel() { states->manage(native_color::ColorPicker::create(panel)); }

    // The page's call runs on while the test plays the user.
    std::future<InvokeResponse> ask(const std::shared_ptr<platform::RecordingDriver>& page, Json args) {
        // A separate thread is needed because the call returns only after the test has closed the
        // panel. Page and arguments are captured by value, so they live as long as the call. If a
        // test stops early, the future's destructor still waits for the thread.
        return std::async(std::launch::async, [page, args] { return page->invoke("pick_native_color", args); });
    }

    // The panel came up for the nth time (each request shows it once).
    bool shown(int times) {
        // The count runs on through the whole test, so a second request has to wait for 2, not for
        // 1 again.
        return eventually([&] { return panel->times_fronted() >= times; }) && shell.settle();
    }

    std::shared_ptr<platform::HeadlessColorPanel> panel = platform::HeadlessColorPanel::create(shell);
};

std::string answer_text(const InvokeResponse& answer) {
    // Turns success and failure into one text, so a single comparison checks both the outcome and
    // its content.
    return answer.ok() ? answer.json->get<std::string>() : "rejected: " + *answer.error;
}

TEST_F(ColorPanel, answers_the_colour_picked_before_the_panel_closed_and_streams_each_change_to_every_page) {
    auto caller = open("chart-colour");
    auto other = open("popover-format-1");
    auto answer = ask(caller, Json::object());
    ASSERT_TRUE(shown(1));
    EXPECT_TRUE(panel->visible());
    EXPECT_TRUE(panel->continuous());
    EXPECT_FALSE(panel->shows_alpha());

    // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153, which is #336699 in the events below.
    ASSERT_TRUE(panel->pick(SrgbColor{0.2, 0.4, 0.6}));
    ASSERT_TRUE(panel->pick(SrgbColor{1, 0, 0}));
    // Picks are streamed as they happen, but the request is answered on closing, with the last
    // colour.
    ASSERT_TRUE(panel->close());
    EXPECT_EQ(answer_text(answer.get()), "#FF0000");
    for (const auto& page : {caller, other}) {
        ASSERT_TRUE(page->wait_for_events(kChanged, 2));
        EXPECT_EQ(page->events_named(kChanged), (std::vector<Json>{"#336699", "#FF0000"}));
    }
}

TEST_F(ColorPanel, presets_a_valid_initial_colour_without_echoing_it_and_closing_at_once_is_cancelled) {
    auto page = open("chart-preset");
    // Blanks, a doubled hash and mixed case in one text, all of which the reader has to accept.
    auto answer = ask(page, {{"initialHex", " ##0a0B0c "}});
    ASSERT_TRUE(shown(1));
    EXPECT_EQ(panel->color(), (SrgbColor{10 / 255.0, 11 / 255.0, 12 / 255.0}));
    ASSERT_TRUE(panel->close());
    EXPECT_EQ(answer_text(answer.get()), "rejected: cancelled");
    // That no event came can be judged only after the shell has settled; a late one would
    // otherwise go unnoticed.
    ASSERT_TRUE(shell.settle());
    EXPECT_TRUE(page->events_named(kChanged).empty());
}

TEST_F(ColorPanel, leaves_the_panel_colour_alone_for_an_initial_text_that_is_no_colour) {
    auto page = open("chart-invalid");
    const Json invalid[] = {"#abc", "#GG0000", "#12345", "#1234567", "", nullptr};
    int shows = 0;
    for (const auto& initial : invalid) {
        SCOPED_TRACE(initial.dump());
        // This pick comes before the request, so it must not count as its answer: closing below
        // still gives cancelled.
        ASSERT_TRUE(panel->pick(SrgbColor{0, 0.5, 1}));  // what the panel held before
        auto answer = ask(page, {{"initialHex", initial}});
        ASSERT_TRUE(shown(++shows));
        EXPECT_EQ(panel->color(), (SrgbColor{0, 0.5, 1}));
        ASSERT_TRUE(panel->close());
        EXPECT_EQ(answer_text(answer.get()), "rejected: cancelled");
    }
}

TEST_F(ColorPanel, a_newer_request_supersedes_the_waiting_one_which_alone_gets_the_colour) {
    auto first_page = open("chart-first");
    auto second_page = open("chart-second");
    auto first = ask(first_page, {{"initialHex", "#000000"}});
    ASSERT_TRUE(shown(1));
    auto second = ask(second_page, {{"initialHex", "#FFFFFF"}});
    // The first request is answered while the panel is still open; the second request alone ends
    // it.
    EXPECT_EQ(answer_text(first.get()), "rejected: superseded");
    ASSERT_TRUE(shown(2));
    EXPECT_EQ(panel->color(), (SrgbColor{1, 1, 1}));
    ASSERT_TRUE(panel->pick(SrgbColor{0, 1, 0}));
    ASSERT_TRUE(panel->close());
    EXPECT_EQ(answer_text(second.get()), "#00FF00");

    // Closing again with nobody waiting answers nobody; the next request starts afresh.
    auto third = ask(first_page, Json::object());
    ASSERT_TRUE(shown(3));
    ASSERT_TRUE(panel->close());
    // The green picked for the second request is not carried over to this one.
    EXPECT_EQ(answer_text(third.get()), "rejected: cancelled");
}

TEST_F(ColorPanel, a_colour_without_srgb_form_is_neither_sent_nor_answered) {
    auto page = open("chart-pattern");
    auto answer = ask(page, Json::object());
    ASSERT_TRUE(shown(1));
    ASSERT_TRUE(panel->pick(std::nullopt));
    // With no colour that can be written as text, closing counts as if nothing had been picked.
    ASSERT_TRUE(panel->close());
    EXPECT_EQ(answer_text(answer.get()), "rejected: cancelled");
    EXPECT_TRUE(page->events_named(kChanged).empty());
}

TEST_F(ColorPanel, a_user_who_picks_and_closes_right_away_is_answered_through_the_policy) {
    auto page = open("chart-policy");
    // The callback plays the user, so the pick and the close happen without a step from the test
    // in between. That is why the test thread itself can block on the answer below.
    auto quick = platform::HeadlessColorPanel::create(shell, [](platform::HeadlessColorPanel& p) {
        p.pick(SrgbColor{0, 0, 1});
        p.close();
    });
    auto picker = native_color::ColorPicker::create(quick);
    auto answer = runtime.block_on(picker->pick_native_color(shell, std::nullopt));
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, "#0000FF");
}

TEST_F(ColorPanel, a_waiting_request_outlives_its_pickers_owner_and_is_still_answered) {
    auto page = open("chart-gone");
    auto quiet_panel = platform::HeadlessColorPanel::create(shell);
    auto picker = native_color::ColorPicker::create(quiet_panel);
    auto task = picker->pick_native_color(shell, std::string("#102030"));
    auto waiting = std::async(std::launch::async, [&] { return runtime.block_on(std::move(task)); });
    // Dropping the picker makes sense only once the request is waiting. The check polls
    // quiet_panel directly because shown() looks at the fixture's own panel.
    ASSERT_TRUE(eventually([&] { return quiet_panel->times_fronted() >= 1; }));
    picker.reset();  // the request is now its only owner
    ASSERT_TRUE(quiet_panel->pick(SrgbColor{1, 1, 0}));
    ASSERT_TRUE(quiet_panel->close());
    auto answer = waiting.get();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, "#FFFF00");
}

TEST(ColourText, is_written_upper_case_from_clamped_rounded_components) {
    // Components are limited to 0 to 1, multiplied by 255 and rounded: 127.4 gives 127 (7F), and
    // 0.999 gives 254.745, so 255 (FF).
    const std::pair<SrgbColor, const char*> cases[] = {
        {{1, 0, 0}, "#FF0000"},
        {{0.5, 0.5, 0.5}, "#808080"},           // 127.5 rounds away from zero
        {{127.4 / 255, 0.0, 0.0}, "#7F0000"},
        {{1.7, -0.2, 0.999}, "#FF00FF"},        // clamped
        {{10 / 255.0, 171 / 255.0, 205 / 255.0}, "#0AABCD"},
    };
    for (const auto& [color, text] : cases) EXPECT_EQ(native_color::hex_from_color(color), text);
}

TEST(ColourText, is_read_in_either_case_after_blanks_and_leading_hashes) {
    // The leading character is a no-break space, so trimming has to cover more than ASCII blanks.
    EXPECT_EQ(native_color::color_from_hex("\u00a0#aBcDeF\n"), (SrgbColor{0xAB / 255.0, 0xCD / 255.0, 0xEF / 255.0}));
    EXPECT_EQ(native_color::color_from_hex("###000000"), (SrgbColor{0, 0, 0}));
    EXPECT_EQ(native_color::color_from_hex("FFFFFF"), (SrgbColor{1, 1, 1}));
    // Blanks are accepted around the text but not after the hash or between digits, and exactly
    // six digits are required.
    for (const char* bad : {"#abc", "#GG0000", "#12 456", "# 123456", "#1234567", "", "#"}) {
        EXPECT_FALSE(native_color::color_from_hex(bad)) << bad;
    }
}

}  // namespace
