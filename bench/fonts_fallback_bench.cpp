// The fallback cascade's costs: a cold miss (a character no font file maps,
// on a fresh database over the machine's font folders: the preferred
// families are loaded and every catalogued file is read once), the same
// miss once remembered, and the common case of a requested face that
// covers its cluster. The cold miss reports the files read and the peak
// resident size, since it holds one whole font file at a time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "fonts/fallback.h"
#include "fonts/fontdb.h"

namespace {

using sheetloom_fonts::FacePtr;
using sheetloom_fonts::FontDb;

constexpr std::u32string_view kUnmapped = U"\U00050000";

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ColdFallbackMiss(benchmark::State& state) {
  std::uint64_t files = 0;
  double rss_before = peak_rss_mib();
  for (auto _ : state) {
    state.PauseTiming();
    auto db = FontDb::with_font_dirs(sheetloom_fonts::system_font_dirs());
    db->catalog_rows();  // the scan has its own benchmark
    FacePtr requested = db->face("DejaVu Sans", "Regular");
    std::uint64_t before = sheetloom_fonts::fallback::files_read();
    state.ResumeTiming();
    benchmark::DoNotOptimize(db->cascade(kUnmapped, std::span<const FacePtr>(&requested, 1), "Regular"));
    state.PauseTiming();
    files = sheetloom_fonts::fallback::files_read() - before;
    db.reset();
    state.ResumeTiming();
  }
  state.counters["files_read"] = static_cast<double>(files);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.counters["peak_rss_before_MiB"] = rss_before;
}
BENCHMARK(BM_ColdFallbackMiss)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RememberedFallbackMiss(benchmark::State& state) {
  auto db = FontDb::with_font_dirs(sheetloom_fonts::system_font_dirs());
  FacePtr requested = db->face("DejaVu Sans", "Regular");
  db->cascade(kUnmapped, std::span<const FacePtr>(&requested, 1), "Regular");
  for (auto _ : state) {
    benchmark::DoNotOptimize(db->cascade(kUnmapped, std::span<const FacePtr>(&requested, 1), "Regular"));
  }
}
BENCHMARK(BM_RememberedFallbackMiss);

void BM_RequestedFaceCovers(benchmark::State& state) {
  auto db = FontDb::with_font_dirs(sheetloom_fonts::system_font_dirs());
  FacePtr requested = db->face("DejaVu Sans", "Regular");
  const std::u32string cluster = U"e\u0301";
  for (auto _ : state) {
    benchmark::DoNotOptimize(db->cascade(cluster, std::span<const FacePtr>(&requested, 1), "Regular"));
  }
}
BENCHMARK(BM_RequestedFaceCovers);

}  // namespace

BENCHMARK_MAIN();
