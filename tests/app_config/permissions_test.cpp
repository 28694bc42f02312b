/*
 * Tests the rules that decide which page may call which command. The Hub's permission table is
 * resolved once from its capability and compared with a list written out by hand; check_command()
 * is then asked about a command, a window label and whether the page is local. Tests that need
 * other rules copy that table or resolve a small capability of their own, so the shared one stays
 * as it was. The remaining tests take the parts one at a time: splitting names, matching patterns,
 * resolving a capability and telling local addresses from remote ones.
 */
#include "app_config/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace {

using app_config::check_command;
using app_config::PermissionTable;

// Resolved on the first call and answered as const, so that no test can change what the next one
// sees.
const PermissionTable& hub_table() {
    static const PermissionTable table = app_config::resolve_capability(app_config::hub_capability()).value();
    return table;
}

// The commands open to the Hub's windows, written out independently of the
// capability so that a slip in either shows up.
const std::map<std::string, std::string> kExpectedByPlugin = {
    {"app", "bundle_type identifier name register_listener remove_listener supports_multiple_windows "
            "hubwindow_version version"},
    {"drag", "start_drag"},
    {"event", "emit emit_to listen unlisten"},
    {"image", "from_bytes from_path new rgba size"},
    {"menu", "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
             "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
             "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"process", "restart"},
    {"resources", "close"},
    {"store", "clear delete entries get get_store has keys length load reload reset save set values"},
    {"tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
             "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"updater", "check download download_and_install install"},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"window", "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position "
               "inner_size is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen "
               "is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible monitor_from_point "
               "outer_position outer_size primary_monitor scale_factor scene_identifier theme title "
               "internal_toggle_maximize close minimize set_fullscreen set_theme start_dragging toggle_maximize"},
};

// Builds full names from the map above: "app" and "version" give "plugin:app|version". Commands
// are split on spaces, and adjoining string literals join without a gap, so a literal that
// continues on the next line has to end in a space.
std::vector<std::string> expected_names() {
    std::vector<std::string> names;
    for (const auto& [plugin, commands] : kExpectedByPlugin) {
        std::istringstream words(commands);
        for (std::string command; words >> command;) names.push_back("plugin:" + plugin + "|" + command);
    }
    // The words are not in order within a plugin (window lists "title" before "close"), while the
    // comparison follows the order in which the table is walked.
    std::sort(names.begin(), names.end());
    return names;
}

const std::string kChartLabel = "chart-3f2b8c1e-9d4a-4e6b-8a2f-1c5d7e9b0a34";
const std::string kRendererLabel = "chart-file-3f2b8c1e-9d4a-4e6b-8a2f-1c5d7e9b0a34";
// Each of the four patterns has at least one label here. The renderer's label starts with "chart-"
// and so falls under the chart pattern too.
const std::vector<std::string> kHubLabels = {"main", kChartLabel, kRendererLabel, "popover-control-panel-1",
                                             "presenter"};

TEST(PermissionTable, allows_exactly_the_118_listed_commands_to_the_four_window_patterns) {
    const auto& table = hub_table();
    std::vector<std::string> names;
    for (const auto& [name, grants] : table.allowed) names.push_back(name);
    EXPECT_EQ(names.size(), 118u);
    EXPECT_EQ(names, expected_names());
    EXPECT_TRUE(table.denied.empty());
    EXPECT_FALSE(table.app_permissions_declared);

    // The patterns stand in sorted order, as resolution leaves them, because the lists in a grant
    // compare element by element. The empty last list is the one for web-view patterns.
    const app_config::Grant expected_grant{
        app_config::Content::local, {"chart-*", "main", "popover-*", "presenter"}, {}};
    for (const auto& [name, grants] : table.allowed) {
        for (const auto& grant : grants) EXPECT_EQ(grant, expected_grant) << name;
    }
}

TEST(PermissionTable, four_commands_are_granted_twice_and_every_other_once) {
    const std::set<std::string> doubled = {"plugin:event|emit", "plugin:event|listen", "plugin:window|is_fullscreen",
                                           "plugin:window|is_maximized"};
    // Two grants for one name are kept side by side rather than merged, so the 118 names carry 114
    // + 4 * 2 = 122 grants.
    for (const auto& [name, grants] : hub_table().allowed) {
        EXPECT_EQ(grants.size(), doubled.count(name) ? 2u : 1u) << name;
    }
    // A double grant behaves like a single one, in every window and for
    // both kinds of content.
    for (const auto& label : kHubLabels) {
        for (const bool local : {true, false}) {
            EXPECT_EQ(check_command(hub_table(), "plugin:event|emit", label, local).ok(),
                      check_command(hub_table(), "plugin:event|emit_to", label, local).ok())
                << label << (local ? " local" : " remote");
        }
    }
}

TEST(PermissionTable, check_of_one_call) {
    struct Case {
        std::string command;
        std::vector<std::string> labels;
        bool local;
        bool passes;
    };
    // "settings" and the empty label match none of the four patterns. A refusal tried with this
    // list holds inside and outside the Hub's windows, and a pass does not depend on the window at
    // all.
    const std::vector<std::string> any_label = {"main", kChartLabel, kRendererLabel, "popover-x", "presenter",
                                                "settings", ""};
    // The channel fetch passes whoever asks, and with this table a remote page gets nothing else.
    // For a local page, a name that starts with "plugin:" needs a grant whose pattern fits the
    // label, while other names pass as long as no app permissions are declared. So "save_chart"
    // passes from "settings", but "plugin:window|close" is refused from "main2", because the
    // pattern "main" has no star and must match in full.
    const std::vector<Case> cases = {
        // Chart windows and hidden renderers alike match "chart-*".
        {"plugin:window|close", {kChartLabel, kRendererLabel, "chart-", "main", "popover-a", "presenter"}, true, true},
        // Window commands outside the 34: pages ask the Hub to move, show or size them.
        {"plugin:window|show", any_label, true, false},
        {"plugin:window|hide", any_label, true, false},
        {"plugin:window|set_size", any_label, true, false},
        {"plugin:window|set_position", any_label, true, false},
        {"plugin:window|set_title", any_label, true, false},
        {"plugin:window|set_focus", any_label, true, false},
        {"plugin:window|maximize", any_label, true, false},
        {"plugin:window|unmaximize", any_label, true, false},
        {"plugin:window|center", any_label, true, false},
        {"plugin:window|create", any_label, true, false},
        {"plugin:app|app_hide", any_label, true, false},
        {"plugin:app|app_show", any_label, true, false},
        {"plugin:app|set_app_theme", any_label, true, false},
        {"plugin:app|set_dock_visibility", any_label, true, false},
        {"plugin:app|default_window_icon", any_label, true, false},
        {"plugin:app|fetch_data_store_identifiers", any_label, true, false},
        {"plugin:app|remove_data_store", any_label, true, false},
        {"plugin:webview|create_webview", any_label, true, false},
        {"plugin:webview|create_webview_window", any_label, true, false},
        {"plugin:process|restart", kHubLabels, true, true},
        {"plugin:process|exit", any_label, true, false},
        {"plugin:dialog|open", any_label, true, false},
        {"plugin:dialog|save", any_label, true, false},
        {"plugin:dialog|message", any_label, true, false},
        {"plugin:dialog|confirm", any_label, true, false},
        {"plugin:updater|download_and_install", kHubLabels, true, true},
        {"plugin:store|get_store", kHubLabels, true, true},
        // Case and near misses of the patterns.
        {"plugin:window|close", {"Main", "main2", "chart", "xchart-1", "popover", "presenter-2", ""}, true, false},
        // The Hub's own commands: any local page, whatever its window.
        {"save_chart", any_label, true, true},
        {"no_such_command", {"settings"}, true, true},
        // Remote pages: nothing at all.
        {"save_chart", kHubLabels, false, false},
        {"plugin:window|close", kHubLabels, false, false},
        {"plugin:app|version", kHubLabels, false, false},
        // Built-in names are never treated as the Hub's, whatever follows the prefix.
        {"plugin:window|no_such", kHubLabels, true, false},
        {"plugin:window", kHubLabels, true, false},
        {"plugin:", kHubLabels, true, false},
        // The channel fetch passes unchecked, even for remote pages.
        {std::string(app_config::kChannelFetchCommand), any_label, false, true},
    };
    for (const auto& c : cases) {
        for (const auto& label : c.labels) {
            const auto result = check_command(hub_table(), c.command, label, c.local);
            EXPECT_EQ(result.ok(), c.passes) << c.command << " from \"" << label << "\" ("
                                             << (c.local ? "local" : "remote") << ")";
            // The text is the same whether the grant is missing, the window is wrong or the page
            // is remote, and it names the command but not the window.
            if (!result.ok()) {
                EXPECT_EQ(result.error(), "Command " + c.command + " not allowed by ACL");
            }
        }
    }
    // Every one of the 118 passes in every Hub window.
    for (const auto& name : expected_names()) {
        for (const auto& label : kHubLabels) EXPECT_TRUE(check_command(hub_table(), name, label, true).ok()) << name;
    }
}

TEST(PermissionTable, refusal_and_not_found_texts) {
    EXPECT_EQ(app_config::not_allowed_text("plugin:window|show"), "Command plugin:window|show not allowed by ACL");
    EXPECT_EQ(app_config::not_found_text("no_such_command"), "Command no_such_command not found");
}

TEST(PermissionTable, a_matching_deny_wins_and_declared_app_permissions_are_looked_up) {
    // A copy, since hub_table() is shared and the steps below build on one another.
    PermissionTable table = hub_table();
    // The grant that allows close still fits this chart window, so one matching deny is enough to
    // refuse it. "main" is outside the denied pattern and keeps its grant.
    table.denied["plugin:window|close"].push_back({app_config::Content::local, {"chart-*"}, {}});
    EXPECT_FALSE(check_command(table, "plugin:window|close", kChartLabel, true).ok());
    EXPECT_TRUE(check_command(table, "plugin:window|close", "main", true).ok());

    // From here on an app command needs a grant as well: save_chart has none yet, so even a local
    // page in "main" is refused. The grant added next opens it to chart windows alone and, being
    // for local content, not to a remote page with the same label.
    table.app_permissions_declared = true;
    EXPECT_FALSE(check_command(table, "save_chart", "main", true).ok());
    table.allowed["save_chart"].push_back({app_config::Content::local, {"chart-*"}, {}});
    EXPECT_TRUE(check_command(table, "save_chart", kChartLabel, true).ok());
    EXPECT_FALSE(check_command(table, "save_chart", "main", true).ok());
    EXPECT_FALSE(check_command(table, "save_chart", kChartLabel, false).ok());

    // A web-view pattern alone is enough.
    table.allowed["plugin:window|show"].push_back({app_config::Content::local, {}, {"presenter"}});
    EXPECT_TRUE(check_command(table, "plugin:window|show", "presenter", true).ok());
    // The added grant has an empty window list, and that matches no window; it is not read as all
    // of them.
    EXPECT_FALSE(check_command(table, "plugin:window|show", "main", true).ok());
}

TEST(PermissionTable, classifies_names) {
    struct Case {
        std::string_view name;
        bool builtin;
        std::string_view plugin;
        std::string_view command;
    };
    // The split is at the first bar after the prefix, so "a|b|c" becomes "a" and "b|c". A prefix
    // with no bar still counts as built in, with both parts empty, which keeps such a name from
    // passing as one of the app's own commands. The prefix has to match in letter case.
    const Case cases[] = {
        {"plugin:window|close", true, "window", "close"},
        {"plugin:a|b|c", true, "a", "b|c"},
        {"plugin:store", true, "", ""},
        {"plugin:|x", true, "", "x"},
        {"save_chart", false, "", ""},
        {"Plugin:window|close", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto name = app_config::classify_command(c.name);
        EXPECT_EQ(name.builtin, c.builtin) << c.name;
        EXPECT_EQ(name.plugin, c.plugin) << c.name;
        EXPECT_EQ(name.command, c.command) << c.name;
    }
}

TEST(WindowPatterns, star_is_any_run_of_characters_and_the_rest_is_literal) {
    struct Case {
        std::string_view pattern;
        std::string_view label;
        bool matches;
    };
    // A star may also stand for nothing, as in "chart-*" against "chart-", and it runs across
    // slashes. "*ab" against "aab" needs a second try: the first "a" fits but another "a" follows,
    // so the star has to take one character before the rest matches. "a*a" fails on "a" because
    // each literal needs a character of its own.
    const Case cases[] = {
        {"chart-*", "chart-1", true},        {"chart-*", "chart-", true},
        {"chart-*", "chart", false},         {"chart-*", "xchart-1", false},
        {"chart-*", "chart-file-a/b", true}, {"main", "main", true},
        {"main", "main2", false},            {"main", "Main", false},
        {"*", "", true},                     {"*", "anything/at:all", true},
        {"**", "x", true},                   {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},          {"a*a", "a", false},
        {"*-panel-*", "popover-panel-", true}, {"*ab", "aab", true},
        {"", "", true},                      {"", "x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app_config::glob_match(c.pattern, c.label), c.matches) << c.pattern << " ~ " << c.label;
    }
}

TEST(WindowPatterns, only_label_characters_and_star_parse) {
    for (const std::string_view good : {"main", "chart-*", "a/b:c_d-9", "*"}) {
        EXPECT_TRUE(app_config::check_window_pattern(good).ok()) << good;
    }
    struct Case {
        std::string_view pattern;
        std::string_view error;
    };
    // The error names the first bad character: in "{a,b}" that is the brace, before the comma is
    // reached. The last pattern is an a, a backslash and a star, and it is refused because a
    // backslash is no escape here.
    const Case cases[] = {
        {"", "window pattern \"\" is not valid: it is empty"},
        {"chart-?", "window pattern \"chart-?\" is not valid: '?' is neither a label character nor \"*\""},
        {"{a,b}", "window pattern \"{a,b}\" is not valid: '{' is neither a label character nor \"*\""},
        {"chart *", "window pattern \"chart *\" is not valid: ' ' is neither a label character nor \"*\""},
        {"a\\*", "window pattern \"a\\*\" is not valid: '\\' is neither a label character nor \"*\""},
    };
    for (const auto& c : cases) EXPECT_EQ(app_config::check_window_pattern(c.pattern).error(), c.error);
}

TEST(Capability, resolution_sorts_patterns_strips_core_and_keeps_double_grants) {
    const app_config::Capability capability{
        .windows = {"zeta", "alpha-*"},
        .permissions = {{"core:window", "default", {"title", "close"}},
                        {"store", "default", {"get"}},
                        {"core:window", "allow-close", {"close"}}},
    };
    const auto table = app_config::resolve_capability(capability);
    ASSERT_TRUE(table.ok()) << table.error();
    std::vector<std::string> names;
    for (const auto& [name, grants] : table->allowed) names.push_back(name);
    // Four listed commands make three names, as both entries for close share one. The "core:" in
    // front of "window" is dropped, while "store" has no such prefix and is used as it stands.
    EXPECT_EQ(names, (std::vector<std::string>{"plugin:store|get", "plugin:window|close", "plugin:window|title"}));
    EXPECT_EQ(table->allowed.at("plugin:window|close").size(), 2u);
    EXPECT_EQ(table->allowed.at("plugin:store|get").front().windows, (std::vector<std::string>{"alpha-*", "zeta"}));
}

TEST(LocalContent, our_schemes_and_the_front_end_address_are_local_everything_else_remote) {
    struct Case {
        std::string_view url;
        bool local;
    };
    // The whole scheme has to be one of ours, in upper or lower case, with "://" after it; the
    // host does not matter. "xhubwindow" merely ends in our scheme, and a bare "quenda" has none.
    const Case hub_cases[] = {
        {"hubwindow://localhost/index.html", true},
        {"HUBWINDOW://localhost/control-panel.html", true},
        {"hubwindow://anything", true},
        {"pwslide://localhost/3/1.png?w=640", true},
        {"https://quenda.app/", false},
        {"http://localhost:1420/index.html", false},
        {"file:///home/user/index.html", false},
        {"about:blank", false},
        {"data:text/html,<script>", false},
        {"quenda.evil://x", false},
        {"xhubwindow://localhost/", false},
        {"quenda", false},
        {"://quenda", false},
        {"", false},
    };
    for (const auto& c : hub_cases) EXPECT_EQ(app_config::is_local_content(c.url), c.local) << c.url;

    // These rules replace the default ones rather than add to them: pwslide is not in this list,
    // so its pages turn remote.
    const app_config::LocalContentRules with_dev_server{{"hubwindow"}, "http://localhost:1420"};
    // The front-end address has to be followed by the end of the text, a slash or a question mark.
    // With port 14200 the text starts the same way, but a 0 comes next, so the page is remote.
    const Case dev_cases[] = {
        {"http://localhost:1420", true},
        {"http://localhost:1420/", true},
        {"http://localhost:1420/chart/index.html", true},
        {"http://localhost:1420?x=1", true},
        {"http://localhost:14200/", false},
        {"http://localhost:142", false},
        {"hubwindow://localhost/index.html", true},
        {"pwslide://localhost/1.png", false},
    };
    for (const auto& c : dev_cases) EXPECT_EQ(app_config::is_local_content(c.url, with_dev_server), c.local) << c.url;
}

}  // namespace
