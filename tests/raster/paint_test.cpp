// Gradients and image paints sampled at chosen pixels, strokes, and hostile
// drawing values that must skip their step and leave the context usable.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "raster/context.h"

namespace sheetloom_raster {
namespace {

struct Canvas {
  int w;
  int h;
  std::vector<std::uint8_t> px;
  std::array<int, 4> at(int x, int y) const {
    const std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

Canvas rendered(Context& ctx) {
  Canvas c{ctx.width(), ctx.height(), std::vector<std::uint8_t>(std::size_t(ctx.width()) * ctx.height() * 4)};
  EXPECT_TRUE(ctx.render(c.px.data(), std::size_t(c.w) * 4));
  return c;
}

std::vector<Stop> black_to_red() { return {{0, {0, 0, 0, 1}}, {1, {1, 0, 0, 1}}}; }

TEST(Paint, GradientsSampleAtChosenPixels) {
  {
    // Linear from x 0 to 100, pad: red rises with x and stays full beyond.
    Context ctx(200, 1);
    ctx.set_paint(LinearGradient{{0, 0}, {100, 0}, black_to_red(), Extend::pad});
    ctx.fill_rect({0, 0, 200, 1});
    const auto c = rendered(ctx);
    EXPECT_NEAR(c.at(49, 0)[0], 127, 2);
    EXPECT_EQ(c.at(150, 0)[0], 255);
    EXPECT_EQ(c.at(150, 0)[3], 255);
  }
  {
    // The same repeated and reflected at x 125 (offset 1.25).
    for (const auto& [ext, want] : {std::pair{Extend::repeat, 64}, std::pair{Extend::reflect, 191}}) {
      Context ctx(200, 1);
      ctx.set_paint(LinearGradient{{0, 0}, {100, 0}, black_to_red(), ext});
      ctx.fill_rect({0, 0, 200, 1});
      EXPECT_NEAR(rendered(ctx).at(124, 0)[0], want, 3);
    }
  }
  {
    // Radial around (50, 50) from radius 0 to 40: the red at distance 20 is half.
    Context ctx(100, 100);
    ctx.set_paint(RadialGradient{{50, 50}, 0, {50, 50}, 40, black_to_red(), Extend::pad});
    ctx.fill_rect({0, 0, 100, 100});
    const auto c = rendered(ctx);
    EXPECT_NEAR(c.at(69, 49)[0], 127, 4);
    EXPECT_LE(c.at(50, 50)[0], 8);
    EXPECT_EQ(c.at(5, 5)[0], 255);
  }
  {
    // Sweep around (50, 50) over the full turn: a quarter turn (straight
    // down on a y-down page) is a quarter red, half a turn is half.
    Context ctx(100, 100);
    ctx.set_paint(SweepGradient{{50, 50}, 0, 2 * sheetloom_geom::kPi, black_to_red(), Extend::pad});
    ctx.fill_rect({0, 0, 100, 100});
    const auto c = rendered(ctx);
    EXPECT_NEAR(c.at(50, 90)[0], 64, 3);
    EXPECT_NEAR(c.at(10, 50)[0], 128, 3);
    EXPECT_NEAR(c.at(50, 10)[0], 191, 3);
  }
  {
    // The paint transform moves the gradient: shifted by 50, x 99 is half.
    Context ctx(200, 1);
    ctx.set_paint(LinearGradient{{0, 0}, {100, 0}, black_to_red(), Extend::pad});
    ctx.set_paint_transform(Affine::translate(50, 0));
    ctx.fill_rect({0, 0, 200, 1});
    EXPECT_NEAR(rendered(ctx).at(99, 0)[0], 127, 2);
  }
}

TEST(Paint, ImageExtensionPerAxis) {
  // A 2 × 2 map: red, green / blue, white.
  const std::array<std::uint8_t, 16> map = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const std::array<int, 4> red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
  struct Case {
    Extend ex, ey;
    // Expected at x 2 and 3 of rows 2 and 3 (the second tile in both axes).
    std::array<std::array<int, 4>, 4> want;
  };
  const std::vector<Case> cases = {
      {Extend::reflect, Extend::repeat, {green, red, white, blue}},
      {Extend::repeat, Extend::reflect, {blue, white, red, green}},
      {Extend::repeat, Extend::repeat, {red, green, blue, white}},
      {Extend::reflect, Extend::reflect, {white, blue, green, red}},
      {Extend::pad, Extend::repeat, {green, green, white, white}},
      {Extend::reflect, Extend::pad, {white, blue, white, blue}},
  };
  for (const Case& c : cases) {
    Context ctx(6, 6);
    ctx.set_paint(ImagePaint{map.data(), 2, 2, 8, c.ex, c.ey, Quality::nearest, 1});
    ctx.fill_rect({0, 0, 6, 6});
    const auto out = rendered(ctx);
    EXPECT_EQ(out.at(2, 2), c.want[0]) << int(c.ex) << int(c.ey);
    EXPECT_EQ(out.at(3, 2), c.want[1]) << int(c.ex) << int(c.ey);
    EXPECT_EQ(out.at(2, 3), c.want[2]) << int(c.ex) << int(c.ey);
    EXPECT_EQ(out.at(3, 3), c.want[3]) << int(c.ex) << int(c.ey);
  }
}

TEST(Paint, ImageOpacityScalesThePremultipliedPixels) {
  const std::array<std::uint8_t, 4> px = {200, 100, 0, 200};
  Context ctx(1, 1);
  ctx.set_paint(ImagePaint{px.data(), 1, 1, 4, Extend::pad, Extend::pad, Quality::nearest, 0.5f});
  ctx.fill_rect({0, 0, 1, 1});
  EXPECT_EQ(rendered(ctx).at(0, 0), (std::array<int, 4>{100, 50, 0, 100}));
}

TEST(Paint, StrokesWithCapsAndDashes) {
  // Either end square, the other butt or round: the square is drawn at both.
  for (const auto& [start, end] : {std::pair{LineCap::butt, LineCap::square}, std::pair{LineCap::square, LineCap::round},
                                   std::pair{LineCap::round, LineCap::square}}) {
    Context ctx(40, 10);
    Path line;
    line.move_to({10, 5});
    line.line_to({30, 5});
    ctx.set_paint(Color{0, 0, 0, 1});
    Stroke s;
    s.width = 4;
    s.start_cap = start;
    s.end_cap = end;
    s.dashes = {5, 5};
    ctx.set_stroke(s);
    ctx.stroke_path(line);
    const auto c = rendered(ctx);
    const int caps = int(start) * 3 + int(end);
    EXPECT_EQ(c.at(11, 5)[3], 255) << caps;  // first dash
    // Dashes on 10..15 and 20..25; the square cap (the larger of the two)
    // stretches each by 2 either side, leaving 17..18 of the gap.
    EXPECT_EQ(c.at(16, 5)[3], 255) << caps;
    EXPECT_EQ(c.at(16, 3)[3], 255) << caps;  // a square corner, which a round cap leaves partly bare
    EXPECT_EQ(c.at(17, 5)[3], 0) << caps;
    EXPECT_EQ(c.at(8, 5)[3], 255) << caps;
    EXPECT_EQ(c.at(11, 1)[3], 0) << caps;  // outside the width
  }
}

TEST(Paint, HostileValuesSkipTheStepAndLeaveTheContextUsable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  static std::vector<std::uint8_t> huge_image(4 * 40000, 255);
  struct Step {
    const char* what;
    std::function<void(Context&)> run;
  };
  const std::vector<Step> steps = {
      {"NaN matrix", [&](Context& c) { c.set_transform({nan, 0, 0, 1, 0, 0}); c.fill_rect({0, 0, 8, 8}); }},
      {"singular matrix", [](Context& c) { c.set_transform({1, 2, 2, 4, 0, 0}); c.fill_rect({0, 0, 8, 8}); }},
      {"NaN point", [&](Context& c) { c.fill_rect({0, 0, nan, 8}); }},
      {"NaN paint transform", [&](Context& c) { c.set_paint_transform({nan, 0, 0, 1, 0, 0}); c.fill_rect({0, 0, 8, 8}); }},
      {"image over 32767 px", [](Context& c) {
         c.set_paint(ImagePaint{huge_image.data(), 40000, 1, 4 * 40000, Extend::pad, Extend::pad, Quality::nearest, 1});
         c.fill_rect({0, 0, 8, 8});
       }},
      {"negative radius", [](Context& c) {
         c.set_paint(RadialGradient{{0, 0}, -1, {0, 0}, 5, black_to_red(), Extend::pad});
         c.fill_rect({0, 0, 8, 8});
       }},
      {"NaN layer transform", [&](Context& c) {
         c.set_transform({nan, 0, 0, 1, 0, 0});
         LayerOptions l;
         l.blur = 3;
         l.clip = Path{};
         c.push_layer(l);
         c.set_transform({});
         c.fill_rect({0, 0, 8, 8});
         c.pop_layer();
       }},
  };
  for (const Step& step : steps) {
    Context ctx(8, 8);
    ctx.set_paint(Color{0, 0, 1, 1});
    step.run(ctx);
    EXPECT_EQ(rendered(ctx).at(4, 4), (std::array<int, 4>{0, 0, 0, 0})) << step.what;
    // Still usable: a plain fill draws.
    ctx.set_transform({});
    ctx.set_paint_transform({});
    ctx.set_paint(Color{0, 0, 1, 1});
    ctx.fill_rect({0, 0, 8, 8});
    EXPECT_EQ(rendered(ctx).at(4, 4), (std::array<int, 4>{0, 0, 255, 255})) << step.what;
  }
}

TEST(Paint, SourceMatricesDrawWhereCairoHoldsThemAndAreSkippedWhereItCannot) {
  // A 2 x 2 picture of red and blue columns, tiled. Cairo hands Pixman the
  // device-to-picture matrix in 16.16 fixed point after moving what it can
  // of its translation into an integer offset; when what is left does not
  // fit, it fails the whole canvas, so the step is left out instead.
  static const std::array<std::uint8_t, 16> map = {0, 0, 255, 255, 255, 0, 0, 255,
                                                   0, 0, 255, 255, 255, 0, 0, 255};
  struct Case {
    const char* what;
    int width;
    Affine picture;  // picture space to user space
    bool drawn;
  };
  const Case cases[] = {
      {"tiles turned and moved", 64, {0.6, 0.8, -0.8, 0.6, 500, -300}, true},
      {"tiles shrunk and sheared", 64, {0.25, 0, 0.5, 0.25, -3000, 0}, true},
      // Near-flat and turned, 38,400 device pixels off: no split of the
      // translation leaves it inside 16.16.
      {"a flattened turn far off", 64, {0, -0.015384615384615385, 100, 0.0015384615384615385, -38400, -126.62153846153846},
       false},
  };
  for (const Case& c : cases) {
    Context ctx(c.width, 2);
    ctx.set_paint(ImagePaint{map.data(), 2, 2, 8, Extend::repeat, Extend::repeat, Quality::nearest, 1});
    ctx.set_paint_transform(c.picture);
    ctx.fill_rect({0, 0, double(c.width), 2});
    EXPECT_EQ(rendered(ctx).at(1, 1)[3], c.drawn ? 255 : 0) << c.what;
  }
}

TEST(Paint, ACurveAfterACloseStartsAtTheSubpathsStart) {
  // After a close the pen stands at the subpath's start, so a quadratic
  // drawn next bends from there: the same as after an explicit move to it.
  auto draw = [](bool move_after_close) {
    Context ctx(20, 20);
    ctx.set_paint(Color{0, 0, 0, 1});
    Path p;
    p.move_to({0, 0});
    p.line_to({20, 0});
    p.line_to({20, 2});
    p.close();
    if (move_after_close) p.move_to({0, 0});
    p.quad_to({20, 20}, {0, 20});
    p.close();
    ctx.fill_path(p);
    return rendered(ctx);
  };
  const auto after_close = draw(false), after_move = draw(true);
  EXPECT_EQ(after_close.px, after_move.px);
  // The quadratic reaches x 8.3 at y 10.
  EXPECT_EQ(after_move.at(5, 10)[3], 255);
  EXPECT_EQ(after_move.at(12, 10)[3], 0);
}

// A circle mostly off the canvas, drawn on a canvas that holds all of it,
// shifted by whole pixels, and on one that shows its top alone: the pieces
// wholly off the small canvas are drawn as detours there, which must leave
// the fill, a solid outline and the phase of a dashed one as they are.
TEST(Paint, CurvesWhollyOffTheCanvasLeaveWhatShowsAsItIs) {
  constexpr int kSmall = 60;
  constexpr int kShift = 170;
  const auto circle = [](double dx) {
    Path p;
    const Point centre{30 + dx, 200};
    p.move_to(sheetloom_geom::ellipse_point(centre, {180, 180}, -sheetloom_geom::kPi / 2));
    sheetloom_geom::append_arc(p, centre, {180, 180}, -sheetloom_geom::kPi / 2, 2 * sheetloom_geom::kPi,
                               sheetloom_geom::kShapeArcTolerance);
    p.close();
    return p;
  };
  enum class Draw { fill, solid, dashed };
  for (const Draw draw : {Draw::fill, Draw::solid, Draw::dashed}) {
    const auto drawn = [draw, &circle](int w, int h, double dx) {
      Context ctx(w, h);
      ctx.set_paint(Color{0, 0, 0, 1});
      if (draw == Draw::fill) {
        ctx.fill_path(circle(dx));
      } else {
        Stroke s;
        s.width = 3;
        if (draw == Draw::dashed) s.dashes = {7, 5};
        ctx.set_stroke(s);
        ctx.stroke_path(circle(dx));
      }
      return rendered(ctx);
    };
    const Canvas small = drawn(kSmall, kSmall, 0);
    const Canvas whole = drawn(400, 400, kShift);
    int worst = 0;
    int inked = 0;
    for (int y = 0; y < kSmall; ++y) {
      for (int x = 0; x < kSmall; ++x) {
        worst = std::max(worst, std::abs(small.at(x, y)[3] - whole.at(x + kShift, y)[3]));
        inked += small.at(x, y)[3] > 0;
      }
    }
    EXPECT_GT(inked, 0) << int(draw);
    // Dashes after a detour start where the curve's own length puts them;
    // Cairo measures the curve by its flattened pieces, a fraction of a
    // pixel shorter round the circle.
    EXPECT_LE(worst, draw == Draw::dashed ? 32 : 0) << int(draw);
  }
}

// A circle a million pixels round whose top runs straight across the
// canvas: it is drawn in halves near the canvas and as detours away from
// it, and what shows is its edge, at y = 20, solid below and bare above.
TEST(Paint, ACurveFarLargerThanTheCanvasShowsItsEdgeWhereItRuns) {
  constexpr double kRadius = 1e6;
  const Point centre{20, 20 + kRadius};
  Path circle;
  circle.move_to(sheetloom_geom::ellipse_point(centre, {kRadius, kRadius}, -sheetloom_geom::kPi / 2));
  sheetloom_geom::append_arc(circle, centre, {kRadius, kRadius}, -sheetloom_geom::kPi / 2, 2 * sheetloom_geom::kPi,
                             sheetloom_geom::kShapeArcTolerance);
  circle.close();
  for (const bool stroked : {false, true}) {
    Context ctx(40, 40);
    ctx.set_paint(Color{0, 0, 0, 1});
    if (stroked) {
      Stroke s;
      s.width = 4;
      s.dashes = {6, 2};
      ctx.set_stroke(s);
      ctx.stroke_path(circle);
    } else {
      ctx.fill_path(circle);
    }
    const Canvas c = rendered(ctx);
    int inked = 0;
    for (int x = 0; x < 40; ++x) {
      EXPECT_EQ(c.at(x, 10)[3], 0) << x << " " << stroked;
      EXPECT_EQ(c.at(x, 30)[3], stroked ? 0 : 255) << x << " " << stroked;
      inked += c.at(x, 20)[3] == 255;
    }
    // Along the outline its dashes of 6 and gaps of 2 alternate.
    if (stroked) {
      EXPECT_GT(inked, 20);
      EXPECT_LT(inked, 40);
    }
  }
}

TEST(Paint, HugeCoordinatesAreClippedToTheFixedPointRange) {
  // A triangle reaching 1e30 still covers the pixels it covers.
  Context ctx(8, 8);
  ctx.set_paint(Color{0, 1, 0, 1});
  Path p;
  p.move_to({-1e30, -1e30});
  p.line_to({1e30, -1e30});
  p.line_to({1e30, 1e30});
  p.line_to({-1e30, 1e30});
  p.close();
  ctx.fill_path(p);
  ctx.set_stroke({});
  ctx.stroke_path(p);
  EXPECT_EQ(rendered(ctx).at(4, 4), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST(Paint, DashesStretchSoThatOneStrokeDrawsABoundedNumberOfPeriods) {
  struct Case {
    double length, period, stretch;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {1000, 10, 1},                                    // 100 periods
      {kMaxDashPeriods * 10, 10, 1},                    // exactly at the bound
      {kMaxDashPeriods * 40, 10, 4},                    // four times too many
      {inf, 10, std::numeric_limits<double>::max() / kMaxDashPeriods},
      {1000, 0, 1},                                     // no period: solid, untouched
      {0, 10, 1},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(dash_stretch(c.length, c.period), c.stretch) << c.length;
}

TEST(Paint, PatternsOfManyDashesAreStretchedSooner) {
  struct Case {
    double length, period;
    std::size_t entries;
    double stretch;
  };
  const Case cases[] = {
      {kMaxDashPeriods * 10, 10, 2, 1},      // one dash a period: the period bound
      {kMaxDashPeriods * 10, 10, 1, 1},      // a single length is still one dash
      {kMaxDashes / 32 * 10, 10, 64, 1},     // 32 dashes a period, at the dash bound
      {kMaxDashes / 32 * 40, 10, 64, 4},
      {kMaxDashes / 512 * 10, 10, 1024, 1},  // the longest pattern a stroke takes
      {kMaxDashes / 512 * 20, 10, 1024, 2},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(dash_stretch(c.length, c.period, c.entries), c.stretch) << c.entries << " lengths";
  }
}

// The dashed lines of one context stroke at most kDashBudget dashes: the
// lines within it are dashed, a later one past it is drawn solid, and the
// context says so.
TEST(Paint, DashedLinesPastTheBudgetAreDrawnSolid) {
  Context ctx(64, 40);
  ctx.set_paint(Color{0, 0, 0, 1});
  Stroke s;
  s.width = 4;
  s.dashes = {1e-3, 1e-3};
  ctx.set_stroke(s);
  // Each line is stretched to kMaxDashes dashes of about 4.2 pixels.
  const int lines = int(kDashBudget / kMaxDashes) + 1;
  ASSERT_EQ(lines, 5);
  for (int i = 0; i < lines; ++i) {
    Path p;
    p.move_to({-1e12, 4.0 + 8 * i});
    p.line_to({1e12, 4.0 + 8 * i});
    ctx.stroke_path(p);
    EXPECT_EQ(ctx.dashes_dropped(), i == lines - 1) << "after line " << i + 1;
  }
  const auto c = rendered(ctx);
  for (int i = 0; i < lines; ++i) {
    int off = 0;
    for (int x = 0; x < 64; ++x) off += c.at(x, 4 + 8 * i)[3] == 0;
    if (i < lines - 1) {
      EXPECT_GE(off, 16) << "line " << i + 1 << " is dashed";
    } else {
      EXPECT_EQ(off, 0) << "the last line is solid";
    }
  }
}

// Paths that miss the surface are left out before Cairo sees them; these
// lie outside the canvas yet reach it, through antialiasing, the pen, a
// mitre's tip or a blur, and must still show there.
TEST(Paint, PathsReachingTheCanvasFromOutsideStillDraw) {
  struct Case {
    const char* what;
    std::function<void(Context&)> draw;
    int x, y;  // a canvas pixel the drawing reaches
  };
  const auto fill = [](Rect r) {
    return [r](Context& ctx) {
      ctx.set_paint(Color{0, 0, 0, 1});
      ctx.fill_rect(r);
    };
  };
  const auto stroke = [](std::vector<Point> points, double width, LineJoin join) {
    return [points, width, join](Context& ctx) {
      ctx.set_paint(Color{0, 0, 0, 1});
      Stroke s;
      s.width = width;
      s.join = join;
      s.miter_limit = 20;
      ctx.set_stroke(s);
      Path p;
      p.move_to(points.front());
      for (std::size_t i = 1; i < points.size(); ++i) p.line_to(points[i]);
      ctx.stroke_path(p);
    };
  };
  const Case cases[] = {
      {"a fill half a pixel over the right edge", fill({31.5, 4, 40, 8}), 31, 5},
      {"a line above the top whose pen reaches down", stroke({{0, -3}, {32, -3}}, 8, LineJoin::round), 16, 0},
      {"a sharp corner above the top whose mitre reaches down",
       stroke({{12, -60}, {16, -8}, {20, -60}}, 4, LineJoin::miter), 16, 5},
      {"a square moved onto the canvas by the transform",
       [fill](Context& ctx) {
         ctx.set_transform(Affine::translate(-100, 0));
         fill({104, 4, 112, 12})(ctx);
       },
       6, 6},
      {"a square left of the canvas blurred onto it",
       [fill](Context& ctx) {
         LayerOptions layer;
         layer.blur = 3;
         ctx.push_layer(layer);
         fill({-20, 8, -1, 24})(ctx);
         ctx.pop_layer();
       },
       0, 16},
  };
  for (const Case& c : cases) {
    Context ctx(32, 32);
    c.draw(ctx);
    EXPECT_GT(rendered(ctx).at(c.x, c.y)[3], 0) << c.what;
  }
}

TEST(Paint, ADashedStrokeOfAHugePathDrawsABoundedNumberOfDashes) {
  // A line 2e12 long with dashes a thousandth long would be 1e15 periods;
  // clamped to the fixed-point range it is still 8.4e6 long. Stretched to a
  // million periods its dashes are about 4.2 pixels long: the row shows
  // dashes and gaps rather than taking the stroker hours, and the line is
  // not lost for reaching across the whole range.
  Context ctx(64, 16);
  ctx.set_paint(Color{0, 0, 0, 1});
  Path p;
  p.move_to({-1e12, 8});
  p.line_to({1e12, 8});
  Stroke s;
  s.width = 4;
  s.dashes = {1e-3, 1e-3};
  ctx.set_stroke(s);
  ctx.stroke_path(p);
  const auto c = rendered(ctx);
  int on = 0, off = 0;
  for (int x = 0; x < 64; ++x) {
    on += c.at(x, 8)[3] == 255;
    off += c.at(x, 8)[3] == 0;
  }
  EXPECT_GE(on, 16);
  EXPECT_GE(off, 16);
}

TEST(Paint, GradientsBeyondTheBackendsReachShowTheirColourAtTheCanvas) {
  // A linear gradient two billion pixels long shows, at the canvas, the
  // colour half way along it; a radial one of astronomical radius its
  // inner colour. Neither fails the canvas.
  {
    Context ctx(16, 16);
    ctx.set_paint(LinearGradient{{-1e9, 8}, {1e9 + 16, 8}, {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}}, Extend::pad});
    ctx.fill_rect({0, 0, 16, 16});
    const auto c = rendered(ctx);
    EXPECT_NEAR(c.at(8, 8)[0], 128, 1);
    EXPECT_EQ(c.at(8, 8)[3], 255);
  }
  {
    Context ctx(16, 16);
    ctx.set_paint(RadialGradient{{8, 8}, 0, {8, 8}, 1e250, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}}, Extend::pad});
    ctx.fill_rect({0, 0, 16, 16});
    EXPECT_EQ(rendered(ctx).at(3, 3), (std::array<int, 4>{255, 0, 0, 255}));
  }
}

}  // namespace
}  // namespace sheetloom_raster
