// Colour bitmap glyphs: Debian's emoji font (CBDT strikes, no outlines)
// reached through the fallback for a deck's emoji, shaped as hb-shape
// shapes them and drawn as FreeType's colour bitmaps scaled to the text's
// size, compared by structural similarity.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "fill_canvas.h"
#include "model/defaults.h"
#include "model/presentation.h"
#include "model/resolve.h"
#include "model/shape.h"
#include "model/text.h"
#include "render/glyph_bitmap.h"
#include "render/text_draw.h"
#include "ssim.h"
#include "support/peers.h"
#include "text/layout.h"

namespace {

namespace model = sheetloom_model;
namespace mtext = sheetloom_model::text;
using sheetloom_geom::Affine;
using sheetloom_geom::Rect;

constexpr const char* kEmojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
// A family of three joined by U+200D, the French flag, a thumb with a
// skin tone and a grinning face: four clusters, one glyph each.
constexpr const char* kEmoji = "\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1EB\U0001F1F7\U0001F44D\U0001F3FD\U0001F600";
constexpr double kSize = 48;
constexpr double kScale = 2;  // device pixels per point
const Rect kBox{0, 0, 400, 80};

// The glyph ids hb-shape gives for `text` in the emoji font, in order.
std::vector<std::uint32_t> hb_shape_ids(const std::string& text) {
  const std::string command = std::string("/usr/bin/hb-shape --no-glyph-names --no-positions --no-clusters ") +
                              kEmojiFont + " '" + text + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  std::array<char, 256> chunk{};
  while (pipe && std::fgets(chunk.data(), int(chunk.size()), pipe.get())) out += chunk.data();
  std::vector<std::uint32_t> ids;
  const std::regex number("[0-9]+");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), number); it != std::sregex_iterator(); ++it) {
    ids.push_back(std::uint32_t(std::stoul(it->str())));
  }
  return ids;
}

// A deck whose one text box holds the emoji at 48 pt, laid out in kBox.
sheetloom_text::TextLayout emoji_layout() {
  model::Presentation deck = model::defaults::blank_presentation(model::theme::default_theme(), false, 960, 540);
  model::Slide slide;
  slide.layout_id = deck.masters.front()->layouts.front().id;
  deck.slides.emplace_back(std::move(slide));
  model::Shape shape;
  shape.id = 2;
  shape.text_box = true;
  shape.transform = sheetloom_geom::Xfrm{{0, 0}, {kBox.x1, kBox.y1}};
  mtext::RunProps props;
  props.latin = "Liberation Sans";
  props.size = kSize;
  mtext::Run run;
  run.kind = mtext::RunKind::Text{};
  run.text = kEmoji;
  run.props = props;
  mtext::Paragraph para;
  para.runs.push_back(run);
  para.end_run = props;
  mtext::TextBody body;
  body.paragraphs.push_back(para);
  body.body.wrap = false;
  body.body.inset_left = body.body.inset_top = body.body.inset_right = body.body.inset_bottom = 0;
  body.body.anchor = mtext::TextAnchor::Top;
  body.body.autofit = mtext::Autofit{mtext::Autofit::No{}};
  const auto ctx = model::resolve::Ctx::for_slide(deck, *deck.slides.front());
  sheetloom_text::LayoutOptions options;
  options.box = kBox;
  return sheetloom_text::layout(ctx.value(), shape, body, options);
}

struct Placed {
  std::uint32_t id;
  double x;
  double y;
};

std::vector<Placed> emoji_glyphs(const sheetloom_text::TextLayout& layout) {
  std::vector<Placed> out;
  for (const auto& run : layout.runs) {
    if (!run.face || run.face->family != "Noto Color Emoji") continue;
    for (const auto& g : run.glyphs) out.push_back({g.id, g.x, g.y});
  }
  return out;
}

