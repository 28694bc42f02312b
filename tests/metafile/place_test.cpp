/*
 * Checks how a decoded picture lands in a target rectangle. Small builders make paths, shapes,
 * clip lists and pictures; the placement tests pass such a picture to place() and read the placed
 * variants it returns. Items that cannot be shown are left out of that list, so a placed entry can
 * sit at another position than its item. Further tests call single parts directly: the address
 * map, subpath repair, the range check, region mapping, the handover of pixels and the rule for
 * showing tile pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "metafile/picture.h"
#include "metafile/ptr_map.h"

namespace sheetloom_metafile {
namespace place_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

PathCmd cmd(OpKind kind, float x = 0, float y = 0) { return PathCmd{kind, {PtF{x, y}, PtF{}, PtF{}}}; }

// Index 0 is (l, t), 2 is the opposite corner (r, b) and 4 the Close; the tests read placed points
// by these positions.
std::vector<PathCmd> rect_path(float l, float t, float r, float b) {
  return {cmd(OpKind::Move, l, t), cmd(OpKind::Line, r, t), cmd(OpKind::Line, r, b), cmd(OpKind::Line, l, b),
          cmd(OpKind::Close)};
}

// A null clip leaves the shape unclipped, while a list without rectangles hides it completely.
Item shape(std::vector<PathCmd> path, ClipListF clip = nullptr) {
  ShapeItem s;
  s.path = std::move(path);
  s.fill = rgba(10, 20, 30);
  s.stroke = StrokeF{rgba(0, 0, 0), 1.5f};
  s.clip = std::move(clip);
  return Item{std::move(s)};
}

Picture picture_of(float w, float h, std::vector<Item> items) {
  Picture p;
  p.width = w;
  p.height = h;
  p.items = std::move(items);
  return p;
}

// Allocates a new list on each call, so equal rectangles from two calls still have different
// addresses, which the sharing test needs.
ClipListF clip_of(std::vector<RectF> rects) { return std::make_shared<const std::vector<RectF>>(std::move(rects)); }

TEST(PicturePlacement, CropScalesAndShiftsSoTheVisiblePartFillsTheTarget) {
  struct Case {
    const char* name;
    float left, top, right, bottom;
    double sx, tx;  // expected x scale and shift (y is uncropped: scale 2)
  };
  // The scale is 200 / (100 * visible fraction), the shift -left * 100 * scale. With 0.25 off both
  // sides 50 units stay: scale 4, shift -25 * 4 = -100. With 0.6 off both sides the fraction would
  // be -0.2 and is held at 0.05: 5 units fill 200, so the scale is 40 and the shift -60 * 40 =
  // -2400.
  const Case cases[] = {
      {"no crop", 0, 0, 0, 0, 2, 0},
      {"a quarter off each side", 0.25f, 0, 0.25f, 0, 4, -100},
      {"at least a twentieth stays visible", 0.6f, 0, 0.6f, 0, 40, -2400},
      {"NaN counts as 0, 1.5 as 0.95", kNaNf, 0, 1.5f, 0, 40, 0},
      {"negative crop counts as 0", -0.5f, 0, 0, 0, 2, 0},
  };
  Picture pic = picture_of(100, 50, {});
  pic.items.push_back(shape(rect_path(0, 0, 100, 50)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto placed = pic.place(0, 0, 200, 100, c.left, c.top, c.right, c.bottom);
    ASSERT_EQ(placed.size(), 1u);
    const auto& s = std::get<PlacedShape>(placed[0]);
    ASSERT_EQ(s.path.size(), 5u);
    // Crop fractions are 32-bit floats: 0.6f is not 0.6.
    EXPECT_NEAR(s.path[0].p[0].x, c.tx, 1e-3);
    // The path is not cut at the crop: with a quarter off each side, x = 100 lands at 300, beyond
    // the target's 200.
    EXPECT_NEAR(s.path[1].p[0].x, 100 * c.sx + c.tx, 1e-3);
    EXPECT_DOUBLE_EQ(s.path[2].p[0].y, 100);  // 50 * 2
    ASSERT_TRUE(s.stroke);
    // A stroke has a single width, so it takes the mean of both scales: for 4 and 2 it becomes 1.5
    // * 3 = 4.5.
    EXPECT_NEAR(s.stroke->width, 1.5 * (c.sx + 2) / 2, 1e-4);
    EXPECT_EQ(s.fill, rgba(10, 20, 30));
  }
}

TEST(PicturePlacement, DegenerateTargetsOrPicturesGiveNothing) {
  Picture pic = picture_of(100, 50, {});
  pic.items.push_back(shape(rect_path(0, 0, 100, 50)));
  EXPECT_TRUE(pic.place(0, 0, 0, 100, 0, 0, 0, 0).empty());      // zero width
  EXPECT_TRUE(pic.place(10, 0, 0, 100, 0, 0, 0, 0).empty());     // reversed
  EXPECT_TRUE(pic.place(0, 0, kNaN, 100, 0, 0, 0, 0).empty());   // not finite
  EXPECT_TRUE(picture_of(0, 0, {}).place(0, 0, 10, 10, 0, 0, 0, 0).empty());
}

TEST(PicturePlacement, ItemsOutOfRangeOrClippedAwayAreDroppedOneByOne) {
  Picture pic = picture_of(100, 100, {});
  pic.items.push_back(shape(rect_path(0, 0, 10, 10)));                                       // kept
  pic.items.push_back(shape(rect_path(0, 0, 10, 10), clip_of({{0, 0, 1e-10f, 10}})));         // too thin a clip
  // The limit applies after scaling: 600000 * 2 = 1,200,000.
  pic.items.push_back(shape(rect_path(0, 0, 600000, 10)));                                   // beyond 1,000,000
  pic.items.push_back(shape(rect_path(0, 0, 10, 10), clip_of({})));                           // nothing visible
  // The thin rectangle is left out and the other stays, so the placed clip has the five ops of one
  // rectangle, from (2, 2) to (10, 10).
  pic.items.push_back(shape(rect_path(0, 0, 10, 10), clip_of({{0, 0, 1e-10f, 1}, {1, 1, 5, 5}})));  // one kept
  pic.items.push_back(shape({cmd(OpKind::Close), cmd(OpKind::Close)}));                       // no points
  auto placed = pic.place(0, 0, 200, 200, 0, 0, 0, 0);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_FALSE(std::get<PlacedShape>(placed[0]).clip);
  const auto& clipped = std::get<PlacedShape>(placed[1]);
  ASSERT_TRUE(clipped.clip);
  ASSERT_EQ(clipped.clip->size(), 5u);
  EXPECT_EQ(clipped.clip->at(0), Op::move({2, 2}));
  EXPECT_EQ(clipped.clip->at(2), Op::line({10, 10}));
  EXPECT_EQ(clipped.clip->at(4), Op::close());
}

TEST(PicturePlacement, ItemsUnderOneClipListShareOnePlacedClip) {
  const ClipListF shared = clip_of({{1, 1, 5, 5}});
  const ClipListF other = clip_of({{1, 1, 5, 5}});  // equal rectangles, a list of its own
  Picture pic = picture_of(100, 100, {});
  pic.items.push_back(shape(rect_path(0, 0, 10, 10), shared));
  pic.items.push_back(shape(rect_path(0, 0, 10, 10), other));
  pic.items.push_back(shape(rect_path(0, 0, 10, 10), shared));
  pic.items.push_back(shape(rect_path(0, 0, 10, 10)));
  pic.items.push_back(shape(rect_path(0, 0, 10, 10), shared));
  // Two calls on one picture show that a clip placed for one target is not reused for the next:
  // the corner at 5 lands at 10, then at 2.5.
  for (double scale : {200.0, 50.0}) {
    SCOPED_TRACE(scale);
    auto placed = pic.place(0, 0, scale, scale, 0, 0, 0, 0);
    ASSERT_EQ(placed.size(), 5u);
    auto clip = [&](std::size_t k) { return std::get<PlacedShape>(placed[k]).clip; };
    ASSERT_TRUE(clip(0));
    // These compare pointers. Items 0, 2 and 4 hold the same list and share one placed clip, even
    // with other items between them; item 1 has equal rectangles in its own list and gets a
    // separate clip with equal ops.
    EXPECT_EQ(clip(0), clip(2));
    EXPECT_EQ(clip(0), clip(4));
    EXPECT_NE(clip(0), clip(1));
    EXPECT_EQ(*clip(0), *clip(1));
    EXPECT_FALSE(clip(3));
    // Each call places the clip for its own target.
    EXPECT_EQ(clip(0)->at(2), Op::line({5 * scale / 100, 5 * scale / 100}));
  }
}

TEST(AddressMap, FindsEveryKeyThroughGrowthAndNothingElse) {
  // Addresses one element apart share their low bits with their
  // neighbours; every one must still come back with its own value.
  std::vector<RectF> pool(3000);
  for (std::size_t n : {std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33}, std::size_t{3000}}) {
    SCOPED_TRACE(n);
    PtrMap<std::size_t> map;
    EXPECT_EQ(map.find(&pool[0]), nullptr);
    // Odd positions stay out, so each of them is a close neighbour of a stored key and has to
    // miss. For n = 33 the keys are 0, 2, up to 32, which makes (33 + 1) / 2 = 17 entries.
    for (std::size_t i = 0; i < n; i += 2) EXPECT_EQ(map.insert(&pool[i], i), i);
    EXPECT_EQ(map.size(), (n + 1) / 2);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t* found = map.find(&pool[i]);
      if (i % 2 == 0) {
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*found, i);
      } else {
        EXPECT_EQ(found, nullptr) << i;
      }
    }
  }
}

TEST(PicturePlacement, BitmapsAndTilesReferToTheirItems) {
  Picture pic = picture_of(100, 100, {});
  BitmapItem bm;
  bm.width = bm.height = 1;
  bm.pixels = {1, 2, 3, 4};
  bm.x = 10, bm.y = 20, bm.w = -5, bm.h = 5;  // a negative width still spans a box
  pic.items.push_back(shape(rect_path(0, 0, 1, 1)));
  pic.items.push_back(Item{bm});
  BitmapItem flat = bm;
  flat.w = 0;
  pic.items.push_back(Item{flat});  // no width: dropped
  auto tile = std::make_shared<Tile>();
  tile->width = tile->height = 8;
  tile->pixels.assign(8 * 8 * 4, 0);
  // At a picture scale of 2 the pattern gets 0.5 * 2 = 1 across and 0.25 * 2 = 0.5 down, and the
  // origin moves to (-6, 8).
  tile->pixel_size = {0.5f, 0.25f};
  tile->origin = {-3, 4};
  TiledItem tiled;
  tiled.path = rect_path(0, 0, 10, 10);
  tiled.tile = tile;
  pic.items.push_back(Item{tiled});
  auto singular = std::make_shared<Tile>(*tile);
  singular->pixel_size = {1e-7f, 1e-7f};
  tiled.tile = singular;
  pic.items.push_back(Item{tiled});  // the pattern would shrink to a point: dropped

  auto placed = pic.place(0, 0, 200, 200, 0, 0, 0, 0);
  ASSERT_EQ(placed.size(), 3u);
  const auto& b = std::get<PlacedBitmap>(placed[1]);
  EXPECT_EQ(b.index, 1u);
  // Width -5 from x = 10 spans 5 to 10, which doubles to 10 to 20; y 20 to 25 gives 40 to 50.
  EXPECT_EQ(b.dest, (Rect{10, 40, 20, 50}));
  const auto& t = std::get<PlacedTiled>(placed[2]);
  // The index counts in pic.items, not in the result: the dropped flat bitmap was item 2, so
  // placed[2] refers to item 3.
  EXPECT_EQ(t.index, 3u);
  EXPECT_DOUBLE_EQ(t.pattern.a, 1.0);
  EXPECT_DOUBLE_EQ(t.pattern.d, 0.5);
  EXPECT_DOUBLE_EQ(t.pattern.e, -6.0);
  EXPECT_DOUBLE_EQ(t.pattern.f, 8.0);
  EXPECT_EQ(t.path[2].p[0], (Pt{20, 20}));
}

TEST(PicturePlacement, TextKeepsItsFrameInTargetUnits) {
  auto text = [](std::optional<std::array<float, 4>> clip_rect, Pt origin) {
    auto run = std::make_unique<Text>();
    run->text = "A";
    run->x_axis = {1, 0.5};
    run->y_axis = {-0.5, 1};
    run->origin = origin;
    run->clip_rect = clip_rect;
    return Item{TextItem{std::move(run), nullptr}};
  };
  Picture pic = picture_of(100, 100, {});
  pic.items.push_back(text(std::array<float, 4>{0, 0, 10, 10}, {5, 5}));
  pic.items.push_back(text(std::array<float, 4>{0, 0, 1e30f, 10}, {5, 5}));  // clip box out of range
  pic.items.push_back(text(std::nullopt, {900000, 5}));                      // origin out of range
  pic.items.push_back(text(std::nullopt, {1, 2}));
  // The scales are (210 - 10) / 100 = 2 and 300 / 100 = 3, with a shift of 10 across. The origin
  // (5, 5) takes both and lands at (20, 15); the axes are directions and take the scale alone, so
  // (1, 0.5) becomes (2, 1.5).
  auto placed = pic.place(10, 0, 210, 300);  // no crop
  ASSERT_EQ(placed.size(), 2u);
  const auto& t = std::get<PlacedText>(placed[0]);
  EXPECT_EQ(t.index, 0u);
  EXPECT_EQ(t.x_axis, (Pt{2, 1.5}));
  EXPECT_EQ(t.y_axis, (Pt{-1, 3}));
  EXPECT_EQ(t.origin, (Pt{20, 15}));
  ASSERT_TRUE(t.clip_rect);
  EXPECT_EQ(*t.clip_rect, (Rect{10, 0, 30, 30}));
  EXPECT_EQ(std::get<PlacedText>(placed[1]).index, 3u);
  EXPECT_FALSE(std::get<PlacedText>(placed[1]).clip_rect);
}

// bez() has to supply the Move an input leaves out. Before any Move the current point is (0, 0);
// after a Close it is the start of the closed figure, here (2, 2), not the last drawn point (3,
// 3).
TEST(PicturePlacement, BezOpensSubpathsWhereThePictureLeftThemClosed) {
  struct Case {
    const char* name;
    std::vector<PathCmd> in;
    std::vector<Op> out;
  };
  const Case cases[] = {
      {"a line with nothing open starts at the origin",
       {cmd(OpKind::Line, 1, 1)},
       {Op::move({0, 0}), Op::line({1, 1})}},
      {"after a close the last move point starts again",
       {cmd(OpKind::Move, 2, 2), cmd(OpKind::Line, 3, 3), cmd(OpKind::Close), cmd(OpKind::Line, 5, 5)},
       {Op::move({2, 2}), Op::line({3, 3}), Op::close(), Op::move({2, 2}), Op::line({5, 5})}},
      {"a close with nothing open is left out", {cmd(OpKind::Close), cmd(OpKind::Move, 1, 2)}, {Op::move({1, 2})}},
      {"cubics keep their three points",
       {PathCmd{OpKind::Cubic, {PtF{1, 2}, PtF{3, 4}, PtF{5, 6}}}},
       {Op::move({0, 0}), Op::cubic({1, 2}, {3, 4}, {5, 6})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bez(c.in), c.out);
  }
}

TEST(PicturePlacement, InRangeWantsFiniteValuesBelowAMillion) {
  EXPECT_TRUE(in_range(0, -999999.9, 999999.9, 1));
  // The limit itself is already out, with either sign, and one bad value among the four is enough
  // to refuse.
  EXPECT_FALSE(in_range(0, 0, 1000000, 0));
  EXPECT_FALSE(in_range(-1000000, 0, 0, 0));
  EXPECT_FALSE(in_range(0, kNaN, 0, 0));
  EXPECT_FALSE(in_range(0, 0, 0, std::numeric_limits<double>::infinity()));
}

TEST(PicturePlacement, MapRegionNormalisesAndRefusesWhatFloatsCannotHold) {
  Placement pl{10, 20, 2, -1};
  // The placement subtracts (10, 20) and multiplies by (2, -1): x 10 to 15 becomes 0 to 10, y 20
  // to 30 becomes 0 to -10. The negative scale turns top and bottom round, so they are swapped
  // back into order.
  auto mapped = map_region(RectList{{10, 20, 15, 30}}, pl);
  ASSERT_TRUE(mapped);
  ASSERT_EQ(mapped->size(), 1u);
  EXPECT_EQ(mapped->front(), (RectF{0, -10, 10, 0}));
  EXPECT_FALSE(map_region(RectList{{0, 0, 1e300, 1}}, pl));
  EXPECT_FALSE(map_region(RectList{{0, 0, 1, 1}, {kNaN, 0, 1, 1}}, pl));
}

TEST(PicturePlacement, TakePixelsHandsOverOnceAndOnlyWhatIsWhole) {
  auto bitmap = [](std::uint32_t w, std::uint32_t h, std::size_t bytes) {
    BitmapItem b;
    b.width = w;
    b.height = h;
    b.pixels.assign(bytes, 7);
    return Item{std::move(b)};
  };
  Item good = bitmap(2, 3, 24);
  auto px = good.take_pixels();
  ASSERT_TRUE(px);
  EXPECT_EQ(px->width, 2u);
  EXPECT_EQ(px->height, 3u);
  EXPECT_EQ(px->rgba.size(), 24u);
  EXPECT_FALSE(good.take_pixels());  // already taken

  struct Case {
    const char* name;
    Item item;
  };
  // The first buffer has its full 30001 * 4 bytes, so the width alone refuses it; the second is
  // one byte short of 2 * 2 * 4 = 16. The array is not const because take_pixels() empties the
  // buffer even when it refuses.
  Case refused[] = {{"wider than 30,000", bitmap(30001, 1, 30001 * 4)},
                    {"short buffer", bitmap(2, 2, 15)},
                    {"zero height", bitmap(2, 0, 0)}};
  for (Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.item.take_pixels());
    EXPECT_TRUE(std::get<BitmapItem>(c.item.body).pixels.empty());
  }
  Item shape_item = shape(rect_path(0, 0, 1, 1));
  EXPECT_FALSE(shape_item.take_pixels());
}

// The area decides: the limit is |a * d - b * c| = 1.5 * 1.5 = 2.25. So 3 * 0.75 = 2.25 passes and
// 1.49 * 1.49 = 2.2201 does not; the turned pattern gives 4 and the mirrored one -4, whose sign
// does not count.
TEST(TiledFills, ShowTheirPixelsOnlyFromOneAndAHalfDevicePixelsATilePixel) {
  const double turn = std::sqrt(0.5);
  const struct {
    Affine pattern;
    bool shows;
  } cases[] = {
      {{1.5, 0, 0, 1.5, 7, 9}, true},
      {{1.49, 0, 0, 1.49, 0, 0}, false},
      {{0.5, 0, 0, 0.5, 0, 0}, false},
      // The area a tile pixel covers counts: 3 across and 0.75 down is 1.5.
      {{3, 0, 0, 0.75, 0, 0}, true},
      // Turned 45 degrees at 2 device pixels a tile pixel; mirrored.
      {{2 * turn, 2 * turn, -2 * turn, 2 * turn, 0, 0}, true},
      {{-2, 0, 0, 2, 0, 0}, true},
      // A shear keeps the area of a unit square.
      {{1, 0, 5, 1, 0, 0}, false},
      {{kNaN, 0, 0, 2, 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shows_tile_pixels(c.pattern), c.shows) << c.pattern.a << " " << c.pattern.b << " " << c.pattern.c
                                                    << " " << c.pattern.d;
  }
}

}  // namespace place_test
}  // namespace sheetloom_metafile
