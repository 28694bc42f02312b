// Folder walks of a project: the flat list of files the Hub works with,
// filtered by a search text, and the tree of everything in the folder. Both
// skip hidden entries, Office lock files, links and the usual build and
// dependency folders, and both are bounded whatever the folder holds.
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace workspaces {

// The flat list stops at 400 entries (the project's Google files count);
// the tree counts at most 5000 entries; neither reads deeper than 8 folders
// below the root.
inline constexpr std::size_t kMaxFlatEntries = 400;
inline constexpr std::size_t kTreeBudget = 5000;
inline constexpr unsigned kMaxWalkDepth = 8;

inline constexpr std::string_view kImageKind = "image";
inline constexpr std::string_view kPdfKind = "pdf";
inline constexpr std::string_view kTableKind = "table";
inline constexpr std::string_view kTextKind = "text";
inline constexpr std::string_view kCsvKind = "csv";
inline constexpr std::string_view kOtherKind = "other";

// One of the kinds the Hub's editors open: "presentation", "spreadsheet",
// "document" or "markdown".
bool is_pane_kind(std::string_view kind);
// "image", "pdf", "table" or "text" by the extension; nothing for others.
std::optional<std::string_view> attachable_kind(const std::filesystem::path& path);
// A ".csv" file, the extension in any ASCII case.
bool is_csv(const std::filesystem::path& path);

// The path relative to the root, components joined by "/", invalid UTF-8
// replaced; the full path when it is not under the root.
std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& root);


// Appends to `out` (a JSON array) one {"bytes", "kind", "modified_ms",
// "path"} per listed file under `folder`, depth first in byte order of
// names. `query` is already lower-cased and trimmed.
void walk(const std::filesystem::path& folder, const std::filesystem::path& root, unsigned depth,
          std::string_view query, bool data, bool attachable, core::Json& out);
// The tree entries of `folder`: its folders (with their children) first,
// then its files, each group by lower-cased name. `budget` counts every
// entry that passes the skip rules, across the whole tree.
core::Json walk_tree(const std::filesystem::path& folder, const std::filesystem::path& root, unsigned depth,
                     std::size_t& budget);

// The front end's listings of a project: {"files", "root", "truncated"} and
// {"entries", "google", "root", "truncated"}.
core::Result<core::Json> list_workspace_files(std::string_view workspace_id, const std::optional<std::string>& query,
                                              bool data, bool attachable);
core::Result<core::Json> list_workspace_tree(std::string_view workspace_id);

}  // namespace workspaces
