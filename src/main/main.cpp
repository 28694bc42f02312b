// The quenda executable: the desktop Hub, the MCP adapter (--mcp) and the
// doctor (--status and friends) share this entry point.
#include "core/log.h"
#include "paths/paths.h"

#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    const auto home = paths::plotwright_dir();
    if (!home.ok()) {
        core::log_line("hub", "fatal: {}", home.error());
        return 1;
    }
    std::printf("%s: product folder %s\n", paths::product_name().c_str(), home->c_str());
    return 0;
}
