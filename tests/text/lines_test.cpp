// The working steps of line layout on plain values: the text box and
// columns, list numbering, margins, break opportunities, line fitting with
// tabs, line heights, kashida points, rule L1 and carets.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include <unicode/ubrk.h>

#include "text/lines.h"

namespace {

using namespace sheetloom_text::lines;
using sheetloom_text::Rect;
namespace mt = sheetloom_model::text;

TEST(LineBox, VerticalTypesTurnTheBoxAndChooseUprightAndMirroring) {
  struct Case {
    const char* name;
    std::optional<mt::TextDirValue> dir;
    std::optional<double> body_rotation;
    double rotation;
    bool swapped;
    int upright;
    bool mirrored;
  };
  using D = mt::TextDirValue;
  const Case cases[] = {
      {"unset", std::nullopt, std::nullopt, 0, false, 0, false},
      {"horz", D::Horz, std::nullopt, 0, false, 0, false},
      {"vert", D::Vert, std::nullopt, 90, true, 0, false},
      {"vert270", D::Vert270, std::nullopt, 270, true, 0, false},
      {"eaVert", D::EaVert, std::nullopt, 90, true, 1, false},
      {"wordArtVert", D::WordArtVert, std::nullopt, 90, true, 2, true},
      {"wordArtVertRtl", D::WordArtVertRtl, std::nullopt, 90, true, 2, false},
      {"mongolianVert", D::MongolianVert, std::nullopt, 90, true, 0, true},
      {"horizontal body turned 90", D::Horz, 90.0000001, 90.0000001, true, 0, false},
      {"vert plus 180 is 270", D::Vert, 180, 270, true, 0, false},
      {"vert plus 360 is not reduced", D::Vert, 360, 450, false, 0, false},
      {"vert270 plus 90 is 360", D::Vert270, 90, 360, false, 0, false},
      {"a turn just outside the tolerance", std::nullopt, 90.00001, 90.00001, false, 0, false},
      {"a non-finite body rotation counts as none", D::Vert, std::numeric_limits<double>::infinity(), 90, true, 0,
       false},
  };
  for (const Case& c : cases) {
    mt::BodyProps body;
    if (c.dir) body.direction = mt::TextDir(*c.dir);
    body.rotation = c.body_rotation;
    const TextBox tb = text_box(body, {0, 0, 200, 100});
    EXPECT_DOUBLE_EQ(tb.rotation, c.rotation) << c.name;
    const Rect expect = c.swapped ? Rect{50, -50, 150, 150} : Rect{0, 0, 200, 100};
    EXPECT_EQ(tb.box, expect) << c.name;
    EXPECT_EQ(tb.upright_mode, c.upright) << c.name;
    EXPECT_EQ(tb.mirrored, c.mirrored) << c.name;
    // Default insets 7.2 and 3.6 on the turned box.
    EXPECT_EQ(tb.inner, (Rect{expect.x0 + 7.2, expect.y0 + 3.6, expect.x1 - 7.2, expect.y1 - 3.6})) << c.name;
  }
}

TEST(LineBox, InsetsLargerThanTheBoxLeaveAnEmptyInnerBox) {
  mt::BodyProps body;
  body.inset_left = 30;
  body.inset_right = 30;
  body.inset_top = std::numeric_limits<double>::quiet_NaN();  // taken as unset
  body.inset_bottom = 50;
  const TextBox tb = text_box(body, {10, 10, 50, 40});
  EXPECT_EQ(tb.inner, (Rect{40, 13.6, 40, 13.6}));
}

TEST(LineBox, ArchCircleAndButtonWarpsTurnWrappingOff) {
  struct Case {
    std::optional<std::string> warp;
    std::optional<bool> wrap;
    bool wraps;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, true}, {std::nullopt, true, true},   {std::nullopt, false, false},
      {"textArchUp", true, false},        {"textArchDown", std::nullopt, false}, {"textCircle", true, false},
      {"textButton", true, false},        {"textWave1", true, true},     {"textarchup", true, true},
  };
  for (const Case& c : cases) {
    mt::BodyProps body;
    body.warp = c.warp;
    body.wrap = c.wrap;
    EXPECT_EQ(wraps(body), c.wraps) << c.warp.value_or("-") << " " << c.wrap.value_or(2);
  }
}

