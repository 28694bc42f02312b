// Tagged log lines on standard error.
//
// Every line begins with a bracketed area tag and a blank: "[session] could
// not read the OS credential store: ...". A line is written with one call so
// lines from different threads never interleave. Secrets (tokens, passwords,
// keys) are never put into log lines.
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace core {

// Writes "[tag] message\n" to standard error.
void log_line(std::string_view tag, std::string_view message);

template <typename... Args>
    requires(sizeof...(Args) > 0)
void log_line(std::string_view tag, fmt::format_string<Args...> format, Args&&... args) {
    log_line(tag, std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

// The debug switch: PLOTWRIGHT_MCP_DEBUG set to exactly "1" or "true" in any
// letter case. Read afresh at every call.
bool debug_enabled();

// Writes the line only when the debug switch is on.
template <typename... Args>
void log_debug(std::string_view tag, fmt::format_string<Args...> format, Args&&... args) {
    if (debug_enabled()) log_line(tag, std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

}  // namespace core
