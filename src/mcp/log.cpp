#include "mcp/log.h"

#include "core/log.h"

namespace mcp {

void log(std::string_view message) {
    if (core::debug_enabled()) core::log_line(kLogTag, message);
}

}  // namespace mcp
