// Bodies of the commands that the application shell answers from what this
// build already has: its feature flags, its paths and the shell's windows.
// Also the popovers' log line, whose body is the dispatcher's own.
#pragma once

#include "commands/command_table.h"

namespace commands {


// The names of the feature switches set for this run, lower case, sorted.
Outcome feature_flags(Call& call);
// The instance name of an isolated run, or null.
Outcome hub_instance_name(Call& call);
// The file name (or, isolated, the path) of the front end's key-value store.
Outcome store_file(Call& call);
// Shows the calling window, then gives it the focus.
Outcome hub_show_current_window(Call& call);
// Writes "[popover:{label}] {level}: {message}" to standard error.
Outcome popover_log(Call& call);

}  // namespace commands
