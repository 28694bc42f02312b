// Slide pictures drawn and encoded: every shown slide of a set of decks
// through render_slide and Image::to_png (no picture cache), 960 and 1920
// pixels wide, warm (one thread whose renderer keeps its resources from
// slide to slide) and cold (each slide on a fresh thread, so with a fresh
// renderer).
//
//   render_bench [benchmark flags]
//
// The decks are the .pptx files of the folders listed in RENDER_BENCH_DECKS
// (separated by ':'), by default the corpus's pptx folder; decks that do not
// import are left out and named on standard error. Hidden slides are left
// out too, as a PDF export of the deck leaves them out; the counter "slides"
// says how many slides one pass draws and "per_slide" the time per slide.
// bench/render_vs_libreoffice.sh runs this beside LibreOffice on the same
// decks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "model/presentation.h"
#include "pptx/read/import.h"
#include "render/render.h"

namespace {

namespace fs = std::filesystem;

struct ShownSlide {
  const sheetloom_model::Presentation* deck;
  std::size_t index;
};

std::vector<fs::path> deck_files() {
  const char* listed = std::getenv("RENDER_BENCH_DECKS");
  std::string folders = listed && *listed ? listed : HUB_CORPUS_DIR "/pptx";
  std::vector<fs::path> files;
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const fs::path folder = folders.substr(start, end - start);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".pptx") files.push_back(entry.path());
    }
    if (error) std::fprintf(stderr, "render_bench: cannot list %s: %s\n", folder.c_str(), error.message().c_str());
    start = end + 1;
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The decks, read once for every benchmark; kept for the process's life.
const std::vector<ShownSlide>& shown_slides() {
  static const auto slides = [] {
    static std::vector<sheetloom_model::Presentation> decks;
    const auto files = deck_files();
    decks.reserve(files.size());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      auto deck = sheetloom_pptx::import(bytes);
      if (!deck) {
        std::fprintf(stderr, "render_bench: left out %s: %s\n", file.c_str(), deck.error().display().c_str());
        continue;
      }
      decks.push_back(std::move(deck).value());
    }
    std::vector<ShownSlide> shown;
    for (const auto& deck : decks) {
      for (std::size_t i = 0; i < deck.slides.size(); ++i) {
        if (!deck.slides[i]->hidden && deck.slide_size.width > 0) shown.push_back({&deck, i});
      }
    }
    std::fprintf(stderr, "render_bench: %zu decks, %zu shown slides\n", decks.size(), shown.size());
    return shown;
  }();
  return slides;
}

// Draws and encodes one slide as the picture request does; the PNG's size,
// so that nothing of it can be left out.
std::size_t picture(const ShownSlide& slide, double width) {
  sheetloom_render::RenderOptions options;
  options.scale = width / slide.deck->slide_size.width;
  const auto image = sheetloom_render::render_slide(*slide.deck, slide.index, options);
  if (image.empty()) return 0;
  return image.to_png().size();
}

void report(benchmark::State& state, std::size_t slides, std::uint64_t png_bytes) {
  state.counters["slides"] = double(slides);
  state.counters["per_slide"] =
      benchmark::Counter(double(slides), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["png_MiB"] = double(png_bytes) / double(state.iterations()) / (1 << 20);
}

void BM_SlidesWarm(benchmark::State& state) {
  const auto& slides = shown_slides();
  const double width = double(state.range(0));
  for (const auto& slide : slides) picture(slide, width);  // resources made before timing
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& slide : slides) bytes += picture(slide, width);
  }
  report(state, slides.size(), bytes);
}
BENCHMARK(BM_SlidesWarm)->Arg(960)->Arg(1920)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SlidesCold(benchmark::State& state) {
  const auto& slides = shown_slides();
  const double width = double(state.range(0));
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& slide : slides) {
      std::thread fresh([&] { bytes += picture(slide, width); });
      fresh.join();
    }
  }
  report(state, slides.size(), bytes);
}
BENCHMARK(BM_SlidesCold)->Arg(960)->Arg(1920)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
