// Colour glyphs painted from several threads at once, each with its own
// FreeType library and face cache, over more faces than a cache keeps open.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "colr_fixture.h"
#include "render/colr_faces.h"

namespace {

using namespace colr_test;

TEST(ColrThreads, ThreadsPaintWhatOneThreadPaintsAcrossCacheEvictions) {
  const std::vector<std::uint8_t> bytes = font_bytes("colr1.ttf");
  // Distinct faces (ids) over copies of the same font: more than a thread
  // keeps open, so faces are closed and opened again while painting.
  std::vector<sheetloom_fonts::FacePtr> faces;
  for (std::size_t i = 0; i < sheetloom_render::colr::kOpenFaces + 4; ++i) faces.push_back(face_of(bytes, "Colr One"));
  const Rgba foreground = Rgba::opaque(20, 160, 60);
  // A radial brush and a layered glyph (layer list, clips and solid fills).
  const std::uint32_t radial = faces[0]->glyph_for(0xE024), loop = faces[0]->glyph_for(0xE203);
  const Canvas want_radial = paint(*faces[0], radial, foreground);
  const Canvas want_loop = paint(*faces[0], loop, foreground);
  ASSERT_TRUE(want_radial.painted && want_loop.painted);
  ASSERT_FALSE(want_radial.blank());

  std::atomic<int> mismatches{0}, painted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < faces.size(); ++i) {
          const auto& face = *faces[(i + t) % faces.size()];
          const Canvas a = paint(face, radial, foreground);
          const Canvas b = paint(face, loop, foreground);
          painted += a.painted + b.painted;
          mismatches += (a.pixels != want_radial.pixels) + (b.pixels != want_loop.pixels);
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(painted.load(), int(4 * 3 * faces.size() * 2));
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
