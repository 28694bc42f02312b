// Commands that run the Hub's own MCP tools for the front end.
#pragma once

#include "commands/command_table.h"

namespace commands {

// A chart description ({type, categories, series, ...}) made into a chart
// PNG that carries its data, answered as base64 text.
runtime::Task<Outcome> chat_chart_png(Call call);

}  // namespace commands
