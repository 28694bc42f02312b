// Context menus the way a page asks for them: show_context_menu through the
// command bridge, the pop-up in the calling window, and the click coming back
// through the application's menu-event handler to every page.
#include "context_menu/context_menu.h"

#include "commands/dispatch_fixture.h"
#include "crypto/crypto.h"
#include "lifecycle/lifecycle.h"
#include "popup/app_state.h"
#include "support/stderr_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace commands_test;
using platform::MenuItem;

// The wrapping that the command bridge puts round a request it cannot decode. Errors from building
// the menu do not have it, so the expected text also tells at which stage a request failed.
std::string invalid_request(std::string_view reason) {
    return fmt::format("invalid args `request` for command `show_context_menu`: {}", reason);
}

// Wraps the items as the command's one argument, named request. The default x is not a whole
// number, so a position rounded on its way to the shell would be noticed.
Json request(Json items, double x = 12.5, double y = 40) { return {{"request", {{"x", x}, {"y", y}, {"items", items}}}}; }

// Only the keys an item must have; enabled, accelerator and icon are left to their defaults.
Json item(std::string id, std::string label) { return {{"kind", "item"}, {"id", id}, {"label", label}}; }

// Joins the parts a click passes through: the command shows a pop-up in the headless shell, the
// pop-up policy answers with an id, and the installed lifecycle passes that id through the hook to
// dispatch_click.
class ContextMenus : public DispatchTest {
protected:
    // The state and the hook are in place before lifecycle::install gets them. The hook and the
    // policy both capture this, so they work on this fixture's shell and choice.
    ContextMenus() {
        states->manage(state);
        states->manage(life);
        life->hooks.dispatch_context_menu_click = [this](const std::string& id) {
            context_menu::dispatch_click(shell, id);
        };
        lifecycle::install(lifecycle::App{shell, *state, *life, runtime});
        // Stands in for the user: the returned id is the clicked entry, and std::nullopt means the
        // menu was dismissed. The lock is needed because the policy may run on another thread than
        // the test that calls choose().
        shell.set_popup_policy([this](const std::string&, const std::vector<MenuItem>&, platform::Point) {
            std::lock_guard lock(choice_mutex);
            return choice;
        });
    }

    // The installed lifecycle refuses exits until quitting is allowed; the
    // fixture's teardown asks the shell to exit and would wait its whole limit.
    ~ContextMenus() override { state->quit_allowed.store(true, std::memory_order_release); }

    // Call this before the command that shows the menu. The choice is not used up by a pop-up and
    // holds until the next call.
    void choose(std::optional<std::string> id) {
        std::lock_guard lock(choice_mutex);
        choice = std::move(id);
    }

    std::shared_ptr<popup::AppState> state = std::make_shared<popup::AppState>();
    std::shared_ptr<lifecycle::LifecycleState> life = std::make_shared<lifecycle::LifecycleState>();
    std::mutex choice_mutex;
    std::optional<std::string> choice;
};

// Two pages are open but only one invokes the command, so the pop-up's label and the events'
// receivers can be checked separately.
TEST_F(ContextMenus, shows_the_menu_in_the_calling_window_and_reports_the_click_to_every_page) {
    auto caller = open("chart-caller");
    auto other = open("chart-other");
    choose("pwctx-copy-chart");
    const auto answer = caller->invoke("show_context_menu",
                                       request({item("pwctx-copy-chart", "Copy Chart"), {{"kind", "separator"}},
                                                item("pwctx-delete", "Delete")}));
    // The message after << is evaluated only when the assertion fails, so the error is not
    // dereferenced on an answer that has none.
    ASSERT_TRUE(answer.ok()) << *answer.error;
    // The command's answer says nothing about the click, which reaches the pages only as an event.
    EXPECT_EQ(answer.json, Json(nullptr));

    const auto popups = shell.shown_popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].label, "chart-caller");
    EXPECT_EQ(popups[0].at, (platform::Point{12.5, 40}));
    ASSERT_EQ(popups[0].menu.size(), 3u);
    EXPECT_EQ(popups[0].menu[0].text, "Copy Chart");
    EXPECT_TRUE(popups[0].menu[1].separator);

    // Every page hears it, not only the one that showed the menu.
    for (const auto& page : {caller, other}) {
        ASSERT_TRUE(page->wait_for_events("plotwright:context-menu-click", 1));
        // Comparing the whole list also catches a click that was delivered twice.
        EXPECT_EQ(page->events_named("plotwright:context-menu-click"),
                  std::vector<Json>{Json({{"id", "pwctx-copy-chart"}})});
    }
}

