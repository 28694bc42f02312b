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
// says how many slides one pass draws, "per_slide" the time per slide and
// "draw_per_slide" and "encode_per_slide" its two halves.
// bench/render_vs_libreoffice.sh runs this beside LibreOffice on the same
// decks.
//
// BM_SlidesFourThreads draws the same slides once on four threads sharing
// the picture cache and reports the glyph cache's hit rate (summed over the
// four threads' caches) and the most the picture cache held at once.
//
// BM_Encode is Image::to_png alone, at 960 and 1920 pixels, on at most
// RENDER_BENCH_ENCODE_SLIDES (default 32) of the shown slides, spread
// evenly over them and drawn once before timing: "encode_per_slide" and
// "png_MiB" (one pass over those slides) show an encoder change within
// seconds. BM_EncodeThreads/1920/<n> encodes the same slides on n threads
// (1 being the calling thread alone), which give the same bytes.
//
// BM_Metafiles rasterises every EMF and WMF file of the folders listed in
// RENDER_BENCH_METAFILES (separated by ':'; by default the corpus's
// metafile folder) at 1024 pixels on the longer side, as a picture fill of
// that size has them drawn; "per_file" is the time per file.
//
// BM_StandInExport is the chart window stand-in's PNG export of a clustered
// bar chart of three series, 1600 × 900 (drawing through the slides' chart
// drawing, then libpng with the chart data); "per_export" is its time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "chart_stand_in/chart_picture.h"
#include "core/json.h"
#include "model/presentation.h"
#include "pptx/read/import.h"
#include "render/glyph_cache.h"
#include "render/images.h"
#include "render/metafile_raster.h"
#include "render/png_encode.h"
#include "render/render.h"

namespace {

namespace fs = std::filesystem;

struct ShownSlide {
  const sheetloom_model::Presentation* deck;
  std::size_t index;
};

// The files of the folders listed in the variable `listing` (else of
// `fallback`) whose lower-case extension is one of `extensions`, sorted.
std::vector<fs::path> listed_files(const char* listing, const std::string& fallback,
                                   std::initializer_list<std::string_view> extensions) {
  const char* listed = std::getenv(listing);
  const std::string folders = listed && *listed ? listed : fallback;
  std::vector<fs::path> files;
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const fs::path folder = folders.substr(start, end - start);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      std::string extension = entry.path().extension().string();
      std::transform(extension.begin(), extension.end(), extension.begin(),
                     [](unsigned char c) { return char(std::tolower(c)); });
      if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
        files.push_back(entry.path());
      }
    }
    if (error) std::fprintf(stderr, "render_bench: cannot list %s: %s\n", folder.c_str(), error.message().c_str());
    start = end + 1;
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> deck_files() { return listed_files("RENDER_BENCH_DECKS", HUB_CORPUS_DIR "/pptx", {".pptx"}); }

