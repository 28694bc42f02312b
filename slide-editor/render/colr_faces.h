// Each thread's FreeType view of the faces whose colour glyphs it paints.
// FreeType objects are not shared between threads, so every thread keeps
// its own library and a small cache of opened faces keyed by face id; an
// entry holds the face's bytes alive for as long as FreeType reads them.
#pragma once

#include <cstdint>
#include <vector>

#include "fonts/fontdb.h"
#include "model/color.h"
#include "render/colr_table.h"

struct FT_FaceRec_;

namespace sheetloom_render::colr {

struct OpenFace {
  std::uint32_t id = 0;
  sheetloom_fonts::FontData data;
  FT_FaceRec_* face = nullptr;
  // The first palette, each entry as packed RGBA; empty without one.
  std::vector<sheetloom_color::Rgba> palette;
  // The COLR table's bytes; empty when the font has none.
  std::vector<std::uint8_t> colr;
  // A reader over `colr` at the face's variation location, made once (its
  // variation regions weighed once). The bytes' buffer moves with the
  // entry, so the reader's view stays valid.
  Table table{{}};
};

// Faces kept open per thread; the least recently used is closed first.
inline constexpr std::size_t kOpenFaces = 8;

// The calling thread's opened copy of `face`, set to the face's variation
// location; null when FreeType cannot open it. Valid until the next call
// on this thread.
const OpenFace* open_face(const sheetloom_fonts::FontFace& face);

// The (glyph, palette index) layers of a glyph's layer list; empty when it
// has none.
std::vector<std::pair<std::uint32_t, std::uint16_t>> layers(const OpenFace& face, std::uint32_t glyph);

}  // namespace sheetloom_render::colr
