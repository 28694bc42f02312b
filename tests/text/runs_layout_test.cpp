// Glyph runs and bands through the whole layout: what a caller of `layout`
// gets for bullets, soft hyphens, underlines, highlights, kashida and
// columns, with the placed lines' final coordinates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layout_fixture.h"
#include "text/layout.h"

namespace sheetloom_text::testing {
namespace runs_layout {

// Lays out small text bodies and compares the resulting runs, bands and line boxes with positions
// worked out from the box or measured with the same face. Each test builds its own LayoutDeck, so
// no state passes between them. Most go through lay_out; the forced colour and highlight tests set
// the shape's text and call layout with their own options. Counts are asserted before elements are
// indexed, so a wrong count ends the test instead of reading out of range. runs_of_line links a
// line to its glyphs where one layout has several lines.
constexpr Rgba kGrey = Rgba::opaque(0x59, 0x59, 0x59);

// Matches by paragraph and by the first glyph's y within 20 of the baseline, so lines of one
// paragraph must lie further apart than that. The column is not compared. Runs without glyphs are
// skipped because they have no y to test. Order follows laid.runs, and the pointers lead into it,
// so the layout must outlive the result.
std::vector<const GlyphRun*> runs_of_line(const TextLayout& laid, const LineInfo& line) {
  std::vector<const GlyphRun*> out;
  for (const GlyphRun& run : laid.runs) {
    if (run.para != line.para || run.glyphs.empty()) continue;
    if (std::abs(run.glyphs.front().y - line.baseline) > 20) continue;
    out.push_back(&run);
  }
  return out;
}

// A negative indent hangs the bullet to the left of the text: margin 36 with indent -18 puts the
// bullet at 18 and the text at 36.
mtext::ParaProps bulleted(double margin, double indent, mtext::Align align = mtext::Align::Left) {
  mtext::ParaProps props;
  props.bullet = mtext::Bullet::character("\u2022");
  props.margin_left = margin;
  props.indent = indent;
  props.align = align;
  return props;
}

TEST(RunsInLayout, bullet_comes_first_at_its_indent_and_text_at_the_hanging_margin) {
  LayoutDeck deck;
  const TextLayout laid = deck.lay_out(body({para("Item", 18, bulleted(36, -18))}), {10, 20, 410, 320});
  ASSERT_EQ(laid.lines.size(), 1u);
  ASSERT_GE(laid.runs.size(), 2u);
  const GlyphRun& bullet = laid.runs[0];
  ASSERT_FALSE(bullet.glyphs.empty());
  // Measuring with the bullet run's own face and size keeps the expectation independent of which
  // font the layout picked. Each measured glyph is an id paired with its x offset from the start
  // of the string.
  const Measured m = measure_str(*bullet.face, "\u2022", bullet.size);
  ASSERT_FALSE(m.glyphs.empty());
  // Box left 10, no inset: the bullet at 10 + max(36 - 18, 0), the text at
  // the margin 36 since the bullet ends before it.
  EXPECT_NEAR(bullet.glyphs[0].x, 10 + 18 + m.glyphs[0].second, 1e-9);
  EXPECT_EQ(bullet.glyphs[0].y, laid.lines[0].baseline);
  EXPECT_EQ(bullet.glyphs[0].id, m.glyphs[0].first);
  EXPECT_NEAR(laid.runs[1].glyphs[0].x, 10 + 36, 1e-9);
  EXPECT_TRUE(laid.empty_bullets.empty());
}

TEST(RunsInLayout, centred_bullet_moves_with_its_line) {
  LayoutDeck deck;
  const TextLayout laid = deck.lay_out(body({para("Item", 18, bulleted(0, 0, mtext::Align::Center))}), {0, 0, 400, 300});
  ASSERT_GE(laid.runs.size(), 2u);
  const GlyphRun& bullet = laid.runs[0];
  const Measured m = measure_str(*bullet.face, "\u2022", bullet.size);
  // Bullet and text are centred together: the bullet right before the text.
  EXPECT_NEAR(bullet.glyphs[0].x - m.glyphs[0].second + m.width, laid.runs[1].glyphs[0].x, 1e-9);
  // The spacing check above says nothing about where the pair sits. In a box 400 wide, an x beyond
  // 100 rules out a bullet left at the left edge.
  EXPECT_GT(bullet.glyphs[0].x, 100);
}

TEST(RunsInLayout, an_empty_paragraphs_bullet_is_kept_apart_unless_a_colour_is_forced) {
  LayoutDeck deck;
  mtext::Paragraph empty = para(std::vector<mtext::Run>{}, bulleted(20, -20));
  empty.end_run = sans(18);
  // Both calls lay out the same two paragraphs and differ only in color_override, so any change in
  // where the empty paragraph's bullet ends up comes from the colour.
  const auto laid_with = [&](std::optional<Rgba> colour) {
    deck.shape().text = body({para("Text", 18, bulleted(20, -20)), empty});
    LayoutOptions o = options({0, 0, 400, 300});
    o.color_override = colour;
    return layout(deck.ctx(), deck.shape(), *deck.shape().text, o);
  };
  const TextLayout plain = laid_with(std::nullopt);
  ASSERT_EQ(plain.empty_bullets.size(), 1u);
  EXPECT_EQ(plain.empty_bullets[0].para, 1u);
  // The bullet must be in one place only: listed in empty_bullets, it may not also appear as a run
  // of paragraph 1, the second one.
  EXPECT_TRUE(std::none_of(plain.runs.begin(), plain.runs.end(), [](const GlyphRun& r) { return r.para == 1; }));

  const TextLayout forced = laid_with(kGrey);
  EXPECT_TRUE(forced.empty_bullets.empty());
  const auto second = std::find_if(forced.runs.begin(), forced.runs.end(), [](const GlyphRun& r) { return r.para == 1; });
  ASSERT_NE(second, forced.runs.end());
  EXPECT_EQ(second->color, kGrey);
  // The override reaches the text and the bullets of both paragraphs, not just the bullet that
  // moved into the runs.
  for (const GlyphRun& run : forced.runs) EXPECT_EQ(run.color, kGrey);
}

TEST(RunsInLayout, soft_hyphen_draws_only_where_the_line_breaks_at_it) {
  LayoutDeck deck;
  const auto sans18 = face("Liberation Sans");
  const std::uint32_t hyphen = sans18->glyph_for(U'-');
  // The text holds no ordinary hyphen, so any hyphen glyph counted below must have come from the
  // soft hyphen U+00AD.
  const std::string text = "abcdefgh\u00ADijklmnop";
  const auto count_hyphens = [&](const TextLayout& laid) {
    std::size_t n = 0;
    for (const GlyphRun& run : laid.runs)
      for (const PlacedGlyph& g : run.glyphs) n += g.id == hyphen;
    return n;
  };
  const TextLayout wide = deck.lay_out(body({para(text)}), {0, 0, 400, 100});
  ASSERT_EQ(wide.lines.size(), 1u);
  EXPECT_EQ(count_hyphens(wide), 0u);

  // Room for the first half and its hyphen, not for the whole word.
  const Measured half = measure_str(*sans18, "abcdefgh-", 18);
  const TextLayout narrow = deck.lay_out(body({para(text)}), {0, 0, half.width + 5, 100});
  ASSERT_EQ(narrow.lines.size(), 2u);
  ASSERT_EQ(count_hyphens(narrow), 1u);
  const auto first = runs_of_line(narrow, narrow.lines[0]);
  ASSERT_FALSE(first.empty());
  const GlyphRun& last_run = *first.back();
  EXPECT_EQ(last_run.glyphs.back().id, hyphen);
  // The glyph is that of '-', but the character map still names the source character U+00AD, so
  // the drawn glyph can be traced back to the text.
  EXPECT_EQ(last_run.char_map.back().c, 0xADu);
  EXPECT_EQ(last_run.glyphs.back().x, narrow.lines[0].extents.back().first);
  // The box starts at x 0, so offsets in the measured string compare directly with placed
  // positions.
  EXPECT_NEAR(last_run.glyphs.back().x, half.glyphs.back().second, 0.5);
}

TEST(RunsInLayout, a_tab_moves_the_text_but_draws_no_glyph) {
  LayoutDeck deck;
  const TextLayout laid = deck.lay_out(body({para("a\tb")}), {0, 0, 400, 100});
  ASSERT_EQ(laid.lines.size(), 1u);
  std::vector<CharRef> drawn;
  // Starts at a value no glyph in this box should have, so a missing 'b' fails the position check
  // too.
  double b_x = -1;
  for (const GlyphRun& run : laid.runs) {
    for (std::size_t i = 0; i < run.glyphs.size(); ++i) {
      drawn.push_back(run.char_map[i]);
      if (run.char_map[i].c == U'b') b_x = run.glyphs[i].x;
    }
  }
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].c, U'a');
  EXPECT_EQ(drawn[1].c, U'b');
  EXPECT_NEAR(b_x, 72, 1e-9) << "the default tab stop";
}