// The decks, read once for every benchmark; kept for the process's life.
const std::vector<ShownSlide>& shown_slides() {
  static const auto slides = [] {
    // As the Hub's picture threads do, before the first canvas.
    sheetloom_render::retain_freed_memory();
    static std::vector<sheetloom_model::Presentation> decks;
    const auto files = deck_files();
    decks.reserve(files.size());
    for (const auto& file : files) {
      auto deck = sheetloom_pptx::import(read_file(file));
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

// What one pass made: PNG bytes (so that nothing of it can be left out)
// and the time spent drawing and encoding, apart.
struct Pass {
  std::uint64_t png_bytes = 0;
  std::chrono::nanoseconds drawing{0};
  std::chrono::nanoseconds encoding{0};
};

// Draws and encodes one slide as the picture request does.
void picture(const ShownSlide& slide, double width, Pass& pass) {
  using Clock = std::chrono::steady_clock;
  sheetloom_render::RenderOptions options;
  options.scale = width / slide.deck->slide_size.width;
  const auto start = Clock::now();
  const auto image = sheetloom_render::render_slide(*slide.deck, slide.index, options);
  const auto drawn = Clock::now();
  if (image.empty()) return;
  pass.png_bytes += image.to_png().size();
  pass.drawing += drawn - start;
  pass.encoding += Clock::now() - drawn;
}

void report(benchmark::State& state, std::size_t slides, const Pass& pass) {
  const double per_pass = double(state.iterations());
  const double slides_made = double(slides) * per_pass;
  state.counters["slides"] = double(slides);
  state.counters["per_slide"] =
      benchmark::Counter(double(slides), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["draw_per_slide"] = std::chrono::duration<double>(pass.drawing).count() / slides_made;
  state.counters["encode_per_slide"] = std::chrono::duration<double>(pass.encoding).count() / slides_made;
  state.counters["png_MiB"] = double(pass.png_bytes) / per_pass / (1 << 20);
}

void BM_SlidesWarm(benchmark::State& state) {
  const auto& slides = shown_slides();
  const double width = double(state.range(0));
  Pass warm_up;
  for (const auto& slide : slides) picture(slide, width, warm_up);  // resources made before timing
  Pass pass;
  for (auto _ : state) {
    for (const auto& slide : slides) picture(slide, width, pass);
  }
  report(state, slides.size(), pass);
}
BENCHMARK(BM_SlidesWarm)->Arg(960)->Arg(1920)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SlidesCold(benchmark::State& state) {
  const auto& slides = shown_slides();
  const double width = double(state.range(0));
  Pass pass;
  for (auto _ : state) {
    for (const auto& slide : slides) {
      std::thread fresh([&] { picture(slide, width, pass); });
      fresh.join();
    }
  }
  report(state, slides.size(), pass);
}
BENCHMARK(BM_SlidesCold)->Arg(960)->Arg(1920)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SlidesFourThreads(benchmark::State& state) {
  constexpr std::size_t kThreads = 4;
  const auto& slides = shown_slides();
  const double width = double(state.range(0));
  std::vector<Pass> passes(kThreads);
  std::vector<std::uint64_t> hits(kThreads), misses(kThreads);
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t i = t; i < slides.size(); i += kThreads) picture(slides[i], width, passes[t]);
        hits[t] = sheetloom_render::glyph_cache().hits();
        misses[t] = sheetloom_render::glyph_cache().misses();
      });
    }
    for (auto& thread : threads) thread.join();
  }
  Pass all;
  for (const auto& pass : passes) {
    all.png_bytes += pass.png_bytes;
    all.drawing += pass.drawing;
    all.encoding += pass.encoding;
  }
  report(state, slides.size(), all);
  std::uint64_t hit_sum = 0, lookups = 0;
  for (std::size_t t = 0; t < kThreads; ++t) {
    hit_sum += hits[t];
    lookups += hits[t] + misses[t];
  }
  state.counters["glyph_lookups"] = double(lookups);
  state.counters["glyph_hit_rate"] = lookups ? double(hit_sum) / double(lookups) : 0.0;
  const auto counts = sheetloom_render::images::CACHE.counts();
  state.counters["picture_cache_high_water_MiB"] = double(counts.decoded_high_water) / (1 << 20);
}
BENCHMARK(BM_SlidesFourThreads)->Arg(1920)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The slides BM_Encode encodes, drawn `width` pixels wide once per width.
const std::vector<sheetloom_render::Image>& drawn_for_encoding(std::uint32_t width) {
  static std::map<std::uint32_t, std::vector<sheetloom_render::Image>> by_width;
  auto& images = by_width[width];
  if (!images.empty()) return images;
  const auto& slides = shown_slides();
  const char* listed = std::getenv("RENDER_BENCH_ENCODE_SLIDES");
  const long wanted = listed && *listed ? std::strtol(listed, nullptr, 10) : 32;
  const std::size_t keep = std::min(wanted > 0 ? std::size_t(wanted) : std::size_t{32}, slides.size());
  for (std::size_t k = 0; k < keep; ++k) {
    const ShownSlide& slide = slides[k * slides.size() / keep];
    sheetloom_render::RenderOptions options;
    options.scale = double(width) / slide.deck->slide_size.width;
    auto image = sheetloom_render::render_slide(*slide.deck, slide.index, options);
    if (!image.empty()) images.push_back(std::move(image));
  }
  return images;
}

