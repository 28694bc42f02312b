/*
 * Checks the bytes of a saved .docx, picks the place they go and writes them there. save_document
 * reads them with read_contents first, so bytes that are no readable Word document are refused
 * before a lock is taken or a file is touched. It then hands over to save_into_copy, save_in_place
 * or save_beside, and each of these locks before it looks at the disk and keeps the lock until its
 * write is done. Only save_in_place compares old and new contents, through kinds_in, and it may
 * still end in a copy.
 */
#include "document_save/document_save.h"

#include "core/json.h"
#include "core/text.h"
#include "pptx_file/path_lock.h"
#include "pptx_file/write_atomic.h"
#include "pptx_file/zip_entries.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <system_error>

namespace document_save {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDocumentStem = "Document";
constexpr std::string_view kDocxExtension = ".docx";

enum class Test { entry_prefix, document_text };

struct Kind {
    std::string_view label;
    Test test;
    std::string_view needle;
};

// The order here is the order of the labels in the message to the user. "PrChange" is part of a
// tag name, so one needle finds both <w:rPrChange and <w:pPrChange.
constexpr Kind kKinds[] = {
    {"charts", Test::entry_prefix, "word/charts/"},
    {"SmartArt", Test::entry_prefix, "word/diagrams/"},
    {"embedded objects", Test::entry_prefix, "word/embeddings/"},
    {"ink", Test::entry_prefix, "word/ink/"},
    {"grouped drawings", Test::document_text, "<wpg:wgp"},
    {"formatting revisions", Test::document_text, "PrChange"},
};

// Both tests are plain, case-sensitive text matches with no XML parsing, so they also work on a
// document cut at the limit. One entry under the folder is enough.
bool holds(const Contents& contents, const Kind& kind) {
    if (kind.test == Test::document_text) return contents.document.find(kind.needle) != std::string::npos;
    for (const std::string& name : contents.names) {
        if (name.starts_with(kind.needle)) return true;
    }
    return false;
}

// A text cut at the reader's limit may end inside a character; the cut
// character goes, so a long document is not taken for one that is not UTF-8.
void drop_cut_character(std::string& text) {
    // Steps back over trailing continuation bytes (10xxxxxx), four at the most, so that text[start
    // - 1] is the byte that should lead the last character.
    std::size_t start = text.size();
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    if (start == 0) return;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    // The lead byte tells how long its character should be. A text ending in E2 82 has a lead that
    // promises 3 bytes with 2 present, so both go; with E2 82 AC all 3 are there and the text
    // stays. Any byte below C0 counts as 1 and is never cut.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > text.size() - (start - 1)) text.resize(start - 1);
}

core::Error not_a_copy(const fs::path& copy, const fs::path& path) {
    return core::fail(fmt::format(fmt::runtime(slide_save::kNotACopyText), slide_save::path_text(copy),
                                  slide_save::path_text(path)));
}

// The copy must be a .docx in the file's folder named after it, and not the
// file itself: neither the same path nor, where a volume ignores letter case
// or the copy is a link, the same file under another name.
core::Result<void> check_copy(const fs::path& path, const fs::path& copy) {
    const std::string name = file_name(copy);
    const std::string file_stem = core::to_utf8_lossy(path.stem().native());
    // For "Report.doc" this takes "report.DOCX", "Report (edited).docx" and "Report (edited
    // 2).docx". For "Report.docx" its own name passes here too, which is why the tests below must
    // also rule out the file itself.
    const bool named_after_file = core::iequals_ascii(name, file_stem + std::string(kDocxExtension)) ||
                                  name.starts_with(fmt::format("{} (edited", file_stem));
    if (!slide_save::same_folder(copy, path) || !slide_save::has_extension(copy, "docx") || copy == path ||
        !named_after_file) {
        return not_a_copy(copy, path);
    }
    std::error_code error;
    // Asked only when something is at the copy's path: a copy still to be created cannot be the
    // file under another name.
    if (slide_save::something_at(copy) && fs::equivalent(copy, path, error) && !error) return not_a_copy(copy, path);
    return {};
}

// The lock comes before the check, so no other save that locks this copy can change what is there
// between check and write. An existing copy is replaced without a backup.
core::Result<core::Json> save_into_copy(const fs::path& path, const fs::path& copy, std::string_view bytes) {
    const pptx_file::PathLock lock = pptx_file::lock_path(copy);
    TRY(check_copy(path, copy));
    TRY(pptx_file::write_atomic(copy, bytes));
    return saved(copy, true, fmt::format(fmt::runtime(slide_save::kSavedToText), file_name(copy)));
}

core::Result<core::Json> save_in_place(const fs::path& path, const Contents& incoming, const fs::path& backup_folder,
                                       std::string_view bytes, core::SystemTime now) {
    // Held from reading the file to replacing it, as a commit holds its deck's.
    const pptx_file::PathLock lock = pptx_file::lock_path(path);
    // These bytes serve both the comparison and the backup, so what is backed up is what was
    // compared. A file that cannot be read is not overwritten.
    const auto existing = slide_save::read_existing(path);
    if (!existing) {
        return core::fail(fmt::format(fmt::runtime(slide_save::kCouldNotReadText), slide_save::path_text(path),
                                      existing.error()));
    }
    std::vector<std::string_view> lost;
    // If the file holds charts and ink and the new bytes only ink, lost becomes {"charts"}. A file
    // that read_contents refuses names no kinds, so lost stays empty and the save goes on to
    // backup and overwrite.
    if (const auto held = read_contents(*existing)) {
        const std::vector<std::string_view> kept = kinds_in(incoming);
        for (std::string_view label : kinds_in(*held)) {
            if (std::find(kept.begin(), kept.end(), label) == kept.end()) lost.push_back(label);
        }
    }
    if (!lost.empty()) {
        const fs::path copy = copy_path(path);
        // Taken while the file's own lock is still held, in the same order as in save_beside:
        // first the file, then the new name.
        const pptx_file::PathLock copy_lock = pptx_file::lock_path(copy);
        TRY(pptx_file::write_atomic(copy, bytes));
        return saved(copy, true, fmt::format(fmt::runtime(kKindsLostText), file_name(copy), join(lost)));
    }
    const fs::path backup = slide_save::backup_path(backup_folder, path, stem(path), kDocxExtension, now);
    // Must come before the write: if the backup fails, TRY returns here and the file keeps its old
    // bytes.
    TRY(slide_save::back_up(path, *existing, backup));
    TRY(pptx_file::write_atomic(path, bytes));
    return saved(path, false, slide_save::kSavedText);
}

// Fills the second place in kLeftUnchangedText. "Notes.ODT" gives "original .odt file"; an
// extension not listed gives just "original".
std::string original_description(const fs::path& path) {
    const std::string extension = core::ascii_lower(path.extension().native());
    if (extension == ".doc" || extension == ".odt" || extension == ".rtf") {
        return fmt::format("original {} file", extension);
    }
    return "original";
}

// A .doc, .odt or .rtf stays as it is; its .docx goes beside it.
core::Result<core::Json> save_beside(const fs::path& path, std::string_view bytes) {
    // Saves of one file run one at a time, so two never pick one name.
    const pptx_file::PathLock lock = pptx_file::lock_path(path);
    fs::path target = fs::path(path).replace_extension(kDocxExtension);
    if (slide_save::something_at(target)) target = copy_path(path);
    // The lock on the file does not cover this name: save_into_copy may be writing the same .docx
    // while holding only the copy's lock.
    const pptx_file::PathLock target_lock = pptx_file::lock_path(target);
    TRY(pptx_file::write_atomic(target, bytes));
    return saved(target, true, fmt::format(fmt::runtime(kLeftUnchangedText), file_name(target), original_description(path)));
}

}  // namespace

