// Popovers driven the way the front end drives them: an anchor window's page
// and the popover's own page call the commands through the shell's bridge.
#include "commands/dispatch_fixture.h"
#include "popover/popover.h"
#include "popup/app_state.h"
#include "support/stderr_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace {

using namespace commands_test;
using testing::HasSubstr;
using testing::StartsWith;

// Gives the commands an AppState that the tests can look into, and gives popover windows recording
// pages found by label. Pages call commands with invoke(), and their effects are read from the
// shell, the state and the events the pages received.
class PopoverBridge : public DispatchTest {
protected:
    // The members with their initializers are ready before this body runs, so the factory can use
    // the mutex and the map from the first window on.
    PopoverBridge() {
        states->manage(state);
        // Every popover window gets a page of its own, as a web view would.
        shell.set_driver_factory("popover-", [this](const platform::WindowOptions& options) {
            auto page = std::make_shared<platform::RecordingDriver>();
            std::lock_guard lock(pages_mutex);
            pages[options.label] = page;
            return page;
        });
    }

    std::shared_ptr<platform::RecordingDriver> page_of(const std::string& label) {
        // The lock is held only for the lookup. The wait for loading comes after it, as the
        // factory needs the same mutex to register a page.
        std::shared_ptr<platform::RecordingDriver> page;
        {
            std::lock_guard lock(pages_mutex);
            if (const auto found = pages.find(label); found != pages.end()) page = found->second;
        }
        // A page can only call once it has loaded.
        EXPECT_TRUE(page && page->wait_for_loads(1)) << label;
        return page;
    }

    // Asks for a menu popover as the anchor page; the label it answers.
    std::string open_menu(platform::RecordingDriver& anchor, Json payload, double x = 40, double y = 30,
                          const char* kind = "colors") {
        // The position is relative to the anchor window. A refused command is recorded as a
        // failure and gives an empty label, which then matches no window.
        const auto answer =
            anchor.invoke("open_popover", {{"request", {{"kind", kind}, {"x", x}, {"y", y}, {"payload", payload}}}});
        EXPECT_TRUE(answer.ok()) << *answer.error;
        return answer.ok() ? answer.json->get<std::string>() : "";
    }

    std::shared_ptr<popup::AppState> state = std::make_shared<popup::AppState>();
    std::mutex pages_mutex;
    std::map<std::string, std::shared_ptr<platform::RecordingDriver>> pages;
};

