/*
 * Collects names by walking the numbered folders of the process root and reading two small files
 * in each; any_running then looks names up in that set. File errors become empty names, which are
 * dropped.
 */
#include "presence_probe/processes.h"

#include "core/files.h"

#include <algorithm>
#include <system_error>

namespace presence_probe {
namespace {

bool is_process_folder(const std::filesystem::path& entry) {
    const std::string name = entry.filename().string();
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "comm" ends with a line feed.
std::string short_name(const std::filesystem::path& process) {
    std::string name = core::read_file_bytes(process / "comm").value_or(std::string());
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// "cmdline" holds the arguments, each ended by a NUL; kernel threads have none.
std::string program_file_name(const std::filesystem::path& process) {
    const std::string arguments = core::read_file_bytes(process / "cmdline").value_or(std::string());
    // Without a NUL the search finds nothing and min takes the whole text. "/usr/bin/foo" gives
    // "foo".
    const std::string_view program(arguments.data(), std::min(arguments.find('\0'), arguments.size()));
    const auto slash = program.rfind('/');
    return std::string(slash == std::string_view::npos ? program : program.substr(slash + 1));
}

}  // namespace

std::set<std::string> running_process_names(const std::filesystem::path& proc_root) {
    std::set<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(proc_root, error);
    // The error_code forms keep the walk from throwing. An error ends the loop, and names gathered
    // so far are still returned.
    for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
        const auto& process = entries->path();
        if (!is_process_folder(process)) continue;
        // The set merges the two names when they are equal.
        for (std::string name : {short_name(process), program_file_name(process)}) {
            if (!name.empty()) names.insert(std::move(name));
        }
    }
    return names;
}

bool any_running(const std::set<std::string>& running, std::span<const std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view name) { return running.contains(std::string(name)); });
}

}  // namespace presence_probe
