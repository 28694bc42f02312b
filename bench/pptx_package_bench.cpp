// Package::open of every corpus deck and of a 200-slide, 1,000-picture deck
// that pptxgenjs writes at start, each beside the bare libzip loop of
// pptx_bare_zip.h on the same bytes. Both run in the same iteration, one
// after the other, so machine load falls on both alike; "ratio" is the
// opening's time over the loop's. The "Rss" rows open a deck once in a child
// process (pptx_package_rss) and report its peak resident size above the
// child's own start beside input + kept bytes + 16 MiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pptx/log.h"
#include "pptx/opc.h"
#include "pptx_bare_zip.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty vector; no error is raised.
std::vector<std::uint8_t> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pptxgenjs deck, written once per run into the temporary folder.
fs::path picture_deck() {
  // The static runs the generator on the first call, so a run that filters both pptxgenjs rows out
  // never starts node. A failure is kept as an empty path too, and node is not tried again.
  static const fs::path deck = [] {
    const fs::path out = fs::temp_directory_path() / "pptx-package-bench-200-slides.pptx";
    const std::string command = "cd '" PPTX_BENCH_NODE_DIR "' && node picture_deck.mjs '" + out.string() + "' 200 1000";
    // The && makes the status zero only when both the cd and node succeed. Callers test for the
    // empty path before they use the deck.
    return std::system(command.c_str()) == 0 ? out : fs::path();
  }();
  return deck;
}

// Each iteration runs both sides but hands only the opening's time to the library, so the
// benchmark must be registered with UseManualTime.
void open_beside_bare(benchmark::State& state, const fs::path& deck) {
  if (deck.empty()) {
    state.SkipWithError("the deck could not be made (node and tests/node's pptxgenjs are needed)");
    return;
  }
  const auto bytes = read_file(deck);
  sheetloom_pptx::log::set_enabled(false);
  double open_s = 0, bare_s = 0;
  for (auto _ : state) {
    // The inner blocks end the lifetime of the package and of the parts before the next clock
    // reading, so each side's time includes freeing what it built.
    const auto t0 = Clock::now();
    {
      auto package = sheetloom_pptx::opc::Package::open(bytes);
      benchmark::DoNotOptimize(package);
    }
    const auto t1 = Clock::now();
    {
      std::vector<std::vector<std::uint8_t>> parts;
      benchmark::DoNotOptimize(pptx_bench::read_every_entry(bytes, parts));
    }
    const auto t2 = Clock::now();
    const double open = std::chrono::duration<double>(t1 - t0).count();
    open_s += open;
    bare_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(open);
  }
  sheetloom_pptx::log::set_enabled(true);
  // The mean per iteration: 0.05 s over 10 iterations gives 5 ms. The ratio needs no such
  // division, since both sums cover the same iterations.
  state.counters["bare_ms"] = benchmark::Counter(bare_s * 1e3 / static_cast<double>(state.iterations()));
  state.counters["ratio"] = bare_s > 0 ? open_s / bare_s : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Sizes ending in _kib are KiB, the other two are bytes. A negative kept means that the deck did
// not open or that the child gave no usable answer.
struct Probe {
  long baseline_kib = 0, peak_kib = 0;
  long long input = 0, kept = -1;
};

// The peak resident size of a process never falls, so each mode gets a fresh child; in one process
// the first opening would hide the peak of the second.
Probe probe(const char* mode, const fs::path& deck) {
  Probe p;
  const std::string command = std::string("'" PPTX_PACKAGE_RSS "' ") + mode + " '" + deck.string() + "'";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    // The order must match the child's printf: baseline, peak, input, kept. A child that dies
    // before printing leaves fewer than four numbers and counts as a failed opening.
    if (std::fscanf(pipe, "%ld %ld %lld %lld", &p.baseline_kib, &p.peak_kib, &p.input, &p.kept) != 4) p.kept = -1;
    pclose(pipe);
  }
  return p;
}

void peak_rss(benchmark::State& state, const fs::path& deck) {
  if (deck.empty()) {
    state.SkipWithError("no deck");
    return;
  }
  Probe open, bare;
  for (auto _ : state) {
    open = probe("open", deck);
    bare = probe("bare", deck);
  }
  if (open.kept < 0) {
    state.SkipWithError("the deck did not open");
    return;
  }
  constexpr double kMiB = 1024.0 * 1024.0;
  // Growth from 4,096 to 106,496 KiB is 100 MiB. With 30 MiB of input and 60 MiB kept the bound is
  // 106 MiB, so "within" is 1.
  const double grown_mib = static_cast<double>(open.peak_kib - open.baseline_kib) / 1024.0;
  const double bound_mib = static_cast<double>(open.input + open.kept) / kMiB + 16.0;
  state.counters["peak_MiB"] = static_cast<double>(open.peak_kib) / 1024.0;
  state.counters["grown_MiB"] = grown_mib;
  state.counters["bound_MiB"] = bound_mib;
  state.counters["within"] = grown_mib <= bound_mib ? 1 : 0;
  state.counters["bare_grown_MiB"] = static_cast<double>(bare.peak_kib - bare.baseline_kib) / 1024.0;
}

// Without the corpus folder the list is empty and only the pptxgenjs rows are registered.
std::vector<fs::path> corpus_decks() {
  std::vector<fs::path> decks;
  const fs::path dir = fs::path(PPTX_READER_CORPUS_DIR) / "pptx";
  if (!fs::is_directory(dir)) return decks;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string().find("clusterfuzz") == std::string::npos)
      decks.push_back(entry.path());
  // Directory order is unspecified; sorting keeps the rows in the same order from run to run.
  std::sort(decks.begin(), decks.end());
  return decks;
}

// Runs during static initialisation, before main, because the names of the corpus rows are known
// only once the folder has been listed.
const bool kRegistered = [] {
  for (const fs::path& deck : corpus_decks()) {
    // The deck is captured by value, as the loop's list is gone by the time the benchmark runs.
    benchmark::RegisterBenchmark(("PackageOpen/" + deck.filename().string()).c_str(),
                                 [deck](benchmark::State& s) { open_beside_bare(s, deck); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("PackageOpen/pptxgenjs-200-slides-1000-pictures",
                               [](benchmark::State& s) { open_beside_bare(s, picture_deck()); })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("PackageOpenRss/pptxgenjs-200-slides-1000-pictures",
                               [](benchmark::State& s) { peak_rss(s, picture_deck()); })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  const auto decks = corpus_decks();
  if (!decks.empty()) {
    // The check for an empty list must come first, since max_element would return end() and the
    // dereference would be invalid. Among equal sizes the first by path wins.
    const fs::path largest = *std::max_element(decks.begin(), decks.end(), [](const fs::path& a, const fs::path& b) {
      return fs::file_size(a) < fs::file_size(b);
    });
    benchmark::RegisterBenchmark(("PackageOpenRss/" + largest.filename().string()).c_str(),
                                 [largest](benchmark::State& s) { peak_rss(s, largest); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
