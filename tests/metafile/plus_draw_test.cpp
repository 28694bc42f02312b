// EMF+ drawing on a real Canvas: the path commands of the shapes, the
// Painter around every operation (state saved and restored, clip installed
// and emptied), the fills of every brush kind, strokes, text, the Canvas font
// of an EMF+ font, and DrawImage with bitmaps and nested pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "metafile/canvas.h"
#include "metafile/cliprect.h"
#include "metafile/picture.h"
#include "metafile/plus.h"
#include "metafile/plus_draw.h"
#include "print_ops.h"
#include "record_writer.h"

namespace plus_draw_test {

using namespace sheetloom_metafile;
using plus::Matrix;
using plus::Painter;

// Throws when item i is missing or holds another kind of item, so a test that expects a plain
// shape also checks that no tile or bitmap was made. The reference points into c.items, so fetch
// it again after further drawing.
const RawShape& shape_at(const Canvas& c, std::size_t i) { return std::get<RawShape>(c.items.at(i)); }
const RawTiled& tiled_at(const Canvas& c, std::size_t i) { return std::get<RawTiled>(c.items.at(i)); }
const RawBitmap& bitmap_at(const Canvas& c, std::size_t i) { return std::get<RawBitmap>(c.items.at(i)); }
const Text& text_at(const Canvas& c, std::size_t i) { return *std::get<RawText>(c.items.at(i)).text; }

constexpr Rgba kRed = rgba(255, 0, 0);
constexpr Rgba kBlue = rgba(0, 0, 255);

// For points that come out of trigonometry, division or a transform. Points that can be reached
// without rounding are compared with == instead.
void expect_near(Pt a, Pt b, double tol, const char* what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
}

// Reduces a path to its sequence of commands, so that a case table can state the structure and
// leave the control points to separate checks.
std::vector<OpKind> kinds(const std::vector<Op>& ops) {
  std::vector<OpKind> out;
  for (const Op& op : ops) out.push_back(op.kind);
  return out;
}

// The end point of a move, line or cubic.
Pt end_of(const Op& op) { return op.kind == OpKind::Cubic ? op.p[2] : op.p[0]; }

// The colour a shading tile gives the device point (x, y): the tile repeats
// from the device origin, one tile pixel per `scale` device units.
Rgba tile_colour(const RawTile& t, double x, double y) {
  // Turns a device coordinate into a pixel index inside the tile. Floor comes before the
  // remainder, and C++ gives the remainder the sign of the dividend, so a negative one is lifted
  // by n. With scale 1 and n = 2, v = -0.5 floors to -1, leaves -1 and becomes pixel 1.
  auto index = [&](double v, std::uint32_t n) {
    const auto i = static_cast<std::int64_t>(std::floor(v / t.scale)) % static_cast<std::int64_t>(n);
    return static_cast<std::size_t>(i < 0 ? i + n : i);
  };
  // Pixels lie row by row, four bytes each. In a tile 8 pixels wide with scale 1, the point (7.5,
  // 0.5) is pixel 7 of row 0, at byte 28.
  const std::uint8_t* p = &t.pixels.at((index(y, t.height) * t.width + index(x, t.width)) * 4);
  return rgba(p[0], p[1], p[2], p[3]);
}

// Compares the four bytes one at a time, because a tolerance on the packed value would let a small
// error in a low byte hide or a carry look huge. Alpha is checked like the colours.
void expect_colour_near(Rgba got, Rgba want, int tol, const char* what) {
  for (int shift = 0; shift < 32; shift += 8) {
    EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), tol)
        << what << " channel " << shift / 8;
  }
}

// The result is a move, three lines and a close. Index 2 is therefore the line to the far corner
// (x1, y1), which the transform test reads.
std::vector<Op> square(double x0, double y0, double x1, double y1) {
  const Pt pts[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return plus::poly_ops(pts, true);
}

// Gives each pixel its own index as the red byte, so a test can tell from one byte which source
// pixel arrived. In a 4 x 3 image the pixel in column 1 of row 1 has red 5. Past 256 pixels the
// value wraps and is no longer unique.
dib::Image image(std::uint32_t w, std::uint32_t h) {
  dib::Image img;
  img.width = w;
  img.height = h;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    // The sum 100 + v is an int, and a braced list refuses to narrow it, hence the cast.
    img.pixels.insert(img.pixels.end(), {v, static_cast<std::uint8_t>(100 + v), 7, 255});
  }
  return img;
}

// ---- Shapes. ----

TEST(PlusShapes, PolygonsMoveLineAndClose) {
  const Pt pts[] = {{1, 2}, {3, 4}, {5, 6}};
  // No points must give no commands at all, not a lone close, even when a closed polygon is asked
  // for.
  EXPECT_TRUE(plus::poly_ops({}, true).empty());
  EXPECT_EQ(plus::poly_ops(pts, true),
            (std::vector<Op>{Op::move({1, 2}), Op::line({3, 4}), Op::line({5, 6}), Op::close()}));
  EXPECT_EQ(plus::poly_ops(pts, false), (std::vector<Op>{Op::move({1, 2}), Op::line({3, 4}), Op::line({5, 6})}));
}

TEST(PlusShapes, EllipsesAreFourCubicsWithTheKappaConstant) {
  const double k = plus::ellipse_kappa;
  // Centre (10, 5), radii 10 and 5. The path starts at the rightmost point and passes (10, 10),
  // (0, 5) and (10, 0) before it returns, which is clockwise with y pointing down.
  const std::vector<Op> ops = plus::ellipse_ops(Rect{0, 0, 20, 10});
  ASSERT_EQ(ops.size(), 6u);
  EXPECT_EQ(ops[0], Op::move({20, 5}));
  EXPECT_EQ(ops[1], Op::cubic({20, 5 + k * 5}, {10 + k * 10, 10}, {10, 10}));
  EXPECT_EQ(end_of(ops[2]), (Pt{0, 5}));
  EXPECT_EQ(end_of(ops[3]), (Pt{10, 0}));
  EXPECT_EQ(ops[4], Op::cubic({10 + k * 10, 0}, {20, 5 - k * 5}, {20, 5}));
  EXPECT_EQ(ops[5], Op::close());
  // Reversed corners give negative radii: the ellipse starts on the other side.
  EXPECT_EQ(plus::ellipse_ops(Rect{20, 10, 0, 0})[0], Op::move({0, 5}));
}

