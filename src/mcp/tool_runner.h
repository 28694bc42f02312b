// The Hub running MCP tools for its own front end (its chat, slide charts,
// the Google chat tool), through the same pipeline agents use: a HubClient of
// its own reaches the Hub's API over the loopback interface, so the token
// check, the sign-in gate, argument validation and the tool policy apply to
// the Hub's own calls too.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "runtime/forward.h"

#include <optional>
#include <string>
#include <string_view>

namespace mcp {

// A tool result reduced to what the front end shows.
struct ToolTextResult {
    bool is_error = false;
    std::string text;

    bool operator==(const ToolTextResult&) const = default;
};

// The texts of a CallToolResult's items, in order, joined by line feeds
// (images and items without a text string add nothing); an error only when
// `isError` is the JSON value true.
ToolTextResult tool_text(const core::Json& result);

// The chart a tool's reply names: the rest of its first trimmed line that
// begins "chart_ref: "; nothing when there is none or it is empty.
std::optional<std::string> named_chart(std::string_view text);

// The chart a failed tool leaves behind: the one its text names, else the
// chart of an "export of {} failed: " text.
std::optional<std::string> chart_left_behind(std::string_view text);

// Runs one tool with a HubClient of its own. Never fails as such: every
// failure arrives as a result with is_error set and the pipeline's text.
runtime::Task<ToolTextResult> call_tool_text(std::string name, core::Json args);

// A finished chart as the picture the chart windows write (it carries the
// chart's data), base64 with padding: `description` holds
// create_and_export_chart_png's arguments; the chart is built in a hidden Hub chart window, exported to a
// file of our private temporary folder, read, and both are removed again.
// The error is the tool's text, or why the picture could not be read.
runtime::Task<core::Result<std::string>> chat_chart_png(core::Json description);

}  // namespace mcp