TEST(RunsInLayout, underlined_words_and_spaces_become_one_band_per_line) {
  LayoutDeck deck;
  auto u = sans(18);
  u.underline = "sng";
  const TextLayout laid = deck.lay_out(body({para({run("one two three", u)})}), {0, 0, 400, 100});
  ASSERT_EQ(laid.lines.size(), 1u);
  // The three words and the two spaces between them share one underline, so their pieces must join
  // into a single band.
  ASSERT_EQ(laid.decos.size(), 1u);
  const Deco& band = laid.decos[0];
  const LineInfo& line = laid.lines[0];
  EXPECT_NEAR(band.rect.x0, line.extents.front().first, 1e-9);
  EXPECT_NEAR(band.rect.x1, line.extents.back().second, 1e-9);
  const auto f = face("Liberation Sans");
  // The underline position is in font units and is scaled to the text size: with 2048 units per
  // em, 100 units at size 18 come to about 0.88 below the baseline.
  EXPECT_NEAR(band.rect.y0, line.baseline + f->underline_position * 18 / f->units_per_em, 1e-9);
  EXPECT_FALSE(band.behind);

  // A plain space between two underlined runs keeps them apart.
  const TextLayout split = deck.lay_out(body({para({run("one", u), run(" ", sans(18)), run("two", u)})}), {0, 0, 400, 100});
  ASSERT_EQ(split.decos.size(), 2u);
  // The strict comparison demands a real gap where the plain space stands, not two bands that
  // touch.
  EXPECT_LT(split.decos[0].rect.x1, split.decos[1].rect.x0);
}

