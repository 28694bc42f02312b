// Quitting: the one way the Hub ends. Unsaved charts are listed, the user
// is asked once, and each chart saves itself in turn before anything closes.
#pragma once

#include "lifecycle/lifecycle.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lifecycle {

inline constexpr std::string_view kQuitDialogTitle = "Save changes before quitting?";

// "You have 1 chart with unsaved changes." / "You have {} charts with unsaved changes."
std::string quit_dialog_message(std::size_t dirty_count);

// The document windows with unsaved changes, in byte order of their labels.
// When the window-state table cannot be locked every open document window is
// listed, so that a quit asks instead of discarding work it cannot see.
std::vector<std::string> dirty_chart_labels(App app);

// Starts the quit flow as a task and returns at once.
void request_quit(App app);

// The quit flow itself: no dirty window quits at once; else "Save changes
// before quitting?" with Yes (each window saves in turn; one that fails or
// does not answer within Timings::quit_save_limit abandons the quit), No
// (quit unsaved) and Cancel (nothing).
runtime::Task<void> quit_flow(App app);

// Asks one window to save; true when it reported a save in time, or is gone.
runtime::Task<bool> save_window_before_quit(App app, std::string label);

// Closes every window but popovers without prompt, sets the quit flag and
// asks the shell to exit with code 0.
void finish_quit(App app);

// The name of the folder a signal's quit keeps unsaved charts in, inside the
// product folder's "exports": "recovered-" and the UTC time stamp.
inline constexpr std::string_view kRecoveredFolderPrefix = "recovered-";

// SIGTERM or SIGINT: nobody can answer a dialog, and an agent's chart is
// never saved. Every dirty chart window writes its chart as a PNG (with its
// chart data) into a new recovered folder, all at once and within
// Timings::signal_save_limit together; the Hub logs "kept {n} unsaved
// charts in {folder}" and, per window that did not save, "{label} was not
// saved: {reason}", then runs finish_quit. No dirty window: finish_quit at
// once. Starts the task and returns at once.
void request_quit_on_signal(App app);
runtime::Task<void> quit_on_signal(App app);

}  // namespace lifecycle