core::Result<Contents> read_contents(std::string_view bytes) {
    auto entries = pptx_file::ZipEntries::open(bytes);
    if (!entries) return core::fail(fmt::format(fmt::runtime(kNotZipText), entries.error()));
    auto names = entries->names();
    if (!names) return core::fail(fmt::format(fmt::runtime(kNotZipText), names.error()));
    // One byte past the limit tells a document cut at the limit from one
    // that ends there.
    auto document = entries->read(kDocumentPart, kMaxDocumentBytes + 1);
    if (!document) return document.take_error();
    if (!document->has_value()) return core::fail(std::string(kNoDocumentText));
    std::string text = std::move(**document);
    // Only a text that was really cut loses its last partial character. One that ends within the
    // limit in a broken character is left alone and fails the UTF-8 check below.
    if (text.size() > kMaxDocumentBytes) {
        text.resize(kMaxDocumentBytes);
        drop_cut_character(text);
    }
    if (!core::is_valid_utf8(text)) return core::fail(fmt::format(fmt::runtime(kUnreadableDocumentText), kNotUtf8Text));
    return Contents{std::move(names).value(), std::move(text)};
}

// The labels point into the constant table, not into the contents, so they stay valid after the
// contents are gone.
std::vector<std::string_view> kinds_in(const Contents& contents) {
    std::vector<std::string_view> labels;
    for (const Kind& kind : kKinds) {
        if (holds(contents, kind)) labels.push_back(kind.label);
    }
    return labels;
}

std::string join(const std::vector<std::string_view>& labels) {
    if (labels.empty()) return {};
    // A single label needs its own case, since the general form would put " or " after an empty
    // head.
    if (labels.size() == 1) return std::string(labels.front());
    const std::vector<std::string_view> head(labels.begin(), labels.end() - 1);
    return fmt::format("{} or {}", fmt::join(head, ", "), labels.back());
}

std::string stem(const fs::path& path) { return slide_save::stem_or(path, kDocumentStem); }

fs::path copy_path(const fs::path& path) { return slide_save::edited_copy_path(path, stem(path), kDocxExtension); }

core::Result<core::Json> save_document(const fs::path& path, const std::optional<fs::path>& copy,
                                       const fs::path& backup_folder, std::string_view bytes, core::SystemTime now) {
    auto incoming = read_contents(bytes);
    if (!incoming) return core::fail(fmt::format(fmt::runtime(slide_save::kUnreadableText), incoming.error()));
    // A named copy wins over the extension, so even for a .docx this save reaches neither the
    // comparison nor the backup.
    if (copy) return save_into_copy(path, *copy, bytes);
    if (slide_save::has_extension(path, "docx")) return save_in_place(path, *incoming, backup_folder, bytes, now);
    return save_beside(path, bytes);
}

}  // namespace document_save
