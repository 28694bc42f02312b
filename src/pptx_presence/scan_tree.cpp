// The walk of one of PowerPoint's add-in folders.
//
// The folders hold one subfolder per add-in PowerPoint has seen, with the
// add-in's manifest and, beside it, its cached pages, scripts and saved
// states, which can run to thousands of files. Only the manifests say which
// add-in a folder is, so the walk reads files only in folders that hold
// manifests and never enters the page caches at all.
#include "core/files.h"
#include "core/text.h"
#include "pptx_presence/pptx_presence.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

namespace pptx_presence {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 6> kFoldersNotEntered{
    "html", "tokens", "extendedmanifestresources", "javascript", "appstates", "resources",
};
// The macOS Finder's folder-settings file, found everywhere.
constexpr std::string_view kFinderFile = ".ds_store";

std::string lower_name(const fs::path& path) { return core::ascii_lower(core::to_utf8_lossy(path.filename().native())); }

bool holds_an_id(std::string_view lowered, std::span<const std::string> ids) {
    return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return lowered.find(id) != std::string_view::npos; });
}

bool manifest_names_an_id(const fs::path& file, std::span<const std::string> ids) {
    // Refused when it is empty, grew past the limit, or is no longer a
    // plain file by the time it is opened.
    auto text = core::read_bounded_file(file, kLargestManifestBytes);
    if (!text.ok() || text->empty()) return false;
    return holds_an_id(core::ascii_lower(*text), ids);
}

bool is_manifest_folder(const fs::path& folder) {
    // A root written with a final "/" still names its folder.
    const std::string name = lower_name(folder.has_filename() ? folder : folder.parent_path());
    return name == "manifests" || name == "wef";
}

bool is_entered(std::string_view lowered_name) {
    return std::find(kFoldersNotEntered.begin(), kFoldersNotEntered.end(), lowered_name) == kFoldersNotEntered.end();
}

}  // namespace

bool scan_tree(const fs::path& root, std::span<const std::string> ids) {
    std::error_code error;
    if (!fs::is_directory(root, error)) return false;

    std::vector<std::pair<fs::path, int>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [folder, depth] = std::move(stack.back());
        stack.pop_back();
        if (depth > kDeepestListedFolder) continue;
        const bool manifests = is_manifest_folder(folder);

        fs::directory_iterator entries(folder, error);
        for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
            const fs::path& path = entries->path();
            const std::string name = lower_name(path);
            if (name == kFinderFile) continue;
            if (manifests && holds_an_id(name, ids)) return true;

            std::error_code type_error;
            const fs::file_status status = entries->symlink_status(type_error);
            if (type_error) continue;
            if (fs::is_directory(status)) {
                if (is_entered(name)) stack.emplace_back(path, depth + 1);
            } else if (manifests && fs::is_regular_file(status) && manifest_names_an_id(path, ids)) {
                return true;
            }
        }
        // A folder that cannot be listed, or stops listing midway, gives
        // what it gave; the walk goes on with the others.
        error.clear();
    }
    return false;
}

}  // namespace pptx_presence
