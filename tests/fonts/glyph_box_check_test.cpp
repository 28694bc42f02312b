// Every glyph outline the database draws (through HarfBuzz) against
// FreeType's reading of the same glyph: the control boxes, unscaled and
// unhinted, agree within one font unit once FreeType's y axis is turned
// down. FreeType is only the reference here; the library never uses it.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "check_support.h"
#include "fonts/fontdb.h"
#include "support/peers.h"

namespace sheetloom_fonts_check {
namespace {

using sheetloom_fonts::FacePtr;
using sheetloom_geom::Path;
using sheetloom_geom::PathEl;
using sheetloom_geom::Verb;

struct Box {
  double x0, y0, x1, y1;
};

// Every point an element names, control points included: what FreeType's
// control box spans. Implied on-curve points between two off-curve points
// lie inside it, so HarfBuzz's way of drawing quadratics changes nothing.
std::optional<Box> control_box(const Path& path) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Box box{inf, inf, -inf, -inf};
  bool any = false;
  for (const PathEl& el : path.elements()) {
    const int count = el.verb == Verb::close ? 0 : el.verb == Verb::quad ? 2 : el.verb == Verb::cubic ? 3 : 1;
    for (int i = 0; i < count; ++i) {
      box = {std::min(box.x0, el.p[i].x), std::min(box.y0, el.p[i].y), std::max(box.x1, el.p[i].x),
             std::max(box.y1, el.p[i].y)};
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return box;
}

struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() { FT_Init_FreeType(&lib); }
  ~FtLibrary() { FT_Done_FreeType(lib); }
};

struct FtFaceCloser {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FtFacePtr = std::unique_ptr<FT_FaceRec_, FtFaceCloser>;

// FreeType's face over the same bytes, at the face's design coordinates.
FtFacePtr freetype_face(FT_Library lib, const sheetloom_fonts::FontFace& face) {
  const auto bytes = face.data.bytes();
  FT_Face ft = nullptr;
  if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), face.index, &ft) != 0) return {};
  FtFacePtr out(ft);
  if (!face.coords.empty()) {
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(ft, &mm) != 0) return {};
    std::vector<FT_Fixed> design(mm->num_axis);
    for (FT_UInt axis = 0; axis < mm->num_axis; ++axis) {
      design[axis] = mm->axis[axis].def;
      for (const auto& value : face.coords) {
        if (value.tag == mm->axis[axis].tag) design[axis] = std::lround(value.value * 65536.0);
      }
    }
    FT_Done_MM_Var(lib, mm);
    if (FT_Set_Var_Design_Coordinates(ft, static_cast<FT_UInt>(design.size()), design.data()) != 0) return {};
  }
  return out;
}

struct Comparison {
  long glyphs = 0;
  long drawn = 0;  // glyphs with an outline of at least one point
  long mismatches = 0;
  std::string first_mismatches;
};

Comparison compare_every_glyph(sheetloom_fonts::FontDb& db, const sheetloom_fonts::FontFace& face) {
  FtLibrary ft;
  Comparison result;
  const FtFacePtr reference = freetype_face(ft.lib, face);
  if (!reference) {
    result.mismatches = 1;
    result.first_mismatches = "FreeType cannot open the face";
    return result;
  }
  for (FT_Long glyph = 0; glyph < reference->num_glyphs; ++glyph) {
    ++result.glyphs;
    const auto path = db.outline(face, static_cast<std::uint32_t>(glyph));
    const bool loaded = FT_Load_Glyph(reference.get(), static_cast<FT_UInt>(glyph), FT_LOAD_NO_SCALE) == 0;
    const bool outline = loaded && reference->glyph->format == FT_GLYPH_FORMAT_OUTLINE &&
                         reference->glyph->outline.n_points > 0;
    const auto ours = control_box(*path);
    std::ostringstream why;
    if (!outline) {
      if (ours) why << "glyph " << glyph << ": FreeType has no outline, the database drew one";
    } else {
      ++result.drawn;
      FT_BBox cbox;
      FT_Outline_Get_CBox(&reference->glyph->outline, &cbox);
      const Box theirs{double(cbox.xMin), -double(cbox.yMax), double(cbox.xMax), -double(cbox.yMin)};
      if (!ours) {
        why << "glyph " << glyph << ": the database drew nothing";
      } else if (std::abs(ours->x0 - theirs.x0) > 1 || std::abs(ours->y0 - theirs.y0) > 1 ||
                 std::abs(ours->x1 - theirs.x1) > 1 || std::abs(ours->y1 - theirs.y1) > 1) {
        why << "glyph " << glyph << ": (" << ours->x0 << ", " << ours->y0 << ", " << ours->x1 << ", " << ours->y1
            << ") against FreeType's (" << theirs.x0 << ", " << theirs.y0 << ", " << theirs.x1 << ", "
            << theirs.y1 << ")";
      }
    }
    if (!why.str().empty()) {
      if (++result.mismatches <= 5) result.first_mismatches += why.str() + "\n";
    }
  }
  return result;
}

