// Colour glyphs from paint graphs: solid and gradient brushes, transforms,
// clip boxes, composite modes, graphs that refer back to themselves or grow
// without end, deep nesting and the glyph's opacity. Expected colours come
// from the paint-graph rules (positions along each brush worked out here
// from the brush's own geometry) and the W3C compositing formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "colr_fixture.h"
#include "support/peers.h"

namespace {

using namespace colr_test;
using sheetloom_geom::Point;

constexpr double kPi = 3.14159265358979323846;
const Rgba kForeground = Rgba::opaque(20, 160, 60);

// The palette the font script writes, straight channels 0..1.
struct Straight {
  double r, g, b, a;
};
constexpr Straight kRed{1, 0, 0, 1};
constexpr Straight kBlue{0, 0, 1, 1};
constexpr Straight kGreen{0, 200 / 255.0, 100 / 255.0, 128 / 255.0};
constexpr Straight kOrange{1, 160 / 255.0, 40 / 255.0, 192 / 255.0};
constexpr Straight kYellow{1, 1, 0, 1};
constexpr Straight kNone{0, 0, 0, 0};

Px px(const Straight& c) { return premultiplied(c.r, c.g, c.b, c.a); }

// Red to blue at position t, after the extend mode has folded t into 0..1.
Px red_blue(double t) { return premultiplied(1 - t, 0, t, 1); }

class ColrPaint : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { face_ = face_of(font_bytes("colr1.ttf"), "Colr One"); }
  static void TearDownTestSuite() { face_.reset(); }

  static Canvas draw(char32_t c, double opacity = 1) {
    const std::uint32_t glyph = face_->glyph_for(c);
    EXPECT_NE(glyph, 0u) << std::hex << std::uint32_t(c);
    Canvas canvas = paint(*face_, glyph, kForeground, opacity);
    EXPECT_EQ(canvas.left_open, 0u);
    return canvas;
  }

  static inline sheetloom_fonts::FacePtr face_;
};

TEST_F(ColrPaint, SolidBrushesTakePaletteOrForegroundWithTheirAlpha) {
  const struct {
    char32_t glyph;
    Px want;
  } cases[] = {
      {0xE010, {128, 0, 0, 128}},  // red, alpha 0.5 → round(127.5) = 128
      // The foreground (index 0xFFFF), alpha halved.
      {0xE011, premultiplied(20 / 255.0, 160 / 255.0, 60 / 255.0, 128 / 255.0)},
      {0xE012, premultiplied(20 / 255.0, 160 / 255.0, 60 / 255.0, 1)},  // index past the palette
  };
  for (const auto& c : cases) {
    const Canvas canvas = draw(c.glyph);
    EXPECT_TRUE(canvas.painted);
    EXPECT_TRUE(near(canvas.at(500, 500), c.want, 1.5)) << std::hex << std::uint32_t(c.glyph);
    // Outside the glyph's square nothing is painted.
    EXPECT_TRUE(near(canvas.at(1100, 500), px(kNone), 0)) << std::hex << std::uint32_t(c.glyph);
  }
}

// Linear brushes given by p0, p1 and p2: a point P = p0 + t·(p1 − p0) +
// s·(p2 − p0) takes the colour line at t, whatever s is.
double linear_position(Point p0, Point p1, Point p2, Point p) {
  const double ax = p1.x - p0.x, ay = p1.y - p0.y, bx = p2.x - p0.x, by = p2.y - p0.y;
  const double det = ax * by - ay * bx;
  return ((p.x - p0.x) * by - (p.y - p0.y) * bx) / det;
}

double fold(double t, const std::string& extend) {
  if (extend == "pad") return std::clamp(t, 0.0, 1.0);
  const double f = t - std::floor(t);
  if (extend == "repeat") return f;
  return static_cast<long>(std::floor(t)) % 2 == 0 ? f : 1 - f;
}

