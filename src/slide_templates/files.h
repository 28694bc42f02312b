// The template files the user keeps: opening Google templates in the browser,
// and adding, removing, opening and reading the PowerPoint, Excel and Word
// files kept in the store's "templates" folder. An added file is copied in
// under a new id, so the template no longer depends on where it came from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "runtime/forward.h"
#include "slide_templates/records.h"

namespace platform {
class BrowserOpener;
}
namespace pptx_preview {
struct Services;
}

namespace slide_templates {

inline constexpr std::string_view kChooseDeckText = "Choose a .pptx or .potx file.";
inline constexpr std::string_view kChooseOfficeText = "Choose a .{} file.";
inline constexpr std::string_view kCouldNotReadText = "Hub could not read {}.";
inline constexpr std::string_view kNotOfficeText = "This is not a {}.";
inline constexpr std::string_view kBlankStaysText = "Blank is built in and stays available.";
inline constexpr std::string_view kBlankBuiltInText = "Blank is built in. Create a copy to edit it.";

// The largest file taken in as a template.
inline constexpr std::uint64_t kMaxTemplateFileBytes = 512ull * 1024 * 1024;

// "xlsx" for Excel workbooks, "docx" for Word documents.
std::string_view office_extension(OfficeKind kind);

// Opens a saved Google Slides or Docs template's address in the browser.
core::Status open_slide_template(platform::BrowserOpener& browser, std::string_view id);
core::Status open_doc_template(platform::BrowserOpener& browser, std::string_view id);

// Copies a .pptx or .potx into the store (a .potx made a presentation) and
// answers its new record.
core::Result<PptxTemplate> pptx_templates_add(std::string_view name, std::string_view path);
// Forgets a PowerPoint template and deletes its file; Blank stays.
core::Status pptx_templates_remove(std::string_view id);
// Opens the stored file in PowerPoint; waits on the run time from a thread
// outside it.
core::Status pptx_templates_open(runtime::Runtime& runtime, const pptx_preview::Services& services,
                                 std::string_view id);

// The same for Excel workbooks ("xlsx") and Word documents ("docx").
core::Result<OfficeFileTemplate> office_templates_add(OfficeKind kind, std::string_view name, std::string_view path);
core::Status office_templates_remove(OfficeKind kind, std::string_view id);
core::Status office_templates_open(runtime::Runtime& runtime, const pptx_preview::Services& services, OfficeKind kind,
                                   std::string_view id);

// The file of the PowerPoint template with that id (Blank included), and
// its name.
core::Result<std::string> pptx_template_bytes(std::string_view id);
core::Result<std::string> pptx_template_name(std::string_view id);
// The stored file of an Excel template when `kind_text` is "xlsx", of a Word
// template otherwise.
core::Result<std::string> office_template_bytes(std::string_view kind_text, std::string_view id);

}  // namespace slide_templates
