// Commands answered by the application shell's lifecycle: the parked hub
// command, the agents' connection status, the unsaved-chart count and the
// menu theme.
#pragma once

#include "commands/command_table.h"

namespace commands {

inline constexpr std::string_view kLifecycleStateName = "LifecycleState";

// The command parked for the hub page, or null.
Outcome take_hub_command(Call& call);
// Whether agents can reach the Hub, with the open chart windows.
Outcome hub_connection_status(Call& call);
// How many chart windows hold unsaved changes (unknown state counts as unsaved).
Outcome hub_unsaved_chart_count(Call& call);
// Applies the theme chosen in the menu ("system", "light" or "dark").
Outcome set_menu_theme(Call& call);

}  // namespace commands
