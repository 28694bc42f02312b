// The call that tools/call runs (the catalog it offers is in catalog.h).
// The tool bodies come with the chart, presentation and document tool sets;
// until they are here every name answers as an unknown tool.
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
runtime::Task<core::Json> call(std::string name, core::Json arguments, HubClient& client);

}  // namespace mcp::tools
