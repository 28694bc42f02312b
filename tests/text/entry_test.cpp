// The layout's entry points: which autofit settings shrink text and by how
// much, the bound on the shrink search, and the height a body needs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout_checks.h"
#include "layout_fixture.h"
#include "model/resolve.h"
#include "text/entry.h"
#include "text/lines.h"

namespace sheetloom_text::testing {
namespace entry {
namespace {

using mtext::Autofit;

// `words` repetitions of a short word, one paragraph.
std::string words(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += i ? " word" : "word";
  return text;
}

Autofit normal(std::optional<double> font_scale, double reduction = 0) {
  Autofit::Normal n;
  n.font_scale = font_scale;
  n.line_spacing_reduction = reduction;
  return Autofit{n};
}

mtext::BodyProps with_autofit(std::optional<Autofit> autofit) {
  mtext::BodyProps props = flush_body();
  props.autofit = std::move(autofit);
  return props;
}

// What one call of `layout` made, and how many single-scale layouts it took.
struct Laid {
  TextLayout layout;
  std::uint64_t layouts = 0;
};

Laid lay_out(LayoutDeck& deck, mtext::TextBody b, Rect box, bool measure_only = false) {
  deck.shape().text = std::move(b);
  LayoutOptions opts = options(box);
  opts.measure_only = measure_only;
  const std::uint64_t before = scaled_layouts_on_thread();
  TextLayout laid = layout(deck.ctx(), deck.shape(), *deck.shape().text, opts);
  return {std::move(laid), scaled_layouts_on_thread() - before};
}

constexpr Rect kBox{0, 0, 200, 100};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(LayoutEntry, autofit_settings_choose_the_scale_and_reduction) {
  struct Case {
    const char* name;
    std::optional<Autofit> autofit;
    int word_count;
    bool measure_only;
    double scale;
    double reduction;
    std::uint64_t layouts;
    bool overflow;
  };
  const Case cases[] = {
      {"noAutofit overflowing", Autofit{Autofit::No{}}, 60, false, 1, 0, 1, true},
      {"spAutoFit overflowing", Autofit{Autofit::Shape{}}, 60, false, 1, 0, 1, true},
      {"bare normAutofit overflowing", normal(std::nullopt), 60, false, 1, 0, 1, true},
      {"bare normAutofit keeps its reduction", normal(std::nullopt, 0.1), 60, false, 1, 0.1, 1, true},
      {"stored 62.5 % and 20 %", normal(0.625, 0.2), 200, false, 0.625, 0.2, 1, true},
      {"reduction above 20 % is held to it", normal(0.625, 0.9), 200, false, 0.625, 0.2, 1, true},
      {"scale below 10 % is held to it", normal(0.02, 0), 3, false, 0.1, 0, 1, false},
      {"full size that fits", normal(1.0), 3, false, 1, 0, 1, false},
      {"full size with a reduction is not searched", normal(1.0, 0.1), 60, false, 1, 0.1, 1, true},
      {"measuring ignores a stored scale", normal(0.5, 0.2), 60, true, 1, 0, 1, true},
      {"measuring never searches", normal(1.0), 60, true, 1, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutDeck deck;
    const Laid laid = lay_out(deck, body({para(words(c.word_count))}, with_autofit(c.autofit)), kBox, c.measure_only);
    EXPECT_DOUBLE_EQ(laid.layout.scale, c.scale);
    EXPECT_DOUBLE_EQ(laid.layout.spacing_reduction, c.reduction);
    EXPECT_EQ(laid.layouts, c.layouts);
    EXPECT_EQ(laid.layout.overflow, c.overflow);
    // The scale reaches the glyphs: every run is 18 pt times it.
    ASSERT_FALSE(laid.layout.runs.empty());
    for (const GlyphRun& run : laid.layout.runs) EXPECT_NEAR(run.size, 18 * c.scale, 1e-9);
  }
}

// The largest scale the twelve halvings reach is the result: it fits, its
// reduction follows from it, and the next step up overflows.
TEST(LayoutEntry, shrink_search_finds_the_largest_scale_that_fits) {
  struct Case {
    const char* name;
    std::optional<double> stored;
    int word_count;
    double lowest;  // the scale found is above this
  };
  // 24 words overflow a little: the scale stays above 75 %, where the
  // reduction is below its cap.
  const Case cases[] = {{"stored scale 100 %", 1.0, 60, 0.1}, {"stored scale not finite", kNaN, 60, 0.1},
                        {"a little too much text", 1.0, 24, 0.75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutDeck deck;
    const auto b = body({para(words(c.word_count))}, with_autofit(normal(c.stored)));
    const Laid laid = lay_out(deck, b, kBox);
    EXPECT_EQ(laid.layouts, 14u);
    EXPECT_FALSE(laid.layout.overflow);
    const double scale = laid.layout.scale;
    EXPECT_GT(scale, c.lowest);
    EXPECT_LT(scale, 1);
    EXPECT_DOUBLE_EQ(laid.layout.spacing_reduction, std::min((1 - scale) * 0.8, 0.2));
    // Every tried scale is 0.1 + k × 0.9 / 4096.
    const double step = 0.9 / 4096;
    const double k = (scale - 0.1) / step;
    EXPECT_NEAR(k, std::round(k), 1e-6);
    for (const GlyphRun& run : laid.layout.runs) EXPECT_NEAR(run.size, 18 * scale, 1e-9);

    const double above = scale + step;
    const auto props = model::resolve::body(deck.ctx(), deck.shape());
    const TextLayout up = layout_scaled(deck.ctx(), deck.shape(), deck.shape().text->paragraphs, props, options(kBox),
                                        above, std::min((1 - above) * 0.8, 0.2));
    EXPECT_TRUE(up.overflow) << "scale " << above << " fits too";
  }
}

TEST(LayoutEntry, text_that_overflows_even_at_the_smallest_scale_keeps_that_layout) {
  LayoutDeck deck;
  const Laid laid = lay_out(deck, body({para(words(400))}, with_autofit(normal(1.0))), Rect{0, 0, 40, 10});
  EXPECT_EQ(laid.layouts, 2u);
  EXPECT_TRUE(laid.layout.overflow);
  EXPECT_DOUBLE_EQ(laid.layout.scale, 0.1);
  EXPECT_DOUBLE_EQ(laid.layout.spacing_reduction, 0.2);
  for (const GlyphRun& run : laid.layout.runs) EXPECT_NEAR(run.size, 1.8, 1e-9);
}

// The characters laid out, paragraph by paragraph.
std::vector<std::size_t> laid_chars(const TextLayout& laid) {
  std::vector<std::size_t> chars;
  for (const auto& starts : laid.grapheme_starts) chars.push_back(starts.size());
  return chars;
}

std::string repeated(std::string_view piece, std::size_t n) {
  std::string text;
  text.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) text += piece;
  return text;
}

// A body laid out up to kMaxLaidOutBytes, each paragraph's end counting one:
// the paragraph that passes it is cut at a character's start and the ones
// after it are left out.
TEST(LayoutEntry, text_past_the_layout_budget_is_left_out) {
  constexpr std::size_t kMax = kMaxLaidOutBytes;
  struct Case {
    const char* name;
    std::vector<mtext::Paragraph> paragraphs;
    std::vector<std::size_t> chars;
  };
  const std::string third = repeated("a", kMax / 3);
  const Case cases[] = {
      {"within it, whole", {para(repeated("a", 1000)), para("b")}, {1000, 1}},
      // 99,999 bytes of room after the paragraph's end: 49,999 whole "é".
      {"one paragraph of two-byte characters", {para(repeated("\xC3\xA9", kMax / 2 + 10))}, {kMax / 2 - 1}},
      {"the third paragraph cut, the fourth left out",
       {para(third), para(third), para(third), para(third)},
       {kMax / 3, kMax / 3, kMax - 2 * (kMax / 3 + 1) - 1}},
      // A field is laid out whole or not at all.
      {"a field that does not fit",
       {para({run(repeated("a", kMax - 10)), field("slidenum", "123456789012"), run("tail")})},
       {kMax - 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutDeck deck;
    const Laid laid = lay_out(deck, body(c.paragraphs), Rect{0, 0, 100000, 100000});
    EXPECT_EQ(laid_chars(laid.layout), c.chars);
  }
}

// An allowance spends what each layout made while it lived laid out, once a
// font scale tried: a body begun within it is laid out as far as it reaches,
// later ones not at all, and an allowance inside another leaves the outer one
// in force.
TEST(LayoutEntry, an_allowance_bounds_the_layouts_made_while_it_lives) {
  LayoutDeck deck;
  const auto plain = [](std::size_t n) { return body({para(repeated("a", n))}); };
  {
    const LayoutAllowance allowance(1000);
    EXPECT_EQ(laid_chars(lay_out(deck, plain(600), kBox).layout), std::vector<std::size_t>{600});
    EXPECT_FALSE(allowance.cut());
    // 399 bytes left, the paragraph's end among them.
    EXPECT_EQ(laid_chars(lay_out(deck, plain(600), kBox).layout), std::vector<std::size_t>{398});
    EXPECT_TRUE(allowance.cut());
    const Laid none = lay_out(deck, plain(600), kBox);
    EXPECT_TRUE(none.layout.lines.empty());
    EXPECT_TRUE(none.layout.runs.empty());
  }
  {
    const LayoutAllowance outer(1000);
    const LayoutAllowance inner(1'000'000);
    EXPECT_EQ(laid_chars(lay_out(deck, plain(2000), kBox).layout), std::vector<std::size_t>{999});
    EXPECT_TRUE(inner.cut());
  }
  {
    // Fourteen scales of 100 bytes spend 1,400: nothing is left for the next body.
    const LayoutAllowance allowance(1000);
    const Laid searched = lay_out(deck, body({para(words(20))}, with_autofit(normal(1.0))), Rect{0, 0, 60, 20});
    EXPECT_EQ(searched.layouts, 14u);
    EXPECT_EQ(laid_chars(searched.layout), std::vector<std::size_t>{99});
    EXPECT_FALSE(allowance.cut());
    EXPECT_TRUE(laid_chars(lay_out(deck, plain(10), kBox).layout).empty());
  }
  // With no allowance living, a body is held to kMaxLaidOutBytes alone.
  EXPECT_EQ(laid_chars(lay_out(deck, plain(5000), kBox).layout), std::vector<std::size_t>{5000});
}

TEST(LayoutEntry, a_body_without_paragraphs_has_no_lines) {
  LayoutDeck deck;
  const Laid laid = lay_out(deck, body({}, with_autofit(normal(1.0))), kBox);
  EXPECT_TRUE(laid.layout.lines.empty());
  EXPECT_TRUE(laid.layout.runs.empty());
  EXPECT_DOUBLE_EQ(laid.layout.height, 0);
  EXPECT_FALSE(laid.layout.overflow);
  EXPECT_EQ(laid.layouts, 1u);
}

TEST(LayoutEntry, a_box_that_is_not_finite_gives_finite_results) {
  const double inf = std::numeric_limits<double>::infinity();
  const Rect boxes[] = {{kNaN, 0, 200, 100}, {0, 0, inf, 100}, {-inf, kNaN, inf, -inf}, {kNaN, kNaN, kNaN, kNaN}};
  for (const Rect& box : boxes) {
    LayoutDeck deck;
    const Laid laid = lay_out(deck, body({para(words(30))}, with_autofit(normal(1.0))), box);
    EXPECT_EQ(first_non_finite(laid.layout), "") << box.x0 << " " << box.y0 << " " << box.x1 << " " << box.y1;
    EXPECT_LE(laid.layouts, 14u);
  }
}

// The height a body needs: the text's height at full size plus the top and
// bottom insets (3.6 each when the body leaves them unset).
TEST(LayoutEntry, fit_height_adds_the_insets_to_the_text_at_full_size) {
  struct Case {
    const char* name;
    std::optional<double> top;
    std::optional<double> bottom;
    std::optional<Autofit> autofit;
    int word_count;
    double insets;
  };
  const Case cases[] = {
      {"insets unset", std::nullopt, std::nullopt, Autofit{Autofit::No{}}, 30, 7.2},
      {"insets 10 and 20", 10.0, 20.0, Autofit{Autofit::No{}}, 30, 30},
      {"one inset unset", 5.0, std::nullopt, Autofit{Autofit::No{}}, 30, 8.6},
      {"a stored scale is not applied", std::nullopt, std::nullopt, normal(0.5, 0.2), 30, 7.2},
      {"no search either", std::nullopt, std::nullopt, normal(1.0), 300, 7.2},
      {"an empty paragraph", std::nullopt, std::nullopt, Autofit{Autofit::No{}}, 0, 7.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutDeck deck;
    mtext::BodyProps props = with_autofit(c.autofit);
    props.inset_top = c.top;
    props.inset_bottom = c.bottom;
    const Rect box{0, 0, 200, 50};
    deck.shape().text = body({para(words(c.word_count))}, props);
    const std::uint64_t before = scaled_layouts_on_thread();
    const double height = fit_height(deck.ctx(), deck.shape(), *deck.shape().text, box, &no_fields());
    EXPECT_EQ(scaled_layouts_on_thread() - before, 1u);

    // The same body without autofit, laid out plainly at full size.
    mtext::BodyProps plain = props;
    plain.autofit = Autofit{Autofit::No{}};
    const Laid full = lay_out(deck, body({para(words(c.word_count))}, plain), box);
    EXPECT_DOUBLE_EQ(full.layout.scale, 1);
    if (c.word_count) {
      EXPECT_GT(full.layout.height, 0);
    }
    EXPECT_NEAR(height, full.layout.height + c.insets, 1e-9);
  }
}

// Only vertical text reads the box's height: its box is turned, so the
// height is the width its lines wrap in.
TEST(LayoutEntry, fit_height_reads_the_box_height_only_for_vertical_text) {
  for (const bool vertical : {false, true}) {
    SCOPED_TRACE(vertical ? "eaVert" : "horz");
    LayoutDeck deck;
    mtext::BodyProps props = flush_body();
    if (vertical) props.direction = mtext::TextDir::EaVert;
    deck.shape().text = body({para(words(40))}, props);
    const double low = fit_height(deck.ctx(), deck.shape(), *deck.shape().text, Rect{0, 0, 300, 60}, &no_fields());
    const double tall = fit_height(deck.ctx(), deck.shape(), *deck.shape().text, Rect{0, 0, 300, 600}, &no_fields());
    if (vertical) {
      EXPECT_GT(low, tall);  // narrower lines, more of them
    } else {
      EXPECT_DOUBLE_EQ(low, tall);
    }
  }
}

}  // namespace
}  // namespace entry
}  // namespace sheetloom_text::testing
