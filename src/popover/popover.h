// Popovers: the Hub's secondary windows that open beside a point of another
// window (menus and pickers, the spreadsheet and connections editors) and
// the hub window itself, which is the popover of kind "control-panel".
//
// One window per kind is pooled and reused: a popover is hidden, never
// closed, and every later opening of its kind finds it again. The anchor
// window asks for a popover with a payload; the popover's page reads the
// payload, measures its content and calls resize_popover, which places the
// window beside the anchor inside the work area and shows it; the user's
// choice goes back to the anchor window as an event.
//
// Threads. Everything here may be called from any thread. Work that must run
// on the shell's main thread (the menu-window treatment, ordering a window
// in without activating the application) is handed over with a wait of at
// most kMainThreadWait; a hand-over that does not finish in time is given up
// silently, since the work may still run later and nobody needs its answer.
// ensure_window is serialised as a whole, so two openings of one kind at once
// yield one window. The AppState tables are each locked alone; a table whose
// lock cannot be taken is treated as empty.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "platform/shell.h"
#include "popup/app_state.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace popover {

using core::Json;
using popup::PopoverAnchor;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- texts

inline constexpr std::string_view kTag = "popover";

inline constexpr std::string_view kEnsureLockPoisoned = "popover ensure lock poisoned";
inline constexpr std::string_view kCreateFailedText = "failed to create popover window: {}";
inline constexpr std::string_view kParentNotFoundText = "popover parent not found: {}";
inline constexpr std::string_view kNoMonitorText = "no monitor available for popover placement";
inline constexpr std::string_view kNoAnchorText = "no anchor recorded for popover: {}";
inline constexpr std::string_view kPositionFailedText = "failed to position popover: {}";
inline constexpr std::string_view kSizeFailedText = "failed to size popover: {}";
inline constexpr std::string_view kShowFailedText = "failed to show popover: {}";
inline constexpr std::string_view kFocusFailedText = "failed to focus popover: {}";
inline constexpr std::string_view kShowPanelFailedText = "failed to show panel: {}";
inline constexpr std::string_view kFocusPanelFailedText = "failed to focus panel: {}";
inline constexpr std::string_view kHideFailedText = "failed to hide popover: {}";

inline constexpr std::string_view kPayloadEvent = "plotwright:popover-payload";
inline constexpr std::string_view kActionEvent = "plotwright:popover-action";

inline constexpr std::string_view kControlPanelKind = "control-panel";
inline constexpr std::string_view kPageBase = "hubwindow://localhost/";

// Longest wait for a hand-over to the main thread.
inline constexpr std::chrono::milliseconds kMainThreadWait = 1000ms;

// The gap kept between a popover and the work area's right and bottom edges,
// and the least distance from its left and top edges.
inline constexpr double kEdgeMargin = 8;
// The corner radius of the menu-window treatment.
inline constexpr double kMenuCornerRadius = 10;

// ---------------------------------------------------------------- kinds

enum class Kind { control_panel, spreadsheet, connections, menu };

// Every text other than the first three kinds is a menu: the front end names
// its pickers freely ("colors", "fonts"), and they all share the menu window.
Kind reduce_kind(std::string_view kind);
std::string_view kind_name(Kind kind);

enum class Appearance { system, light };

// What a window of each kind is built with, beyond PopoverWindowOptions.
struct KindLook {
    std::string_view page;          // "popover.html", ...
    Appearance appearance = Appearance::system;
    platform::Size min_size;        // applied only to resizable windows
    std::optional<platform::Point> window_buttons_at;  // decorated windows only
};
KindLook look_of(Kind kind);

// ---------------------------------------------------------------- window settings

struct PopoverWindowOptions {
    std::string title;
    double width = 0;
    double height = 0;
    bool decorated = false;
    bool resizable = false;
    bool always_on_top = false;
    bool operator==(const PopoverWindowOptions&) const = default;
};

// A menu-like popover: small, bare, above other windows, sized later by its page.
PopoverWindowOptions transient_options();
// A persistent popover: a decorated editor window, 760 × 440 unless asked otherwise.
PopoverWindowOptions persistent_options(std::optional<std::string> title, std::optional<double> width,
                                        std::optional<double> height);

// The full creation settings of a new popover window: the shell's options and
// the look the shell cannot express (kept so callers and tests can read it).
struct WindowBuild {
    platform::WindowOptions window;
    Appearance appearance = Appearance::system;
    bool transparent_title_bar = false;
    bool title_hidden = false;
    bool full_size_content = false;
    std::optional<platform::Point> window_buttons_at;
};
WindowBuild window_build(Kind kind, std::string label, const PopoverWindowOptions& options);

