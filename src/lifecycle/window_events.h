// The window-event handler: popovers hide on focus loss and on their close
// button, a chart window with unsaved changes asks before it closes, a
// destroyed window leaves the registry, and the Hub leaves the Dock when
// nothing of it is visible.
#pragma once

#include "lifecycle/lifecycle.h"

#include <string>
#include <string_view>
#include <vector>

namespace lifecycle {

inline constexpr std::string_view kPopoverDismissedEvent = "plotwright:popover-dismissed";
inline constexpr std::string_view kRequestSaveBeforeCloseEvent = "plotwright:request-save-before-close";
inline constexpr std::string_view kHubWindowLabelPrefix = "popover-control-panel-";

inline constexpr std::string_view kCloseDialogTitle = "Save changes before closing?";
inline constexpr std::string_view kCloseDialogMessage = "Your chart has unsaved changes.";

// The application menu's items that only make sense for a chart window.
inline constexpr std::string_view kChartMenuItems[] = {"save_chart", "save_chart_as",     "zoom_in",
                                                      "zoom_out",   "zoom_reset", "toggle_spreadsheet"};

// On the main thread, for every event of every window.
void handle_window_event(App app, platform::WindowEvent& event);

// Enables the chart items of the application menu when a chart window has
// the focus, disables them otherwise. Without an application menu the shell
// knows none of the items and nothing changes.
void sync_chart_commands(App app);

// True when some window of the Hub (popovers and hidden renderers included)
// is visible.
bool has_visible_plotwright_ui(App app);

// Whether closing the window could lose work. A window-state table that
// cannot be locked, or a chart window without a recorded state, counts as
// dirty: the Hub asks rather than guess that a chart is clean. Other windows
// without a state are clean.
bool window_counts_as_dirty(App app, const std::string& label);

// The prompt of a dirty chart window's close request: Yes asks the page to
// save and closes the window once it reports a save within
// Timings::close_save_limit; No destroys it unsaved; Cancel keeps it.
runtime::Task<void> confirm_close_dirty_chart(App app, std::string label);


// The close-save answer of a chart window (the body of the front-end command
// report_close_save_result): the waiting flow gets `saved`, and a saved
// window is closed without a further prompt. The error is the pending
// table's lock text.
core::Status report_close_save_result(popup::App app, const std::string& label, bool saved);

}  // namespace lifecycle