// Luminance of a premultiplied pixel over white.
double over_white(const std::uint8_t* p) {
  const double a = p[3] / 255.0;
  const double r = p[0] / 255.0 + 1 - a, g = p[1] / 255.0 + 1 - a, b = p[2] / 255.0 + 1 - a;
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// FreeType's colour bitmap of `id`, premultiplied BGRA as it comes.
struct Strike {
  int width = 0, height = 0, left = 0, top = 0;
  double ppem = 0;
  std::vector<std::uint8_t> bgra;
};

Strike freetype_bitmap(std::uint32_t id) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  Strike s;
  if (FT_Init_FreeType(&library) != 0) return s;
  if (FT_New_Face(library, kEmojiFont, 0, &face) == 0 && face->num_fixed_sizes > 0 && FT_Select_Size(face, 0) == 0 &&
      FT_Load_Glyph(face, id, FT_LOAD_COLOR) == 0 && face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) {
    const FT_Bitmap& b = face->glyph->bitmap;
    s.width = int(b.width);
    s.height = int(b.rows);
    s.left = face->glyph->bitmap_left;
    s.top = face->glyph->bitmap_top;
    s.ppem = face->available_sizes[0].y_ppem / 64.0;
    for (unsigned y = 0; y < b.rows; ++y) {
      const std::uint8_t* row = b.buffer + std::ptrdiff_t(y) * b.pitch;
      s.bgra.insert(s.bgra.end(), row, row + 4 * b.width);
    }
  }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return s;
}

// The strike's luminance over white at device pixel (px, py), sampled
// bilinearly between pixel centres; white outside the bitmap.
double reference_at(const Strike& s, const Placed& g, int px, int py) {
  const double k = kSize / s.ppem * kScale;  // device pixels per strike pixel
  const double u = ((px + 0.5) - g.x * kScale) / k - s.left - 0.5;
  const double v = ((py + 0.5) - g.y * kScale) / k + s.top - 0.5;
  if (u < -0.5 || v < -0.5 || u > s.width - 0.5 || v > s.height - 0.5) return 1;
  const auto lum = [&](int x, int y) {
    x = std::clamp(x, 0, s.width - 1);
    y = std::clamp(y, 0, s.height - 1);
    const std::uint8_t* p = s.bgra.data() + (std::size_t(y) * s.width + x) * 4;
    const std::uint8_t rgba[4] = {p[2], p[1], p[0], p[3]};
    return over_white(rgba);
  };
  const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
  const double fx = u - x0, fy = v - y0;
  return (lum(x0, y0) * (1 - fx) + lum(x0 + 1, y0) * fx) * (1 - fy) +
         (lum(x0, y0 + 1) * (1 - fx) + lum(x0 + 1, y0 + 1) * fx) * fy;
}

TEST(ColourBitmapGlyphs, EmojiShapeAsHbShapeAndDrawAsFreeTypesBitmaps) {
  HUB_NEED("hb-shape", kEmojiFont);
  const sheetloom_text::TextLayout layout = emoji_layout();
  const std::vector<Placed> glyphs = emoji_glyphs(layout);
  std::vector<std::uint32_t> ids;
  for (const Placed& g : glyphs) ids.push_back(g.id);
  const std::vector<std::uint32_t> expected = hb_shape_ids(kEmoji);
  ASSERT_EQ(expected.size(), 4u) << "one glyph per cluster from hb-shape";
  ASSERT_EQ(ids, expected) << "one Noto Color Emoji glyph per cluster, as hb-shape shapes them";
  for (const std::uint32_t id : ids) EXPECT_NE(id, 0u);

  const int w = int(kBox.x1 * kScale), h = int(kBox.y1 * kScale);
  const fill_test::Canvas canvas = fill_test::draw(w, h, [&](sheetloom_raster::Context& c) {
    sheetloom_render::draw_layout_with(c, layout, kBox, Affine::scale(kScale, kScale), {});
  });
  int coloured = 0;
  for (const Placed& g : glyphs) {
    const Strike strike = freetype_bitmap(g.id);
    ASSERT_GT(strike.width, 0) << g.id;
    // The glyph's bitmap box on the canvas.
    const double k = kSize / strike.ppem * kScale;
    const int x0 = std::max(0, int(std::floor(g.x * kScale + strike.left * k)));
    const int y0 = std::max(0, int(std::floor(g.y * kScale - strike.top * k)));
    const int x1 = std::min(w, int(std::ceil(g.x * kScale + (strike.left + strike.width) * k)));
    const int y1 = std::min(h, int(std::ceil(g.y * kScale + (strike.height - strike.top) * k)));
    ASSERT_GT(x1 - x0, 40) << g.id;
    ASSERT_GT(y1 - y0, 40) << g.id;
    std::vector<double> ours, theirs;
    int inked = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const std::size_t at = (std::size_t(y) * w + x) * 4;
        const std::uint8_t* p = canvas.pixels.data() + at;
        ours.push_back(over_white(p));
        theirs.push_back(reference_at(strike, g, x, y));
        if (p[3] > 128) ++inked;
        if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 80) ++coloured;
      }
    }
    // Blank on both sides would be similar too.
    EXPECT_GT(inked, int(ours.size() / 5)) << "glyph " << g.id << " is drawn";
    const int bw = x1 - x0, bh = y1 - y0;
    EXPECT_GE(render_test::ssim(ours, theirs, bw, 0, 0, bw, bh, 1.0), 0.95) << "glyph " << g.id;
  }
  // Saturated pixels: the flag, the hand and the face are drawn in colour.
  EXPECT_GT(coloured, 3 * 2000);
}

