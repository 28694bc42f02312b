// Glyph runs and decoration bands from placed lines: run splitting, glyph
// positions, tatweels, soft hyphens, bullets, the underline and strike
// bands and their merging. Lines are built here by hand (one cell per
// character, laid side by side) over real faces of the test font folder, so
// that each case shows the step it is about.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "layout_fixture.h"
#include "text/para.h"
#include "text/runs.h"

namespace sheetloom_text::runs_test {

using sheetloom_fonts::FacePtr;
using testing::face;
using testing::utf32;

constexpr Rgba kBlack = Rgba::opaque(0, 0, 0);
constexpr Rgba kRed = Rgba::opaque(255, 0, 0);
constexpr Rgba kYellow = Rgba::opaque(255, 255, 0);

// Sets the face, the size and the two colours and leaves every other field at Style's default. The
// tests rely on those defaults adding no bands: the plain line test expects no decorations from
// such a style.
Style style_of(const FacePtr& f, double size) {
  Style s;
  s.face = f;
  s.size = size;
  s.color = kBlack;
  s.underline_color = kBlack;
  return s;
}

// Takes the style by value, so the caller's style keeps its own underline. The name goes through
// underline_of, which lets the tests pass names it does not recognise as well.
Style underlined(Style s, std::string_view u) {
  s.underline = underline_of(std::string(u));
  return s;
}

// Font units to points, keeping the sign: 512 units of a 2048-unit em at 18 pt give 4.5. The
// division is by the face's own em, so metrics of different faces can be compared at one size.
double pt(const sheetloom_fonts::FontFace& f, double units, double size) { return units * size / f.units_per_em; }

// A paragraph of one cell per character: each character its own cluster
// with its face's nominal glyph at the cluster start, `style_of_char[i]`
// naming the style of character i (all 0 when empty).
ParaShaped shaped(std::string_view text, std::vector<Style> styles, std::vector<std::uint32_t> style_of_char = {}) {
  // `style_of_char` must be empty or hold one valid index into `styles` per character. Text
  // without characters yields no cells but keeps its styles, which the tests of empty bullet
  // paragraphs need.
  ParaShaped p;
  p.text = std::string(text);
  p.styles = std::move(styles);
  const std::u32string chars = utf32(text);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const std::uint32_t s = style_of_char.empty() ? 0 : style_of_char[i];
    const Style& st = p.styles[s];
    // Faces are stored once each, in order of first use: styles 0, 1, 1, 0 over two faces give two
    // entries and cell faces 0, 1, 1, 0. Styles that share a face pointer therefore share an index
    // too.
    std::uint32_t f = 0;
    while (f < p.faces.size() && p.faces[f] != st.face) ++f;
    if (f == p.faces.size()) p.faces.push_back(st.face);
    Cell cell;
    cell.style = s;
    cell.face = f;
    cell.ch = chars[i];
    // Counts characters, not UTF-8 bytes. In "Abé" the é is at 2, though it takes two bytes in
    // p.text. The char_map indices checked in the tests are on the same scale.
    cell.cluster_start = static_cast<std::uint32_t>(i);
    cell.grapheme_start = true;
    // The glyph is that of the character as written, even in small capitals, where just the size
    // changes here. Drawing "b" with the glyph of "B" is covered by the test that uses the
    // paragraph shaper.
    const std::uint32_t glyph = st.face->glyph_for(chars[i]);
    // The same factors that the tests expect in the run sizes, so that advances match the drawn
    // glyphs: 20 pt gives 16 for a lowered letter and 13.2 for any non-zero baseline, raised or
    // dropped. Both factors apply if both conditions hold.
    const double size = st.size * (is_lowered(st, chars[i]) ? 0.8 : 1) * (st.baseline != 0 ? 0.66 : 1);
    cell.advance = pt(*st.face, st.face->advance(glyph), size);
    // Must be read before the push below: the current store size is the index that this cell's
    // glyph is about to get.
    cell.glyph_first = static_cast<std::uint32_t>(p.glyph_store.size());
    cell.glyph_count = 1;
    p.glyph_store.push_back(PlacedGlyph{0, glyph, 0});
    p.cells.push_back(cell);
  }
  // The guard keeps front() from being called on an empty vector. With styles present, the end
  // values come from the first one, whatever style the last character has.
  if (!p.styles.empty()) {
    p.end_face = p.styles.front().face;
    p.end_size = p.styles.front().size;
  }
  return p;
}

// The whole paragraph on one line from x0, cells side by side in logical
// order, baseline at `baseline`.
std::pair<LineInfo, LinePlace> one_line(const ParaShaped& p, double x0, double baseline) {
  LineInfo line;
  LinePlace place;
  // Half open, and covering all cells. `extents`, `order` and `kashida` each get one entry per
  // cell to match it, so a test that shortens the line has to shorten those as well.
  line.cell_range = IndexRange{0, p.cells.size()};
  line.top = baseline - 15;
  line.baseline = baseline;
  line.bottom = baseline + 5;
  line.left = x0;
  line.start = x0;
  double x = x0;
  for (std::size_t i = 0; i < p.cells.size(); ++i) {
    // Stored by logical cell index. Each cell starts at exactly the double where the one before
    // ended, so neighbours have no gap: from 10, advances of 5 and 7 give (10, 15) and (15, 22).
    line.extents.emplace_back(x, x + p.cells[i].advance);
    x += p.cells[i].advance;
    // Visual slot i shows logical cell i, which is plain left to right. A right-to-left test has
    // to replace both this and the extents.
    place.order.push_back(static_cast<std::uint32_t>(i));
  }
  line.right = x;
  // No extra room for any cell; a kashida test raises single entries afterwards.
  place.kashida.assign(p.cells.size(), 0);
  place.first_line = true;
  place.last_line = true;
  return {line, place};
}