TEST_F(ColrPaint, GradientBrushesFollowTheirGeometry) {
  using Position = std::function<double(Point)>;
  const auto linear = [](Point p0, Point p1, Point p2) {
    return Position([=](Point p) { return linear_position(p0, p1, p2, p); });
  };
  // Concentric circles: distance from the centre between the radii.
  const Position radial = [](Point p) { return (std::hypot(p.x - 500, p.y - 500) - 100) / 400; };
  // Counter-clockwise angle from +x over the sweep's range.
  const auto sweep = [](double from, double to) {
    return Position([=](Point p) {
      double deg = std::atan2(p.y - 500, p.x - 500) * 180 / kPi;
      if (deg < 0) deg += 360;
      return (deg - from) / (to - from);
    });
  };
  const struct {
    char32_t glyph;
    Position position;
    std::string extend;
    std::vector<Point> samples;
  } cases[] = {
      {0xE020, linear({100, 0}, {900, 0}, {100, 1000}), "pad", {{50, 500}, {300, 200}, {700, 800}, {950, 100}}},
      {0xE021, linear({0, 0}, {1000, 0}, {500, 1000}), "pad", {{300, 100}, {600, 300}, {900, 700}, {200, 900}}},
      {0xE022, linear({0, 0}, {250, 0}, {0, 1000}), "repeat", {{60, 500}, {310, 500}, {410, 200}, {880, 800}}},
      {0xE023, linear({0, 0}, {250, 0}, {0, 1000}), "reflect", {{60, 500}, {310, 500}, {410, 200}, {880, 800}}},
      {0xE024, radial, "pad", {{520, 510}, {800, 500}, {500, 700}, {650, 350}, {960, 960}}},
      {0xE025, sweep(0, 360), "pad", {{712, 712}, {288, 712}, {288, 288}, {712, 288}, {800, 560}}},
      {0xE026, sweep(90, 270), "pad", {{712, 712}, {200, 500}, {350, 750}, {712, 288}, {300, 250}}},
  };
  for (const auto& c : cases) {
    const Canvas canvas = draw(c.glyph);
    ASSERT_TRUE(canvas.painted);
    for (const Point& s : c.samples) {
      const Point at = Canvas::centre(s.x, s.y);
      const double t = fold(c.position(at), c.extend);
      EXPECT_TRUE(near(canvas.at(s.x, s.y), red_blue(t), 4))
          << std::hex << std::uint32_t(c.glyph) << std::dec << " at " << s.x << ", " << s.y << " t " << t;
    }
  }
}

TEST_F(ColrPaint, TransformsMoveTheGlyphAndItsBrush) {
  const double t30 = std::tan(30 * kPi / 180);
  const double t20 = std::tan(20 * kPi / 180);
  const double c45 = std::cos(kPi / 4);
  const auto around = [](Affine m, double cx, double cy) {
    return Affine::translate(cx, cy) * m * Affine::translate(-cx, -cy);
  };
  // Each transform in the design space (y up, angles counter-clockwise).
  const struct {
    char32_t glyph;
    Affine m;
  } cases[] = {
      {0xE030, Affine::translate(500, 300)},
      {0xE031, Affine::scale(1.5, 1.75)},
      {0xE032, around(Affine::scale(1.5, 0.5), 200, 200)},
      {0xE033, {c45, c45, -c45, c45, 0, 0}},
      {0xE034, around({0, 1, -1, 0, 0, 0}, 200, 0)},
      // A skew of the x axis by 30° leans the y axis to the left.
      {0xE035, {1, 0, -t30, 1, 0, 0}},
      {0xE036, around({1, t20, 0, 1, 0, 0}, 100, 100)},
      {0xE037, {1.5, 0.5, -0.5, 1, 400, 200}},
  };
  for (const auto& c : cases) {
    const Canvas canvas = draw(c.glyph);
    ASSERT_TRUE(canvas.painted);
    const Affine inverse = *c.m.inverse();
    int inside = 0;
    // Every grid point whose preimage lies clearly inside or outside the
    // 200-unit square.
    for (double y = -250; y <= 1250; y += 25) {
      for (double x = -250; x <= 1250; x += 25) {
        const Point q = inverse.apply(Canvas::centre(x, y));
        const double margin = std::min({q.x, q.y, 200 - q.x, 200 - q.y});
        if (std::fabs(margin) < 25) continue;
        const bool in = margin > 0;
        inside += in;
        EXPECT_TRUE(near(canvas.at(x, y), px(in ? kRed : kNone), 0))
            << std::hex << std::uint32_t(c.glyph) << std::dec << " at " << x << ", " << y;
      }
    }
    EXPECT_GT(inside, 3) << std::hex << std::uint32_t(c.glyph);
  }
  // A translated gradient brush moves with its glyph: 0 at x = 300, 1 at 500.
  const Canvas moved = draw(0xE038);
  for (double x : {330.0, 400.0, 470.0}) {
    const double t = (Canvas::centre(x, 100).x - 300) / 200;
    EXPECT_TRUE(near(moved.at(x, 100), red_blue(t), 4)) << x;
  }
}

TEST_F(ColrPaint, ClipBoxBoundsWhatTheGraphPaints) {
  const Canvas canvas = draw(0xE040);
  ASSERT_TRUE(canvas.painted);
  EXPECT_TRUE(near(canvas.at(400, 350), px(kBlue), 0));
  EXPECT_TRUE(near(canvas.at(250, 450), px(kBlue), 0));
  for (Point p : {Point{100, 100}, Point{800, 800}, Point{400, 600}, Point{650, 350}, Point{400, 150}})
    EXPECT_TRUE(near(canvas.at(p.x, p.y), px(kNone), 0)) << p.x << ", " << p.y;
}

