// Chart files: saving and exporting the pictures a chart window renders, and
// picking a chart file to load into the calling window.
//
// The chart page draws the chart itself (a PNG carrying its chart data, or
// SVG text) and hands it over as text; the Hub picks the destination (the
// given path, the save dialog, or the exports folder), writes the file and
// answers with the path.
//
// Paths arrive from the front end and, through it, from agents, so they are
// treated like the target of any export route: a destination must be
// absolute, carry the picture's extension, lie in a folder that exists, and
// be a regular file or not exist yet. Anything else is refused before a byte
// is written, and writes go through pptx_file::write_atomic, so a failed
// write leaves an existing file as it was.
#pragma once

#include "commands/command_table.h"
#include "core/result.h"
#include "paths/paths.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Shell;
}

namespace commands {

inline constexpr std::string_view kInvalidPngBase64Text = "invalid png base64: {}";
inline constexpr std::string_view kMissingChartDataText = "png is missing Plotwright data (prIv chunk)";
inline constexpr std::string_view kWritePngFailedText = "failed to write png: {}";
inline constexpr std::string_view kWriteSvgFailedText = "failed to write svg export: {}";
inline constexpr std::string_view kCreateExportDirFailedText = "failed to create export directory: {}";

// Refusals of a destination.
inline constexpr std::string_view kPathNotAbsoluteText = "refusing to write {}: the path is not absolute";
inline constexpr std::string_view kPathNulText = "refusing to write {}: the path holds a NUL character";
inline constexpr std::string_view kPathWrongExtensionText = "refusing to write {}: the file must end in .{}";
inline constexpr std::string_view kPathNoFolderText = "refusing to write {}: the folder does not exist";
inline constexpr std::string_view kPathSymlinkText = "refusing to write {}: the path is a symbolic link";
inline constexpr std::string_view kPathNotRegularText = "refusing to write {}: the path is not a regular file";

inline constexpr std::string_view kChartFileFilterName = "Plotwright PNG";
inline constexpr std::string_view kSuggestedChartFileName = "Untitled.png";
inline constexpr std::string_view kExportsFolderName = paths::kExportsFolderName;

// The file a picture of `extension` ("png" or "svg", lower case) goes to:
// the path itself when its extension is that one in any letter case, the
// path with ".{extension}" appended when it has none. Refused: a relative
// path, another extension, a folder that does not exist, and a target that
// is a symbolic link or anything but a regular file.
core::Result<std::filesystem::path> checked_destination(std::string_view path_text, std::string_view extension);

// Decodes the page's PNG text (standard base64, optionally after a data-URL
// head, white space around it trimmed), refuses a picture without readable
// chart data, and writes it atomically to checked_destination(path, "png").
// The written path as text.
core::Result<std::string> write_chart_png(std::string_view png_text, std::string_view path_text);

// The trimmed current path when it is not blank and save-as is off;
// otherwise the path chosen in the save dialog, or nothing on cancel.
std::optional<std::string> choose_save_path(platform::Shell& shell, bool save_as,
                                            const std::optional<std::string>& current_path,
                                            const std::string& parent_label);

// A new path "chart-export-{UTC time}.{extension}" in the exports folder of
// the product folder, which is made when missing.
core::Result<std::filesystem::path> default_export_path_with_extension(std::string_view extension);

// The commands.
Outcome save_chart(Call& call);
Outcome save_chart_as(Call& call);
Outcome export_chart_png(Call& call);
Outcome export_chart_svg(Call& call);
Outcome open_chart_file(Call& call);

}  // namespace commands