TextLayout build(const ParaShaped& p, const LineInfo& line, const LinePlace& place, LayoutOptions options = {}) {
  // One line goes with one place and a list of one paragraph, so `line.para` has to be 0 for the
  // text to be found. A test with another paragraph index calls build_runs itself or expects the
  // line to be skipped.
  TextLayout layout;
  layout.lines.push_back(line);
  const std::vector<ParaShaped> paras{p};
  const std::vector<LinePlace> places{place};
  build_runs(paras, {}, places, options, layout);
  return layout;
}

std::u32string run_text(const GlyphRun& run) {
  // Characters come out in the order of the run's glyphs, which is visual order: a right-to-left
  // run reads backwards compared with its text.
  std::u32string out;
  for (const CharRef& c : run.char_map) out.push_back(c.c);
  return out;
}

TEST(GlyphRuns, a_plain_line_places_every_glyph_at_its_cell) {
  const FacePtr sans = face("Liberation Sans");
  ASSERT_TRUE(sans);
  const ParaShaped p = shaped("Hello", {style_of(sans, 18)});
  const auto [line, place] = one_line(p, 10, 40);
  const TextLayout layout = build(p, line, place);
  ASSERT_EQ(layout.runs.size(), 1u);
  const GlyphRun& run = layout.runs[0];
  EXPECT_EQ(run.face, sans);
  EXPECT_EQ(run.size, 18);
  EXPECT_EQ(run.chars, (IndexRange{0, 5}));
  EXPECT_EQ(run_text(run), U"Hello");
  ASSERT_EQ(run.glyphs.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    // Exact comparison, since with a zero glyph offset and no kashida the glyph should sit on the
    // cell's left edge itself and not on a recomputed sum.
    EXPECT_EQ(run.glyphs[i].x, line.extents[i].first) << i;
    EXPECT_EQ(run.glyphs[i].y, 40) << i;
    EXPECT_EQ(run.glyphs[i].id, sans->glyph_for(U"Hello"[i])) << i;
    EXPECT_EQ(run.char_map[i].index, i);
  }
  EXPECT_TRUE(layout.decos.empty());
  EXPECT_TRUE(layout.empty_bullets.empty());
}

TEST(GlyphRuns, runs_split_at_style_face_and_lowered_changes) {
  const FacePtr sans = face("Liberation Sans");
  const FacePtr carlito = face("Carlito");
  ASSERT_TRUE(sans && carlito);
  // If both names led to the same face, the face change case below would have nothing to split at.
  ASSERT_NE(sans, carlito);
  // Differs from the plain style in colour alone, so a split in that case can have no other cause.
  Style red = style_of(sans, 18);
  red.color = kRed;
  Style small = style_of(sans, 20);
  small.caps = Caps::Small;
  struct Case {
    const char* what;
    std::string text;
    std::vector<Style> styles;
    std::vector<std::uint32_t> style_of_char;
    std::vector<std::u32string> runs;
    std::vector<double> sizes;
  };
  const std::vector<Case> cases{
      {"colour change", "abcd", {style_of(sans, 18), red}, {0, 0, 1, 1}, {U"ab", U"cd"}, {18, 18}},
      {"face change", "abcd", {style_of(sans, 18), style_of(carlito, 18)}, {0, 1, 1, 0}, {U"a", U"bc", U"d"},
       {18, 18, 18}},
      // Small capitals: upper-case letters full size, lower-case ones at
      // 0.8 of it in runs of their own (é through the Unicode property).
      {"small caps", "Abé", {small}, {}, {U"A", U"bé"}, {20, 16}},
      {"same style is one run", "a b", {style_of(sans, 12), style_of(sans, 12)}, {0, 0, 0}, {U"a b"}, {12}},
  };
  for (const Case& c : cases) {
    const ParaShaped p = shaped(c.text, c.styles, c.style_of_char);
    const auto [line, place] = one_line(p, 0, 20);
    const TextLayout layout = build(p, line, place);
    ASSERT_EQ(layout.runs.size(), c.runs.size()) << c.what;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(run_text(layout.runs[i]), c.runs[i]) << c.what << " run " << i;
      // Compared with a tolerance because a lowered size is a product, 20 * 0.8, which need not
      // round to the same double as the literal 16.
      EXPECT_NEAR(layout.runs[i].size, c.sizes[i], 1e-12) << c.what << " run " << i;
    }
  }
}

TEST(GlyphRuns, run_attributes_come_from_the_style) {
  const FacePtr sans = face("Liberation Sans");
  Style s = style_of(sans, 18);
  s.color = kRed;
  s.fill_factor = 0;
  s.synthetic_bold = true;
  s.synthetic_italic = true;
  s.link = true;
  s.paint.outline = TextOutline{kYellow, 2};
  s.paint.effect = TextGlow{kYellow, 4};
  ParaShaped p = shaped("ab", {s});
  // `upright` belongs to the cell, not the style. Both cells share style 0, so the split expected
  // below comes from this flag alone.
  p.cells[1].upright = true;
  auto [line, place] = one_line(p, 0, 20);
  line.para = 3;
  // Paragraphs 0 to 2 stay empty, so text can be drawn here only if the builder looks the
  // paragraph up through line.para. The helper above passes a single paragraph, hence the direct
  // call.
  std::vector<ParaShaped> paras(4);
  paras[3] = p;
  TextLayout layout;
  layout.lines.push_back(line);
  build_runs(paras, {}, std::vector<LinePlace>{place}, {}, layout);
  ASSERT_EQ(layout.runs.size(), 2u) << "the upright cell starts a run";
  for (const GlyphRun& run : layout.runs) {
    EXPECT_EQ(run.color, kRed);
    EXPECT_EQ(run.fill_factor, 0);
    EXPECT_TRUE(run.synthetic_bold && run.synthetic_italic && run.link);
    EXPECT_EQ(run.paint, s.paint);
    EXPECT_EQ(run.para, 3u);
  }
  EXPECT_FALSE(layout.runs[0].upright);
  EXPECT_TRUE(layout.runs[1].upright);
}