TEST(RunsInLayout, highlight_bands_fill_the_line_box_behind_the_glyphs) {
  LayoutDeck deck;
  deck.shape().text = body({para({run("ab", [] {
                             auto p = sans(18);
                             p.highlight = mtext::ColorRef::rgb(Rgba::opaque(255, 255, 0));
                             return p;
                           }())})});
  const TextLayout laid = layout(deck.ctx(), deck.shape(), *deck.shape().text, options({5, 7, 405, 107}));
  ASSERT_EQ(laid.lines.size(), 1u);
  ASSERT_EQ(laid.decos.size(), 1u) << "the two letters' bands merge";
  const Deco& band = laid.decos[0];
  EXPECT_TRUE(band.behind);
  EXPECT_EQ(band.color, Rgba::opaque(255, 255, 0));
  // The band takes its height from the line box, not from the letters, so both edges are compared
  // exactly.
  EXPECT_EQ(band.rect.y0, laid.lines[0].top);
  EXPECT_EQ(band.rect.y1, laid.lines[0].bottom);
  EXPECT_NEAR(band.rect.x0, 5, 1e-9);
}

TEST(RunsInLayout, kashida_justified_arabic_lines_get_tatweels_except_the_last) {
  LayoutDeck deck;
  const auto naskh = face("Noto Naskh Arabic");
  const std::uint32_t tatweel = naskh->glyph_for(0x0640);
  // Glyph 0 stands for a missing character. Without this check, a face lacking the tatweel would
  // make the count below match missing glyphs instead.
  ASSERT_NE(tatweel, 0u);
  mtext::ParaProps props;
  props.align = mtext::Align::JustifyLow;
  props.rtl = true;
  std::string text;
  // Twelve copies of a two-word phrase, with a space before all but the first, overflow a width of
  // 200 and give several lines. The text has no tatweel of its own, so those counted are inserted
  // by justification.
  for (int i = 0; i < 12; ++i) text += i ? " \u0633\u0644\u0627\u0645 \u0628\u0643\u0645" : "\u0633\u0644\u0627\u0645 \u0628\u0643\u0645";
  auto arabic = font("Noto Naskh Arabic", 18);
  arabic.complex_script = "Noto Naskh Arabic";
  arabic.language = "ar-SA";
  const TextLayout laid = deck.lay_out(body({para({run(text, arabic)}, props)}), {0, 0, 200, 400});
  ASSERT_GE(laid.lines.size(), 2u);
  for (std::size_t i = 0; i < laid.lines.size(); ++i) {
    std::size_t tatweels = 0;
    // Glyph ids mean something only within one face, so the face is compared along with the id.
    for (const GlyphRun* run : runs_of_line(laid, laid.lines[i]))
      for (const PlacedGlyph& g : run->glyphs) tatweels += run->face == naskh && g.id == tatweel;
    if (i + 1 < laid.lines.size()) {
      EXPECT_GT(tatweels, 0u) << "line " << i;
      // Right-to-left text starts at the right edge, so a left end at 0 shows that the line spans
      // the full width.
      EXPECT_NEAR(laid.lines[i].left, 0, 0.02) << "a justified line fills the box, line " << i;
    } else {
      EXPECT_EQ(tatweels, 0u) << "the last line keeps its natural width";
    }
  }
}

