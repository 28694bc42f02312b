// The front-end commands of popovers: opening one for the calling window,
// creating its window ahead of use, and the popover page's own calls (its
// payload, its size, the user's choice, closing).
#pragma once

#include "commands/command_table.h"

namespace commands {

runtime::Task<Outcome> open_popover(Call call);
runtime::Task<Outcome> prewarm_popover(Call call);
Outcome close_popover(Call& call);
Outcome get_popover_payload(Call& call);
Outcome popover_action(Call& call);
Outcome resize_popover(Call& call);

}  // namespace commands