TEST(GlyphRuns, superscript_is_smaller_and_raised_but_its_underline_is_not) {
  const FacePtr sans = face("Liberation Sans");
  Style sup = underlined(style_of(sans, 20), "sng");
  // The shift is a fraction of the full size, not of the reduced one: 0.3 * 20 = 6 pt up from
  // baseline 50 gives y = 44, while the glyph size is 20 * 0.66 = 13.2. With y growing downwards,
  // raising means subtracting.
  sup.baseline = 0.3;
  const ParaShaped p = shaped("x", {sup});
  const auto [line, place] = one_line(p, 0, 50);
  const TextLayout layout = build(p, line, place);
  ASSERT_EQ(layout.runs.size(), 1u);
  EXPECT_NEAR(layout.runs[0].size, 13.2, 1e-12);
  EXPECT_NEAR(layout.runs[0].glyphs[0].y, 44, 1e-12);
  ASSERT_EQ(layout.decos.size(), 1u);
  // The underline is worked out from the full 20 pt and the unshifted baseline of 50, so a
  // superscript's underline lines up with that of the normal text beside it.
  const double p20 = pt(*sans, sans->underline_position, 20);
  const double t20 = std::max(pt(*sans, sans->underline_thickness, 20), 0.5);
  EXPECT_NEAR(layout.decos[0].rect.y0, 50 + p20, 1e-12);
  EXPECT_NEAR(layout.decos[0].rect.y1, 50 + p20 + t20, 1e-12);
}

TEST(GlyphRuns, right_to_left_cells_are_visited_in_visual_order) {
  const FacePtr hebrew = face("Noto Sans Hebrew");
  ASSERT_TRUE(hebrew);
  // Guards against a substitute face, with which the test would no longer be about this font's
  // glyphs.
  ASSERT_EQ(hebrew->family, "Noto Sans Hebrew");
  const ParaShaped p = shaped("\u05D0\u05D1\u05D2", {style_of(hebrew, 18)});
  auto [line, place] = one_line(p, 0, 20);
  // Logical cell 0 is rightmost: place the cells right to left.
  double x = 0;
  // v is the visual slot and c the logical cell in it: slot 0 holds cell 2, slot 2 holds cell 0.
  // This overwrites the left-to-right extents from one_line.
  for (std::size_t v = 0; v < 3; ++v) {
    const std::size_t c = 2 - v;
    line.extents[c] = {x, x + p.cells[c].advance};
    x += p.cells[c].advance;
  }
  // Has to agree with the extents set above. The builder walks this list, so the glyphs come out
  // left to right on the page.
  place.order = {2, 1, 0};
  const TextLayout layout = build(p, line, place);
  ASSERT_EQ(layout.runs.size(), 1u);
  EXPECT_EQ(run_text(layout.runs[0]), U"\u05D2\u05D1\u05D0");
  // The character range stays in logical order and starts at 0, even though the run's first glyph
  // belongs to cell 2.
  EXPECT_EQ(layout.runs[0].chars, (IndexRange{0, 3}));
  ASSERT_EQ(layout.runs[0].glyphs.size(), 3u);
  EXPECT_EQ(layout.runs[0].glyphs[0].x, 0);
  EXPECT_LT(layout.runs[0].glyphs[1].x, layout.runs[0].glyphs[2].x);
}

TEST(GlyphRuns, kashida_extra_is_filled_with_tatweels_before_the_letter) {
  const FacePtr naskh = face("Noto Naskh Arabic");
  ASSERT_TRUE(naskh);
  ASSERT_EQ(naskh->family, "Noto Naskh Arabic");
  const std::uint32_t tatweel = naskh->glyph_for(0x0640);
  // Glyph 0 is the missing-glyph entry of a font, so the face must really have a tatweel for the
  // cases to mean anything.
  ASSERT_NE(tatweel, 0u);
  const double size = 18;
  // The width of one tatweel at the run's size, and so the step between copies. The case table is
  // written in multiples of it to hold whatever the font's metrics are.
  const double a = pt(*naskh, naskh->advance(tatweel), size);
  ASSERT_GT(a, 0);
  struct Case {
    const char* what;
    double extra;
    std::vector<double> tatweels;  // offsets from the cluster's left
  };
  // The number of copies is the room over the tatweel's width, rounded up: 2.5 gives 3, 2 gives 2,
  // 0.25 gives 1 and 0 gives none. A single copy in too little room stays at offset 0 and is not
  // pulled back to -0.75 of its width, so it reaches past the start of the letter.
  const std::vector<Case> cases{
      // 2.5 tatweels of room: three copies, the last pulled back so that it
      // ends where the letter starts.
      {"fractional", 2.5 * a, {0, a, 1.5 * a}},
      {"exact", 2 * a, {0, a}},
      {"less than one", 0.25 * a, {0}},
      {"none", 0, {}},
  };
  for (const Case& c : cases) {
    const ParaShaped p = shaped("\u0628\u0645", {style_of(naskh, size)});
    auto [line, place] = one_line(p, 100, 30);
    // The extra goes to cell 1, and its extent grows by the same amount on the right. The cell's
    // left edge thus stays put, and the tatweels fill the room between it and the letter.
    place.kashida[1] = c.extra;
    line.extents[1].second += c.extra;
    const TextLayout layout = build(p, line, place);
    ASSERT_EQ(layout.runs.size(), 1u) << c.what;
    const GlyphRun& run = layout.runs[0];
    ASSERT_EQ(run.glyphs.size(), 2 + c.tatweels.size()) << c.what;
    const double left = line.extents[1].first;
    // Glyph 0 is the first letter, so the copies start at glyph 1 and the second letter comes
    // last. The copies map to character 1, the letter they stretch, as the text itself holds no
    // tatweel.
    for (std::size_t i = 0; i < c.tatweels.size(); ++i) {
      EXPECT_EQ(run.glyphs[1 + i].id, tatweel) << c.what;
      EXPECT_NEAR(run.glyphs[1 + i].x, left + c.tatweels[i], 1e-9) << c.what << " tatweel " << i;
      EXPECT_EQ(run.char_map[1 + i].index, 1u) << c.what;
    }
    EXPECT_NEAR(run.glyphs.back().x, left + c.extra, 1e-9) << c.what << ": the letter moves by the extra";
    EXPECT_EQ(run.glyphs.back().id, naskh->glyph_for(0x0645)) << c.what;
  }
}