template <typename Encode>
void encode_slides(benchmark::State& state, const Encode& encode) {
  const auto& images = drawn_for_encoding(std::uint32_t(state.range(0)));
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto& image : images) {
      const auto png = encode(image);
      if (png.empty()) {
        state.SkipWithError("a slide did not encode");
        return;
      }
      bytes += png.size();
    }
  }
  const double n = double(images.size());
  state.counters["slides"] = n;
  state.counters["encode_per_slide"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["png_MiB"] = double(bytes) / (1 << 20);
}

void BM_Encode(benchmark::State& state) {
  encode_slides(state, [](const sheetloom_render::Image& image) { return image.to_png(); });
}
BENCHMARK(BM_Encode)->Arg(960)->Arg(1920)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_EncodeThreads(benchmark::State& state) {
  const auto threads = unsigned(state.range(1));
  encode_slides(state, [threads](const sheetloom_render::Image& image) {
    return sheetloom_render::encode_png(image, threads);
  });
}
BENCHMARK(BM_EncodeThreads)->ArgsProduct({{1920}, {1, 2, 4, 8}})->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void BM_Metafiles(benchmark::State& state) {
  static const auto files = [] {
    sheetloom_render::retain_freed_memory();
    std::vector<std::pair<fs::path, std::vector<std::uint8_t>>> read;
    for (const auto& file : listed_files("RENDER_BENCH_METAFILES", HUB_CORPUS_DIR "/metafile", {".emf", ".wmf"})) {
      read.emplace_back(file, read_file(file));
    }
    std::fprintf(stderr, "render_bench: %zu metafiles\n", read.size());
    return read;
  }();
  const auto target = std::uint32_t(state.range(0));
  for (const auto& [file, bytes] : files) sheetloom_render::metafile::rasterize(bytes, target);  // fonts loaded
  std::size_t drawn = 0;
  for (auto _ : state) {
    drawn = 0;
    for (const auto& [file, bytes] : files) {
      const auto image = sheetloom_render::metafile::rasterize(bytes, target);
      if (image) ++drawn;
      benchmark::DoNotOptimize(image);
    }
  }
  state.counters["files"] = double(files.size());
  state.counters["drawn"] = double(drawn);
  state.counters["per_file"] = benchmark::Counter(double(files.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_Metafiles)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StandInExport(benchmark::State& state) {
  const core::Json chart{{"type", "clusteredBar"},
                         {"title", "Revenue by region"},
                         {"categories", {"North", "South", "East", "West"}},
                         {"series",
                          {{{"name", "2023"}, {"values", {30, 10, 20, 18}}},
                           {{"name", "2024"}, {"values", {15, 25, 5, 22}}},
                           {{"name", "2025"}, {"values", {20, 30, 12, 26}}}}},
                         {"colors", {"#d62728", "#2ca02c", "#1f77b4"}},
                         {"canvas", {{"width", 800}, {"height", 450}}}};
  const chart_stand_in::PixelSize size{std::uint32_t(state.range(0)), std::uint32_t(state.range(0) * 9 / 16)};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = chart_stand_in::chart_png(chart, size, chart_stand_in::kWhite);
    if (!png.ok()) {
      state.SkipWithError(png.error().c_str());
      return;
    }
    bytes = png->size();
    benchmark::DoNotOptimize(png->data());
  }
  state.counters["png_bytes"] = double(bytes);
  state.counters["per_export"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_StandInExport)->Arg(1600)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
