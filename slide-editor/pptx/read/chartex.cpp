#include "pptx/read/chartex.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pptx/read/context.h"

namespace sheetloom_pptx::read::chartex {

using sheetloom_model::chart::Chart;
using sheetloom_model::chart::ChartKind;
using sheetloom_model::chart::Series;
using xml::El;

namespace chartex_detail {

constexpr std::int64_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

std::int64_t clamp_index(std::int64_t value) { return std::clamp<std::int64_t>(value, 0, kMaxIndex); }

// Optional sign, digits with an optional fraction, an optional exponent;
// nothing else, not even the leading '+' from_chars would refuse or the
// "inf" and "nan" it would take.
std::optional<double> finite_decimal(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  std::size_t i = 0, digits = 0;
  auto is_digit = [&](std::size_t at) { return at < body.size() && body[at] >= '0' && body[at] <= '9'; };
  while (is_digit(i)) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (is_digit(i)) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    if (!is_digit(i)) return std::nullopt;
    while (is_digit(i)) ++i;
  }
  if (i != body.size()) return std::nullopt;
  const bool negative = s[0] == '-';
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large is not finite; too small is a zero (strtod tells which).
    const double rough = std::strtod(std::string(body).c_str(), nullptr);
    if (!std::isfinite(rough) || std::fabs(rough) > 1.0) return std::nullopt;
    value = rough;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

// Each maximal ill-formed subsequence becomes one U+FFFD.
std::string valid_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    std::size_t got = 0;
    while (got < need && i + 1 + got < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + 1 + got]);
      if (next < (got == 0 ? low : 0x80) || next > (got == 0 ? high : 0xBF)) break;
      ++got;
    }
    if (need != 0 && got == need) out.append(bytes.substr(i, need + 1));
    else out += kReplacement;
    i += got + 1;
  }
  return out;
}

// A title's text: the paragraphs of tx/rich joined with a line feed, else
// the first v below tx.
std::optional<std::string> title_text(const El& title) {
  const El* tx = title.child("tx");
  if (!tx) return std::nullopt;
  if (const El* rich = tx->child("rich")) {
    std::string text;
    bool first = true;
    rich->for_each_child([&](const El& p) {
      if (!p.is("p")) return;
      if (!first) text += '\n';
      text += p.text();
      first = false;
    });
    return text;
  }
  if (const El* v = tx->find("v")) return v->text();
  return std::nullopt;
}

std::optional<ChartKind> kind_of_layout(std::string_view layout) {
  static constexpr std::pair<std::string_view, ChartKind> kLayouts[] = {
      {"clusteredColumn", ChartKind::Histogram}, {"paretoLine", ChartKind::Pareto},
      {"boxWhisker", ChartKind::BoxWhisker},     {"waterfall", ChartKind::Waterfall},
      {"funnel", ChartKind::Funnel},             {"treemap", ChartKind::Treemap},
      {"sunburst", ChartKind::Sunburst},         {"regionMap", ChartKind::RegionMap},
  };
  for (const auto& [name, kind] : kLayouts)
    if (name == layout) return kind;
  return std::nullopt;
}

bool draws_gridlines(ChartKind kind) {
  return kind == ChartKind::Histogram || kind == ChartKind::Pareto || kind == ChartKind::BoxWhisker ||
         kind == ChartKind::Waterfall;
}

bool varies_colors(ChartKind kind) {
  return kind == ChartKind::Waterfall || kind == ChartKind::Funnel || kind == ChartKind::Treemap ||
         kind == ChartKind::Sunburst;
}

// The dimension a series draws: val, size, colorVal, else the first
// numeric one by type.
const Dimension* value_dimension(const Data& block) {
  for (std::string_view type : {"val", "size", "colorVal"})
    if (auto it = block.dimensions.find(type); it != block.dimensions.end()) return &it->second;
  return block.dimensions.empty() ? nullptr : &block.dimensions.begin()->second;
}

