/*
 * Turns a popover's kind text into the settings its window is created with. The text is reduced to
 * one of four kinds, the kind selects a fixed look, and window_build merges that look with the
 * size and decoration options the caller chose. No state is kept and the shell is not called, so
 * creating the window is left to the caller.
 */
#include "popover/popover.h"

#include <utility>

namespace popover {

Kind reduce_kind(std::string_view kind) {
    if (kind == kControlPanelKind) return Kind::control_panel;
    if (kind == "spreadsheet") return Kind::spreadsheet;
    if (kind == "connections") return Kind::connections;
    // Matching is exact, so an empty text or "Spreadsheet" ends up here too and the reduction
    // cannot fail.
    return Kind::menu;
}

// Each name must reduce back to its own kind, because pooled_label passes it through reduce_kind
// again. A name changed only here would look up the menu's pool entry.
std::string_view kind_name(Kind kind) {
    switch (kind) {
        case Kind::control_panel: return kControlPanelKind;
        case Kind::spreadsheet: return "spreadsheet";
        case Kind::connections: return "connections";
        case Kind::menu: return "menu";
    }
    return "menu";
}

KindLook look_of(Kind kind) {
    switch (kind) {
        case Kind::control_panel: return {"control-panel.html", Appearance::system, {960, 560}, platform::Point{16, 16}};
        case Kind::spreadsheet: return {"spreadsheet.html", Appearance::light, {320, 200}, std::nullopt};
        case Kind::connections: return {"connections.html", Appearance::system, {320, 200}, std::nullopt};
        case Kind::menu: break;
    }
    return {"popover.html", Appearance::light, {320, 200}, std::nullopt};
}

PopoverWindowOptions transient_options() {
    return PopoverWindowOptions{"", 184, 120, /*decorated=*/false, /*resizable=*/false, /*always_on_top=*/true};
}

PopoverWindowOptions persistent_options(std::optional<std::string> title, std::optional<double> width,
                                        std::optional<double> height) {
    // Defaults replace only missing values; a width of 0 stays 0.
    return PopoverWindowOptions{std::move(title).value_or(""), width.value_or(760), height.value_or(440),
                                /*decorated=*/true, /*resizable=*/true, /*always_on_top=*/false};
}

WindowBuild window_build(Kind kind, std::string label, const PopoverWindowOptions& options) {
    const KindLook look = look_of(kind);
    WindowBuild build;
    platform::WindowOptions& window = build.window;
    window.label = std::move(label);
    window.url = std::string(kPageBase) + std::string(look.page);
    window.title = options.title;
    window.size = {options.width, options.height};
    // A transient popover is 184 × 120, below its look's 320 × 200, so the minimum is left out for
    // fixed-size windows.
    if (options.resizable) window.min_size = look.min_size;
    window.resizable = options.resizable;
    window.decorations = options.decorated;
    window.always_on_top = options.always_on_top;
    // Created out of sight: a popover appears only once its page has measured
    // its content, and must not take the focus from the window it serves.
    window.visible = false;
    window.focus = false;
    window.shadow = true;
    build.appearance = look.appearance;
    if (options.decorated) {
        build.transparent_title_bar = true;
        build.title_hidden = true;
        build.full_size_content = true;
        build.window_buttons_at = look.window_buttons_at;
    }
    return build;
}

}  // namespace popover
