// EMF+ strings on a real Canvas: estimated character widths, word wrapping,
// glyph indexes turned back into characters, the layout of DrawString
// (lines, alignment, clip) and the glyph runs of DrawDriverString.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "metafile/canvas.h"
#include "metafile/plus.h"
#include "metafile/plus_draw.h"
#include "print_ops.h"
#include "record_writer.h"

namespace plus_text_test {

using namespace sheetloom_metafile;
using sheetloom_metafile::testing::Le;

// Builds EMF+ text records as little-endian bytes, plays them through a Plus picture state onto a
// Canvas, and checks the Text items that come out. The width, wrap and glyph functions are tested
// directly first, because the layout numbers further down rest on them. string_data and
// driver_data write the record bodies, with_font and with_family prepare the object slots those
// records refer to, and text_at and drawn read the results back. The low byte of the flags passed
// to a draw call picks the font slot, while kLiteral makes the brush field an ARGB colour instead
// of a slot number.
constexpr std::uint16_t kLiteral = 0x8000;
constexpr std::uint32_t kBlueArgb = 0xFF0000FF;
constexpr Rgba kBlue = rgba(0, 0, 255);

// Fails by exception rather than by expectation: at() throws on a bad index and std::get throws
// when the item is not a RawText. The reference points into the item's Text, so the Canvas must
// outlive it.
const Text& text_at(const Canvas& c, std::size_t i) { return *std::get<RawText>(c.items.at(i)).text; }

TEST(PlusText, CharacterWidthEstimates) {
  struct Case {
    std::u16string units;
    double em;
  };
  // Widths are fractions of the em. The wide range is probed at both ends: U+2E80 and U+FFFF give
  // 1.0, while U+2E7F just below falls back to 0.52. I, M and W leave the 0.62 group of the other
  // capitals.
  const Case cases[] = {
      {u" !',.:;Ifijlrt|", 0.3},
      {u"MWmw", 0.85},
      {u"AZH09", 0.62},
      {u"\u2E80\u4E2D\uFFFF", 1.0},
      {u"aexz-?\u00E9\u2E7F\t", 0.52},
      {u"\xD83D\xDE00", 0.52},  // each half of a surrogate pair is an x
  };
  for (const Case& c : cases) {
    // The cast prints the failing unit as a number, since many of these units have no readable
    // form.
    for (char16_t u : c.units) EXPECT_DOUBLE_EQ(plus::char_em(u), c.em) << static_cast<int>(u);
  }
}

// Width limits are in the same units as em, so a character takes char_em times em. With em 10,
// "Hello" is 6.2 + 5.2 + 3 + 3 + 5.2 = 22.6.
TEST(PlusText, WrappingByEstimatedWidths) {
  struct Case {
    const char* name;
    std::u16string text;
    double width, em;
    std::vector<std::u16string> lines;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The whole of "Hello world" is 22.6 + 3 + 24.9 = 50.5, which is why 51 holds it and 30 does
  // not. An m is 8.5, so two make 17 and a third would pass 20. In "a mmmmm" the long word starts
  // on a new line even though one m would still fit after the "a".
  const Case cases[] = {
      {"Hello is 22.6 wide, world 24.9, the space 3", u"Hello world", 30, 10, {u"Hello", u"world"}},
      {"both fit", u"Hello world", 51, 10, {u"Hello world"}},
      {"a run of spaces is dropped at the break", u"Hello   world", 30, 10, {u"Hello", u"world"}},
      {"a long word is split unit by unit", u"mmmmm", 20, 10, {u"mm", u"mm", u"m"}},
      {"a long word after a short one", u"a mmmmm", 20, 10, {u"a", u"mm", u"mm", u"m"}},
      {"trailing spaces are trimmed", u"ab   ", 100, 10, {u"ab"}},
      {"an empty text is one empty line", u"", 30, 10, {u""}},
      {"no em size: one line", u"Hello world", 30, 0, {u"Hello world"}},
      {"an infinite width: one line", u"Hello world", inf, 10, {u"Hello world"}},
  };
  for (const Case& c : cases) EXPECT_EQ(plus::wrap_line(c.text, c.width, c.em), c.lines) << c.name;
}

// The accepted indexes lie 29 below the character code: 43 + 29 = 72 is H and 72 + 29 = 101 is e.
// The range ends are 3 (space) and 97 (tilde).
TEST(PlusText, GlyphIndexesOfKnownFamilies) {
  const std::vector<std::uint16_t> he = {43, 72};
  const std::vector<std::uint16_t> ends = {3, 97};
  const std::vector<std::uint16_t> low = {43, 2};
  const std::vector<std::uint16_t> high = {98};
  EXPECT_EQ(plus::glyphs_to_chars("Times New Roman", he), u"He");
  // Family names match without regard to case or surrounding white space, but as whole names:
  // "Arial Narrow" below is refused.
  EXPECT_EQ(plus::glyphs_to_chars("  ARIAL\t", he), u"He");
  EXPECT_EQ(plus::glyphs_to_chars("verdana", ends), u" ~");
  EXPECT_EQ(plus::glyphs_to_chars("Courier New", {}), u"");
  // One index outside 3 to 97 fails the whole run, so the good 43 beside it is not returned alone.
  // An empty run is different: it succeeds with an empty string.
  EXPECT_EQ(plus::glyphs_to_chars("Arial", low), std::nullopt);
  EXPECT_EQ(plus::glyphs_to_chars("Arial", high), std::nullopt);
  EXPECT_EQ(plus::glyphs_to_chars("Wingdings", he), std::nullopt);
  EXPECT_EQ(plus::glyphs_to_chars("Arial Narrow", he), std::nullopt);
  EXPECT_EQ(plus::glyphs_to_chars("   ", he), std::nullopt);
}

// ---- DrawString. ----

struct Layout {
  // The default width of 30 makes "Hello world" wrap at the 10-unit font. Cases that want no
  // wrapping pass a larger width or 0.
  float x = 0, y = 0, width = 30, height = 100;
};

// The default format id 0xFF names a slot that these tests leave empty, so the text is laid out
// without a string format.
std::vector<std::uint8_t> string_data(const std::u16string& text, Layout r, std::uint32_t format = 0xFF,
                                      std::uint32_t brush = kBlueArgb) {
  Le le;
  // The length counts UTF-16 units, not bytes, and sits at byte offset 8 after two 32-bit fields.
  // Tests that forge a length overwrite bytes from there, so the field order must stay as it is.
  le.u32(brush).u32(format).u32(static_cast<std::uint32_t>(text.size())).f32(r.x).f32(r.y).f32(r.width).f32(r.height);
  le.utf16(text);
  return le.data();
}

// A picture state with a 10-unit World font in slot 0 and, when asked, a
// string format in slot 1.
Plus with_font(std::optional<plus::StringFormatObj> format = std::nullopt) {
  Plus p;
  p.objects[0] = plus::Obj{plus::FontObj{"Arial", 10, 0, 0}};
  // Slot 1 is used only if the record names it, so a caller must also pass 1 as the format to
  // string_data.
  if (format) p.objects[1] = plus::Obj{*format};
  return p;
}

// The origin is the anchor point handed to the Canvas, not the left edge: centred text in a width
// of 300 reports x = 150.
struct Drawn {
  std::string text;
  Pt origin;
};

std::vector<Drawn> drawn(const Canvas& c) {
  std::vector<Drawn> out;
  for (std::size_t i = 0; i < c.items.size(); ++i) out.push_back({text_at(c, i).text, text_at(c, i).origin});
  return out;
}

void expect_drawn(const Canvas& c, const std::vector<Drawn>& want, const char* name) {
  const std::vector<Drawn> got = drawn(c);
  // ASSERT leaves just this helper, and the calling test carries on after a count mismatch.
  // Callers that go on to read an item have to allow for an empty Canvas.
  ASSERT_EQ(got.size(), want.size()) << name;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].text, want[i].text) << name << " line " << i;
    EXPECT_NEAR(got[i].origin.x, want[i].origin.x, 1e-4) << name << " line " << i;
    EXPECT_NEAR(got[i].origin.y, want[i].origin.y, 1e-4) << name << " line " << i;
  }
}