// ---------------------------------------------------------------- the pool

struct EnsuredWindow {
    std::string label;
    bool created = false;
};

// The pooled label of the kind, whether or not its window still exists.
std::optional<std::string> pooled_label(popup::AppState& state, std::string_view kind);

// The kind's pooled window if it still exists (options ignored), else a new
// hidden, unfocused window that becomes the kind's pooled one.
core::Result<EnsuredWindow> ensure_window(popup::App app, std::string_view kind, const PopoverWindowOptions& options);

bool is_persistent(popup::AppState& state, std::string_view label);
std::vector<std::string> popovers_anchored_to(popup::AppState& state, std::string_view parent);

// ---------------------------------------------------------------- placement

struct Placement {
    platform::Point position;
    platform::Size size;
    bool operator==(const Placement&) const = default;
};

// The monitor a point belongs to: of those whose work area holds it, the one
// with the smallest work area (first on a tie); else `fallback`.
std::optional<platform::Monitor> choose_monitor(const std::vector<platform::Monitor>& monitors, platform::Point point,
                                                std::optional<platform::Monitor> fallback);

// Beside the anchor point inside the work area: to the right and below,
// flipped to the left or upwards where it would cross the far edge, and
// never past the near edges.
platform::Point place_in_work_area(const platform::Rect& work_area, platform::Point anchor, platform::Size size);

// Where a popover of this size goes for the anchor, in logical points.
core::Result<Placement> position_for(platform::Shell& shell, const PopoverAnchor& anchor, double width, double height);

// ---------------------------------------------------------------- the hub window

struct HubWindowFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const HubWindowFrame&) const = default;
};

// The hub window's first frame, from the primary monitor's work area.
HubWindowFrame hub_window_frame(const std::optional<platform::Monitor>& primary);

// Creates or reveals the hub window. With `activate` false it comes forward
// without activating the application (previews and the editor relay open
// it while the user works elsewhere).
core::Status open_control_panel_inner(popup::App app, bool activate);

// open_control_panel_inner(app, false) for a hub window that is open and on
// screen already, where it leaves the window as it is: the window's records
// are kept as an opening keeps them, with no wait on the main thread (the
// shell reads a window's state under its own lock). False, doing nothing,
// when there is no such window; the caller opens it the long way then.
bool open_control_panel_on_screen(popup::App app);

// Shows and focuses the hub window if it exists; false, creating nothing, if not.
bool focus_control_panel(popup::App app);

// ---------------------------------------------------------------- main-thread work

// Puts a hidden, not minimised window on screen behind the others, without
// focusing it or activating the application. Main thread only.
void order_back_if_hidden(platform::Shell& shell, std::string_view label);
// order_back_if_hidden on the main thread, waiting at most kMainThreadWait.
void show_window_without_activating(platform::Shell& shell, std::string_view label);

// The menu-window look: a clear window with rounded corners and a shadow.
// Main thread only; a window that is gone is left alone.
void apply_menu_popover_rounding(platform::Shell& shell, std::string_view label);
void apply_menu_popover_rounding_on_main(platform::Shell& shell, std::string_view label);

// Labels whose next reveal must not activate the application.
void mark_quiet_reveal(std::string_view label);
// Removes the label; true if it was there.
bool take_quiet_reveal(std::string_view label);

// ---------------------------------------------------------------- front-end commands

struct OpenPopoverRequest {
    std::string kind;
    double x = 0;
    double y = 0;
    Json payload;
    bool persistent = false;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<std::string> title;
};

// Stores the payload and anchor and delivers the payload; a non-persistent
// popover stays hidden until its page calls resize_popover. Answers the label.
core::Result<std::string> open_popover(popup::App app, const std::string& caller, const OpenPopoverRequest& request);
core::Status prewarm_popover(popup::App app, std::string_view kind);
// A popover hides itself; any other window hides every popover anchored to it.
core::Status close_popover(popup::App app, const std::string& caller);
// The caller's last payload (it stays), or null.
Json popover_payload(popup::AppState& state, const std::string& caller);
// Sends the choice to the anchor window and hides the popover unless kept open.
void popover_action(popup::App app, const std::string& caller, const Json& action, bool keep_open);
// The popover's page has measured its content: place, size and show it.
core::Status resize_popover(popup::App app, const std::string& caller, double width, double height);

}  // namespace popover