TEST(PlusShapes, ArcsFollowTheRayAngleAndTheSweep) {
  const Rect circle{0, 0, 100, 100};
  // Here `first` is where the opening move goes, and `last` is the end point of the final command
  // that has one.
  struct Case {
    const char* name;
    Rect rect;
    bool pie;
    double start, sweep;
    std::vector<OpKind> kinds;
    Pt first, last;
  };
  using K = OpKind;
  // On the ray x = y = t, so t * t * (1/10000 + 1/2500) = 1 and t is about 44.72. Angles are thus
  // real directions seen from the centre. Taken as the ellipse's parameter, 45 degrees would start
  // near (170.7, 85.4) instead of (144.7, 94.7).
  const double t = 1 / std::sqrt(1.0 / 10000 + 1.0 / 2500);  // where the 45 degree ray meets a 100 x 50 radius ellipse
  const Case cases[] = {
      {"sweep 720 is one full turn", circle, false, 0, 720, {K::Move, K::Cubic, K::Cubic, K::Cubic, K::Cubic},
       {100, 50}, {100, 50}},
      {"sweep -90 is one cubic the other way", circle, false, 0, -90, {K::Move, K::Cubic}, {100, 50}, {50, 0}},
      {"sweep 90 from 90", circle, false, 90, 90, {K::Move, K::Cubic}, {50, 100}, {0, 50}},
      {"sweep 180 is two pieces", circle, false, 0, 180, {K::Move, K::Cubic, K::Cubic}, {100, 50}, {0, 50}},
      {"a zero sweep is still one piece", circle, false, 30, 0, {K::Move, K::Cubic}, {50 + 50 * std::sqrt(3.0) / 2, 75},
       {50 + 50 * std::sqrt(3.0) / 2, 75}},
      {"a pie moves to the centre first", circle, true, 0, 90, {K::Move, K::Line, K::Cubic, K::Close}, {50, 50},
       {50, 100}},
      // With no width every ray but the vertical ones meets the ellipse at
      // parameter 0, so the span is empty; the shape is still all there.
      {"a flat pie is still drawn", Rect{10, 0, 10, 20}, true, 0, 90, {K::Move, K::Line, K::Cubic, K::Close},
       {10, 10}, {10, 10}},
      {"the start lies on the 45 degree ray", Rect{0, 0, 200, 100}, false, 45, 45, {K::Move, K::Cubic},
       {100 + t, 50 + t}, {100, 100}},
  };
  for (const Case& c : cases) {
    const std::vector<Op> ops = plus::arc_ops(c.rect, c.pie, c.start, c.sweep);
    EXPECT_EQ(kinds(ops), c.kinds) << c.name;
    // EXPECT_EQ above has already reported an empty path; going on would call front() and back()
    // on an empty vector.
    if (ops.empty()) continue;
    expect_near(end_of(ops.front()), c.first, 1e-9, c.name);
    // A close carries no point, so for a pie the command before it gives the end of the arc.
    const Op& last = ops.back().kind == OpKind::Close ? ops[ops.size() - 2] : ops.back();
    expect_near(end_of(last), c.last, 1e-9, c.name);
  }
  // The quarter turn backwards bulges towards the upper right, as a circle does.
  const Op quarter = plus::arc_ops(circle, false, 0, -90)[1];
  // The usual control distance for an arc is 4/3 * tan(angle / 4) * radius. For 90 degrees and
  // radius 50 that is about 27.61, so the controls lie near (100, 22.39) and (77.61, 0).
  const double k = 4.0 / 3.0 * std::tan(std::numbers::pi / 8) * 50;
  expect_near(quarter.p[0], {100, 50 - k}, 1e-9, "first control");
  expect_near(quarter.p[1], {50 + k, 0}, 1e-9, "second control");
  // An angle that is not a number gives an empty path, so no NaN coordinates reach the Canvas.
  EXPECT_TRUE(plus::arc_ops(circle, false, std::nan(""), 90).empty());
}

TEST(PlusShapes, CardinalSplines) {
  const Pt three[] = {{0, 0}, {10, 0}, {20, 10}};
  const Pt four[] = {{0, 0}, {10, 0}, {20, 10}, {30, 0}};
  // Tension 1.5 is a control distance of half the chord between neighbours;
  // the neighbour before the first point is the first point itself.
  const std::vector<Op> open = plus::curve_ops(three, false, 0, 9, 1.5);
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(open[0], Op::move({0, 0}));
  EXPECT_EQ(open[1], Op::cubic({5, 0}, {0, -5}, {10, 0}));
  EXPECT_EQ(open[2], Op::cubic({20, 5}, {15, 5}, {20, 10}));

  EXPECT_EQ(plus::curve_ops(four, false, 0, 3, 20), plus::curve_ops(four, false, 0, 3, 10)) << "tension capped at 10";
  EXPECT_EQ(plus::curve_ops(four, false, 0, 3, -1), plus::curve_ops(four, false, 0, 3, 0)) << "tension floored at 0";
  // With tension 0 the controls fall on the end points, so the cubic is a straight line.
  EXPECT_EQ(plus::curve_ops(four, false, 0, 3, 0)[1], Op::cubic({0, 0}, {10, 0}, {10, 0}));
  EXPECT_TRUE(plus::curve_ops(std::span<const Pt>(four, 1), false, 0, 3, 1).empty()) << "one point";
  // The offset is held at the last point, and no segment is left after it, so the path is a bare
  // move.
  EXPECT_EQ(plus::curve_ops(four, false, 5, 3, 1), (std::vector<Op>{Op::move({30, 0})})) << "offset past the end";
  // Starting at the second of four points leaves two segments, whatever larger number is asked
  // for.
  EXPECT_EQ(kinds(plus::curve_ops(four, false, 1, 9, 1)),
            (std::vector<OpKind>{OpKind::Move, OpKind::Cubic, OpKind::Cubic}))
      << "segments limited by the points after the offset";
  EXPECT_EQ(plus::curve_ops(four, false, 1, 1, 1)[0], Op::move({10, 0}));

  // A closed curve ignores the segment count of 0 and draws one cubic per point, so three points
  // give a move, three cubics and a close.
  const std::vector<Op> closed = plus::curve_ops(three, true, 0, 0, 1.5);
  ASSERT_EQ(closed.size(), 5u);
  EXPECT_EQ(closed[0], Op::move({0, 0}));
  // Neighbours wrap around: the point before the first is the last.
  EXPECT_EQ(closed[1], Op::cubic({-5, -5}, {0, -5}, {10, 0}));
  EXPECT_EQ(end_of(closed[3]), (Pt{0, 0}));
  EXPECT_EQ(closed[4], Op::close());
}

