// Whether an AI client is running, and restarting one so it reads its
// settings again. On Linux the process table stands in for asking the
// desktop: an application counts as running while a process runs whose
// program (its executable, first argument or kernel name) is one of the
// application's executables, and quitting it means asking those processes
// to end (SIGTERM) before starting the same program again.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "mcp/processes.h"

#include <span>
#include <string>
#include <string_view>

namespace mcp::client_restart {

// The application's executables on Linux: "Cursor" runs as "cursor", ...;
// a name of no known application stands for itself.
std::vector<std::string> application_executables(std::string_view app_name);

// Never fail: a state that cannot be learnt counts as not running.
bool app_is_running(std::string_view app_name);
bool process_is_running(std::string_view process_name);
// The same against a process table read once for many questions.
bool app_is_running(std::string_view app_name, std::span<const processes::ProcessInfo> table);
bool process_is_running(std::string_view process_name, std::span<const processes::ProcessInfo> table);

// {"running", "relaunchable", "appName"} for the kind's id text.
core::Result<core::Json> restart_offer(std::string_view provider_id);
// Quits the kind's running application, waits for it to end and starts it
// again; "{} is not open." when none of its names runs.
core::Status restart_client(std::string_view provider_id);

// The quit, wait and reopen of one application.
core::Status restart_application(std::string_view app_name);

}  // namespace mcp::client_restart
