/*
 * Turns menu item ids into actions: a click is sorted by prefix, table lookup or whole-id
 * comparison, then goes to a chart page as a script, to the hub page as a command, or to a native
 * flow such as quitting. Chart actions and close requests share one choice of target, the focused
 * window or else the first document window. The test for document windows also serves the quit
 * flow. The lookup tables do not change once built, so nothing is remembered here between clicks.
 */
#include "lifecycle/menu.h"

#include "lifecycle/hub_window.h"
#include "lifecycle/quit.h"
#include "lifecycle/window_events.h"

#include "core/log.h"
#include "core/text.h"
#include "popup/labels.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <string>
#include <unordered_map>

namespace lifecycle {
namespace {

// The text ends with the parenthesis that opens the call, so the caller must append two arguments
// and the closing one: c is the chart action, t the native editing command. When the page defines
// no __plotwrightMenuAction, the && skips the call and the click has no effect.
constexpr std::string_view kScriptHead =
    "(function(c,t){var e=document.activeElement;if(t&&e&&(e.isContentEditable||e.tagName==='TEXTAREA'||"
    "(e.tagName==='INPUT'&&/^(text|search|url|email|tel|password|number)$/.test(e.type)))){document.execCommand(t);"
    "return;}window.__plotwrightMenuAction&&window.__plotwrightMenuAction(c);})(";

// Encoding the text as a JSON string gives a JavaScript literal with quotes and backslashes
// escaped, so it cannot end the argument early. dump() throws on invalid UTF-8; the fallback still
// leaves a script that parses.
std::string json_text(std::string_view text) {
    try {
        return Json(std::string(text)).dump();
    } catch (const std::exception&) {
        return "\"\"";
    }
}

// Keys and values are views of string literals, which live as long as the program, so the table
// owns no text.
const std::unordered_map<std::string_view, std::string_view>& chart_actions() {
    static const std::unordered_map<std::string_view, std::string_view> actions{
        {"save_chart", "menu:save"},       {"save_chart_as", "menu:save-as"},
        {"undo_action", "menu:undo"},      {"redo_action", "menu:redo"},
        {"zoom_in", "menu:zoom-in"},       {"zoom_out", "menu:zoom-out"},
        {"zoom_reset", "menu:zoom-reset"}, {"toggle_spreadsheet", "menu:toggle-spreadsheet"},
    };
    return actions;
}

// Ids from different menus may share an action: "hub_new_chat" and "tray_new_chat" both ask for
// "new-chat".
const std::unordered_map<std::string_view, std::string_view>& hub_actions() {
    static const std::unordered_map<std::string_view, std::string_view> actions{
        {"hub_new_chat", "new-chat"},   {"tray_new_chat", "new-chat"},       {"hub_new_project", "new-project"},
        {"hub_open_file", "open-file"}, {"hub_docs", "docs"},                {"check_for_updates", "check-updates"},
        {"tray_settings", "settings"},
    };
    return actions;
}

bool is_theme_item(std::string_view id) {
    for (const auto item : kThemeItems) {
        if (id == item) return true;
    }
    return false;
}

}  // namespace

void handle_menu_event(App app, const std::string& item_id) {
    const std::string_view id = item_id;
    // Tested first, so an id with this prefix never reaches the tables, even when the hook is
    // empty.
    if (id.starts_with(kContextMenuPrefix)) {
        if (app.lifecycle.hooks.dispatch_context_menu_click) app.lifecycle.hooks.dispatch_context_menu_click(item_id);
        return;
    }
    if (const auto chart = chart_actions().find(id); chart != chart_actions().end()) {
        return emit_menu_action_to_focused(app, chart->second);
    }
    if (const auto hub = hub_actions().find(id); hub != hub_actions().end()) {
        return request_hub_action(app, hub->second, std::nullopt);
    }
    if (is_theme_item(id)) {
        // "theme_dark" becomes "dark". The check marks are set first because the string is then
        // moved into the command.
        std::string choice = core::replace_all(id, "theme_", "");
        apply_menu_theme(app, choice);
        return request_hub_action(app, "theme", std::move(choice));
    }
    if (id == "close_window") return close_focused_window(app);
    if (id == kQuitApp) return request_quit(app);
    if (id == "run_mcp_doctor") return show_mcp_doctor_hint(app);
    if (id == "install_cli_symlink") return show_install_cli_symlink_dialog(app);
    if (id == kTrayOpenHub) {
        enter_foreground(app);
        open_hub_window(app);
    }
}

bool is_document_window_label(std::string_view label) {
    if (label.size() < 8) return true;
    return !popup::is_popover_window(label) && label != popup::kPresenterLabel && !popup::is_renderer_window(label);
}

std::optional<std::string> first_chart_window(App app) {
    for (auto& label : app.shell.window_labels()) {
        if (is_document_window_label(label)) return label;
    }
    return std::nullopt;
}

std::optional<std::string> menu_target_window(App app) {
    if (auto focused = app.shell.focused_window()) return focused;
    return first_chart_window(app);
}

std::string menu_action_script(std::string_view action) {
    const std::string_view edit = action == "menu:undo" ? "undo" : action == "menu:redo" ? "redo" : "";
    std::string script(kScriptHead);
    script += json_text(action);
    script += ',';
    script += json_text(edit);
    script += ");";
    return script;
}

void emit_menu_action_to_focused(App app, std::string_view action) {
    const auto target = menu_target_window(app);
    if (!target) return;
    (void)app.shell.eval(*target, menu_action_script(action));
}

void apply_menu_theme(App app, std::string_view choice) {
    // Visiting all the items also clears the earlier mark: for the choice "dark", "theme_light"
    // yields "light" and is unchecked.
    for (const auto item : kThemeItems) {
        const bool checked = item.substr(std::string_view("theme_").size()) == choice;
        (void)app.shell.set_menu_item_state(item, std::nullopt, checked);
    }
}

void close_focused_window(App app) {
    if (const auto target = menu_target_window(app)) (void)app.shell.close(*target);
}

void focus_or_open_chart(App app) {
    apply_status_labels(app);
    app.shell.set_activation_policy(platform::ActivationPolicy::regular);
    const auto labels = app.shell.window_labels();
    for (const auto& label : labels) {
        if (!label.starts_with(kHubWindowLabelPrefix)) continue;
        (void)app.shell.show(label);
        (void)app.shell.set_focus(label);
        return;
    }
    // Reached only when no label carries the hub prefix. The list is built from the same snapshot
    // of labels, and the empty case returns before front() is called.
    std::vector<std::string> documents;
    for (const auto& label : labels) {
        if (is_document_window_label(label)) documents.push_back(label);
    }
    if (documents.empty()) return open_hub_window(app);
    for (const auto& label : documents) (void)app.shell.show(label);
    (void)app.shell.set_focus(documents.front());
}

}  // namespace lifecycle
