// Turning text and one face into positioned glyphs through HarfBuzz, and
// splitting text into runs of one strong direction.
//
// Clusters are byte offsets into the whole text the caller passed, even
// when only a range of it is shaped, so the layout can map glyphs back to
// its characters without arithmetic. All values are in font units; the
// caller scales by size / units per em. Nothing here fails: a range that
// does not fall on character boundaries, or a face whose bytes cannot be
// read, gives an empty list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/script.h"

namespace sheetloom_fonts {

class FontFace;

struct ShapedGlyph {
  std::uint32_t cluster = 0;  // byte offset of the cluster's first character
  std::uint32_t glyph = 0;
  std::int32_t x_advance = 0;
  std::int32_t x_offset = 0;
  std::int32_t y_offset = 0;

  friend bool operator==(const ShapedGlyph&, const ShapedGlyph&) = default;
};

using Tag = script::Tag;

inline constexpr std::uint32_t kWholeText = 4'294'967'295U;

struct Feature {
  Tag tag{};
  std::uint32_t value = 1;
  std::uint32_t start = 0;
  std::uint32_t end = kWholeText;

  friend bool operator==(const Feature&, const Feature&) = default;
};

struct ShapeOptions {
  std::optional<std::string> language;  // a language tag such as "ar" or "en-US"
  std::vector<Feature> features;
  std::optional<Tag> script;  // ISO 15924, such as "Arab"
  bool rtl = false;
};

struct DirectionRun {
  std::size_t start = 0;
  std::size_t end = 0;  // exclusive
  bool rtl = false;

  friend bool operator==(const DirectionRun&, const DirectionRun&) = default;
};

// Shapes bytes [start, end) of `text` with the text before and after as
// context. With `upper`, a character whose upper case is exactly one
// character is replaced by it first (U+00DF stays).
std::vector<ShapedGlyph> shape_range(const FontFace& face, std::string_view text,
                                     std::size_t start, std::size_t end,
                                     const ShapeOptions& options);
std::vector<ShapedGlyph> shape_range(const FontFace& face, std::string_view text,
                                     std::size_t start, std::size_t end,
                                     const ShapeOptions& options, bool upper);

// Shapes a whole text run by run of `direction_runs`, guessing script and
// language; glyphs come back in logical order (ascending clusters within
// a right-to-left run, the shaper's order within one cluster).
std::vector<ShapedGlyph> shape(const FontFace& face, std::string_view text,
                               const std::vector<Feature>& features);

// Runs of one strong direction covering the text, at least one; neutrals
// and digits stay in the run they stand in.
std::vector<DirectionRun> direction_runs(std::string_view text);

// "kern", "+kern" (value 1) or "-liga" (value 0) for the whole text;
// anything else gives none.
std::optional<Feature> feature(std::string_view text);

}  // namespace sheetloom_fonts
