// Ligature caret positions read straight from a font's "GDEF" table.
//
// HarfBuzz has a caret API, but it scales and hints by the font's location
// and resolves contour-point carets through the outline; the paragraph
// shaper wants the stored coordinates in font units only, bounded and in
// order, so the few offsets involved are read here with every bound checked.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sheetloom_fonts::gdef {

// A glyph's ligature gets at most this many carets, however many the font
// stores.
inline constexpr std::size_t kMaxCarets = 64;

// The carets of `glyph` in the GDEF table `table`, ascending, in font units.
// Caret formats 1 and 3 give their coordinate; contour-point carets
// (format 2) and unreadable values are skipped. A table shorter than its
// header, a glyph outside the ligature coverage (or above 65,535) and any
// offset that points outside the table give an empty list.
std::vector<std::int32_t> ligature_carets(std::span<const std::uint8_t> table, std::uint32_t glyph);

}  // namespace sheetloom_fonts::gdef
