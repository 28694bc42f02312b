#include "mcp/connect_config.h"

#include "core/files.h"
#include "core/json.h"
#include "mcp/json_text.h"
#include "mcp/processes.h"
#include "crypto/crypto.h"
#include "paths/paths.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace mcp::connect_config {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoHome = "neither HOME nor USERPROFILE is set.";
constexpr const char* kCreateFailed = "Could not create {}: {}";
constexpr const char* kBinaryMissing = "Binary not found at {}. Install {} first.";
constexpr const char* kSymlinkFailed = "symlink {} \u2192 {} failed: {}";
constexpr const char* kNotALink = "{} exists and is not a link; move it away and try again";
constexpr const char* kLinked = "Linked {} \u2192 {}\nAdd ~/.local/bin to PATH if needed, then use \"command\": \"{}\".";

}  // namespace

std::vector<fs::path> installed_binary_candidates() {
    const auto home = paths::user_home_dir();
    if (!home.ok()) return {};
    return {*home / ".local" / "bin" / paths::kBrandWord};
}

bool in_build_tree(const fs::path& executable) {
    std::error_code ec;
    for (fs::path folder = executable.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (fs::exists(folder / "CMakeCache.txt", ec)) return true;
        if (folder == folder.root_path()) break;
    }
    return false;
}

InstalledBinary find_installed_binary() {
    InstalledBinary result;
    std::error_code ec;
    if (auto self = processes::current_executable()) {
        result.searched.push_back(fmt::format("this executable ({})", self->string()));
        if (fs::is_regular_file(*self, ec) && !in_build_tree(*self)) {
            result.found = std::move(*self);
            return result;
        }
    }
    result.searched.push_back(fmt::format("{} on PATH", paths::kBrandWord));
    if (auto on_path = processes::find_on_path(paths::kBrandWord)) {
        result.found = std::move(*on_path);
        return result;
    }
    for (const auto& link : installed_binary_candidates()) {
        result.searched.push_back(link.string());
        if (fs::exists(link, ec)) {
            result.found = link;
            return result;
        }
    }
    return result;
}

fs::path recommended_binary_path() {
    if (auto self = processes::current_executable()) return std::move(*self);
    const auto candidates = installed_binary_candidates();
    for (const auto& candidate : candidates) {
        std::error_code ec;
        if (fs::exists(candidate, ec)) return candidate;
    }
    return candidates.empty() ? fs::path(paths::kBrandWord) : candidates.front();
}

std::string mcp_json_snippet(std::string_view command) {
    const core::Json snippet{
        {"mcpServers",
         {{paths::kBrandWord, {{"args", core::Json::array({"--mcp"})}, {"command", command}, {"type", "stdio"}}}}}};
    return to_sorted_pretty_json(snippet) + "\n";
}

core::Result<std::string> install_cli_symlink() { return install_cli_symlink(recommended_binary_path()); }

core::Result<std::string> install_cli_symlink(const fs::path& target) {
    const auto home = paths::user_home_dir();
    if (!home.ok()) return core::fail(kNoHome);
    const fs::path folder = *home / ".local" / "bin";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return core::fail(kCreateFailed, folder.string(), ec.message());
    if (!fs::exists(target, ec)) return core::fail(kBinaryMissing, target.string(), paths::kProductName);

    const fs::path link = folder / paths::kBrandWord;
    // Only a link of ours may be replaced: a real file there is somebody's.
    struct stat existing{};
    if (::lstat(link.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        return core::fail(kNotALink, link.string());
    }

    // Made under a fresh name and renamed over the old link, so the command
    // never goes missing in between.
    const fs::path fresh = folder / ("." + std::string(paths::kBrandWord) + ".link-" + crypto::uuid_v4());
    if (::symlink(target.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), link.c_str()) != 0) {
        const int err = errno;
        ::unlink(fresh.c_str());
        return core::fail(kSymlinkFailed, link.string(), target.string(), core::os_error_text(err));
    }
    return fmt::format(kLinked, link.string(), target.string(), paths::kBrandWord);
}

}  // namespace mcp::connect_config