// The W3C compositing of source s over backdrop b (premultiplied results).
Px composite(int mode, const Straight& s, const Straight& b) {
  const double as = s.a, ab = b.a;
  const std::array<double, 3> cs{s.r, s.g, s.b}, cb{b.r, b.g, b.b};
  if (mode <= 12) {
    // Porter-Duff: Fa, Fb per operator.
    const std::array<std::array<double, 2>, 13> f = {{{0, 0}, {1, 0}, {0, 1}, {1, 1 - as}, {1 - ab, 1},
                                                      {ab, 0}, {0, as}, {1 - ab, 0}, {0, 1 - as}, {ab, 1 - as},
                                                      {1 - ab, as}, {1 - ab, 1 - as}, {1, 1}}};
    const double fa = f[mode][0], fb = f[mode][1];
    Px out;
    for (int i = 0; i < 3; ++i) out[i] = std::min(1.0, as * cs[i] * fa + ab * cb[i] * fb) * 255;
    out[3] = std::min(1.0, as * fa + ab * fb) * 255;
    return out;
  }
  const auto lum = [](std::array<double, 3> c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; };
  const auto clip_color = [&](std::array<double, 3> c) {
    const double l = lum(c), n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
      if (n < 0) v = l + (v - l) * l / (l - n);
      if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
  };
  const auto set_lum = [&](std::array<double, 3> c, double l) {
    const double d = l - lum(c);
    for (double& v : c) v += d;
    return clip_color(c);
  };
  const auto sat = [](std::array<double, 3> c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); };
  const auto set_sat = [](std::array<double, 3> c, double sv) {
    std::array<int, 3> idx{0, 1, 2};
    std::sort(idx.begin(), idx.end(), [&](int a, int b) { return c[a] < c[b]; });
    std::array<double, 3> out{0, 0, 0};
    const double mn = c[idx[0]], md = c[idx[1]], mx = c[idx[2]];
    if (mx > mn) {
      out[idx[1]] = (md - mn) * sv / (mx - mn);
      out[idx[2]] = sv;
    }
    return out;
  };
  const auto separable = [&](double b, double s) {
    const auto multiply = [](double b, double s) { return b * s; };
    const auto screen = [](double b, double s) { return b + s - b * s; };
    const auto hard = [&](double b, double s) { return s <= 0.5 ? multiply(b, 2 * s) : screen(b, 2 * s - 1); };
    switch (mode) {
      case 13: return screen(b, s);
      case 14: return hard(s, b);  // overlay is hard light with the layers swapped
      case 15: return std::min(b, s);
      case 16: return std::max(b, s);
      case 17: return b == 0 ? 0.0 : s >= 1 ? 1.0 : std::min(1.0, b / (1 - s));
      case 18: return b >= 1 ? 1.0 : s <= 0 ? 0.0 : 1 - std::min(1.0, (1 - b) / s);
      case 19: return hard(b, s);
      case 20: {
        if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
        const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
        return b + (2 * s - 1) * (d - b);
      }
      case 21: return std::fabs(b - s);
      case 22: return b + s - 2 * b * s;
      default: return multiply(b, s);  // 23
    }
  };
  std::array<double, 3> mixed;
  switch (mode) {
    case 24: mixed = set_lum(set_sat(cs, sat(cb)), lum(cb)); break;
    case 25: mixed = set_lum(set_sat(cb, sat(cs)), lum(cb)); break;
    case 26: mixed = set_lum(cs, lum(cb)); break;
    case 27: mixed = set_lum(cb, lum(cs)); break;
    default:
      for (int i = 0; i < 3; ++i) mixed[i] = separable(cb[i], cs[i]);
  }
  Px out;
  for (int i = 0; i < 3; ++i)
    out[i] = (as * (1 - ab) * cs[i] + as * ab * mixed[i] + (1 - as) * ab * cb[i]) * 255;
  out[3] = (as + ab * (1 - as)) * 255;
  return out;
}

TEST_F(ColrPaint, CompositeModesFollowTheCompositingFormulas) {
  // Orange source over x 400..1000, green backdrop over x 0..600.
  for (int mode = 0; mode <= 27; ++mode) {
    const Canvas canvas = draw(0xE100 + mode);
    ASSERT_TRUE(canvas.painted) << mode;
    EXPECT_TRUE(near(canvas.at(200, 500), composite(mode, kNone, kGreen), 3)) << "backdrop only, mode " << mode;
    EXPECT_TRUE(near(canvas.at(500, 500), composite(mode, kOrange, kGreen), 3)) << "both, mode " << mode;
    EXPECT_TRUE(near(canvas.at(800, 500), composite(mode, kOrange, kNone), 3)) << "source only, mode " << mode;
  }
}

