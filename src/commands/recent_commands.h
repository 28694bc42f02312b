// Recent files and the presentation view, as the front end calls them: the
// list, reading a listed file, handing one to its application or folder,
// opening a listed chart picture, and the view's active file and pending
// open request.
//
// The commands that start another program or open a window are
// asynchronous; their waits run on the blocking pool, never on the main
// thread.
#pragma once

#include "commands/command_table.h"

#include <filesystem>
#include <string_view>

namespace pptx_preview {
struct App;
}

namespace commands {

inline constexpr std::string_view kPreviewServicesName = "pptx_preview::Services";

// The presentation view as commands reach it: the shell, the windows, the
// lifecycle, the run time and the preview services.
core::Result<pptx_preview::App> preview_app(const Call& call);

Outcome list_recent_presentations(Call& call);
Outcome remove_recent_presentation(Call& call);
Outcome read_presentation_file(Call& call);
runtime::Task<Outcome> open_recent_in_app(Call call);
runtime::Task<Outcome> reveal_recent_file(Call call);
runtime::Task<Outcome> open_recent_chart(Call call);

Outcome activate_presentation(Call& call);
Outcome deactivate_presentation(Call& call);
Outcome take_pending_presentation(Call& call);

// Puts a file the user just saved first in Recent files. A Hub run without
// the recent list (some tests) saves all the same.
void remember_saved_file(const Call& call, const std::filesystem::path& path);

}  // namespace commands
