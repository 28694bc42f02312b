// "sharing.json": what the service last said about the user's projects,
// their chart-defaults sets and the template spaces. Only a finished
// synchronisation writes it, whole; every reader reads the file afresh, so
// there is no copy in memory to go stale.
//
// The reader is strict: a member given twice (at any depth), a member of the
// wrong type or a project-sets record without "project_id" makes the whole
// file unreadable, and an unreadable file reads as the empty cache. The
// writer gives the members in a fixed order, two-space indented, with no
// newline at the end, and replaces the file atomically.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sharing {

class Sharing;

inline constexpr std::string_view kCacheFileName = "sharing.json";
inline constexpr std::string_view kCouldNotStoreText = "Could not store shared projects: {}";

// The chart-defaults sets of one service project.
struct ProjectSets {
    std::string project_id;
    std::optional<std::string> default_id;
    bool can_edit = false;
    std::vector<core::Json> sets;
    std::vector<core::Json> organization_sets;
    bool operator==(const ProjectSets&) const = default;
};

struct Cache {
    std::vector<core::Json> projects;         // the service's project list, unchanged
    std::vector<ProjectSets> project_sets;    // in project-list order
    std::vector<core::Json> spaces;           // {"type", "id", "name", "can_edit"} each
    bool operator==(const Cache&) const = default;
};

// The file's text, and back. parse_cache's error says what is wrong.
std::string cache_text(const Cache& cache);
core::Result<Cache> parse_cache(std::string_view text);

// {app-data}/sharing.json, the folder created when missing.
core::Result<std::filesystem::path> file_path(const Sharing& app);
// Never fails: anything unusable is the empty cache.
Cache load(const Sharing& app);
// Rewrites the file; kCouldNotStoreText or the path resolver's text.
core::Status save(const Sharing& app, const Cache& cache);

// The front end's sharing state: {"signed_in", "registration_available",
// "sync_failed", "projects", "spaces"}; each project with its linked local
// project ("workspace_id") and its chart-defaults sets ("chart_defaults").
core::Json sharing_state(Sharing& app);

// The "style" of the cached chart-defaults set with that id (null when the
// set has none); nothing when no cached set has it. A project's own sets
// come before its organisation's, and earlier projects before later ones.
std::optional<core::Json> project_set_style(const Sharing& app, std::string_view set_id);

}  // namespace sharing