// Follows one menu through its whole life: opened hidden, revealed once its page reports a size,
// hidden again by a choice, then opened a second time in the same window.
TEST_F(PopoverBridge, a_menu_goes_from_request_to_choice_and_its_window_is_reused_for_the_next_one) {
    auto chart = open("chart-a");
    // With the anchor at {100, 100}, the request at {40, 30} puts the menu at {140, 130} on the
    // screen.
    ASSERT_TRUE(shell.set_position("chart-a", {100, 100}).ok());

    const std::string label = open_menu(*chart, {{"swatches", {"#fff", "#000"}}});
    ASSERT_THAT(label, StartsWith("popover-menu-"));
    auto menu = page_of(label);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->wait_for_events("plotwright:popover-payload", 1));
    EXPECT_EQ(menu->events_named("plotwright:popover-payload").back(), (Json{{"swatches", {"#fff", "#000"}}}));
    EXPECT_FALSE(shell.window_info(label)->visible) << "a menu waits hidden for its page's size";

    // The page reads its payload as often as it likes.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(menu->invoke("get_popover_payload", Json::object()).json, (Json{{"swatches", {"#fff", "#000"}}}));
    }

    // This call does three things: it sets the size, places the window, and then shows and focuses
    // it.
    ASSERT_TRUE(menu->invoke("resize_popover", {{"width", 0}, {"height", 96.5}}).ok());
    auto info = shell.window_info(label);
    EXPECT_EQ(info->position, (platform::Point{140, 130}));
    EXPECT_EQ(info->options.size, (platform::Size{1, 96.5})) << "a zero width still makes a showable window";
    EXPECT_TRUE(info->visible);
    EXPECT_EQ(shell.focused_window(), label);
    EXPECT_EQ(info->corner_radius, 10);

    // Without keepOpen, a choice is sent to the anchor's page and the menu is hidden.
    ASSERT_TRUE(menu->invoke("popover_action", {{"action", {{"color", "#000"}}}}).ok());
    ASSERT_TRUE(chart->wait_for_events("plotwright:popover-action", 1));
    EXPECT_EQ(chart->events_named("plotwright:popover-action").back(), (Json{{"color", "#000"}}));
    EXPECT_FALSE(shell.window_info(label)->visible);

    // The next menu, of another menu kind and anchored elsewhere: the same window, the new payload.
    const std::string again = open_menu(*chart, "second", 1330, 30, "fonts");
    EXPECT_EQ(again, label);
    // The same page now counts two payload events, so reuse sends the new payload to the running
    // page. Asking for the payload also gives the new one.
    ASSERT_TRUE(menu->wait_for_events("plotwright:popover-payload", 2));
    EXPECT_EQ(menu->invoke("get_popover_payload", Json::object()).json, Json("second"));
    // The anchor point is at x 100 + 1330 = 1430, and a menu 200 wide would reach 1630 on a
    // display 1440 wide. It therefore ends at the anchor point and starts at 1430 - 200 = 1230.
    ASSERT_TRUE(menu->invoke("resize_popover", {{"width", 200}, {"height", 100}}).ok());
    EXPECT_EQ(shell.window_info(label)->position, (platform::Point{1230, 130})) << "opens to the left at the edge";
    ASSERT_TRUE(menu->invoke("popover_action", {{"action", 1}, {"keepOpen", true}}).ok());
    EXPECT_TRUE(shell.window_info(label)->visible) << "kept open";
    ASSERT_TRUE(chart->wait_for_events("plotwright:popover-action", 2));
}

TEST_F(PopoverBridge, a_destroyed_popover_is_replaced_by_a_new_window_on_the_next_opening) {
    auto chart = open("chart-a");
    // Prewarming makes the window hidden and records its label under the kind, so the first real
    // opening can use it.
    ASSERT_TRUE(chart->invoke("prewarm_popover", {{"kind", "spreadsheet"}}).ok());
    const auto warmed = popover::pooled_label(*state, "spreadsheet");
    ASSERT_TRUE(warmed);
    EXPECT_FALSE(shell.window_info(*warmed)->visible);

    EXPECT_EQ(open_menu(*chart, nullptr, 1, 1, "spreadsheet"), *warmed) << "the prewarmed window is used";
    // The window is destroyed directly in the shell, not through a popover command. The next
    // opening must notice that the window is gone, make one with a new label and record that label
    // in place of the old.
    ASSERT_TRUE(shell.destroy(*warmed).ok());
    const std::string fresh = open_menu(*chart, nullptr, 1, 1, "spreadsheet");
    EXPECT_THAT(fresh, StartsWith("popover-spreadsheet-"));
    EXPECT_NE(fresh, *warmed);
    EXPECT_EQ(popover::pooled_label(*state, "spreadsheet"), fresh);
}

