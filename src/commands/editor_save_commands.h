// The editors' save: a presentation, workbook, document or Markdown file open
// in the presentation view, written back from the bytes its editor produced.
#pragma once

#include "commands/command_table.h"

#include <string_view>

namespace commands {

inline constexpr std::string_view kNoLongerInRecentText = "That file is no longer in Recent files.";
inline constexpr std::string_view kSaveFailedText = "save failed: {}";

// Finds the file through its Recent files entry and hands the bytes to the
// saver of its kind, all in one job on the blocking pool.
runtime::Task<Outcome> save_presentation_file(Call call);

}  // namespace commands
