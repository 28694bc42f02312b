/*
 * Builds each line in memory first and gives up silently when standard error can't take it, so
 * logging never fails its caller.
 */
#include "core/log.h"

#include "core/env.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace core {

void log_line(std::string_view tag, std::string_view message) {
    std::string line;
    // The 4 covers both brackets, the blank and the newline, so the appends need no second
    // allocation.
    line.reserve(tag.size() + message.size() + 4);
    line += '[';
    line += tag;
    line += "] ";
    line += message;
    line += '\n';
    // One write(2) per line keeps concurrent lines whole; retry on short writes.
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

bool debug_enabled() { return env_flag_one_or_true("PLOTWRIGHT_MCP_DEBUG"); }

}  // namespace core