// ---- The Painter. ----

TEST(PlusPainter, BeginSetsTransformAndClipAndEndRestores) {
  Canvas c;
  c.mapping.world = Matrix{2, 0, 0, 2, 0, 0};
  c.pen = Pen{3, 0, kRed};
  const std::vector<Pt> clip = {{0, 0}, {10, 0}, {10, 10}};
  // The two scales and the shift do not commute, so the point checked below also proves the order
  // in which they are joined.
  const Painter p{clip, Matrix{1, 0, 0, 1, 10, 0}};
  p.begin(c, Matrix{3, 0, 0, 3, 0, 0});
  EXPECT_EQ(c.stack.size(), 1u);
  ASSERT_TRUE(c.convex_clip.has_value());
  EXPECT_EQ(*c.convex_clip, clip);
  // extra, then the painter's transform, then the previous world transform.
  EXPECT_EQ(c.mapping.world.apply({1, 1}), (Pt{26, 6}));
  // Each begin that saved a state needs its end: this takes the saved state off the stack and
  // empties the clip, which is checked apart from the restored transform.
  p.end(c);
  EXPECT_TRUE(c.stack.empty());
  EXPECT_FALSE(c.convex_clip.has_value());
  EXPECT_EQ(c.mapping.world, (Matrix{2, 0, 0, 2, 0, 0}));
}

TEST(PlusPainter, OperationsRestoreTheCanvasState) {
  Canvas c;
  // Pen, brush and text colour get values that differ from what the operations use, so a setting
  // left behind by any of the three calls would show below.
  c.pen = Pen{3, 0, kRed};
  c.brush.colour = kBlue;
  c.text_colour = kBlue;
  const Painter p{std::nullopt, Matrix{2, 0, 0, 2, 0, 0}};
  p.fill(c, square(0, 0, 1, 1), plus::SolidColor{kRed});
  p.stroke(c, square(0, 0, 1, 1), kBlue, 1);
  plus::TextStyle style;
  style.colour = kRed;
  p.text(c, "a", {}, style, Matrix{}, Pt{0, 0});
  EXPECT_EQ(c.items.size(), 3u);
  EXPECT_TRUE(c.stack.empty());
  EXPECT_FALSE(c.convex_clip.has_value());
  EXPECT_EQ(c.pen, (Pen{3, 0, kRed}));
  EXPECT_EQ(c.brush.colour, kBlue);
  EXPECT_EQ(c.brush.style, BS_SOLID);
  EXPECT_EQ(c.text_colour, kBlue);
  EXPECT_EQ(c.mapping.world, Matrix{});
}

TEST(PlusPainter, SolidFillsAreMappedAndUnstroked) {
  Canvas c;
  // The corner (1, 1) maps to (2 * 1 + 5, 3 * 1) = (7, 3). Unequal scales and a shift in x alone
  // would expose swapped matrix members.
  const Painter p{std::nullopt, Matrix{2, 0, 0, 3, 5, 0}};
  p.fill(c, square(0, 0, 1, 1), plus::SolidColor{kRed});
  ASSERT_EQ(c.items.size(), 1u);
  EXPECT_EQ(shape_at(c, 0).fill, kRed);
  EXPECT_FALSE(shape_at(c, 0).stroke.has_value());
  EXPECT_EQ(shape_at(c, 0).path[2], Op::line({7, 3}));
}

TEST(PlusPainter, TheClipCutsAndAClipOfNothingHidesAll) {
  Canvas c;
  const std::vector<Pt> left_half = {{0, 0}, {5, 0}, {5, 10}, {0, 10}};
  Painter{left_half, Matrix{}}.fill(c, square(0, 0, 10, 10), plus::SolidColor{kRed});
  ASSERT_EQ(c.items.size(), 1u);
  // The box of the stored path shows that the geometry itself was cut at x = 5; the clip is not
  // merely noted beside a full square.
  const std::optional<Rect> box = cliprect::ops_bbox(shape_at(c, 0).path);
  ASSERT_TRUE(box.has_value());
  EXPECT_NEAR(box->right, 5, 1e-9);
  // An empty polygon means that nothing is visible, while nullopt means that there is no clip.
  // Mixing the two up would turn a fully hidden drawing into a fully visible one.
  Painter{std::vector<Pt>{}, Matrix{}}.fill(c, square(0, 0, 10, 10), plus::SolidColor{kRed});
  // A clip that has an area but does not touch the square must hide it too. The count below stays
  // at the one item from the first fill.
  Painter{std::vector<Pt>{{20, 20}, {30, 20}, {30, 30}}, Matrix{}}.stroke(c, square(0, 0, 10, 10), kRed, 1);
  EXPECT_EQ(c.items.size(), 1u);
}

