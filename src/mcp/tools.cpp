#include "mcp/tools.h"

#include "runtime/runtime.h"

#include <fmt/format.h>

namespace mcp::tools {

runtime::Task<core::Json> call(std::string name, core::Json arguments, HubClient& client) {
    co_return text_result(fmt::format("Unknown tool: {}", name), true);
}

core::Json text_result(std::string text, bool is_error) {
    return {{"content", core::Json::array({{{"type", "text"}, {"text", std::move(text)}}})}, {"isError", is_error}};
}

}  // namespace mcp::tools
