// The tool's Cairo drawer, pixel by pixel, on a WMF whose logical units land
// one to a pixel: solid fills in their own colours, a bitmap the right way
// up and round, a hatch tile repeated over its shape, strokes, and the clip.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "metafile/picture.h"
#include "metafile_drawing.h"
#include "wmf_writer.h"

namespace drawing_test {

namespace mf = sheetloom_metafile;
using wmf_test::Params;
using wmf_test::record;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb pixel(cairo_surface_t* s, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(s);
  const auto p = *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(s) + x * 4);
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

constexpr Rgb kWhite{255, 255, 255};

// Placeable 0..100 at 1440 units an inch: 5 x 5 points, drawn at 100 x 100
// pixels, so a logical unit is a pixel.
wmf_test::Bytes picture(std::initializer_list<wmf_test::Bytes> records, std::int16_t side = 100) {
  const wmf_test::Placeable box{0, 0, side, side, 1440};
  return wmf_test::file(records, &box);
}

cairo_surface_t* draw(const wmf_test::Bytes& bytes, slide_editor::Raster& keep) {
  auto parsed = mf::parse(bytes);
  EXPECT_TRUE(parsed.picture);
  if (!parsed.picture) return nullptr;
  keep = slide_editor::rasterise(*parsed.picture, 100, 100);
  EXPECT_TRUE(keep.surface) << keep.error;
  if (keep.surface) cairo_surface_flush(keep.surface.get());
  return keep.surface.get();
}

const wmf_test::Bytes kNullPen = record(0x012D, Params{0x8008});

wmf_test::Bytes brush(int style, std::uint32_t colour, int hatch = 0) {
  return record(0x02FC, Params{style}.dword(colour).word(hatch));
}
wmf_test::Bytes select(int index) { return record(0x012D, Params{index}); }
wmf_test::Bytes rectangle(int l, int t, int r, int b) { return record(0x041B, Params{b, r, t, l}); }

TEST(MetafileDrawing, SolidFillsKeepTheirColours) {
  slide_editor::Raster keep;
  cairo_surface_t* s = draw(picture({kNullPen, brush(0, 0x00204080), select(0), rectangle(10, 10, 40, 40),
                                     brush(0, 0x000000FF), select(1), rectangle(60, 10, 90, 40)}),
                            keep);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(pixel(s, 25, 25), (Rgb{0x80, 0x40, 0x20})) << "COLORREF 0x00204080 is red 0x80, blue 0x20";
  EXPECT_EQ(pixel(s, 75, 25), (Rgb{255, 0, 0}));
  EXPECT_EQ(pixel(s, 50, 25), kWhite);
  EXPECT_EQ(pixel(s, 25, 60), kWhite);
}

TEST(MetafileDrawing, BitmapsLandTheRightWayUpAndRound) {
  // Rows from the top: red, green / blue, white, stretched onto 50..90.
  const auto bmp = wmf_test::dib24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
  const auto stretch = record(0x0F43, Params{}.dword(0x00CC0020).word(0).word(2).word(2).word(0).word(0)
                                          .word(40).word(40).word(50).word(50).raw(bmp));
  slide_editor::Raster keep;
  cairo_surface_t* s = draw(picture({stretch}), keep);
  ASSERT_NE(s, nullptr);
  const auto near = [](Rgb a, Rgb b) {
    return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40;
  };
  EXPECT_TRUE(near(pixel(s, 55, 55), {255, 0, 0}));
  EXPECT_TRUE(near(pixel(s, 85, 55), {0, 255, 0}));
  EXPECT_TRUE(near(pixel(s, 55, 85), {0, 0, 255}));
  EXPECT_TRUE(near(pixel(s, 85, 85), {255, 255, 255}));
  EXPECT_EQ(pixel(s, 45, 45), kWhite);
  EXPECT_EQ(pixel(s, 95, 70), kWhite);
}

TEST(MetafileDrawing, HatchTilesRepeatOverTheirShape) {
  // Horizontal hatch in blue on a transparent background over 0..100 x
  // 20..80 pixels. A hatch pixel is 0.75 points of the placeable picture,
  // here 50 points drawn at 100 pixels: tiles of 12 pixels.
  slide_editor::Raster keep;
  cairo_surface_t* s = draw(picture({record(0x0102, Params{1}), kNullPen, brush(2, 0x00FF0000, 0), select(0),
                                     rectangle(0, 200, 1000, 800)},
                                    1000),
                            keep);
  ASSERT_NE(s, nullptr);
  int blue_rows = 0;
  int white_rows = 0;
  for (int y = 22; y < 78; ++y) {
    const Rgb left = pixel(s, 5, y);
    const Rgb right = pixel(s, 95, y);
    EXPECT_EQ(left, right) << "a horizontal hatch is the same across the row, row " << y;
    if (left == kWhite) ++white_rows;
    if (left.b > 200 && left.r < 80 && left.g < 80) ++blue_rows;
  }
  EXPECT_GT(blue_rows, 3) << "hatch lines every few pixels all the way down";
  EXPECT_GT(white_rows, blue_rows) << "the background between the lines is not painted";
  EXPECT_EQ(pixel(s, 50, 10), kWhite);
  EXPECT_EQ(pixel(s, 50, 90), kWhite);
}

TEST(MetafileDrawing, StrokesAndTheClip) {
  const auto pen = record(0x02FA, Params{0, 6, 0}.dword(0x0000FF00));  // green, 6 wide
  slide_editor::Raster keep;
  cairo_surface_t* s = draw(picture({pen, select(0), record(0x0416, Params{100, 50, 0, 0}),  // clip to x < 50
                                     record(0x0325, Params{2, 10, 30, 90, 30})}),             // polyline y = 30
                            keep);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(pixel(s, 30, 30), (Rgb{0, 255, 0}));
  EXPECT_EQ(pixel(s, 30, 35), kWhite) << "6 units wide reaches 3 either side";
  EXPECT_EQ(pixel(s, 70, 30), kWhite) << "clipped away";
}

}  // namespace drawing_test
