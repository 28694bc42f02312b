// Outlines: stroke settings and dashes, square caps on dashed lines,
// compound bands and paint, checked on the drawn pixels where the number is
// about drawing; the outside line of pictures, line-end trims and the
// arrowhead paint.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "decks.h"
#include "model/resolve.h"
#include "raster/context.h"
#include "render/arrowheads.h"
#include "render/stroke.h"

namespace {

namespace render = sheetloom_render;
namespace model = sheetloom_model;
namespace raster = sheetloom_raster;
using model::style::CompoundLine;
using model::style::Dash;
using model::style::LineCap;
using model::style::LineEnd;
using render_test::kInf;
using render_test::kNaN;
using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Point;

// A drawing context and its pixels, read after one render.
struct Canvas {
  int width;
  int height;
  raster::Context context;
  std::vector<std::uint8_t> pixels;

  Canvas(int w, int h) : width(w), height(h), context(w, h) {}
  void render() {
    pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    ASSERT_TRUE(context.render(pixels.data(), std::size_t(width) * 4));
  }
  std::uint8_t alpha(int x, int y) const { return pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + 3]; }
  std::array<std::uint8_t, 4> at(int x, int y) const {
    const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
  // Lengths of the alternating covered (alpha above half) and empty runs of
  // row y from column x0 on, starting with a covered run.
  std::vector<int> runs(int y, int x0) const {
    std::vector<int> out{0};
    bool on = true;
    for (int x = x0; x < width; ++x) {
      const bool covered = alpha(x, y) > 127;
      if (covered != on) {
        out.push_back(0);
        on = covered;
      }
      ++out.back();
    }
    return out;
  }
};

// The deck's slide context: colours resolve against the default theme.
struct Resolve {
  model::Presentation deck = render_test::deck();
  model::resolve::Ctx ctx = *model::resolve::Ctx::for_slide(deck, *deck.slides.front());
};

model::Line solid_line(double width, model::Rgba color = model::Rgba::opaque(0, 0, 0)) {
  model::Line line;
  line.width = width;
  line.fill = model::Fill::solid(model::ColorRef::rgb(color));
  return line;
}

model::Line dashed(std::string preset, double width, std::optional<LineCap> cap = std::nullopt) {
  model::Line line = solid_line(width);
  line.dash = Dash{Dash::Preset{std::move(preset)}};
  line.cap = cap;
  return line;
}

Path polyline(std::initializer_list<Point> points) {
  Path p;
  bool first = true;
  for (const Point& q : points) {
    if (first) p.move_to(q);
    else p.line_to(q);
    first = false;
  }
  return p;
}

void draw(Canvas& canvas, const model::Line& line, const Path& path, double width, const Affine& m = {},
          double opacity = 1) {
  Resolve r;
  render::stroke(canvas.context, r.ctx, line, std::nullopt, path, nullptr, m, width, opacity);
  canvas.render();
}

TEST(RenderStroke, WidthNeverBelowHalfACanvasPixel) {
  struct Case {
    double width;
    Affine transform;
    double expected;
  };
  const Case cases[] = {
      {0.1, {}, 0.5},
      {0.1, Affine::scale(2, 2), 0.25},
      {3, {}, 3},
      {0.1, Affine::scale(0, 0), 0.5e6},  // a singular transform takes the scale 1e-6
  };
  for (const auto& c : cases) {
    const double s = std::fmax(std::sqrt(std::fabs(c.transform.determinant())), 1e-6);
    EXPECT_DOUBLE_EQ(render::stroke_settings(solid_line(c.width), c.width, s).width, c.expected) << c.width;
  }
  // On pixels: a 0.1-point line at one pixel per point half covers its row.
  Canvas canvas(40, 20);
  draw(canvas, solid_line(0.1), polyline({{2, 10.5}, {38, 10.5}}), 0.1);
  // Cairo's coverage sampling puts half a pixel within a few steps of 128.
  EXPECT_NEAR(canvas.alpha(20, 10), 128, 15);
  EXPECT_EQ(canvas.alpha(20, 9), 0);
  EXPECT_EQ(canvas.alpha(20, 11), 0);
}

TEST(RenderStroke, CapsJoinsAndMiterLimit) {
  struct Case {
    std::optional<LineCap> cap;
    std::optional<model::style::LineJoin> join;
    raster::LineCap expected_cap;
    raster::LineJoin expected_join;
  };
  using J = model::style::LineJoin;
  const Case cases[] = {
      {std::nullopt, std::nullopt, raster::LineCap::butt, raster::LineJoin::round},
      {LineCap::Flat, J::Round, raster::LineCap::butt, raster::LineJoin::round},
      {LineCap::Round, J::Bevel, raster::LineCap::round, raster::LineJoin::bevel},
      {LineCap::Square, J::Miter, raster::LineCap::square, raster::LineJoin::miter},
  };
  for (const auto& c : cases) {
    model::Line line = solid_line(1);
    line.cap = c.cap;
    line.join = c.join;
    const raster::Stroke st = render::stroke_settings(line, 1, 1);
    EXPECT_EQ(st.start_cap, c.expected_cap);
    EXPECT_EQ(st.end_cap, c.expected_cap);
    EXPECT_EQ(st.join, c.expected_join);
    EXPECT_EQ(st.miter_limit, 8);
    EXPECT_TRUE(st.dashes.empty());
  }
}

TEST(RenderStroke, DashLengthsInPoints) {
  struct Case {
    model::Line line;
    double width;
    std::vector<double> expected;  // after fitting to a short path
  };
  model::Line zero_dash = solid_line(2);
  zero_dash.dash = Dash{Dash::Custom{{{0, 1}}}};
  model::Line custom = solid_line(2);
  custom.dash = Dash{Dash::Custom{{{1, 0.5}, {3, 1}}}};
  model::Line negative = solid_line(2);
  negative.dash = Dash{Dash::Custom{{{1, -0.5}}}};
  const Case cases[] = {
      {dashed("dash", 2), 2, {8, 6}},
      {dashed("dash", 2, LineCap::Round), 2, {6, 8}},
      {dashed("dot", 0.25), 0.25, {0.75, 2.25}},  // the unit is never below 0.75
      {dashed("dot", 1, LineCap::Round), 1, {0.001, 4}},
      {dashed("sysDashDot", 1), 1, {3, 1, 1, 1}},
      {dashed("lgDashDotDot", 2), 2, {16, 6, 2, 6, 2, 6}},
      {dashed("solid", 2), 2, {}},
      {dashed("Dash", 2), 2, {}},  // names are exact
      {custom, 2, {2, 1, 6, 2}},
      {zero_dash, 2, {}},  // a zero dash draws the line solid
      {negative, 2, {}},
  };
  const Path path = polyline({{0, 0}, {100, 0}});
  for (const auto& c : cases) {
    raster::Stroke st = render::stroke_settings(c.line, c.width, 1);
    render::fit_dashes(st.dashes, path);
    ASSERT_EQ(st.dashes.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(st.dashes[i], c.expected[i], 1e-12) << i;
    EXPECT_EQ(st.dash_offset, 0);
  }
}

TEST(RenderStroke, DrawnDashesKeepTheirLengthWithRoundCaps) {
  // "dash" at width 2: 8 points drawn, 6 empty, with flat and round caps.
  for (auto cap : {LineCap::Flat, LineCap::Round}) {
    Canvas canvas(100, 20);
    draw(canvas, dashed("dash", 2, cap), polyline({{10, 10}, {95, 10}}), 2);
    const int start = cap == LineCap::Flat ? 10 : 9;  // a round cap reaches back 1
    EXPECT_EQ(canvas.alpha(start - 1, 10), 0);
    const std::vector<int> runs = canvas.runs(10, start);
    ASSERT_GE(runs.size(), 5u);
    EXPECT_EQ(runs[0], 8);
    EXPECT_EQ(runs[1], 6);
    EXPECT_EQ(runs[2], 8);
    EXPECT_EQ(runs[3], 6);
  }
  // A zero custom dash is a solid line.
  model::Line zero = solid_line(2);
  zero.dash = Dash{Dash::Custom{{{0, 2}}}};
  Canvas canvas(100, 20);
  draw(canvas, zero, polyline({{10, 10}, {90, 10}}), 2);
  EXPECT_EQ(canvas.runs(10, 10)[0], 80);
}

TEST(RenderStroke, DashesRestartAtEverySubpath) {
  // The first subpath is 15 long: a continued pattern would start the
  // second one a point into its first dash, leaving 7 covered pixels.
  Path path = polyline({{10, 10}, {25, 10}});
  path.move_to({10, 30});
  path.line_to({90, 30});
  Canvas canvas(100, 40);
  draw(canvas, dashed("dash", 2), path, 2);
  const std::vector<int> runs = canvas.runs(30, 10);
  ASSERT_GE(runs.size(), 3u);
  EXPECT_EQ(runs[0], 8);
  EXPECT_EQ(runs[1], 6);
}

TEST(RenderStroke, AtMostTwentyThousandPeriods) {
  const Path long_line = polyline({{0, 0}, {3'000'000, 0}});
  std::vector<double> dots{1, 3};
  render::fit_dashes(dots, long_line);
  ASSERT_EQ(dots.size(), 2u);
  EXPECT_DOUBLE_EQ(3'000'000 / (dots[0] + dots[1]), 20'000);
  EXPECT_DOUBLE_EQ(dots[1] / dots[0], 3);

  // Exactly at the limit nothing changes; lengths over every subpath and
  // closing line count.
  Path square = polyline({{0, 0}, {20'000, 0}, {20'000, 20'000}, {0, 20'000}});
  square.close();
  std::vector<double> pattern{3, 1};
  render::fit_dashes(pattern, square);
  EXPECT_EQ(pattern, (std::vector<double>{3, 1}));
  std::vector<double> fine{1, 1};
  render::fit_dashes(fine, square);
  EXPECT_DOUBLE_EQ(80'000 / (fine[0] + fine[1]), 20'000);
}

TEST(RenderStroke, PatternsOfManyDashesRepeatFewerTimes) {
  // 64 dashes a period: at most 60,000 dashes, so 937.5 periods.
  const Path long_line = polyline({{0, 0}, {3'000'000, 0}});
  std::vector<double> many(128, 1);
  many[1] = 3;
  render::fit_dashes(many, long_line);
  ASSERT_EQ(many.size(), 128u);
  double period = 0;
  for (double d : many) period += d;
  EXPECT_NEAR(3'000'000 / period, render::kMaxDashes / 64, 1e-9);
  EXPECT_DOUBLE_EQ(many[1] / many[0], 3);
  // Three dashes a period stay within 20,000 periods.
  std::vector<double> dash_dot_dot{4, 1, 1, 1, 1, 1};
  render::fit_dashes(dash_dot_dot, long_line);
  period = 0;
  for (double d : dash_dot_dot) period += d;
  EXPECT_DOUBLE_EQ(3'000'000 / period, 20'000);
}

TEST(RenderStroke, PathsOfNonFiniteLengthDrawSolid) {
  Path curve;
  curve.move_to({0, 0});
  curve.cubic_to({1e308, 0}, {-1e308, 1e308}, {1, 1});
  const Path cases[] = {
      polyline({{0, 0}, {kNaN, 0}}),
      polyline({{0, 0}, {kInf, 0}}),
      curve,
  };
  for (const Path& p : cases) {
    EXPECT_FALSE(std::isfinite(render::path_length(p, 0.01)));
    std::vector<double> dashes{4, 3};
    render::fit_dashes(dashes, p);
    EXPECT_TRUE(dashes.empty());
  }
  Path quarter;
  quarter.move_to({0, 0});
  quarter.quad_to({10, 0}, {10, 10});
  quarter.close();
  // A quadratic from (0,0) via (10,0) to (10,10) is about 16.23 long.
  EXPECT_NEAR(render::path_length(quarter, 0.001), 16.23225 + std::sqrt(200.0), 2e-3);
}

TEST(RenderStroke, DashPatternsWithoutAUsablePeriodDrawSolid) {
  // Each dash finite and the period past the largest double, on a path with
  // a point that is not a number; or no positive period at all. Either way
  // the line is drawn solid, never with dashes nothing measured.
  const double big = std::numeric_limits<double>::max() / 2;
  const Path broken = polyline({{0, 0}, {10, 0}, {kNaN, 5}});
  const Path line = polyline({{0, 0}, {100, 0}});
  const struct {
    const char* what;
    std::vector<double> dashes;
    const Path* path;
  } cases[] = {
      {"a period past the largest double", {big, big, big, 1}, &broken},
      {"the same on a plain line", {big, big, big, 1}, &line},
      {"all zero", {0, 0}, &line},
      {"negative", {-4, 1}, &line},
  };
  for (const auto& c : cases) {
    std::vector<double> dashes = c.dashes;
    render::fit_dashes(dashes, *c.path);
    EXPECT_TRUE(dashes.empty()) << c.what;
  }
}

void expect_box(const Path& p, sheetloom_geom::Rect want) {
  const auto got = p.bounds();
  ASSERT_TRUE(got);
  EXPECT_NEAR(got->x0, want.x0, 1e-9);
  EXPECT_NEAR(got->y0, want.y0, 1e-9);
  EXPECT_NEAR(got->x1, want.x1, 1e-9);
  EXPECT_NEAR(got->y1, want.y1, 1e-9);
}

TEST(RenderStroke, SquareCapsAtStartAndAtAnEndInsideADash) {
  // Dashes 4, 3 (period 7) on lines from (10, 10) along +x; w = 2.
  struct Case {
    double length;
    bool end_cap;
  };
  const Case cases[] = {
      {10, true},   // ends 3 into a dash
      {12, false},  // ends in a space
      {14, false},  // ends on a period boundary
      {11, false},  // ends where the dash turns into a space
  };
  const std::vector<double> dashes{4, 3};
  for (const auto& c : cases) {
    const auto caps = render::square_caps(polyline({{10, 10}, {10 + c.length, 10}}), dashes, 2);
    ASSERT_EQ(caps.size(), c.end_cap ? 2u : 1u) << c.length;
    expect_box(caps[0], {9, 9, 10, 11});
    if (c.end_cap) expect_box(caps[1], {10 + c.length, 9, 11 + c.length, 11});
  }
  // Every open subpath restarts the pattern; closed ones get none.
  Path mixed = polyline({{0, 0}, {10, 0}});
  mixed.move_to({0, 20});
  mixed.line_to({0, 30});  // 10 long downwards: ends in a dash
  mixed.move_to({50, 50});
  mixed.line_to({60, 50});
  mixed.line_to({60, 60});
  mixed.close();
  const auto caps = render::square_caps(mixed, dashes, 2);
  ASSERT_EQ(caps.size(), 4u);
  expect_box(caps[2], {-1, 19, 1, 20});
  expect_box(caps[3], {-1, 30, 1, 31});
  // A zero-length subpath has no direction and no cap.
  EXPECT_TRUE(render::square_caps(polyline({{5, 5}, {5, 5}}), dashes, 2).empty());
}

TEST(RenderStroke, SquareCapsOnlyAtTheLineEnds) {
  // "dash" at width 2 (8, 6), from x = 10 to 31: 21 long, the end falls 7
  // into the second period's dash (24..31).
  Canvas canvas(60, 20);
  draw(canvas, dashed("dash", 2, LineCap::Square), polyline({{10, 10}, {31, 10}}), 2);
  EXPECT_EQ(canvas.alpha(9, 10), 255);   // the start's square
  EXPECT_EQ(canvas.alpha(8, 10), 0);
  EXPECT_EQ(canvas.alpha(18, 10), 0);    // the first dash ends flat at 18
  EXPECT_EQ(canvas.alpha(23, 10), 0);    // the second begins flat at 24
  EXPECT_EQ(canvas.alpha(31, 10), 255);  // the end's square, 31..32
  EXPECT_EQ(canvas.alpha(32, 10), 0);
  // Ending in a space: no square there.
  Canvas spaced(60, 20);
  draw(spaced, dashed("dash", 2, LineCap::Square), polyline({{10, 10}, {20, 10}}), 2);
  EXPECT_EQ(spaced.alpha(9, 10), 255);
  EXPECT_EQ(spaced.alpha(18, 10), 0);
  EXPECT_EQ(spaced.alpha(20, 10), 0);
}

TEST(RenderStroke, CompoundBandsAcrossTheLine) {
  // A 6-point double line: two 2-point bands centred 2 points either side.
  model::Line dbl = solid_line(6);
  dbl.compound = CompoundLine::Double;
  Canvas canvas(100, 40);
  draw(canvas, dbl, polyline({{10, 20}, {90, 20}}), 6);
  const int expected[] = {0, 255, 255, 0, 0, 255, 255, 0};  // rows 16..23
  for (int row = 16; row < 24; ++row) EXPECT_EQ(canvas.alpha(50, row), expected[row - 16]) << row;

  // A 1-point thick-thin line at one pixel per point is one plain stroke;
  // at two pixels per point its bands leave a gap.
  model::Line thick_thin = solid_line(1);
  thick_thin.compound = CompoundLine::ThickThin;
  Canvas thin(100, 100);
  draw(thin, thick_thin, polyline({{10, 20.5}, {40, 20.5}}), 1);
  EXPECT_EQ(thin.alpha(25, 20), 255);
  Canvas wide(100, 100);
  draw(wide, thick_thin, polyline({{10, 20.5}, {40, 20.5}}), 1, Affine::scale(2, 2));
  // Device rows: band 40.0..41.2, gap, band 41.6..42.0: row 41 is about
  // 0.6 covered (one stroke would cover it whole).
  EXPECT_NEAR(wide.alpha(50, 41), 153, 25);
  EXPECT_EQ(wide.alpha(50, 40), 255);

  // Compound dashed square-capped lines get no squares.
  model::Line dashed_dbl = dashed("dash", 6, LineCap::Square);
  dashed_dbl.compound = CompoundLine::Double;
  Canvas capped(100, 40);
  draw(capped, dashed_dbl, polyline({{10, 20}, {90, 20}}), 6);
  EXPECT_EQ(capped.alpha(9, 18), 0);
  EXPECT_EQ(capped.alpha(10, 18), 255);
}

TEST(RenderStroke, BandsLeaveOutSegmentsThatCannotBeMoved) {
  // The second segment reaches past ±10,000,000: each band keeps the first.
  model::Line dbl = solid_line(6);
  dbl.compound = CompoundLine::Double;
  for (const Path& path : {polyline({{10, 20}, {90, 20}, {2e7, 20}}), polyline({{10, 20}, {90, 20}, {kNaN, 20}})}) {
    Canvas canvas(100, 40);
    draw(canvas, dbl, path, 6);
    EXPECT_EQ(canvas.alpha(50, 18), 255);
    EXPECT_EQ(canvas.alpha(50, 20), 0);
    EXPECT_EQ(canvas.alpha(50, 22), 255);
  }
  // A band with nothing left draws nothing.
  Canvas empty(100, 40);
  draw(empty, dbl, polyline({{kInf, 20}, {90, 20}}), 6);
  for (int y = 0; y < 40; ++y) EXPECT_EQ(empty.alpha(50, y), 0) << y;
}

TEST(RenderStroke, PaintByFill) {
  struct Case {
    std::optional<model::Fill> fill;
    double opacity;
    std::array<std::uint8_t, 4> expected;  // premultiplied
  };
  const model::Fill red = model::Fill::solid(model::ColorRef::rgb(render_test::kRed));
  const model::Fill pattern = model::Fill::Pattern{};
  const model::Fill no_stops = model::Fill::Gradient{};
  const Case cases[] = {
      {red, 1, {255, 0, 0, 255}},
      {red, 0.5, {128, 0, 0, 128}},
      {red, 7, {255, 0, 0, 255}},
      {pattern, 1, {0, 0, 0, 255}},
      {pattern, 0.5, {0, 0, 0, 128}},
      {no_stops, 0.25, {0, 0, 0, 64}},
  };
  for (const auto& c : cases) {
    model::Line line = solid_line(4);
    line.fill = c.fill;
    Canvas canvas(20, 20);
    draw(canvas, line, polyline({{2, 10}, {18, 10}}), 4, {}, c.opacity);
    EXPECT_EQ(canvas.at(10, 10), c.expected);
  }
}

TEST(RenderStroke, OutsideLineDoublesWidthAndHalvesDashes) {
  using Pairs = std::vector<Dash::DashSpace>;
  model::Line custom = solid_line(3);
  custom.dash = Dash{Dash::Custom{{{1, 0.5}, {2, 1}}}};
  struct Case {
    model::Line line;
    std::optional<Pairs> expected_dash;  // none: no dash at all
  };
  const Case cases[] = {
      {solid_line(3), std::nullopt},
      {dashed("dash", 3), Pairs{{2, 1.5}}},
      {dashed("sysDashDot", 3), Pairs{{1.5, 0.5}, {0.5, 0.5}}},
      {custom, Pairs{{0.5, 0.25}, {1, 0.5}}},
  };
  for (const auto& c : cases) {
    const auto out = render::outside_line(c.line, 3);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, 6);
    EXPECT_EQ(out->fill, c.line.fill);
    if (!c.expected_dash) {
      EXPECT_EQ(out->dash, c.line.dash);
      continue;
    }
    const auto* got = out->dash ? out->dash->get_if<Dash::Custom>() : nullptr;
    ASSERT_TRUE(got);
    EXPECT_EQ(got->pairs, *c.expected_dash);
  }
  // A preset that is no pattern stays as it is.
  EXPECT_EQ(render::outside_line(dashed("solid", 3), 3)->dash, dashed("solid", 3).dash);
  for (auto kind : {CompoundLine::Double, CompoundLine::ThickThin, CompoundLine::ThinThick, CompoundLine::Triple}) {
    model::Line line = solid_line(3);
    line.compound = kind;
    EXPECT_FALSE(render::outside_line(line, 3));
  }
  model::Line single = solid_line(3);
  single.compound = CompoundLine::Single;
  EXPECT_TRUE(render::outside_line(single, 3));
}

TEST(RenderStroke, BorderOutsideOnlyForFlatPictures) {
  model::Effects none;
  model::Effects scene;
  scene.scene_3d = "<a:scene3d><a:camera prst=\"orthographicFront\"/></a:scene3d>";
  model::Effects shape_only;
  shape_only.scene_3d = "<a:sp3d extrusionH=\"10\"/>";
  struct Case {
    bool picture;
    const model::Effects* effects;
    bool expected;
  };
  const Case cases[] = {
      {false, nullptr, false}, {false, &none, false},      {true, nullptr, true},
      {true, &none, true},     {true, &shape_only, true}, {true, &scene, false},
  };
  for (const auto& c : cases) EXPECT_EQ(render::border_outside(c.picture, c.effects), c.expected);
}

TEST(RenderStroke, HeadTrims) {
  struct Case {
    std::optional<LineEnd> end;
    double width;
    double extra;
    double expected;
  };
  auto end = [](std::string kind, std::string w = "med", std::string len = "med") {
    return LineEnd{std::move(kind), std::move(w), std::move(len)};
  };
  const Case cases[] = {
      {end("triangle"), 1, 0, 6},
      {end("triangle"), 4, 0, 12},
      {end("triangle"), 4, 2, 14},  // square caps add half the width
      {end("triangle", "sm", "lg"), 1, 0, 10},
      {end("triangle", "lg", "huge"), 2, 0, 6},  // unknown sizes are "med"
      {end("arrow"), 1, 0, 0.5 / (3 / std::sqrt(45.0))},
      {end("arrow"), 0.25, 0, 0.375 / (3 / std::sqrt(45.0))},  // the chevron is at least 0.75 wide
      {end("arrow", "sm", "sm"), 1, 0.5, 0.5 + 0.5 / (2 / std::sqrt(20.0))},
      {end("stealth"), 1, 0, (0.4 / 6 + 0.6) * 6},
      {end("stealth"), 1, 0.5, 4.5},
      {end("diamond"), 1, 0.5, 0},
      {end("oval"), 1, 0, 0},
      {end("none"), 1, 0, 0},
      {end("star"), 1, 0, 0},
      {std::nullopt, 1, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(render::head_trims(c.end ? &*c.end : nullptr, c.width, c.extra), c.expected, 1e-12)
        << (c.end ? c.end->kind : "missing") << " " << c.width;
  }
}

TEST(RenderStroke, ArrowheadPaint) {
  Canvas canvas(40, 10);
  render::arrowheads(nullptr, model::Rgba{0, 0, 255, 128}, canvas.context);
  canvas.context.fill_rect({0, 0, 20, 10});
  const raster::Paint gradient =
      raster::LinearGradient{{20, 0}, {40, 0}, {{0, {1, 0, 0, 1}}, {1, {0, 1, 0, 1}}}, raster::Extend::pad};
  render::arrowheads(&gradient, model::Rgba{0, 0, 255, 255}, canvas.context);
  canvas.context.fill_rect({20, 0, 40, 10});
  canvas.render();
  EXPECT_EQ(canvas.at(5, 5), (std::array<std::uint8_t, 4>{0, 0, 128, 128}));
  const auto left = canvas.at(20, 5), right = canvas.at(39, 5);
  EXPECT_GT(left[0], 240);
  EXPECT_LT(left[1], 15);
  EXPECT_LT(right[0], 15);
  EXPECT_GT(right[1], 240);
}

}  // namespace
