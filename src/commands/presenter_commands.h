// The presenter view's commands: start a show in the calling window, swap
// the displays of the show and the presenter window, end the show.
#pragma once

#include "commands/command_table.h"

namespace commands {

// {"presenter": whether a presenter window was placed, "displays": how many}.
runtime::Task<Outcome> present_start(Call call);
runtime::Task<Outcome> present_swap(Call call);
// Always null.
runtime::Task<Outcome> present_end(Call call);

}  // namespace commands