TEST(GlyphRuns, tatweel_copies_are_capped) {
  const FacePtr naskh = face("Noto Naskh Arabic");
  const ParaShaped p = shaped("\u0628\u0645", {style_of(naskh, 18)});
  // Infinity is tried as well as a large number because converting an infinite double to an
  // integer is undefined in C++; the limit has to act before any such conversion.
  for (double extra : {1e9, std::numeric_limits<double>::infinity()}) {
    auto [line, place] = one_line(p, 0, 30);
    place.kashida[1] = extra;
    const TextLayout layout = build(p, line, place);
    ASSERT_EQ(layout.runs.size(), 1u);
    // The two letters are drawn in addition to the capped copies, so the limit does not cost the
    // run its text.
    EXPECT_EQ(layout.runs[0].glyphs.size(), 2 + kMaxTatweels) << extra;
  }
}

TEST(GlyphRuns, a_soft_hyphen_draws_a_hyphen_only_where_it_took_room) {
  const FacePtr sans = face("Liberation Sans");
  ParaShaped p = shaped("ab\u00ADcd", {style_of(sans, 18)});
  // Mid-line the soft hyphen has no width of its own.
  p.cells[2].advance = 0;
  {
    // The soft hyphen's cell is still on the line, with an extent of zero width. That lack of
    // width is what keeps it undrawn, and it does not split the run either.
    const auto [line, place] = one_line(p, 0, 20);
    const TextLayout layout = build(p, line, place);
    ASSERT_EQ(layout.runs.size(), 1u);
    EXPECT_EQ(run_text(layout.runs[0]), U"abcd") << "nothing drawn for the soft hyphen";
  }
  {
    // At the end of a wrapped line it takes the hyphen's advance.
    auto [line, place] = one_line(p, 0, 20);
    const double hyphen = pt(*sans, sans->advance(sans->glyph_for(U'-')), 18);
    // Cuts the line after the soft hyphen. The range, the extents, the order and the kashida list
    // must all shrink to three entries together, or the line would contradict itself.
    line.cell_range = IndexRange{0, 3};
    line.extents.resize(3);
    // The width is what asks for the hyphen: the cell's own advance is still 0, but its extent now
    // starts where "b" ends and is one hyphen wide.
    line.extents[2] = {line.extents[1].second, line.extents[1].second + hyphen};
    place.order = {0, 1, 2};
    place.kashida.resize(3);
    const TextLayout layout = build(p, line, place);
    ASSERT_EQ(layout.runs.size(), 1u);
    const GlyphRun& run = layout.runs[0];
    ASSERT_EQ(run.glyphs.size(), 3u);
    EXPECT_EQ(run.glyphs[2].id, sans->glyph_for(U'-'));
    EXPECT_EQ(run.glyphs[2].x, line.extents[2].first);
    // The glyph is a hyphen, yet the map keeps the character from the text, U+00AD at index 2, so
    // the run can still be traced back to its source.
    EXPECT_EQ(run.char_map[2], (CharRef{2, 0xAD}));
  }
}

