/*
 * Holds the module's state for the whole process and carries it between memory and two JSON files
 * in the application-data folder. index_mut loads the index on first use and is called with
 * STATE() held; callers edit what it returns and then save it. A save has two steps:
 * snapshot_index turns the index into numbered text under STATE(), and write_index_snapshot writes
 * that text under a lock of its own, so the two can also be done apart. Preferences are not cached
 * but read from their file at each load_prefs.
 */
#include "workspaces/state.h"

#include "core/clock.h"
#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "paths/paths.h"
#include "pptx_file/write_atomic.h"
#include "pptx_preview/file_facts.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>

namespace workspaces {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTag = "workspaces";
constexpr std::string_view kDamagedIndexName = "workspaces.damaged-{}.json";
constexpr std::string_view kKeptAsideText = "kept the unreadable {} aside as {}";
constexpr std::string_view kNotKeptAsideText = "could not keep the unreadable {} aside: {}";
constexpr std::string_view kDamagedNameTakenText = "{} is already there";

// The largest index and preferences file read; a real index of thousands of
// projects and conversations takes a few megabytes.
constexpr std::uint64_t kMaxIndexBytes = std::uint64_t{64} * 1024 * 1024;
constexpr std::uint64_t kMaxPrefsBytes = std::uint64_t{1} * 1024 * 1024;

// Set when the loaded index came from a file that reads but does not parse:
// that file is renamed aside before the first save replaces it, so a fault
// of ours or a stray edit never costs the user their projects.
bool& index_file_damaged() {
    // Read and changed with STATE() held, like the read failure below.
    static bool damaged = false;
    return damaged;
}

// Set when something is at the index's path that could not be read at all
// (a folder, a FIFO, too many open files): what it holds is unknown, so it
// is neither replaced nor moved, every save fails with this reason, and the
// next use of the index reads it again.
std::optional<std::string>& index_read_failure() {
    static std::optional<std::string> failure;
    return failure;
}

// The application-data folder, made when missing.
core::Result<fs::path> made_app_data_folder() {
    fs::path folder = TRY(app_data_folder());
    TRY(make_folder(folder));
    return folder;
}

bool something_at(const fs::path& file) {
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // something there.
    std::error_code error;
    const auto status = fs::symlink_status(file, error);
    // An error other than "not there" (a folder we may not search) still
    // means a file we could not read may be there.
    if (error) return error != std::errc::no_such_file_or_directory;
    return status.type() != fs::file_type::not_found;
}

Index load_index() {
    // Both marks describe the latest load only, so a retry that succeeds clears an earlier failure
    // and lets saves through again.
    index_read_failure().reset();
    index_file_damaged() = false;
    auto folder = paths::app_data_dir();
    // Without an application-data folder the index starts empty and no failure is noted here; a
    // save meets the same missing folder and reports it then.
    if (!folder.ok()) return {};
    const fs::path file = *folder / kIndexFile;
    auto text = core::read_own_file(file, kMaxIndexBytes);
    if (!text.ok()) {
        core::log_line(kTag, "{}", text.error());
        index_read_failure() = text.error();
        return {};
    }
    // No text and no error is the ordinary first start: the index is empty, no mark is set and the
    // first save creates the file.
    if (!*text) return {};
    auto index = parse_index(**text);
    if (index.ok()) return std::move(index).value();
    core::log_line(kTag, "{} is unreadable and is kept aside at the next save: {}", file.string(), index.error());
    index_file_damaged() = true;
    return {};
}

core::Status keep_damaged_aside(const fs::path& folder) {
    const fs::path file = folder / kIndexFile;
    // The name carries the time in seconds: at second 1000 it is "workspaces.damaged-1000.json". A
    // file already there is not replaced; the save fails, the damaged mark stays set and a later
    // save tries again under a later name.
    const fs::path aside = folder / fmt::format(fmt::runtime(kDamagedIndexName), core::unix_seconds_now());
    auto moved = pptx_file::rename_without_replacing(file, aside);
    if (!moved.ok()) {
        core::log_line(kTag, fmt::runtime(kNotKeptAsideText), file.string(), moved.error());
        return moved.take_error();
    }
    if (!*moved) {
        const std::string reason = fmt::format(fmt::runtime(kDamagedNameTakenText), aside.string());
        core::log_line(kTag, fmt::runtime(kNotKeptAsideText), file.string(), reason);
        return core::fail(reason);
    }
    core::log_line(kTag, fmt::runtime(kKeptAsideText), file.string(), aside.string());
    return {};
}

core::Json google_file_json(const GoogleFile& file) {
    core::Json out = core::Json::object();
    out["preview_ref"] = file.preview_ref;
    out["title"] = file.title;
    return out;
}

core::Json workspace_json(const Workspace& workspace) {
    core::Json out = core::Json::object();
    out["id"] = workspace.id;
    out["name"] = workspace.name;
    out["root"] = pptx_preview::path_text(workspace.root);
    out["added_at_ms"] = workspace.added_at_ms;
    // Google files and the project id are written only when present; parse_workspace reads a
    // missing member as none.
    if (!workspace.google_files.empty()) {
        core::Json files = core::Json::array();
        for (const GoogleFile& file : workspace.google_files) files.push_back(google_file_json(file));
        out["google_files"] = std::move(files);
    }
    if (workspace.project_id) out["project_id"] = *workspace.project_id;
    return out;
}

core::Result<GoogleFile> parse_google_file(const core::Json& value) {
    GoogleFile file;
    file.preview_ref = TRY(core::json_string(value, "preview_ref"));
    file.title = TRY(core::json_string(value, "title"));
    return file;
}

core::Result<Workspace> parse_workspace(const core::Json& value) {
    Workspace workspace;
    workspace.id = TRY(core::json_string(value, "id"));
    workspace.name = TRY(core::json_string(value, "name"));
    workspace.root = fs::path(TRY(core::json_string(value, "root")));
    workspace.added_at_ms = TRY(core::json_int(value, "added_at_ms"));
    // Missing and null both mean no Google files, while any other value that is not an array fails
    // the parse.
    if (const core::Json* files = core::json_member(&value, "google_files"); files && !files->is_null()) {
        if (!files->is_array()) return core::fail("field \"google_files\" must be an array");
        for (const core::Json& file : *files) workspace.google_files.push_back(TRY(parse_google_file(file)));
    }
    workspace.project_id = TRY(core::json_optional_string(value, "project_id"));
    return workspace;
}

core::Result<ConversationSummary> parse_summary(const core::Json& value) {
    ConversationSummary summary;
    summary.id = TRY(core::json_string(value, "id"));
    summary.workspace_id = TRY(core::json_string(value, "workspace_id"));
    summary.title = TRY(core::json_string(value, "title"));
    summary.updated_at_ms = TRY(core::json_int(value, "updated_at_ms"));
    summary.kind = TRY(core::json_optional_string(value, "kind"));
    summary.merged_into = TRY(core::json_optional_string(value, "merged_into"));
    return summary;
}

core::Json prefs_json(const Prefs& prefs) {
    core::Json out = core::Json::object();
    // Left out when no folder is chosen, which load_prefs reads back as the default.
    if (prefs.projects_folder) out["projects_folder"] = *prefs.projects_folder;
    return out;
}

}  // namespace

