// Documents saved from the document editor, which always produces a Word
// document (.docx) whatever it opened (.docx, .doc, .odt or .rtf).
//
// Three rules decide where the bytes go. A .docx is overwritten in place
// after the day's backup, unless the file holds kinds of content the editor
// does not keep and the new bytes lack them: then they go to an edited copy
// beside it. A .doc, .odt or .rtf is never overwritten: the .docx goes beside
// it. And a save into a copy the editor names is taken only when the copy
// really is such a copy of the file, never the file itself under another
// spelling.
//
// Blocking, like the other savers (slide_save): run it on the blocking pool.
#pragma once

#include "core/clock.h"
#include "core/json_fwd.h"
#include "core/result.h"
#include "slide_save/slide_save.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace document_save {

inline constexpr std::string_view kNotZipText = "not a .docx (a zip archive): {}";
inline constexpr std::string_view kNoDocumentText = "the file has no word/document.xml, so it is not a Word document.";
inline constexpr std::string_view kUnreadableDocumentText = "could not read word/document.xml: {}";
inline constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";
inline constexpr std::string_view kKindsLostText =
    "Saved as “{}”. The editor doesn't keep {} yet, so the original was left unchanged.";
inline constexpr std::string_view kLeftUnchangedText = "Saved as “{}”. The {} was left unchanged.";

inline constexpr std::string_view kDocumentPart = "word/document.xml";
// The most of "word/document.xml" that is read: the kinds are found in it,
// and a larger part is no document anyone edits.
inline constexpr std::uint64_t kMaxDocumentBytes = 256ull << 20;

// What the saver reads of a .docx: every entry name in archive order, and the
// text of "word/document.xml" (its first kMaxDocumentBytes at most).
struct Contents {
    std::vector<std::string> names;
    std::string document;
};

// The archive's contents, read with the package's bounded entry reader.
// Failures: "not a .docx (a zip archive): {}", "the file has no
// word/document.xml, so it is not a Word document.", "could not read
// word/document.xml: {}".
core::Result<Contents> read_contents(std::string_view bytes);

// The labels of the content kinds the editor does not keep that the contents
// hold, in the order they are tested: "charts", "SmartArt", "embedded
// objects", "ink", "grouped drawings", "formatting revisions".
std::vector<std::string_view> kinds_in(const Contents& contents);

// "a", "a or b", "a, b or c"; empty for none.
std::string join(const std::vector<std::string_view>& labels);

// The file name without its extension (bytes that are not UTF-8 replaced);
// "Document" when it has none.
std::string stem(const std::filesystem::path& path);

// The first of "{stem} (edited).docx", "{stem} (edited 2).docx", … beside the
// file at which nothing exists.
std::filesystem::path copy_path(const std::filesystem::path& path);

using slide_save::file_name;
using slide_save::saved;

// Saves the editor's .docx bytes for the document at `path`, into `copy`
// when given, taking the day's backup in `backup_folder` before
// a .docx is overwritten.
core::Result<core::Json> save_document(const std::filesystem::path& path,
                                       const std::optional<std::filesystem::path>& copy,
                                       const std::filesystem::path& backup_folder, std::string_view bytes,
                                       core::SystemTime now);

}  // namespace document_save
