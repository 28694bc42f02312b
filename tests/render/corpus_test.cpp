// Real decks of the shared corpus, read by the presentation reader and
// drawn: slide backgrounds and shape fills where their files say, and the
// same pixels from several threads at once as from one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "decks.h"
#include "pptx/read/import.h"
#include "render/render.h"
#include "support/peers.h"

namespace {

using namespace render_test;
namespace render = sheetloom_render;

model::Presentation import(const std::string& name) {
  const std::filesystem::path file = std::filesystem::path(RENDER_CORPUS_DIR) / "pptx" / name;
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto deck = sheetloom_pptx::import(bytes);
  if (!deck.ok()) {
    ADD_FAILURE() << name << " did not import";
    return {};
  }
  return std::move(deck).value();
}

TEST(RenderCorpus, SlideBackgroundsAreTheFilesColours) {
  HUB_NEED("corpus/pptx");
  const auto p = import("pypptx-sld-background.pptx");
  ASSERT_EQ(p.slides.size(), 2u);
  // 720 × 540 points drawn 144 pixels wide.
  const render::RenderOptions options = at_scale(144.0 / p.slide_size.width);
  const render::Image first = render::render_slide(p, 0, options);
  ASSERT_EQ(first.width, 144u);
  ASSERT_EQ(first.height, 108u);
  EXPECT_EQ(pixel(first, 70, 50), rgba(kWhite));  // the master's bg1
  const render::Image second = render::render_slide(p, 1, options);
  EXPECT_EQ(pixel(second, 0, 0), rgba(kRed));  // its own solid FF0000
  EXPECT_EQ(pixel(second, 143, 107), rgba(kRed));
}

TEST(RenderCorpus, ShapeFillIsTheFilesColour) {
  HUB_NEED("corpus/pptx");
  const auto p = import("poi-54542_cropped_bitmap.pptx");
  ASSERT_FALSE(p.slides.empty());
  // A rectangle at (47, 32) points, 240 × 118, filled 3333CC.
  const render::Image image = render::render_slide(p, 0, at_scale(1));
  EXPECT_EQ(pixel(image, 57, 42), (std::array<std::uint8_t, 4>{0x33, 0x33, 0xCC, 255}));
  EXPECT_EQ(pixel(image, 280, 140), (std::array<std::uint8_t, 4>{0x33, 0x33, 0xCC, 255}));
  EXPECT_EQ(pixel(image, 40, 42), rgba(kWhite));
}

TEST(RenderCorpus, ThreadsRenderTheSamePixelsAsOne) {
  HUB_NEED("corpus/pptx");
  const auto p = import("poi-at.pzp.www_uploads_media_PP_Scheinecker-jdk6error.pptx");
  ASSERT_GE(p.slides.size(), 8u);
  const render::RenderOptions options = at_scale(160.0 / p.slide_size.width);
  std::vector<render::Image> serial;
  for (std::size_t i = 0; i < p.slides.size(); ++i) serial.push_back(render::render_slide(p, i, options));
  // Not blank: the twelfth slide's filled shape shows.
  EXPECT_NE(serial[11].pixels, std::vector<std::uint8_t>(serial[11].pixels.size(), 255));

  constexpr int kThreads = 4;
  std::vector<std::vector<render::Image>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread starts at a different slide so that different slides
      // are drawn at the same time.
      for (std::size_t k = 0; k < p.slides.size(); ++k) {
        const std::size_t i = (k + std::size_t(t) * 3) % p.slides.size();
        results[t].resize(p.slides.size());
        results[t][i] = render::render_slide(p, i, options);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < p.slides.size(); ++i) {
      EXPECT_EQ(results[t][i].pixels, serial[i].pixels) << "thread " << t << " slide " << i;
    }
  }
}

}  // namespace
