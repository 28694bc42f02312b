// The family names a font file carries in its naming table, read through
// FreeType: the typographic family (name id 16) and the family (name id 1)
// of every face, in every platform and language, decoded to UTF-8 so they
// can be compared with the names documents use. A font that FreeType cannot
// open has no names; nothing here fails otherwise, whatever the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FT_LibraryRec_;

namespace document_fonts {

inline constexpr std::uint16_t kTypographicFamilyId = 16;
inline constexpr std::uint16_t kFamilyId = 1;

// One FreeType library for a run of lookups; not for two threads at once.
class FontNameReader {
public:
    FontNameReader();
    ~FontNameReader();
    FontNameReader(const FontNameReader&) = delete;
    FontNameReader& operator=(const FontNameReader&) = delete;

    // The family names of every face of the font (or collection) held in the
    // bytes, ids 16 before 1 within each face; nothing when it is no font.
    std::optional<std::vector<std::string>> family_names(std::string_view bytes) const;

    // The same for an open file of `size` bytes, which FreeType reads through
    // the descriptor a table at a time rather than whole.
    std::optional<std::vector<std::string>> family_names_of_file(int fd, std::uint64_t size) const;

private:
    FT_LibraryRec_* library_ = nullptr;
};

// A name record's bytes as UTF-8: UTF-16BE for the Unicode (0) and Windows
// (3) platforms, Mac Roman for the Macintosh platform (1), and any other
// platform's bytes as they are, bad UTF-8 replaced. Unpaired surrogates and
// an odd last byte become U+FFFD.
std::string decode_name_record(std::uint16_t platform_id, std::string_view bytes);

// Whether one of the names is the family, ASCII letters compared without
// regard to case and nothing else loosened.
bool names_include(const std::vector<std::string>& names, std::string_view family);

}  // namespace document_fonts
