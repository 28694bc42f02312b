// The slide editor's chart pictures.
#pragma once

#include "commands/command_table.h"

namespace commands {

// A chart picture for a slide, drawn by a hidden renderer sized to the
// frame (slide_charts::slide_chart_render).
runtime::Task<Outcome> slide_chart_render(Call call);

// Complete chart data for a short chart description.
runtime::Task<Outcome> slide_chart_from_spec(Call call);

}  // namespace commands
