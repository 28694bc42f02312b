// Operations on the Hub's windows as a whole: two informational dialogs of
// the application menu and two front-end commands.
#pragma once

#include "lifecycle/lifecycle.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {
class Shell;
}

namespace lifecycle {

inline constexpr std::string_view kDoctorDialogTitle = "Agent connection";
inline constexpr std::string_view kSymlinkDialogTitle = "Command-line tool";

// The hint's text for the recommended executable path.
std::string mcp_doctor_hint_text(std::string_view binary_path);

// Shows the agent-connection hint from a task; returns at once.
void show_mcp_doctor_hint(App app);

// Installs the command-line link now, then shows the outcome from a task.
void show_install_cli_symlink_dialog(App app);

// The front-end command hub_show_current_window, for the calling window:
// "failed to show window: {}", "failed to focus window: {}".
core::Status hub_show_current_window(platform::Shell& shell, const std::string& window_label);

// The front-end command hub_unsaved_chart_count.
std::size_t hub_unsaved_chart_count(App app);

}  // namespace lifecycle
