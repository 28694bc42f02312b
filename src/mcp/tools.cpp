#include "mcp/tools.h"

#include "runtime/runtime.h"

#include <fmt/format.h>

namespace mcp::tools {

runtime::Task<core::Json> call(std::string name, core::Json arguments, HubClient& client) {
    co_return text_result(fmt::format("Unknown tool: {}", name), true);
}

}  // namespace mcp::tools
