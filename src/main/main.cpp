// The quenda executable: the desktop Hub, the MCP adapter (--mcp) and the
// doctor (--status and friends) share this entry point. The doctor is asked
// for first, so "--mcp --doctor" runs the doctor.
#include "main/desktop.h"
#include "main/modes.h"
#include "mcp/doctor.h"
#include "mcp/stdio.h"

int main(int argc, char** argv) {
    const hub::Arguments args(argv, argv + argc);
    if (hub::is_doctor_mode(args)) return mcp::doctor::run_doctor(args);
    if (hub::is_adapter_mode(args)) return mcp::run_stdio_adapter();
    return hub::run_desktop_hub(args);
}
