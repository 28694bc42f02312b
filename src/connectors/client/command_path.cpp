// Where a connector's program is looked for. An app started from the desktop
// inherits a short PATH, so the usual folders of user-installed tools are
// added behind the Hub's own entries.
#include "connectors/client/client.h"
#include "core/env.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace connectors::client {

namespace {

std::vector<std::string> split_at_colons(std::string_view text) {
    std::vector<std::string> entries;
    while (true) {
        const auto colon = text.find(':');
        entries.emplace_back(text.substr(0, colon));
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    return entries;
}

}  // namespace

std::string login_path() {
    const std::string path = core::env_var("PATH").value_or("");
    const std::string home = core::env_var("HOME").value_or("");
    // An unset or empty PATH contributes no entry: an empty entry would mean
    // "the current folder" and put it first in the search.
    std::vector<std::string> entries;
    if (!path.empty()) entries = split_at_colons(path);
    const std::array<std::string, 7> extra{home + "/.local/bin", home + "/.cargo/bin", home + "/.volta/bin",
                                           "/opt/homebrew/bin",  "/usr/local/bin",     "/usr/bin",
                                           "/bin"};
    for (const auto& folder : extra) {
        if (std::find(entries.begin(), entries.end(), folder) == entries.end()) entries.push_back(folder);
    }
    std::string joined;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) joined += ':';
        joined += entries[i];
    }
    return joined;
}

std::string resolve_command(std::string_view command) {
    if (command.find_first_of("/\\") != std::string_view::npos) return std::string(command);
    for (const auto& entry : split_at_colons(login_path())) {
        const std::filesystem::path candidate = std::filesystem::path(entry) / std::string(command);
        std::error_code ignored;
        if (std::filesystem::is_regular_file(candidate, ignored)) return candidate.string();
    }
    return std::string(command);
}

}  // namespace connectors::client
