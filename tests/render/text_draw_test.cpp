// Laid-out text on pixels: the order of the passes, effects of unfilled
// runs, paragraph overrides, gradients per line, synthetic bold, outlines,
// upright glyphs, thin waves and the per-thread glyph cache.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "render/glyph_cache.h"
#include "text_fixture.h"

namespace text_test::draw_cases {

using sheetloom_geom::Point;
using sheetloom_render::ParagraphOverride;
namespace text = sheetloom_text;

const Rgba kRed = Rgba::opaque(255, 0, 0);
const Rgba kGreen = Rgba::opaque(0, 255, 0);
const Rgba kBlue = Rgba::opaque(0, 0, 255);
const Rgba kYellow = Rgba::opaque(255, 255, 0);
const Rgba kBlack = Rgba::opaque(0, 0, 0);
const Rgba kMagenta = Rgba::opaque(255, 0, 255);
// Alpha is zero but the red channel stays at 255, so a fill painted by mistake with its alpha
// ignored would show up as red in the tests that use this colour.
const Rgba kClear{255, 0, 0, 0};

using Pixel = std::array<std::uint8_t, 4>;
// Channels come in the order red, green, blue, alpha, which is why the probes read index 3 for
// coverage. Nothing is scaled by alpha here, so exact comparisons through px use opaque colours
// only.
Pixel px(Rgba c) { return {c.r, c.g, c.b, c.a}; }

text::TextShadow shadow(double dx, double dy, Rgba color) { return {0, dx, dy, color}; }

TEST(TextDraw, HighlightsThenAllShadowsThenGlyphsThenUnderlines) {
  text::TextLayout layout;
  // Paragraph 0 casts its shadow onto paragraph 1's highlight; paragraph 1
  // casts its shadow back onto paragraph 0's glyph.
  text::GlyphRun a = blocks({{10, 50}}, kRed, 0);
  a.paint.effect = shadow(100, 0, kBlue);
  text::GlyphRun b = blocks({{200, 50}}, kGreen, 1);
  // Moved 190 to the left, the glyph at 200 lands exactly on the one at 10. Drawing paragraph by
  // paragraph would leave magenta at (25, 40), so the red expected there needs both shadows laid
  // down before either glyph.
  b.paint.effect = shadow(-190, 0, kMagenta);
  layout.runs = {a, b};
  layout.decos = {band({100, 20, 150, 60}, kYellow, true, 1), band({0, 55, 60, 58}, kBlack, false, 0)};
  const auto canvas = draw(layout, 260, 80);

  const struct {
    int x, y;
    Rgba expect;
  } probes[] = {
      {25, 40, kRed},      // the glyph over the later paragraph's shadow
      {125, 40, kBlue},    // the earlier paragraph's shadow over the later highlight
      {145, 40, kYellow},  // the highlight beside that shadow
      {210, 40, kGreen},   // the later glyph
      {25, 56, kBlack},    // the underline over the glyph
  };
  for (const auto& p : probes) EXPECT_EQ(canvas.at(p.x, p.y), px(p.expect)) << p.x << "," << p.y;
}

TEST(TextDraw, UnfilledRunStillCastsItsEffects) {
  const struct {
    const char* name;
    text::TextEffect effect;
    // The shadow moves the glyph from x 10..39 to 70..99, so it is probed at 85. The glow has no
    // offset and is probed at the glyph's own place.
    Point glow_probe;  // where the effect shows
  } cases[] = {
      {"shadow", shadow(60, 0, kBlue), {85, 40}},
      {"glow", text::TextGlow{kBlue, 4}, {25, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    text::TextLayout layout;
    layout.runs = {blocks({{10, 50}}, kClear)};
    layout.runs[0].paint.effect = c.effect;
    const auto canvas = draw(layout, 120, 80);
    const Pixel at = canvas.at(int(c.glow_probe.x), int(c.glow_probe.y));
    EXPECT_GT(at[2], 200);
    EXPECT_EQ(at[0], 0) << "no red fill drawn";
  }
  // The shadowed glyph's own place stays empty.
  text::TextLayout layout;
  layout.runs = {blocks({{10, 50}}, kClear)};
  layout.runs[0].paint.effect = shadow(60, 0, kBlue);
  // Only the shadow can be checked this way, because a glow also inks the area under its glyph.
  EXPECT_EQ(inked(draw(layout, 120, 80), 10, 14, 39, 62), 0);
}

TEST(TextDraw, ParagraphOverrideLookup) {
  // An opacity of exactly 0.001 counts as hidden and 0.0011 does not. Paragraph 5 is hidden by its
  // flag despite full opacity. Paragraph 6 is listed twice and the first entry wins, giving 0.5
  // and a shift of 2. Paragraph 7 has no entry and gets full opacity with no shift.
  const ParagraphOverride list[] = {{3, true, 0.001, 0, 0}, {4, true, 0.0011, 0, 0}, {5, false, 1, 0, 0},
                                    {6, true, 0.5, 2, 3},   {6, true, 0.9, 0, 0}};
  const struct {
    std::size_t para;
    bool hidden;
    double opacity;
    double dx;
  } cases[] = {{3, true, 0.001, 0}, {4, false, 0.0011, 0}, {5, true, 1, 0}, {6, false, 0.5, 2}, {7, false, 1, 0}};
  for (const auto& c : cases) {
    const auto look = sheetloom_render::paragraph_look(list, c.para);
    EXPECT_EQ(look.hidden(), c.hidden) << c.para;
    EXPECT_DOUBLE_EQ(look.opacity, c.opacity) << c.para;
    EXPECT_DOUBLE_EQ(look.dx, c.dx) << c.para;
  }
}

TEST(TextDraw, OverridesFadeMoveAndHideAParagraph) {
  text::TextLayout layout;
  layout.runs = {blocks({{10, 50}}, kRed, 0)};
  layout.runs[0].paint.effect = shadow(50, 0, kBlue);
  // The two bands meet at y 74 without overlapping, and the shadow at x 60..89 ends above them, so
  // the probe at (50, 72) reads the alpha of a single layer.
  layout.decos = {band({0, 70, 100, 74}, kBlack, true, 0), band({0, 74, 100, 78}, kBlack, false, 0)};

  const ParagraphOverride faded[] = {{0, true, 0.5, 0, 0}};
  const auto half = draw(layout, 120, 80, {}, faded);
  // Half of 255 is 127.5, hence the tolerance of one. The band is checked as well because the
  // override has to fade a paragraph's decorations along with its glyphs.
  EXPECT_NEAR(half.at(25, 40)[3], 128, 1);
  EXPECT_NEAR(half.at(50, 72)[3], 128, 1);

  const ParagraphOverride moved[] = {{0, true, 1, 20, 0}};
  const auto shifted = draw(layout, 120, 80, {}, moved);
  EXPECT_EQ(shifted.at(15, 40)[3], 0);
  // A shift of 20 puts the glyph at x 30..59. Before the move x 45 lay in the gap between the
  // glyph's end at 39 and its shadow's start at 60, so red there can only come from the moved
  // glyph.
  EXPECT_EQ(shifted.at(45, 40), px(kRed));

  for (const ParagraphOverride hide : {ParagraphOverride{0, false, 1, 0, 0}, ParagraphOverride{0, true, 0.001, 0, 0}}) {
    const ParagraphOverride list[] = {hide};
    EXPECT_TRUE(draw(layout, 120, 80, {}, list).blank()) << "glyph, shadow and bands all hidden";
  }
  // An override of another paragraph leaves this one alone.
  const ParagraphOverride other[] = {{1, false, 1, 0, 0}};
  EXPECT_EQ(draw(layout, 120, 80, {}, other).at(25, 40), px(kRed));
}

text::TextGradient red_to_blue(double angle) {
  text::TextGradient g;
  // The stops carry default colour references and only give the positions. The colours painted are
  // those in stop_colors, matched to the stops by index, so both lists need the same length and
  // order.
  g.gradient.stops = {{sheetloom_model::ColorRef{}, 0}, {sheetloom_model::ColorRef{}, 1}};
  g.gradient.kind = sheetloom_model::style::GradientKind::Linear{angle, false};
  g.stop_colors = {kRed, kBlue};
  return g;
}

// The limits leave room for probes that sit a pixel or two inside the ramp, where the colour is
// already slightly mixed. Full alpha is required so that a half-covered edge pixel cannot pass.
bool reddish(Pixel p) { return p[0] > 200 && p[2] < 120 && p[3] == 255; }
bool bluish(Pixel p) { return p[2] > 200 && p[0] < 120 && p[3] == 255; }

TEST(TextDraw, GradientSpansEachLineOfAParagraph) {
  // One paragraph of two lines, two glyphs on each: x 10..89 per line.
  text::TextLayout layout;
  layout.lines = {line(0, 0, 40, 52, 10, 89), line(0, 52, 92, 104, 10, 89)};
  for (const double angle : {0.0, 90.0}) {
    SCOPED_TRACE(angle);
    text::GlyphRun run = blocks({{10, 40}, {60, 40}, {10, 92}, {60, 92}}, kRed);
    run.paint.gradient = red_to_blue(angle);
    layout.runs = {run};
    const auto c = draw(layout, 100, 110);
    if (angle == 0) {
      for (const int y : {30, 80}) {
        EXPECT_TRUE(reddish(c.at(11, y)));
        // Measured over the line, x 37 is (37 - 10) / 79, about a third of the way, so red still
        // leads. A gradient restarted for each glyph would be almost blue here.
        EXPECT_GT(c.at(37, y)[0], c.at(37, y)[2]) << "a first glyph's right edge is still in the line's first half";
        EXPECT_TRUE(bluish(c.at(88, y)));
      }
    } else {
      // Each line from red at its top to blue at its bottom.
      EXPECT_TRUE(reddish(c.at(20, 5)));
      EXPECT_TRUE(bluish(c.at(20, 49)));
      EXPECT_TRUE(reddish(c.at(20, 57)));
      EXPECT_TRUE(bluish(c.at(20, 102)));
    }
  }
}

TEST(TextDraw, GradientWithoutLinesSpansTheBox) {
  text::TextLayout layout;
  text::GlyphRun run = blocks({{10, 40}, {60, 40}}, kRed);
  run.paint.gradient = red_to_blue(0);
  layout.runs = {run};
  const auto c = draw(layout, 200, 60);
  // Box 0..200: the glyphs (10..89) stay in its red half.
  EXPECT_TRUE(reddish(c.at(12, 30)));
  // x 88 is 44 % of the way across the box, so red is just ahead of blue. Spanning only the
  // glyphs' own extent would make this pixel blue.
  EXPECT_GT(c.at(88, 30)[0], c.at(88, 30)[2]);
}

TEST(TextDraw, SyntheticBoldWidensOnlySolidText) {
  const Affine x4 = Affine::scale(4, 4);
  auto width = [&](bool bold, bool gradient) {
    text::TextLayout layout;
    text::GlyphRun run = blocks({{10, 50}}, kRed);
    run.synthetic_bold = bold;
    if (gradient) run.paint.gradient = red_to_blue(0);
    layout.runs = {run};
    // Canvas row 150 is y 37.5 in the layout after the scale of 4, well inside the glyph. Both
    // ends of the span are inked pixels, hence the added one.
    const auto [first, last] = ink_span(draw(layout, 200, 260, x4), 150);
    return last - first + 1;
  };
  const int plain = width(false, false);
  EXPECT_NEAR(plain, kWidth * 4, 1.5);
  // 2.5 % of the size, half on each side: 1.024 pt, 4.1 px here.
  EXPECT_NEAR(width(true, false) - plain, 4, 1);
  // With a gradient fill the bold flag must add no width at all, so the two results are compared
  // exactly rather than within a tolerance.
  EXPECT_EQ(width(true, true), width(false, true));
}

TEST(TextDraw, OutlineStrokesWithoutFill) {
  text::TextLayout layout;
  text::GlyphRun run = blocks({{10, 50}}, kClear);
  run.paint.outline = text::TextOutline{kBlack, 2};
  layout.runs = {run};
  const auto c = draw(layout, 60, 80);
  EXPECT_EQ(c.at(10, 40), px(kBlack)) << "the left edge";
  EXPECT_EQ(c.at(25, 40)[3], 0) << "no fill inside";
  EXPECT_EQ(c.at(6, 40)[3], 0) << "a 2 pt stroke reaches 1 pt out";
}

TEST(TextDraw, ThinWaveStrokedAtLeastAHundredthOfAPoint) {
  auto wave = [](double thickness) {
    text::TextLayout layout;
    text::Deco d = band({0.1, 0.1, 2.9, 0.3}, kBlack, false);
    d.kind = text::Deco::kWave;
    d.stroke_width = thickness;
    d.wave_length = 0.4;
    layout.decos = {d};
    return fill_test::draw(120, 20, [&](sheetloom_raster::Context& c) {
      sheetloom_render::draw_layout_with(c, layout, Rect{0, 0, 3, 0.5}, Affine::scale(40, 40), {});
    });
  };
  const auto at_floor = wave(0.01);
  // Checked first because the equalities below would also hold if every wave came out empty.
  EXPECT_FALSE(at_floor.blank());
  EXPECT_EQ(wave(0.001).pixels, at_floor.pixels);
  EXPECT_EQ(wave(0).pixels, at_floor.pixels);
  // Shows that thickness still counts above the floor; a stroke fixed at one width would pass the
  // equalities alone.
  EXPECT_NE(wave(0.05).pixels, at_floor.pixels);
}

TEST(TextDraw, UprightGlyphTurnsAboutItsCentre) {
  text::TextLayout layout;
  text::GlyphRun run = blocks({{50, 60}}, kRed);
  run.upright = true;
  layout.runs = {run};
  const auto c = draw(layout, 120, 100);
  // Centre (64.51, 44.44): the block now spans x 42.8..92.5, y 29.9..58.9.
  EXPECT_EQ(c.at(88, 35), px(kRed)) << "right of where the unturned glyph ends";
  EXPECT_EQ(c.at(44, 50), px(kRed));
  EXPECT_EQ(c.at(60, 68)[3], 0) << "below the turned glyph, inside the unturned one";
  EXPECT_EQ(c.at(60, 28)[3], 0);
  // Together with the empty pixel at y 28 this brackets the turned block's top edge at 29.9. The
  // unturned block also covers x 60, but starts higher.
  EXPECT_EQ(c.at(60, 31), px(kRed));
}

TEST(TextDraw, EffectOffsetStaysOnThePageAxes) {
  // Text turned a quarter and doubled: the shadow still moves right, by
  // twice its offset.
  text::TextLayout layout;
  layout.runs = {blocks({{10, 50}}, kClear)};
  layout.runs[0].paint.effect = shadow(30, 0, kBlue);
  // The rightmost factor applies first: the text is turned, then doubled, then moved. The shadow's
  // offset of 30 becomes 60 to the right, covering x 135..235. Had the offset turned with the
  // text, the shadow would fall below y 78, which the last check rules out.
  const Affine shape = Affine::translate(200, 0) * Affine::scale(2, 2) * Affine::rotate(sheetloom_geom::kPi / 2);
  const auto c = fill_test::draw(260, 160, [&](sheetloom_raster::Context& ctx) {
    sheetloom_render::draw_layout_with(ctx, layout, Rect{0, 0, 40, 70}, shape, {});
  });
  // The glyph covers x 75..175, y 20..78 on the canvas.
  EXPECT_EQ(c.at(225, 50), px(kBlue));
  EXPECT_EQ(c.at(130, 50)[3], 0);
  EXPECT_EQ(inked(c, 0, 80, 260, 160), 0);
}

TEST(TextDraw, SkipsRunsWithoutFaceOrGlyphOutline) {
  text::TextLayout layout;
  text::GlyphRun faceless = blocks({{10, 50}}, kRed);
  faceless.face = nullptr;
  text::GlyphRun space = blocks({{10, 50}}, kRed);
  // This run has a face, but a space has no outline to fill, so it covers the second reason for
  // skipping a run.
  space.glyphs[0].id = space.face->glyph_for(' ');
  layout.runs = {faceless, space};
  EXPECT_TRUE(draw(layout, 60, 80).blank());
}

TEST(TextDraw, EmptyParagraphBulletsJoinTheRunsInGrey) {
  text::TextLayout layout;
  layout.runs = {blocks({{10, 50}}, kRed, 0)};
  text::GlyphRun first = blocks({{10, 100}}, kBlue, 1);
  // The reduced factor here and the low alpha of the second bullet must both be replaced, so that
  // the two previews end in the same opaque grey.
  first.fill_factor = 0.3;
  text::GlyphRun second = blocks({{10, 150}}, Rgba{0, 255, 0, 40}, 2);
  layout.empty_bullets = {first, second};
  sheetloom_render::preview_empty_bullets(layout);
  EXPECT_TRUE(layout.empty_bullets.empty());
  ASSERT_EQ(layout.runs.size(), 3u);
  EXPECT_EQ(layout.runs[0].color, kRed) << "runs already drawn stay as they are";
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(layout.runs[i].para, i) << "in their order";
    EXPECT_EQ(layout.runs[i].color, Rgba::opaque(0xB3, 0xB3, 0xB3));
    EXPECT_EQ(layout.runs[i].fill_factor, 1.0);
  }
}

TEST(GlyphCache, EmptiedWholeWhenAnInsertionFindsItOverFull) {
  const auto face = sans();
  std::size_t after_limit = 0, after_hit = 0, after_next = 0;
  std::uint64_t hits = 0, misses = 0;
  // The cache belongs to the thread, so a new thread starts with an empty one and the exact counts
  // below do not depend on tests run earlier. The join comes before the captured locals are read.
  std::thread([&] {
    // The bound is inclusive, so this makes 200,001 insertions. The last one finds exactly the
    // limit held, which does not trigger the emptying.
    for (std::uint32_t id = 0; id <= sheetloom_render::kGlyphCacheLimit; ++id) sheetloom_render::glyph(*face, id);
    after_limit = sheetloom_render::glyph_cache().size();
    // A hit returns without looking at the limit, so the cache stays over-full until something is
    // inserted.
    sheetloom_render::glyph(*face, 7);
    after_hit = sheetloom_render::glyph_cache().size();
    // This miss finds 200,001 entries, drops them all and then stores its own, leaving one. The
    // hit and miss counters carry on through the emptying.
    sheetloom_render::glyph(*face, 500'000);
    after_next = sheetloom_render::glyph_cache().size();
    hits = sheetloom_render::glyph_cache().hits();
    misses = sheetloom_render::glyph_cache().misses();
  }).join();
  EXPECT_EQ(after_limit, 200'001u) << "200,000 held is not yet too many";
  EXPECT_EQ(after_hit, 200'001u);
  EXPECT_EQ(after_next, 1u);
  EXPECT_EQ(hits, 1u);
  EXPECT_EQ(misses, 200'002u);
}

TEST(GlyphCache, SharesTheDatabaseOutline) {
  const auto face = sans();
  const auto first = sheetloom_render::glyph(*face, block(*face));
  ASSERT_FALSE(first->empty());
  EXPECT_EQ(first.get(), sheetloom_render::glyph(*face, block(*face)).get());
  EXPECT_EQ(*first, *sheetloom_fonts::FontDb::global().outline(*face, block(*face)));
  // An id beyond the font's glyphs yields an empty outline rather than a null pointer, so the
  // result can be dereferenced without a check.
  EXPECT_TRUE(sheetloom_render::glyph(*face, 0xFFFFFF)->empty());
}

}  // namespace text_test::draw_cases