// Ids need the prefix pwctx- with its hyphen to count as context menu clicks. copy-chart lacks it
// and pwctx stops short of the hyphen, yet both can be shown and chosen, and the command still
// succeeds.
TEST_F(ContextMenus, sends_no_click_when_dismissed_or_when_the_id_is_not_a_context_menu_id) {
    auto page = open("chart-quiet");
    const std::optional<std::string> choices[] = {std::nullopt, "copy-chart", "pwctx"};
    for (const auto& chosen : choices) {
        SCOPED_TRACE(chosen.value_or("dismissed"));
        choose(chosen);
        const auto answer = page->invoke(
            "show_context_menu", request({item("copy-chart", "Copy"), item("pwctx", "Short"), item("pwctx-x", "X")}));
        ASSERT_TRUE(answer.ok()) << *answer.error;
        EXPECT_EQ(answer.json, Json(nullptr));
    }
    // A later real click shows that the earlier ones would have arrived by now.
    choose("pwctx-x");
    ASSERT_TRUE(page->invoke("show_context_menu", request({item("pwctx-x", "X")})).ok());
    ASSERT_TRUE(page->wait_for_events("plotwright:context-menu-click", 1));
    // Waiting for one event is not enough to rule out a second one, so the shell is allowed to
    // settle before the full list is compared.
    ASSERT_TRUE(shell.settle());
    EXPECT_EQ(page->events_named("plotwright:context-menu-click"), std::vector<Json>{Json({{"id", "pwctx-x"}})});
}

// One request mixes all four kinds of node, some with keys that belong to another kind. Those keys
// must be dropped quietly and not refused.
TEST_F(ContextMenus, builds_nodes_with_their_defaults_and_ignores_keys_their_sort_does_not_have) {
    auto page = open("chart-tree");
    const Json items = Json::array({
        item("pwctx-plain", "Plain"),
        {{"kind", "item"}, {"id", "pwctx-off"}, {"label", "Off"}, {"enabled", false}, {"accelerator", "CmdOrCtrl+Shift+S"}},
        {{"kind", "check"}, {"id", "pwctx-grid"}, {"label", "Grid"}, {"accelerator", "CmdOrCtrl+G"},
         {"icon", {{"key", "k"}, {"width", 1}, {"height", 1}}}},
        {{"kind", "check"}, {"id", "pwctx-axis"}, {"label", "Axis"}, {"checked", true}},
        {{"kind", "separator"}, {"id", "pwctx-sep"}, {"label", "Not shown"}},
        {{"kind", "submenu"}, {"id", "pwctx-sub"}, {"label", "One"}, {"items", Json::array({
            {{"kind", "submenu"}, {"label", "Two"}, {"items", Json::array({
                {{"kind", "submenu"}, {"label", "Three"}, {"enabled", false}, {"items", Json::array({item("pwctx-deep", "Deep")})}},
            })}},
        })}},
    });
    ASSERT_TRUE(page->invoke("show_context_menu", request(items)).ok());
    const auto popups = shell.shown_popups();
    ASSERT_EQ(popups.size(), 1u);
    const auto& menu = popups[0].menu;
    // Counts the top level only; the nested submenus hang below the last entry.
    ASSERT_EQ(menu.size(), 6u);

    EXPECT_TRUE(menu[0].enabled);
    EXPECT_EQ(menu[0].accelerator, "");
    EXPECT_FALSE(menu[1].enabled);
    EXPECT_EQ(menu[1].accelerator, "CmdOrCtrl+Shift+S");
    EXPECT_EQ(menu[2].id, "pwctx-grid");
    EXPECT_FALSE(menu[2].checked);
    // The request gave this check item an accelerator and an icon. A check has neither, so the
    // accelerator comes out empty, and the icon without pixels causes no error.
    EXPECT_EQ(menu[2].accelerator, "");
    EXPECT_TRUE(menu[3].checked);
    EXPECT_TRUE(menu[4].separator);
    // The separator was sent with an id and a label, and neither gets through.
    EXPECT_EQ(menu[4].id, "");
    EXPECT_EQ(menu[4].text, "");
    // A submenu has no id of its own, so its title can never be a click.
    EXPECT_EQ(menu[5].id, "");
    ASSERT_EQ(menu[5].children.size(), 1u);
    // Goes down from One through Two to Three. Three is disabled, but its child is still built.
    const auto& three = menu[5].children[0].children.at(0);
    EXPECT_EQ(three.text, "Three");
    EXPECT_FALSE(three.enabled);
    EXPECT_EQ(three.children.at(0).id, "pwctx-deep");
}

