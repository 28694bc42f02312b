// The desktop Hub: builds the application on the shell and runs it until
// the quit flow ends it.
#pragma once

#include "main/modes.h"

namespace hub {

// Exit code when the application context cannot be built.
inline constexpr int kContextFailedExitCode = 101;

// Runs the desktop Hub; answers the process's exit code.
int run_desktop_hub(const Arguments& args);

}  // namespace hub
