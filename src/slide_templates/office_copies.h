// New Excel, Word and PowerPoint files in a place the user picks, blank or
// copied from a saved template, shown in the presentation view once written;
// and the pickers that choose a file to add as a template.
//
// Each operation shows at most one dialog and waits for it, then writes and
// opens the file: run them on the blocking pool, never on a worker of the
// run time. A cancelled dialog answers nothing and writes nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_fwd.h"
#include "core/result.h"
#include "slide_templates/records.h"

namespace platform {
class Shell;
}
namespace pptx_preview {
struct App;
}

namespace slide_templates {

inline constexpr std::string_view kCouldNotWriteText = "Could not write {}: {}";
inline constexpr std::string_view kUntitledOfficeName = "Untitled {}.{}";
inline constexpr std::string_view kTemplateCopyName = "{} {}.{}";
inline constexpr std::string_view kExcelFilterName = "Excel workbook";
inline constexpr std::string_view kWordFilterName = "Word document";
inline constexpr std::string_view kPptxFilterName = "PowerPoint presentation";
inline constexpr std::string_view kPptxPickFilterName = "PowerPoint presentation or template";
inline constexpr std::string_view kPptxExtension = "pptx";
inline constexpr std::string_view kPotxExtension = "potx";

// The save dialog's filter name of the kind.
std::string_view office_filter_name(OfficeKind kind);

// Today's local date, "%Y-%m-%d", as suggested names carry it.
std::string date_stamp();

// The dialog's path with `extension` added when it has none; a path with
// any extension (in any case) is kept as chosen.
std::filesystem::path with_default_extension(std::filesystem::path chosen, std::string_view extension);

// What a new Office file answers: {"file_path", "preview_ref"} of the opened
// preview; nothing when the dialog was cancelled.
using MadeFile = std::optional<core::Json>;

// The save dialog, the write and the opening shared by the Office copies.
// The write is atomic: an existing file is replaced whole, and a failed
// write leaves it as it was.
core::Result<MadeFile> save_office_copy(const pptx_preview::App& app, std::string_view bytes,
                                        std::string_view suggested_name, OfficeKind kind);
// "Untitled {date}.{ext}" holding the kind's blank package.
core::Result<MadeFile> office_create_blank(const pptx_preview::App& app, OfficeKind kind);
// "{name} {date}.{ext}" holding the saved template's stored copy, byte for
// byte. An unknown id or a missing copy fails before any dialog.
core::Result<MadeFile> office_templates_copy(const pptx_preview::App& app, OfficeKind kind, std::string_view id);
// The open dialog for one file of the kind; the chosen path, unread.
std::optional<std::string> office_templates_pick(platform::Shell& shell, OfficeKind kind);

// A new .pptx from the PowerPoint template with that id (Blank included):
// create_pptx's answer {"file_path", "slides", "template"}, or nothing when
// the dialog was cancelled.
core::Result<MadeFile> pptx_templates_copy(const pptx_preview::App& app, std::string_view id);
// The open dialog for one .pptx or .potx; the chosen path, unread.
std::optional<std::string> pptx_templates_pick(platform::Shell& shell);

// Replaces the clock the date stamp reads; an empty function restores the
// system's. For tests only.
void set_date_clock_for_testing(std::function<std::chrono::system_clock::time_point()> clock);

}  // namespace slide_templates
