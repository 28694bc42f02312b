// The editors' saves of presentations and workbooks, and what every editor
// save shares: the dated backups, the edited copies beside a file, and the
// reply the editor shows.
//
// Two protections shape these saves. Before a file is overwritten, the file as
// it was goes into a backup folder of the product folder, once per file and
// day. And a presentation whose new bytes would lose the chart data of the
// Hub's charts is not overwritten at all: the bytes go to an edited copy
// beside it, and the reply says which charts would have lost their data.
//
// Every save holds the per-path lock of the file it replaces from reading it
// to replacing it (pptx_file::lock_path), the lock a commit into a deck takes
// too, so a save and a commit never interleave. Everything here blocks: the
// save command runs it as one job on the blocking pool.
#pragma once

#include "core/clock.h"
#include "core/json_fwd.h"
#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slide_save {

inline constexpr std::string_view kPresentationBackups = "presentation-backups";
inline constexpr std::string_view kSpreadsheetBackups = "spreadsheet-backups";
inline constexpr std::string_view kDocumentBackups = "document-backups";

inline constexpr std::string_view kNotPptxText = "The editor didn't produce a .pptx file.";
inline constexpr std::string_view kNotXlsxText = "The editor didn't produce a .xlsx file.";
inline constexpr std::string_view kNotACopyText = "{} is not a copy of {}.";
inline constexpr std::string_view kUnreadableText = "The editor produced an unreadable file: {}";
inline constexpr std::string_view kCouldNotCreateText = "Could not create {}: {}";
inline constexpr std::string_view kCouldNotBackUpText = "Could not back up {}: {}";
inline constexpr std::string_view kCouldNotReadText = "Could not read {}: {}";
inline constexpr std::string_view kSavedText = "Saved";
inline constexpr std::string_view kSavedToText = "Saved to “{}”";
inline constexpr std::string_view kChartsLostText =
    "Saved as “{}”. {} Plotwright chart{} would have lost {} chart data ({}), so the original was left unchanged.";

// The largest existing file a save reads: the most a package may unpack to.
// A file beyond it could not be checked, and is not copied into memory.
inline constexpr std::uint64_t kMaxExistingBytes = 2048ull << 20;

// ---------------------------------------------------------------- the reply

// {"copy", "message", "saved_path"}: the path as text (bytes that are not
// UTF-8 replaced), whether it is another file than the one the editor opened,
// and the sentence the editor shows.
core::Json saved(const std::filesystem::path& path, bool copy, std::string_view message);

// The path's last component as text (bytes that are not UTF-8 replaced);
// empty when it has none.
std::string file_name(const std::filesystem::path& path);

// The path as text, bytes that are not UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// The file name without its extension as text; `fallback` when it has none.
std::string stem_or(const std::filesystem::path& path, std::string_view fallback);

// ---------------------------------------------------------------- files beside the file

// The first of "{stem} (edited){ext}", "{stem} (edited 2){ext}", … in the
// file's folder ("." when it has none) at which nothing exists on disk, not
// even a dangling link. `extension` includes its dot.
std::filesystem::path edited_copy_path(const std::filesystem::path& file, std::string_view stem,
                                       std::string_view extension);

// Whether the copy lies in the file's folder: both paths without a parent,
// or both parents equal component by component.
bool same_folder(const std::filesystem::path& copy, const std::filesystem::path& file);

// Whether the extension, without its dot, is `lower` in any ASCII case.
bool has_extension(const std::filesystem::path& path, std::string_view lower);

// ---------------------------------------------------------------- backups

// The backup of `file` made on the local calendar day of `now`:
// "{stem} {YYYY-MM-DD} {folder hash}{extension}" in `backup_folder`, where
// the folder hash is the first 8 hex digits of the SHA-256 of the file's
// canonical folder. Two files of one name in different folders get two
// backups a day; one file gets one.
std::filesystem::path backup_path(const std::filesystem::path& backup_folder, const std::filesystem::path& file,
                                  std::string_view stem, std::string_view extension, core::SystemTime now);

// Writes `original` (the file's bytes as read) to `backup` unless something
// is there already, creating the backup folder first. The copy is written
// atomically, so a crash midway never leaves a partial file standing as the
// day's backup. Failures: "Could not create {folder}: {error}", "Could not
// back up {file}: {error}".
core::Result<void> back_up(const std::filesystem::path& file, std::string_view original,
                           const std::filesystem::path& backup);

// The whole file at `path` when it is a regular file of at most
// kMaxExistingBytes, opened without blocking. The error is the system's text
// alone ("No such file or directory", "not a regular file", …).
core::Result<std::string> read_existing(const std::filesystem::path& path);

// Whether a regular file (or a link to one) is at `path`.
bool is_existing_file(const std::filesystem::path& path);

// Whether anything at all is at `path`, a dangling link included.
bool something_at(const std::filesystem::path& path);

// ---------------------------------------------------------------- the chart-data rule

// A picture of a deck that carries chart data.
struct ChartMark {
    std::uint32_t slide_id = 0;
    std::uint32_t shape_id = 0;
    std::size_t slide_position = 0;  // 1-based
    std::string name;
};

// The pictures of a deck whose tags or PNG carry chart data, in the order of
// the deck's picture listing. Only the parts that listing needs are unpacked
// (the XML parts and the pictures' images), so a deck of large media costs
// little beyond its bytes. A deck that does not read that way is read whole
// with Package::read, whose message is then the failure.
core::Result<std::vector<ChartMark>> charts_with_data(std::string_view deck_bytes);

// ---------------------------------------------------------------- the savers

// Saves a presentation's new bytes. Without a copy path: a backup of the day
// first, then the chart-data rule decides between the file and an edited
// copy beside it. With one: only into an edited copy of this file, with
// neither backup nor rule.
core::Result<core::Json> save_with_backup(const std::filesystem::path& path,
                                          const std::optional<std::filesystem::path>& copy_path,
                                          const std::filesystem::path& backup_folder, std::string_view bytes,
                                          core::SystemTime now);

// Saves a workbook's new bytes over the file after a backup of the day. Only
// the ZIP signature is checked.
core::Result<core::Json> save_workbook(const std::filesystem::path& path, const std::filesystem::path& backup_folder,
                                       std::string_view bytes, core::SystemTime now);

// Whether the bytes begin with a ZIP local header.
bool has_zip_signature(std::string_view bytes);

}  // namespace slide_save
