// Metafile text runs: faces from logical fonts, sizes from character and
// cell heights, per-character faces, widths from advances and average
// widths, alignment, synthetic slant and bold, underline, strike-out and
// background, drawn through the rasteriser in the machine's fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/fontdb.h"
#include "metafile/raw.h"
#include "raster/context.h"
#include "render/metafile_text.h"
#include "support/peers.h"

namespace sheetloom_render::metafile {
namespace {

namespace mf = sheetloom_metafile;
using sheetloom_fonts::FontDb;
using sheetloom_geom::Affine;

const char* const kLiberation = "/usr/share/fonts/truetype/liberation2";
const char* const kGothic = "/usr/share/fonts/opentype/ipafont-gothic";

// A database over the Liberation families (Arial's metric twin) and a
// Japanese face for fallback; null when the machine lacks them.
FontDb* liberation_db() {
  static std::unique_ptr<FontDb> db = [] {
    std::vector<std::filesystem::path> dirs;
    for (const char* d : {kLiberation, kGothic}) {
      if (std::filesystem::is_directory(d)) dirs.emplace_back(d);
    }
    return dirs.size() == 2 ? FontDb::with_font_dirs(dirs) : nullptr;
  }();
  return db.get();
}

// Only the compiled-in face: a light upright face with no bold or italic.
FontDb& bare_db() {
  static std::unique_ptr<FontDb> db = FontDb::with_font_dirs({});
  return *db;
}

#define NEED_FONTS()                                                          \
  HUB_NEED("/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/opentype/ipafont-gothic"); \
  FontDb* db = liberation_db();                                               \
  ASSERT_NE(db, nullptr)

mf::Text run(std::string text, std::string face, float height, std::uint16_t weight = 400, bool italic = false) {
  auto font = std::make_shared<mf::Font>();
  font->face = std::move(face);
  font->height = height;
  font->weight = weight;
  font->italic = italic;
  mf::Text t;
  t.text = std::move(text);
  t.font = font;
  t.v_align = mf::VAlign::Baseline;
  return t;
}

mf::Font& font_of(mf::Text& t) { return const_cast<mf::Font&>(*t.font); }

// A canvas with a text run drawn into it, read back premultiplied.
struct Drawn {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  int alpha(int x, int y) const { return rgba[(std::size_t(y) * width + x) * 4 + 3]; }
  long ink() const {
    long sum = 0;
    for (std::size_t i = 3; i < rgba.size(); i += 4) sum += rgba[i];
    return sum;
  }
  // The first and last column and row holding ink; none when blank.
  struct Box {
    int x0, y0, x1, y1;
  };
  std::optional<Box> inked() const {
    Box b{width, height, -1, -1};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (alpha(x, y) > 32) b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
      }
    }
    return b.x1 < 0 ? std::nullopt : std::optional(b);
  }
};

// A run laid out with a fresh fallback budget.
std::optional<TextPlan> laid_out(FontDb& db, const mf::Text& text) {
  FallbackBudget budget;
  return plan_text(db, text, budget);
}

Drawn draw(FontDb& db, const mf::Text& text, const Affine& transform, int width = 200, int height = 100) {
  sheetloom_raster::Context context(width, height);
  FallbackBudget budget;
  draw_text_with(db, context, text, transform, budget);
  Drawn out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
  EXPECT_TRUE(context.render(out.rgba.data(), std::size_t(width) * 4));
  return out;
}

TEST(MetafileText, LogicalFontsAskForFamilyAndStyle) {
  struct Case {
    const char* name;
    std::uint16_t weight;
    bool italic;
    const char* family;
    const char* style;
  } cases[] = {
      {"Times New Roman", 400, false, "Times New Roman", "Regular"},
      {"  Courier New\t", 599, true, "Courier New", "Italic"},
      {"Tahoma", 600, false, "Tahoma", "Bold"},
      {"Tahoma", 900, true, "Tahoma", "Bold Italic"},
      {"   ", 0, false, "Arial", "Regular"},
      {"", 700, false, "Arial", "Bold"},
  };
  for (const Case& c : cases) {
    const FaceRequest r = face_request(c.name, c.weight, c.italic);
    EXPECT_EQ(r.family, c.family) << '"' << c.name << '"';
    EXPECT_EQ(r.style, c.style) << '"' << c.name << '"';
  }
}