TEST(Decorations, underline_kinds_give_their_bands) {
  const FacePtr sans = face("Liberation Sans");
  const double s = 24;
  // p is the distance from the baseline down to the band's top, and t its thickness with a floor
  // of 0.5 pt. All the bands in the table are built from these two.
  const double p = pt(*sans, sans->underline_position, s);
  const double t = std::max(pt(*sans, sans->underline_thickness, s), 0.5);
  struct Band {
    std::uint8_t kind;
    double y0, y1;  // from the baseline
    std::uint8_t pattern = 0;
  };
  struct Case {
    std::string u;
    std::vector<Band> bands;
    double stroke = 0;
    double wave = 0;
  };
  // Double lines are two strokes of 0.55 t with 0.9 t between them, centred on p: with p = 3 and t
  // = 2 they cover 1 to 2.1 and 3.9 to 5. A heavy line starts t higher and is 1.55 t thick, here 1
  // to 4.1. For a wave the band is the box around it, 1.7 t high, and a heavy wave doubles the
  // stroke but keeps box and wave length.
  const std::vector<Case> cases{
      {"sng", {{Deco::kSolid, p, p + t}}},
      {"words", {{Deco::kSolid, p, p + t}}},
      {"somethingElse", {{Deco::kSolid, p, p + t}}},
      // Not among the recognised values: a single line.
      {"wavyDblHeavy", {{Deco::kSolid, p, p + t}}},
      {"dbl", {{Deco::kSolid, p - t, p - 0.45 * t}, {Deco::kSolid, p + 0.45 * t, p + t}}},
      {"wavyDbl", {{Deco::kSolid, p - t, p - 0.45 * t}, {Deco::kSolid, p + 0.45 * t, p + t}}},
      {"heavy", {{Deco::kSolid, p - t, p + 0.55 * t}}},
      {"dotted", {{Deco::kDashed, p, p + t, 0}}},
      {"dashHeavy", {{Deco::kDashed, p - t, p + 0.55 * t, 1}}},
      {"dashLong", {{Deco::kDashed, p, p + t, 2}}},
      {"dotDashHeavy", {{Deco::kDashed, p - t, p + 0.55 * t, 3}}},
      {"dotDotDash", {{Deco::kDashed, p, p + t, 4}}},
      {"wavy", {{Deco::kWave, p - 0.6 * t, p + 1.1 * t}}, std::max(0.15 * t, 0.4), 3.9 * t},
      {"wavyHeavy", {{Deco::kWave, p - 0.6 * t, p + 1.1 * t}}, 2 * std::max(0.15 * t, 0.4), 3.9 * t},
      {"none", {}},
  };
  for (const Case& c : cases) {
    Style st = underlined(style_of(sans, s), c.u);
    // Differs from the black text colour, so the check below shows which of the two colours the
    // underline takes.
    st.underline_color = kRed;
    std::vector<Deco> bands;
    // After the character come left, right, line top, baseline, line bottom and paragraph. The
    // style has no strike or highlight, so every band in the result belongs to the underline.
    cell_decos(st, *sans, U'x', 10, 20, 0, 100, 110, 7, bands);
    ASSERT_EQ(bands.size(), c.bands.size()) << c.u;
    for (std::size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].kind, c.bands[i].kind) << c.u;
      EXPECT_EQ(bands[i].pattern, c.bands[i].pattern) << c.u;
      EXPECT_NEAR(bands[i].rect.y0, 100 + c.bands[i].y0, 1e-12) << c.u;
      EXPECT_NEAR(bands[i].rect.y1, 100 + c.bands[i].y1, 1e-12) << c.u;
      EXPECT_EQ(bands[i].rect.x0, 10) << c.u;
      EXPECT_EQ(bands[i].rect.x1, 20) << c.u;
      EXPECT_EQ(bands[i].color, kRed) << c.u;
      EXPECT_EQ(bands[i].para, 7u) << c.u;
      EXPECT_FALSE(bands[i].behind) << c.u;
      EXPECT_NEAR(bands[i].stroke_width, c.stroke, 1e-12) << c.u;
      EXPECT_NEAR(bands[i].wave_length, c.wave, 1e-12) << c.u;
    }
  }
}

TEST(Decorations, thin_metrics_give_half_a_point) {
  // At 2 pt Liberation Sans's underline and strike are thinner than 0.5 pt.
  const FacePtr sans = face("Liberation Sans");
  Style st = underlined(style_of(sans, 2), "sng");
  st.strike = Strike::Single;
  std::vector<Deco> bands;
  cell_decos(st, *sans, U'x', 0, 5, 0, 10, 12, 0, bands);
  // The underline comes first and the strike second. Each has its own floor of 0.5 pt, so both are
  // compared by thickness and not by position.
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_NEAR(bands[0].rect.y1 - bands[0].rect.y0, 0.5, 1e-12);
  EXPECT_NEAR(bands[1].rect.y1 - bands[1].rect.y0, 0.5, 1e-12);
}

TEST(Decorations, strike_highlight_and_whitespace) {
  const FacePtr sans = face("Liberation Sans");
  const double s = 30;
  // Measured upwards from the baseline, unlike the underline's position, so it is subtracted
  // below.
  const double q = pt(*sans, sans->strikeout_position, s);
  const double h = std::max(pt(*sans, sans->strikeout_thickness, s), 0.5);
  Style st = style_of(sans, s);
  st.color = kRed;
  st.underline_color = kBlack;
  st.highlight = kYellow;
  st.strike = Strike::Double;
  {
    std::vector<Deco> bands;
    cell_decos(st, *sans, U'x', 1, 9, 80, 100, 108, 0, bands);
    // The order is fixed: highlight, lower strike, upper strike. The two strikes are h thick with
    // a gap of h: with q = 10 and h = 2 they cover 90 to 92 and 86 to 88.
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_EQ(bands[0].rect, (Rect{1, 80, 9, 108})) << "highlight fills the line box";
    EXPECT_TRUE(bands[0].behind);
    EXPECT_EQ(bands[0].color, kYellow);
    EXPECT_NEAR(bands[1].rect.y0, 100 - q, 1e-12);
    EXPECT_NEAR(bands[1].rect.y1, 100 - q + h, 1e-12);
    EXPECT_NEAR(bands[2].rect.y0, 100 - q - 2 * h, 1e-12);
    EXPECT_NEAR(bands[2].rect.y1, 100 - q - h, 1e-12);
    EXPECT_EQ(bands[1].color, kRed) << "strike in the text colour";
    EXPECT_FALSE(bands[1].behind);
  }
  // Without an underline a whitespace cell gets nothing at all, not even its highlight. The tab,
  // the ideographic space and the no-break space count as whitespace just like the plain space.
  for (char32_t space : {U' ', U'\t', char32_t(0x3000), char32_t(0x00A0)}) {
    std::vector<Deco> bands;
    cell_decos(st, *sans, space, 1, 9, 80, 100, 108, 0, bands);
    EXPECT_TRUE(bands.empty()) << "whitespace U+" << std::hex << std::uint32_t(space);
  }
  std::vector<Deco> bands;
  // Four bands are the highlight, two strikes and the underline: the underline brings back the
  // other bands that the same space lost in the loop above.
  cell_decos(underlined(st, "sng"), *sans, U' ', 1, 9, 80, 100, 108, 0, bands);
  EXPECT_EQ(bands.size(), 4u) << "an underlined space gets all of its bands";
  bands.clear();
  cell_decos(st, *sans, U'x', 5, 5, 80, 100, 108, 0, bands);
  EXPECT_TRUE(bands.empty()) << "no width, no band";
}