// A paragraph faded to half takes its emoji with it.
TEST(ColourBitmapGlyphs, EmojiFadeWithTheirParagraph) {
  HUB_NEED(kEmojiFont);
  const sheetloom_text::TextLayout layout = emoji_layout();
  ASSERT_EQ(emoji_glyphs(layout).size(), 4u);
  const int w = int(kBox.x1 * kScale), h = int(kBox.y1 * kScale);
  const auto most_alpha = [&](double opacity) {
    sheetloom_render::ParagraphOverride half;
    half.opacity = opacity;
    const fill_test::Canvas canvas = fill_test::draw(w, h, [&](sheetloom_raster::Context& c) {
      sheetloom_render::draw_layout_with(c, layout, kBox, Affine::scale(kScale, kScale), {&half, 1});
    });
    int most = 0;
    for (std::size_t i = 3; i < canvas.pixels.size(); i += 4) most = std::max(most, int(canvas.pixels[i]));
    return most;
  };
  EXPECT_EQ(most_alpha(1), 255);
  EXPECT_NEAR(most_alpha(0.5), 128, 2);
}

// An outline on the run has no shape to follow in a bitmap glyph: the
// picture is drawn all the same, in colour.
TEST(ColourBitmapGlyphs, OutlinedEmojiStillShowTheirPicture) {
  HUB_NEED(kEmojiFont);
  sheetloom_text::TextLayout layout = emoji_layout();
  ASSERT_EQ(emoji_glyphs(layout).size(), 4u);
  for (auto& run : layout.runs) run.paint.outline = sheetloom_text::TextOutline{sheetloom_model::Rgba::opaque(0, 0, 0), 1};
  const int w = int(kBox.x1 * kScale), h = int(kBox.y1 * kScale);
  const fill_test::Canvas canvas = fill_test::draw(w, h, [&](sheetloom_raster::Context& c) {
    sheetloom_render::draw_layout_with(c, layout, kBox, Affine::scale(kScale, kScale), {});
  });
  int coloured = 0;
  for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) {
    const std::uint8_t* p = canvas.pixels.data() + i;
    if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 80) ++coloured;
  }
  EXPECT_GT(coloured, 3 * 2000);
}

// Faces with no colour bitmap for a glyph leave it to the outline path, and
// the answer is kept per thread.
TEST(ColourBitmapGlyphs, PlainFacesHaveNoBitmaps) {
  const auto face = sheetloom_fonts::FontDb::global().face("Liberation Sans", "Regular");
  EXPECT_FALSE(sheetloom_render::glyph_bitmap::find(*face, face->glyph_for(U'A')));
  EXPECT_FALSE(sheetloom_render::glyph_bitmap::find(*face, face->glyph_for(U'A')));
}

}  // namespace
