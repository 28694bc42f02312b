// Opening chart windows for the user: a new chart, given chart data, a chart
// picture the page holds, a dropped or picked file; and bringing a listed
// chart window to the front.
//
// Window creation and the file dialog talk to the shell, which may wait for
// its main thread, so the asynchronous bodies run them on the blocking pool
// and never on a worker thread.
#pragma once

#include "commands/command_table.h"

namespace commands {

runtime::Task<Outcome> create_chart_window(Call call);
runtime::Task<Outcome> create_new_chart_window(Call call);
runtime::Task<Outcome> open_chart_from_bytes(Call call);
runtime::Task<Outcome> open_chart_dropped_path(Call call);
runtime::Task<Outcome> open_chart_in_new_window(Call call);
Outcome focus_hub_chart(Call& call);

}  // namespace commands
