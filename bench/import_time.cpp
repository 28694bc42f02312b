// The reader's side of bench/import_bench.sh, the same measure as
// import_floor takes of the floor:
//   import_time DECK [RUNS]
// reads DECK into memory (not timed), imports it once to warm the allocator,
// then RUNS times (default 5), each import freed before its clock stops, and
// prints the median CPU time of one in microseconds and the number of
// slides. Exits 1 when the deck does not import.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "pptx/log.h"
#include "pptx/read/import.h"
#include "thread_clock.h"

namespace {

std::int64_t import_once(const std::vector<std::uint8_t>& bytes, std::size_t* slides) {
  const auto start = bench::ThreadClock::now();
  {
    auto imported = sheetloom_pptx::read::import_checked(bytes);
    if (!imported) return -1;
    if (slides) *slides = imported.value().presentation.slides.size();
  }
  const auto took = bench::ThreadClock::now() - start;
  return std::chrono::duration_cast<std::chrono::microseconds>(took).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: import_time DECK [RUNS]\n");
    return 2;
  }
  int runs = 5;
  if (argc == 3) {
    const std::string_view text = argv[2];
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), runs);
    if (ec != std::errc() || end != text.data() + text.size() || runs < 1 || runs > 1000) {
      std::fprintf(stderr, "import_time: RUNS must be 1 to 1000\n");
      return 2;
    }
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "import_time: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  sheetloom_pptx::log::set_enabled(false);

  std::size_t slides = 0;
  if (import_once(bytes, &slides) < 0) {
    std::fprintf(stderr, "import_time: %s does not import\n", argv[1]);
    return 1;
  }
  std::vector<std::int64_t> times;
  for (int i = 0; i < runs; ++i) times.push_back(import_once(bytes, nullptr));
  std::ranges::sort(times);
  std::printf("%lld %zu\n", static_cast<long long>(times[times.size() / 2]), slides);
  return 0;
}