TEST_F(PopoverBridge, a_persistent_popover_is_placed_once_revealed_by_its_page_and_focused_when_reopened) {
    auto chart = open("chart-a");
    ASSERT_TRUE(shell.set_position("chart-a", {100, 100}).ok());
    // The height is null, so the default of 440 is used with the given width of 500. The position
    // is {100 + 20, 100 + 10} = {120, 110}.
    const Json request = {{"kind", "connections"}, {"x", 20}, {"y", 10}, {"payload", {{"id", 7}}},
                          {"persistent", true},   {"width", 500}, {"height", nullptr}, {"title", "Connections"}};
    // Must exist before the command runs, as the line is written to stderr while the popover is
    // being opened.
    hubtest::StderrCapture err;
    const auto opened = chart->invoke("open_popover", {{"request", request}});
    ASSERT_TRUE(opened.ok()) << *opened.error;
    const std::string label = opened.json->get<std::string>();
    EXPECT_THAT(err.text(), HasSubstr("[popover] open kind=connections persistent=true at (20,10) -> " + label + "\n"));

    auto info = shell.window_info(label);
    EXPECT_EQ(info->options.title, "Connections");
    EXPECT_EQ(info->options.size, (platform::Size{500, 440}));
    EXPECT_EQ(info->position, (platform::Point{120, 110}));
    EXPECT_TRUE(info->options.decorations);
    EXPECT_FALSE(info->visible);
    EXPECT_TRUE(popover::is_persistent(*state, label));

    auto page = page_of(label);
    // For a persistent popover the size in this call is ignored, but the call still reveals and
    // focuses the window.
    ASSERT_TRUE(page->invoke("resize_popover", {{"width", 10}, {"height", 10}}).ok());
    EXPECT_EQ(shell.window_info(label)->options.size, (platform::Size{500, 440})) << "persistent popovers keep their size";
    EXPECT_EQ(shell.focused_window(), label);

    ASSERT_TRUE(shell.hide(label).ok());
    // The window exists already and its page has loaded, so no resize_popover is needed to reveal
    // it this time.
    ASSERT_TRUE(chart->invoke("open_popover", {{"request", request}}).ok());
    EXPECT_EQ(shell.focused_window(), label) << "reopening shows and focuses at once";
    EXPECT_EQ(shell.window_info(label)->position, (platform::Point{120, 110})) << "placed only when made";
}

// The kinds "colors" and "menu" share one window. Decorations are chosen when a window is made, so
// this one stays bare, while the persistent mark lives in the state and follows the latest
// opening.
TEST_F(PopoverBridge, a_persistent_opening_of_a_menu_kind_reuses_the_bare_window_and_records_it_persistent) {
    auto chart = open("chart-a");
    const std::string label = open_menu(*chart, nullptr);
    const auto reopened = chart->invoke(
        "open_popover", {{"request", {{"kind", "menu"}, {"x", 1}, {"y", 1}, {"payload", 1}, {"persistent", true}}}});
    ASSERT_TRUE(reopened.ok()) << *reopened.error;
    EXPECT_EQ(reopened.json, Json(label));
    EXPECT_FALSE(shell.window_info(label)->options.decorations);
    EXPECT_TRUE(popover::is_persistent(*state, label));

    // A later non-persistent opening takes the mark away again.
    open_menu(*chart, nullptr);
    EXPECT_FALSE(popover::is_persistent(*state, label));
}

// The caller decides what is closed: an anchor's page closes every popover anchored to it, while a
// popover's page closes itself.
TEST_F(PopoverBridge, close_popover_hides_the_caller_itself_or_every_popover_anchored_to_the_caller) {
    auto chart = open("chart-a");
    auto other = open("chart-b");
    const std::string menu = open_menu(*chart, nullptr);
    const std::string sheet = open_menu(*chart, nullptr, 1, 1, "spreadsheet");
    const std::string links = open_menu(*other, nullptr, 1, 1, "connections");
    for (const auto& label : {menu, sheet, links}) {
        // Popovers open hidden and are shown by their first resize. Without this step the checks
        // for hidden windows below would pass even if close_popover did nothing.
        ASSERT_TRUE(page_of(label)->invoke("resize_popover", {{"width", 50}, {"height", 50}}).ok());
    }

    const auto closed = chart->invoke("close_popover", Json::object());
    ASSERT_TRUE(closed.ok()) << *closed.error;
    EXPECT_EQ(closed.json, Json(nullptr));
    EXPECT_FALSE(shell.window_info(menu)->visible);
    EXPECT_FALSE(shell.window_info(sheet)->visible);
    EXPECT_TRUE(shell.window_info(links)->visible) << "anchored to another window";

    // An anchored popover that is gone does not stop the others.
    ASSERT_TRUE(page_of(links)->invoke("close_popover", Json::object()).ok());
    EXPECT_FALSE(shell.window_info(links)->visible);
    // Destroyed behind the commands' back, so chart-a still asks to close a popover whose window
    // no longer exists. That must count as success.
    ASSERT_TRUE(shell.destroy(menu).ok());
    EXPECT_TRUE(chart->invoke("close_popover", Json::object()).ok());
}

