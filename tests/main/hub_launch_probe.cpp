// Does what the adapter does when a tool call needs the Hub: find its port,
// launching the given executable when no Hub answers. Prints the port.
//   hub_launch_probe <quenda executable>
#include "mcp/hub_client.h"
#include "runtime/runtime.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hub_launch_probe <quenda executable>\n");
        return 2;
    }
    runtime::Runtime runtime(runtime::RuntimeOptions{.worker_threads = 2});
    mcp::HubClient client(mcp::LaunchOptions{{{argv[1]}}});
    const auto port = runtime.block_on(client.ensure_port());
    if (!port.ok()) {
        std::fprintf(stderr, "%s\n", port.error().c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(*port));
    return 0;
}
