// The font catalogue: scanning /usr/share/fonts (names only, from each
// face's offset table and name table) beside fontconfig's `fc-scan` of the
// same folder, which opens every face with FreeType. The cold fallback miss
// that reads every catalogued file is fonts_fallback_bench's.
//
//   font_catalog_bench [--benchmark_filter=...]     (FONT_BENCH_DIR overrides the folder)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fonts/fontdb.h"

namespace {

std::string font_folder() {
  const char* dir = std::getenv("FONT_BENCH_DIR");
  return dir && *dir ? dir : "/usr/share/fonts";
}

void BM_CatalogueScan(benchmark::State& state) {
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto db = sheetloom_fonts::FontDb::with_font_dirs({font_folder()});
    db->scan_font_dirs();
    rows = db->catalog_rows().size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_CatalogueScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// fc-scan as a child process, as a user would run it; the process start is
// a millisecond or two of its time.
void BM_FcScan(benchmark::State& state) {
  const std::string command = "fc-scan --format '%{family}\\n' '" + font_folder() + "'";
  std::size_t faces = 0;
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
      state.SkipWithError("fc-scan cannot run (fontconfig is not installed)");
      return;
    }
    faces = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) ++faces;
    if (pclose(pipe) != 0) {
      state.SkipWithError("fc-scan failed");
      return;
    }
  }
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_FcScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