struct FontCase {
  const char* label;
  fs::path file;
  const char* style;  // the face of the file to compare
};

class GlyphBoxes : public testing::TestWithParam<FontCase> {};

TEST_P(GlyphBoxes, MatchFreeTypesControlBoxes) {
  const FontCase& c = GetParam();
  // Debian's fonts come from the setup script; the others are made by the build.
  if (c.file.string().starts_with("/usr/share/fonts/")) {
    HUB_NEED(c.file.string());
  }
  ASSERT_TRUE(fs::exists(c.file)) << c.file;
  LoadedFile loaded = load_file(read_bytes(c.file));
  FacePtr face;
  for (const auto& candidate : loaded.faces) {
    if (candidate->style == c.style) face = candidate;
  }
  ASSERT_TRUE(face) << "no face " << c.style << " in " << c.file;

  const Comparison result = compare_every_glyph(*loaded.db, *face);
  EXPECT_EQ(result.mismatches, 0) << result.mismatches << " of " << result.glyphs << " glyphs differ:\n"
                                  << result.first_mismatches;
  // Not a vacuous pass: the font's glyphs were there to compare.
  EXPECT_GT(result.drawn, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, GlyphBoxes,
    testing::Values(
        FontCase{"LiberationSansRegular", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                 "Regular"},
        FontCase{"LiberationSansBoldItalic",
                 "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf", "Bold Italic"},
        FontCase{"InterRegular", "/usr/share/fonts/opentype/inter/Inter-Regular.otf", "Regular"},
        FontCase{"InterBlackItalic", "/usr/share/fonts/opentype/inter/Inter-BlackItalic.otf", "Black Italic"},
        FontCase{"VariableRegular", fixture("variable.ttf"), "Regular"},
        FontCase{"VariableBold", fixture("variable.ttf"), "Bold"}),
    [](const testing::TestParamInfo<FontCase>& info) { return std::string(info.param.label); });

// The two instances of the variable fixture really are drawn differently:
// otherwise the two cases above would check one location twice.
TEST(GlyphBoxInstances, AreDrawnDifferently) {
  LoadedFile loaded = load_file(read_bytes(fixture("variable.ttf")));
  FacePtr regular, bold;
  for (const auto& face : loaded.faces) {
    if (face->style == "Regular") regular = face;
    if (face->style == "Bold") bold = face;
  }
  ASSERT_TRUE(regular && bold);
  const std::uint32_t letter_o = regular->glyph_for(U'O');
  ASSERT_NE(letter_o, 0u);
  const auto light_box = control_box(*loaded.db->outline(*regular, letter_o));
  const auto heavy_box = control_box(*loaded.db->outline(*bold, letter_o));
  ASSERT_TRUE(light_box && heavy_box);
  EXPECT_GT(heavy_box->x1, light_box->x1 + 10);
}

}  // namespace
}  // namespace sheetloom_fonts_check
