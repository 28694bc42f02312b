// One opening of a deck in a process of its own, for the package benchmark:
//   pptx_package_rss open|bare DECK
// prints "baseline_kib peak_kib input_bytes kept_bytes": the peak resident
// size before the deck is read and after it was opened (Package::open, or
// the bare libzip loop), from getrusage, beside what the deck holds.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "pptx/log.h"
#include "pptx/opc.h"
#include "pptx_bare_zip.h"

namespace {

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pptx_package_rss open|bare DECK\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  sheetloom_pptx::log::set_enabled(false);
  const long baseline = peak_kib();

  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::int64_t kept = -1;
  if (mode == "open") {
    const auto package = sheetloom_pptx::opc::Package::open(bytes);
    if (package.ok()) {
      kept = 0;
      for (std::string_view key : package->keys())
        if (const auto part = package->get(key)) kept += static_cast<std::int64_t>(part->size());
    }
    std::printf("%ld %ld %zu %lld\n", baseline, peak_kib(), bytes.size(), static_cast<long long>(kept));
  } else {
    std::vector<std::vector<std::uint8_t>> parts;
    kept = pptx_bench::read_every_entry(bytes, parts);
    std::printf("%ld %ld %zu %lld\n", baseline, peak_kib(), bytes.size(), static_cast<long long>(kept));
  }
  return kept < 0 ? 1 : 0;
}