TEST(PlusDrawString, WrapsAndStacksLines) {
  Canvas c;
  Plus p = with_font();
  const std::vector<std::uint8_t> data = string_data(u"Hello world", Layout{5, 7, 30, 100});
  p.draw_string(c, kLiteral | 0, Bytes(data));
  // Lines are 1.2 × 10 = 12 units apart, so the second starts at 7 + 12 = 19.
  expect_drawn(c, {{"Hello", {5, 7}}, {"world", {5, 19}}}, "two lines 1.2 em apart");
  const Text& first = text_at(c, 0);
  EXPECT_EQ(first.colour, kBlue);
  EXPECT_EQ(first.h_align, HAlign::Left);
  EXPECT_EQ(first.v_align, VAlign::Top);
  ASSERT_TRUE(first.font);
  EXPECT_EQ(first.font->face, "Arial");
  // A negative height follows the Windows font convention: it gives the em height rather than the
  // cell height.
  EXPECT_FLOAT_EQ(first.font->height, -10);
  ASSERT_TRUE(first.clip_rect.has_value());
  // The clip holds edges, not a size: 5 + 30 = 35 and 7 + 100 = 107.
  EXPECT_EQ(*first.clip_rect, (std::array<float, 4>{5, 7, 35, 107}));
  EXPECT_TRUE(first.advances.empty());
  // Drawing must leave the Canvas stack as empty as it found it, or later records would run on top
  // of leftover state.
  EXPECT_TRUE(c.stack.empty());
}

