// Variable paint graphs painted at a face's variation location: a solid's
// alpha, a translation and a clip box move with the weight axis, read
// straight from the variation store or through a delta-set index map.
#include <gtest/gtest.h>

#include <string>

#include "colr_fixture.h"

namespace {

using namespace colr_test;

constexpr std::uint32_t kWght = std::uint32_t('w') << 24 | std::uint32_t('g') << 16 | std::uint32_t('h') << 8 | 't';

sheetloom_fonts::FacePtr face_at(const std::string& font, std::optional<float> weight) {
  std::vector<sheetloom_fonts::AxisValue> coords;
  if (weight) coords.push_back({kWght, *weight});
  return sheetloom_fonts::make_face(sheetloom_fonts::FontData::shared(font_bytes(font)), 0, "Colr Var", "Regular",
                                   std::move(coords));
}

TEST(ColrVary, VariablePaintsFollowTheFacesLocation) {
  // At weight 400 (the default) the deltas add nothing, at 700 all of
  // them, at 550 half: alpha 0.2 + 0.6·s, dx 100 + 400·s, clip xMax 400 + 300·s.
  const struct {
    std::optional<float> weight;
    double share;
  } locations[] = {{std::nullopt, 0}, {400, 0}, {550, 0.5}, {700, 1}};
  for (const std::string font : {"colrvar.ttf", "colrvar_map.ttf"}) {
    for (const auto& at : locations) {
      const auto face = face_at(font, at.weight);
      ASSERT_TRUE(face);
      const std::string where = font + " at " + std::to_string(at.weight.value_or(0));
      const Rgba fg = Rgba::opaque(9, 9, 9);

      const Canvas solid = paint(*face, face->glyph_for(0xE500), fg);
      ASSERT_TRUE(solid.painted) << where;
      const double alpha = std::round((0.2 + 0.6 * at.share) * 255);
      EXPECT_TRUE(near(solid.at(500, 500), {alpha, 0, 0, alpha}, 1)) << where;

      const Canvas moved = paint(*face, face->glyph_for(0xE501), fg);
      const double dx = 100 + 400 * at.share;
      EXPECT_TRUE(near(moved.at(dx + 100, 200), premultiplied(1, 0, 0, 1), 0)) << where;  // middle of the square
      EXPECT_TRUE(near(moved.at(dx - 50, 200), {0, 0, 0, 0}, 0)) << where;
      EXPECT_TRUE(near(moved.at(dx + 250, 200), {0, 0, 0, 0}, 0)) << where;

      const Canvas clipped = paint(*face, face->glyph_for(0xE502), fg);
      const double x_max = 400 + 300 * at.share;
      EXPECT_TRUE(near(clipped.at(x_max - 50, 350), premultiplied(0, 0, 1, 1), 0)) << where;
      EXPECT_TRUE(near(clipped.at(x_max + 50, 350), {0, 0, 0, 0}, 0)) << where;
    }
  }
}

}  // namespace
