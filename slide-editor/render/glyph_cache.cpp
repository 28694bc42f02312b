/*
 * Serves glyph outlines from a per-thread map and asks the global font database on a miss,
 * remembering the answer.
 */
#include "render/glyph_cache.h"

#include <utility>

namespace sheetloom_render {

namespace {

std::uint64_t key(std::uint32_t face, std::uint32_t glyph) { return std::uint64_t{face} << 32 | glyph; }

}  // namespace

GlyphOutline GlyphCache::find(std::uint32_t face, std::uint32_t glyph) const {
  const auto it = map_.find(key(face, glyph));
  return it == map_.end() ? nullptr : it->second;
}

void GlyphCache::insert(std::uint32_t face, std::uint32_t glyph, GlyphOutline outline) {
  // The test precedes the insertion, so the map can reach 200,001 entries before it is emptied.
  if (map_.size() > kGlyphCacheLimit) map_.clear();
  map_.insert_or_assign(key(face, glyph), std::move(outline));
}

GlyphCache& glyph_cache() {
  thread_local GlyphCache cache;
  return cache;
}

GlyphOutline glyph(const sheetloom_fonts::FontFace& face, std::uint32_t id) {
  GlyphCache& cache = glyph_cache();
  if (GlyphOutline hit = cache.find(face.id, id)) {
    ++cache.hits_;
    return hit;
  }
  ++cache.misses_;
  GlyphOutline outline = sheetloom_fonts::FontDb::global().outline(face, id);
  // A stored null would look like a miss at each lookup, so a missing outline is kept as an empty
  // path.
  if (!outline) outline = std::make_shared<const sheetloom_geom::Path>();
  cache.insert(face.id, id, outline);
  return outline;
}

}  // namespace sheetloom_render