TEST(MetafileText, HeightsGiveTheSize) {
  const VerticalMetrics one_em{800, 200};
  const VerticalMetrics two_em{1500, 500};
  struct Case {
    double height;
    VerticalMetrics metrics;
    double size;
  } cases[] = {
      {-20, one_em, 20},  // a character height
      {0, one_em, 12},    // unset
      {20, one_em, 20},   // a cell height of one em
      {20, two_em, 10},   // a cell twice the em
      {5, {0, 0}, 5000},  // a cell of no height divides by 1
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(text_size(c.height, c.metrics, 1000), c.size) << c.height;
}

// The OS/2 values of a font file as python3-fonttools reads them.
std::optional<std::vector<double>> fonttools_os2(const std::string& path) {
  const std::string command = "/usr/bin/python3 -c \"from fontTools.ttLib import TTFont; o=TTFont('" + path +
                              "')['OS/2']; print(o.usWinAscent, o.usWinDescent, o.xAvgCharWidth)\" 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  if (pclose(pipe) != 0 || !read) return std::nullopt;
  std::istringstream in(line);
  std::vector<double> values(3);
  if (!(in >> values[0] >> values[1] >> values[2])) return std::nullopt;
  return values;
}

TEST(MetafileText, Os2ValuesAgreeWithFonttools) {
  NEED_FONTS();
  HUB_NEED("/usr/bin/python3", "fontTools");
  for (const char* style : {"Regular", "Bold"}) {
    const FacePtr face = db->document_face("Arial", style);
    const std::string path = std::string(kLiberation) + "/LiberationSans-" + style + ".ttf";
    const std::optional<std::vector<double>> peer = fonttools_os2(path);
    ASSERT_TRUE(peer) << "fonttools could not read " << path;
    ASSERT_EQ(face->family, "Liberation Sans");
    const std::optional<Os2Values> ours = os2_values(*face);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->win_ascent, (*peer)[0]) << style;
    EXPECT_EQ(ours->win_descent, (*peer)[1]) << style;
    EXPECT_EQ(ours->avg_char_width, (*peer)[2]) << style;
    const VerticalMetrics m = vertical_metrics(*face);
    EXPECT_EQ(m.ascent, (*peer)[0]);
    EXPECT_EQ(m.descent, (*peer)[1]);
  }
}

TEST(MetafileText, FacesWithoutWindowsMetricsUseTheirAscenderAndDescender) {
  // The compiled-in face carries OS/2 win metrics; whatever it has, the
  // cell adds up to a positive height and both parts are at least 0.
  const FacePtr face = bare_db().document_face("Arial", "Regular");
  const VerticalMetrics m = vertical_metrics(*face);
  EXPECT_GE(m.ascent, 0);
  EXPECT_GE(m.descent, 0);
  EXPECT_GT(m.ascent + m.descent, 0);
  if (!os2_values(*face)) {
    EXPECT_EQ(m.ascent, std::max(face->ascent, 0.0));
    EXPECT_EQ(m.descent, std::max(face->descent, 0.0));
  }
}

TEST(MetafileText, WhiteSpaceAndControlsStayWithTheRunsFace) {
  const char32_t stay[] = {0x00, 0x09, 0x20, 0x7F, 0x85, 0x9F, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x202F, 0x205F,
                           0x3000};
  const char32_t judged[] = {0x21, 'a', 0xA1, 0x200B, 0x20AC, 0x4E2D};
  for (char32_t c : stay) EXPECT_TRUE(stays_with_primary(c)) << std::hex << std::uint32_t(c);
  for (char32_t c : judged) EXPECT_FALSE(stays_with_primary(c)) << std::hex << std::uint32_t(c);
}

