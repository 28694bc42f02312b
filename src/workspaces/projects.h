// Projects: folders on the user's disk that the Hub knows by a name. The
// lookups other modules use (a project's root, the project that holds a
// path, paths given relative to a project) and what the sharing run asks of
// the projects index.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "workspaces/state.h"

#include <cstddef>
#include <filesystem>
#include <functional>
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

// With state::STATE() held: the project with the deepest root holding the
// path (component by component, links not resolved), or null.
struct Index;
struct Workspace;
const Workspace* deepest_holder(const Index& index, const std::filesystem::path& path);
// With state::STATE() held: the project with that id, or null.
Workspace* find_workspace(Index& index, std::string_view workspace_id);
// A new project (new id, added now), not yet in the index.
Workspace new_workspace(std::string name, std::filesystem::path root, std::optional<std::string> project_id);
// The path with the root's components taken off its front; the whole path
// when the root does not hold it.
std::filesystem::path path_below(const std::filesystem::path& path, const std::filesystem::path& root);

// ---------------------------------------------------------------- names and folders

inline constexpr std::size_t kMaxProjectNameChars = 80;
inline constexpr std::string_view kUntitledProject = "Untitled project";

// Trimmed and cut to its first 80 characters.
std::string normalize_name(std::string_view name);
// Equal after trimming, ignoring the case of ASCII letters only.
bool names_clash(std::string_view a, std::string_view b);
// The folder's last component, or the whole path when it has none.
std::string folder_display_name(const std::filesystem::path& folder);
// Where new project folders go: the chosen folder, else ~/Documents.
core::Result<std::filesystem::path> projects_folder();
// The folder a new project of that name gets inside projects_folder().
core::Result<std::filesystem::path> project_folder_in(std::string_view name);
// Not empty, not absolute, ordinary components only (no ".." anywhere, no
// "." at the start), after trimming.
bool is_plain_relative(std::string_view relative);

// ---------------------------------------------------------------- the project commands' work

struct AddRequest {
    std::optional<std::string> name;
    std::optional<std::string> root;
    bool create = false;
};
struct Added {
    std::string id;
    bool is_new = false;  // a new project, which the service should hear of
    // The service project of an existing linked project that took a new
    // name: the service hears of that name, or its next pass would bring
    // the old one back.
    std::optional<std::string> renamed_project;
    std::string name;
};
// Asks the user for a folder; nothing when they cancel.
using FolderPicker = std::function<std::optional<std::filesystem::path>()>;

// Nothing when the user cancelled the folder dialog.
core::Result<std::optional<Added>> add_workspace(const AddRequest& request, const FolderPicker& pick_folder);
// {"workspaces": [{"id", "name", "root", "exists", "project_id"}], "conversations": [...]}.
core::Json list_workspaces();
// The service project id of the renamed or removed project, when it is linked.
core::Result<std::optional<std::string>> rename_workspace(std::string_view workspace_id, std::string_view name);
core::Result<std::optional<std::string>> remove_workspace(std::string_view workspace_id);
// The local id of the service's project, adopted into a folder of its own.
core::Result<std::string> open_shared_project(std::string_view project_id, std::string_view name,
                                              const std::optional<std::string>& root);
// {"path", "custom"}.
core::Result<core::Json> projects_folder_state();
core::Result<core::Json> set_projects_folder(const std::optional<std::string>& path);

// For the sharing run.
std::vector<std::pair<std::string, std::string>> unregistered();  // (id, name)
std::map<std::string, std::string> linked_projects();             // service id -> local id
core::Status link_project(std::string_view workspace_id, std::optional<std::string> project_id);
void set_name_from_backend(std::string_view workspace_id, std::string_view name);

}  // namespace workspaces
