// The MCP tools of this build: the catalog that tools/list offers and the
// call that tools/call runs. The tools themselves come with the chart,
// presentation and document tool sets; until they are here the catalog is
// empty and every name answers as an unknown tool.
#pragma once

#include "core/json.h"
#include "mcp/tool_results.h"
#include "runtime/forward.h"

#include <string>

namespace mcp {
class HubClient;
}

namespace mcp::tools {

// The tool entries (name, title, description, input schema, hints), as an array.
core::Json catalog();

// Runs the tool and answers its MCP tool result: a `content` list and an
// `isError` flag. Never fails at the protocol level: a failed or unknown
// tool is a result with `isError` set.
runtime::Task<core::Json> call(std::string name, core::Json arguments, HubClient& client);

}  // namespace mcp::tools
