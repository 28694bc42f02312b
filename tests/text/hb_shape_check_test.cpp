// Glyph positions held against HarfBuzz's own command-line shaper: on a
// one-line run every glyph sits at the running sum of hb-shape's advances
// (same font file, kerning and ligatures off as the layout asks for Latin
// text) scaled by size / units per em from the line's start, with hb-shape's
// glyph ids; on a justified line the extra room goes in equal shares after
// each space. Skipped where hb-shape is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "layout_fixture.h"
#include "support/peers.h"

namespace sheetloom_text::testing {
namespace hb_check {
namespace {

namespace fs = std::filesystem;

struct HbGlyph {
  std::uint32_t id = 0;
  std::size_t cluster = 0;  // byte offset; the texts here are ASCII
  double advance = 0;       // font units
};

// hb-shape's glyphs for `text` in the font file, with the features the
// layout uses for Latin text.
std::vector<HbGlyph> hb_shape(const fs::path& font, const std::string& text) {
  const fs::path input = fs::temp_directory_path() / ("hb_shape_check_" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream out(input, std::ios::binary);
    out << text;
  }
  const std::string command = "/usr/bin/hb-shape --features=-kern,-liga,-clig --output-format=json --no-glyph-names "
                              "--text-file='" + input.string() + "' '" + font.string() + "'";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> chunk{};
    while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), n);
    ::pclose(pipe);
  }
  fs::remove(input);
  std::vector<HbGlyph> glyphs;
  const std::regex entry(R"re(\{"g":(\d+),"cl":(\d+),"dx":(-?\d+),"dy":(-?\d+),"ax":(-?\d+),"ay":(-?\d+)\})re");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), entry); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    glyphs.push_back({static_cast<std::uint32_t>(std::stoul(m[1])), std::stoul(m[2]), std::stod(m[5])});
  }
  return glyphs;
}

// The glyphs of paragraph 0 whose characters lie in [first, end), in order.
std::vector<PlacedGlyph> glyphs_of(const TextLayout& laid, std::size_t first, std::size_t end) {
  std::vector<PlacedGlyph> out;
  for (const GlyphRun& run : laid.runs) {
    for (std::size_t i = 0; i < run.glyphs.size() && i < run.char_map.size(); ++i)
      if (run.para == 0 && run.char_map[i].index >= first && run.char_map[i].index < end) out.push_back(run.glyphs[i]);
  }
  return out;
}

// Run properties in `family` at `size` without kerning: the deck's default
// text style kerns from 12 pt, and hb-shape is asked for no kerning.
mtext::RunProps unkerned(const char* family, double size) {
  mtext::RunProps props = font(family, size);
  props.kerning = 0;
  return props;
}

struct Case {
  const char* family;
  const char* file;
  double size;
  const char* text;
};

const Case kCases[] = {
    {"Liberation Sans", "LiberationSans-Regular.ttf", 18, "Hello, world"},
    {"Liberation Sans", "LiberationSans-Regular.ttf", 11, "An official waffle affair"},
    {"Liberation Sans", "LiberationSans-Regular.ttf", 24, "AVATAR Wave To Tea"},
    {"Carlito", "Carlito-Regular.ttf", 12, "Office fluffy ff fi fl"},
    {"DejaVu Sans", "DejaVuSans.ttf", 14.5, "Typography: quick brown fox (1/2)"},
};

TEST(HbShapeCheck, one_line_glyphs_sit_at_hb_shape_advances) {
  HUB_NEED("hb-shape");
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.text);
    const auto theirs = hb_shape(fs::path(LAYOUT_FONT_DIR) / c.file, c.text);
    ASSERT_EQ(theirs.size(), std::string_view(c.text).size());  // one glyph a character with ligatures off
    LayoutDeck deck;
    const Rect box{30, 40, 2000, 400};
    const TextLayout laid = deck.lay_out(body({para({run(c.text, unkerned(c.family, c.size))})}), box);
    ASSERT_EQ(laid.lines.size(), 1u);
    ASSERT_FALSE(laid.runs.empty());
    ASSERT_TRUE(laid.runs.front().face);
    EXPECT_EQ(laid.runs.front().face->family, c.family);
    const double k = c.size / laid.runs.front().face->units_per_em;
    const LineInfo& line = laid.lines.front();
    EXPECT_DOUBLE_EQ(line.left, box.x0);
    const auto ours = glyphs_of(laid, 0, std::string_view(c.text).size());
    ASSERT_EQ(ours.size(), theirs.size());
    double pen = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i].id, theirs[i].id) << "glyph " << i;
      EXPECT_NEAR(ours[i].x, line.left + pen * k, 1e-6) << "glyph " << i;
      EXPECT_NEAR(ours[i].y, line.baseline, 1e-9) << "glyph " << i;
      pen += theirs[i].advance;
    }
    EXPECT_NEAR(line.right, line.left + pen * k, 1e-6);
  }
}

TEST(HbShapeCheck, a_justified_line_shares_its_extra_among_its_spaces) {
  HUB_NEED("hb-shape");
  const std::string text =
      "The quick brown fox jumps over the lazy dog while the small cat sleeps on a warm mat by the door.";
  const double width = 230;
  const double size = 16;
  mtext::ParaProps props;
  props.align = mtext::Align::Justify;
  LayoutDeck deck;
  const TextLayout laid = deck.lay_out(body({para({run(text, unkerned("Liberation Sans", size))}, props)}), Rect{0, 0, width, 400});
  ASSERT_GE(laid.lines.size(), 3u);
  const double k = size / laid.runs.front().face->units_per_em;
  // Every line but the paragraph's last one.
  for (std::size_t l = 0; l + 1 < laid.lines.size(); ++l) {
    SCOPED_TRACE("line " + std::to_string(l));
    const LineInfo& line = laid.lines[l];
    const std::string words = text.substr(line.cell_range.first, line.cell_range.end - line.cell_range.first);
    ASSERT_FALSE(words.ends_with(' '));
    const auto theirs = hb_shape(fs::path(LAYOUT_FONT_DIR) / "LiberationSans-Regular.ttf", words);
    ASSERT_EQ(theirs.size(), words.size());
    double natural = 0;
    for (const HbGlyph& g : theirs) natural += g.advance * k;
    const auto spaces = static_cast<double>(std::count(words.begin(), words.end(), ' '));
    ASSERT_GT(spaces, 0);
    const double share = (width - natural) / spaces;
    EXPECT_GT(share, 0);
    const auto ours = glyphs_of(laid, line.cell_range.first, line.cell_range.end);
    ASSERT_EQ(ours.size(), theirs.size());
    double pen = 0;
    int spaces_before = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i].id, theirs[i].id) << "glyph " << i;
      EXPECT_NEAR(ours[i].x, pen * k + spaces_before * share, 1e-6) << "glyph " << i;
      pen += theirs[i].advance;
      if (words[theirs[i].cluster] == ' ') ++spaces_before;
    }
    EXPECT_NEAR(line.right, width, 1e-6);
  }
  // The last line keeps its natural width.
  const LineInfo& last = laid.lines.back();
  const std::string tail = text.substr(last.cell_range.first, last.cell_range.end - last.cell_range.first);
  double natural = 0;
  for (const HbGlyph& g : hb_shape(fs::path(LAYOUT_FONT_DIR) / "LiberationSans-Regular.ttf", tail))
    natural += g.advance * k;
  EXPECT_NEAR(last.right - last.left, natural, 1e-6);
}

}  // namespace
}  // namespace hb_check
}  // namespace sheetloom_text::testing