TEST(PlusPainter, DrawsInsideAPathBracketAndUnderAnXorMode) {
  // The GDI path bracket and raster operation belong to the EMF records; an
  // EMF+ shape is drawn whatever they are.
  Canvas c;
  c.path_open = true;
  c.rop2 = R2_XORPEN;
  const Painter p{std::nullopt, Matrix{}};
  p.fill(c, square(0, 0, 1, 1), plus::SolidColor{kRed});
  // A width of 0 still gives a stroke, so the count below is two.
  p.stroke(c, square(0, 0, 1, 1), kRed, 0);
  EXPECT_EQ(c.items.size(), 2u);
  // The shape must not be collected into the open bracket, which would otherwise hold points the
  // EMF records never put there.
  EXPECT_TRUE(c.path.empty());
  EXPECT_TRUE(c.path_open);
  EXPECT_EQ(c.rop2, R2_XORPEN);
  EXPECT_FALSE(c.xor_pending);
}

TEST(PlusPainter, AFullStateStackDrawsNothingAndRestoresNothing) {
  Canvas c;
  // With the stack at its limit, the Painter's own save cannot succeed.
  for (std::size_t i = 0; i < canvas::max_saved; ++i) c.save_dc();
  c.pen = Pen{3, 0, kRed};
  c.mapping.world = Matrix{2, 0, 0, 2, 0, 0};
  Painter{std::nullopt, Matrix{}}.stroke(c, square(0, 0, 1, 1), kBlue, 1);
  EXPECT_TRUE(c.items.empty());
  EXPECT_TRUE(c.full);
  // If the Painter restored without having saved, it would take off a state that belongs to
  // someone else, and the stack would be one shorter. The pen and transform below would then
  // change as well.
  EXPECT_EQ(c.stack.size(), canvas::max_saved);
  EXPECT_EQ(c.pen, (Pen{3, 0, kRed}));
  EXPECT_EQ(c.mapping.world, (Matrix{2, 0, 0, 2, 0, 0}));
}

TEST(PlusPainter, HatchFillsUseTheTileOrTheMeanColour) {
  Canvas c;
  const Painter p{std::nullopt, Matrix{}};
  p.fill(c, square(0, 0, 8, 8), plus::HatchFill{4, kRed, kBlue});
  ASSERT_EQ(c.items.size(), 1u);
  const RawTile& tile = *tiled_at(c, 0).tile;
  ASSERT_EQ(tile.width, 8u);
  // The sample points sit in the middle of a pixel, at .5, so rounding cannot move them into the
  // neighbouring one.
  EXPECT_EQ(tile_colour(tile, 7.5, 0.5), kRed) << "column 7 is a line of the cross";
  EXPECT_EQ(tile_colour(tile, 0.5, 0.5), kBlue) << "the back colour is the background";
  // A style the tiles do not draw is the mean of the two colours, alpha too,
  // rounded half away from zero.
  p.fill(c, square(0, 0, 8, 8), plus::HatchFill{20, rgba(255, 0, 0, 255), rgba(0, 0, 255, 0)});
  ASSERT_EQ(c.items.size(), 2u);
  EXPECT_EQ(shape_at(c, 1).fill, rgba(128, 0, 128, 128));
}

// The stops run over x from 0 to 100, so within the first period red is 255 * (1 - x / 100) and
// blue is the rest. At x = 25 that gives (191, 0, 64).
plus::LinearGradient red_to_blue(std::uint32_t wrap, Matrix transform = {}) {
  return plus::LinearGradient{{{0, kRed}, {1, kBlue}}, Box{0, 0, 100, 10}, wrap, transform};
}

TEST(PlusPainter, LinearGradientsByWrapMode) {
  const Rgba mid = rgba(128, 0, 128);
  struct Case {
    const char* name;
    std::uint32_t wrap;
    double x;
    Rgba colour;
  };
  const Case cases[] = {
      {"clamp: the first colour left of the rectangle", 4, -50, kRed},
      {"clamp: the last colour right of it", 4, 190, kBlue},
      {"clamp: the middle", 4, 50, mid},
      {"tile repeats", 0, 150, mid},
      {"tile repeats to the left too", 0, -75, rgba(191, 0, 64)},
      {"flip x mirrors the second period", 1, 175, rgba(191, 0, 64)},
      {"flip xy mirrors as flip x", 3, 175, rgba(191, 0, 64)},
      {"flip y tiles without mirroring", 2, 175, rgba(64, 0, 191)},
  };
  for (const Case& k : cases) {
    Canvas c;
    // The square reaches one period to the left and one to the right of the gradient's rectangle,
    // so each wrap mode has something to show outside it. For instance, x = 175 lies 0.75 into the
    // second period; mirrored, it takes the colour at 0.25.
    Painter{std::nullopt, Matrix{}}.fill(c, square(-100, 0, 200, 10), red_to_blue(k.wrap));
    ASSERT_EQ(c.items.size(), 1u) << k.name;
    // One device unit changes a channel by 2.55, so a tolerance of 4 allows for where in a pixel
    // the tile was sampled, yet still tells a mirrored period from a repeated one.
    expect_colour_near(tile_colour(*tiled_at(c, 0).tile, k.x, 5), k.colour, 4, k.name);
  }
}