template <class T>
std::vector<T> copy_within(const std::vector<T>& from, Budget& copies) {
  const std::size_t n = copies.take(from.size());
  return std::vector<T>(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
}

void read_layout_properties(const El& layout, Chart& chart) {
  if (const El* statistics = layout.child("statistics"))
    chart.quartile_inclusive = statistics->attr("quartileMethod") == "inclusive";
  if (const El* binning = layout.child("binning")) {
    chart.bin_count.reset();
    if (const El* count = binning->child("binCount"))
      if (auto value = count->i64("val"); value && clamp_index(*value) != 0)
        chart.bin_count = static_cast<std::uint32_t>(clamp_index(*value));
    chart.bin_size.reset();
    if (const El* size = binning->child("binSize"))
      if (auto value = size->f64("val"); value && std::isfinite(*value) && *value > 0) chart.bin_size = *value;
  }
  if (const El* subtotals = layout.child("subtotals")) {
    chart.subtotals.clear();
    for (const xml::Node& node : subtotals->children) {
      if (chart.subtotals.size() >= kMaxSubtotals) break;
      const El* idx = node.element();
      if (!idx || !idx->is("idx")) continue;
      if (auto value = idx->i64("val")) chart.subtotals.push_back(static_cast<std::uint32_t>(clamp_index(*value)));
    }
  }
}

// How one series of the plot area turned out.
enum class SeriesOutcome { Read, Skipped, NoChart };

struct SeriesReader {
  const std::map<std::string, Data, std::less<>>& blocks;
  Chart& chart;
  std::optional<ChartKind>& kind;
  Budget copies{kCopyBudget};

  SeriesOutcome read(const El& el) {
    auto series_kind = kind_of_layout(el.attr("layoutId").value_or(""));
    if (!series_kind) return SeriesOutcome::NoChart;
    if (*series_kind == ChartKind::Pareto) {
      kind = ChartKind::Pareto;
      return SeriesOutcome::Skipped;
    }
    if (el.boolean("hidden").value_or(false)) return SeriesOutcome::Skipped;
    if (kind != ChartKind::Pareto) kind = *series_kind;

    const El* data_id = el.child("dataId");
    std::string_view id = data_id ? data_id->attr("val").value_or("0") : "0";
    auto block = blocks.find(id);
    if (block == blocks.end()) return SeriesOutcome::NoChart;

    Series series;
    if (const Dimension* dimension = value_dimension(block->second)) {
      series.values = copy_within(dimension->values, copies);
      series.label_number_format = dimension->format_code;
    }
    if (chart.categories.empty()) {
      chart.categories = copy_within(block->second.categories, copies);
      chart.category_levels.clear();
      for (const auto& level : block->second.levels) chart.category_levels.push_back(copy_within(level, copies));
    }
    if (const El* layout = el.child("layoutPr")) read_layout_properties(*layout, chart);
    if (const El* tx = el.child("tx"))
      if (const El* v = tx->find("v")) series.name = v->text();
    if (const El* labels = el.child("dataLabels")) series.show_values = !labels->boolean("hidden").value_or(false);
    chart.series.push_back(std::move(series));
    return SeriesOutcome::Read;
  }
};

// A strDim, or a numDim of type "cat": the block's categories and levels.
void read_categories(const El& dimension, const El& first_level, Data& block, Budget& budget) {
  block.categories = points(first_level, budget);
  block.levels.clear();
  bool first = true;
  for (const xml::Node& node : dimension.children) {
    const El* lvl = node.element();
    if (!lvl || !lvl->is("lvl")) continue;
    if (first) {
      first = false;
      continue;
    }
    if (block.levels.size() >= kMaxLevels) break;
    block.levels.push_back(points(*lvl, budget));
  }
}

}  // namespace chartex_detail

std::size_t Budget::take(std::size_t wanted) {
  const std::size_t n = std::min(wanted, left);
  left -= n;
  return n;
}

std::vector<std::string> points(const El& lvl) {
  Budget budget{kMaxPoints};
  return points(lvl, budget);
}

