// Commands that reach the desktop beyond the web view: clipboard text,
// drag-out files of a chart, and the question whether a page was reloaded
// after its content ended.
#pragma once

#include "commands/command_table.h"

#include <string_view>

namespace commands {

inline constexpr std::string_view kDragFoldersName = "DragFolders";
inline constexpr std::string_view kCrashMarksName = "CrashMarks";

// The clipboard is the std::shared_ptr<platform::Clipboard> that start-up
// registers (the desktop's); without one, the shell's own clipboard.
Outcome clipboard_read_text(Call& call);
Outcome clipboard_write_text(Call& call);
// Writes the chart PNG and its preview into a new folder; {filePath, iconPath}.
Outcome prepare_drag_export_files(Call& call);
// Whether the calling window's page is a reload after a crash.
Outcome take_page_crash(Call& call);

}  // namespace commands
