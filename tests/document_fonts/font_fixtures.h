// Fonts for the document-font tests, made from fonts Debian installs: one
// with a naming table of the test's own, a collection (.ttc) of several, one
// padded to a size. Tests that need an installed font skip when it is absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fontfix {

inline const std::filesystem::path kLiberation = "/usr/share/fonts/truetype/liberation";
inline const std::filesystem::path kCrosextra = "/usr/share/fonts/truetype/crosextra";
inline const std::filesystem::path kNoto = "/usr/share/fonts/truetype/noto";

// A small installed font (Noto Sans Lycian, some 4 KB) to build others from.
inline const std::filesystem::path kSmallFont = kNoto / "NotoSansLycian-Regular.ttf";

// The file's bytes; nothing when it cannot be read.
std::optional<std::string> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// One record of a naming table; `text` is stored as given (already encoded).
struct NameRecord {
    std::uint16_t platform = 3;
    std::uint16_t encoding = 1;
    std::uint16_t language = 0x409;
    std::uint16_t name_id = 1;
    std::string text;
};

std::string utf16be(std::u16string_view text);

// Records of ids 16 and 1 for a family on the Windows platform.
std::vector<NameRecord> windows_family(std::u16string_view family);

// The font with its naming table replaced by one holding these records.
std::string with_names(std::string_view font, const std::vector<NameRecord>& records);

// The fonts as one collection, each face's tables where its own bytes sit.
std::string collection(const std::vector<std::string>& fonts);

// Writes the font followed by zero bytes up to `size` (FreeType reads the
// tables and nothing past them), the last byte being `mark` so that two
// padded copies differ. The zeros are a hole in the file, not written.
void write_padded(const std::filesystem::path& path, std::string_view font, std::uint64_t size, char mark);

using Files = std::vector<std::string>;

// The files of a `document_fonts` reply, in order; fails the current test
// when the reply is not a count followed by that many lengths and files.
Files unpack_reply(std::string_view reply);

}  // namespace fontfix
