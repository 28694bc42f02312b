// The installed font files of a document's families, for the document
// editor, which draws a document in its own typefaces: the font folders are
// walked, files whose names begin like a family are asked through FreeType
// for their family names, and the files that carry the family are returned
// whole, each once, within a size budget. Nothing is cached: every call
// reads the document and the folders again, so a font installed a moment ago
// counts. Everything here blocks; the command runs it on the blocking pool.
#pragma once

#include "core/result.h"
#include "document_fonts/families.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace document_fonts {

inline constexpr int kMaxFolderDepth = 3;
inline constexpr std::uint64_t kMaxFontFileBytes = 41'943'040;
inline constexpr std::uint64_t kMaxReplyFontBytes = 125'829'120;

inline constexpr std::string_view kCouldNotReadText = "Could not read {}: {}";

// The folders fonts are installed in, in the order they are searched:
// "/usr/share/fonts", "/usr/local/share/fonts", then ".local/share/fonts"
// and ".fonts" in the home folder when a home folder is known.
std::vector<std::filesystem::path> font_folders();

// Appends the .ttf, .otf and .ttc files (extension in any ASCII case) of the
// folder tree, subfolders searched where they are met down to
// kMaxFolderDepth levels below `depth` 0. Folders and entries that cannot be
// read are left out.
void font_files(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& candidates);

// The contents of the files in the folders that carry one of the families,
// family by family in list order: a file is looked at only when its squashed
// name begins with the family's squashed form, is a regular file of at most
// kMaxFontFileBytes that keeps the total within kMaxReplyFontBytes, and
// counts when its naming table holds the family (ASCII case aside). A file
// whose content is already in the list is not added again.
std::vector<std::string> installed_font_files(const FamilyList& families);
std::vector<std::string> installed_font_files(const FamilyList& families,
                                              std::span<const std::filesystem::path> folders);

// The binary reply: the number of files, then each file's length and bytes,
// the numbers unsigned 32-bit little-endian. No files: four zero bytes.
std::string pack_reply(const std::vector<std::string>& files);

// The reply for the document at `path`: the whole file read (a FIFO or a
// device is refused at once), its families read, their files found in the
// folders and packed. Fails only when the document cannot be read: "Could
// not read {path}: {system error}".
core::Result<std::string> document_font_reply(const std::filesystem::path& path,
                                              std::span<const std::filesystem::path> folders);

}  // namespace document_fonts
