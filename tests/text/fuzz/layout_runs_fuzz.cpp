// Decoration bands and run building on any numbers: the input is read as a
// stream of fields (bytes and raw doubles, so not-a-number, infinities and
// huge values all occur). The first part makes one band whose pieces and
// wave must stay within their caps; the rest makes a paragraph of cells over
// the compiled-in face, a line with extents, visual order, kashida extras
// and a cell range as given, and builds its runs: every glyph must have its
// character, and no cluster may get more tatweels than the cap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fonts/fontdb.h"
#include "fuzz_input.h"
#include "text/layout.h"
#include "text/para.h"
#include "text/runs.h"

namespace {

using text_fuzz::Reader;

void check_band(Reader& in) {
  sheetloom_text::Deco band;
  band.kind = in.byte() % 4;
  band.pattern = in.byte();
  band.rect = {in.real(), in.real(), in.real(), in.real()};
  band.stroke_width = in.real();
  band.wave_length = in.real();
  CHECK(band.pieces().size() <= sheetloom_text::kMaxDecoPieces);
  if (const auto wave = band.wave()) {
    CHECK(wave->points.size() <= sheetloom_text::kMaxWaveSteps + 1);
  }
}

constexpr const char* kUnderlines[] = {"none", "sng", "dbl", "heavy", "dotted", "dashHeavy", "wavy", "wavyHeavy"};

void check_runs(Reader& in) {
  using namespace sheetloom_text;
  const auto& face = sheetloom_fonts::last_resort_face();
  if (!face) return;
  ParaShaped para;
  para.faces.push_back(face);
  const std::size_t styles = 1 + in.byte() % 3;
  for (std::size_t i = 0; i < styles; ++i) {
    Style s;
    s.face = face;
    s.size = in.real();
    s.baseline = in.real();
    const std::uint8_t flags = in.byte();
    s.caps = flags & 1 ? Caps::Small : Caps::NoCaps;
    s.strike = flags & 2 ? Strike::Double : Strike::NoStrike;
    if (flags & 4) s.highlight = Rgba::opaque(255, 255, 0);
    s.underline = underline_of(std::string(kUnderlines[(flags >> 3) % 8]));
    para.styles.push_back(s);
  }
  const std::size_t cells = in.byte() % 24;
  for (std::size_t i = 0; i < cells; ++i) {
    Cell cell;
    cell.ch = in.two_bytes();
    cell.style = in.byte() % (styles + 1);  // sometimes out of range
    const std::uint8_t glyphs = in.byte() % 3;
    cell.glyph_first = static_cast<std::uint32_t>(para.glyph_store.size());
    cell.glyph_count = glyphs;
    for (std::uint8_t g = 0; g < glyphs; ++g) para.glyph_store.push_back(PlacedGlyph{in.real(), in.two_bytes(), 0});
    const std::uint8_t back = in.byte() % 3;
    cell.cluster_start = static_cast<std::uint32_t>(i >= back ? i - back : i);
    cell.upright = in.byte() & 1;
    para.cells.push_back(cell);
  }
  if (in.byte() & 1) {
    Style bullet = para.styles.front();
    para.bullet = ParaBullet{"\u2022", bullet};
  }

  LineInfo line;
  line.cell_range = {in.byte() % (cells + 2), in.byte() % (cells + 4)};
  line.top = in.real();
  line.baseline = in.real();
  line.bottom = in.real();
  LinePlace place;
  place.first_line = in.byte() & 1;
  const std::size_t n = in.byte() % (cells + 2);
  for (std::size_t i = 0; i < n; ++i) {
    line.extents.emplace_back(in.real(), in.real());
    place.order.push_back(in.byte());
    place.kashida.push_back(in.real());
  }
  place.x_offset = in.real();
  place.bullet_base = in.real();
  place.room = in.real();
  place.column_width = in.real();

  TextLayout layout;
  layout.lines.push_back(line);
  const std::vector<ParaShaped> paras{para};
  const std::vector<LinePlace> places{place};
  LayoutOptions options;
  build_runs(paras, {}, places, options, layout);
  std::size_t glyphs = 0;
  for (const GlyphRun& run : layout.runs) {
    CHECK(run.char_map.size() == run.glyphs.size());
    glyphs += run.glyphs.size();
  }
  // Each cell gives at most its own glyphs plus the tatweel cap (or one
  // hyphen); the bullet adds a few.
  CHECK(glyphs <= para.glyph_store.size() + cells * (kMaxTatweels + 1) + 8);
  for (const Deco& band : layout.decos) CHECK(band.pieces().size() <= kMaxDecoPieces);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  check_band(in);
  check_runs(in);
  return 0;
}
