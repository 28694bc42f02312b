// The templates store on disk: "slide-templates.json" and the folder
// "templates" beside it in the application-data folder, the built-in Blank
// presentation, and the one lock every read-modify-write of the store file
// holds.
//
// The store never loses what it held: it is replaced through the atomic
// write, and an existing file that fails the reading rules is renamed
// "slide-templates.damaged-{secs}.json" (and logged) before the store is
// next written.
#pragma once

#include "core/result.h"
#include "slide_templates/records.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace slide_templates {

inline constexpr std::string_view kStoreFileName = "slide-templates.json";
inline constexpr std::string_view kDamagedFileName = "slide-templates.damaged-{}.json";
inline constexpr std::string_view kTemplatesFolder = "templates";
inline constexpr std::string_view kCouldNotStoreText = "Could not store templates: {}";
inline constexpr std::string_view kNoLongerSavedText = "That template is no longer saved.";
inline constexpr std::string_view kCopyMissingText =
    "Hub's copy of \"{}\" is missing. Remove it and add the file again.";
inline constexpr std::string_view kBlankId = "blank";
inline constexpr std::string_view kBlankName = "Blank";
inline constexpr std::string_view kBlankFileName = "blank-presentation.pptx";

// "slide-templates.json" in the application-data folder, the folder made.
core::Result<std::filesystem::path> file_path();
// The folder "templates" beside it, made.
core::Result<std::filesystem::path> templates_dir();
// "{id}.pptx" in that folder.
core::Result<std::filesystem::path> stored_pptx(std::string_view id);
// "{id}.xlsx" or "{id}.docx" in that folder.
core::Result<std::filesystem::path> stored_office(OfficeKind kind, std::string_view id);

// The store in the file; the empty store when it is missing or unreadable.
File load(const std::filesystem::path& path);
// Writes the whole store; "Could not store templates: {}". An existing file
// that does not read is first kept aside under the damaged name.
core::Status save(const std::filesystem::path& path, const File& file);

// The lock of every read-modify-write of the store file in this process.
// Held for one cycle only: never across an await, a network call or a dialog.
std::mutex& store_mutex();

// file_path and load, under the lock.
core::Result<File> read_store();
// One read-modify-write under the lock: file_path, load, `change`, and save
// when `change` answers true. A failure of `change` writes nothing and is
// the result.
core::Status update_store(const std::function<core::Result<bool>(File&)>& change);

// The record of the built-in Blank presentation (no chart defaults).
PptxTemplate blank_template();
// The theme accents of the built-in deck, computed once.
std::vector<std::string> colors();

// The bytes of a PowerPoint template's file: the built-in deck for Blank,
// else its stored file (kCopyMissingText with its name when unreadable).
core::Result<std::string> pptx_template_bytes_of(const PptxTemplate& record);

}  // namespace slide_templates
