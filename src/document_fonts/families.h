// The font family names a word-processing document asks for, read from its
// bytes alone: the font table, theme and styles of a .docx, the font
// declarations of an .odt, the font table of an .rtf. Everything here is a
// pure function of its input, so it runs on any bytes a user's file may hold
// (the fuzz target feeds it anything); what cannot be read gives fewer names,
// never an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace document_fonts {

// Names in order of first appearance, no two equal when ASCII letters are
// compared without regard to case.
using FamilyList = std::vector<std::string>;

inline constexpr std::size_t kMaxFamilies = 24;
inline constexpr std::uint64_t kMaxPartBytes = 16'777'216;
inline constexpr std::size_t kRtfWindowBytes = 65'536;
inline constexpr std::size_t kMaxRtfPieces = 48;

// The families of a document, the reader chosen by the path's extension
// (ASCII case folded); any other extension gives none.
// - "docx": the fonts of "word/fontTable.xml" (`w:name`), the major and minor
//   fonts of "word/theme/theme1.xml" (`typeface` of `latin`, `ea` and `cs`;
//   not the theme's per-script fallbacks), the run fonts of "word/styles.xml"
//   (`w:ascii`), in this order.
// - "odt": `svg:font-family` of "styles.xml", then of "content.xml".
// - "rtf": the plain text of each entry of the font table.
// Names that begin with "+" (a theme's font slots) are left out and the list
// ends after kMaxFamilies names.
FamilyList document_families(const std::filesystem::path& path, std::string_view bytes);

// Appends every value that follows `marker` (which ends in a double quote)
// up to the next double quote. XML's predefined entities and character
// references in a value are decoded first, so "&apos;Liberation
// Serif&apos;", as LibreOffice writes a family of several words, is the
// family Liberation Serif.
void attribute_values(std::string_view text, std::string_view marker, FamilyList& families);

// Appends the name with white space, then apostrophes, then white space
// trimmed from both ends, unless that leaves nothing or the list already
// holds it.
void push_unique(FamilyList& families, std::string_view text);

// The name with every character that is neither a letter nor a digit removed
// and the rest lower-cased (full Unicode case mapping): the form in which a
// family and a font file's name are compared, so "Times New Roman" and
// "TimesNewRoman-Bold" begin alike.
std::string squash(std::string_view text);

// The UTF-8 text of one entry of a ZIP archive, at most kMaxPartBytes of it;
// nothing for a bad archive, a missing entry or text that is not UTF-8.
std::optional<std::string> zip_part(std::string_view archive, std::string_view part);

}  // namespace document_fonts