TEST(PlusPainter, GradientsFollowTheBrushAndPainterTransforms) {
  // Rotated a quarter turn, the gradient runs down the device y axis.
  Canvas c;
  // The matrix sends (x, y) to (-y, x), so the gradient covers device y from 0 to 100. Both
  // samples lie outside that span, where the clamped colour is constant, hence the tolerance of 0.
  Painter{std::nullopt, Matrix{}}.fill(c, square(0, -100, 10, 200), red_to_blue(4, Matrix{0, 1, -1, 0, 0, 0}));
  ASSERT_EQ(c.items.size(), 1u);
  expect_colour_near(tile_colour(*tiled_at(c, 0).tile, 5, -50), kRed, 0, "above");
  expect_colour_near(tile_colour(*tiled_at(c, 0).tile, 5, 150), kBlue, 0, "below");

  // The painter's transform scales the brush with the shape.
  Canvas d;
  Painter{std::nullopt, Matrix{2, 0, 0, 2, 0, 0}}.fill(d, square(0, 0, 100, 10), red_to_blue(4));
  ASSERT_EQ(d.items.size(), 1u);
  expect_colour_near(tile_colour(*tiled_at(d, 0).tile, 100, 5), rgba(128, 0, 128), 4, "world 50 is device 100");

  // A brush transform that cannot be inverted draws nothing.
  Canvas e;
  // The scale part of this matrix is all zero, so no device point can be traced back to a place in
  // the gradient. The state stack must come out empty on this early way out too.
  Painter{std::nullopt, Matrix{}}.fill(e, square(0, 0, 10, 10), red_to_blue(4, Matrix{0, 0, 0, 0, 1, 1}));
  EXPECT_TRUE(e.items.empty());
  EXPECT_TRUE(e.stack.empty());
}

TEST(PlusPainter, PathGradientsRunFromTheCentreOut) {
  Canvas c;
  // Stop 0 is the centre and stop 1 the edge, with radius 50 along x and 25 along y. Both (75, 50)
  // and (50, 62.5) are half way out, which gives a grey of 127.5.
  const plus::PathGradient g{{{0, rgba(255, 255, 255)}, {1, rgba(0, 0, 0)}}, Pt{50, 50}, 50, 25, Matrix{}};
  Painter{std::nullopt, Matrix{}}.fill(c, square(0, 0, 100, 100), g);
  ASSERT_EQ(c.items.size(), 1u);
  const RawTile& tile = *tiled_at(c, 0).tile;
  expect_colour_near(tile_colour(tile, 50, 50), rgba(255, 255, 255), 4, "centre");
  expect_colour_near(tile_colour(tile, 75, 50), rgba(128, 128, 128), 6, "half way along x");
  // Along y the grey changes by 255 / 25 = 10.2 per unit, so a tolerance of 6 is about half a
  // pixel.
  expect_colour_near(tile_colour(tile, 50, 62.5), rgba(128, 128, 128), 6, "half way along y, the shorter radius");
  expect_colour_near(tile_colour(tile, 2, 2), rgba(0, 0, 0), 0, "outside the radii");
}

TEST(PlusPainter, TexturesTileOrClamp) {
  // The pixels are numbered 0 and 1 in the top row and 2 and 3 below, so px1 is the top right one
  // and px3 the bottom right one.
  auto bitmap = std::make_shared<const dib::Image>(image(2, 2));
  const Rgba px0 = rgba(0, 100, 7), px1 = rgba(1, 101, 7), px3 = rgba(3, 103, 7);
  struct Case {
    const char* name;
    std::uint32_t wrap;
    Pt at;
    Rgba colour;
  };
  const Case cases[] = {
      {"inside", 0, {1.5, 1.5}, px3},
      {"tiled to the right", 0, {2.5, 0.5}, px0},
      {"tiled to the left", 0, {-0.5, 0.5}, px1},
      {"flip modes tile without mirroring", 1, {2.5, 0.5}, px0},
      {"clamp inside", 4, {1.5, 0.5}, px1},
      {"clamp outside is transparent", 4, {2.5, 0.5}, 0},
      {"clamp above is transparent", 4, {0.5, -0.5}, 0},
  };
  for (const Case& k : cases) {
    Canvas c;
    // The square spans the origin, so that samples at negative coordinates are covered by the
    // fill. The 2 x 2 bitmap at (-0.5, 0.5) repeats its column 1.
    Painter{std::nullopt, Matrix{}}.fill(c, square(-4, -4, 4, 4), plus::TextureFill{bitmap, Matrix{}, k.wrap});
    ASSERT_EQ(c.items.size(), 1u) << k.name;
    EXPECT_EQ(tile_colour(*tiled_at(c, 0).tile, k.at.x, k.at.y), k.colour) << k.name;
  }
  Canvas c;
  auto empty = std::make_shared<const dib::Image>();
  Painter{std::nullopt, Matrix{}}.fill(c, square(0, 0, 4, 4), plus::TextureFill{empty, Matrix{}, 0});
  // An item is still stored for the empty bitmap; its tile just has no colour and no alpha.
  ASSERT_EQ(c.items.size(), 1u);
  EXPECT_EQ(tile_colour(*tiled_at(c, 0).tile, 1, 1), 0u) << "a bitmap without pixels is transparent";
}

TEST(PlusPainter, StrokesTakeTheWidthInWorldUnits) {
  Canvas c;
  // The red brush is there to be ignored: the check below wants a stroke without a fill.
  c.brush.colour = kRed;
  Painter{std::nullopt, Matrix{3, 0, 0, 3, 0, 0}}.stroke(c, square(0, 0, 1, 1), kBlue, 2);
  ASSERT_EQ(c.items.size(), 1u);
  EXPECT_FALSE(shape_at(c, 0).fill.has_value());
  ASSERT_TRUE(shape_at(c, 0).stroke.has_value());
  EXPECT_EQ(shape_at(c, 0).stroke->colour, kBlue);
  // Width 2 times the painter's scale of 3.
  EXPECT_NEAR(shape_at(c, 0).stroke->width, 6, 1e-9);
}