TEST(MetafileText, CharactersTheFaceLacksTakeAFallbackFace) {
  NEED_FONTS();
  const FacePtr primary = db->document_face("Arial", "Regular");
  const std::u32string chars = U"a \u4E2D\u0085\u00A0b";
  FallbackBudget budget;
  const std::vector<FacePtr> faces = character_faces(*db, primary, chars, "Regular", budget);
  ASSERT_EQ(faces.size(), chars.size());
  EXPECT_EQ(faces[0]->id, primary->id);
  EXPECT_EQ(faces[1]->id, primary->id);
  ASSERT_FALSE(primary->covers(U'\u4E2D'));
  EXPECT_NE(faces[2]->id, primary->id);
  EXPECT_TRUE(faces[2]->covers(U'\u4E2D'));
  EXPECT_EQ(faces[3]->id, primary->id);  // a control, covered or not
  EXPECT_EQ(faces[4]->id, primary->id);
  EXPECT_EQ(faces[5]->id, primary->id);
}

TEST(MetafileText, PastTheFallbackBudgetOnlyLoadedFacesAreTried) {
  HUB_NEED("/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/opentype/ipafont-gothic");
  const std::vector<std::filesystem::path> dirs = {kLiberation, kGothic};
  // A database of its own, so that no other test has loaded the Japanese face.
  const std::unique_ptr<FontDb> db = FontDb::with_font_dirs(dirs);
  const FacePtr primary = db->document_face("Arial", "Regular");
  ASSERT_FALSE(primary->covers(U'\u4E2D'));
  // No search left: nothing loaded covers the ideographs, the run's face stays.
  FallbackBudget spent{0};
  const std::u32string chars = U"\u4E2D\u6587";
  for (const FacePtr& face : character_faces(*db, primary, chars, "Regular", spent)) {
    EXPECT_EQ(face->id, primary->id);
  }
  // One search finds a face for the first; the second takes that loaded
  // face without a search of its own.
  FallbackBudget one{1};
  const std::vector<FacePtr> faces = character_faces(*db, primary, chars, "Regular", one);
  EXPECT_EQ(one.searches, 0);
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_NE(faces[0]->id, primary->id);
  EXPECT_TRUE(faces[0]->covers(U'\u4E2D'));
  EXPECT_NE(faces[1]->id, primary->id);
  EXPECT_TRUE(faces[1]->covers(U'\u6587'));
  // White space and controls the face lacks stay with it without a search.
  ASSERT_FALSE(primary->covers(U'\u3000'));
  FallbackBudget spaces{1};
  for (const FacePtr& face : character_faces(*db, primary, std::u32string(U"\u3000\u1680\u0085\u009F"), "Regular",
                                             spaces)) {
    EXPECT_EQ(face->id, primary->id);
  }
  EXPECT_EQ(spaces.searches, 1);
  // A character asked twice is searched once.
  FallbackBudget two{2};
  character_faces(*db, primary, std::u32string(U"\u4E2D\u4E2D\u4E2D"), "Regular", two);
  EXPECT_EQ(two.searches, 1);
}

TEST(MetafileText, AFallbackFaceSplitsTheRunButNotThePen) {
  NEED_FONTS();
  const std::optional<TextPlan> plan = laid_out(*db, run("a\u4E2Db", "Arial", -100));
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->glyphs.size(), 3u);
  EXPECT_EQ(plan->glyphs[0].face->id, plan->face->id);
  EXPECT_NE(plan->glyphs[1].face->id, plan->face->id);
  EXPECT_EQ(plan->glyphs[2].face->id, plan->face->id);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(plan->glyphs[i].character, i);
  // Each glyph starts where the one before it ended.
  const double a = plan->glyphs[0].face->advance(plan->glyphs[0].id) * plan->scale;
  const FacePtr& cjk = plan->glyphs[1].face;
  const double ideograph = cjk->advance(plan->glyphs[1].id) * 100 / cjk->units_per_em;
  EXPECT_NEAR(plan->glyphs[1].x, a, 1e-6);
  EXPECT_NEAR(plan->glyphs[2].x, a + ideograph, 1e-6);
  EXPECT_GT(plan->width, a + ideograph);
}