// The three values of F are the flags, the horizontal alignment and the line alignment, where 0, 1
// and 2 mean near, centre and far.
TEST(PlusDrawString, LineEndsAndAlignment) {
  using F = plus::StringFormatObj;
  struct Case {
    const char* name;
    std::u16string text;
    std::optional<F> format;
    Layout rect;
    std::vector<Drawn> lines;
    HAlign h;
    VAlign v;
  };
  const Layout wide{0, 0, 300, 100};
  // Two lines take 24 of the height of 100, so centring starts at (100 - 24) / 2 = 38 and far at
  // 100 - 24 = 76. A single far line is instead anchored by its bottom at 100. Empty lines count
  // in that height although they yield no item, so "ab" plus a line feed also starts at 76.
  const Case cases[] = {
      {"line feeds split", u"ab\ncd", std::nullopt, wide, {{"ab", {0, 0}}, {"cd", {0, 12}}}, HAlign::Left, VAlign::Top},
      {"CR LF is LF", u"ab\r\ncd\r", std::nullopt, wide, {{"ab", {0, 0}}, {"cd", {0, 12}}}, HAlign::Left,
       VAlign::Top},
      {"an empty line keeps its place", u"ab\n\ncd", std::nullopt, wide, {{"ab", {0, 0}}, {"cd", {0, 24}}},
       HAlign::Left, VAlign::Top},
      {"centre", u"ab", F{0, 1, 0}, wide, {{"ab", {150, 0}}}, HAlign::Centre, VAlign::Top},
      {"far", u"ab", F{0, 2, 0}, wide, {{"ab", {300, 0}}}, HAlign::Right, VAlign::Top},
      {"line align centre", u"ab\ncd", F{0, 0, 1}, wide, {{"ab", {0, 38}}, {"cd", {0, 50}}}, HAlign::Left,
       VAlign::Top},
      {"one line aligned far sits on the bottom", u"ab", F{0, 0, 2}, wide, {{"ab", {0, 100}}}, HAlign::Left,
       VAlign::Bottom},
      {"two lines aligned far start 2.4 em up", u"ab\ncd", F{0, 0, 2}, wide, {{"ab", {0, 76}}, {"cd", {0, 88}}},
       HAlign::Left, VAlign::Top},
      {"a last empty line counts but is not drawn", u"ab\n", F{0, 0, 2}, wide, {{"ab", {0, 76}}}, HAlign::Left,
       VAlign::Top},
      {"no wrap", u"Hello world", F{0x1000, 0, 0}, Layout{0, 0, 30, 100}, {{"Hello world", {0, 0}}}, HAlign::Left,
       VAlign::Top},
      {"no width: no wrap", u"Hello world", std::nullopt, Layout{0, 0, 0, 100}, {{"Hello world", {0, 0}}},
       HAlign::Left, VAlign::Top},
  };
  for (const Case& k : cases) {
    Canvas c;
    Plus p = with_font(k.format);
    const std::vector<std::uint8_t> data = string_data(k.text, k.rect, k.format ? 1 : 0xFF);
    p.draw_string(c, kLiteral | 0, Bytes(data));
    expect_drawn(c, k.lines, k.name);
    // expect_drawn has already reported an empty Canvas, and text_at would throw on it.
    if (c.items.empty()) continue;
    EXPECT_EQ(text_at(c, 0).h_align, k.h) << k.name;
    EXPECT_EQ(text_at(c, 0).v_align, k.v) << k.name;
  }
}