TEST(PlusPainter, TextTakesTheStyleClipAndExtraMatrix) {
  Canvas c;
  plus::TextStyle style;
  style.font.face = "Arial";
  style.font.height = -10;
  style.colour = kRed;
  style.align = 6 | 8;
  style.clip = Rect{0, 0, 50, 20};
  Painter{std::nullopt, Matrix{2, 0, 0, 2, 0, 0}}.text(c, "Hi", {3, 4}, style, Matrix{1, 0, 0, 1, 5, 0}, Pt{1, 1});
  ASSERT_EQ(c.items.size(), 1u);
  const Text& t = text_at(c, 0);
  EXPECT_EQ(t.text, "Hi");
  // The advances are passed on unscaled although the painter doubles everything; the origin and
  // the clip below do carry the factor.
  EXPECT_EQ(t.advances, (std::vector<float>{3, 4}));
  EXPECT_EQ(t.colour, kRed);
  ASSERT_TRUE(t.font);
  EXPECT_EQ(t.font->face, "Arial");
  EXPECT_EQ(t.h_align, HAlign::Centre);
  EXPECT_EQ(t.v_align, VAlign::Bottom);
  EXPECT_FALSE(t.background.has_value());
  // (1, 1) is shifted to (6, 1) and then doubled to (12, 2). In the other order it would be (7,
  // 2).
  EXPECT_EQ(t.origin, (Pt{12, 2})) << "the extra matrix first, then the painter's";
  ASSERT_TRUE(t.clip_rect.has_value());
  // The clip takes the same way as the origin: left 0 and right 50 become 5 and 55, then 10 and
  // 110. The four values are left, top, right and bottom.
  EXPECT_EQ(*t.clip_rect, (std::array<float, 4>{10, 0, 110, 40}));

  style.clip.reset();
  Painter{std::nullopt, Matrix{}}.text(c, "Hi", {}, style, Matrix{}, Pt{1, 1});
  ASSERT_EQ(c.items.size(), 2u);
  EXPECT_FALSE(text_at(c, 1).clip_rect.has_value());
}

// ---- Fonts. ----

TEST(PlusFonts, SizeByUnitAndStyleBits) {
  struct Case {
    const char* name;
    float em;
    std::uint32_t unit;
    double dpi, page_scale;
    float height;
  };
  const Case cases[] = {
      {"world keeps the size", 12, 0, 96, 2, -12},
      {"points at 96 dpi", 72, 3, 96, 1, -96},
      {"points divided by the page scale", 72, 3, 96, 2, -48},
      {"inches", 1, 4, 600, 1, -600},
      {"document units", 300, 5, 150, 1, -150},
      {"millimetres", 25.4f, 6, 96, 1, -96},
      {"pixels only divide by the page scale", 10, 2, 300, 4, -2.5f},
      {"display units likewise", 10, 1, 300, 5, -2},
      {"unknown units likewise", 10, 77, 300, 2, -5},
      {"capped at a million", 2e9f, 0, 96, 1, -1'000'000},
      {"negative sizes are 0", -5, 0, 96, 1, 0},
      {"not a number is 0", std::nanf(""), 3, 96, 1, 0},
  };
  for (const Case& c : cases) {
    // The height is the negative of the size converted to pixels at this dpi and divided by the
    // page scale. A size of 72 points at 96 dpi and page scale 2 gives 72 / 72 * 96 / 2 = 48.
    // World units skip both steps.
    const Font f = plus::log_font(plus::FontObj{"Arial", c.em, c.unit, 0}, c.dpi, c.page_scale);
    EXPECT_FLOAT_EQ(f.height, c.height) << c.name;
  }
  const Font plain = plus::log_font(plus::FontObj{"Georgia", 10, 0, 0}, 96, 1);
  EXPECT_EQ(plain.face, "Georgia");
  EXPECT_EQ(plain.weight, 400);
  EXPECT_EQ(plain.italic + plain.underline + plain.strike_out, 0);
  EXPECT_EQ(plain.width, 0);
  EXPECT_EQ(plain.escapement, 0);
  const Font all = plus::log_font(plus::FontObj{"Georgia", 10, 0, 0xF}, 96, 1);
  EXPECT_EQ(all.weight, 700);
  EXPECT_EQ(all.italic, 1);
  EXPECT_EQ(all.underline, 1);
  EXPECT_EQ(all.strike_out, 1);
  // One other style bit leaves the weight at 400, so bold depends on its own bit and not on the
  // style being non-zero.
  EXPECT_EQ(plus::log_font(plus::FontObj{"G", 10, 0, 0x4}, 96, 1).weight, 400);
}

// ---- Images. ----

// DrawImage record data: image attributes id, source unit, source rectangle.
std::vector<std::uint8_t> image_data(std::uint32_t unit, float x, float y, float w, float h) {
  sheetloom_metafile::testing::Le le;
  le.u32(0).u32(unit).f32(x).f32(y).f32(w).f32(h);
  return le.data();
}

plus::ImageData bitmap_of(dib::Image img) { return plus::BitmapPtr(std::make_shared<const dib::Image>(std::move(img))); }

TEST(PlusImages, BitmapsAreCroppedBySourcePixels) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    std::uint32_t width, height;  // 0 x 0: nothing drawn
    std::uint8_t first;           // the red byte of the first pixel kept
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {"a pixel rectangle crops", image_data(2, 1, 1, 2, 1), 2, 1, 5},
      {"values round half away from zero", image_data(2, 0.5f, 0.4f, 1.5f, 1), 2, 1, 1},
      {"a rectangle past the edge is cut to the bitmap", image_data(2, 3, -5, 10, 10), 1, 3, 3},
      {"huge values are held, not overflowed", image_data(2, -5, -5, 1e30f, 1e30f), 4, 3, 0},
      {"a non-positive size keeps the whole bitmap", image_data(2, 2, 2, 0, 1), 4, 3, 0},
      {"other units keep the whole bitmap", image_data(3, 1, 1, 1, 1), 4, 3, 0},
      {"an empty crop draws nothing", image_data(2, 10, 10, 2, 2), 0, 0, 0},
      {"a non-finite source draws nothing", image_data(3, 0, nan, 1, 1), 0, 0, 0},
      {"short data draws nothing", std::vector<std::uint8_t>(20, 0), 0, 0, 0},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    Plus plus;
    plus.draw_image(canvas, bitmap_of(image(4, 3)), Bytes(c.data), Box{10, 20, 30, 40});
    // A width of 0 in the table stands for "nothing is drawn", so the remaining checks, which read
    // item 0, are skipped.
    if (c.width == 0) {
      EXPECT_TRUE(canvas.items.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(canvas.items.size(), 1u) << c.name;
    const RawBitmap& b = bitmap_at(canvas, 0);
    EXPECT_EQ(b.image.width, c.width) << c.name;
    EXPECT_EQ(b.image.height, c.height) << c.name;
    // In the first case the crop starts at column 1 of row 1, which is pixel 1 * 4 + 1 = 5.
    EXPECT_EQ(b.image.pixels.at(0), c.first) << c.name;
    // The destination is the whole box in each case, also when the source rectangle was cut: a
    // crop of 1 x 3 pixels is stretched over the same 30 x 40.
    EXPECT_EQ(b.dest, (Box{10, 20, 30, 40})) << c.name;
  }
}