TEST(MetafileText, SizesComeFromTheLogicalHeight) {
  NEED_FONTS();
  const FacePtr arial = db->document_face("Arial", "Regular");
  const VerticalMetrics cell = vertical_metrics(*arial);
  struct Case {
    float height;
    double size;
  } cases[] = {
      {-20, 20},
      {0, 12},
      {20, 20 * arial->units_per_em / (cell.ascent + cell.descent)},
  };
  for (const Case& c : cases) {
    const std::optional<TextPlan> plan = laid_out(*db, run("x", "Arial", c.height));
    ASSERT_TRUE(plan);
    EXPECT_NEAR(plan->size, c.size, 1e-9) << c.height;
    EXPECT_NEAR(plan->scale, c.size / arial->units_per_em, 1e-12);
  }
  // A size that is no usable number draws nothing.
  EXPECT_FALSE(laid_out(*db, run("x", "Arial", -INFINITY)));
  EXPECT_FALSE(laid_out(*db, run("x", "Arial", NAN)));
  const Drawn blank = draw(*db, run("x", "Arial", NAN), Affine::translate(50, 50));
  EXPECT_EQ(blank.ink(), 0);
}

TEST(MetafileText, RecordAdvancesPlaceEachCharacter) {
  NEED_FONTS();
  mf::Text text = run("abc", "Arial", -30);
  text.advances = {10, 10, 10};
  const std::optional<TextPlan> plan = laid_out(*db, text);
  ASSERT_TRUE(plan);
  EXPECT_DOUBLE_EQ(plan->width, 30);
  ASSERT_EQ(plan->glyphs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(plan->glyphs[i].x, 10.0 * i, 1e-9);
  EXPECT_EQ(plan->stretch, 1);

  // Advances that do not match the characters are ignored.
  text.advances = {10, 10};
  const std::optional<TextPlan> natural = laid_out(*db, text);
  ASSERT_TRUE(natural);
  double pen = 0;
  for (const Glyph& g : natural->glyphs) pen += g.face->advance(g.id) * natural->scale;
  EXPECT_NEAR(natural->width, pen, 1e-6);
  EXPECT_GT(natural->glyphs[2].x, 20);
}

TEST(MetafileText, AnAverageWidthStretchesTheRun) {
  NEED_FONTS();
  const FacePtr arial = db->document_face("Arial", "Regular");
  const std::optional<Os2Values> os2 = os2_values(*arial);
  ASSERT_TRUE(os2);
  const double q = 40 / arial->units_per_em;
  const std::optional<TextPlan> plain = laid_out(*db, run("wide", "Arial", -40));
  ASSERT_TRUE(plain);
  struct Case {
    float width;
    double stretch;
  } cases[] = {
      {float(q * os2->avg_char_width * 2), 2},
      {float(q * os2->avg_char_width / 2), 0.5},
      {1e6f, 20},     // held to 20
      {1e-4f, 0.05},  // and to 0.05
  };
  for (const Case& c : cases) {
    mf::Text text = run("wide", "Arial", -40);
    font_of(text).width = c.width;
    const std::optional<TextPlan> plan = laid_out(*db, text);
    ASSERT_TRUE(plan);
    EXPECT_NEAR(plan->stretch, c.stretch, 1e-5) << c.width;
    EXPECT_NEAR(plan->width, plain->width * c.stretch, 1e-3);
    EXPECT_NEAR(plan->glyphs.back().x, plain->glyphs.back().x * c.stretch, 1e-3);
  }
}

TEST(MetafileText, RightAlignedAdvancesEndAtTheReferencePoint) {
  NEED_FONTS();
  mf::Text text = run("lll", "Arial", -40);
  text.advances = {30, 30, 30};
  text.h_align = mf::HAlign::Right;
  const Drawn drawn = draw(*db, text, Affine::translate(150, 60));
  const auto box = drawn.inked();
  ASSERT_TRUE(box);
  EXPECT_LE(box->x1, 150);
  EXPECT_GE(box->x0, 60);
  // One stem in each 30-pixel cell left of the reference point.
  for (int cell = 0; cell < 3; ++cell) {
    int ink = 0;
    for (int x = 60 + cell * 30; x < 90 + cell * 30; ++x) ink += drawn.alpha(x, 50);
    EXPECT_GT(ink, 200) << cell;
  }
  // Left aligned, the same run starts at the reference point instead.
  text.h_align = mf::HAlign::Left;
  const auto left = draw(*db, text, Affine::translate(60, 60)).inked();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->x0, box->x0);
  EXPECT_EQ(left->x1, box->x1);
}