// A plain window has no payload and cannot be resized as a popover. The hub window has no anchor
// either, but it gets a payload of its own, and both resizing and choices work for it.
TEST_F(PopoverBridge, the_hub_window_and_plain_windows_have_no_anchor) {
    auto chart = open("chart-a");
    EXPECT_EQ(chart->invoke("get_popover_payload", Json::object()).json, Json(nullptr));
    EXPECT_EQ(chart->invoke("resize_popover", {{"width", 10}, {"height", 10}}).error,
              "no anchor recorded for popover: chart-a");

    // Opens the hub window by a direct call, since no page asks for it here. Its label is then
    // found in the state under its kind.
    ASSERT_TRUE(popover::open_control_panel_inner(popup::App{shell, *state}, true).ok());
    const std::string hub = *popover::pooled_label(*state, "control-panel");
    auto hub_page = page_of(hub);
    EXPECT_EQ(hub_page->invoke("get_popover_payload", Json::object()).json, (Json{{"kind", "control-panel"}}));
    ASSERT_TRUE(hub_page->invoke("resize_popover", {{"width", 10}, {"height", 10}}).ok());
    EXPECT_TRUE(shell.window_info(hub)->visible);

    // keepOpen has the same meaning without an anchor: with it the window stays, without it the
    // window is hidden.
    ASSERT_TRUE(hub_page->invoke("popover_action", {{"action", "open"}, {"keepOpen", true}}).ok());
    EXPECT_TRUE(shell.window_info(hub)->visible);
    ASSERT_TRUE(hub_page->invoke("popover_action", {{"action", "open"}}).ok());
    EXPECT_FALSE(shell.window_info(hub)->visible) << "hidden although it has no anchor";
    // An event sent by mistake needs time to arrive, so the pages are checked for its absence only
    // after the shell has settled.
    ASSERT_TRUE(shell.settle());
    EXPECT_TRUE(chart->events_named("plotwright:popover-action").empty());
    EXPECT_TRUE(hub_page->events_named("plotwright:popover-action").empty());
}

TEST_F(PopoverBridge, a_popover_whose_anchor_window_went_away_cannot_be_placed_and_sends_its_choice_nowhere) {
    auto chart = open("chart-a");
    // A bystander that would notice if a choice without a living anchor were sent to other
    // windows.
    auto watcher = open("chart-w");
    const std::string label = open_menu(*chart, nullptr);
    // The popover outlives its anchor and still has chart-a recorded, which is why the error below
    // names that label instead of reporting that no anchor is known.
    ASSERT_TRUE(shell.destroy("chart-a").ok());
    auto menu = page_of(label);
    EXPECT_EQ(menu->invoke("resize_popover", {{"width", 10}, {"height", 10}}).error,
              "popover parent not found: chart-a");
    // Placing the popover needs the anchor and fails without it, but making a choice still
    // succeeds; it just reaches nobody.
    ASSERT_TRUE(menu->invoke("popover_action", {{"action", 1}, {"keepOpen", true}}).ok());
    ASSERT_TRUE(shell.settle());
    EXPECT_TRUE(watcher->events_named("plotwright:popover-action").empty());
}

}  // namespace
