// read_chart_xml on any bytes: it never crashes or hangs, and a chart it
// gives keeps the reader's ceilings and clamps.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "pptx/read/chart.h"

namespace {

using sheetloom_model::chart::ChartKind;
namespace chart = sheetloom_pptx::read::chart;

// Each input goes to the reader once, and a chart that comes back is passed through a list of
// assertions; an input that gives no chart ends the run quietly. A broken assertion prints its
// label and aborts, because libFuzzer notices a crash but not a wrong result. No state is carried
// from one input to the next.
void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "chart invariant broken: %s\n", what);
  std::abort();
}

void check(const chart::Chart& c) {
  // NaN fails both comparisons, so this range test and those below reject it without a separate
  // check.
  require(c.gap_width >= 0 && c.gap_width <= 5, "gap width within 0..5");
  require(c.overlap >= -1 && c.overlap <= 1, "overlap within -1..1");
  require(c.hole_size >= 0 && c.hole_size <= 0.9, "hole size within 0..0.9");
  if (c.text_size) require(*c.text_size >= 1 && *c.text_size <= 400, "text size within 1..400");
  if (c.title_text.size) require(*c.title_text.size >= 1 && *c.title_text.size <= 400, "title size within 1..400");
  // Infinity would pass the lower bound alone, hence the finite test.
  if (c.value_log_base) require(*c.value_log_base >= 2 && std::isfinite(*c.value_log_base), "log base at least 2");
  require(c.source.has_value(), "source kept");
  std::size_t texts = c.categories.size();
  for (const auto& s : c.series) {
    require(c.kind == ChartKind::Combo || (!s.kind && !s.secondary_axis), "series kind only in a combo");
    require(s.trendlines.size() <= chart::kMaxTrendlines, "at most 16 trendlines");
    for (const auto& t : s.trendlines) {
      if (t.order) require(*t.order >= 2 && *t.order <= 6, "order within 2..6");
      if (t.period) require(*t.period >= 2 && *t.period <= 255, "period within 2..255");
      for (auto v : {t.forward, t.backward, t.intercept})
        if (v) require(std::isfinite(*v) && std::fabs(*v) <= 1e12, "trendline numbers bounded");
    }
    for (const auto* list : {&s.values, &s.bubble_sizes}) {
      require(list->size() <= chart::kListCap, "list within the cap");
      for (const auto& v : *list)
        if (v) require(std::isfinite(*v), "values finite");
    }
    // Empty points count too, and a name counts as one whatever its length. With 3 categories and
    // one named series of 3 values, the total is 3 + 3 + 1 = 7.
    texts += s.values.size() + s.bubble_sizes.size() + (s.name.empty() ? 0 : 1);
    if (s.error_bars) texts += s.error_bars->plus_values.size() + s.error_bars->minus_values.size();
  }
  require(texts <= chart::kPointBudget, "the point budget holds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto c = chart::read_chart_xml(bytes)) check(*c);
  return 0;
}