TEST(MetafileText, VerticalAlignmentMovesTheBaseline) {
  NEED_FONTS();
  const FacePtr arial = db->document_face("Arial", "Regular");
  const VerticalMetrics m = vertical_metrics(*arial);
  const double q = 40 / arial->units_per_em;
  struct Case {
    mf::VAlign align;
    double baseline;  // y of the baseline for the reference point at y 50
  } cases[] = {{mf::VAlign::Baseline, 50}, {mf::VAlign::Top, 50 + m.ascent * q}, {mf::VAlign::Bottom, 50 - m.descent * q}};
  for (const Case& c : cases) {
    mf::Text text = run("H", "Arial", -40);
    text.v_align = c.align;
    const auto box = draw(*db, text, Affine::translate(20, 50)).inked();
    ASSERT_TRUE(box);
    // "H" sits on the baseline.
    EXPECT_NEAR(box->y1 + 1, c.baseline, 1.0) << int(c.align);
  }
}

TEST(MetafileText, UnderlineStrikeOutAndBackgroundBands) {
  NEED_FONTS();
  // Spaces draw no glyph: only the bands show.
  mf::Text text = run("    ", "Arial", -40);
  text.colour = mf::rgba(0, 0, 0);
  const FacePtr arial = db->document_face("Arial", "Regular");
  const double q = 40 / arial->units_per_em;
  const Affine at = Affine::translate(20, 50);
  EXPECT_EQ(draw(*db, text, at).ink(), 0);

  font_of(text).underline = 1;
  const auto under = draw(*db, text, at).inked();
  ASSERT_TRUE(under);
  const double under_centre = 50 + q * arial->underline_position;
  EXPECT_NEAR((under->y0 + under->y1 + 1) / 2.0, under_centre, 1.0);
  EXPECT_EQ(under->x0, 20);
  const std::optional<TextPlan> plan = laid_out(*db, text);
  ASSERT_TRUE(plan);
  EXPECT_NEAR(under->x1 + 1, 20 + plan->width, 1.0);

  font_of(text).underline = 0;
  font_of(text).strike_out = 1;
  const auto strike = draw(*db, text, at).inked();
  ASSERT_TRUE(strike);
  EXPECT_NEAR((strike->y0 + strike->y1 + 1) / 2.0, 50 - q * arial->strikeout_position, 1.0);
  EXPECT_LT(strike->y1, 50);

  font_of(text).strike_out = 0;
  text.background = mf::rgba(255, 0, 0);
  const auto back = draw(*db, text, at).inked();
  ASSERT_TRUE(back);
  const VerticalMetrics m = vertical_metrics(*arial);
  EXPECT_NEAR(back->y0, 50 - m.ascent * q, 1.0);
  EXPECT_NEAR(back->y1 + 1, 50 + m.descent * q, 1.0);
}

