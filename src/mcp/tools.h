// The call that tools/call runs (the catalog it offers is in catalog.h), for
// agents through the adapter and for the Hub's own features alike.
#pragma once

#include "core/json.h"
#include "mcp/tool_results.h"
#include "runtime/forward.h"

#include <string>

namespace mcp {
class HubClient;
}

namespace mcp::tools {

// Runs the tool and answers its MCP tool result: a `content` list and an
// `isError` flag. Never fails at the protocol level: a failed or unknown
// tool is a result with `isError` set.
//
// In order: developer tool names are refused as unknown; a chart `type` is
// matched to its canonical name and update_presentation's flat slide edits
// are regrouped; the arguments are checked against the tool's schema and the
// chart heads it serves (unless the channel hides the tool); then the call
// goes to the Hub's editor, the chart preview, the local-file remap or the
// dispatcher. What the dispatcher answers gets the elapsed time
// ("duration_ms") and, after inspecting or writing a Google deck, thumbnails.
runtime::Task<core::Json> call(std::string name, core::Json arguments, HubClient& client);

}  // namespace mcp::tools
