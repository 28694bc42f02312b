// Commands of the PowerPoint file head that the front end calls.
#pragma once

#include "commands/command_table.h"

namespace commands {

// The chart JSON that a chart picture's payload tag carries; the decoder's
// message rejects the call.
Outcome slide_chart_decode(Call& call);

}  // namespace commands
