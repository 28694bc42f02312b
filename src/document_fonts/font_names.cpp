/*
 * Collects family names from the faces of a font through FreeType and turns each name record into
 * UTF-8. Two entry points, one for bytes in memory and one for an open descriptor, only differ in
 * the FT_Open_Args they build; both hand them to the same loop, which opens the faces one by one,
 * gathers their records and decodes each by its platform. The descriptor path also supplies a read
 * callback that serves small requests from a buffered window. Both use the library handle made in
 * the constructor and give nothing when it is null.
 */
#include "document_fonts/font_names.h"

#include "core/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <limits>

namespace document_fonts {
namespace name_reading {

constexpr std::uint16_t kUnicodePlatform = 0;
constexpr std::uint16_t kMacintoshPlatform = 1;
constexpr std::uint16_t kWindowsPlatform = 3;

// The characters of Mac Roman's bytes 0x80 to 0xFF; the lower half is ASCII.
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

constexpr char32_t kReplacement = U'\uFFFD';

std::string utf16be_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Needs pos + 1 inside the bytes, which each caller checks first. The casts to unsigned char
    // keep a byte such as 0xE9 from being sign-extended and spoiling the upper bits.
    const auto unit_at = [&](std::size_t pos) {
        return static_cast<char32_t>((static_cast<unsigned char>(bytes[pos]) << 8) |
                                     static_cast<unsigned char>(bytes[pos + 1]));
    };
    std::size_t pos = 0;
    while (pos + 1 < bytes.size()) {
        const char32_t unit = unit_at(pos);
        pos += 2;
        if (unit >= 0xD800 && unit <= 0xDBFF && pos + 1 < bytes.size()) {
            const char32_t low = unit_at(pos);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each surrogate carries ten bits. The bytes D8 3D DE 00 give 0xD83D and 0xDE00,
                // so 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                core::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                pos += 2;
                continue;
            }
        }
        // After a high surrogate without its partner, pos has moved past that one unit only, so
        // the next unit is decoded in its own right: D8 00 00 41 becomes U+FFFD and then "A".
        core::append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    if (pos < bytes.size()) core::append_utf8(out, kReplacement);
    return out;
}

std::string mac_roman_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            out.push_back(byte);
        } else {
            // The table starts at byte 0x80, so 0x8E reads index 14, which is U+00E9.
            core::append_utf8(out, kMacRomanHigh[value - 0x80]);
        }
    }
    return out;
}

// A font file as FreeType reads it: through the descriptor, a table at a
// time rather than whole. FreeType asks for a font's directory and headers a
// few bytes at a time, so reads go through a window of the file, and one
// face costs a handful of system calls instead of some sixty.
struct DescriptorStream {
    static constexpr std::size_t kWindowBytes = 8 * 1024;

    FT_StreamRec stream{};
    int fd = -1;
    // The window holds the file's bytes from window_start up to window_start + window_size. A size
    // of 0 means nothing is loaded yet, so the first read that asks for bytes goes to the file.
    std::uint64_t window_start = 0;
    std::size_t window_size = 0;
    std::array<unsigned char, kWindowBytes> window{};
};

