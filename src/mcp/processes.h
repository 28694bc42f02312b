// What the adapter and the agent set-up need to know about other programs,
// answered on Linux from /proc and the search path:
//
//   parent_of / process_command   the chain of parent processes ("ps -o ppid=,comm=")
//   find_on_path                  the command's location ("which")
//   running_processes             the process table ("pgrep", "is running")
//   spawn_detached                a program started in a session of its own ("open")
//
// Nothing here runs a shell: programs are started from an argument vector.
#pragma once

#include "core/result.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mcp::processes {

namespace fs = std::filesystem;

// The running executable as the system reports it; absent when it cannot tell.
std::optional<fs::path> current_executable();

// The parent's process id, from /proc; absent when the process is gone.
std::optional<pid_t> parent_of(pid_t pid);

// How a process names its program: its first argument (which a program may
// set to its own title), else the kernel's short name; absent when the
// process is gone.
std::optional<std::string> process_command(pid_t pid);

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    // The kernel's short name (at most 15 bytes).
    std::string name;
    // The last component of the first argument, and of the executable file.
    std::string argv0_name;
    std::string exe_name;
    fs::path exe;
    std::vector<std::string> arguments;
};

// Every live process (ended ones not yet reaped left out), in the order
// /proc lists them.
std::vector<ProcessInfo> running_processes();

// The first executable regular file called `name` in the folders of PATH.
std::optional<fs::path> find_on_path(std::string_view name);

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts `program` with `arguments` (not counting the program itself) and
// exactly `environment`, as the leader of a new session, so it is detached
// from our terminal and outlives us; its standard streams are on /dev/null.
// The error is the system's text.
core::Result<pid_t> spawn_detached(const fs::path& program, const std::vector<std::string>& arguments,
                                   const Environment& environment);

// Without blocking: the raw wait status when the child has ended, nothing
// while it runs or when it cannot be asked.
std::optional<int> try_wait(pid_t child);

// Reaps the child whenever it ends, on a thread of its own, so a program we
// started and let go never lingers as a zombie.
void reap_when_done(pid_t child);

// "exit status: 3", "signal: 15 (SIGTERM)", "signal: 11 (SIGSEGV) (core dumped)".
std::string exit_status_text(int wait_status);

}  // namespace mcp::processes