TEST_F(ColrPaint, GraphsThatReferBackToThemselvesSkipTheLoopAndPaintTheRest) {
  const struct {
    char32_t glyph;
    Straight small, corner, band;
  } cases[] = {
      {0xE200, kRed, kNone, kBlue},     // a glyph that paints itself
      {0xE201, kRed, kNone, kBlue},     // two glyphs that paint each other
      {0xE203, kNone, kYellow, kBlue},  // a layer list holding itself in place of its first layer
  };
  for (const auto& c : cases) {
    const Canvas canvas = draw(c.glyph);
    EXPECT_TRUE(canvas.painted) << std::hex << std::uint32_t(c.glyph);
    EXPECT_TRUE(near(canvas.at(100, 100), px(c.small), 0)) << std::hex << std::uint32_t(c.glyph);
    EXPECT_TRUE(near(canvas.at(250, 750), px(c.corner), 0)) << std::hex << std::uint32_t(c.glyph);
    EXPECT_TRUE(near(canvas.at(500, 500), px(c.band), 0)) << std::hex << std::uint32_t(c.glyph);
  }
}

TEST_F(ColrPaint, GraphGrowingPastTheLimitFailsAndSmallerOnesPaint) {
  // 16 levels, each painting the next glyph twice: 2^16 paths.
  const Canvas grown = draw(0xE300);
  EXPECT_FALSE(grown.painted);
  // 8 levels: a few hundred paints.
  const Canvas small = draw(0xE308);
  EXPECT_TRUE(small.painted);
  EXPECT_TRUE(near(small.at(100, 100), px(kRed), 0));
}

TEST_F(ColrPaint, ClipsDeeperThanTheStackAreIgnoredButFillsStillDraw) {
  // 64 clips to the whole square, then 6 to the small square inside them.
  const Canvas canvas = draw(0xE400);
  EXPECT_TRUE(canvas.painted);
  EXPECT_TRUE(near(canvas.at(100, 100), px(kBlue), 0));
  EXPECT_TRUE(near(canvas.at(700, 700), px(kBlue), 0));
  EXPECT_TRUE(near(canvas.at(1100, 700), px(kNone), 0));
}

TEST_F(ColrPaint, OpacityScalesTheWholeGlyphAndStopsAtOne) {
  const struct {
    double opacity;
    Px want;
  } cases[] = {
      {0.5, {127.5, 0, 0, 127.5}},
      {1, px(kRed)},
      {2.5, px(kRed)},
      {0, px(kNone)},
      {std::nan(""), px(kNone)},
  };
  for (const auto& c : cases) {
    const Canvas canvas = draw(0xE030, c.opacity);
    EXPECT_TRUE(canvas.painted);
    EXPECT_TRUE(near(canvas.at(600, 400), c.want, 1)) << c.opacity;
  }
}

TEST_F(ColrPaint, GlyphsWithoutColourReportItAndPaintNothing) {
  // The plain square, and a glyph id past the font.
  for (std::uint32_t glyph : {1u, 500u, 0x10000u}) {
    const Canvas canvas = paint(*face_, glyph, kForeground);
    EXPECT_FALSE(canvas.painted) << glyph;
    EXPECT_TRUE(canvas.blank()) << glyph;
  }
  // A face with no colour tables at all.
  const Canvas plain = paint(*sheetloom_fonts::last_resort_face(), 36, kForeground);
  EXPECT_FALSE(plain.painted);
  EXPECT_TRUE(plain.blank());
}

TEST_F(ColrPaint, BitmapColourFontsAreLeftToTheCaller) {
  // Colour emoji as embedded bitmaps: a colour font, but no layer list or
  // paint graph, so the caller draws the glyph its own way.
  const std::vector<std::uint8_t> bytes = file_bytes("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
  HUB_NEED("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
  const auto emoji = face_of(bytes, "Noto Color Emoji");
  ASSERT_TRUE(emoji);
  ASSERT_TRUE(emoji->is_color());
  const std::uint32_t glyph = emoji->glyph_for(U'\U0001F600');
  ASSERT_NE(glyph, 0u);
  const Canvas canvas = paint(*emoji, glyph, kForeground);
  EXPECT_FALSE(canvas.painted);
  EXPECT_TRUE(canvas.blank());
}

}  // namespace