TEST(PlusImages, BitmapsFollowTheWorldTransformAndRestoreTheCanvas) {
  Canvas canvas;
  Plus plus;
  plus.world = Matrix{-1, 0, 0, 2, 100, 0};
  const std::vector<std::uint8_t> data = image_data(2, 0, 0, 4, 3);
  plus.draw_image(canvas, bitmap_of(image(4, 3)), Bytes(data), Box{10, 20, 30, 40});
  ASSERT_EQ(canvas.items.size(), 1u);
  const RawBitmap& b = bitmap_at(canvas, 0);
  // The x range 10 to 40 maps to 90 down to 60, and y from 20 to 60 maps to 40 to 120. The box is
  // stored with a positive width, so the mirroring has to go into the pixels, as the next check
  // shows.
  EXPECT_EQ(b.dest, (Box{60, 40, 30, 80}));
  EXPECT_EQ(b.image.pixels.at(0), 3) << "mirrored left to right";
  EXPECT_TRUE(canvas.stack.empty());
  EXPECT_EQ(canvas.mapping.world, Matrix{});
}

// A nested picture of 10 x 10 units: a stroked and filled square, a bitmap,
// a tiled fill and a text run.
std::shared_ptr<Picture> nested_picture() {
  auto pic = std::make_shared<Picture>();
  pic->width = 10;
  pic->height = 10;
  ShapeItem shape;
  shape.path = {PathCmd{OpKind::Move, {PtF{1, 1}}}, PathCmd{OpKind::Line, {PtF{9, 1}}},
                PathCmd{OpKind::Cubic, {PtF{9, 3}, PtF{9, 6}, PtF{9, 9}}}, PathCmd{OpKind::Close, {}}};
  shape.fill = kRed;
  shape.stroke = StrokeF{kBlue, 1.5f};
  pic->items.push_back(Item{std::move(shape)});
  BitmapItem bitmap;
  bitmap.width = 2;
  bitmap.height = 1;
  bitmap.pixels = {1, 0, 0, 255, 2, 0, 0, 255};
  bitmap.x = 2;
  bitmap.y = 2;
  bitmap.w = 4;
  bitmap.h = 2;
  pic->items.push_back(Item{std::move(bitmap)});
  auto tile = std::make_shared<Tile>();
  tile->width = 1;
  tile->height = 1;
  tile->pixels = {9, 9, 9, 255};
  // Half a unit per tile pixel becomes a scale of exactly 1 when the picture is drawn at twice its
  // size.
  tile->pixel_size = PtF{0.5f, 0.5f};
  TiledItem tiled;
  tiled.path = {PathCmd{OpKind::Move, {PtF{0, 0}}}, PathCmd{OpKind::Line, {PtF{5, 0}}},
                PathCmd{OpKind::Line, {PtF{5, 5}}}};
  tiled.tile = tile;
  // The tile is pushed twice through the same pointer, so the replay test can see whether sharing
  // survives. The second push comes last because it moves from `tiled`.
  pic->items.push_back(Item{tiled});
  pic->items.push_back(Item{std::move(tiled)});
  auto run = std::make_unique<Text>();
  run->text = "x";
  run->origin = {5, 5};
  run->x_axis = {1, 0};
  run->y_axis = {0, 1};
  run->clip_rect = std::array<float, 4>{1, 1, 3, 4};
  run->colour = kBlue;
  pic->items.push_back(Item{TextItem{std::move(run), nullptr}});
  return pic;
}

TEST(PlusImages, NestedPicturesAreReplayedIntoTheDestination) {
  // Twice its own size, 100 units to the right: every length doubles.
  Canvas canvas;
  Plus plus;
  const std::vector<std::uint8_t> data = image_data(2, 5, 5, 1, 1);  // ignored for pictures
  // The map is x * 20 / 10 + 100 and y * 20 / 10, so the line to (9, 1) ends at (118, 2).
  plus.draw_image(canvas, plus::PicturePtr(nested_picture()), Bytes(data), Box{100, 0, 20, 20});
  ASSERT_EQ(canvas.items.size(), 5u);
  const RawShape& shape = shape_at(canvas, 0);
  EXPECT_EQ(shape.path[1], Op::line({118, 2}));
  EXPECT_EQ(shape.path[2], Op::cubic({118, 6}, {118, 12}, {118, 18}));
  EXPECT_EQ(shape.path[3], Op::close());
  EXPECT_EQ(shape.fill, kRed);
  ASSERT_TRUE(shape.stroke.has_value());
  EXPECT_DOUBLE_EQ(shape.stroke->width, 3) << "stroke widths double";

  const RawBitmap& bitmap = bitmap_at(canvas, 1);
  EXPECT_EQ(bitmap.dest, (Box{104, 4, 8, 4}));
  EXPECT_EQ(bitmap.image.pixels.at(0), 1);

  const RawTiled& a = tiled_at(canvas, 2);
  const RawTiled& b = tiled_at(canvas, 3);
  EXPECT_EQ(a.path[2], Op::line({110, 10}));
  EXPECT_DOUBLE_EQ(a.tile->scale, 1.0) << "the pattern scale doubles too";
  // Compares the pointers, not the pixels: converting the tile once per item would give equal
  // copies and fail here.
  EXPECT_EQ(a.tile, b.tile) << "a tile shared in the picture stays shared";

  const Text& t = text_at(canvas, 4);
  EXPECT_EQ(t.origin, (Pt{110, 10}));
  // The axes are directions, so they take the scale but not the shift of 100.
  EXPECT_EQ(t.x_axis, (Pt{2, 0}));
  EXPECT_EQ(t.y_axis, (Pt{0, 2}));
  ASSERT_TRUE(t.clip_rect.has_value());
  EXPECT_EQ(*t.clip_rect, (std::array<float, 4>{102, 2, 106, 8}));
  EXPECT_EQ(t.colour, kBlue);
  EXPECT_TRUE(canvas.stack.empty());
  EXPECT_FALSE(canvas.convex_clip.has_value());
}