// The cases fall into two groups: requests that cannot be decoded, which carry the bridge's
// wrapping and the path to the bad field, and requests that decode but cannot be built into a
// menu, which carry only the reason.
TEST_F(ContextMenus, refuses_a_bad_request_with_its_reason_and_shows_nothing) {
    auto page = open("chart-refused");
    // Four bytes for each pixel make 16 bytes for 2 x 2. The last case declares them as 3 x 2,
    // which would need 24.
    const std::string pixels_2x2 = crypto::base64_encode(std::string(16, '\x7f'));
    struct Case {
        const char* what;
        Json items;
        std::string error;
    };
    // Positions in the messages count from 0, so "item 1" in the second case is the second entry.
    // Nested items repeat the path, once for each level.
    const Case cases[] = {
        {"no items", Json::array(), "context menu has no items"},
        {"no kind", Json::array({item("pwctx-a", "A"), {{"id", "pwctx-b"}}}),
         invalid_request("field \"items\": item 1: missing field \"kind\"")},
        {"unknown kind", Json::array({{{"kind", "link"}}}),
         invalid_request("field \"items\": item 0: field \"kind\": unknown variant `link`, expected one of `item`, "
                         "`check`, `separator`, `submenu`")},
        {"no label", Json::array({{{"kind", "check"}, {"id", "pwctx-c"}}}),
         invalid_request("field \"items\": item 0: missing field \"label\"")},
        {"wrong type", Json::array({{{"kind", "item"}, {"id", "pwctx-c"}, {"label", "C"}, {"enabled", "yes"}}}),
         invalid_request("field \"items\": item 0: field \"enabled\": expected a boolean, got a string")},
        {"icon without width", Json::array({{{"kind", "item"}, {"id", "i"}, {"label", "I"}, {"icon", {{"key", "k"}, {"height", 1}}}}}),
         invalid_request("field \"items\": item 0: field \"icon\": missing field \"width\"")},
        {"deep and wrong", Json::array({{{"kind", "submenu"}, {"label", "S"}, {"items", Json::array({{{"kind", "item"}, {"label", "L"}}})}}}),
         invalid_request("field \"items\": item 0: field \"items\": item 0: missing field \"id\"")},
        {"bad accelerator", Json::array({{{"kind", "item"}, {"id", "a"}, {"label", "A"}, {"accelerator", "Hyper+K"}}}),
         "failed to create menu item: unknown modifier \"Hyper\" in accelerator \"Hyper+K\""},
        {"accelerator without key", Json::array({{{"kind", "item"}, {"id", "a"}, {"label", "A"}, {"accelerator", "CmdOrCtrl+"}}}),
         "failed to create menu item: accelerator \"CmdOrCtrl+\" has no key"},
        // The error deep inside a submenu passes up unchanged.
        {"icon short of pixels",
         Json::array({{{"kind", "submenu"}, {"label", "S"}, {"items", Json::array({{{"kind", "item"}, {"id", "i"}, {"label", "I"},
            {"icon", {{"key", "short"}, {"rgba", pixels_2x2}, {"width", 3}, {"height", 2}}}}})}}}),
         "failed to create icon menu item: 16 bytes of RGBA pixels do not make an icon of 3 x 2 pixels (24 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = page->invoke("show_context_menu", request(c.items));
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(*answer.error, c.error);
    }
    // Holds for the request whose first item was fine as well: one bad node stops the whole menu,
    // not just its own entry.
    EXPECT_TRUE(shell.shown_popups().empty());
}

// A single request brings 40 more keys than the cache may hold. It must still succeed, and the
// cache must end exactly at its limit.
TEST_F(ContextMenus, keeps_the_icon_cache_bounded_however_many_keys_pages_send) {
    auto page = open("chart-icons");
    // Four bytes, one RGBA pixel. Icons this small let the number of icons run into its limit
    // before the number of bytes does.
    const std::string one_pixel = crypto::base64_encode("\x01\x02\x03\x04");
    Json items = Json::array();
    const context_menu::IconCacheLimits defaults;
    for (std::size_t i = 0; i < defaults.max_icons + 40; ++i) {
        const std::string id = fmt::format("pwctx-{}", i);
        items.push_back({{"kind", "item"}, {"id", id}, {"label", id},
                         {"icon", {{"key", fmt::format("key-{}", i)}, {"rgba", one_pixel}, {"width", 1}, {"height", 1}}}});
    }
    ASSERT_TRUE(page->invoke("show_context_menu", request(items)).ok());
    const auto held = state->context_menu_icons.with([](auto& icons) { return icons.size(); });
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(*held, defaults.max_icons);
}

// ---------------------------------------------------------------- icons, built directly

class Icons : public testing::Test {
protected:
    // An rgba of std::nullopt sends the key alone, which asks for the pixels already held under
    // it. The label is copied from node.id because the parameter id has been moved from by then.
    static context_menu::ContextMenuNode icon_item(std::string id, std::string key, std::optional<std::string> rgba,
                                                   std::uint32_t width = 1, std::uint32_t height = 1) {
        context_menu::ContextMenuNode node;
        node.id = std::move(id);
        node.label = node.id;
        node.icon = context_menu::MenuIcon{std::move(key), std::move(rgba), width, height};
        return node;
    }
    // Puts item id, key and raw pixels into one string for each icon, so a single comparison
    // checks which icons were built, in which order and with which pixels.
    std::vector<std::string> icon_keys(const context_menu::BuiltMenu& menu) {
        std::vector<std::string> keys;
        for (const auto& icon : menu.icons) keys.push_back(icon.item_id + "=" + icon.key + ":" + icon.rgba);
        return keys;
    }
    // Counts the icons in the cache. If the cache cannot be read, this gives 0.
    std::size_t held() {
        return state.context_menu_icons.with([](auto& icons) { return icons.size(); }).value_or(0);
    }

    // The icon cache lives in this state, so it carries over between build_nodes calls within a
    // test and starts empty in the next one.
    popup::AppState state;
    // The length 4 is given because the pixels contain zero bytes. Without it, the string would
    // end at the first zero and red would be one byte long.
    const std::string red = crypto::base64_encode(std::string("\xff\x00\x00\xff", 4));
    const std::string blue = crypto::base64_encode(std::string("\x00\x00\xff\xff", 4));
};

// The second build names the key without pixels and must get the ones that the first build left in
// the cache.
TEST_F(Icons, sends_pixels_once_and_names_them_by_key_afterwards) {
    auto first = context_menu::build_nodes(state, {icon_item("pwctx-a", "dot", red)});
    auto second = context_menu::build_nodes(state, {icon_item("pwctx-b", "dot", std::nullopt)});
    ASSERT_TRUE(first.ok() && second.ok());
    const std::string red_pixels("\xff\x00\x00\xff", 4);
    EXPECT_EQ(icon_keys(*first), std::vector<std::string>{"pwctx-a=dot:" + red_pixels});
    EXPECT_EQ(icon_keys(*second), std::vector<std::string>{"pwctx-b=dot:" + red_pixels});

    // Newer pixels replace the key's; a key never sent gives no icon.
    auto replaced = context_menu::build_nodes(state, {icon_item("pwctx-c", "dot", blue), icon_item("pwctx-d", "never", std::nullopt)});
    ASSERT_TRUE(replaced.ok());
    EXPECT_EQ(icon_keys(*replaced), std::vector<std::string>{"pwctx-c=dot:" + std::string("\x00\x00\xff\xff", 4)});
    // An item whose icon cannot be found still becomes a menu entry; only its icon is left out.
    EXPECT_EQ(replaced->entries.size(), 2u);
}

// Bad pixels do not fail the menu. "dot" falls back to the red pixel stored by the first build,
// while "fresh" has nothing stored and gets no icon.
TEST_F(Icons, pixels_that_do_not_decode_keep_what_the_key_held_and_are_logged) {
    ASSERT_TRUE(context_menu::build_nodes(state, {icon_item("pwctx-a", "dot", red)}).ok());
    // Starts after the good build, so the captured text comes from the build with the bad pixels.
    hubtest::StderrCapture captured;
    // The first text has characters outside the base64 alphabet; the second is only three
    // characters long and has no padding.
    auto kept = context_menu::build_nodes(state, {icon_item("pwctx-b", "dot", "not base64!"),
                                                  icon_item("pwctx-c", "fresh", "AAA")});
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_EQ(icon_keys(*kept), std::vector<std::string>{"pwctx-b=dot:" + std::string("\xff\x00\x00\xff", 4)});
    EXPECT_EQ(kept->entries.size(), 2u);
    EXPECT_THAT(captured.text(), testing::HasSubstr("[context_menu] could not decode icon dot: "));
    EXPECT_THAT(captured.text(), testing::HasSubstr("[context_menu] could not decode icon fresh: "));
}

TEST_F(Icons, a_full_cache_makes_room_for_the_newest_key_and_keeps_nothing_larger_than_itself) {
    // Room for three icons and 64 bytes in all, small enough to reach either limit with a few
    // icons.
    const context_menu::IconCacheLimits limits{3, 64};
    // The number of icons decides here: three one-pixel icons take only 12 of the 64 bytes, so
    // from the fourth key on an older one has to go.
    for (int i = 0; i < 5; ++i) {
        auto built = context_menu::build_nodes(state, {icon_item("pwctx-x", fmt::format("k{}", i), red)}, limits);
        ASSERT_TRUE(built.ok());
        EXPECT_EQ(built->icons.size(), 1u);  // the newest key always shows
        EXPECT_LE(held(), 3u);
    }
    EXPECT_EQ(held(), 3u);

    // Bytes count too: a 4 x 2 icon is 32 bytes, so two of them fill 64.
    const std::string eight_pixels = crypto::base64_encode(std::string(32, '\x10'));
    // Now the bytes decide: three such icons would be within the count but need 96 bytes.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(context_menu::build_nodes(state, {icon_item("pwctx-w", fmt::format("wide{}", i), eight_pixels, 4, 2)}, limits).ok());
    }
    // Adds up the stored pixel strings themselves, so the check does not rely on a total kept by
    // the cache.
    const auto bytes = state.context_menu_icons.with([](auto& icons) {
        std::size_t total = 0;
        for (const auto& [key, pixels] : icons) total += pixels.size();
        return total;
    });
    EXPECT_LE(*bytes, 64u);

    // An icon larger than the whole budget shows once and is not kept.
    const std::string huge = crypto::base64_encode(std::string(4 * 20, '\x20'));
    // 20 x 1 pixels at four bytes each are 80 bytes, more than the 64 allowed. The menu being
    // built still gets the icon.
    auto once = context_menu::build_nodes(state, {icon_item("pwctx-h", "huge", huge, 20, 1)}, limits);
    ASSERT_TRUE(once.ok());
    EXPECT_EQ(once->icons.size(), 1u);
    // Asks by key alone, which can only succeed from the cache. No icon here means that the large
    // one was never stored.
    auto later = context_menu::build_nodes(state, {icon_item("pwctx-h", "huge", std::nullopt, 20, 1)}, limits);
    ASSERT_TRUE(later.ok());
    EXPECT_TRUE(later->icons.empty());
}

