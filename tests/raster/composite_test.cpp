// Layers composited with every operator and blend mode, against the
// compositing formulas written out here (not Cairo's).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "raster/context.h"

namespace sheetloom_raster {
namespace {

using C3 = std::array<double, 3>;

// Straight colour and alpha of one 8-bit premultiplied pixel.
struct Px {
  C3 c;
  double a;
};

Px unpremultiply(const std::array<std::uint8_t, 4>& p) {
  const double a = p[3] / 255.0;
  // A fully transparent pixel has no recoverable colour; returning zeros avoids 0 / 0, whose NaN
  // would spread through every formula that uses the colour.
  if (a == 0) return {{0, 0, 0}, 0};
  return {{p[0] / 255.0 / a, p[1] / 255.0 / a, p[2] / 255.0 / a}, a};
}

// One pixel of colour `c` drawn alone.
std::array<std::uint8_t, 4> drawn(const Color& c) {
  // Goes through the context's own painting and rendering, so the result carries the same 8-bit
  // rounding as the pixels under test.
  Context ctx(1, 1);
  ctx.set_paint(c);
  ctx.fill_rect({0, 0, 1, 1});
  std::array<std::uint8_t, 4> out{};
  ctx.render(out.data(), 4);
  return out;
}

double lum(const C3& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
// Pulls out-of-range channels towards the luminosity, which stays the same. For {1.2, 0.2, 0.2}, l
// is 0.5 and x is 1.2, so the first channel becomes 0.5 + 0.7 · 0.5 / 0.7 = 1 and the others about
// 0.286, whose luminosity is again 0.5. l, n and x are taken before the loop because it overwrites
// the channels.
C3 clip_color(C3 c) {
  const double l = lum(c), n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  for (double& v : c) {
    if (n < 0) v = l + (v - l) * l / (l - n);
    if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
  }
  return c;
}
// The weights in lum add up to 1, so adding d to each channel moves the luminosity by exactly d.
// That can push channels outside 0..1, hence the clip.
C3 set_lum(C3 c, double l) {
  const double d = l - lum(c);
  for (double& v : c) v += d;
  return clip_color(c);
}
double sat(const C3& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }
C3 set_sat(C3 c, double s) {
  std::array<int, 3> i{0, 1, 2};
  // Sorts the indices, not the channels, so the references below write each result back to its own
  // place in c.
  std::sort(i.begin(), i.end(), [&](int x, int y) { return c[std::size_t(x)] < c[std::size_t(y)]; });
  double &mn = c[std::size_t(i[0])], &md = c[std::size_t(i[1])], &mx = c[std::size_t(i[2])];
  if (mx > mn) {
    // The middle channel needs the old maximum and minimum, so it is set before either is
    // overwritten. {0.2, 0.5, 0.8} with s = 0.3 gives {0, 0.15, 0.3}. A grey has no spread to
    // scale and becomes all zero.
    md = (md - mn) * s / (mx - mn);
    mx = s;
  } else {
    md = mx = 0;
  }
  mn = 0;
  return c;
}

using Separable = std::function<double(double, double)>;  // B(cb, cs)
C3 per_channel(const Separable& f, const C3& b, const C3& s) { return {f(b[0], s[0]), f(b[1], s[1]), f(b[2], s[2])}; }

C3 blend(BlendMode m, const C3& b, const C3& s) {
  // Multiply by 2cs in the lower half, screen with 2cs - 1 in the upper; both give cb at cs = 0.5.
  // Overlay reuses it with the arguments swapped, so there the backdrop picks the branch.
  auto hard = [](double cb, double cs) { return cs <= 0.5 ? cb * 2 * cs : cb + (2 * cs - 1) - cb * (2 * cs - 1); };
  switch (m) {
    case BlendMode::multiply: return per_channel([](double cb, double cs) { return cb * cs; }, b, s);
    case BlendMode::screen: return per_channel([](double cb, double cs) { return cb + cs - cb * cs; }, b, s);
    case BlendMode::overlay: return per_channel([&](double cb, double cs) { return hard(cs, cb); }, b, s);
    case BlendMode::darken: return per_channel([](double cb, double cs) { return std::min(cb, cs); }, b, s);
    case BlendMode::lighten: return per_channel([](double cb, double cs) { return std::max(cb, cs); }, b, s);
    case BlendMode::color_dodge:
      // The order of the tests matters: a zero backdrop stays 0 even under a full source, and cs
      // >= 1 is caught before it would divide by zero. Colour burn below mirrors this with a full
      // backdrop and a zero source.
      return per_channel([](double cb, double cs) { return cb == 0 ? 0 : cs >= 1 ? 1 : std::min(1.0, cb / (1 - cs)); }, b, s);
    case BlendMode::color_burn:
      return per_channel([](double cb, double cs) { return cb >= 1 ? 1 : cs <= 0 ? 0 : 1 - std::min(1.0, (1 - cb) / cs); }, b, s);
    case BlendMode::hard_light: return per_channel(hard, b, s);
    case BlendMode::soft_light:
      return per_channel(
          [](double cb, double cs) {
            if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
            // The two pieces meet at cb = 0.25: ((4 - 12) · 0.25 + 4) · 0.25 = 0.5, which is also
            // the square root.
            const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
            return cb + (2 * cs - 1) * (d - cb);
          },
          b, s);
    case BlendMode::difference: return per_channel([](double cb, double cs) { return std::fabs(cb - cs); }, b, s);
    case BlendMode::exclusion: return per_channel([](double cb, double cs) { return cb + cs - 2 * cb * cs; }, b, s);
    // In these four modes the arguments decide which side gives what: set_sat keeps the hue of its
    // first argument, and set_lum keeps the hue of its first while taking the luminosity passed
    // second.
    case BlendMode::hue: return set_lum(set_sat(s, sat(b)), lum(b));
    case BlendMode::saturation: return set_lum(set_sat(b, sat(s)), lum(b));
    case BlendMode::color: return set_lum(s, lum(b));
    case BlendMode::luminosity: return set_lum(b, lum(s));
    default: return s;
  }
}

// The expected premultiplied result, 0..255 per channel.
std::array<double, 4> expected(BlendMode m, const Px& s, const Px& b) {
  const double as = s.a, ab = b.a;
  // Relies on the numeric order of BlendMode: values up to plus_lighter index the 13 factor pairs
  // directly, and the later ones go to blend(). Reordering the enum means reordering kF and kNames
  // too.
  if (m <= BlendMode::plus_lighter) {
    // co = cs·Fa + cb·Fb over premultiplied colours.
    static const std::array<std::function<std::array<double, 2>(double, double)>, 13> kF = {
        [](double, double) { return std::array<double, 2>{0, 0}; },
        [](double, double) { return std::array<double, 2>{1, 0}; },
        [](double, double) { return std::array<double, 2>{0, 1}; },
        [](double as_, double) { return std::array<double, 2>{1, 1 - as_}; },
        [](double, double ab_) { return std::array<double, 2>{1 - ab_, 1}; },
        [](double, double ab_) { return std::array<double, 2>{ab_, 0}; },
        [](double as_, double) { return std::array<double, 2>{0, as_}; },
        [](double, double ab_) { return std::array<double, 2>{1 - ab_, 0}; },
        [](double as_, double) { return std::array<double, 2>{0, 1 - as_}; },
        [](double as_, double ab_) { return std::array<double, 2>{ab_, 1 - as_}; },
        [](double as_, double ab_) { return std::array<double, 2>{1 - ab_, as_}; },
        [](double as_, double ab_) { return std::array<double, 2>{1 - ab_, 1 - as_}; },
        [](double, double) { return std::array<double, 2>{1, 1}; }};
    const auto f = kF[std::size_t(m)](as, ab);
    std::array<double, 4> out{};
    for (int i = 0; i < 3; ++i) out[std::size_t(i)] = s.c[std::size_t(i)] * as * f[0] + b.c[std::size_t(i)] * ab * f[1];
    out[3] = as * f[0] + ab * f[1];
    // The cap matters for plus_lighter, where alphas of 0.6 and 0.75 add up to 1.35.
    for (double& v : out) v = std::min(v, 1.0) * 255;
    return out;
  }
  const C3 mixed = blend(m, b.c, s.c);
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Three shares of the pixel: source alone, both overlapping (where the blended colour counts),
    // and backdrop alone. Alphas of 0.6 and 0.75 give 0.15, 0.45 and 0.3, which add up to the 0.9
    // that the alpha formula yields.
    out[i] = 255 * (as * (1 - ab) * s.c[i] + as * ab * std::clamp(mixed[i], 0.0, 1.0) + (1 - as) * ab * b.c[i]);
  }
  out[3] = 255 * (as + ab * (1 - as));
  return out;
}

// Used only in failure messages, indexed by the mode's numeric value.
const char* kNames[] = {"clear",         "copy",         "destination", "source_over", "destination_over",
                        "source_in",     "destination_in", "source_out", "destination_out", "source_atop",
                        "destination_atop", "xor",       "plus_lighter", "multiply",   "screen",
                        "overlay",       "darken",       "lighten",     "color_dodge", "color_burn",
                        "hard_light",    "soft_light",   "difference",  "exclusion",   "hue",
                        "saturation",    "color",        "luminosity"};

TEST(Composite, EveryOperatorAndBlendModeFollowsTheFormulas) {
  // The pairs cover both sides translucent, an opaque backdrop, and an opaque source over a
  // translucent backdrop.
  const std::array<std::pair<Color, Color>, 3> pairs = {{
      {{0.9f, 0.3f, 0.5f, 0.6f}, {0.2f, 0.6f, 0.8f, 0.75f}},
      {{0.3f, 0.7f, 0.2f, 0.5f}, {1.0f, 0.1f, 0.4f, 1.0f}},
      {{0.1f, 0.2f, 0.9f, 1.0f}, {0.7f, 0.7f, 0.3f, 0.4f}},
  }};
  for (int mode = 0; mode <= int(BlendMode::luminosity); ++mode) {
    for (const auto& [source, backdrop] : pairs) {
      // The formulas take the stored 8-bit values, as the compositing sees them.
      const Px s = unpremultiply(drawn(source)), b = unpremultiply(drawn(backdrop));
      Context ctx(2, 2);
      ctx.set_paint(backdrop);
      ctx.fill_rect({0, 0, 2, 2});
      LayerOptions layer;
      layer.blend = BlendMode(mode);
      // The backdrop is painted before the push, so popping the layer composites the source onto
      // it with the chosen mode.
      ctx.push_layer(layer);
      ctx.set_paint(source);
      ctx.fill_rect({0, 0, 2, 2});
      ctx.pop_layer();
      std::array<std::uint8_t, 16> out{};
      ASSERT_TRUE(ctx.render(out.data(), 8));
      const auto want = expected(BlendMode(mode), s, b);
      for (std::size_t ch = 0; ch < 4; ++ch) {
        // Allows one 8-bit step of rounding, plus a little for the doubles.
        EXPECT_NEAR(out[ch], want[ch], 1.01) << kNames[mode] << " channel " << ch << " source " << source.r;
      }
    }
  }
}

TEST(Composite, OpacityAndClipOfALayer) {
  Context ctx(4, 1);
  LayerOptions layer;
  layer.opacity = 0.5f;
  layer.clip = sheetloom_geom::rect_path({0, 0, 2, 1});
  ctx.push_layer(layer);
  ctx.set_paint(Color{1, 0, 0, 1});
  ctx.fill_rect({0, 0, 4, 1});
  ctx.pop_layer();
  std::array<std::uint8_t, 16> out{};
  ctx.render(out.data(), 16);
  EXPECT_NEAR(out[0], 128, 1);
  EXPECT_NEAR(out[3], 128, 1);
  EXPECT_EQ(out[8], 0);
  EXPECT_EQ(out[11], 0);
}

// A clipped layer's surface covers the clip's device box, a pixel more
// for its soft edge, rather than the whole context: a slide of thousands of
// small pictures, each in a layer clipped to its outline, would otherwise
// clear and composite a canvas for each. A blurred layer keeps what lies
// past its clip, which the blur spreads into it.
TEST(Composite, AClippedLayerHoldsItsClipsBox) {
  constexpr int kWidth = 4000, kHeight = 3000;
  const Path square = sheetloom_geom::rect_path({100, 100, 110, 110});
  struct Case {
    const char* name;
    std::optional<Path> clip;
    Affine transform;
    double blur;
    std::optional<Rect> bounds;
    Rect extent;  // exact, or for a blur the least it must cover
  };
  const Case cases[] = {
      {"clip", square, Affine{}, 0, std::nullopt, {99, 99, 111, 111}},
      {"clip scaled", square, Affine::scale(2, 2), 0, std::nullopt, {199, 199, 221, 221}},
      {"clip and bounds", square, Affine{}, 0, Rect{0, 0, 105, 105}, {99, 99, 105, 105}},
      {"no clip", std::nullopt, Affine{}, 0, std::nullopt, {0, 0, kWidth, kHeight}},
      {"clip and blur", square, Affine{}, 20, std::nullopt, {40, 40, 170, 170}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context ctx(kWidth, kHeight);
    ctx.set_transform(c.transform);
    LayerOptions layer;
    layer.clip = c.clip;
    layer.blur = c.blur;
    layer.bounds = c.bounds;
    ctx.push_layer(layer);
    const Rect got = ctx.layer_extent();
    if (c.blur > 0) {
      EXPECT_LE(got.x0, c.extent.x0);
      EXPECT_LE(got.y0, c.extent.y0);
      EXPECT_GE(got.x1, c.extent.x1);
      EXPECT_GE(got.y1, c.extent.y1);
    } else {
      EXPECT_EQ(got.x0, c.extent.x0);
      EXPECT_EQ(got.y0, c.extent.y0);
      EXPECT_EQ(got.x1, c.extent.x1);
      EXPECT_EQ(got.y1, c.extent.y1);
    }
    ctx.pop_layer();
  }

  // What the small layer holds lands where the whole-context layer put it.
  Context ctx(kWidth, kHeight);
  LayerOptions layer;
  layer.clip = square;
  ctx.push_layer(layer);
  ctx.set_paint(Color{1, 0, 0, 1});
  ctx.fill_rect({0, 0, kWidth, kHeight});
  ctx.pop_layer();
  std::vector<std::uint8_t> out(std::size_t{kWidth} * kHeight * 4);
  ASSERT_TRUE(ctx.render(out.data(), std::size_t{kWidth} * 4));
  const auto pixel = [&](int x, int y) { return &out[(std::size_t(y) * kWidth + std::size_t(x)) * 4]; };
  EXPECT_EQ(pixel(105, 105)[0], 255);
  EXPECT_EQ(pixel(105, 105)[3], 255);
  EXPECT_EQ(pixel(100, 100)[3], 255);
  EXPECT_EQ(pixel(99, 105)[3], 0);
  EXPECT_EQ(pixel(110, 105)[3], 0);
  EXPECT_EQ(pixel(2000, 1500)[3], 0);
}

TEST(Composite, AlphaAndLuminanceMasks) {
  for (const auto type : {MaskType::alpha, MaskType::luminance}) {
    Context ctx(2, 1);
    LayerOptions layer;
    layer.mask = type;
    ctx.push_layer(layer);
    ctx.set_paint(Color{0, 0, 1, 1});
    ctx.fill_rect({0, 0, 2, 1});
    // What is drawn from here to the pop forms the mask, not the content, and the single pop
    // closes both.
    ctx.start_mask();
    // Left pixel: opaque white; right: half-transparent pure blue.
    ctx.set_paint(Color{1, 1, 1, 1});
    ctx.fill_rect({0, 0, 1, 1});
    ctx.set_paint(Color{0, 0, 1, 0.5f});
    ctx.fill_rect({1, 0, 2, 1});
    ctx.pop_layer();
    std::array<std::uint8_t, 8> out{};
    ctx.render(out.data(), 8);
    EXPECT_EQ(out[3], 255);
    // Alpha mask keeps half; luminance mask keeps 0.0721 × 0.5 of it.
    EXPECT_NEAR(out[7], type == MaskType::alpha ? 128 : 9, 1);
  }
}

// A context blurs layers while their surfaces stay within its budget: a
// layer that would take it past is drawn unblurred, and a later one that
// fits is blurred again. A 96-pixel context may blur 2^24 pixels; a layer
// blurred by σ 500 without bounds is (96 + 3,000)² of them, so the second
// such layer does not fit.
TEST(Composite, BlurredLayersPastTheBudgetAreDrawnUnblurred) {
  constexpr int kSide = 96;
  Context ctx(kSide, kSide);
  const auto square_in_layer = [&](double blur, const Rect& square) {
    LayerOptions layer;
    layer.blur = float(blur);
    ctx.push_layer(layer);
    ctx.set_paint(Color{0, 0, 0, 1});
    ctx.fill_rect(square);
    ctx.pop_layer();
  };
  square_in_layer(4, {4, 4, 16, 16});
  square_in_layer(500, {0, 0, 0, 0});  // nothing drawn, nearly all of the budget taken
  // Checked between the two large layers, so the flag is shown to come from the second. One takes
  // 3,096² = 9,585,216 of 16,777,216 pixels; two would need 19,170,432.
  EXPECT_FALSE(ctx.blurs_dropped());
  square_in_layer(500, {40, 40, 56, 56});
  EXPECT_TRUE(ctx.blurs_dropped());
  square_in_layer(4, {78, 78, 92, 92});
  std::vector<std::uint8_t> out(std::size_t{kSide} * kSide * 4);
  ASSERT_TRUE(ctx.render(out.data(), std::size_t{kSide} * 4));
  const auto alpha = [&](int x, int y) { return out[(std::size_t(y) * kSide + std::size_t(x)) * 4 + 3]; };
  struct Seen {
    const char* what;
    int x, y;
    bool spread;  // a pixel outside the square that only a blur reaches
  };
  // Each probe lies just outside its square: x 18 is past the edge at 16, 57 past the edge at 56,
  // and 76 before the start at 78. The outer two are well within the 12-pixel reach of σ 4.
  const Seen seen[] = {{"first square, blurred", 18, 10, true},
                       {"square past the budget, sharp", 57, 48, false},
                       {"last square, within the budget again", 76, 85, true}};
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.what);
    if (s.spread) {
      EXPECT_GT(alpha(s.x, s.y), 0);
    } else {
      EXPECT_EQ(alpha(s.x, s.y), 0);
    }
  }
  EXPECT_EQ(alpha(48, 48), 255);  // the sharp square is whole
  // Near the centre of a 12-pixel square, σ 4 leaves roughly three quarters of the full alpha.
  EXPECT_LT(alpha(10, 10), 255);  // the blurred one is not
}

}  // namespace
}  // namespace sheetloom_raster
