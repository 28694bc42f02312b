// The presentation and document tools: editing, inspecting and showing
// presentations and Google Docs, the Google Slides editor's tools, and the
// reply lines of a commit. Their bodies come with the presentation engine and
// the Google access layer; until then each answers that it is not available
// in this build yet (presentation_tools.cpp is the one place that says so).
#pragma once

#include "core/json.h"
#include "mcp/chart_tools.h"
#include "runtime/forward.h"

#include <string>
#include <vector>

namespace mcp::tools {

runtime::Task<ToolText> update_presentation(HubClient& client, core::Json arguments);
runtime::Task<ToolText> inspect_presentation(HubClient& client, core::Json arguments);
runtime::Task<ToolText> open_presentation_preview(HubClient& client, core::Json arguments);

// A file-editor or generated tool called on a Google Slides deck (its address
// in `presentation_url`): a tool result, or the error text.
runtime::Task<core::Result<core::Json>> google_editor_tool(HubClient& client, std::string tool,
                                                           std::string presentation_url, core::Json arguments);

// The reply lines of a commit's JSON reply.
std::vector<std::string> format_commit(const core::Json& reply);

// Whether the arguments name a presentation: `file_path`, `preview_ref` or
// `presentation_url` is a string.
bool names_presentation(const core::Json& arguments);

// {file_path, preview_ref, presentation_url}: each the argument when it is a
// string, else null.
core::Json presentation_target(const core::Json& arguments);

}  // namespace mcp::tools
