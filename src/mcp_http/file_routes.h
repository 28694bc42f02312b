// What the presentation routes share: the editor relay, which shows a file
// that a route wrote in the Hub's editor.
#pragma once

#include "core/json.h"
#include "core/result.h"
#include "mcp_editor/mcp_editor.h"
#include "mcp_http/http_state.h"
#include "mcp_http/route_result.h"
#include "runtime/forward.h"

#include <optional>

namespace mcp_http {

// The editor relay as the routes reach it, on the routes' timings.
mcp_editor::App editor_relay(const HttpState& http);

// Shows the file named by the result's `file_path` text in the Hub's editor
// (mcp_editor::reveal_edited_file): true when it was opened, false when it
// was already shown and was told it changed. Nothing without a path text.
runtime::Task<std::optional<core::Result<bool>>> reveal_written_file(const HttpState& http, const core::Json& result);

}  // namespace mcp_http
