// Line breaking and placement on any cells: the input is a stream of
// fields (bytes and raw doubles, so not-a-number, infinities and huge
// values all occur) that makes the line parameters, tab stops and a
// paragraph of cells with characters, advances, cluster flags and bidi
// levels. Every line must start where the last one left off and move
// forward, stay inside the paragraph, and every placed extent and caret
// must be finite when the advances are.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz_input.h"
#include "text/lines.h"

namespace {

namespace lines = sheetloom_text::lines;

using text_fuzz::Reader;

// Characters the line steps treat specially, and a few ordinary ones.
constexpr char32_t kChars[] = {U'a', U' ',    U'\t',   0x0A,   0x0B,   U'/',   U'\\',  U'.',   0x00AD, 0x200B,
                               0x2014, 0x3002, 0x3001, 0xFF0C, 0x30C3, 0x6F22, 0xAC00, 0x1100, 0x0628, 0x0627,
                               0x0645, 0x05D0, 0x2066, 0x2069, 0x0009, 0x0300, 0x1F600, 0xFFFF, 0xD800, 0x110000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  lines::FitParams params;
  const std::uint8_t flags = in.byte();
  params.wrap = (flags & 1) != 0;
  params.hanging_punct = (flags & 2) != 0;
  const bool latin = (flags & 4) != 0;
  sheetloom_model::text::ParaProps props;
  props.default_tab = in.real();
  props.margin_left = in.real();
  props.margin_right = in.real();
  props.indent = in.real();
  std::vector<sheetloom_model::text::TabStop> stops;
  const std::uint8_t n_stops = in.byte() % 5;
  static constexpr const char* kAligns[] = {"l", "ctr", "r", "dec", "x"};
  for (std::uint8_t i = 0; i < n_stops; ++i) stops.push_back({in.real(), kAligns[in.byte() % 5]});
  props.tab_stops = stops;
  const lines::Tabs tabs = lines::Tabs::from(props);
  const std::optional<double> bullet = (flags & 8) != 0 ? std::optional<double>(in.real()) : std::nullopt;
  const lines::Margins m = lines::margins(props, in.real(), bullet);
  params.first_start = m.first_start;
  params.left = m.left;
  params.first_avail = m.first_avail;
  params.avail = m.avail;
  params.tabs = &tabs;

  std::vector<char32_t> chars;
  std::vector<double> advances;
  std::vector<std::uint8_t> cluster;
  std::vector<std::uint8_t> levels;
  while (!in.done() && chars.size() < 2000) {
    const std::uint8_t b = in.byte();
    chars.push_back(kChars[b % std::size(kChars)]);
    cluster.push_back((b & 0x80) == 0 ? 1 : 0);
    levels.push_back(in.byte() % 5);
    // Mostly ordinary widths, sometimes raw doubles.
    const std::uint8_t w = in.byte();
    advances.push_back(w < 240 ? w / 8.0 : in.real());
  }
  lines::BreakFlags breaks;
  lines::break_flags(chars, latin, breaks);
  CHECK(breaks.allowed.size() == chars.size() && breaks.mandatory.size() == chars.size());

  std::vector<lines::FitCell> cells(chars.size());
  bool finite = true;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const double a = std::isfinite(advances[i]) ? advances[i] : 0.0;
    finite = finite && std::abs(a) < 1e12;
    cells[i] = {chars[i], a, cluster[i] != 0 && breaks.allowed[i] != 0, cluster[i] != 0};
  }
  const std::vector<lines::LineCut> cuts = lines::fit_lines(cells, params);
  CHECK(!cuts.empty());
  std::size_t expected_start = 0;
  for (const lines::LineCut& cut : cuts) {
    CHECK(cut.start == expected_start && cut.end >= cut.start && cut.end <= chars.size() && cut.next <= chars.size());
    CHECK(cut.next > cut.start || chars.empty() || cut.start >= chars.size());
    expected_start = cut.next;
  }

  std::vector<double> adv;
  lines::Placed placed;
  for (const lines::LineCut& cut : cuts) {
    lines::line_advances(cells, cut.start, cut.end, params.left, tabs, adv);
    CHECK(adv.size() == cut.end - cut.start);
    std::vector<std::uint8_t> line_levels(levels.begin() + static_cast<std::ptrdiff_t>(cut.start),
                                          levels.begin() + static_cast<std::ptrdiff_t>(cut.end));
    lines::reset_trailing_levels(std::span<const char32_t>(chars).subspan(cut.start, cut.end - cut.start),
                                 line_levels, flags & 16 ? 1 : 0);
    lines::place_cells(adv, line_levels, m.left, placed);
    CHECK(placed.carets.size() == adv.size() + 1 && placed.extents.size() == adv.size());
    if (finite) {
      for (double c : placed.carets) CHECK(std::isfinite(c));
    }
  }
  return 0;
}
