// The front end's PowerPoint helpers: bringing a presentation PowerPoint
// shows to the front, and offering the add-in. Both wait for child
// processes (the desktop's opener, osascript), so they run as tasks whose
// waits go to the blocking pool, never on the shell's main thread.
#pragma once

#include "commands/command_table.h"

#include <string_view>

namespace commands {

// The name of the managed state std::shared_ptr<platform::FileOpener>: how the
// desktop opens a deck or a link (xdg-open here; tests play their own).
inline constexpr std::string_view kOpenerName = "Opener";

// {title, presentationId?}: null, or "Could not bring PowerPoint forward: {}".
runtime::Task<Outcome> focus_powerpoint_presentation(Call call);
// {}: null, or the guide's failure text.
runtime::Task<Outcome> open_powerpoint_install_guide(Call call);

}  // namespace commands