// A width or height of 0 means unbounded, so there is no rectangle to clip to. Flag 0x4000 turns
// the clip off even when both sizes are set.
TEST(PlusDrawString, TheLayoutRectangleClipsUnlessTold) {
  struct Case {
    const char* name;
    std::uint32_t flags;
    Layout rect;
    bool clipped;
  };
  const Case cases[] = {
      {"clipped", 0, Layout{0, 0, 30, 40}, true},
      {"no clip", 0x4000, Layout{0, 0, 30, 40}, false},
      {"no width", 0, Layout{0, 0, 0, 40}, false},
      {"no height", 0, Layout{0, 0, 30, 0}, false},
  };
  for (const Case& k : cases) {
    Canvas c;
    Plus p = with_font(plus::StringFormatObj{k.flags, 0, 0});
    const std::vector<std::uint8_t> data = string_data(u"Hi", k.rect, 1);
    p.draw_string(c, kLiteral | 0, Bytes(data));
    ASSERT_EQ(c.items.size(), 1u) << k.name;
    EXPECT_EQ(text_at(c, 0).clip_rect.has_value(), k.clipped) << k.name;
  }
}

// Without kLiteral the brush field, 2 here, is an object slot, which is how the hatch is reached.
TEST(PlusDrawString, FontsFollowThePageScaleAndBrushesTheColourRule) {
  Canvas c;
  Plus p;
  p.objects[0] = plus::Obj{plus::FontObj{"Arial", 12, 3, 1}};  // 12 points, bold
  p.objects[2] = plus::Obj{plus::Fill{plus::HatchFill{1, rgba(1, 2, 3), rgba(4, 5, 6)}}};
  p.page_scale = 2;
  const std::vector<std::uint8_t> data = string_data(u"Hi", Layout{0, 0, 0, 0}, 0xFF, 2);
  p.draw_string(c, 0, Bytes(data));
  ASSERT_EQ(c.items.size(), 1u);
  // The page scale divides the font size. The result fits 12 points being 16 units at 96 to the
  // inch, halved by the scale of 2.
  EXPECT_FLOAT_EQ(text_at(c, 0).font->height, -8);
  EXPECT_EQ(text_at(c, 0).font->weight, 700);
  EXPECT_EQ(text_at(c, 0).colour, rgba(1, 2, 3)) << "a hatch gives its fore colour";
}

// Bad input must leave both the items and the stack empty, so a record is either drawn or has no
// effect on the Canvas.
TEST(PlusDrawString, WhatDrawsNothing) {
  const float nan = std::nanf("");
  std::vector<std::uint8_t> past_end = string_data(u"Hi", Layout{});
  // The length field still says 2 units, but the last byte of the second one is gone.
  past_end.pop_back();
  std::vector<std::uint8_t> huge_length = string_data(u"Hi", Layout{});
  // Sets the low half of the length to 65,535 units while the data holds just two.
  huge_length[8] = 0xFF;
  huge_length[9] = 0xFF;
  struct Case {
    const char* name;
    std::uint16_t flags;
    std::vector<std::uint8_t> data;
  };
  const Case cases[] = {
      {"no font in the slot", kLiteral | 5, string_data(u"Hi", Layout{})},
      {"a font id past the table", kLiteral | 200, string_data(u"Hi", Layout{})},
      {"a string format where the font should be", kLiteral | 1, string_data(u"Hi", Layout{})},
      {"no brush", 0, string_data(u"Hi", Layout{}, 0xFF, 9)},
      {"short data", kLiteral,
       [] {
         // With no text the data is the 28-byte fixed part alone, so dropping one byte cuts into
         // the rectangle.
         std::vector<std::uint8_t> d = string_data(u"", Layout{});
         d.pop_back();
         return d;
       }()},
      {"a text past the data", kLiteral, past_end},
      {"a length past the data", kLiteral, huge_length},
      {"a non-finite rectangle", kLiteral, string_data(u"Hi", Layout{0, nan, 30, 100})},
      {"an infinite width", kLiteral, string_data(u"Hi", Layout{0, 0, std::numeric_limits<float>::infinity(), 1})},
  };
  for (const Case& k : cases) {
    Canvas c;
    // The string format in slot 1 is there for the case whose font id is 1: the slot is filled,
    // but with the wrong kind of object.
    Plus p = with_font(plus::StringFormatObj{});
    p.draw_string(c, k.flags, Bytes(k.data));
    EXPECT_TRUE(c.items.empty()) << k.name;
    EXPECT_TRUE(c.stack.empty()) << k.name;
  }
}

