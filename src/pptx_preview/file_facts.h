// What the Hub tells from a local file's name and bytes alone: the preview id
// that names it everywhere (Recent files, the presentation view, the
// "pptx-file:" chart references), its kind, the name shown for it, whether an
// agent's path names a readable deck, and how many slides a deck's ZIP
// directory lists.
//
// Extensions are read the way the system reads them: the part of the last
// component after its last dot, where a leading dot does not count (".pptx"
// has none), compared ignoring ASCII case.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pptx_preview {

inline constexpr std::string_view kLocalPrefix = "pptx-file:";
inline constexpr std::string_view kSlidesPrefix = "gslides:";
inline constexpr std::string_view kDocsPrefix = "gdocs:";

inline constexpr std::string_view kPresentationKind = "presentation";
inline constexpr std::string_view kSpreadsheetKind = "spreadsheet";
inline constexpr std::string_view kDocumentKind = "document";
inline constexpr std::string_view kMarkdownKind = "markdown";
inline constexpr std::string_view kChartKind = "chart";

inline constexpr std::string_view kUnnamedFile = "Presentation";

inline constexpr std::string_view kNotAbsoluteText = "file_path must be absolute; got {}.";
inline constexpr std::string_view kNotPptxText = "{} is not a .pptx file.";
inline constexpr std::string_view kNoFileText = "No file exists at {}.";
inline constexpr std::string_view kNotAFileText = "{} is not a file.";

// The first 5 bytes of the SHA-256 of the path's text (invalid UTF-8
// replaced by U+FFFD), as 10 lower-case hex digits. Callers pass canonical
// paths, so a file has one id however it was named.
std::string preview_id(const std::filesystem::path& path);

// The reference without its "pptx-file:", "gslides:" or "gdocs:" (at most
// one, compared exactly).
std::string_view strip_reference(std::string_view reference);

// The extension in ASCII lower case; nothing when the last component has
// none or it is not UTF-8.
std::optional<std::string> lower_extension(const std::filesystem::path& path);
bool has_extension(const std::filesystem::path& path, std::string_view lower);

// "presentation" (pptx), "spreadsheet" (xlsx), "document", "markdown", or
// "chart" for anything else.
std::string_view file_kind(const std::filesystem::path& path);
bool is_document(const std::filesystem::path& path);  // docx, doc, odt, rtf
// A presentation package the deck readers open: pptx, pptm (with macros) or
// potx (a template).
bool is_deck_package(const std::filesystem::path& path);
bool is_markdown(const std::filesystem::path& path);  // md, markdown

// The last component as text (invalid UTF-8 replaced), or "Presentation"
// when the path has none.
std::string file_name(const std::filesystem::path& path);

// The path as text, invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// The canonical path of an existing .pptx named by an agent. First failure
// wins: not absolute, not ".pptx", not on disk, not a regular file.
core::Result<std::filesystem::path> validate_pptx_path(const std::filesystem::path& path);

// The number of "ppt/slides/slide<digits>.xml" entries that the ZIP's
// central directory lists, found through its end record; nothing when the
// directory cannot be walked. Reads the directory only, never a part.
std::optional<std::uint32_t> count_slides(std::string_view zip_bytes);

}  // namespace pptx_preview
