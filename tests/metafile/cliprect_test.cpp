// Cutting geometry to a convex polygon: normalisation, polygon and stroke
// clipping, flattening, and the cut of raw shapes, tiled fills, bitmaps and
// text.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "metafile/cliprect.h"
#include "print_ops.h"

namespace cliprect_test {

namespace cliprect = sheetloom_metafile::cliprect;
using sheetloom_metafile::ClipList;
using sheetloom_metafile::Op;
using sheetloom_metafile::OpKind;
using sheetloom_metafile::Pt;
using sheetloom_metafile::Raw;
using sheetloom_metafile::RawBitmap;
using sheetloom_metafile::RawShape;
using sheetloom_metafile::RawText;
using sheetloom_metafile::RawTile;
using sheetloom_metafile::RawTiled;
using sheetloom_metafile::Rect;
using sheetloom_metafile::RectList;
using sheetloom_metafile::rgba;
using sheetloom_metafile::Stroke;
using sheetloom_metafile::Text;

using Pts = std::vector<Pt>;
// The signed area is positive in this corner order, which is the order convex hands out. Several
// tests compare against it exactly, so reordering the corners would break them.
const Pts kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// Shoelace sum without the final halving, so the result is twice the signed area: kSquare gives
// 200, and its reverse gives -200. The modulo joins the last point to the first. An empty polygon
// gives 0, since the loop does not run.
double area(const Pts& p) {
  double e = 0;
  for (std::size_t i = 0; i < p.size(); ++i) e += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
  return e;
}

TEST(Convex, NormalisesOrRefuses) {
  struct Case {
    const char* what;
    Pts in;
    std::optional<Pts> want;
  };
  // The expected polygons also fix the starting corner. In the repeated-corner case the closing
  // (0,0) goes as well as the double (10,0), and (5,0) goes because it lies on a straight side.
  // The L is refused for its inward turn at (5,5). The bow tie turns both ways, and its two halves
  // cancel to a signed area of 0.
  const Case cases[] = {
      {"positive square as it is", kSquare, kSquare},
      {"the other orientation is reversed", {{0, 0}, {0, 10}, {10, 10}, {10, 0}},
       Pts{{10, 0}, {10, 10}, {0, 10}, {0, 0}}},
      {"repeated corner and a point mid-side", {{0, 0}, {5, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, kSquare},
      {"near-duplicates within 1e-9", {{0, 0}, {10, 0}, {10 + 1e-10, 1e-10}, {10, 10}, {0, 10}}, kSquare},
      {"L-shaped hexagon", {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}, std::nullopt},
      {"collinear points", {{0, 0}, {5, 5}, {10, 10}}, std::nullopt},
      {"two points", {{0, 0}, {5, 5}}, std::nullopt},
      {"not finite", {{0, 0}, {10, 0}, {NAN, 10}}, std::nullopt},
      {"infinite", {{0, 0}, {INFINITY, 0}, {0, 10}}, std::nullopt},
      {"self-crossing bow tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = cliprect::convex(c.in);
    // Stops the test on a mismatch, so that the dereferences below are reached with both optionals
    // filled.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(*got, *c.want) << c.what;
    EXPECT_GT(area(*got), 0) << c.what;
  }
}

TEST(ClipPolygon, SutherlandHodgmanAgainstEachEdge) {
  // A triangle poking out of the square's right side.
  const Pts tri = {{5, 2}, {15, 5}, {5, 8}};
  // The slanted sides cross x = 10 at y = 3.5 and y = 6.5, so the tip cut off has a base of 3 and
  // a height of 5, an area of 7.5.
  auto got = cliprect::clip_polygon(tri, kSquare);
  // The triangle's 30 less the 7.5 of its tip beyond x = 10.
  EXPECT_NEAR(std::fabs(area(got)) / 2, 22.5, 1e-9);
  for (const Pt& p : got) {
    EXPECT_GE(p.x, 0);
    EXPECT_LE(p.x, 10);
  }
  // Wholly outside: nothing.
  EXPECT_TRUE(cliprect::clip_polygon(Pts{{20, 20}, {30, 20}, {30, 30}}, kSquare).empty());
  // Wholly inside: unchanged.
  const Pts inner = {{1, 1}, {2, 1}, {2, 2}};
  // An exact comparison: the points, their order and the starting corner must all survive the cut.
  EXPECT_EQ(cliprect::clip_polygon(inner, kSquare), inner);
  // A square over the corner keeps the overlap.
  auto corner = cliprect::clip_polygon(Pts{{5, 5}, {15, 5}, {15, 15}, {5, 15}}, kSquare);
  EXPECT_NEAR(std::fabs(area(corner)) / 2, 25, 1e-9);
}

TEST(Flatten, CubicsGiveSixteenPointsAndClosesStartAgain) {
  const std::vector<Op> ops = {
      Op::cubic({0, 0}, {1, 1}, {2, 2}),  // no point yet: ignored
      Op::line({0, 0}),                   // starts a figure
      Op::cubic({0, 10}, {10, 10}, {10, 0}),
      Op::close(),
      Op::line({5, 5}),  // continues from the closed figure's first point
      Op::move({50, 50}),  // a lone point is removed
      Op::move({60, 60}),
      Op::line({70, 70}),
  };
  // The ops make three figures: the closed curve, the line that follows the close, and the one
  // starting at (60,60). The leading cubic and the lone move to (50,50) add none.
  auto subs = cliprect::flatten(ops);
  ASSERT_EQ(subs.size(), 3u);
  // The starting point plus 16 points from the cubic.
  ASSERT_EQ(subs[0].points.size(), 17u);
  EXPECT_TRUE(subs[0].closed);
  // The last point must equal the curve's end exactly, not just nearly.
  EXPECT_EQ(subs[0].points[16], (Pt{10, 0}));
  // Index 8 of 16 is the parameter 1/2, where the four control points weigh 1, 3, 3 and 1 eighths:
  // x is (30 + 10) / 8 = 5 and y is (30 + 30) / 8 = 7.5.
  EXPECT_NEAR(subs[0].points[8].x, 5, 1e-12);  // B(1/2) of a symmetric curve
  EXPECT_NEAR(subs[0].points[8].y, 7.5, 1e-12);
  // The figure after the close gets its own copy of the closed one's first point, (0,0), and is
  // open.
  EXPECT_EQ(subs[1].points, (Pts{{0, 0}, {5, 5}}));
  EXPECT_FALSE(subs[1].closed);
  EXPECT_EQ(subs[2].points, (Pts{{60, 60}, {70, 70}}));
}

// Drops the coordinates, so a test can compare where runs start and stop apart from the points.
std::vector<OpKind> kinds(const std::vector<Op>& ops) {
  std::vector<OpKind> k;
  for (const auto& o : ops) k.push_back(o.kind);
  return k;
}
constexpr auto M = OpKind::Move;
constexpr auto L = OpKind::Line;
constexpr auto Z = OpKind::Close;

TEST(ClipStroke, VisibleRunsStayOnePolyline) {
  // The segment starts and ends outside. It crosses the square at x = 0 and x = 10, and both cuts
  // become end points of the run.
  auto line = cliprect::clip_stroke(cliprect::flatten(std::vector<Op>{Op::move({-10, 5}), Op::line({20, 5})}), kSquare);
  ASSERT_EQ(line, (std::vector<Op>{Op::move({0, 5}), Op::line({10, 5})}));

  // In, out and back in: two runs; the inside stretch stays one polyline.
  const std::vector<Op> zig = {Op::move({1, 1}), Op::line({5, 1}), Op::line({5, 5}), Op::line({20, 5}),
                               Op::line({20, 8}), Op::line({5, 8})};
  // The path leaves at (10,5), so the first run is a move and three lines. The side at x = 20 is
  // wholly outside. The last segment comes back in at (10,8), which needs a new move.
  auto runs = cliprect::clip_stroke(cliprect::flatten(zig), kSquare);
  EXPECT_EQ(kinds(runs), (std::vector<OpKind>{M, L, L, L, M, L}));
  EXPECT_EQ(runs[3].p[0], (Pt{10, 5}));
  EXPECT_EQ(runs[4].p[0], (Pt{10, 8}));

  // A closed figure wholly inside goes round to its start.
  auto closed = cliprect::clip_stroke(cliprect::flatten(std::vector<Op>{Op::move({1, 1}), Op::line({2, 1}),
                                                                       Op::line({2, 2}), Op::close()}),
                                      kSquare);
  // The closing side comes out as a third line back to (1,1), not as a close op.
  EXPECT_EQ(kinds(closed), (std::vector<OpKind>{M, L, L, L}));
  EXPECT_EQ(closed.back().p[0], (Pt{1, 1}));
  // A segment along the outside of an edge is rejected.
  EXPECT_TRUE(cliprect::clip_stroke(cliprect::flatten(std::vector<Op>{Op::move({0, -1}), Op::line({10, -1})}), kSquare)
                  .empty());
}

TEST(ClipFill, FiguresBecomeClosedPolygons) {
  // The figure has no close op. A fill closes it anyway, and the result ends with an explicit
  // close. The square reaches from 5 to 15, so just the upper limits of 10 can be passed.
  auto ops = cliprect::clip_fill(cliprect::flatten(std::vector<Op>{Op::move({5, 5}), Op::line({15, 5}),
                                                                   Op::line({15, 15}), Op::line({5, 15})}),
                                 kSquare);
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.front().kind, M);
  EXPECT_EQ(ops.back().kind, Z);
  for (const auto& op : ops)
    if (op.kind != Z) {
      EXPECT_LE(op.p[0].x, 10);
      EXPECT_LE(op.p[0].y, 10);
    }
  // A figure outside gives nothing.
  EXPECT_TRUE(cliprect::clip_fill(cliprect::flatten(std::vector<Op>{Op::move({20, 20}), Op::line({30, 20}),
                                                                    Op::line({30, 30})}),
                                  kSquare)
                  .empty());
}

TEST(BboxInside, AllFourCornersWithSlack) {
  // Corners lying exactly on the polygon's edges count as inside.
  EXPECT_TRUE(cliprect::bbox_inside({0, 0, 10, 10}, kSquare));
  // The slack lies between the two overshoots tried: 1e-10 is let through and 1e-8 is not.
  EXPECT_TRUE(cliprect::bbox_inside({-1e-10, 0, 10, 10}, kSquare));
  EXPECT_FALSE(cliprect::bbox_inside({-1e-8, 0, 10, 10}, kSquare));
  const Pts diamond = {{5, 0}, {10, 5}, {5, 10}, {0, 5}};
  // A point is in this diamond when its distances from 5 in x and y add up to at most 5. The
  // corner (1,1) gives 8 and fails, although the box lies within the diamond's own bounding box.
  // In the next check (4,4) gives 2.
  EXPECT_FALSE(cliprect::bbox_inside({1, 1, 9, 9}, diamond));
  EXPECT_TRUE(cliprect::bbox_inside({4, 4, 6, 6}, diamond));
  EXPECT_EQ(cliprect::rect_poly({0, 0, 10, 10}), kSquare);
  // The control points count as they stand, without working out how far the curve really reaches:
  // -1 and 9 come from the first control point and the 0 from the second.
  EXPECT_EQ(cliprect::ops_bbox(std::vector<Op>{Op::move({3, 4}), Op::cubic({-1, 9}, {0, 0}, {2, 2}), Op::close()}),
            (Rect{-1, 0, 3, 9}));
  // A close op carries no point, so there is no box to give.
  EXPECT_FALSE(cliprect::ops_bbox(std::vector<Op>{Op::close()}).has_value());
}

// A shape with both a fill and a stroke, so clip_raw has to deal with the two together. The path
// and the clip are taken by value and moved in.
RawShape filled_and_stroked(std::vector<Op> path, ClipList clip) {
  return RawShape{std::move(path), rgba(1, 2, 3), false, Stroke{rgba(4, 5, 6), 2}, std::move(clip)};
}

TEST(ClipRaw, ShapesAreCutIntoFillAndOutline) {
  // The list is there to be recognised again. The checks below compare the pointers, so the pieces
  // must carry this very list, and its small rectangle must not affect the cut.
  const ClipList clip = std::make_shared<const RectList>(RectList{{0, 0, 1, 1}});
  auto out = cliprect::clip_raw(filled_and_stroked({Op::move({5, 2}), Op::line({15, 2}), Op::line({15, 8}),
                                                    Op::line({5, 8}), Op::close()},
                                                   clip),
                                kSquare);
  // Fill first, outline second. They have to be separate shapes: the cut fill is closed along x =
  // 10, and stroking that path would draw a line down the cut that the uncut shape does not have.
  ASSERT_EQ(out.size(), 2u);
  const auto& fill = std::get<RawShape>(out[0]);
  const auto& outline = std::get<RawShape>(out[1]);
  EXPECT_EQ(fill.fill, rgba(1, 2, 3));
  EXPECT_FALSE(fill.stroke.has_value());
  EXPECT_FALSE(fill.even_odd);
  EXPECT_EQ(fill.path.back().kind, Z);
  EXPECT_EQ(fill.clip, clip);
  EXPECT_FALSE(outline.fill.has_value());
  ASSERT_TRUE(outline.stroke.has_value());
  EXPECT_EQ(outline.stroke->width, 2);
  // Open where the polygon cut it: the top edge up to the cut, then from the
  // cut along the bottom and up the left side to the start.
  EXPECT_EQ(outline.path, (std::vector<Op>{Op::move({5, 2}), Op::line({10, 2}), Op::move({10, 8}), Op::line({5, 8}),
                                           Op::line({5, 2})}));
  EXPECT_EQ(outline.clip, clip);

  // Inside: kept as it is; apart: dropped; no polygon: dropped.
  std::vector<Op> inner = {Op::move({1, 1}), Op::line({2, 2})};
  // A shape wholly inside is not split, so one item comes back with its path and its stroke
  // together.
  auto kept = cliprect::clip_raw(filled_and_stroked(inner, clip), kSquare);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(std::get<RawShape>(kept[0]).path, inner);
  EXPECT_EQ(std::get<RawShape>(kept[0]).stroke->width, 2);
  EXPECT_TRUE(cliprect::clip_raw(filled_and_stroked({Op::move({20, 20}), Op::line({30, 30})}, clip), kSquare).empty());
  // Two points make no convex polygon, so even a shape that would fit is dropped.
  EXPECT_TRUE(cliprect::clip_raw(filled_and_stroked(inner, clip), Pts{{0, 0}, {1, 1}}).empty());
  // A path with no points has no bounding box and gives nothing.
  EXPECT_TRUE(cliprect::clip_raw(filled_and_stroked({Op::close()}, clip), kSquare).empty());
}

TEST(ClipRaw, TiledFillsKeepTheirTile) {
  auto tile = std::make_shared<const RawTile>(RawTile{std::vector<std::uint8_t>(4), 1, 1, 1.0});
  auto out = cliprect::clip_raw(RawTiled{{Op::move({5, 5}), Op::line({15, 5}), Op::line({15, 15}), Op::close()},
                                         false, tile, nullptr},
                                kSquare);
  ASSERT_EQ(out.size(), 1u);
  const auto& t = std::get<RawTiled>(out[0]);
  // Compares pointers: the cut fill shares the tile and does not copy its pixels.
  EXPECT_EQ(t.tile, tile);
  EXPECT_FALSE(t.even_odd);
  EXPECT_EQ(t.path.back().kind, Z);
}

// Stores the column in red and the row in green, with full alpha, so a test can tell which source
// pixel ended up where. The casts keep the low eight bits, enough for the sizes up to 100 used
// here. Pixels go in row by row, and a width or height of 0 leaves the image empty.
RawBitmap bitmap(std::uint32_t w, std::uint32_t h, sheetloom_metafile::Box dest) {
  RawBitmap b;
  b.image.width = w;
  b.image.height = h;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      b.image.pixels.insert(b.image.pixels.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0, 255});
  b.dest = dest;
  return b;
}

TEST(ClipRaw, BitmapsAreCroppedAndMasked) {
  // A rectangle polygon: columns 50 to 99, no masking.
  const Pts right_half = {{50, 0}, {100, 0}, {100, 100}, {50, 100}};
  auto out = cliprect::clip_raw(bitmap(100, 100, {0, 0, 100, 100}), right_half);
  ASSERT_EQ(out.size(), 1u);
  const auto& cut = std::get<RawBitmap>(out[0]);
  // A Box is left, top, width and height, unlike a Rect, so the third value is the width of 50 and
  // not the right edge of 100.
  EXPECT_EQ(cut.dest, (sheetloom_metafile::Box{50, 0, 50, 100}));
  ASSERT_EQ(cut.image.width, 50u);
  ASSERT_EQ(cut.image.height, 100u);
  EXPECT_EQ(cut.image.pixels[0], 50);  // first column is source column 50
  // Starts at byte 3 and steps by 4, which visits the alpha of each pixel.
  for (std::size_t i = 3; i < cut.image.pixels.size(); i += 4) ASSERT_EQ(cut.image.pixels[i], 255);

  // Two pixels per device unit, cut by a triangle: pixels outside it lose
  // their alpha, those inside keep it.
  const Pts tri = {{0, 0}, {10, 0}, {0, 10}};
  // 40 pixels over 20 units makes two per unit. The triangle's bounding box is 10 by 10 units, so
  // the crop keeps 20 by 20 pixels before the mask is applied.
  auto masked = cliprect::clip_raw(bitmap(40, 40, {0, 0, 20, 20}), tri);
  ASSERT_EQ(masked.size(), 1u);
  const auto& m = std::get<RawBitmap>(masked[0]);
  EXPECT_EQ(m.dest, (sheetloom_metafile::Box{0, 0, 10, 10}));
  ASSERT_EQ(m.image.width, 20u);
  // Pixel (x, y) has its centre at ((x + 0.5) / 2, (y + 0.5) / 2), and it is inside the triangle
  // when the two add up to no more than 10. So (9,9) gives 9.5 and stays, while (10,10) gives 10.5
  // and is masked.
  auto alpha = [&](std::size_t x, std::size_t y) { return m.image.pixels[(y * m.image.width + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 255);
  EXPECT_EQ(alpha(18, 0), 255);   // centre (9.25, 0.25)
  EXPECT_EQ(alpha(19, 19), 0);    // centre (9.75, 9.75)
  EXPECT_EQ(alpha(10, 10), 0);    // centre (5.25, 5.25)
  EXPECT_EQ(alpha(9, 9), 255);    // centre (4.75, 4.75)

  // Inside: unchanged; apart or empty: dropped; a hostile destination that
  // overflows every pixel index is dropped or clamped, never converted raw.
  EXPECT_EQ(std::get<RawBitmap>(cliprect::clip_raw(bitmap(2, 2, {1, 1, 2, 2}), kSquare)[0]).dest,
            (sheetloom_metafile::Box{1, 1, 2, 2}));
  EXPECT_TRUE(cliprect::clip_raw(bitmap(2, 2, {20, 20, 2, 2}), kSquare).empty());
  EXPECT_TRUE(cliprect::clip_raw(bitmap(0, 0, {5, 5, 20, 20}), kSquare).empty());
  EXPECT_TRUE(cliprect::clip_raw(bitmap(2, 2, {5, 5, 0, 20}), kSquare).empty());
  // Two pixels over 1e-300 units puts pixel indices far beyond any integer type, and converting
  // such a double is undefined behaviour. Either outcome passes: no item, or one no wider than the
  // source.
  auto tiny = cliprect::clip_raw(bitmap(2, 2, {5, 5, 1e-300, 1e-300}), tri);
  for (const auto& r : tiny) EXPECT_LE(std::get<RawBitmap>(r).image.width, 2u);
  // The far edges come to about 7e307, still finite, so this box covers the whole triangle.
  auto huge = cliprect::clip_raw(bitmap(2, 2, {-1e308, -1e308, 1.7e308, 1.7e308}), tri);
  for (const auto& r : huge) EXPECT_LE(std::get<RawBitmap>(r).image.width, 2u);
}

TEST(ClipRaw, TextGetsThePolygonsBox) {
  // The text is held through a unique_ptr, so a RawText cannot be copied. Each case therefore
  // builds its own and gives it to clip_raw as a temporary.
  auto text = [](std::optional<std::array<float, 4>> own) {
    RawText t;
    t.text = std::make_unique<Text>();
    t.text->text = "x";
    t.text->clip_rect = own;
    return t;
  };
  const Pts box = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  struct Case {
    const char* what;
    std::optional<std::array<float, 4>> own;
    std::array<float, 4> want;
  };
  // These boxes are left, top, right, bottom. The overlap takes the larger of the lefts and tops
  // and the smaller of the rights and bottoms: 15, 10, 20, 18. When the boxes are apart, right
  // would be 20 with left at 30, so it is raised to 30 and the box has no size.
  const Case cases[] = {
      {"no own box", std::nullopt, {10, 10, 20, 20}},
      {"own box overlaps", std::array<float, 4>{15, 0, 30, 18}, {15, 10, 20, 18}},
      {"own box apart", std::array<float, 4>{30, 30, 40, 40}, {30, 30, 30, 30}},
  };
  for (const auto& c : cases) {
    auto out = cliprect::clip_raw(text(c.own), box);
    // The text stays in the output even when its box has shrunk to nothing.
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(std::get<RawText>(out[0]).text->clip_rect, c.want) << c.what;
    EXPECT_EQ(std::get<RawText>(out[0]).text->text, "x");
  }
}

}  // namespace cliprect_test