core::Result<fs::path> app_data_folder() {
    auto folder = paths::app_data_dir();
    if (!folder.ok()) return core::fail(fmt::format(fmt::runtime(kNoAppDataText), folder.error()));
    return std::move(folder).value();
}

core::Status make_folder(const fs::path& folder) {
    std::error_code error;
    // A folder that already exists is a success, so callers need not look first.
    fs::create_directories(folder, error);
    if (error) return core::fail(fmt::runtime(kCouldNotCreateText), pptx_preview::path_text(folder), error.message());
    return {};
}

namespace state {

std::mutex& STATE() {
    // Made at first use, which is thread-safe and does not depend on the order in which globals
    // are set up. The mutex is not recursive: a thread that holds it must not call anything that
    // locks it again.
    static std::mutex lock;
    return lock;
}

std::mutex& CONVERSATION_FILES() {
    static std::mutex lock;
    return lock;
}

State& data() {
    static State held;
    return held;
}

}  // namespace state

Index& index_mut() {
    State& held = state::data();
    // After a failed read each call tries the file again and replaces the index held in memory, so
    // edits made to the empty index in the meantime do not survive. The reference is to be used
    // only while STATE() is held.
    if (!held.index || index_read_failure()) held.index = load_index();
    return *held.index;
}

core::Result<IndexSnapshot> snapshot_index(const Index& index) {
    // The index in memory is empty after a failed read, so saving it would replace projects that
    // were never loaded.
    if (index_read_failure()) return core::fail(*index_read_failure());
    const fs::path folder = TRY(made_app_data_folder());
    if (index_file_damaged()) {
        // Gone meanwhile (the user moved it): nothing is left to keep.
        if (something_at(folder / kIndexFile)) TRY(keep_damaged_aside(folder));
        // Cleared only once the damaged file has been moved or is gone; if moving it fails, TRY
        // has already returned and the next save tries again.
        index_file_damaged() = false;
    }
    static std::uint64_t taken = 0;  // under STATE()
    // Numbers start at 1 while the writer's count starts at 0, so the first snapshot is always
    // newer than what was written.
    return IndexSnapshot{folder / kIndexFile, index_json(index), ++taken};
}

core::Status write_index_snapshot(const IndexSnapshot& snapshot) {
    // Held through the write: a newer save waits for an older one's flush
    // rather than racing it to the rename.
    static std::mutex writing;
    static std::uint64_t written = 0;
    std::lock_guard lock(writing);
    // If snapshots 4 and 5 are taken and 5 is written first, 4 is dropped when its turn comes and
    // reported as a success, because the file already holds the later state.
    if (snapshot.sequence < written) return {};
    TRY(pptx_file::write_atomic(snapshot.file, snapshot.text));
    // Raised only after the write has succeeded, so a failed newer snapshot does not keep an older
    // one from being written.
    written = snapshot.sequence;
    return {};
}

