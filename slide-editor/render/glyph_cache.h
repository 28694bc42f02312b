// Glyph outlines as the text drawing reuses them: a per-thread map from
// (face, glyph) to the font database's shared outline, so glyphs already
// seen on this thread never take the database's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "fonts/fontdb.h"
#include "geom/path.h"

namespace sheetloom_render {

using GlyphOutline = std::shared_ptr<const sheetloom_geom::Path>;

// A cache holding more than this many outlines is emptied whole before its
// next insertion, which bounds its memory without bookkeeping per entry.
inline constexpr std::size_t kGlyphCacheLimit = 200'000;

// Outlines keyed by face id and glyph id.
class GlyphCache {
 public:
  // The cached outline; null on a miss.
  GlyphOutline find(std::uint32_t face, std::uint32_t glyph) const;
  // Stores `outline`, first dropping every entry when more than
  // kGlyphCacheLimit are held.
  void insert(std::uint32_t face, std::uint32_t glyph, GlyphOutline outline);
  std::size_t size() const { return map_.size(); }
  void clear() { map_.clear(); }

  // Lookups answered from the cache and lookups that went to the font
  // database, since the thread began (for the benchmarks).
  std::uint64_t hits() const { return hits_; }
  std::uint64_t misses() const { return misses_; }

 private:
  friend GlyphOutline glyph(const sheetloom_fonts::FontFace& face, std::uint32_t glyph);

  std::unordered_map<std::uint64_t, GlyphOutline> map_;
  std::uint64_t hits_ = 0;
  std::uint64_t misses_ = 0;
};

// This thread's cache: made on first use, alive until the thread ends.
GlyphCache& glyph_cache();

// The shared outline of `glyph` of `face` in font units, y down, through
// this thread's cache (the global font database on a miss). Never null:
// a glyph without an outline gives an empty path.
GlyphOutline glyph(const sheetloom_fonts::FontFace& face, std::uint32_t glyph);

}  // namespace sheetloom_render
