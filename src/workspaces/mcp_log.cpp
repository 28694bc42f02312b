#include "workspaces/mcp_log.h"

#include "blank_files/blank_files.h"
#include "core/json.h"
#include "core/text.h"
#include "pptx_file/write_atomic.h"
#include "pptx_preview/file_facts.h"
#include "slide_templates/lookup.h"
#include "slide_templates/new_deck.h"
#include "workspaces/conversations.h"
#include "workspaces/google_files.h"
#include "workspaces/kept_log.h"
#include "workspaces/projects.h"
#include "workspaces/state.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <span>
#include <system_error>
#include <tuple>
#include <vector>

namespace workspaces {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMcpTitle = "MCP";
constexpr std::string_view kNoProjectHoldsText = "No Hub project holds {}. Hub's project folders: {}.";
constexpr std::string_view kNoProjectsWord = "none";
constexpr std::string_view kNoConversationText = "Hub could not open the project's MCP tool calls conversation.";
constexpr std::string_view kNotOfficeFileText = "{} is not a presentation, spreadsheet or document.";
constexpr std::string_view kNoFolderText = "The file has no folder.";
constexpr std::string_view kNotAbsoluteText = "file_path must be absolute; got {}.";
constexpr std::string_view kExistsText = "{} already exists.";
constexpr std::string_view kCouldNotWriteText = "Could not write {}: {}";
constexpr std::string_view kWrongKindText = "create_file makes a .pptx, .docx or .xlsx file.";
constexpr std::string_view kProjectSpace = "project";

// With the lock held: the project's "mcp" conversation, added to the front
// of the index (unsaved) when it has none. True in `.second` when added.
std::pair<std::string, bool> mcp_conversation_of(Index& index, const std::string& workspace_id) {
    for (const ConversationSummary& summary : index.conversations) {
        if (summary.kind == kMcpKind && summary.workspace_id == workspace_id) return {summary.id, false};
    }
    ConversationSummary summary;
    summary.id = new_id();
    summary.workspace_id = workspace_id;
    summary.title = std::string(kMcpTitle);
    summary.kind = std::string(kMcpKind);
    summary.updated_at_ms = now_ms();
    index.conversations.insert(index.conversations.begin(), summary);
    return {summary.id, true};
}

core::Json placement(const std::string& workspace_id, const fs::path& root, const std::string& conversation_id,
                     const std::string& path, bool created_workspace) {
    core::Json out = core::Json::object();
    out["workspace_id"] = workspace_id;
    out["workspace_root"] = pptx_preview::path_text(root);
    out["conversation_id"] = conversation_id;
    out["path"] = path;
    out["created_workspace"] = created_workspace;
    return out;
}

std::string roots_text(const Index& index) {
    if (index.workspaces.empty()) return std::string(kNoProjectsWord);
    std::string text;
    for (const Workspace& workspace : index.workspaces) {
        if (!text.empty()) text += ", ";
        text += pptx_preview::path_text(workspace.root);
    }
    return text;
}

// The project holding a folder and its "mcp" conversation.
struct McpHome {
    std::string workspace_id;
    fs::path root;
    std::string conversation_id;
};

// With the lock held: the folder's project and its "mcp" conversation, the
// conversation made and saved when missing.
core::Result<McpHome> mcp_home(Index& index, const fs::path& folder) {
    const Workspace* holder = deepest_holder(index, folder);
    if (!holder) return core::fail(fmt::runtime(kNoProjectHoldsText), pptx_preview::path_text(folder), roots_text(index));
    McpHome home{holder->id, holder->root, {}};
    bool added = false;
    std::tie(home.conversation_id, added) = mcp_conversation_of(index, home.workspace_id);
    if (added && !save_index(index).ok()) return core::fail(std::string(kNoConversationText));
    return home;
}

// Macro-enabled decks and templates are presentations too: the deck editor
// opens them like a .pptx.
bool is_office_file(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return false;
    const std::string_view kind = pptx_preview::file_kind(file);
    return pptx_preview::is_deck_package(file) || kind == pptx_preview::kSpreadsheetKind ||
           kind == pptx_preview::kDocumentKind;
}

// A template's name and the space it is shared in.
struct SharedName {
    std::string name;
    std::optional<slide_templates::TemplateSpace> space;
};

template <typename T>
void add_shared_names(core::Result<std::vector<T>> listed, std::vector<SharedName>& out) {
    if (!listed.ok()) return;
    for (const T& entry : *listed) out.push_back({entry.name, entry.shared.space});
}

core::Json project_templates(const std::vector<SharedName>& templates, const std::optional<std::string>& project_id) {
    core::Json names = core::Json::array();
    if (!project_id) return names;
    for (const SharedName& entry : templates) {
        if (entry.space && entry.space->type == kProjectSpace && entry.space->id == *project_id) {
            names.push_back(entry.name);
        }
    }
    return names;
}

// A project's last activity: its newest conversation, else when it was added.
std::int64_t last_activity_ms(const Index& index, const Workspace& workspace) {
    std::optional<std::int64_t> newest;
    for (const ConversationSummary& summary : index.conversations) {
        if (summary.workspace_id == workspace.id) newest = std::max(newest.value_or(summary.updated_at_ms), summary.updated_at_ms);
    }
    return newest.value_or(workspace.added_at_ms);
}

core::Result<core::Json> write_blank_office_file(const fs::path& file, std::span<const blank_files::BlankPart> parts) {
    const std::string bytes = TRY(blank_files::package(parts));
    auto written = pptx_file::write_atomic_new(file, bytes);
    if (!written.ok()) return core::fail(fmt::runtime(kCouldNotWriteText), pptx_preview::path_text(file), written.error());
    // Something took the name after the check: it is left as it is.
    if (!*written) return core::fail(fmt::runtime(kExistsText), pptx_preview::path_text(file));
    core::Json out = core::Json::object();
    out["file_path"] = pptx_preview::path_text(file);
    return out;
}

// The conversations' logs as last written, the most recently used first;
// under state::CONVERSATION_FILES(). Each project has one "mcp" conversation, so a few
// cover the projects agents work in at once.
constexpr std::size_t kMaxKeptLogs = 8;

std::list<std::pair<std::string, KeptLog>>& kept_logs() {
    static std::list<std::pair<std::string, KeptLog>> logs;
    return logs;
}

void forget_kept_log(const fs::path& file) {
    kept_logs().remove_if([&](const auto& entry) { return entry.first == file.string(); });
}

// The file's log, kept from the last append while the file holds exactly
// what it wrote, else read from `stored`; null when the log is not a list.
KeptLog* kept_log_of(const fs::path& file, const std::optional<std::string>& stored) {
    auto& logs = kept_logs();
    auto found = std::find_if(logs.begin(), logs.end(), [&](const auto& entry) { return entry.first == file.string(); });
    if (found != logs.end() && stored && found->second.holds(*stored)) {
        logs.splice(logs.begin(), logs, found);
        return &logs.front().second;
    }
    if (found != logs.end()) logs.erase(found);
    std::optional<KeptLog> read = KeptLog::of(body_of(stored));
    if (!read) return nullptr;
    logs.emplace_front(file.string(), std::move(*read));
    while (logs.size() > kMaxKeptLogs) logs.pop_back();
    return &logs.front().second;
}

// With state::CONVERSATION_FILES() held: the records written to the
// conversation file.
core::Status append_to_file(const fs::path& file, std::span<const core::Json> records) {
    const std::optional<std::string> stored = TRY(read_body_text(file));
    KeptLog* kept = kept_log_of(file, stored);
    // A log that is not a list is the front end's own value: it stays, and
    // these records are not kept.
    if (!kept) return write_body(file, body_of(stored));
    for (const core::Json& record : records) kept->append(record, kMaxMcpLog);
    auto written = pptx_file::write_atomic(file, kept->text());
    if (!written.ok()) {
        // The kept log has a record the file lacks: the next append starts
        // again from what the file holds.
        forget_kept_log(file);
        return written.take_error();
    }
    return {};
}

// With state::STATE() held: the index with the conversation moved to the
// front, to be written once the lock is released; nothing to write when the
// index has no such summary.
core::Result<std::optional<IndexSnapshot>> index_after_append(std::string_view conversation_id) {
    Index& index = index_mut();
    if (!bring_to_front(index, conversation_id)) return std::optional<IndexSnapshot>();
    return std::optional<IndexSnapshot>(TRY(snapshot_index(index)));
}

}  // namespace