// Callers hold STATE() through both steps, so the locks are taken in the order STATE(), then the
// writer's. The writer does not take STATE(), which rules out a deadlock between them.
core::Status save_index(const Index& index) {
    const IndexSnapshot snapshot = TRY(snapshot_index(index));
    return write_index_snapshot(snapshot);
}

// Used for the stored file and for the answer of list_workspaces, so a field added here shows up
// in both.
core::Json summary_json(const ConversationSummary& summary) {
    core::Json out = core::Json::object();
    out["id"] = summary.id;
    out["workspace_id"] = summary.workspace_id;
    out["title"] = summary.title;
    out["updated_at_ms"] = summary.updated_at_ms;
    if (summary.kind) out["kind"] = *summary.kind;
    if (summary.merged_into) out["merged_into"] = *summary.merged_into;
    return out;
}

std::string index_json(const Index& index) {
    core::Json out = core::Json::object();
    // Both arrays are written even when empty, because parse_index asks for both.
    out["workspaces"] = core::Json::array();
    for (const Workspace& workspace : index.workspaces) out["workspaces"].push_back(workspace_json(workspace));
    out["conversations"] = core::Json::array();
    for (const ConversationSummary& summary : index.conversations) {
        out["conversations"].push_back(summary_json(summary));
    }
    return core::to_indented_json(out);
}

// All or nothing: one project or conversation with a missing field fails the whole parse.
// load_index then marks the file as damaged and it is kept aside, instead of one entry vanishing
// silently at the next save.
core::Result<Index> parse_index(std::string_view text) {
    const core::Json value = TRY(core::read_json(text));
    const core::Json workspaces = TRY(core::json_array(value, "workspaces"));
    const core::Json conversations = TRY(core::json_array(value, "conversations"));
    Index index;
    for (const core::Json& workspace : workspaces) index.workspaces.push_back(TRY(parse_workspace(workspace)));
    for (const core::Json& summary : conversations) index.conversations.push_back(TRY(parse_summary(summary)));
    return index;
}

std::string new_id() {
    // Nanoseconds alone can repeat (two threads, or a coarse clock), so the
    // thread and a count of ids made in this process are part of the text.
    static std::atomic<std::uint64_t> made{0};
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which is raised to zero.
    const auto nanos = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    const std::size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    // Relaxed order is enough, since the count only has to differ between calls. Two ids made by
    // one thread in the same nanosecond start from texts such as "5-7.0" and "5-7.1".
    const std::uint64_t count = made.fetch_add(1, std::memory_order_relaxed);
    return pptx_preview::preview_id(fs::path(fmt::format("{}-{}.{}", nanos, thread, count)));
}

std::int64_t now_ms() { return core::unix_millis_now(); }

// Preferences are optional: a missing folder, an unreadable file, broken JSON or a value of the
// wrong type all lead to the defaults instead of an error. Only a failed read is logged.
Prefs load_prefs() {
    auto folder = paths::app_data_dir();
    if (!folder.ok()) return {};
    auto text = core::read_own_file(*folder / kPrefsFile, kMaxPrefsBytes);
    if (!text.ok()) core::log_line(kTag, "{}", text.error());
    if (!text.ok() || !*text) return {};
    auto value = core::read_json(**text);
    if (!value.ok() || !value->is_object()) return {};
    Prefs prefs;
    if (const core::Json* folder_value = core::json_member(&*value, "projects_folder");
        folder_value && folder_value->is_string()) {
        prefs.projects_folder = folder_value->get<std::string>();
    }
    return prefs;
}

core::Status save_prefs(const Prefs& prefs) {
    const fs::path folder = TRY(made_app_data_folder());
    // The file is replaced as a whole by what prefs_json writes, so a new preference has to be
    // added there and in load_prefs or it is lost at the next save.
    TRY(pptx_file::write_atomic(folder / kPrefsFile, core::to_indented_json(prefs_json(prefs))));
    return {};
}

std::optional<fs::path> opened_file(const std::string& preview_id) {
    std::lock_guard lock(state::STATE());
    const auto& opened = state::data().opened_files;
    // The path is copied while the lock is held; an id that was not recorded gives nothing.
    if (auto it = opened.find(preview_id); it != opened.end()) return fs::path(it->second);
    return std::nullopt;
}

void reset_for_testing() {
    std::lock_guard lock(state::STATE());
    // The index is dropped, so the next index_mut loads it from disk again. The marks live outside
    // State and have to be cleared separately, or the failure of one test would carry over into
    // the next.
    state::data() = State{};
    index_file_damaged() = false;
    index_read_failure().reset();
}

}  // namespace workspaces