TEST(PlusImages, NestedPicturesFollowTheTransformsAndFlipBitmaps) {
  Canvas canvas;
  canvas.mapping.world = Matrix{1, 0, 0, 1, 0, 50};  // the EMF's own transform comes last
  Plus plus;
  plus.world = Matrix{-1, 0, 0, 1, 0, 0};
  plus.page_scale = 2;
  const std::vector<std::uint8_t> data = image_data(2, 0, 0, 0, 0);
  // The destination has the picture's own size, so the factors seen below come from the page
  // scale, the world transform and the Canvas alone.
  plus.draw_image(canvas, plus::PicturePtr(nested_picture()), Bytes(data), Box{0, 0, 10, 10});
  ASSERT_EQ(canvas.items.size(), 5u);
  // (x, y) goes to (-2x, 2y + 50).
  EXPECT_EQ(shape_at(canvas, 0).path[1], Op::line({-18, 52}));
  // The mirrored x axis must not make the width negative.
  EXPECT_DOUBLE_EQ(shape_at(canvas, 0).stroke->width, 3);
  const RawBitmap& bitmap = bitmap_at(canvas, 1);
  EXPECT_EQ(bitmap.dest, (Box{-12, 54, 8, 4}));
  EXPECT_EQ(bitmap.image.pixels.at(0), 2) << "mirrored left to right";
  const Text& t = text_at(canvas, 4);
  EXPECT_EQ(t.x_axis, (Pt{-2, 0}));
  // Mirroring sends x from 1 and 3 to -2 and -6. The corners are put back in order, so left is
  // still less than right.
  EXPECT_EQ(*t.clip_rect, (std::array<float, 4>{-6, 52, -2, 58}));
  EXPECT_EQ(canvas.mapping.world, (Matrix{1, 0, 0, 1, 0, 50}));
}

TEST(PlusImages, NestedPicturesAreCutByTheClipAndStopWhenFull) {
  const std::vector<std::uint8_t> data = image_data(2, 0, 0, 0, 0);
  Canvas hidden;
  Plus plus;
  plus.clip = std::vector<Pt>{};
  plus.draw_image(hidden, plus::PicturePtr(nested_picture()), Bytes(data), Box{0, 0, 10, 10});
  EXPECT_TRUE(hidden.items.empty());
  EXPECT_FALSE(hidden.convex_clip.has_value());

  // Room for one more item: the first is stored, the second fills the
  // Canvas, and the rest are not tried.
  Canvas nearly;
  // Setting the counter stands in for storing that many items, which would make the test slow and
  // large.
  nearly.items_handed = canvas::max_items - 1;
  // A second object is needed because `plus` still has the clip that hides everything.
  Plus open;
  open.draw_image(nearly, plus::PicturePtr(nested_picture()), Bytes(data), Box{0, 0, 10, 10});
  EXPECT_EQ(nearly.items.size(), 1u);
  EXPECT_TRUE(nearly.full);
  EXPECT_TRUE(nearly.stack.empty());

  // A picture without a size has no map.
  auto flat = nested_picture();
  Canvas none;
  // Without this reset the old clip would hide the picture, and the check would pass without
  // testing the zero height.
  plus.clip.reset();
  flat->height = 0;
  plus.draw_image(none, plus::PicturePtr(flat), Bytes(data), Box{0, 0, 10, 10});
  EXPECT_TRUE(none.items.empty());
}

TEST(PlusImages, NestedItemsKeepTheirOwnClip) {
  // The square of the nested picture clipped to its left half, and the
  // bitmap clipped to nothing.
  auto pic = nested_picture();
  auto left_half = std::make_shared<const std::vector<RectF>>(std::vector<RectF>{{0, 0, 5, 10}});
  std::get<ShapeItem>(pic->items[0].body).clip = left_half;
  // An empty list of rectangles shows nothing, whereas the items whose clip is left unset, as in
  // the tests above, are drawn whole.
  std::get<BitmapItem>(pic->items[1].body).clip = std::make_shared<const std::vector<RectF>>();
  pic->items.resize(2);
  const std::vector<std::uint8_t> data = image_data(2, 0, 0, 0, 0);
  Canvas canvas;
  Plus plus;
  plus.draw_image(canvas, plus::PicturePtr(pic), Bytes(data), Box{100, 0, 20, 20});
  ASSERT_EQ(canvas.items.size(), 2u) << "the fill and the stroke of the cut square; no bitmap";
  // Fill and stroke arrive as two items, each cut at the picture's x = 5, which maps to 110, while
  // the left edge 1 maps to 102. The box is that of the path, so the stroke's width does not widen
  // it.
  for (std::size_t i = 0; i < 2; ++i) {
    const std::optional<Rect> box = cliprect::ops_bbox(shape_at(canvas, i).path);
    ASSERT_TRUE(box.has_value());
    EXPECT_NEAR(box->left, 102, 1e-9);
    EXPECT_NEAR(box->right, 110, 1e-9);
  }
  EXPECT_FALSE(canvas.convex_clip.has_value());
}

}  // namespace plus_draw_test
