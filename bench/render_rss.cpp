// Slide pictures for the front end, as many at once as four viewers ask for:
// each deck is loaded with slide_render::load, then four threads take its
// slides in turn and draw each through slide_render::png (decks and picture
// caches included) at one width, 1920 pixels unless told. Run under
// `/usr/bin/time -v` (bench/render_rss.sh) for the peak resident size.
//
//   render_rss [--width=N] DECK.pptx...
//
// Prints the decks, slides and pictures drawn and the PNG bytes made;
// exits 1 when a slide of a loaded deck gives no picture.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "render/render.h"
#include "slide_render/slide_render.h"

namespace {

constexpr int kThreads = 4;

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Totals {
  std::atomic<std::uint64_t> pictures{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> failures{0};
};

void draw_deck(const slide_render::Deck& deck, std::uint32_t width, Totals& totals) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < deck.slides.size(); i = next++) {
        auto png = slide_render::png(deck.revision, i, width);
        if (!png.ok()) {
          std::fprintf(stderr, "render_rss: %s slide %zu: %s\n", deck.revision.c_str(), i + 1, png.error().c_str());
          ++totals.failures;
          continue;
        }
        ++totals.pictures;
        totals.bytes += png.value()->size();
      }
    });
  }
  for (auto& worker : workers) worker.join();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t width = 1920;
  int first = 1;
  if (argc > 1 && std::string_view(argv[1]).starts_with("--width=")) {
    width = std::uint32_t(std::stoul(argv[1] + 8));
    first = 2;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: render_rss [--width=N] DECK.pptx...\n");
    return 2;
  }
  // As the Hub's picture threads do, before the first canvas.
  sheetloom_render::retain_freed_memory();
  Totals totals;
  std::size_t decks = 0;
  std::size_t slides = 0;
  for (int a = first; a < argc; ++a) {
    auto deck = slide_render::load(read_file(argv[a]));
    if (!deck.ok()) {
      std::fprintf(stderr, "render_rss: left out %s: %s\n", argv[a], deck.error().c_str());
      continue;
    }
    ++decks;
    slides += deck.value()->slides.size();
    draw_deck(*deck.value(), width, totals);
  }
  std::printf("decks %zu slides %zu pictures %llu png_bytes %llu width %u threads %d\n", decks, slides,
              static_cast<unsigned long long>(totals.pictures.load()),
              static_cast<unsigned long long>(totals.bytes.load()), width, kThreads);
  return totals.failures == 0 ? 0 : 1;
}