core::Status append_mcp_log(std::string_view conversation_id, const core::Json& record) {
    return append_mcp_log_records(conversation_id, std::span<const core::Json>(&record, 1));
}

core::Status append_mcp_log_records(std::string_view conversation_id, std::span<const core::Json> records) {
    const fs::path file = TRY(conversation_path(conversation_id));
    TRY(make_conversations_folder(file));
    std::optional<IndexSnapshot> index;
    {
        // The file is flushed under the files' lock alone: the next call is
        // placed (which needs the projects' lock) while this one's record
        // reaches the disk.
        std::lock_guard files(state::CONVERSATION_FILES());
        TRY(append_to_file(file, records));
        std::lock_guard lock(state::STATE());
        index = TRY(index_after_append(conversation_id));
    }
    // Written after the locks are released (a later save is never
    // overwritten by it), so that agents' calls being placed meanwhile do not
    // wait for the index's flush.
    if (index) TRY(write_index_snapshot(*index));
    return {};
}

std::optional<std::pair<std::string, fs::path>> mcp_conversation_for(const fs::path& folder) {
    std::lock_guard lock(state::STATE());
    auto home = mcp_home(index_mut(), folder);
    if (!home.ok()) return std::nullopt;
    return std::make_pair(std::move(home->conversation_id), std::move(home->root));
}

