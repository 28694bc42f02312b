// The COLR reader and walk on damaged tables, composite modes past the
// last one, and sweep brushes laid over a full turn.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>

#include "colr_fixture.h"
#include "render/colr_painter.h"
#include "render/colr_sweep.h"
#include "render/colr_table.h"
#include "render/colr_walk.h"

namespace {

using namespace colr_test;
namespace colr = sheetloom_render::colr;
namespace raster = sheetloom_raster;

// The offset and length of a table in font bytes, from the table directory.
std::pair<std::size_t, std::size_t> find_table(const std::vector<std::uint8_t>& font, const char* tag) {
  const auto u16 = [&](std::size_t at) { return std::size_t(font[at]) << 8 | font[at + 1]; };
  const auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  for (std::size_t i = 0; i < u16(4); ++i) {
    const std::size_t rec = 12 + 16 * i;
    if (std::equal(tag, tag + 4, font.begin() + rec)) return {u32(rec + 8), u32(rec + 12)};
  }
  return {0, 0};
}

// Every cut of a font's COLR table and every byte of it set to 0xFF
// (offsets and counts then point far past the end), walked for `chars`:
// no read outside the bytes (the sanitizers watch) and no clip or layer
// left open.
void walk_damaged(const std::string& font_name, std::initializer_list<char32_t> chars, std::span<const int> location) {
  const std::vector<std::uint8_t> font = font_bytes(font_name);
  const auto face = face_of(font, "Damaged");
  ASSERT_TRUE(face);
  const auto [at, length] = find_table(font, "COLR");
  ASSERT_GT(length, 100u);
  const std::vector<std::uint8_t> table(font.begin() + at, font.begin() + at + length);
  std::vector<std::uint32_t> glyphs;
  for (char32_t c : chars) glyphs.push_back(face->glyph_for(c));
  int walked = 0;
  const auto walk_all = [&](const std::vector<std::uint8_t>& bytes) {
    const colr::Table t(bytes, location);
    raster::Context context(8, 8);
    for (std::uint32_t g : glyphs) {
      colr::Painter painter(context, *face, {Rgba::opaque(1, 2, 3)}, Rgba::opaque(4, 5, 6), Affine::scale(0.01, -0.01));
      walked += colr::walk_glyph(t, painter, g);
      ASSERT_EQ(painter.open(), 0u);
      ASSERT_EQ(context.open_layers(), 0u);
    }
  };
  walk_all(table);
  EXPECT_EQ(walked, int(glyphs.size())) << font_name;
  for (std::size_t n = 0; n < table.size(); ++n) walk_all(std::vector<std::uint8_t>(table.begin(), table.begin() + n));
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::vector<std::uint8_t> bent = table;
    bent[i] = 0xFF;
    walk_all(bent);
  }
}

TEST(ColrTable, DamagedTablesNeverReadOutsideAndLeaveNoLayerOpen) {
  // Glyphs whose graphs reach every paint kind the font holds, the loops
  // and a layer list included.
  walk_damaged("colr1.ttf", {0xE011, 0xE021, 0xE024, 0xE026, 0xE032, 0xE037, 0xE038, 0xE040, 0xE10B, 0xE201,
                             0xE203, 0xE30E}, {});
  // Variable paints and clip box through a delta-set index map, at a
  // location that reads every delta.
  static constexpr int kHeavy[] = {16384};
  walk_damaged("colrvar_map.ttf", {0xE500, 0xE501, 0xE502}, kHeavy);
}

