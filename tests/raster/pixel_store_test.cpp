// The pixel buffers a thread that asks for it keeps from one render to the
// next: a render on a reused buffer starts from transparent pixels, the
// thread keeps no more than its limit and gives everything back on request,
// a surface that outlives its thread still returns its buffer safely, and a
// thread that did not ask keeps nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "raster/context.h"
#include "raster/pixel_store.h"

namespace sheetloom_raster {
namespace {

using detail::spare_pixel_bytes;

std::vector<std::uint8_t> drawn_pixels(Context& ctx) {
  std::vector<std::uint8_t> px(std::size_t(ctx.width()) * ctx.height() * 4);
  EXPECT_TRUE(ctx.render(px.data(), std::size_t(ctx.width()) * 4));
  return px;
}

// Opaque red over the whole context, in the base and in a layer.
void paint_red(int w, int h) {
  Context ctx(w, h);
  ctx.set_paint(Color{1, 0, 0, 1});
  ctx.fill_rect({0, 0, double(w), double(h)});
  ctx.push_layer({});
  ctx.fill_rect({0, 0, double(w), double(h)});
  ctx.pop_layer();
  const auto px = drawn_pixels(ctx);
  ASSERT_EQ(px[0], 255);
  ASSERT_EQ(px[3], 255);
}

std::size_t painted_bytes(const std::vector<std::uint8_t>& px) {
  std::size_t painted = 0;
  for (const std::uint8_t byte : px) painted += byte != 0;
  return painted;
}

TEST(PixelStore, a_render_on_reused_buffers_starts_transparent) {
  keep_spare_pixels();
  struct Case {
    const char* what;
    int w;
    int h;
  };
  // After a red 120 × 90: the same size, a smaller one inside the same
  // buffers, and a slightly larger one of the same size class.
  for (const Case& c : {Case{"same size", 120, 90}, Case{"smaller", 50, 40}, Case{"a few pixels larger", 122, 91}}) {
    release_spare_pixels();
    paint_red(120, 90);
    ASSERT_GT(spare_pixel_bytes(), 0u) << c.what;

    Context ctx(c.w, c.h);
    // A layer that draws a quarter: the rest of it must stay transparent too.
    ctx.push_layer({});
    ctx.set_paint(Color{0, 0, 1, 1});
    ctx.fill_rect({0, 0, double(c.w / 2), double(c.h / 2)});
    ctx.pop_layer();
    const auto px = drawn_pixels(ctx);
    const std::size_t quarter = std::size_t(c.w / 2) * std::size_t(c.h / 2);
    EXPECT_EQ(painted_bytes(px), quarter * 2) << c.what << ": only blue and alpha of the quarter";
    EXPECT_EQ(px[2], 255) << c.what;
    EXPECT_EQ(px[0], 0) << c.what << ": red left over from the buffer's last surface";
  }
}

TEST(PixelStore, drawing_the_same_canvas_again_takes_the_kept_buffers) {
  keep_spare_pixels();
  release_spare_pixels();
  paint_red(300, 200);
  const std::size_t kept = spare_pixel_bytes();
  ASSERT_GE(kept, 300u * 200 * 4);
  {
    Context ctx(300, 200);
    EXPECT_LT(spare_pixel_bytes(), kept) << "the canvas did not take a kept buffer";
  }
  for (int i = 0; i < 5; ++i) paint_red(300, 200);
  EXPECT_EQ(spare_pixel_bytes(), kept) << "each render kept buffers of its own";
}

TEST(PixelStore, keeps_at_most_its_limit_and_gives_everything_back) {
  keep_spare_pixels();
  // Canvases of 2,000 × 1,500 (12 MB) and a layer each, alive at once.
  {
    std::vector<std::unique_ptr<Context>> open;
    for (int i = 0; i < 4; ++i) {
      open.push_back(std::make_unique<Context>(2000, 1500));
      open.back()->push_layer({});
    }
    for (auto& ctx : open) ctx->pop_layer();
  }
  EXPECT_GT(spare_pixel_bytes(), 0u);
  EXPECT_LE(spare_pixel_bytes(), detail::kSparePixelBytes);
  release_spare_pixels();
  EXPECT_EQ(spare_pixel_bytes(), 0u);
}

TEST(PixelStore, a_surface_let_go_after_its_thread_ended_is_safe) {
  // The canvas is made on a thread that ends before the context goes: its
  // buffer goes back to that thread's store, which lives until then (ASan
  // reports a use after free or a leak otherwise).
  std::unique_ptr<Context> made;
  std::thread([&made] {
    keep_spare_pixels();
    made = std::make_unique<Context>(64, 64);
    made->set_paint(Color{0, 1, 0, 1});
    made->fill_rect({0, 0, 64, 64});
  }).join();
  const auto px = drawn_pixels(*made);
  EXPECT_EQ(px[1], 255);
  const std::size_t before = spare_pixel_bytes();
  made.reset();
  EXPECT_EQ(spare_pixel_bytes(), before) << "the buffer came back to this thread's store";
}

TEST(PixelStore, a_thread_that_did_not_ask_keeps_nothing) {
  std::size_t kept = 1;
  std::thread([&kept] {
    paint_red(200, 100);
    kept = spare_pixel_bytes();
  }).join();
  EXPECT_EQ(kept, 0u);
}

}  // namespace
}  // namespace sheetloom_raster
