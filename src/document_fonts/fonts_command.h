// The front end's `document_fonts`: the font files of a document in Recent
// files, as one binary reply (see pack_reply).
#pragma once

#include "core/result.h"
#include "runtime/forward.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pptx_preview {
struct Services;
}

namespace document_fonts {

inline constexpr std::string_view kNoLongerInRecentText = "That file is no longer in Recent files.";
inline constexpr std::string_view kNotADocumentText = "{} is not a document.";
inline constexpr std::string_view kReadingFailedText = "reading fonts failed: {}";

// Looks the reference (with or without "pptx-file:") up in Recent files,
// which must name a document, and reads the reply on the blocking pool,
// holding no lock while it runs. The font folders are font_folders() unless
// given.
runtime::Task<core::Result<std::string>> document_fonts(pptx_preview::Services& services, std::string preview_ref);
runtime::Task<core::Result<std::string>> document_fonts(pptx_preview::Services& services, std::string preview_ref,
                                                        std::vector<std::filesystem::path> folders);

}  // namespace document_fonts
