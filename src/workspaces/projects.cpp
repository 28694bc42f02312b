/*
 * Keeps the list of projects in the shared index and works out which project a folder or path
 * belongs to. Helpers that take an Index expect the caller to hold state::STATE(); the lookups by
 * id and the project commands lock it themselves, so calling one of those with the lock held would
 * deadlock. A command checks its input first, makes or resolves folders without the lock, then
 * locks, looks the project up again in the current index, edits it in place and calls save_index
 * before letting go.
 */
#include "workspaces/projects.h"

#include "core/json.h"
#include "core/text.h"
#include "paths/paths.h"
#include "pptx_preview/file_facts.h"
#include "slide_templates/lookup.h"
#include "workspaces/conversations.h"
#include "workspaces/state.h"

#include <algorithm>
#include <mutex>
#include <system_error>

namespace workspaces {
namespace fs = std::filesystem;

namespace {

// Texts with placeholders are filled through fmt::runtime, so the compiler does not match them
// against their arguments: changing the placeholders of one means changing its callers too.
constexpr std::string_view kNameTakenText = "There is already a project called \"{}\".";
constexpr std::string_view kCouldNotOpenText = "Could not open {}: {}";
constexpr std::string_view kNotAFolderText = "{} is not a folder.";
constexpr std::string_view kGiveNameText = "Give the project a name.";
constexpr std::string_view kFolderTakenText = "{} is already the folder of another project.";
constexpr std::string_view kNoHomeText = "Hub could not find your home folder; choose a folder instead.";
constexpr std::string_view kNotFullPathText = "Choose a full folder path.";
constexpr std::string_view kSharedNameText = "{} (shared)";
constexpr std::string_view kDocumentsFolder = "Documents";
constexpr std::string_view kNotInsideText = "{} is not a path inside this project.";
constexpr std::string_view kNoLongerInsideText = "{} is no longer in this project.";
constexpr std::string_view kFolderMissingText = "This project's folder is missing.";
constexpr std::string_view kOutsideText = "{} is not inside this project.";
// The first placeholder takes the path as given and the second the wanted extension, so for xlsx
// the advice ends in "Models/gdp.xlsx".
constexpr std::string_view kNoTargetText = "{}: give a path inside the workspace, like \"Models/gdp.{}\".";
constexpr std::string_view kWrongExtensionText = "{}: must be a .{} file.";

// The path's components without the empty one a trailing separator gives.
std::vector<fs::path> components(const fs::path& path) {
    // "/home/ana/" iterates as "/", "home", "ana" and an empty part; dropping the last makes it
    // equal to "/home/ana" and gives both a depth of three.
    std::vector<fs::path> parts;
    for (const fs::path& part : path) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// Compares spelling only, without touching the disk: two links to one folder differ here, which is
// why callers pass canonical paths.
bool same_path(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

Workspace* find_by_root(Index& index, const fs::path& root) {
    auto it = std::find_if(index.workspaces.begin(), index.workspaces.end(),
                           [&](const Workspace& w) { return same_path(w.root, root); });
    return it == index.workspaces.end() ? nullptr : &*it;
}

// A project that is not linked cannot match, because an empty optional is unequal to every string.
const Workspace* find_by_project(const Index& index, std::string_view project_id) {
    auto it = std::find_if(index.workspaces.begin(), index.workspaces.end(),
                           [&](const Workspace& w) { return w.project_id == project_id; });
    return it == index.workspaces.end() ? nullptr : &*it;
}

// skip_id leaves one project out of the comparison, so that a project's own current name does not
// stand in the way of renaming it or adding its folder again.
bool project_name_taken(const Index& index, std::string_view name, std::optional<std::string_view> skip_id) {
    return std::any_of(index.workspaces.begin(), index.workspaces.end(), [&](const Workspace& w) {
        return (!skip_id || w.id != *skip_id) && names_clash(w.name, name);
    });
}

// A control character: U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Works on decoded characters rather than bytes, since U+0080 to U+009F take two bytes in UTF-8: a
// U+0085 left by the sanitizer becomes a single "-", not two.
std::string replace_unsafe_characters(std::string_view name) {
    const std::string sanitized = slide_templates::sanitize_file_name(name);
    std::string out;
    for (std::size_t pos = 0; pos < sanitized.size();) {
        const core::Utf8Char c = core::decode_utf8(sanitized, pos);
        // A length of zero is treated as one byte that is copied unchanged, so the loop moves
        // forward on any input.
        const std::size_t length = c.length == 0 ? 1 : c.length;
        if (c.length != 0 && is_control(c.value)) {
            out += '-';
        } else {
            out.append(sanitized, pos, length);
        }
        pos += length;
    }
    return out;
}

// Only the ends are trimmed: "..v1.2." becomes "v1.2", and a text of nothing but dots becomes
// empty.
std::string_view trim_dots(std::string_view text) {
    while (!text.empty() && text.front() == '.') text.remove_prefix(1);
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text;
}

// fs::canonical needs the folder to exist, so a new folder has to be made before this is called.
// The resolved path is what gets stored as a root, which lets later lookups compare components
// alone.
core::Result<fs::path> canonical_folder(const fs::path& folder) {
    std::error_code error;
    fs::path canonical = fs::canonical(folder, error);
    if (error) return core::fail(fmt::runtime(kCouldNotOpenText), pptx_preview::path_text(folder), error.message());
    return canonical;
}

// The project as list_workspaces reports it, not as it is stored: whether the root exists is asked
// of the disk each time, and an error while asking counts as not there.
core::Json workspace_entry(const Workspace& workspace) {
    std::error_code error;
    core::Json entry = core::Json::object();
    entry["id"] = workspace.id;
    entry["name"] = workspace.name;
    entry["root"] = pptx_preview::path_text(workspace.root);
    entry["exists"] = fs::is_directory(workspace.root, error);
    entry["project_id"] = core::json_or_null(workspace.project_id);
    return entry;
}

// A missing name and one of only blanks both come back as nothing, so callers have a single case
// for "no name given".
std::optional<std::string> given_name(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    std::string normalized = normalize_name(*name);
    if (normalized.empty()) return std::nullopt;
    return normalized;
}

// The project at that root (found again under the lock, so a project added
// for the same folder meanwhile is not made twice) renamed, or a new one.
core::Result<Added> record_added(const std::optional<std::string>& name, const fs::path& root) {
    std::lock_guard lock(state::STATE());
    Index& index = index_mut();
    // A folder that is already a project keeps its id and is reported as not new. Its name changes
    // only when a different one was given, and renamed_project stays empty if the project is not
    // linked.
    if (Workspace* existing = find_by_root(index, root)) {
        Added added{existing->id, false, std::nullopt, existing->name};
        if (name && *name != existing->name) {
            existing->name = *name;
            added.name = *name;
            added.renamed_project = existing->project_id;
        }
        TRY(save_index(index));
        return added;
    }
    index.workspaces.push_back(new_workspace(name.value_or(folder_display_name(root)), root, std::nullopt));
    // The reference points into the vector, so it is good only until the next project is added or
    // removed.
    const Workspace& made = index.workspaces.back();
    Added added{made.id, true, std::nullopt, made.name};
    TRY(save_index(index));
    return added;
}

}  // namespace

// ---------------------------------------------------------------- names and folders

std::string normalize_name(std::string_view name) {
    // Trimming comes before cutting so that leading blanks do not use up any of the 80 characters.
    return std::string(core::first_characters(slide_templates::trim_text(name), kMaxProjectNameChars));
}

// " Budget" and "budget" clash, while "Über" and "über" count as two names.
bool names_clash(std::string_view a, std::string_view b) {
    return core::iequals_ascii(slide_templates::trim_text(a), slide_templates::trim_text(b));
}

// A root folder such as "/" has no last component, so it is shown by its whole path instead of an
// empty name.
std::string folder_display_name(const fs::path& folder) {
    const fs::path last = folder.filename();
    return last.empty() ? pptx_preview::path_text(folder) : pptx_preview::path_text(last);
}

core::Result<fs::path> projects_folder() {
    // The preferences are read at each call, so a newly chosen folder takes effect at once. The
    // folder is not checked or made here; callers pass the result to make_folder, which also makes
    // missing parents.
    if (auto chosen = load_prefs().projects_folder) return fs::path(*chosen);
    auto home = paths::user_home_dir();
    if (!home.ok()) return core::fail(std::string(kNoHomeText));
    return *home / kDocumentsFolder;
}

core::Result<fs::path> project_folder_in(std::string_view name) {
    // Dots are stripped after the first trim and blanks once more after that, because removing
    // dots can lay bare new blanks: ".. Plans ." becomes " Plans " and then "Plans". A name of
    // only dots ends up empty and gets the untitled name, so the result cannot be ".." and climb
    // out of the projects folder.
    const std::string replaced = replace_unsafe_characters(name);
    std::string_view trimmed = slide_templates::trim_text(replaced);
    trimmed = slide_templates::trim_text(trim_dots(trimmed));
    const std::string folder_name =
        trimmed.empty() ? std::string(kUntitledProject) : std::string(core::first_characters(trimmed, kMaxProjectNameChars));
    return TRY(projects_folder()) / folder_name;
}

// Judges the text alone and leaves the disk untouched: "a/../b" is refused even though it would
// stay inside, and "a/./b" passes. Links are not seen here, which is why existing_inside compares
// the resolved paths as well.
bool is_plain_relative(std::string_view relative) {
    const std::string_view trimmed = slide_templates::trim_text(relative);
    if (trimmed.empty()) return false;
    const fs::path path(trimmed);
    // has_root_path catches more than is_absolute: on Windows "C:x" and "\x" are not absolute, yet
    // joining one to the project's root would drop part or all of that root.
    if (path.has_root_path()) return false;
    bool first = true;
    for (const fs::path& part : path) {
        if (part == "..") return false;
        if (first && part == ".") return false;
        first = false;
    }
    return true;
}

// ---------------------------------------------------------------- lookups

Workspace new_workspace(std::string name, fs::path root, std::optional<std::string> project_id) {
    // The name is taken as it is; trimming it and checking it for clashes is up to the caller.
    Workspace workspace;
    workspace.id = new_id();
    workspace.name = std::move(name);
    workspace.root = std::move(root);
    workspace.added_at_ms = now_ms();
    workspace.project_id = std::move(project_id);
    return workspace;
}

// The pointer leads into index.workspaces, so it must not be used after the lock is released or
// after a project has been added or erased.
Workspace* find_workspace(Index& index, std::string_view workspace_id) {
    auto it = std::find_if(index.workspaces.begin(), index.workspaces.end(),
                           [&](const Workspace& w) { return w.id == workspace_id; });
    return it == index.workspaces.end() ? nullptr : &*it;
}

// Projects can be nested. With roots "/w" (two components) and "/w/models" (three), the path
// "/w/models/gdp.xlsx" goes to "/w/models" whichever of them comes first in the index.
const Workspace* deepest_holder(const Index& index, const fs::path& path) {
    const Workspace* best = nullptr;
    std::size_t best_depth = 0;
    for (const Workspace& workspace : index.workspaces) {
        if (!path_inside(path, workspace.root)) continue;
        const std::size_t depth = components(workspace.root).size();
        if (!best || depth > best_depth) {
            best = &workspace;
            best_depth = depth;
        }
    }
    return best;
}

// "/w/a/b" below "/w" gives "a/b", and the root itself gives an empty path.
fs::path path_below(const fs::path& path, const fs::path& root) {
    if (!path_inside(path, root)) return path;
    const std::vector<fs::path> inner = components(path);
    fs::path below;
    for (std::size_t i = components(root).size(); i < inner.size(); ++i) below /= inner[i];
    return below;
}

bool path_inside(const fs::path& path, const fs::path& root) {
    // Comparing components keeps "/w/plan" from holding "/w/planning/a", which a comparison of
    // text prefixes would allow.
    const std::vector<fs::path> inner = components(path);
    const std::vector<fs::path> outer = components(root);
    // An empty root would otherwise hold every path. The size test also has to come before
    // std::equal, which reads as many parts of the path as the root has.
    if (outer.empty() || outer.size() > inner.size()) return false;
    return std::equal(outer.begin(), outer.end(), inner.begin());
}

// Returns a copy, which stays usable after the lock is released. Whether the folder still exists
// is not checked.
core::Result<fs::path> workspace_root(std::string_view workspace_id) {
    std::lock_guard lock(state::STATE());
    if (const Workspace* workspace = find_workspace(index_mut(), workspace_id)) return workspace->root;
    return core::fail(std::string(kWorkspaceGoneText));
}

std::vector<fs::path> workspace_roots() {
    std::lock_guard lock(state::STATE());
    std::vector<fs::path> roots;
    for (const Workspace& workspace : index_mut().workspaces) roots.push_back(workspace.root);
    return roots;
}

std::optional<std::string> workspace_project(std::string_view workspace_id) {
    std::lock_guard lock(state::STATE());
    if (const Workspace* workspace = find_workspace(index_mut(), workspace_id)) return workspace->project_id;
    return std::nullopt;
}

std::optional<fs::path> containing_root(const fs::path& path) {
    // Roots are recorded in canonical form, so a path that reaches a project through a link is not
    // matched unless the caller resolves it first.
    std::lock_guard lock(state::STATE());
    if (const Workspace* workspace = deepest_holder(index_mut(), path)) return workspace->root;
    return std::nullopt;
}

std::optional<std::string> project_of_folder(const fs::path& folder) {
    std::error_code error;
    // Resolving reads the disk, so it is done before the lock is taken; a folder that does not
    // resolve belongs to no project.
    const fs::path canonical = fs::canonical(folder, error);
    if (error) return std::nullopt;
    std::lock_guard lock(state::STATE());
    // The deepest project decides alone: if it is not linked the answer is nothing, even when a
    // project further out is linked.
    if (const Workspace* workspace = deepest_holder(index_mut(), canonical)) return workspace->project_id;
    return std::nullopt;
}

core::Result<fs::path> existing_inside(const fs::path& root, std::string_view relative) {
    if (!is_plain_relative(relative)) return core::fail(fmt::runtime(kNotInsideText), relative);
    std::error_code error;
    // Resolving follows links, so an entry "data" that links to "/mnt/x" becomes "/mnt/x" here and
    // is refused by the path_inside check below, although its text looked like a plain relative
    // path.
    const fs::path target = fs::canonical(root / fs::path(slide_templates::trim_text(relative)), error);
    if (error) return core::fail(fmt::runtime(kNoLongerInsideText), relative);
    // The root is resolved as well, because comparing a resolved target with a root that still
    // contains a link would refuse entries that are inside.
    const fs::path canonical_root = fs::canonical(root, error);
    if (error) return core::fail(std::string(kFolderMissingText));
    if (!path_inside(target, canonical_root)) return core::fail(fmt::runtime(kOutsideText), relative);
    return target;
}

core::Result<fs::path> workspace_target(const fs::path& root, std::string_view relative, std::string_view extension) {
    if (!is_plain_relative(relative)) return core::fail(fmt::runtime(kNoTargetText), relative, extension);
    // The target is joined but not resolved, since the file need not exist yet and fs::canonical
    // would fail on it.
    fs::path target = root / fs::path(slide_templates::trim_text(relative));
    // For xlsx, "Models/gdp" becomes "Models/gdp.xlsx". A dot in the name counts as an extension:
    // "gdp.v2" gets nothing added and is refused below.
    if (!target.has_extension()) target += "." + std::string(extension);
    const std::string given = target.extension().string().substr(1);
    // Case is ignored, so "gdp.XLSX" is accepted and keeps its spelling.
    if (!core::iequals_ascii(given, extension)) return core::fail(fmt::runtime(kWrongExtensionText), relative, extension);
    return target;
}

// ---------------------------------------------------------------- the project commands' work

core::Result<std::optional<Added>> add_workspace(const AddRequest& request, const FolderPicker& pick_folder) {
    const std::optional<std::string> name = given_name(request.name);
    // Checked before any folder is made, so a refused name does not leave an empty folder behind.
    // The same check runs again below, once the folder is known.
    if (request.create && name) {
        std::lock_guard lock(state::STATE());
        if (project_name_taken(index_mut(), *name, std::nullopt)) return core::fail(fmt::runtime(kNameTakenText), *name);
    }
    const std::string root_given = request.root.value_or("");
    const std::string_view root_text = slide_templates::trim_text(root_given);
    fs::path folder;
    // A given root wins over the create flag and is not made: if it does not exist,
    // canonical_folder reports the error.
    if (!root_text.empty()) {
        folder = fs::path(root_text);
    } else if (request.create) {
        // Without a name this is the untitled folder. make_folder accepts a folder that is already
        // there, and record_added then finds any project recorded for it.
        folder = TRY(project_folder_in(name.value_or("")));
        TRY(make_folder(folder));
    } else {
        // The dialog can stay open for long, so it runs without the lock. A missing picker counts
        // as a cancel, and a cancel is a success without a value, not an error.
        std::optional<fs::path> picked = pick_folder ? pick_folder() : std::nullopt;
        if (!picked) return std::optional<Added>();
        folder = std::move(*picked);
    }
    const fs::path root = TRY(canonical_folder(folder));
    std::error_code error;
    if (!fs::is_directory(root, error)) return core::fail(fmt::runtime(kNotAFolderText), pptx_preview::path_text(root));
    if (name) {
        std::lock_guard lock(state::STATE());
        Index& index = index_mut();
        const Workspace* existing = find_by_root(index, root);
        // Adding a known folder again under its own name is allowed; giving it the name of another
        // project is not.
        const std::optional<std::string_view> skip =
            existing ? std::optional<std::string_view>(existing->id) : std::nullopt;
        if (project_name_taken(index, *name, skip)) return core::fail(fmt::runtime(kNameTakenText), *name);
    }
    return std::optional<Added>(TRY(record_added(name, root)));
}

// The whole answer is built under one lock, so projects and conversations come from the same state
// of the index. Conversations have the same form as in the stored file, while projects use
// workspace_entry, which leaves out their Google files and the time they were added.
core::Json list_workspaces() {
    std::lock_guard lock(state::STATE());
    const Index& index = index_mut();
    core::Json out = core::Json::object();
    out["workspaces"] = core::Json::array();
    for (const Workspace& workspace : index.workspaces) out["workspaces"].push_back(workspace_entry(workspace));
    out["conversations"] = core::Json::array();
    for (const ConversationSummary& summary : index.conversations) {
        out["conversations"].push_back(summary_json(summary));
    }
    return out;
}

core::Result<std::optional<std::string>> rename_workspace(std::string_view workspace_id, std::string_view name) {
    const std::string normalized = normalize_name(name);
    if (normalized.empty()) return core::fail(std::string(kGiveNameText));
    std::lock_guard lock(state::STATE());
    Index& index = index_mut();
    // The project's own id is skipped, so changing only the case, "budget" to "Budget", goes
    // through. Only the name in the index changes; the folder on disk keeps its own.
    if (project_name_taken(index, normalized, workspace_id)) return core::fail(fmt::runtime(kNameTakenText), normalized);
    Workspace* workspace = find_workspace(index, workspace_id);
    if (!workspace) return core::fail(std::string(kProjectGoneText));
    workspace->name = normalized;
    const std::optional<std::string> project_id = workspace->project_id;
    TRY(save_index(index));
    return project_id;
}

core::Result<std::optional<std::string>> remove_workspace(std::string_view workspace_id) {
    std::optional<std::string> project_id;
    std::vector<std::string> removed_conversations;
    {
        std::lock_guard lock(state::STATE());
        Index& index = index_mut();
        // Copied before the erase below, which ends the life of the project it points to. An
        // unknown id is not an error: the answer is then simply nothing.
        if (const Workspace* workspace = find_workspace(index, workspace_id)) project_id = workspace->project_id;
        std::erase_if(index.workspaces, [&](const Workspace& w) { return w.id == workspace_id; });
        // The predicate runs once for each conversation, so it can collect the ids of those it
        // removes along the way.
        std::erase_if(index.conversations, [&](const ConversationSummary& c) {
            if (c.workspace_id != workspace_id) return false;
            removed_conversations.push_back(c.id);
            return true;
        });
        // If saving fails the function returns here, before any conversation file is deleted, so
        // the index on disk does not name files that are gone.
        TRY(save_index(index));
    }
    // The conversations' files go once the index no longer names them; the
    // project's own folder is the user's and is never touched.
    for (const std::string& id : removed_conversations) {
        // A file that cannot be removed is left behind without an error, since the index no longer
        // refers to it.
        if (auto file = conversation_path(id); file.ok()) {
            std::error_code ignored;
            fs::remove(*file, ignored);
        }
    }
    return project_id;
}

core::Result<std::string> open_shared_project(std::string_view project_id, std::string_view name,
                                              const std::optional<std::string>& root) {
    {
        // A first look, so that a project adopted earlier is answered without making a folder. The
        // lock is released afterwards for the disk work, hence the second look below.
        std::lock_guard lock(state::STATE());
        if (const Workspace* adopted = find_by_project(index_mut(), project_id)) return adopted->id;
    }
    const std::string root_given = root.value_or("");
    const std::string_view root_text = slide_templates::trim_text(root_given);
    const fs::path folder = root_text.empty() ? TRY(project_folder_in(name)) : fs::path(root_text);
    TRY(make_folder(folder));
    const fs::path canonical = TRY(canonical_folder(folder));

    std::lock_guard lock(state::STATE());
    Index& index = index_mut();
    // Adopted meanwhile by another call: that project is the answer.
    if (const Workspace* adopted = find_by_project(index, project_id)) return adopted->id;
    Workspace* existing = find_by_root(index, canonical);
    // A local project that is not linked yet can take on the shared one. One that is linked
    // already is refused, because a project holds a single service project id.
    if (existing && existing->project_id) return core::fail(fmt::runtime(kFolderTakenText), pptx_preview::path_text(canonical));
    std::string local_name = normalize_name(name);
    if (local_name.empty()) local_name = folder_display_name(canonical);
    // If "Budget" is taken, the new entry is called "Budget (shared)". The folder was chosen from
    // the original name and does not change.
    if (project_name_taken(index, local_name, std::nullopt)) {
        local_name = fmt::format(fmt::runtime(kSharedNameText), local_name);
    }
    std::string id;
    // An existing project keeps its id and its local name, and only gains the link.
    if (existing) {
        existing->project_id = std::string(project_id);
        id = existing->id;
    } else {
        index.workspaces.push_back(new_workspace(local_name, canonical, std::string(project_id)));
        id = index.workspaces.back().id;
    }
    TRY(save_index(index));
    return id;
}

core::Result<core::Json> projects_folder_state() {
    const fs::path folder = TRY(projects_folder());
    core::Json out = core::Json::object();
    out["path"] = pptx_preview::path_text(folder);
    out["custom"] = load_prefs().projects_folder.has_value();
    return out;
}

core::Result<core::Json> set_projects_folder(const std::optional<std::string>& path) {
    const std::string given = path.value_or("");
    const std::string_view trimmed = slide_templates::trim_text(given);
    // Starts from empty preferences, so a missing or blank path saves no folder at all and brings
    // the default back.
    Prefs prefs;
    if (!trimmed.empty()) {
        // A relative path would depend on the directory the process happens to run in. The folder
        // is made before the preference is saved, so one that cannot be created is not remembered.
        if (!fs::path(trimmed).is_absolute()) return core::fail(std::string(kNotFullPathText));
        TRY(make_folder(fs::path(trimmed)));
        prefs.projects_folder = std::string(trimmed);
    }
    TRY(save_prefs(prefs));
    return projects_folder_state();
}

// ---------------------------------------------------------------- for the sharing run

std::vector<std::pair<std::string, std::string>> unregistered() {
    std::lock_guard lock(state::STATE());
    std::vector<std::pair<std::string, std::string>> out;
    for (const Workspace& workspace : index_mut().workspaces) {
        if (!workspace.project_id) out.emplace_back(workspace.id, workspace.name);
    }
    return out;
}

std::map<std::string, std::string> linked_projects() {
    std::lock_guard lock(state::STATE());
    std::map<std::string, std::string> out;
    for (const Workspace& workspace : index_mut().workspaces) {
        // emplace keeps the first entry, so if two projects carried the same service id the
        // earlier one in the index would be returned.
        if (workspace.project_id) out.emplace(*workspace.project_id, workspace.id);
    }
    return out;
}

core::Status link_project(std::string_view workspace_id, std::optional<std::string> project_id) {
    std::lock_guard lock(state::STATE());
    Index& index = index_mut();
    Workspace* workspace = find_workspace(index, workspace_id);
    if (!workspace) return core::fail(std::string(kProjectGoneText));
    // Passing nothing unlinks the project, after which unregistered() lists it again.
    workspace->project_id = std::move(project_id);
    return save_index(index);
}

void set_name_from_backend(std::string_view workspace_id, std::string_view name) {
    const std::string normalized = normalize_name(name);
    if (normalized.empty()) return;
    std::lock_guard lock(state::STATE());
    Index& index = index_mut();
    Workspace* workspace = find_workspace(index, workspace_id);
    // An unchanged name returns before save_index, so repeated passes of the sharing run do not
    // rewrite the file.
    if (!workspace || workspace->name == normalized) return;
    workspace->name = normalized;
    // There is no caller to tell about a failed save; the name stays changed in memory and goes
    // out with the next save that succeeds.
    static_cast<void>(save_index(index));
}

}  // namespace workspaces