TEST(LineBox, ColumnsShareTheInnerWidthLessTheirGaps) {
  struct Case {
    std::optional<std::uint32_t> count;
    std::optional<double> spacing;
    double inner;
    std::uint32_t n;
    double s;
    double w;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 300, 1, 0, 300},
      {0, 10, 300, 1, 10, 300},
      {3, 15, 300, 3, 15, 90},
      {40, 0, 320, 16, 0, 20},
      {2, -5, 100, 2, 0, 50},
      {4, 100, 100, 4, 100, 1},
      {2, std::numeric_limits<double>::infinity(), 100, 2, 0, 50},
  };
  for (const Case& c : cases) {
    mt::BodyProps body;
    body.columns = c.count;
    body.column_spacing = c.spacing;
    const Columns cols = columns(body, c.inner);
    EXPECT_EQ(cols.count, c.n);
    EXPECT_DOUBLE_EQ(cols.spacing, c.s);
    EXPECT_DOUBLE_EQ(cols.width, c.w);
  }
}

TEST(LineNumbering, CountersCountPerLevelAndResetDeeperLevels) {
  struct Step {
    std::size_t level;
    bool numbered;
    bool has_chars;
    std::uint32_t number;
  };
  const Step steps[] = {
      {0, true, true, 1},   {0, true, true, 2},
      {1, true, true, 1},   {1, true, true, 2},
      {1, true, false, 3},  // an empty numbered paragraph shows the next number, counts nothing
      {1, true, true, 3},   {1, false, false, 0},  // an empty plain paragraph changes nothing
      {1, true, true, 4},   {0, true, true, 3},    // level 0 resets level 1
      {1, true, true, 1},   {1, false, true, 0},   // plain text at level 1 resets it
      {1, true, true, 1},   {0, false, true, 0},   // plain text at level 0 resets every level
      {0, true, true, 1},   {12, true, true, 1},   // deep levels count as level 8
      {8, true, true, 2},
  };
  Counters counters;
  int i = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(counters.next(s.level, s.numbered, s.has_chars), s.number) << "step " << i;
    ++i;
  }
}

TEST(LineMargins, BulletsAndIndentsGiveTheFirstLineStartAndWidths) {
  struct Case {
    const char* name;
    std::optional<double> marl, marr, ind;
    std::optional<double> bullet;
    double bullet_x, s1, a1, a;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 0, 200, 200},
      {"indent without bullet", 20, 10, 15, std::nullopt, 35, 35, 155, 170},
      {"hanging indent, bullet fits", 27, 0, -27, 10, 0, 27, 173, 173},
      {"hanging indent, bullet too wide", 27, 0, -27, 30, 0, 33, 167, 173},
      {"negative start clamps to 0", 10, 0, -40, 10, 0, 40, 160, 190},
      {"positive indent puts text after the bullet", 10, 0, 5, 12, 15, 27, 173, 190},
      {"negative margins count as 0", -10, -10, std::nullopt, std::nullopt, 0, 0, 200, 200},
      {"widths never below 1", 150, 100, std::nullopt, std::nullopt, 150, 150, 1, 1},
      {"non-finite values count as unset", nan, nan, nan, nan, 0, 0, 200, 200},
  };
  for (const Case& c : cases) {
    mt::ParaProps p;
    p.margin_left = c.marl;
    p.margin_right = c.marr;
    p.indent = c.ind;
    const Margins m = margins(p, 200, c.bullet);
    EXPECT_DOUBLE_EQ(m.bullet_x, c.bullet_x) << c.name;
    EXPECT_DOUBLE_EQ(m.first_start, c.s1) << c.name;
    EXPECT_DOUBLE_EQ(m.first_avail, c.a1) << c.name;
    EXPECT_DOUBLE_EQ(m.avail, c.a) << c.name;
  }
}

std::string allowed_marks(std::u32string_view text, bool latin) {
  BreakFlags f;
  break_flags(text, latin, f);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) out += f.mandatory[i] ? '!' : f.allowed[i] ? '|' : '.';
  return out;
}

