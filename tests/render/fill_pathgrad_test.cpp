// Path gradients: the polygons of a path, the image size and edge budget,
// the polygon reductions, the colour table, the parameter field of "rect"
// and "shape", and the premultiplied pixels they give.
#include <gtest/gtest.h>

#include <cmath>

#include "fill_canvas.h"
#include "render/paint.h"
#include "render/pathgrad.h"

namespace {

namespace model = sheetloom_model;
namespace render = sheetloom_render;
namespace pathgrad = sheetloom_render::pathgrad;
using model::Rgba;
using model::style::RelativeRect;
using pathgrad::Polygon;
using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;

TEST(FillPathGradient, ImageSizeAndEdgeBudget) {
  const struct {
    Rect box;
    Affine transform;
    int nx, ny;
    std::size_t budget;
  } cases[] = {
      {{0, 0, 600, 300}, {}, 384, 192, 868},        // the longer side held at 384
      {{0, 0, 200, 100}, {}, 200, 100, 3200},
      {{10, 10, 110, 60}, Affine::scale(2, 2), 200, 100, 3200},
      {{0, 0, 100, 50}, Affine::scale(0, 0), 100, 50, 12800},  // singular: one pixel per point
      {{0, 0, 0.2, 0.1}, {}, 1, 1, 64'000'000},
      {{0, 0, 300, 300}, Affine::rotate(0.5) * Affine::scale(2, 2), 384, 384, 434},
      {{0, 0, 1e6, 1}, {}, 384, 1, 166'666},
  };
  for (const auto& c : cases) {
    const auto g = pathgrad::grid(c.box, c.transform);
    EXPECT_EQ(g.nx, c.nx) << c.box.x1;
    EXPECT_EQ(g.ny, c.ny) << c.box.x1;
    EXPECT_EQ(g.budget, c.budget) << c.box.x1;
  }
}

Path square(double x0, double y0, double side) { return render::rect_path({x0, y0, x0 + side, y0 + side}); }

TEST(FillPathGradient, PolygonsAreClosedAndSmallOnesDropped) {
  Path path = square(0, 0, 10);  // four lines and a close: five points
  path.move_to({50, 50});        // a lone move: no polygon
  path.move_to({0, 0});          // a triangle closed by hand, then closed again
  path.line_to({5, 0});
  path.line_to({0, 5});
  path.line_to({0, 0});
  path.close();
  path.move_to({20, 20});  // open: its first point is appended
  path.line_to({30, 20});
  path.line_to({30, 30});
  const auto polys = pathgrad::polygons(path);
  ASSERT_EQ(polys.size(), 3u);
  EXPECT_EQ(polys[0], (Polygon{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
  EXPECT_EQ(polys[1], (Polygon{{0, 0}, {5, 0}, {0, 5}, {0, 0}, {0, 0}}));
  EXPECT_EQ(polys[2], (Polygon{{20, 20}, {30, 20}, {30, 30}, {20, 20}}));

  Path curve;
  curve.move_to({0, 0});
  curve.cubic_to({0, 100}, {100, 100}, {100, 0});
  curve.close();
  const auto flat = pathgrad::polygons(curve);
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_GT(flat[0].size(), 10u);  // flattened into chords
  EXPECT_EQ(flat[0].front(), flat[0].back());
}

TEST(FillPathGradient, PolygonsStopGrowingPastTheCap) {
  Path path;
  path.move_to({0, 0});
  for (int i = 1; i < 150'000; ++i) path.line_to({double(i % 2), double(i)});
  path.close();
  path.append(square(0, 0, 4));
  Path exact;  // 99,998 points and its first again: exactly at the cap
  exact.move_to({0, 0});
  for (int i = 1; i < 99'998; ++i) exact.line_to({double(i % 2), double(i)});
  const auto polys = pathgrad::polygons(path);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(polys[0].size(), 5u);
  const auto at_cap = pathgrad::polygons(exact);
  ASSERT_EQ(at_cap.size(), 1u);
  EXPECT_EQ(at_cap[0].size(), pathgrad::kMaxPolygonPoints);
  exact.line_to({5, 5});
  EXPECT_TRUE(pathgrad::polygons(exact).empty());
}

TEST(FillPathGradient, HugeCurvesAndManySubpathsStayWithinThePointCaps) {
  // A cubic whose controls lie 1e15 away flattens to millions of chords:
  // the walk stops as soon as its polygon passes the cap, and the polygon
  // is dropped while the next subpath is kept.
  Path huge;
  huge.move_to({0, 0});
  huge.cubic_to({1e15, 0}, {1e15, 1e15}, {0, 1e15});
  huge.close();
  huge.append(square(0, 0, 4));
  const auto polys = pathgrad::polygons(huge);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(polys[0].size(), 5u);

  // Twelve subpaths of 90,001 points each pass the total: the polygons kept
  // hold no more than it, the one that reached it is given up, none after.
  Path many;
  many.reserve(12 * 90'001);
  for (int k = 0; k < 12; ++k) {
    many.move_to({0, 0});
    for (int i = 1; i < 90'000; ++i) many.line_to({double(i % 2) + k, double(i)});
    many.close();
  }
  const auto kept = pathgrad::polygons(many);
  std::size_t points = 0;
  for (const auto& p : kept) points += p.size();
  EXPECT_EQ(kept.size(), pathgrad::kMaxTotalPoints / 90'001);
  EXPECT_LE(points, pathgrad::kMaxTotalPoints + kept.size());
}

Polygon zigzag(std::size_t points, double step, double height = 1) {
  Polygon p;
  for (std::size_t i = 0; i < points; ++i) p.push_back({double(i) * step, height * double(i % 2)});
  return p;
}

std::size_t edges(const std::vector<Polygon>& polys) {
  std::size_t n = 0;
  for (const auto& p : polys) n += p.size() - 1;
  return n;
}

TEST(FillPathGradient, ReductionsRunInOrderUntilTheBudgetHolds) {
  // Within the budget: untouched.
  const std::vector<Polygon> small{zigzag(9, 1)};
  EXPECT_EQ(pathgrad::reduce(small, 8, 100), small);

  // The distance filter alone: points 0.1 apart merged to 1 apart.
  const auto spaced = pathgrad::reduce({zigzag(101, 0.1, 0)}, 20, 1);
  ASSERT_EQ(spaced.size(), 1u);
  EXPECT_LE(edges(spaced), 20u);
  for (std::size_t i = 1; i + 1 < spaced[0].size(); ++i)
    EXPECT_GE(sheetloom_geom::distance(spaced[0][i], spaced[0][i - 1]), 1) << i;
  EXPECT_EQ(spaced[0].back(), zigzag(101, 0.1, 0).back());

  // Thinning: 80 edges for a budget of 20 keep every 4th point, the end included.
  const auto thinned = pathgrad::reduce({zigzag(81, 1)}, 20, 0);
  ASSERT_EQ(thinned.size(), 1u);
  ASSERT_EQ(thinned[0].size(), 21u);
  EXPECT_EQ(thinned[0][1], zigzag(81, 1)[4]);
  EXPECT_EQ(thinned[0].back(), zigzag(81, 1).back());

  // Culling: polygons under ten points are not thinned; the largest are kept
  // (equal sizes in their order) while they fit.
  const std::vector<Polygon> many{zigzag(4, 1), zigzag(9, 2), zigzag(6, 1), zigzag(9, 3), zigzag(3, 1)};
  const auto culled = pathgrad::reduce(many, 20, 0);
  EXPECT_EQ(culled, (std::vector<Polygon>{zigzag(9, 2), zigzag(9, 3)}));

  // Many detailed polygons end within the budget of a 384 × 192 image.
  const std::vector<Polygon> detailed(1000, zigzag(500, 0.01));
  const auto fitted = pathgrad::reduce(detailed, 868, 600.0 / 384);
  EXPECT_LE(edges(fitted), 868u);
  EXPECT_FALSE(fitted.empty());
}

TEST(FillPathGradient, ColourTableFollowsTheStops) {
  const Rgba black = Rgba::opaque(0, 0, 0), white = Rgba::opaque(255, 255, 255), red = Rgba::opaque(255, 0, 0);
  const auto ramp = pathgrad::table({{0, black}, {1, white}});
  EXPECT_EQ(ramp[0], black);
  EXPECT_EQ(ramp[128], Rgba::opaque(128, 128, 128));
  EXPECT_EQ(ramp[255], white);
  // Before the first stop its colour, past the last the last one's, and a
  // step where two stops share a position.
  const auto step = pathgrad::table({{0.2, red}, {0.6, black}, {0.6, white}});
  EXPECT_EQ(step[0], red);
  EXPECT_EQ(step[51], red);  // t = 0.2
  EXPECT_EQ(step[153], Rgba::opaque(0, 0, 0));  // t = 0.6 reaches the first of the pair
  EXPECT_EQ(step[154], white);
  EXPECT_EQ(step[255], white);
  EXPECT_EQ(step[101], Rgba::opaque(130, 0, 0));  // t = 0.396: 0.49 of the way to black
}

TEST(FillPathGradient, RectFieldIsOneOnTheWholeOutline) {
  const pathgrad::Field field("rect", {0.5, 0.5, 0.5, 0.5}, {0, 0, 200, 100}, {});
  const struct {
    Point p;
    double u;
  } cases[] = {
      {{100, 50}, 0},   {{0, 50}, 1},    {{200, 0}, 1},    {{37, 100}, 1},   {{200, 77}, 1},
      {{150, 50}, 0.5}, {{100, 75}, 0.5}, {{150, 90}, 0.8}, {{20, 40}, 0.8},  {{-50, 50}, 1},
  };
  for (const auto& c : cases) EXPECT_NEAR(field.at(c.p), c.u, 1e-12) << c.p.x << "," << c.p.y;
  // A focus rectangle: 0 inside it, then out to the edges.
  const pathgrad::Field wide("rect", {0.25, 0.25, 0.25, 0.25}, {0, 0, 100, 100}, {});
  EXPECT_EQ(wide.at({30, 60}), 0);
  EXPECT_NEAR(wide.at({90, 50}), 0.6, 1e-12);
}

TEST(FillPathGradient, ShapeFieldMeasuresAlongRaysToTheOutline) {
  const std::vector<Polygon> diamond{{{50, 0}, {100, 50}, {50, 100}, {0, 50}, {50, 0}}};
  const pathgrad::Field point("shape", {0.5, 0.5, 0.5, 0.5}, {0, 0, 100, 100}, diamond);
  EXPECT_EQ(point.at({50, 50}), 0);
  EXPECT_NEAR(point.at({75, 50}), 0.5, 1e-12);
  EXPECT_NEAR(point.at({62.5, 62.5}), 0.5, 1e-12);  // the outline at (75, 75)
  EXPECT_NEAR(point.at({100, 50}), 1, 1e-12);
  EXPECT_EQ(point.at({95, 95}), 1);  // past the outline
  // A focus square of side 50 inside the box outline: (1 − e)/(1/r − e).
  const std::vector<Polygon> box{{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}};
  const pathgrad::Field focus("shape", {0.25, 0.25, 0.25, 0.25}, {0, 0, 100, 100}, box);
  EXPECT_EQ(focus.at({40, 70}), 0);
  EXPECT_NEAR(focus.at({90, 50}), 0.6, 1e-12);
  // "shape" without polygons falls back to the box.
  const pathgrad::Field none("shape", {0.5, 0.5, 0.5, 0.5}, {0, 0, 100, 100}, {});
  EXPECT_NEAR(none.at({75, 90}), 0.8, 1e-12);
}

using Px = std::array<std::uint8_t, 4>;

TEST(FillPathGradient, PixelsArePremultipliedWithTheOpacity) {
  const Rgba red = Rgba::opaque(255, 0, 0), blue = Rgba::opaque(0, 0, 255);
  const auto canvas = fill_test::draw(40, 20, [&](sheetloom_raster::Context& c) {
    pathgrad::fill(c, "rect", {0.5, 0.5, 0.5, 0.5}, {{0, red}, {1, blue}}, {0, 0, 40, 20},
                   render::rect_path({0, 0, 40, 20}), 0.5, {});
  });
  // The corner pixels sample u = 0.975: entry 249 = (6, 0, 249), alpha halved.
  EXPECT_EQ(canvas.at(0, 0), (Px{3, 0, 125, 128}));
  EXPECT_EQ(canvas.at(39, 19), (Px{3, 0, 125, 128}));
  EXPECT_EQ(canvas.at(20, 10)[3], 128);
  EXPECT_GT(canvas.at(20, 10)[0], 120);  // next to the centre: nearly all red
  EXPECT_EQ(canvas.at(10, 10), (Px{67, 0, 61, 128}));  // u = 0.475: entry 121 = (134, 0, 121)
}

TEST(FillPathGradient, DegenerateInputDrawsNothing) {
  const Rgba red = Rgba::opaque(255, 0, 0);
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    Rect box;
    std::vector<render::ramp::Stop> stops;
  } cases[] = {
      {{0, 0, 0, 20}, {{0, red}}},
      {{0, 0, 20, -1}, {{0, red}}},
      {{0, 0, inf, 20}, {{0, red}}},
      {{std::nan(""), 0, 20, 20}, {{0, red}}},
      {{0, 0, 20, 20}, {}},
  };
  for (const auto& c : cases) {
    const auto canvas = fill_test::draw(20, 20, [&](sheetloom_raster::Context& ctx) {
      pathgrad::fill(ctx, "shape", {}, c.stops, c.box, render::rect_path({0, 0, 20, 20}), 1, {});
    });
    EXPECT_TRUE(canvas.blank()) << c.box.x1 << " " << c.stops.size();
  }
}

TEST(FillPathGradient, ShapeGradientThroughTheFillFollowsTheOutline) {
  const fill_test::Resolving r;
  model::style::Gradient g;
  g.stops = {{model::ColorRef::rgb(Rgba::opaque(255, 255, 255)), 0}, {model::ColorRef::rgb(Rgba::opaque(0, 0, 0)), 1}};
  g.kind = model::style::GradientKind::Path{"shape", {0.5, 0.5, 0.5, 0.5}};
  // A diamond in a 40 × 40 box: along the diagonal to a box corner the
  // outline is reached half way, so the corner direction turns dark sooner.
  Path diamond;
  diamond.move_to({20, 0});
  diamond.line_to({40, 20});
  diamond.line_to({20, 40});
  diamond.line_to({0, 20});
  diamond.close();
  const auto canvas = fill_test::draw(40, 40, [&](sheetloom_raster::Context& c) {
    render::paint::fill_path(c, r.ctx, g, std::nullopt, diamond, {0, 0, 40, 40}, {}, sheetloom_geom::PathFill::norm, 1);
  });
  EXPECT_GT(canvas.at(20, 20)[0], 200);  // the focus: white
  EXPECT_EQ(canvas.at(2, 2)[3], 0);      // outside the diamond
  // About as far from the centre, (29.5, 19.5) is half way to the outline
  // (eased grey 188), (27.5, 27.5) three quarters of it (grey 106).
  EXPECT_NEAR(canvas.at(29, 19)[0], 188, 3);
  EXPECT_NEAR(canvas.at(27, 27)[0], 106, 3);
}

}  // namespace