// The cap has to apply before the length is checked against the data. The forged length of
// 0xFFFFFFFF would otherwise fail like the lengths above, while 32,768 units fit in the 40,000
// supplied. Zero width keeps the text on one line, so one item holds it all.
TEST(PlusDrawString, LengthIsCappedAt32768Units) {
  Canvas c;
  Plus p = with_font();
  std::vector<std::uint8_t> data = string_data(std::u16string(40'000, u'a'), Layout{0, 0, 0, 0});
  data[8] = 0xFF;
  data[9] = 0xFF;
  data[10] = 0xFF;
  data[11] = 0xFF;
  p.draw_string(c, kLiteral, Bytes(data));
  ASSERT_EQ(c.items.size(), 1u);
  EXPECT_EQ(text_at(c, 0).text.size(), 32'768u);
}

// ---- DrawDriverString. ----

std::vector<std::uint8_t> driver_data(std::vector<std::uint16_t> values, std::vector<Pt> positions,
                                      std::uint32_t options, std::optional<std::array<float, 6>> matrix = std::nullopt,
                                      std::uint32_t brush = kBlueArgb) {
  Le le;
  // The count comes from the values alone. Passing fewer positions than values therefore makes a
  // record that ends too early, which one of the failure cases uses.
  le.u32(brush).u32(options).u32(matrix ? 1 : 0).u32(static_cast<std::uint32_t>(values.size()));
  for (std::uint16_t v : values) le.u16(v);
  for (const Pt& pt : positions) le.f32(static_cast<float>(pt.x)).f32(static_cast<float>(pt.y));
  // The matrix is written last, after the positions, though its presence flag stands in the
  // header.
  if (matrix) {
    for (float m : *matrix) le.f32(m);
  }
  return le.data();
}

Plus with_family(const char* family) {
  Plus p;
  p.objects[0] = plus::Obj{plus::FontObj{family, 10, 0, 0}};
  return p;
}

TEST(PlusDrawDriverString, GlyphsOfKnownFamiliesWithAdvancesFromPositions) {
  Canvas c;
  Plus p = with_family("Times New Roman");
  const std::vector<std::uint8_t> data = driver_data({43, 72, 79}, {{10, 20}, {17, 21}, {22, 20}}, 0);
  p.draw_driver_string(c, kLiteral, Bytes(data));
  ASSERT_EQ(c.items.size(), 1u);
  const Text& t = text_at(c, 0);
  EXPECT_EQ(t.text, "Hel");
  // Each advance is the step in x to the next position: 17 - 10 = 7 and 22 - 17 = 5. The last
  // glyph has no next position and repeats the step before it. The differing y of the middle glyph
  // does not count.
  EXPECT_EQ(t.advances, (std::vector<float>{7, 5, 5}));
  EXPECT_EQ(t.origin, (Pt{10, 20}));
  EXPECT_EQ(t.v_align, VAlign::Baseline);
  EXPECT_EQ(t.h_align, HAlign::Left);
  EXPECT_FALSE(t.clip_rect.has_value());
  EXPECT_EQ(t.colour, kBlue);
  EXPECT_TRUE(c.stack.empty());
}

TEST(PlusDrawDriverString, OptionsAndFailures) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    const char* family;
    std::vector<std::uint8_t> data;
    std::optional<std::string> text;
    std::vector<float> advances;
  };
  // The options are bits: 1 takes the values as code units, so even Wingdings works, and 4 keeps
  // just the starting position and leaves the advances empty. 0xA sets 2 and 8, which change
  // nothing. A lone glyph has no step to measure and gets half of the em, 5. The step from -3e38
  // to 3e38 is 6e38, beyond the float maximum of about 3.4e38.
  const Case cases[] = {
      {"code units with CmapLookup", "Wingdings", driver_data({u'H', u'é'}, {{0, 0}, {6, 0}}, 1), "Hé", {6, 6}},
      {"realized advances are left to the Canvas", "Arial", driver_data({43, 72}, {{0, 0}, {6, 0}}, 4), "He", {}},
      {"one glyph advances half an em", "Arial", driver_data({43}, {{0, 0}}, 0), "H", {5}},
      {"vertical and subpixel options are ignored", "Arial", driver_data({43}, {{0, 0}}, 0xA), "H", {5}},
      {"a glyph index outside the list", "Arial", driver_data({43, 2}, {{0, 0}, {6, 0}}, 0), std::nullopt, {}},
      {"a family outside the list", "Wingdings", driver_data({43}, {{0, 0}}, 0), std::nullopt, {}},
      {"no glyphs", "Arial", driver_data({}, {}, 1), std::nullopt, {}},
      {"positions past the data", "Arial", driver_data({43, 72}, {{0, 0}}, 0), std::nullopt, {}},
      {"a non-finite position", "Arial", driver_data({43}, {{nan, 0}}, 0), std::nullopt, {}},
      {"a matrix past the data", "Arial",
       [] {
         std::vector<std::uint8_t> d = driver_data({43}, {{0, 0}}, 0, std::array<float, 6>{1, 0, 0, 1, 0, 0});
         d.pop_back();
         return d;
       }(),
       std::nullopt, {}},
      {"a non-finite matrix", "Arial", driver_data({43}, {{0, 0}}, 0, std::array<float, 6>{1, 0, 0, nan, 0, 0}),
       std::nullopt, {}},
      {"advances too wide for a float", "Arial", driver_data({43, 72}, {{-3e38, 0}, {3e38, 0}}, 0), std::nullopt, {}},
      {"no brush", "Arial", driver_data({43}, {{0, 0}}, 0, std::nullopt, 9), std::nullopt, {}},
  };
  for (const Case& k : cases) {
    Canvas c;
    Plus p = with_family(k.family);
    // The case is picked out by its name, so renaming it breaks the test: its brush value 9 would
    // then be read as a literal colour instead of an empty slot.
    const std::uint16_t flags = std::string(k.name) == "no brush" ? 0 : kLiteral;
    p.draw_driver_string(c, flags, Bytes(k.data));
    // An empty text in the table means that nothing may be drawn, and the advances of such a case
    // are not looked at.
    if (!k.text) {
      EXPECT_TRUE(c.items.empty()) << k.name;
      continue;
    }
    ASSERT_EQ(c.items.size(), 1u) << k.name;
    EXPECT_EQ(text_at(c, 0).text, *k.text) << k.name;
    EXPECT_EQ(text_at(c, 0).advances, k.advances) << k.name;
  }
  Canvas c;
  // A default Plus has no object in slot 0, so the literal colour and the valid glyph are not
  // enough to draw.
  Plus no_font;
  const std::vector<std::uint8_t> data = driver_data({43}, {{0, 0}}, 0);
  no_font.draw_driver_string(c, kLiteral, Bytes(data));
  EXPECT_TRUE(c.items.empty());
}

// The two transforms do not commute, so the origin shows their order. (10, 20) turns to (-20, 10)
// and then moves to (80, 10). With the world transform first it would be (110, 20) and end at
// (-20, 110).
TEST(PlusDrawDriverString, TheMatrixComesBeforeTheWorldTransform) {
  Canvas c;
  Plus p = with_family("Arial");
  p.world = plus::Matrix{1, 0, 0, 1, 100, 0};
  // A quarter turn: (x, y) goes to (-y, x), then 100 to the right.
  const std::vector<std::uint8_t> data =
      driver_data({43, 72}, {{10, 20}, {16, 20}}, 0, std::array<float, 6>{0, 1, -1, 0, 0, 0});
  p.draw_driver_string(c, kLiteral, Bytes(data));
  ASSERT_EQ(c.items.size(), 1u);
  const Text& t = text_at(c, 0);
  EXPECT_NEAR(t.origin.x, 80, 1e-9);
  EXPECT_NEAR(t.origin.y, 10, 1e-9);
  // The text direction turns along with the origin: the x axis (1, 0) becomes (0, 1), and the
  // world shift does not affect it.
  EXPECT_NEAR(t.x_axis.x, 0, 1e-9);
  EXPECT_NEAR(t.x_axis.y, 1, 1e-9);
}

}  // namespace plus_text_test