TEST(ColrTable, CompositeModesPastTheLastPaintSourceOver) {
  // The font's "clear" composite with its mode byte rewritten.
  std::vector<std::uint8_t> font = font_bytes("colr1.ttf");
  const auto original = face_of(font, "Colr One");
  const std::uint32_t glyph = original->glyph_for(0xE100);
  const auto [at, length] = find_table(font, "COLR");
  const colr::Table table(std::span<const std::uint8_t>(font.data() + at, length));
  const auto root = table.root_paint(glyph);
  ASSERT_TRUE(root);
  ASSERT_EQ(font[at + *root], 32);  // a composite: format, source offset (3 bytes), mode
  const Px source_over = paint(*face_of(font, "Colr One"), original->glyph_for(0xE103), Rgba{}).at(500, 500);
  for (std::uint8_t mode : {28, 29, 200, 255}) {
    font[at + *root + 4] = mode;
    const auto face = face_of(font, "Colr One");
    const Canvas canvas = paint(*face, glyph, Rgba{});
    EXPECT_TRUE(canvas.painted) << int(mode);
    EXPECT_TRUE(near(canvas.at(500, 500), source_over, 0)) << int(mode);
    EXPECT_GT(canvas.at(500, 500)[3], 200) << int(mode);
  }
}

// The straight colour the raster's stops give at offset u (premultiplied
// interpolation, padded at the ends), as premultiplied 0..255.
Px at_turn(const std::vector<raster::Stop>& stops, double u) {
  const auto pm = [](const raster::Color& c) { return Px{c.r * c.a * 255., c.g * c.a * 255., c.b * c.a * 255., c.a * 255.}; };
  if (u <= stops.front().offset) return pm(stops.front().color);
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (u <= stops[i].offset) {
      const double w = stops[i].offset - stops[i - 1].offset;
      const double k = w > 0 ? (u - stops[i - 1].offset) / w : 1;
      const Px a = pm(stops[i - 1].color), b = pm(stops[i].color);
      return {a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k, a[3] + (b[3] - a[3]) * k};
    }
  }
  return pm(stops.back().color);
}

TEST(ColrSweep, FullTurnStopsPlaceEveryAngleWhereTheBrushDoes) {
  const std::vector<raster::Stop> red_blue = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
  const auto mix = [](double t) { return premultiplied(1 - t, 0, t, 1); };
  const struct {
    raster::Extend extend;
    double start, end, angle, t;
  } cases[] = {
      {raster::Extend::pad, 90, 270, 45, 0},  // before the start: the first colour
      {raster::Extend::pad, 90, 270, 180, 0.5},
      {raster::Extend::pad, 90, 270, 315, 1},  // past the end
      {raster::Extend::pad, 270, 90, 180, 0.5},  // running backwards
      {raster::Extend::pad, 270, 90, 300, 0},
      {raster::Extend::repeat, 0, 90, 100, 10 / 90.0},
      {raster::Extend::repeat, 0, 90, 350, 80 / 90.0},
      {raster::Extend::reflect, 0, 90, 100, 80 / 90.0},
      {raster::Extend::reflect, 0, 90, 200, 20 / 90.0},
      {raster::Extend::reflect, 45, 135, 20, 25 / 90.0},  // before the start, mirrored
      {raster::Extend::pad, -90, 90, 10, 100 / 180.0},   // a range starting below 0
      {raster::Extend::pad, 180, 180, 100, 0},           // a zero range: a step
      {raster::Extend::pad, 180, 180, 200, 1},
  };
  for (const auto& c : cases) {
    const auto stops = colr::full_turn_stops(red_blue, c.extend, c.start, c.end);
    ASSERT_FALSE(stops.empty());
    for (std::size_t i = 1; i < stops.size(); ++i) ASSERT_LE(stops[i - 1].offset, stops[i].offset);
    EXPECT_TRUE(near(at_turn(stops, c.angle / 360), mix(c.t), 0.5))
        << int(c.extend) << " " << c.start << ".." << c.end << " at " << c.angle;
  }
  // Ranges too narrow for exact stops are sampled, with a bounded count.
  const auto narrow = colr::full_turn_stops(red_blue, raster::Extend::repeat, 0, 0.01);
  EXPECT_LE(narrow.size(), 2 * colr::kMaxSweepStops);
  EXPECT_FALSE(narrow.empty());
  EXPECT_TRUE(colr::full_turn_stops(red_blue, raster::Extend::repeat, 10, 10).empty());
  EXPECT_TRUE(colr::full_turn_stops({}, raster::Extend::pad, 0, 90).empty());
}

}  // namespace
