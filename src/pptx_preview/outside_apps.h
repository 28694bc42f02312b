// Files of the recent list handed to other applications: a deck to
// PowerPoint, any other file to its default application, a file shown in
// its folder; and a chart picture opened in a chart window.
//
// On a Mac the system's "open" does the opening and "open -R" the showing;
// here the file opener starts "xdg-open" on the file or on its folder. A deck goes
// to PowerPoint through an AppleScript run by the host's osascript; when
// that cannot be started (always, on this system) the deck opens like any
// other file.
//
// Nothing here waits on the caller's thread for a child process: the
// openings are tasks whose waits run on the run time's blocking pool.
#pragma once

#include "core/result.h"
#include "pptx_preview/presentations.h"
#include "runtime/forward.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pptx_preview {

inline constexpr std::string_view kNotOnDiskText = "{} is not on disk.";
inline constexpr std::string_view kPowerPointFailedText = "Could not open the file in PowerPoint.";
inline constexpr std::string_view kCouldNotOpenText = "Could not open the file";
inline constexpr std::string_view kCouldNotShowFileText = "Could not show the file in Finder";
inline constexpr std::string_view kCouldNotShowFolderText = "Could not show the folder in Finder";
inline constexpr std::string_view kNoChartDataText = "{} has no Plotwright chart data.";

// Starts the opener on `target`; "{what}: {system error}" when it cannot.
core::Status spawn_ok(platform::FileOpener& opener, const std::filesystem::path& target, std::string_view what);

// The AppleScript that activates PowerPoint and opens the deck in it, the
// path escaped for an AppleScript string.
std::string powerpoint_open_script(const std::filesystem::path& path);

// Opens a deck in PowerPoint, any other file in its default application.
// PowerPoint's script may run for Timings::powerpoint_open; after that the
// file counts as opened.
runtime::Task<core::Status> open_with_app(const Services& services, std::filesystem::path path);

// Shows the file in its folder, or the folder when only it is on disk.
// Blocking (it starts a process).
core::Status reveal_in_folder(const Services& services, const std::filesystem::path& path);

// The front-end commands: a Google entry opens in the browser; a local one
// in its application or its folder.
runtime::Task<core::Status> open_recent_in_app(App app, std::string reference);
runtime::Task<core::Status> reveal_recent_file(App app, std::string reference);
// Opens a recent chart picture in a chart window, or brings forward the
// chart window that has it open.
runtime::Task<core::Status> open_recent_chart(App app, std::string reference);

}  // namespace pptx_preview
