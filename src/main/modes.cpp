#include "main/modes.h"

#include "core/env.h"
#include "core/text.h"

#include <algorithm>

namespace hub {
namespace {

bool has_after_first(const Arguments& args, std::string_view wanted) {
    return args.size() > 1 && std::find(args.begin() + 1, args.end(), wanted) != args.end();
}

}  // namespace

bool is_doctor_mode(const Arguments& args) {
    return has_after_first(args, "--status") || has_after_first(args, "--mcp-status") ||
           has_after_first(args, "--mcp-doctor") || (has_after_first(args, "--mcp") && has_after_first(args, "--doctor"));
}

bool is_adapter_mode(const Arguments& args) {
    if (is_doctor_mode(args)) return false;
    if (has_after_first(args, "--mcp")) return true;
    const auto mode = core::env_var("PLOTWRIGHT_MCP_MODE");
    if (!mode) return false;
    for (const char* accepted : {"1", "yes", "YES", "true", "TRUE"}) {
        if (*mode == accepted) return true;
    }
    return false;
}

bool headless_launch(const Arguments& args) {
    if (const auto silent = core::env_var("PLOTWRIGHT_SILENT_BOOT")) {
        const std::string value = core::ascii_lower(core::trim_unicode_whitespace(*silent));
        if (value == "1" || value == "yes" || value == "true") return true;
    }
    return std::find(args.begin(), args.end(), "--silent-boot") != args.end();
}

}  // namespace hub