TEST(MetafileText, SyntheticBoldStrokesOnlyFacesThatAreNotBold) {
  // The bare database has no bold face: a bold request is stroked.
  const Affine at = Affine::translate(10, 70);
  const long regular = draw(bare_db(), run("Hello", "Arial", -50, 400), at).ink();
  const long bold = draw(bare_db(), run("Hello", "Arial", -50, 700), at).ink();
  EXPECT_GT(bold, regular * 1.15);

  // With a real bold face the glyphs are only filled: the run's pixels
  // are those of the bold outline filled by hand.
  NEED_FONTS();
  const std::optional<TextPlan> plan = laid_out(*db, run("l", "Arial", -50, 700));
  ASSERT_TRUE(plan);
  ASSERT_GE(plan->face->weight, 600);
  ASSERT_EQ(plan->glyphs.size(), 1u);
  const Drawn ours = draw(*db, run("l", "Arial", -50, 700), at);
  sheetloom_raster::Context context(ours.width, ours.height);
  sheetloom_geom::Path outline = *db->outline(*plan->face, plan->glyphs[0].id);
  ASSERT_FALSE(outline.empty());
  outline.transform({plan->scale, 0, 0, plan->scale, at.e, at.f});
  context.set_paint(sheetloom_raster::Color{0, 0, 0, 1});
  context.fill_path(outline);
  std::vector<std::uint8_t> by_hand(ours.rgba.size(), 0);
  ASSERT_TRUE(context.render(by_hand.data(), std::size_t(ours.width) * 4));
  EXPECT_GT(ours.ink(), 0);
  EXPECT_EQ(ours.rgba, by_hand);
}

TEST(MetafileText, SyntheticSlantLeansUprightFacesOnly) {
  const Affine at = Affine::translate(20, 80);
  // The centre of the ink in the top and bottom quarter of an "l".
  const auto lean = [&](FontDb& db, bool italic) {
    const Drawn d = draw(db, run("l", "Arial", -60, 400, italic), at);
    const auto box = d.inked();
    EXPECT_TRUE(box);
    if (!box) return 0.0;
    const auto centre = [&](int y0, int y1) {
      double sum = 0, weight = 0;
      for (int y = y0; y <= y1; ++y) {
        for (int x = 0; x < d.width; ++x) {
          sum += double(x) * d.alpha(x, y);
          weight += d.alpha(x, y);
        }
      }
      return weight > 0 ? sum / weight : 0.0;
    };
    const int h = box->y1 - box->y0;
    return centre(box->y0, box->y0 + h / 4) - centre(box->y1 - h / 4, box->y1);
  };
  EXPECT_NEAR(lean(bare_db(), false), 0, 0.5);
  // 0.2 of the height between the quarters' centres: about 0.2 × 0.75 h.
  EXPECT_GT(lean(bare_db(), true), 4);
  NEED_FONTS();
  // An italic face leans by its own design, not by the synthetic slant on
  // top: less than the upright face slanted twice over would.
  const double real = lean(*db, true);
  EXPECT_GT(real, 2);
  EXPECT_LT(real, 2 * lean(bare_db(), true));
}

TEST(MetafileText, TextFollowsTheTransform) {
  NEED_FONTS();
  // Turned a quarter clockwise (x along +y): the run runs down the page.
  const Affine turned{0, 1, -1, 0, 100, 10};
  mf::Text text = run("IIIIIIII", "Arial", -30);
  const auto box = draw(*db, text, turned, 200, 200).inked();
  ASSERT_TRUE(box);
  EXPECT_GT(box->y1 - box->y0, 2 * (box->x1 - box->x0));
  EXPECT_GE(box->y0, 10);
  // Text-space up is device +x here: the glyphs stand right of the baseline.
  EXPECT_GE(box->x0, 100);
}

TEST(MetafileText, SymbolFontCharactersAreMapped) {
  NEED_FONTS();
  // U+F0B7 in Symbol is its bullet; with no Symbol face installed it is
  // drawn as a bullet character rather than as a missing private-use glyph.
  const std::optional<TextPlan> plan = laid_out(*db, run("\xEF\x82\xB7", "Symbol", -40));
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->glyphs.size(), 1u);
  EXPECT_NE(plan->glyphs[0].id, 0u);
}

}  // namespace
}  // namespace sheetloom_render::metafile
