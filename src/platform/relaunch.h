// Starting the program again: what a relaunch does once the shell's loop has
// ended (HeadlessShellOptions::relaunch_hook).
//
// A relaunch replaces the process image (execv) with a new run of the same
// executable and the same arguments, so the new run keeps the process id,
// the environment and the working folder. Descriptors opened with O_CLOEXEC
// (the single-instance lock and socket among them) close on the way, so the
// new run takes the single-instance lock afresh.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The arguments this process was started with, the program name first
// (read from /proc/self/cmdline, so they are the original ones whatever the
// program did with argv since).
core::Result<std::vector<std::string>> own_arguments();

// The executable of this process (/proc/self/exe resolved).
core::Result<std::filesystem::path> own_executable();

// Replaces the process with `executable` run with `args` (args[0] is the
// program name). Returns only when that fails, with the reason.
core::Result<void> exec_program(const std::filesystem::path& executable, const std::vector<std::string>& args);

// A relaunch hook for this process as it was started. Call it at start-up:
// the executable's path is taken now, so that after a self-update the new
// program at that path is the one started. A failed exec is logged and the
// process then ends as a normal exit would.
core::Result<std::function<void()>> reexec_self_hook();

}  // namespace platform
