// Projects: folders on the user's disk that the Hub knows by a name. The
// lookups other modules use (a project's root, the project that holds a
// path, paths given relative to a project) and what the sharing run asks of
// the projects index.
#pragma once

#include "core/result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace workspaces {

inline constexpr std::string_view kWorkspaceGoneText = "That workspace is no longer in Hub.";
inline constexpr std::string_view kProjectGoneText = "That project is no longer in Hub.";

// The project's root; kWorkspaceGoneText for an unknown id.
core::Result<std::filesystem::path> workspace_root(std::string_view workspace_id);
// The roots of all projects, in index order.
std::vector<std::filesystem::path> workspace_roots();
// The project's service project id; nothing when unknown or not linked.
std::optional<std::string> workspace_project(std::string_view workspace_id);
// The deepest project root holding the path, compared component by
// component without resolving links.
std::optional<std::filesystem::path> containing_root(const std::filesystem::path& path);
// The service project id of the project holding the folder (resolved first).
std::optional<std::string> project_of_folder(const std::filesystem::path& folder);
// Whether `root` holds `path` as whole components (a path holds itself).
bool path_inside(const std::filesystem::path& path, const std::filesystem::path& root);

// The canonical path of an existing file or folder inside the project.
core::Result<std::filesystem::path> existing_inside(const std::filesystem::path& root, std::string_view relative);
// The path of a new file with the extension inside the project.
core::Result<std::filesystem::path> workspace_target(const std::filesystem::path& root, std::string_view relative,
                                                     std::string_view extension);

// For the sharing run.
std::vector<std::pair<std::string, std::string>> unregistered();  // (id, name)
std::map<std::string, std::string> linked_projects();             // service id -> local id
core::Status link_project(std::string_view workspace_id, std::optional<std::string> project_id);
void set_name_from_backend(std::string_view workspace_id, std::string_view name);

}  // namespace workspaces