std::vector<std::string> points(const El& lvl, Budget& budget) {
  const std::size_t cap = std::min(kMaxPoints, budget.left);
  std::vector<std::string> texts;
  if (auto count = lvl.i64("ptCount"); count && *count > 0)
    texts.resize(std::min(static_cast<std::size_t>(std::min<std::int64_t>(*count, kMaxPoints)), cap));
  std::size_t looked_at = 0;
  for (const xml::Node& node : lvl.children) {
    const El* pt = node.element();
    if (!pt || !pt->is("pt")) continue;
    if (++looked_at > kMaxPoints) break;
    const std::int64_t index = chartex_detail::clamp_index(pt->i64("idx").value_or(0));
    if (index >= static_cast<std::int64_t>(cap)) continue;
    const auto at = static_cast<std::size_t>(index);
    if (texts.size() <= at) texts.resize(at + 1);
    texts[at] = pt->text();
  }
  budget.take(texts.size());
  return texts;
}

Data data(const El& element) {
  Budget budget{kReadBudget};
  return data(element, budget);
}

Data data(const El& element, Budget& budget) {
  Data block;
  element.for_each_child([&](const El& dimension) {
    const El* lvl = dimension.child("lvl");
    if (!lvl) return;
    const std::string_view type = dimension.attr("type").value_or("");
    const bool string_dimension = dimension.is("strDim");
    if (!string_dimension && !dimension.is("numDim")) return;
    if (type == "cat" || (string_dimension && block.categories.empty())) {
      chartex_detail::read_categories(dimension, *lvl, block, budget);
      return;
    }
    if (string_dimension) return;
    Dimension numbers;
    std::vector<std::string> texts = points(*lvl, budget);
    numbers.values.reserve(texts.size());
    for (const std::string& text : texts) numbers.values.push_back(chartex_detail::finite_decimal(xml::trim_space(text)));
    if (auto code = lvl->attr("formatCode")) numbers.format_code = std::string(*code);
    block.dimensions.insert_or_assign(std::string(type), std::move(numbers));
  });
  return block;
}

std::optional<Chart> chartex_from(const El& root) {
  using namespace chartex_detail;
  if (!root.is("chartSpace")) return std::nullopt;
  const El* chart_data = root.child("chartData");
  if (!chart_data) return std::nullopt;

  std::map<std::string, Data, std::less<>> blocks;
  Budget reads{kReadBudget};
  chart_data->for_each_child([&](const El& el) {
    if (el.is("data")) blocks.insert_or_assign(std::string(el.attr("id").value_or("0")), data(el, reads));
  });

  const El* chart_el = root.child("chart");
  const El* region = chart_el ? chart_el->path({"plotArea", "plotAreaRegion"}) : nullptr;
  if (!region) return std::nullopt;

  Chart chart;
  chart.title.reset();
  chart.legend_position.reset();
  if (const El* title = chart_el->child("title")) {
    auto text = title_text(*title);
    chart.title = text && !text->empty() ? std::move(*text) : std::string("Chart Title");
  }
  if (const El* legend = chart_el->child("legend")) chart.legend_position = std::string(legend->attr("pos").value_or("t"));

  std::optional<ChartKind> kind;
  SeriesReader reader{blocks, chart, kind};
  for (const xml::Node& node : region->children) {
    const El* series = node.element();
    if (series && series->is("series") && reader.read(*series) == SeriesOutcome::NoChart) return std::nullopt;
  }
  if (!kind) return std::nullopt;

  chart.kind = *kind;
  chart.show_values = std::any_of(chart.series.begin(), chart.series.end(),
                                  [](const Series& s) { return s.show_values.value_or(false); });
  chart.major_gridlines = draws_gridlines(*kind);
  chart.vary_colors = varies_colors(*kind);
  return chart;
}

std::optional<Chart> read_chartex_xml(std::string_view bytes) {
  auto doc = xml::parse(bytes);
  if (!doc) return std::nullopt;
  resolve_mc_rels(doc->root, 0, nullptr);
  auto chart = chartex_from(doc->root);
  if (!chart) return std::nullopt;
  chart->source = chartex_detail::valid_text(bytes);
  return chart;
}

}  // namespace sheetloom_pptx::read::chartex
