/*
 * Hands the "spec" argument to the MCP chart tool and answers the resulting text as JSON.
 */
#include "commands/tool_commands.h"

#include "mcp/tool_runner.h"
#include "runtime/runtime.h"

namespace commands {

runtime::Task<Outcome> chat_chart_png(Call call) {
    auto png = co_await mcp::chat_chart_png(call.args.json("spec"));
    if (!png.ok()) co_return png.take_error();
    co_return Answer(Json(std::move(*png)));
}

}  // namespace commands