TEST(Decorations, touching_bands_merge_within_the_last_four) {
  // By default bands share y, colour and kind, so two of them differ in their x range alone and a
  // case changes just the field it is about.
  const auto solid = [](double x0, double x1, double y0 = 10, double y1 = 11, Rgba color = kBlack) {
    Deco d;
    d.rect = {x0, y0, x1, y1};
    d.color = color;
    return d;
  };
  struct Case {
    const char* what;
    std::vector<Deco> bands;
    std::vector<std::pair<double, double>> want;
  };
  // This band and the dashed one start at 5, where solid(0, 5) ends. They would merge with it but
  // for the one field that differs.
  Deco behind = solid(5, 9);
  behind.behind = true;
  Deco dashed = solid(5, 9);
  dashed.kind = Deco::kDashed;
  Deco dashed2 = dashed;
  dashed2.pattern = 2;
  // Limits are inclusive for the gap: 5.5 - 5 = 0.5 still merges. The y tolerance holds for each
  // edge, so a top that is off by 0.011 is enough to keep bands apart. The search reaches four
  // bands back: with four in the list the first one is still found, with five it is not. A merged
  // band grows in place and keeps its position in the list.
  const std::vector<Case> cases{
      {"touching", {solid(0, 5), solid(5, 9)}, {{0, 9}}},
      {"gap of 0.5", {solid(0, 5), solid(5.5, 9)}, {{0, 9}}},
      {"gap over 0.5", {solid(0, 5), solid(5.6, 9)}, {{0, 5}, {5.6, 9}}},
      {"y differs by over 0.01", {solid(0, 5), solid(5, 9, 10.011, 11)}, {{0, 5}, {5, 9}}},
      {"y within 0.01", {solid(0, 5), solid(5, 9, 10.009, 11.009)}, {{0, 9}}},
      {"colour differs", {solid(0, 5), solid(5, 9, 10, 11, kRed)}, {{0, 5}, {5, 9}}},
      {"behind differs", {solid(0, 5), behind}, {{0, 5}, {5, 9}}},
      {"kind differs", {solid(0, 5), dashed}, {{0, 5}, {5, 9}}},
      {"pattern differs", {dashed, dashed2}, {{5, 9}, {5, 9}}},
      // Four other bands in between: still found.
      {"fourth back",
       {solid(0, 5), solid(0, 1, 20, 21), solid(0, 1, 30, 31), solid(0, 1, 40, 41), solid(5, 9)},
       {{0, 9}, {0, 1}, {0, 1}, {0, 1}}},
      {"fifth back is too far",
       {solid(0, 5), solid(0, 1, 20, 21), solid(0, 1, 30, 31), solid(0, 1, 40, 41), solid(0, 1, 50, 51), solid(5, 9)},
       {{0, 5}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {5, 9}}},
  };
  for (const Case& c : cases) {
    std::vector<Deco> out;
    for (const Deco& d : c.bands) merge_deco(out, d);
    ASSERT_EQ(out.size(), c.want.size()) << c.what;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].rect.x0, c.want[i].first) << c.what << " band " << i;
      EXPECT_EQ(out[i].rect.x1, c.want[i].second) << c.what << " band " << i;
    }
  }
  // Waves merge only with the same stroke and length.
  Deco w1 = solid(0, 5);
  w1.kind = Deco::kWave;
  w1.stroke_width = 0.4;
  w1.wave_length = 3;
  // A copy with the same stroke and wave length, moved to start where w1 ends, so the first two
  // waves join.
  Deco w2 = w1;
  w2.rect.x0 = 5;
  w2.rect.x1 = 9;
  std::vector<Deco> out;
  merge_deco(out, w1);
  merge_deco(out, w2);
  EXPECT_EQ(out.size(), 1u);
  // The list now holds one wave from 0 to 9. This one lies within that range, yet the different
  // wave length keeps it a band of its own.
  w2.wave_length = 3.5;
  merge_deco(out, w2);
  EXPECT_EQ(out.size(), 2u);
}

TEST(Decorations, words_share_a_band_only_through_an_underlined_space) {
  const FacePtr sans = face("Liberation Sans");
  const Style u = underlined(style_of(sans, 18), "sng");
  const Style plain = style_of(sans, 18);
  {
    const ParaShaped p = shaped("ab cd", {u});
    // Neighbouring cells share their edges, so the five underlines touch and become one band, the
    // space included.
    const auto [line, place] = one_line(p, 0, 20);
    const TextLayout layout = build(p, line, place);
    ASSERT_EQ(layout.decos.size(), 1u);
    EXPECT_EQ(layout.decos[0].rect.x0, 0);
    EXPECT_EQ(layout.decos[0].rect.x1, line.extents[4].second);
  }
  {
    // The space has the plain style and gets no underline. That leaves a gap as wide as an 18 pt
    // space, far more than the 0.5 that merging bridges.
    const ParaShaped p = shaped("ab cd", {u, plain}, {0, 0, 1, 0, 0});
    const auto [line, place] = one_line(p, 0, 20);
    const TextLayout layout = build(p, line, place);
    ASSERT_EQ(layout.decos.size(), 2u);
    EXPECT_EQ(layout.decos[0].rect.x1, line.extents[1].second);
    EXPECT_EQ(layout.decos[1].rect.x0, line.extents[3].first);
  }
  {
    // Strikes differ from underlines here: the space has the struck style itself but still gets no
    // band, so the words stay apart even with one style throughout.
    Style struck = plain;
    struck.strike = Strike::Single;
    const ParaShaped p = shaped("a b", {struck});
    const auto [line, place] = one_line(p, 0, 20);
    const TextLayout layout = build(p, line, place);
    ASSERT_EQ(layout.decos.size(), 2u) << "the space between is not struck";
    EXPECT_EQ(layout.decos[0].rect.x1, line.extents[0].second);
    EXPECT_EQ(layout.decos[1].rect.x0, line.extents[2].first);
  }
}

