// The limits of the display list that reach across Canvases and across the
// clip: every Canvas of one parse charges one shared byte budget, and during
// EMF+ drawing an item the clip removes still counts as if stored.
#include <gtest/gtest.h>

#include <vector>

#include "metafile/canvas.h"

namespace canvas_limits_test {

using namespace sheetloom_metafile;

TEST(CanvasLimits, CanvasesOfOneParseShareOneByteBudget) {
  canvas::Budget shared;
  Canvas parent, child;
  parent.shared = &shared;
  child.shared = &shared;
  const Pt seg[] = {{0, 0}, {1, 1}};
  shared.used = canvas::byte_budget - 3 * 112;  // room for three two-command items
  child.poly(seg, false, false, true);
  child.poly(seg, false, false, true);
  parent.poly(seg, false, false, true);
  EXPECT_EQ(shared.used, canvas::byte_budget);
  EXPECT_FALSE(child.full);
  child.poly(seg, false, false, true);
  EXPECT_TRUE(child.full) << "the nested picture stops like any full Canvas";
  parent.poly(seg, false, false, true);
  EXPECT_TRUE(parent.full) << "and its parent at its next item";
  EXPECT_EQ(parent.items.size(), 1u);
  EXPECT_EQ(child.items.size(), 2u);
  EXPECT_EQ(parent.bytes_used, 112u) << "each Canvas keeps its own count too";

  // Outside a parse nothing is shared.
  EXPECT_EQ(canvas::shared_budget(), nullptr);
  Canvas alone;
  EXPECT_EQ(alone.shared, nullptr);
}

TEST(CanvasLimits, ItemsTheClipRemovesStillCountDuringPlusDrawing) {
  const Pt seg[] = {{0, 0}, {1, 1}};
  // A convex clip far from the line removes it.
  Canvas cut;
  cut.convex_clip = std::vector<Pt>{{100, 100}, {110, 100}, {110, 110}, {100, 110}};
  cut.poly(seg, false, false, true);
  EXPECT_EQ(cut.items_counted(), 0u) << "outside EMF+ drawing nothing is counted";
  cut.count_hidden = true;
  for (std::size_t i = 0; i < canvas::max_items; ++i) cut.poly(seg, false, false, true);
  EXPECT_FALSE(cut.full);
  EXPECT_EQ(cut.items_hidden, canvas::max_items);
  EXPECT_EQ(cut.bytes_used, canvas::max_items * 112) << "priced as if stored";
  cut.poly(seg, false, false, true);
  EXPECT_TRUE(cut.full);
  EXPECT_TRUE(cut.items.empty());

  // So does an item the empty clip list hides.
  Canvas hidden;
  hidden.count_hidden = true;
  hidden.intersect_clip_rect({0, 0, 5, 5});
  hidden.intersect_clip_rect({10, 10, 20, 20});
  hidden.bytes_used = canvas::byte_budget - 111;
  hidden.poly(seg, false, false, true);
  EXPECT_TRUE(hidden.full) << "the byte budget counts it";
}

}  // namespace canvas_limits_test