core::Result<core::Json> mcp_project_place(const fs::path& folder) {
    std::lock_guard lock(state::STATE());
    const McpHome home = TRY(mcp_home(index_mut(), folder));
    return placement(home.workspace_id, home.root, home.conversation_id, "", false);
}

core::Result<core::Json> mcp_place(const fs::path& file) {
    if (pptx_preview::is_markdown(file)) return core::fail(std::string(kMarkdownRefusedText));
    if (!is_office_file(file)) return core::fail(fmt::runtime(kNotOfficeFileText), pptx_preview::path_text(file));

    std::lock_guard lock(state::STATE());
    Index& index = index_mut();
    bool created_workspace = false;
    std::string workspace_id;
    fs::path root;
    if (const Workspace* holder = deepest_holder(index, file)) {
        workspace_id = holder->id;
        root = holder->root;
    } else {
        const fs::path folder = file.parent_path();
        if (folder.empty() || !file.has_relative_path()) return core::fail(std::string(kNoFolderText));
        index.workspaces.push_back(new_workspace(folder_display_name(folder), folder, std::nullopt));
        workspace_id = index.workspaces.back().id;
        root = folder;
        created_workspace = true;
    }
    auto [conversation_id, added] = mcp_conversation_of(index, workspace_id);
    if (created_workspace || added) TRY(save_index(index));
    return placement(workspace_id, root, conversation_id, pptx_preview::path_text(path_below(file, root)), created_workspace);
}

core::Json mcp_projects(const std::optional<fs::path>& shown_file) {
    // The templates come from their own store, read before the lock.
    std::vector<SharedName> templates;
    add_shared_names(slide_templates::list(), templates);
    add_shared_names(slide_templates::list_docs(), templates);

    std::lock_guard lock(state::STATE());
    const Index& index = index_mut();
    std::vector<std::pair<std::int64_t, const Workspace*>> ordered;
    for (const Workspace& workspace : index.workspaces) ordered.emplace_back(last_activity_ms(index, workspace), &workspace);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    core::Json projects = core::Json::array();
    for (const auto& [activity, workspace] : ordered) {
        std::error_code error;
        core::Json entry = core::Json::object();
        entry["name"] = workspace->name;
        entry["folder"] = pptx_preview::path_text(workspace->root);
        entry["open"] = shown_file.has_value() && path_inside(*shown_file, workspace->root);
        entry["exists"] = fs::is_directory(workspace->root, error);
        entry["templates"] = project_templates(templates, workspace->project_id);
        projects.push_back(std::move(entry));
    }
    core::Json out = core::Json::object();
    out["projects"] = std::move(projects);
    return out;
}

core::Result<core::Json> create_pane_file(const RememberFile& remember, const fs::path& file,
                                          const std::optional<std::string>& template_name) {
    if (!file.is_absolute()) return core::fail(fmt::runtime(kNotAbsoluteText), pptx_preview::path_text(file));
    std::error_code error;
    // A link counts as taken even when it leads nowhere.
    if (fs::exists(fs::symlink_status(file, error))) return core::fail(fmt::runtime(kExistsText), pptx_preview::path_text(file));
    const std::optional<std::string> extension = pptx_preview::lower_extension(file);

    const fs::path folder = file.parent_path();
    TRY(make_folder(folder));

    if (extension == "pptx") return slide_templates::create_pptx(remember, chosen_template(template_name), file, false);
    if (extension == "docx") return write_blank_office_file(file, blank_files::DOCX);
    if (extension == "xlsx") return write_blank_office_file(file, blank_files::XLSX);
    return core::fail(std::string(kWrongKindText));
}

}  // namespace workspaces
