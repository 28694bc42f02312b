// The capability the Hub declares for its windows.
//
// Every window the Hub opens has a label that one of the four patterns
// matches: chart windows and hidden renderers ("chart-" and "chart-file-" +
// UUID), popovers including the hub window ("popover-..."), the presenter
// view, and the configured window "main" that is never opened.
//
// What is left out matters as much as what is in: no command that creates,
// shows, hides, moves or resizes a window or web view, no dialog command (a
// page's alert and confirm therefore do nothing / reject), and of the process
// plug-in only restart, not exit. Pages that need any of that ask through the
// Hub's own commands, where the native side decides.
#include "app_config/permissions.h"

namespace app_config {

const Capability& hub_capability() {
    static const Capability capability{
        .windows = {"main", "chart-*", "popover-*", "presenter"},
        .permissions = {
            {"core:path", "default",
             {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
            {"core:event", "default", {"emit", "emit_to", "listen", "unlisten"}},
            {"core:window", "default",
             {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
              "inner_position", "inner_size", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
              "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
              "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
              "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
              "internal_toggle_maximize"}},
            {"core:webview", "default",
             {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
            {"core:app", "default",
             {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
              "supports_multiple_windows", "hubwindow_version", "version"}},
            {"core:image", "default", {"from_bytes", "from_path", "new", "rgba", "size"}},
            {"core:resources", "default", {"close"}},
            {"core:menu", "default",
             {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
              "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
              "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
            {"core:tray", "default",
             {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
              "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
            // Granted again on purpose by the front end's declaration; the
            // second grant is identical and changes nothing.
            {"core:event", "allow-emit", {"emit"}},
            {"core:event", "allow-listen", {"listen"}},
            {"core:window", "allow-close", {"close"}},
            {"core:window", "allow-minimize", {"minimize"}},
            {"core:window", "allow-toggle-maximize", {"toggle_maximize"}},
            {"core:window", "allow-set-fullscreen", {"set_fullscreen"}},
            {"core:window", "allow-set-theme", {"set_theme"}},
            {"core:window", "allow-start-dragging", {"start_dragging"}},
            {"core:window", "allow-is-fullscreen", {"is_fullscreen"}},
            {"core:window", "allow-is-maximized", {"is_maximized"}},
            {"store", "default",
             {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
              "reset", "save", "set", "values"}},
            {"updater", "default", {"check", "download", "download_and_install", "install"}},
            {"drag", "allow-start-drag", {"start_drag"}},
            {"process", "allow-restart", {"restart"}},
        },
    };
    return capability;
}

}  // namespace app_config