// Changes its own copy of the paragraph. The bullet carries a separate style, so its size and
// colour can differ from those of the text.
ParaShaped with_bullet(ParaShaped p, std::string text, const Style& style, bool rtl,
                       std::optional<sheetloom_model::text::Align> align) {
  p.bullet = ParaBullet{std::move(text), style};
  p.rtl = rtl;
  p.props.align = align;
  return p;
}

TEST(Bullets, bullet_position_follows_alignment_and_direction) {
  using A = sheetloom_model::text::Align;
  const FacePtr sans = face("Liberation Sans");
  const ParaShaped text = shaped("ab", {style_of(sans, 18)});
  // No characters but still a style: the bullet of an empty paragraph is placed by another rule
  // than that of a paragraph with cells.
  const ParaShaped none = shaped("", {style_of(sans, 18)});
  // Each number feeds a different case. Left gives bullet_base, 10; centred or right adds the
  // room, 10 + 50 = 60. Centred without cells ends the bullet at the shifted text start, 30 + 50 -
  // 8 = 72. Right to left mirrors the offset in the column: 300 - 10 - 8 = 282 on the natural
  // side, 300 - 60 - 8 = 232 otherwise.
  LinePlace place;
  place.bullet_base = 10;
  place.first_start = 30;
  place.room = 50;
  place.column_width = 300;
  const double bw = 8;
  struct Case {
    const char* what;
    const ParaShaped* para;
    bool rtl;
    std::optional<A> align;
    double want;
  };
  const std::vector<Case> cases{
      {"left", &text, false, A::Left, 10},
      {"unset reads as left", &text, false, std::nullopt, 10},
      {"justified", &text, false, A::Justify, 10},
      {"centred", &text, false, A::Center, 60},
      {"right", &text, false, A::Right, 60},
      {"centred without cells", &none, false, A::Center, 30 + 50 - 8},
      {"rtl right is the natural side", &text, true, A::Right, 300 - 10 - 8},
      {"rtl left", &text, true, A::Left, 300 - 60 - 8},
      {"rtl unset reads as left", &text, true, std::nullopt, 300 - 60 - 8},
      {"rtl centred", &text, true, A::Center, 300 - 60 - 8},
  };
  for (const Case& c : cases) {
    // A copy, because the cases share the two paragraphs behind the pointers and each sets its own
    // direction and alignment.
    ParaShaped p = *c.para;
    p.rtl = c.rtl;
    p.props.align = c.align;
    EXPECT_EQ(bullet_x(p, place, bw), c.want) << c.what;
  }
}

TEST(Bullets, bullet_run_is_first_on_its_line_or_kept_apart_when_empty) {
  const FacePtr sans = face("Liberation Sans");
  Style bstyle = style_of(sans, 12);
  bstyle.color = kRed;
  // Gives the glyph and offset to expect at the bullet's own 12 pt, so the test needs no font
  // metrics of its own.
  const Measured bullet = measure_str(*sans, "\u2022", 12);
  ASSERT_EQ(bullet.glyphs.size(), 1u);
  {
    const ParaShaped p = with_bullet(shaped("ab", {style_of(sans, 18)}), "\u2022", bstyle, false, std::nullopt);
    auto [line, place] = one_line(p, 40, 20);
    place.bullet_base = 5;
    // Is added to the bullet's position: 100 + 5 = 105 is the x expected below. The text's start
    // at 40 plays no part in it.
    place.x_offset = 100;
    const TextLayout layout = build(p, line, place);
    ASSERT_EQ(layout.runs.size(), 2u);
    const GlyphRun& b = layout.runs[0];
    EXPECT_EQ(b.face, sans);
    EXPECT_EQ(b.size, 12);
    EXPECT_EQ(b.color, kRed);
    EXPECT_FALSE(b.paint.outline);
    ASSERT_EQ(b.glyphs.size(), 1u);
    EXPECT_EQ(b.glyphs[0].id, bullet.glyphs[0].first);
    EXPECT_NEAR(b.glyphs[0].x, 105 + bullet.glyphs[0].second, 1e-12);
    EXPECT_EQ(b.glyphs[0].y, 20);
    EXPECT_EQ(b.char_map[0].c, U'\u2022');
    EXPECT_TRUE(layout.empty_bullets.empty());
  }
  {
    // Not on the paragraph's later lines.
    const ParaShaped p = with_bullet(shaped("ab", {style_of(sans, 18)}), "\u2022", bstyle, false, std::nullopt);
    auto [line, place] = one_line(p, 40, 20);
    place.first_line = false;
    EXPECT_EQ(build(p, line, place).runs.size(), 1u);
  }
  const ParaShaped empty = with_bullet(shaped("", {style_of(sans, 18)}), "1.", bstyle, false, std::nullopt);
  // An empty line: no cells and no extents, just a baseline for the bullet. The place keeps its
  // empty order to match.
  LineInfo line;
  line.baseline = 20;
  LinePlace place;
  place.first_line = true;
  {
    const TextLayout layout = build(empty, line, place);
    EXPECT_TRUE(layout.runs.empty());
    // With no text on the line the bullet stays out of the runs but is not dropped: it is kept
    // whole here, with both glyphs of "1.".
    ASSERT_EQ(layout.empty_bullets.size(), 1u);
    EXPECT_EQ(layout.empty_bullets[0].glyphs.size(), 2u);
  }
  {
    // With a forced colour the same bullet moves over to the runs, and the separate list stays
    // empty. It appears in one of the two, not in both.
    LayoutOptions forced;
    forced.color_override = Rgba::opaque(0x59, 0x59, 0x59);
    const TextLayout layout = build(empty, line, place, forced);
    EXPECT_EQ(layout.runs.size(), 1u);
    EXPECT_TRUE(layout.empty_bullets.empty());
  }
}

