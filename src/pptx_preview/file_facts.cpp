/*
 * Derives facts about a file from its path and, for decks, from its bytes: a short id, its kind, a
 * name to show, a checked path and the number of slides. The path helpers rest on last_component
 * and lower_extension, so they agree on what a file's name and extension are. count_slides works
 * on bytes the caller has loaded and reads only the ZIP directory, without unpacking a part.
 * Nothing here keeps state.
 */
#include "pptx_preview/file_facts.h"

#include "core/text.h"
#include "crypto/crypto.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>
#include <system_error>

namespace pptx_preview {

namespace fs = std::filesystem;

namespace {

// Five bytes of the digest give an id of 10 hex digits.
constexpr std::size_t kPreviewIdBytes = 5;

// The last component that names something: trailing separators and "."
// components are passed over, as the system's own path reading does.
std::optional<fs::path> last_component(const fs::path& path) {
    // relative_path leaves out the root, so "/" has no last component. "/a/b/" and "/a/b/." both
    // give "b", while "/a/.." gives nothing, since ".." names no file by itself.
    std::optional<fs::path> last;
    for (const auto& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        last = part;
    }
    if (!last || *last == "..") return std::nullopt;
    return last;
}

bool is_one_of(const fs::path& path, std::initializer_list<std::string_view> extensions) {
    const auto extension = lower_extension(path);
    if (!extension) return false;
    for (const auto candidate : extensions) {
        if (*extension == candidate) return true;
    }
    return false;
}

}  // namespace

// The id depends on the path's text, not on the file: two spellings of one path get different ids,
// so callers that want a stable id must pass the same form each time.
std::string preview_id(const fs::path& path) {
    const std::string digest = crypto::sha256(path_text(path));
    return crypto::to_hex(std::string_view(digest).substr(0, kPreviewIdBytes));
}

// Takes off one prefix at most; a reference without a known prefix comes back whole. The result
// views the caller's text and must not outlive it.
std::string_view strip_reference(std::string_view reference) {
    for (const auto prefix : {kLocalPrefix, kSlidesPrefix, kDocsPrefix}) {
        if (reference.starts_with(prefix)) return reference.substr(prefix.size());
    }
    return reference;
}

// "Deck.PPTX" gives "pptx" and "a.tar.gz" gives "gz". ".pptx" gives nothing, while "deck." gives
// an empty extension, which is not the same as none.
std::optional<std::string> lower_extension(const fs::path& path) {
    const auto last = last_component(path);
    if (!last) return std::nullopt;
    const std::string name = last->string();
    const auto dot = name.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    if (!core::is_valid_utf8(extension)) return std::nullopt;
    return core::ascii_lower(extension);
}

bool has_extension(const fs::path& path, std::string_view lower) {
    const auto extension = lower_extension(path);
    return extension && *extension == lower;
}

bool is_document(const fs::path& path) { return is_one_of(path, {"docx", "doc", "odt", "rtf"}); }

bool is_markdown(const fs::path& path) { return is_one_of(path, {"md", "markdown"}); }

bool is_deck_package(const fs::path& path) { return is_one_of(path, {"pptx", "pptm", "potx"}); }

std::string_view file_kind(const fs::path& path) {
    if (has_extension(path, "pptx")) return kPresentationKind;
    if (has_extension(path, "xlsx")) return kSpreadsheetKind;
    if (is_document(path)) return kDocumentKind;
    if (is_markdown(path)) return kMarkdownKind;
    // Whatever matches nothing above lands here, a path without an extension included.
    return kChartKind;
}

std::string file_name(const fs::path& path) {
    const auto last = last_component(path);
    if (!last) return std::string(kUnnamedFile);
    return path_text(*last);
}

std::string path_text(const fs::path& path) { return core::to_utf8_lossy(path.native()); }

// The checks on the text come before those that touch the disk, so each failure gets its own
// message. The result has its links and ".." resolved, while the messages show the path as it was
// given.
core::Result<fs::path> validate_pptx_path(const fs::path& path) {
    const std::string shown = path_text(path);
    if (!path.is_absolute()) return core::fail(fmt::format(fmt::runtime(kNotAbsoluteText), shown));
    if (!has_extension(path, "pptx")) return core::fail(fmt::format(fmt::runtime(kNotPptxText), shown));
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return core::fail(fmt::format(fmt::runtime(kNoFileText), shown));
    // Reached by something that exists but is no regular file, such as a folder named "deck.pptx".
    if (!fs::is_regular_file(canonical, ec)) return core::fail(fmt::format(fmt::runtime(kNotAFileText), shown));
    return canonical;
}

// ---------------------------------------------------------------- slide count

namespace {

constexpr std::size_t kEndRecordSize = 22;
// The comment's length is a 16-bit field in the end record, which bounds how far back the search
// must go.
constexpr std::size_t kLongestComment = 65535;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::array<unsigned char, 4> kEndSignature{0x50, 0x4B, 0x05, 0x06};
constexpr std::array<unsigned char, 4> kCentralSignature{0x50, 0x4B, 0x01, 0x02};
constexpr std::string_view kSlidePrefix = "ppt/slides/slide";
constexpr std::string_view kSlideSuffix = ".xml";

// Goes from the highest byte down: the bytes 34 12 (hex) with width 2 give 0x1234. The caller must
// have checked that the bytes are there, and width may be at most 4.
std::uint32_t read_le(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

bool signature_at(std::string_view bytes, std::size_t at, const std::array<unsigned char, 4>& signature) {
    for (std::size_t i = 0; i < signature.size(); ++i) {
        if (static_cast<unsigned char>(bytes[at + i]) != signature[i]) return false;
    }
    return true;
}

// The end record nearest the end of the file, within the reach of the
// longest archive comment.
std::optional<std::size_t> find_end_record(std::string_view bytes) {
    if (bytes.size() < kEndRecordSize) return std::nullopt;
    const std::size_t start = bytes.size() - kEndRecordSize;
    // For a file of 100000 bytes the search runs from 99978 down to 34443; a small file is
    // searched down to 0.
    const std::size_t stop = start > kLongestComment ? start - kLongestComment : 0;
    for (std::size_t at = start;; --at) {
        if (signature_at(bytes, at, kEndSignature)) return at;
        // Tested before the step down, because at is unsigned and would wrap below 0.
        if (at == stop) return std::nullopt;
    }
}

bool is_slide_part(std::string_view name) {
    // Leaves room for at least one digit: "ppt/slides/slide1.xml", 21 characters, is the shortest
    // name that passes.
    if (name.size() <= kSlidePrefix.size() + kSlideSuffix.size()) return false;
    if (!name.starts_with(kSlidePrefix) || !name.ends_with(kSlideSuffix)) return false;
    const std::string_view digits =
        name.substr(kSlidePrefix.size(), name.size() - kSlidePrefix.size() - kSlideSuffix.size());
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

// Counts the parts named like slides in the archive's central directory. A readable archive
// without slides gives 0; a missing end record or a broken directory entry gives nothing, not a
// partial count.
std::optional<std::uint32_t> count_slides(std::string_view bytes) {
    const auto end = find_end_record(bytes);
    if (!end) return std::nullopt;
    if (*end + 12 > bytes.size() || *end + 20 > bytes.size()) return std::nullopt;
    const std::uint32_t entries = read_le(bytes, *end + 10, 2);
    // The end record holds the number of entries at offset 10 and the start of the central
    // directory at offset 16.
    std::size_t at = read_le(bytes, *end + 16, 4);
    std::uint32_t slides = 0;
    for (std::uint32_t entry = 0; entry < entries; ++entry) {
        // at comes from the file and may lie past the end. Testing that first keeps the unsigned
        // subtraction from wrapping.
        if (at > bytes.size() || bytes.size() - at < kCentralHeaderSize) return std::nullopt;
        if (!signature_at(bytes, at, kCentralSignature)) return std::nullopt;
        const std::size_t name_length = read_le(bytes, at + 28, 2);
        const std::size_t extra_length = read_le(bytes, at + 30, 2);
        const std::size_t comment_length = read_le(bytes, at + 32, 2);
        if (bytes.size() - at - kCentralHeaderSize < name_length) return std::nullopt;
        if (is_slide_part(bytes.substr(at + kCentralHeaderSize, name_length))) ++slides;
        // An entry is its fixed header and three fields of varying length: with a 21-byte name and
        // nothing else, the next one starts 67 bytes on.
        at += kCentralHeaderSize + name_length + extra_length + comment_length;
    }
    return slides;
}

}  // namespace pptx_preview