// Calls build_nodes directly, so the errors come without the command bridge. The node has no icon,
// which leaves the accelerator as the only thing that can fail.
TEST(Accelerators, are_accepted_in_the_application_menu_syntax_and_refused_with_the_reason) {
    context_menu::ContextMenuNode node;
    node.id = "pwctx-a";
    node.label = "A";
    popup::AppState state;
    // A null reason means the accelerator is accepted. Modifiers match in any letter case, and the
    // plus key is written Plus because + separates the parts. The last part is read as the key, so
    // CmdOrCtrl+Shift fails with Shift as an unknown key. An empty text is refused, although a
    // node with no accelerator at all is fine.
    const std::pair<const char*, const char*> cases[] = {
        {"CmdOrCtrl+Shift+S", nullptr}, {"F12", nullptr}, {"Alt+PageDown", nullptr}, {"cmdorctrl+=", nullptr},
        {"CommandOrControl+Plus", nullptr}, {"Ctrl+-", nullptr},
        {"", "empty accelerator"},
        {"Shift+Shift+A", "modifier \"Shift\" repeated in accelerator \"Shift+Shift+A\""},
        {"CmdOrCtrl+F25", "unknown key \"F25\" in accelerator \"CmdOrCtrl+F25\""},
        {"CmdOrCtrl+Shift", "unknown key \"Shift\" in accelerator \"CmdOrCtrl+Shift\""},
    };
    for (const auto& [accelerator, reason] : cases) {
        SCOPED_TRACE(accelerator);
        node.accelerator = accelerator;
        auto built = context_menu::build_nodes(state, {node});
        if (!reason) {
            EXPECT_TRUE(built.ok()) << built.error();
        } else {
            ASSERT_FALSE(built.ok());
            EXPECT_EQ(built.error(), std::string("failed to create menu item: ") + reason);
        }
    }
}

// The shell is started but no window is opened. The listener sits on the shell itself, so it would
// hear a click that was sent out even though there is no page to receive it.
TEST(ClickDispatch, drops_a_click_when_no_window_is_open) {
    platform::HeadlessShell shell(quiet_shell());
    ASSERT_TRUE(shell.start());
    // Atomic because the listener may run on a thread of the shell while the test reads the count.
    std::atomic<int> heard{0};
    shell.listen("plotwright:context-menu-click", [&](const std::string&, const Json&) { ++heard; });
    context_menu::dispatch_click(shell, "pwctx-any");
    // Lets the shell finish its pending work first; otherwise a count of 0 could just mean that
    // the event was still on its way.
    ASSERT_TRUE(shell.settle());
    EXPECT_EQ(heard.load(), 0);
}

}  // namespace