TEST(LineBreaks, UnicodeOpportunitiesThenTheHouseRules) {
  struct Case {
    const char* name;
    std::u32string text;
    bool latin;
    std::string marks;  // per character: '|' allowed before it, '!' mandatory, '.' neither
  };
  const Case cases[] = {
      {"words", U"ab cd", false, "...|."},
      {"a line feed forces a break", U"ab\ncd", false, "...!."},
      {"a path stays whole", U"a/b\\c", false, "....."},
      // "\\" is a prefix to the Unicode rules: no break after it anyway.
      {"a path breaks with latinLnBrk", U"a/b\\c", true, "..|.."},
      {"a slash before a space", U"a/ b", false, "...|"},
      {"Hangul syllables stay together", U"\uD55C\uAD6D\uC5B4", false, "..."},
      {"ideographs break anywhere", U"\u6F22\u5B57\u6F22", false, ".||"},
      {"small kana and the long mark never start a line", U"\u30AB\u30C3\u30C8\u30FC", false, "..|."},
      {"iteration mark", U"\u4EBA\u3005", false, ".."},
      {"no break before an em dash", U"a\u2014b", false, "..|"},
      {"no break after a zero-width space", U"a\u200Bb", false, "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(allowed_marks(c.text, c.latin), c.marks) << c.name;
}

// ICU's own line-break opportunities of a text, as flags before each
// character.
std::vector<std::uint8_t> icu_allowed(std::u32string_view text) {
  std::u16string units;
  for (char32_t c : text) units.push_back(static_cast<char16_t>(c));  // the texts here are ASCII
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* it = ubrk_open(UBRK_LINE, "", reinterpret_cast<const UChar*>(units.data()),
                                 static_cast<int32_t>(units.size()), &status);
  std::vector<std::uint8_t> out(text.size(), 0);
  if (U_FAILURE(status)) return out;
  ubrk_first(it);
  for (int32_t b = ubrk_next(it); b != UBRK_DONE; b = ubrk_next(it)) {
    if (static_cast<std::size_t>(b) < text.size()) out[static_cast<std::size_t>(b)] = 1;
  }
  ubrk_close(it);
  return out;
}

TEST(LineBreaks, PlainProseBreaksAsIcuDoes) {
  // Letters, digits, spaces, tabs, full stops and commas take a short cut
  // past ICU; random prose of them must break exactly where ICU breaks it.
  const std::u32string alphabet = U"aqZe09   .,\t";
  std::mt19937 rng(28);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> length(1, 60);
  BreakFlags f;
  for (int t = 0; t < 20000; ++t) {
    std::u32string text;
    for (std::size_t k = length(rng); k > 0; --k) text += alphabet[pick(rng)];
    break_flags(text, false, f);
    ASSERT_EQ(f.allowed, icu_allowed(text)) << "case " << t;
    ASSERT_EQ(f.mandatory, std::vector<std::uint8_t>(text.size(), 0));
  }
}

TEST(LineTabs, DefaultStepsAndAlignedStops) {
  Tabs plain;
  Tabs stops;
  stops.stops = {{50, 'l'}, {200, 'r'}, {300, 'c'}, {400, 'd'}};
  Tabs hanging;
  hanging.hanging = 27;
  Tabs hanging_stops = stops;
  hanging_stops.hanging = 60;
  struct Case {
    const char* name;
    const Tabs* tabs;
    double x, following, before_point, advance;
  };
  const Case cases[] = {
      {"to the next 72 pt step", &plain, 100, 0, 0, 44},
      {"from a step to the next", &plain, 144, 0, 0, 72},
      {"at least 1 pt", &plain, 143.5, 0, 0, 1},
      {"left stop", &stops, 10, 30, 30, 40},
      {"a stop within half a point is passed", &stops, 49.6, 30, 30, 150.4 - 30},
      {"right stop with 30 pt after it", &stops, 100, 30, 30, 70},
      {"right stop with too much after it", &stops, 100, 150, 150, 0},
      {"centred stop", &stops, 250, 40, 40, 30},
      {"decimal stop aligns the point", &stops, 350, 40, 25, 25},
      {"past the last stop: the default step", &stops, 410, 0, 0, 22},
      {"a hanging first line stops at the margin", &hanging, 0, 30, 30, 27},
      {"past the margin: the default step", &hanging, 30, 0, 0, 42},
      {"a stop before the margin comes first", &hanging_stops, 10, 0, 0, 40},
      {"the margin before the next stop", &hanging_stops, 55, 0, 0, 5},
      {"the margin before the default step", &hanging_stops, 410, 0, 0, 22},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(tab_advance(*c.tabs, c.x, c.following, c.before_point), c.advance) << c.name;
  }
  mt::ParaProps props;
  props.default_tab = 0.5;
  props.tab_stops = std::vector<mt::TabStop>{{10, "ctr"}, {20, "bogus"}, {30, "dec"}};
  const Tabs read = Tabs::from(props);
  EXPECT_DOUBLE_EQ(read.size, 72);
  ASSERT_EQ(read.stops.size(), 3U);
  EXPECT_EQ(read.stops[0].align, 'c');
  EXPECT_EQ(read.stops[1].align, 'l');
  EXPECT_EQ(read.stops[2].align, 'd');
  EXPECT_FALSE(read.hanging);
  props.margin_left = 27;
  props.indent = -27;
  EXPECT_EQ(Tabs::from(props).hanging, 27.0);
  props.indent = 0;
  EXPECT_FALSE(Tabs::from(props).hanging);
}

// Cells from a text where every character is `w` points wide ("W" 100,
// "m" 10, a tab 0 until placed), breaks from the Unicode rules.
std::vector<FitCell> cells_of(std::u32string_view text, bool latin = false) {
  BreakFlags f;
  break_flags(text, latin, f);
  std::vector<FitCell> cells;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const double w = c == U'W' ? 100 : c == U'm' ? 10 : c == U'\t' ? 0 : 5;
    cells.push_back({c, w, f.allowed[i] != 0, true});
  }
  return cells;
}

TEST(LineFitting, BreaksAtOpportunitiesAndFallsBackToClusters) {
  struct Case {
    const char* name;
    std::u32string text;
    double width;
    bool wrap;
    std::vector<LineCut> lines;
  };
  const Case cases[] = {
      {"empty paragraph", U"", 50, true, {{0, 0, 0}}},
      {"fits", U"aa bb", 50, true, {{0, 5, 5}}},
      // A word too long for the line is cut where the line is full.
      {"mmmmmmmmmm in 50 pt", U"mmmmmmmmmm", 50, true, {{0, 5, 5}, {5, 10, 10}}},
      {"W alone on a line", U"W", 50, true, {{0, 1, 1}}},
      {"WW: every W on its own line", U"WW", 50, true, {{0, 1, 1}, {1, 2, 2}}},
      // Spaces hang past the limit and the line ends after the first word.
      {"word, spaces, word", U"mmmm   mmmm", 50, true, {{0, 4, 7}, {7, 11, 11}}},
      {"a path is cut inside a word", U"mmm/mmm", 50, true, {{0, 5, 5}, {5, 7, 7}}},
      {"no wrapping", U"mmmmmmmmmm", 50, false, {{0, 10, 10}}},
      {"line break in the middle", U"mm\u000Bmm", 50, true, {{0, 2, 3}, {3, 5, 5}}},
      {"a final line break adds an empty line", U"mm\u000B", 50, true, {{0, 2, 3}, {3, 3, 3}}},
      {"a line break even without wrapping", U"mm\u000Bmm", 50, false, {{0, 2, 3}, {3, 5, 5}}},
  };
  for (const Case& c : cases) {
    const auto cells = cells_of(c.text);
    FitParams p;
    p.wrap = c.wrap;
    p.first_avail = c.width;
    p.avail = c.width;
    EXPECT_EQ(fit_lines(cells, p), c.lines) << c.name;
  }
}

TEST(LineFitting, ClustersAreNeverSplit) {
  // "mmm" + "m̀" pairs: a combining mark continues its cluster.
  std::vector<FitCell> cells;
  for (int i = 0; i < 4; ++i) {
    cells.push_back({U'm', 10, false, true});
    cells.push_back({0x0300, 10, false, false});
  }
  FitParams p;
  p.first_avail = p.avail = 35;
  const std::vector<LineCut> expect = {{0, 2, 2}, {2, 4, 4}, {4, 6, 6}, {6, 8, 8}};
  EXPECT_EQ(fit_lines(cells, p), expect);
  // One cluster wider than the line still makes progress.
  std::vector<FitCell> one = {{U'm', 30, false, true}, {0x0300, 30, false, false}, {U'm', 30, false, true}};
  p.first_avail = p.avail = 10;
  const std::vector<LineCut> expect_one = {{0, 2, 2}, {2, 3, 3}};
  EXPECT_EQ(fit_lines(one, p), expect_one);
}

TEST(LineFitting, HangingPunctuationStaysOnTheLine) {
  // Ten ideographs of 10 pt and a full stop in a 100 pt line.
  std::u32string text(10, U'\u6F22');
  text += U'\u3002';
  std::vector<FitCell> cells = cells_of(text);
  for (auto& c : cells) c.advance = 10;
  FitParams p;
  p.first_avail = p.avail = 100;
  const std::vector<LineCut> without = {{0, 9, 9}, {9, 11, 11}};
  EXPECT_EQ(fit_lines(cells, p), without);
  p.hanging_punct = true;
  const std::vector<LineCut> with = {{0, 11, 11}};
  EXPECT_EQ(fit_lines(cells, p), with);
}

TEST(LineFitting, TabsAdvanceToStopsAndBreakBeforeThemselves) {
  Tabs tabs;
  const auto cells = cells_of(U"mm\tmmm");
  std::vector<double> adv;
  line_advances(cells, 0, cells.size(), 100, tabs, adv);
  // From x = 100 + 20 the tab reaches 144.
  EXPECT_EQ(adv, (std::vector<double>{10, 10, 24, 10, 10, 10}));
  Tabs right;
  right.stops = {{200, 'r'}};
  line_advances(cells, 0, cells.size(), 100, right, adv);
  EXPECT_DOUBLE_EQ(adv[2], 200 - 120 - 30);

  // A tab that passes the limit starts the next line; spaces before it are
  // left out.
  const auto spaced = cells_of(U"mm \tm");
  FitParams p;
  p.tabs = &tabs;
  p.first_avail = 60;
  p.avail = 100;
  const std::vector<LineCut> expect = {{0, 2, 3}, {3, 5, 5}};
  EXPECT_EQ(fit_lines(spaced, p), expect);
}

TEST(LineHeights, SpacingKindsAndReduction) {
  struct Case {
    const char* name;
    std::optional<mt::Spacing> spacing;
    double reduction;
    double height, baseline, correction;
  };
  // 10 pt text with ascent ratio 0.8: ascent 9.6, descent 2.4, natural 12.
  const Case cases[] = {
      {"single", std::nullopt, 0, 12, 9.6, 0},
      {"single reduced 20%", std::nullopt, 0.2, 9.6, 7.68, 0},
      {"150%", mt::Spacing::Percent{1.5}, 0, 18, 14.4, 0},
      {"150% reduced 20%", mt::Spacing::Percent{1.5}, 0.2, 15.6, 12.48, 0},
      {"a reduction never takes it below a tenth", mt::Spacing::Percent{0.1}, 0.2, 0.12, 0.096, 0},
      {"exactly 12 pt", mt::Spacing::Points{12}, 0, 12, 9.6, 0},
      {"exactly 20 pt", mt::Spacing::Points{20}, 0, 20, 16, 1.6},
      {"exactly 2 pt", mt::Spacing::Points{2}, 0, 2, 1.6, -2},
  };
  for (const Case& c : cases) {
    const LineMetrics m = line_metrics(9.6, 2.4, 10, c.spacing, c.reduction);
    EXPECT_NEAR(m.height, c.height, 1e-9) << c.name;
    EXPECT_NEAR(m.baseline, c.baseline, 1e-9) << c.name;
    EXPECT_NEAR(m.correction, c.correction, 1e-9) << c.name;
  }
  // Hostile spacings stay finite: held to a billion points or ten thousand
  // lines.
  const LineMetrics huge_points = line_metrics(9.6, 2.4, 10, mt::Spacing::Points{1e308}, 0);
  EXPECT_DOUBLE_EQ(huge_points.height, 1e9);
  const LineMetrics huge_percent = line_metrics(9.6, 2.4, 10, mt::Spacing::Percent{1e300}, 0);
  EXPECT_DOUBLE_EQ(huge_percent.height, 12e4);
  EXPECT_NEAR(huge_percent.baseline, 9.6e4, 1e-6);
  EXPECT_DOUBLE_EQ(para_spacing(mt::Spacing::Percent{1e300}, 4000), 1e9);
  EXPECT_DOUBLE_EQ(para_spacing(mt::Spacing::Percent{0.5}, 20), 12);
  EXPECT_DOUBLE_EQ(para_spacing(mt::Spacing::Points{6}, 20), 6);
  EXPECT_DOUBLE_EQ(para_spacing(mt::Spacing::Points{-6}, 20), 0);
  EXPECT_DOUBLE_EQ(para_spacing(std::nullopt, 20), 0);
}

TEST(LineKashida, LettersThatJoinForwardGiveTheLastPointOfEachWord) {
  EXPECT_TRUE(joins_following(0x0628));   // beh
  EXPECT_FALSE(joins_following(0x0627));  // alef joins only backwards
  EXPECT_FALSE(joins_following(0x0621));  // hamza does not join
  EXPECT_TRUE(joins_following(0x08A0));
  EXPECT_FALSE(joins_following(0x08AA));
  EXPECT_TRUE(takes_kashida(0x0627));
  EXPECT_FALSE(takes_kashida(0x0620));

  const auto word = [](std::u32string_view text, std::uint8_t level = 1) {
    std::vector<KashidaCell> cells;
    for (std::size_t i = 0; i < text.size(); ++i) cells.push_back({text[i], 0, i, level, true});
    return cells;
  };
  const std::uint8_t tatweel[] = {1};
  const std::uint8_t no_tatweel[] = {0};
  // beh seen beh, space, beh alef: the last point of the first word is the
  // second beh; the second word's point is the alef.
  const auto line = word(U"\u0628\u0633\u0628 \u0628\u0627");
  EXPECT_EQ(kashida_points(line, tatweel), (std::vector<std::size_t>{2, 5}));
  EXPECT_TRUE(kashida_points(line, no_tatweel).empty());
  EXPECT_TRUE(kashida_points(word(U"\u0628\u0633", 0), tatweel).empty());  // not right to left
  // Alef dal: nothing joins forward.
  EXPECT_TRUE(kashida_points(word(U"\u0627\u062F"), tatweel).empty());
  // A ligature: the next letter is in the same glyph cluster.
  auto lig = word(U"\u0644\u0627");
  lig[1].cluster = 0;
  EXPECT_TRUE(kashida_points(lig, tatweel).empty());
  // Another face for the next letter.
  auto faces = word(U"\u0628\u0628");
  faces[1].face = 1;
  const std::uint8_t two[] = {1, 1};
  EXPECT_TRUE(kashida_points(faces, two).empty());
}

TEST(LineOrder, TrailingWhitespaceAndSeparatorsTakeTheParagraphLevel) {
  struct Case {
    const char* name;
    std::u32string text;
    std::vector<std::uint8_t> levels;
    std::uint8_t para;
    std::vector<std::uint8_t> expect;
  };
  const Case cases[] = {
      {"trailing spaces", U"ab  ", {2, 2, 2, 2}, 1, {2, 2, 1, 1}},
      {"a tab and the spaces before it", U"a \tb", {1, 1, 1, 1}, 0, {1, 0, 0, 1}},
      {"inner spaces stay", U"a b", {1, 1, 1}, 0, {1, 1, 1}},
      {"a unit separator and the space before it", U"a \u001Fb", {1, 1, 1, 1}, 0, {1, 0, 0, 1}},
      {"a paragraph separator and the space before it", U"a \u2029 b", {2, 2, 2, 2, 2}, 1, {2, 1, 1, 2, 2}},
      {"isolate controls at the end", U"a\u2066\u2069", {1, 1, 1}, 0, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    auto levels = c.levels;
    reset_trailing_levels(c.text, levels, c.para);
    EXPECT_EQ(levels, c.expect) << c.name;
  }
}

TEST(LineOrder, CellsArePlacedInVisualOrderWithCarets) {
  Placed p;
  // Logical: a(10) b(20) in RTL, then c(5) LTR.
  const double adv[] = {10, 20, 5};
  const std::uint8_t levels[] = {1, 1, 0};
  place_cells(adv, levels, 100, p);
  EXPECT_EQ(p.order, (std::vector<std::size_t>{1, 0, 2}));
  using E = std::pair<double, double>;
  EXPECT_EQ(p.extents, (std::vector<E>{{120, 130}, {100, 120}, {130, 135}}));
  // Odd levels: right edges; the trailing caret after "c" is its right edge.
  EXPECT_EQ(p.carets, (std::vector<double>{130, 120, 130, 135}));
  const std::uint8_t rtl[] = {1, 1, 1};
  place_cells(adv, rtl, 0, p);
  EXPECT_EQ(p.carets, (std::vector<double>{35, 25, 5, 0}));
  place_cells({}, {}, 7, p);
  EXPECT_EQ(p.carets, (std::vector<double>{7}));
}

}  // namespace