// With real shaping: the paragraph shaper's cells, laid side by side, go
// through the run builder.
struct Shaped {
  // Declared before `para`, so the deck exists before the paragraph is shaped and is destroyed
  // after it.
  testing::LayoutDeck deck;
  ParaShaped para;
  explicit Shaped(std::vector<sheetloom_model::text::Run> runs) {
    const std::vector<sheetloom_model::text::Paragraph> paragraphs{testing::para(std::move(runs))};
    para = shape_para(deck.ctx(), deck.shape(), paragraphs, 0, testing::options({0, 0, 400, 300}), false, 0, 0, 1);
  }
};

TEST(GlyphRuns, shaped_small_caps_and_superscript_keep_their_sizes_and_positions) {
  using testing::run;
  auto caps = testing::sans(20);
  caps.caps = sheetloom_model::text::Caps::Small;
  auto sup = testing::sans(20);
  sup.baseline = 0.3;
  sup.underline = "sng";
  const Shaped s({run("Ab", caps), run("x", sup)});
  ASSERT_EQ(s.para.cells.size(), 3u);
  const auto [line, place] = one_line(s.para, 50, 100);
  const TextLayout layout = build(s.para, line, place);
  // Two runs in the model become three here, because "Ab" splits where the lowered letter begins.
  // Each holds a single character.
  ASSERT_EQ(layout.runs.size(), 3u);
  const auto& f = *layout.runs[0].face;
  EXPECT_EQ(run_text(layout.runs[0]), U"A");
  EXPECT_EQ(layout.runs[0].size, 20);
  EXPECT_EQ(run_text(layout.runs[1]), U"b");
  EXPECT_NEAR(layout.runs[1].size, 16, 1e-12);
  EXPECT_EQ(layout.runs[1].glyphs[0].id, f.glyph_for(U'B')) << "lower case drawn in its capital form";
  EXPECT_NEAR(layout.runs[2].size, 13.2, 1e-12);
  // 0.3 of the full 20 pt is 6, so the glyph sits at 100 - 6 = 94.
  EXPECT_NEAR(layout.runs[2].glyphs[0].y, 94, 1e-12);
  // Glyphs sit at the running sum of the shaped advances from the line start.
  double x = 50;
  // r serves as both run and cell index, which works because each run here has exactly one cell.
  for (std::size_t r = 0; r < 3; ++r) {
    EXPECT_NEAR(layout.runs[r].glyphs[0].x, x, 1e-9) << r;
    x += s.para.cells[r].advance;
  }
  ASSERT_EQ(layout.decos.size(), 1u);
  EXPECT_NEAR(layout.decos[0].rect.y0, 100 + f.underline_position * 20 / f.units_per_em, 1e-12);
}

TEST(GlyphRuns, inconsistent_lines_are_skipped_not_read_past) {
  const FacePtr sans = face("Liberation Sans");
  const ParaShaped p = shaped("abc", {style_of(sans, 18)});
  auto [line, place] = one_line(p, 0, 20);
  struct Case {
    const char* what;
    LineInfo line;
    LinePlace place;
  };
  // Each variant breaks one field of an otherwise sound line, so a failure points at the check for
  // that field.
  LineInfo past = line;
  past.cell_range = IndexRange{0, 99};  // clipped to the paragraph's 3 cells
  LineInfo short_extents = line;
  short_extents.extents.resize(1);
  LineInfo other_para = line;
  other_para.para = 5;
  LinePlace bad_order = place;
  // Three entries as expected, but 7 names no cell of the paragraph. Cells 0 and 2 remain valid.
  bad_order.order = {0, 7, 2};
  const std::vector<Case> cases{
      {"range past the cells", past, place},
      {"too few extents", short_extents, place},
      {"paragraph out of range", other_para, place},
      {"order out of range", line, bad_order},
  };
  for (const Case& c : cases) {
    const TextLayout layout = build(p, c.line, c.place);
    std::size_t glyphs = 0;
    for (const GlyphRun& r : layout.runs) glyphs += r.glyphs.size();
    // An upper bound, since how much of a broken line is still drawn varies with the case. More
    // than the paragraph's three glyphs would mean cells taken from elsewhere.
    EXPECT_LE(glyphs, 3u) << c.what;
  }
  // For the bad order the result is fixed: the entry 7 is passed over and cells 0 and 2 are drawn.
  // Both are in the first run, so the skipped entry does not split it.
  EXPECT_EQ(build(p, line, bad_order).runs.at(0).glyphs.size(), 2u);
}

}  // namespace sheetloom_text::runs_test
