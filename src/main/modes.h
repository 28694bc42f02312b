// Which of the three run modes a launch asks for.
#pragma once

#include <string>
#include <vector>

namespace hub {

// The process's arguments, the first being the executable path.
using Arguments = std::vector<std::string>;

// "--status", "--mcp-status" or "--mcp-doctor" after the executable path, or
// "--mcp" together with "--doctor".
bool is_doctor_mode(const Arguments& args);

// "--mcp" after the executable path, or PLOTWRIGHT_MCP_MODE exactly "1",
// "yes", "YES", "true" or "TRUE"; never when the doctor is asked for.
bool is_adapter_mode(const Arguments& args);

// A launch that opens no window: PLOTWRIGHT_SILENT_BOOT "1", "yes" or "true"
// (trimmed, any letter case), else "--silent-boot" anywhere, the first
// argument included.
bool headless_launch(const Arguments& args);

}  // namespace hub
