// The presentation view of the hub window: bringing a file into it (an
// agent's preview, the Google heads, the templates store, the open-file
// dialog), the open request the view takes, the file it shows (the active
// presentation) and the live reload of that file.
//
// An opening puts the file first in Recent files, leaves the open request as
// the pending one, reveals the hub window and sends
// "recent-presentations-changed" then "presentation-open". The view takes the
// request (take_pending_presentation) and activates the file
// (activate_presentation), which starts its watcher.
//
// Openings and the reveal talk to the shell and read files: call them from
// the main thread's handlers or the blocking pool, never from a worker of the
// run time.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"
#include "pptx_preview/presentations.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
struct FileFilter;
}

namespace pptx_preview {

inline constexpr std::string_view kPresentationOpenEvent = "presentation-open";

inline constexpr std::string_view kNotShownFileText = "{} is not a .pptx, .xlsx, .docx, .doc, .odt, .rtf or .md file.";
inline constexpr std::string_view kNotZipText =
    "{} is not an Office file (.pptx, .xlsx, .docx and .odt files are zip archives).";
inline constexpr std::string_view kReloadOffText = "live reload is off for {}: {}";

// The open-file dialog's filters, in order.
inline constexpr std::string_view kAnyShownFilter = "Presentation, spreadsheet, document or Markdown";
inline constexpr std::string_view kPowerPointFilter = "PowerPoint presentation";
inline constexpr std::string_view kExcelFilter = "Excel workbook";
inline constexpr std::string_view kWordFilter = "Word document";
inline constexpr std::string_view kMarkdownFilter = "Markdown";

// Those filters, for every open-file dialog of files the view shows.
std::vector<platform::FileFilter> open_dialog_filters();

struct OpenedPreview {
    std::optional<std::uint32_t> slides;  // a deck's slide parts; unknown for other kinds
    std::string preview_ref;
    std::string file_path;
    bool reused = false;  // the file already was the active presentation
};

// Opens a local presentation, spreadsheet, document or Markdown file in the
// view. Blocking.
core::Result<OpenedPreview> open_presentation_preview_inner(const App& app, const std::filesystem::path& path,
                                                            std::optional<std::uint32_t> slide, bool focus);
// Asks for a file with the open-file dialog and opens it with focus; success
// when the user cancels. Blocking.
core::Status open_presentation_from_dialog(const App& app);
// Opens a Google file in the view; whether it was already the active one.
core::Result<bool> open_google_file(const App& app, std::string id, std::string title, bool document,
                                    std::optional<std::uint32_t> slide, bool focus);

// Opens or shows the hub window; with focus the Hub comes to the front.
core::Status reveal_main_window(const App& app, bool focus);
// Hands the bring-to-front task to the main thread: the application is
// activated and the hub window focused, if it exists.
void bring_hub_to_front(platform::Shell& shell, popup::AppState& windows);

// The active presentation when it is a local .pptx: ("pptx-file:" + id, path).
std::optional<std::pair<std::string, std::filesystem::path>> active_presentation(
    Presentations& record = presentations::STATE);
// Whether the active presentation is this Google file.
bool google_deck_on_screen(std::string_view id, Presentations& record = presentations::STATE);

// ---------------------------------------------------------------- front-end commands

// Makes the referenced entry the active presentation and answers its view
// description (exists, file_name, file_path, kind, preview_ref). A local
// file gets a watcher, unless it already is the active one.
core::Result<core::Json> activate_presentation(const App& app, std::string_view reference);
void deactivate_presentation(Services& services);
// The pending open request, once; null when there is none.
core::Json take_pending_presentation(Services& services);

}  // namespace pptx_preview
