// The adapter's debug lines: "[mcp-adapter] {}" on standard error, written
// only while PLOTWRIGHT_MCP_DEBUG is "1" or "true" (any letter case). The Hub
// writes some of its own lines about agents' access (the add-in listener, the
// port file) through it too.
#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace mcp {

inline constexpr std::string_view kLogTag = "mcp-adapter";

void log(std::string_view message);

template <typename... Args>
    requires(sizeof...(Args) > 0)
void log(fmt::format_string<Args...> format, Args&&... args) {
    log(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

}  // namespace mcp
