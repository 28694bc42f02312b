// The colour-glyph fonts built at build time (colr_fonts/make_colr_fonts.py),
// a canvas that maps their font units to pixels, and premultiplied pixel
// reading for the colour-glyph tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fonts/fontdb.h"
#include "raster/context.h"
#include "render/colr.h"

namespace colr_test {

using sheetloom_geom::Affine;
using sheetloom_color::Rgba;

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A font the build made from colr_fonts/make_colr_fonts.py.
inline std::vector<std::uint8_t> font_bytes(const std::string& name) {
  return file_bytes(std::string(COLR_FONT_DIR) + "/" + name);
}

inline sheetloom_fonts::FacePtr face_of(std::vector<std::uint8_t> bytes, const std::string& family) {
  return sheetloom_fonts::make_face(sheetloom_fonts::FontData::shared(std::move(bytes)), 0, family, "Regular", {});
}

// Premultiplied channels as 0..255 floats.
using Px = std::array<double, 4>;

// A canvas of 160 × 160 pixels holding font units -300..1300 on both axes:
// 10 units a pixel, font y up.
struct Canvas {
  static constexpr int kSide = 160;
  static constexpr double kK = 0.1;
  static Affine origin() { return Affine::translate(30, 130); }

  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kSide * kSide * 4);
  bool painted = false;
  std::size_t left_open = 0;

  // The pixel under font point (x, y).
  Px at(double x, double y) const {
    const int px = static_cast<int>(std::floor(30 + kK * x));
    const int py = static_cast<int>(std::floor(130 - kK * y));
    if (px < 0 || py < 0 || px >= kSide || py >= kSide) return {-1, -1, -1, -1};
    const std::size_t i = (std::size_t(py) * kSide + px) * 4;
    return {double(pixels[i]), double(pixels[i + 1]), double(pixels[i + 2]), double(pixels[i + 3])};
  }
  // The font point at the centre of the pixel under (x, y): where the
  // rasteriser samples brushes.
  static sheetloom_geom::Point centre(double x, double y) {
    const double px = std::floor(30 + kK * x) + 0.5;
    const double py = std::floor(130 - kK * y) + 0.5;
    return {(px - 30) / kK, (130 - py) / kK};
  }
  bool blank() const {
    for (std::uint8_t v : pixels)
      if (v != 0) return false;
    return true;
  }
};

inline Canvas paint(const sheetloom_fonts::FontFace& face, std::uint32_t glyph, Rgba foreground, double opacity = 1) {
  Canvas canvas;
  sheetloom_raster::Context context(Canvas::kSide, Canvas::kSide);
  canvas.painted = sheetloom_render::colr::paint(context, face, glyph, Canvas::origin(), foreground, Canvas::kK,
                                                 opacity);
  canvas.left_open = context.open_layers();
  if (!context.render(canvas.pixels.data(), Canvas::kSide * 4)) canvas.pixels.assign(canvas.pixels.size(), 0xEE);
  return canvas;
}

// A straight colour (channels 0..1) premultiplied to 0..255.
inline Px premultiplied(double r, double g, double b, double a) { return {r * a * 255, g * a * 255, b * a * 255, a * 255}; }

inline ::testing::AssertionResult near(const Px& got, const Px& want, double tolerance) {
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(got[i] - want[i]) <= tolerance))
      return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3]
                                           << ") want (" << want[0] << ", " << want[1] << ", " << want[2] << ", "
                                           << want[3] << ")";
  return ::testing::AssertionSuccess();
}

}  // namespace colr_test