TEST(RunsInLayout, runs_follow_their_lines_into_later_columns) {
  LayoutDeck deck;
  mtext::BodyProps props = flush_body();
  props.columns = 2;
  props.column_spacing = 20;
  std::vector<mtext::Paragraph> paras;
  // Each paragraph is short enough for one line, so the paragraph number alone tells the lines
  // apart in runs_of_line. Six lines at size 18 cannot fit a height of 70, which pushes some into
  // the second column.
  for (int i = 0; i < 6; ++i) paras.push_back(para("Line " + std::to_string(i), 18, bulleted(20, -20)));
  const TextLayout laid = deck.lay_out(body(std::move(paras), props), {100, 0, 520, 70});
  // A 420 pt box in two columns of 200 pt with a 20 pt gap.
  bool second_column = false;
  for (const LineInfo& line : laid.lines) {
    // Columns count from 0, so this keeps the second one, whose left edge is 100 + 200 + 20 = 320;
    // the margin of 20 then puts the text at 340.
    if (line.column != 1) continue;
    second_column = true;
    const auto runs = runs_of_line(laid, line);
    ASSERT_GE(runs.size(), 2u);
    // Bullet at the column's left edge (inner left + 220), text at its margin.
    EXPECT_NEAR(runs[0]->glyphs[0].x, 320, 1e-9) << "bullet of paragraph " << line.para;
    EXPECT_NEAR(runs[1]->glyphs[0].x, 340, 1e-9) << "text of paragraph " << line.para;
  }
  // Without this, a layout that never reached the second column would skip every check in the loop
  // and still pass.
  EXPECT_TRUE(second_column);
}

}  // namespace runs_layout
}  // namespace sheetloom_text::testing
