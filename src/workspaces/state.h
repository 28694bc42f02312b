// The projects index: the user's local projects and the summaries of their
// conversations, kept in "workspaces.json" in the application-data folder and
// held in memory under one lock for the life of the process; the Hub's
// project preferences ("hub-prefs.json"); new ids and time stamps.
//
// Every operation on projects or conversations takes the lock, reads or
// changes the index, saves it when changed and lets go. The lock is never
// held across an await, a dialog or a network call, and the recent
// presentations' lock is always taken before it, never after.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace workspaces {

struct GoogleFile {
    std::string preview_ref;  // "gslides:{id}" or "gdocs:{id}"
    std::string title;
    bool operator==(const GoogleFile&) const = default;
};

struct Workspace {
    std::string id;  // 10 lower-case hex digits
    std::string name;
    std::filesystem::path root;
    std::int64_t added_at_ms = 0;
    std::vector<GoogleFile> google_files;
    std::optional<std::string> project_id;  // the service's project, once linked
    bool operator==(const Workspace&) const = default;
};

inline constexpr std::string_view kMcpKind = "mcp";

struct ConversationSummary {
    std::string id;
    std::string workspace_id;
    std::string title;
    std::int64_t updated_at_ms = 0;
    std::optional<std::string> kind;  // "mcp": the project's log of agents' tool calls
    std::optional<std::string> merged_into;
    bool operator==(const ConversationSummary&) const = default;
};

struct Index {
    std::vector<Workspace> workspaces;                // in the order they were added
    std::vector<ConversationSummary> conversations;  // most recently updated first
    bool operator==(const Index&) const = default;
};

struct Prefs {
    std::optional<std::string> projects_folder;
};

struct State {
    std::optional<Index> index;
    // preview id -> full path of a project file opened in the Hub; never stored.
    std::map<std::string, std::string> opened_files;
};

inline constexpr std::string_view kIndexFile = "workspaces.json";
inline constexpr std::string_view kPrefsFile = "hub-prefs.json";
inline constexpr std::string_view kNoAppDataText = "No app data directory: {}";

// The application-data folder; kNoAppDataText when there is none.
core::Result<std::filesystem::path> app_data_folder();

// A folder that could not be made: the folder and the system's text.
inline constexpr std::string_view kCouldNotCreateText = "Could not create {}: {}";
// Makes `folder` and any missing parents; kCouldNotCreateText when that fails.
core::Status make_folder(const std::filesystem::path& folder);

namespace state {
// The one lock of projects and conversations, and what it guards.
std::mutex& STATE();
State& data();  // only with STATE() held
// The lock of the conversations' files, held from reading one to writing it
// (an agent's log entry and the front end's save never lose each other's
// lines), so that the projects' lock is not held through a file's flush.
// Taken before STATE() when both are held.
std::mutex& CONVERSATION_FILES();
}  // namespace state

// With state::STATE() held: the index, read from "workspaces.json" the first
// time. Never fails: a file that does not parse gives an empty index and is
// kept aside before the next save replaces it; one that cannot be read at
// all gives an empty index that is read again at the next use.
Index& index_mut();
// With state::STATE() held: writes the whole index, atomically; fails, with
// the reason, while the file could not be read, leaving it as it is.
core::Status save_index(const Index& index);
// save_index in two halves, for a caller that must not hold state::STATE()
// through the disk's flush: the bytes taken with the lock held, written
// after it is released. Saves are numbered as they are taken, and an older
// one is never written over a newer one already on disk.
struct IndexSnapshot {
    std::filesystem::path file;
    std::string text;
    std::uint64_t sequence = 0;
};
core::Result<IndexSnapshot> snapshot_index(const Index& index);  // with state::STATE() held
core::Status write_index_snapshot(const IndexSnapshot& snapshot);  // with or without it

// Serialising and parsing the index file (two-space indent, declared key
// order, optional keys only when present).
std::string index_json(const Index& index);
core::Result<Index> parse_index(std::string_view text);
// A conversation summary as the index file and the front end have it.
core::Json summary_json(const ConversationSummary& summary);

// A new 10-hex-digit id for a project or a conversation.
std::string new_id();
// The current UTC time in whole milliseconds since the Unix epoch.
std::int64_t now_ms();

Prefs load_prefs();
core::Status save_prefs(const Prefs& prefs);

// The project file opened in the Hub under that preview id. Takes
// state::STATE(); the Recent-files lookup calls it holding its own lock,
// the one order of the two locks.
std::optional<std::filesystem::path> opened_file(const std::string& preview_id);

// Forgets the loaded index and the opened files, so the next operation
// reads the file again. For tests, which change the application-data folder.
void reset_for_testing();

}  // namespace workspaces
