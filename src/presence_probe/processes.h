// Which programs are running, read from the process list under /proc: the
// stand-in for `pgrep -x` that the presence probes ask on a Mac.
#pragma once

#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace presence_probe {

// The names the running processes go by. A process counts under its short
// name (the kernel's "comm", which is cut at 15 bytes) and under the file
// name of its first argument, so that a long name such as
// "Microsoft PowerPoint" is found whole. Processes that end during the walk,
// or whose files cannot be read, are passed over; an unreadable `proc_root`
// gives no names.
std::set<std::string> running_process_names(const std::filesystem::path& proc_root);

// True when any of `names` is one of the running names, compared exactly.
bool any_running(const std::set<std::string>& running, std::span<const std::string_view> names);

}  // namespace presence_probe
