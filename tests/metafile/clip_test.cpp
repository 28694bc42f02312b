// The clip region as a list of rectangles: intersect, exclude, the select
// modes, and subtraction with its 64-rectangle cap.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "metafile/clip.h"
#include "print_ops.h"

namespace clip_test {

namespace clip = sheetloom_metafile::clip;
using sheetloom_metafile::ClipList;
using sheetloom_metafile::Rect;
using sheetloom_metafile::RectList;

// Wraps the rectangles in a shared pointer to const, the form the clip functions take and return,
// so a case can state its clip as plain numbers.
ClipList list(RectList r) { return std::make_shared<const RectList>(std::move(r)); }
// The null pointer means there is no clip at all. That differs from a list with no rectangles in
// it, which hides everything.
const ClipList kNone;

std::string show(const ClipList& c) {
  if (!c) return "absent";
  std::string s = "[";
  for (const Rect& r : *c) s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                                std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
  return s + "]";
}

// An empty optional in want asks for a null clip, while an empty RectList asks for a clip that
// exists and holds nothing. ASSERT_NE returns from this helper alone, which keeps the dereference
// below it off a null pointer, and the caller's loop still goes on to its next case.
void expect_clip(const ClipList& got, const std::optional<RectList>& want, const char* what) {
  if (!want) {
    EXPECT_EQ(got, nullptr) << what << ": " << show(got);
    return;
  }
  ASSERT_NE(got, nullptr) << what;
  EXPECT_EQ(*got, *want) << what << ": " << show(got);
}

TEST(Clip, UsableRectanglesAreFiniteAndNotThin) {
  EXPECT_TRUE(clip::usable({0, 0, 1, 1}));
  // Both sides are just over the limit of 1e-6. The next check has a width of exactly 1e-6 and is
  // refused, so the comparison is strict.
  EXPECT_TRUE(clip::usable({0, 0, 0.0000011, 0.0000011}));
  EXPECT_FALSE(clip::usable({0, 0, 0.000001, 1}));
  // Left is 1 and right is 0. Edges in the wrong order are refused here and not swapped.
  EXPECT_FALSE(clip::usable({1, 0, 0, 1}));
  EXPECT_FALSE(clip::usable({0, 0, INFINITY, 1}));
  EXPECT_FALSE(clip::usable({NAN, 0, 1, 1}));
  // Unlike usable, surface sorts the edges first: 10 and 0 become left 0 and right 10, 20 and 5
  // become top 5 and bottom 20.
  EXPECT_EQ(clip::surface({10, 20, 0, 5}), (Rect{0, 5, 10, 20}));
  EXPECT_FALSE(clip::surface({0, 0, 0, 5}).has_value());
}

TEST(Clip, IntersectAndExclude) {
  const ClipList two = list({{0, 0, 10, 10}, {20, 0, 30, 10}});
  struct Case {
    const char* what;
    ClipList got;
    std::optional<RectList> want;
  };
  const Rect surface{0, 0, 100, 100};
  // The lists are compared in order, so the order of the pieces counts. Excluding 25..75 from the
  // 100 by 100 surface gives the full-width band above, the full-width band below, then the left
  // and right pieces, which span just the hole's height from 25 to 75.
  const Case cases[] = {
      {"intersect with nothing hides everything", clip::intersect_rect(kNone, std::nullopt), RectList{}},
      {"intersect with a line hides everything", clip::intersect_rect(two, Rect{0, 5, 30, 5}), RectList{}},
      {"intersect without a clip", clip::intersect_rect(kNone, Rect{1, 2, 3, 4}), RectList{{1, 2, 3, 4}}},
      {"intersect keeps the clip's order", clip::intersect_rect(two, Rect{5, 5, 25, 50}),
       RectList{{5, 5, 10, 10}, {20, 5, 25, 10}}},
      {"intersect drops what it misses", clip::intersect_rect(two, Rect{12, 0, 18, 10}), RectList{}},
      {"exclude without clip or surface", clip::exclude_rect(kNone, std::nullopt, Rect{1, 1, 2, 2}), std::nullopt},
      {"exclude of nothing", clip::exclude_rect(two, surface, std::nullopt),
       RectList{{0, 0, 10, 10}, {20, 0, 30, 10}}},
      {"exclude from the surface", clip::exclude_rect(kNone, surface, Rect{25, 25, 75, 75}),
       RectList{{0, 0, 100, 25}, {0, 75, 100, 100}, {0, 25, 25, 75}, {75, 25, 100, 75}}},
      {"exclude from the clip", clip::exclude_rect(two, surface, Rect{5, -1, 25, 11}),
       RectList{{0, 0, 5, 10}, {25, 0, 30, 10}}},
      {"exclude a corner", clip::exclude_rect(list({{0, 0, 10, 10}}), std::nullopt, Rect{5, 5, 20, 20}),
       RectList{{0, 0, 10, 5}, {0, 5, 5, 10}}},
  };
  for (const auto& c : cases) expect_clip(c.got, c.want, c.what);
}

TEST(Clip, SelectModes) {
  const ClipList c = list({{0, 0, 10, 10}});
  const std::optional<Rect> shifted[] = {Rect{5, 0, 15, 10}};
  // The empty entry in the middle stands for a rectangle that cannot be used. The modes skip it
  // and still take the one after it.
  const std::optional<Rect> two[] = {Rect{0, 0, 4, 4}, std::nullopt, Rect{6, 6, 20, 20}};
  // One entry, value-initialised to an empty optional, because C++ has no arrays of length zero.
  const std::optional<Rect> none[1] = {};
  const Rect surface{0, 0, 10, 10};
  struct Case {
    const char* what;
    ClipList got;
    std::optional<RectList> want;
  };
  // AND goes through the old rectangles outside and the new ones inside: (0,0,10,10) meets both
  // new ones, then (8,8,30,30) meets just the second, giving (8,8,20,20). XOR is the old less the
  // new, followed by the new less the old: 0..5, then 10..15. With no clip, DIFF starts from the
  // surface, but OR and XOR leave the clip absent even when a surface is given.
  const Case cases[] = {
      {"AND without clip takes the new", clip::select_rects(kNone, surface, two, clip::And),
       RectList{{0, 0, 4, 4}, {6, 6, 20, 20}}},
      {"AND with clip, pairwise", clip::select_rects(list({{0, 0, 10, 10}, {8, 8, 30, 30}}), std::nullopt, two, clip::And),
       RectList{{0, 0, 4, 4}, {6, 6, 10, 10}, {8, 8, 20, 20}}},
      {"AND with nothing new", clip::select_rects(c, std::nullopt, none, clip::And), RectList{}},
      {"OR without clip stays absent", clip::select_rects(kNone, surface, two, clip::Or), std::nullopt},
      {"OR appends", clip::select_rects(c, std::nullopt, shifted, clip::Or), RectList{{0, 0, 10, 10}, {5, 0, 15, 10}}},
      {"XOR without clip stays absent", clip::select_rects(kNone, surface, shifted, clip::Xor), std::nullopt},
      {"XOR", clip::select_rects(c, std::nullopt, shifted, clip::Xor), RectList{{0, 0, 5, 10}, {10, 0, 15, 10}}},
      {"DIFF from the surface", clip::select_rects(kNone, surface, shifted, clip::Diff), RectList{{0, 0, 5, 10}}},
      {"DIFF without clip or surface", clip::select_rects(kNone, std::nullopt, shifted, clip::Diff), std::nullopt},
      {"DIFF from the clip", clip::select_rects(list({{0, 0, 20, 10}}), std::nullopt, shifted, clip::Diff),
       RectList{{0, 0, 5, 10}, {15, 0, 20, 10}}},
      {"COPY of nothing hides everything", clip::select_rects(c, std::nullopt, none, clip::Copy), RectList{}},
      {"COPY drops unusable ones", clip::select_rects(kNone, std::nullopt, two, clip::Copy),
       RectList{{0, 0, 4, 4}, {6, 6, 20, 20}}},
      {"unknown mode keeps the clip", clip::select_rects(c, std::nullopt, two, 6), RectList{{0, 0, 10, 10}}},
      {"unknown mode keeps no clip", clip::select_rects(kNone, surface, two, 0), std::nullopt},
  };
  for (const auto& t : cases) expect_clip(t.got, t.want, t.what);
}

TEST(Clip, ListsStopAtSixtyFour) {
  std::vector<std::optional<Rect>> seventy;
  // Rectangle i runs from i to i + 0.5, so no two touch and the left edge tells which entry a
  // result came from.
  for (int i = 0; i < 70; ++i) seventy.push_back(Rect{double(i), 0, i + 0.5, 1});
  auto copied = clip::select_rects(kNone, std::nullopt, seventy, clip::Copy);
  ASSERT_EQ(copied->size(), 64u);
  EXPECT_EQ(copied->back(), (Rect{63, 0, 63.5, 1}));
  // Only the first 64 given count, usable or not.
  std::vector<std::optional<Rect>> late(64);
  // This is the 65th entry and the one usable rectangle. It lies past the first 64, so the copy
  // comes out empty, though still present.
  late.push_back(Rect{0, 0, 1, 1});
  EXPECT_TRUE(clip::select_rects(kNone, std::nullopt, late, clip::Copy)->empty());
  // OR of two full lists keeps the first 64.
  auto full = clip::select_rects(copied, std::nullopt, seventy, clip::Or);
  // The first list already fills the cap, so nothing of the second is appended.
  ASSERT_EQ(full->size(), 64u);
  EXPECT_EQ(*full, *copied);
  // Intersect keeps at most 64 of a wider overlap too.
  EXPECT_EQ(clip::intersect_rect(copied, Rect{-1, -1, 100, 2})->size(), 64u);
}

TEST(Clip, SubtractionStopsAtTheCapWithWhatItBuilt) {
  // Holes down a diagonal: each one lies inside the piece below the last
  // and splits it in four, three more rectangles each time, so 21 holes make
  // 64 and the 22nd would pass the cap.
  const Rect strip[] = {{0, 0, 1000, 1000}};
  std::vector<Rect> holes;
  // Hole i covers 20i + 5 to 20i + 15 on both axes. The band left below it starts at 20i + 15 and
  // the next hole at 20i + 25, so that hole falls wholly inside this one piece. The last ends at
  // 795, still within the 1000 of the strip.
  for (int i = 0; i < 40; ++i) holes.push_back({20.0 * i + 5, 20.0 * i + 5, 20.0 * i + 15, 20.0 * i + 15});
  auto got = clip::subtract_all(strip, holes);
  ASSERT_EQ(got.size(), 64u);
  // Nothing of the result reaches into a hole that was taken.
  for (const Rect& r : got)
    for (int i = 0; i < 21; ++i) EXPECT_FALSE(clip::intersect(r, holes[i]).has_value());
  // The subtraction stopped early, so the last holes are still inside the
  // visible area.
  bool last_hole_visible = false;
  // The last hole, 785 to 795, is far beyond the 21 that were taken.
  for (const Rect& r : got) last_hole_visible |= clip::intersect(r, holes.back()).has_value();
  EXPECT_TRUE(last_hole_visible);
  // A hole that misses keeps the rectangle as it is.
  const Rect apart[] = {{2000, 0, 2001, 1}};
  EXPECT_EQ(clip::subtract_all(strip, apart), RectList(std::begin(strip), std::end(strip)));
  // Subtracting a cover leaves nothing.
  const Rect cover[] = {{-1, -1, 1001, 1001}};
  // The cover reaches one unit past every side, so no band is left over.
  EXPECT_TRUE(clip::subtract_all(strip, cover).empty());
}

}  // namespace clip_test