// Returns fewer bytes than asked for at the end of the file or on an error, and the two look alike
// to the caller. pread takes its own offset, so the descriptor's file position is neither used nor
// moved.
std::size_t pread_fully(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// A zero count is a seek, answered with 0 when it stays inside the file.
unsigned long read_from_descriptor(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                                   unsigned long count) {
    if (count == 0) return offset <= stream->size ? 0 : 1;
    auto& file = *static_cast<DescriptorStream*>(stream->descriptor.pointer);
    // Written with subtractions so that no sum can overflow. With a window at 1000 of 8192 bytes,
    // offset 9000 leaves 192 bytes: a count of 100 is served from memory, a count of 300 is not.
    const bool inside = offset >= file.window_start && offset - file.window_start <= file.window_size &&
                        count <= file.window_size - (offset - file.window_start);
    if (!inside) {
        // A request the window could not outdo goes straight into FreeType's buffer; the window
        // keeps its old content, which still matches its start and size.
        if (count >= DescriptorStream::kWindowBytes) return pread_fully(file.fd, buffer, count, offset);
        file.window_start = offset;
        file.window_size = pread_fully(file.fd, file.window.data(), file.window.size(), offset);
    }
    const std::size_t from = static_cast<std::size_t>(offset - file.window_start);
    // A refill near the end of the file can hold less than was asked for. Copying only what is
    // there makes the returned count short, which FreeType takes as a failed read.
    const std::size_t copied = std::min<std::size_t>(count, file.window_size - from);
    std::memcpy(buffer, file.window.data() + from, copied);
    return copied;
}

void append_names(FT_Face face, std::vector<std::string>& names) {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    // One pass over the records per id puts the typographic names first. Repeats from several
    // platforms or languages are kept.
    for (const std::uint16_t wanted : {kTypographicFamilyId, kFamilyId}) {
        for (FT_UInt index = 0; index < count; ++index) {
            FT_SfntName record;
            if (FT_Get_Sfnt_Name(face, index, &record) != 0 || record.name_id != wanted) continue;
            // The record's string has no terminator and belongs to the face, so it is decoded
            // here, before the face is closed.
            const std::string_view bytes(reinterpret_cast<const char*>(record.string), record.string_len);
            names.push_back(decode_name_record(record.platform_id, bytes));
        }
    }
}

// Opens every face the arguments lead to; nothing when the first will not
// open. FreeType reads a face from wherever a stream it was given stands, so
// such a stream goes back to the start before each face.
std::optional<std::vector<std::string>> names_of_faces(FT_Library library, const FT_Open_Args& args) {
    if (library == nullptr) return std::nullopt;
    std::vector<std::string> names;
    // The real count is known only once face 0 is open. For a collection of three, the first round
    // raises this to 3 and the loop goes on to faces 1 and 2; a later face that will not open is
    // skipped and the other names stay.
    FT_Long faces = 1;
    for (FT_Long index = 0; index < faces; ++index) {
        if (args.stream != nullptr) args.stream->pos = 0;
        FT_Face face = nullptr;
        if (FT_Open_Face(library, &args, index, &face) != 0) {
            if (index == 0) return std::nullopt;
            continue;
        }
        if (index == 0) faces = std::max<FT_Long>(face->num_faces, 1);
        append_names(face, names);
        FT_Done_Face(face);
    }
    return names;
}

}  // namespace name_reading

FontNameReader::FontNameReader() {
    FT_Library library = nullptr;
    // On failure library_ stays null, which the lookups and the destructor both check.
    if (FT_Init_FreeType(&library) == 0) library_ = library;
}

FontNameReader::~FontNameReader() {
    if (library_ != nullptr) FT_Done_FreeType(library_);
}

std::optional<std::vector<std::string>> FontNameReader::family_names(std::string_view bytes) const {
    // Keeps the cast to the signed FT_Long below from overflowing.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) return std::nullopt;
    FT_Open_Args args{};
    args.flags = FT_OPEN_MEMORY;
    // FreeType reads this memory in place without copying it; every face is closed before the call
    // returns, so the bytes need to live no longer than that.
    args.memory_base = reinterpret_cast<const FT_Byte*>(bytes.data());
    args.memory_size = static_cast<FT_Long>(bytes.size());
    return name_reading::names_of_faces(library_, args);
}

std::optional<std::vector<std::string>> FontNameReader::family_names_of_file(int fd, std::uint64_t size) const {
    if (size > std::numeric_limits<unsigned long>::max()) return std::nullopt;
    // FreeType leaves a stream it was given open and in our hands: one
    // serves every face of the file.
    auto file = std::make_unique<name_reading::DescriptorStream>();
    file->fd = fd;
    file->stream.size = static_cast<unsigned long>(size);
    // Leads the read callback back to this object, which must therefore stay at one address and
    // outlive every face opened on it. No close callback is set, so the descriptor remains the
    // caller's to close.
    file->stream.descriptor.pointer = file.get();
    file->stream.read = &name_reading::read_from_descriptor;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &file->stream;
    return name_reading::names_of_faces(library_, args);
}

std::string decode_name_record(std::uint16_t platform_id, std::string_view bytes) {
    switch (platform_id) {
        case name_reading::kUnicodePlatform:
        case name_reading::kWindowsPlatform: return name_reading::utf16be_to_utf8(bytes);
        case name_reading::kMacintoshPlatform: return name_reading::mac_roman_to_utf8(bytes);
        default: return core::to_utf8_lossy(bytes);
    }
}

bool names_include(const std::vector<std::string>& names, std::string_view family) {
    // Whole names are compared: "noto sans" matches "Noto Sans" but not "Noto Sans Mono". An empty
    // list matches nothing.
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return core::iequals_ascii(name, family); });
}

}  // namespace document_fonts
