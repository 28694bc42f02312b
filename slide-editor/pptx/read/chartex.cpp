/*
 * Builds a chart model from a chartSpace whose plot area lists series by layoutId and whose
 * numbers and texts sit in separate data blocks. chartex_from first reads the blocks into a map by
 * id, then walks the series, each visible one naming its block and copying values out of it.
 * Series share the chart, its kind and a copy budget, so their order matters. Budgets bound both
 * reading and copying: running out shortens lists, while an unknown layout or missing block yields
 * no chart at all.
 */
#include "pptx/read/chartex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pptx/opc.h"
#include "pptx/read/chart.h"
#include "pptx/read/context.h"

namespace sheetloom_pptx::read::chartex {

using sheetloom_model::chart::Chart;
using sheetloom_model::chart::ChartKind;
using sheetloom_model::chart::Series;
using xml::El;

namespace chartex_detail {

// Bounds indices to 32 bits, so the later casts to uint32_t lose nothing.
constexpr std::int64_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

std::int64_t clamp_index(std::int64_t value) { return std::clamp<std::int64_t>(value, 0, kMaxIndex); }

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
  // Null only when the block has no numeric dimension. The pointer refers into the block, so the
  // block must outlive it.
  return block.dimensions.empty() ? nullptr : &block.dimensions.begin()->second;
}

// Several series may name the same block, so copies are charged apart from reading. With 10 left
// and 25 wanted, the first 10 are copied and later calls get empty lists.
template <class T>
std::vector<T> copy_within(const std::vector<T>& from, Budget& copies) {
  const std::size_t n = copies.take(from.size());
  return std::vector<T>(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
}

// These settings belong to the whole chart, so a later series carrying the same element overwrites
// an earlier one's.
void read_layout_properties(const El& layout, Chart& chart) {
  if (const El* statistics = layout.child("statistics"))
    chart.quartile_inclusive = statistics->attr("quartileMethod") == "inclusive";
  if (const El* binning = layout.child("binning")) {
    // A binning element replaces both settings, even when its children are missing or unusable. A
    // count of 0 or below clamps to 0 and stays unset.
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

// Holds references to chartex_from's locals and must not outlive them. One reader serves the whole
// plot area, which lets the kind and the copy budget carry over between series.
struct SeriesReader {
  const std::map<std::string, Data, std::less<>>& blocks;
  Chart& chart;
  std::optional<ChartKind>& kind;
  Budget copies{kCopyBudget};

  SeriesOutcome read(const El& el) {
    auto series_kind = kind_of_layout(el.attr("layoutId").value_or(""));
    if (!series_kind) return SeriesOutcome::NoChart;
    // A Pareto line only sets the kind and adds no series. It is tested before "hidden", so a
    // hidden line still makes the chart a Pareto.
    if (*series_kind == ChartKind::Pareto) {
      kind = ChartKind::Pareto;
      return SeriesOutcome::Skipped;
    }
    if (el.boolean("hidden").value_or(false)) return SeriesOutcome::Skipped;
    // Pareto sticks: clusteredColumn and paretoLine give Pareto in either order. Otherwise the
    // last visible series decides.
    if (kind != ChartKind::Pareto) kind = *series_kind;

    const El* data_id = el.child("dataId");
    // The fallback "0" must match the one chartex_from gives a data block without an id.
    std::string_view id = data_id ? data_id->attr("val").value_or("0") : "0";
    auto block = blocks.find(id);
    if (block == blocks.end()) return SeriesOutcome::NoChart;

    Series series;
    if (const Dimension* dimension = value_dimension(block->second)) {
      series.values = copy_within(dimension->values, copies);
      series.label_number_format = dimension->format_code;
    }
    // Categories come from the first series whose block has some. Levels are replaced along with
    // them so that both stem from the same block.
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
    // The first lvl is already in block.categories, so only the further ones become levels.
    if (first) {
      first = false;
      continue;
    }
    if (block.levels.size() >= kMaxLevels) break;
    block.levels.push_back(points(*lvl, budget));
  }
}

}  // namespace chartex_detail

// Grants what is left at most, so the subtraction cannot wrap. Callers must go by the returned
// count.
std::size_t Budget::take(std::size_t wanted) {
  const std::size_t n = std::min(wanted, left);
  left -= n;
  return n;
}

std::vector<std::string> points(const El& lvl) {
  Budget budget{kMaxPoints};
  return points(lvl, budget);
}

// Texts are placed by idx, not by order. With ptCount 4 and points "a" at 0 and "b" at 2, the
// result is "a", "", "b", "". An idx beyond ptCount grows the list; a repeated one overwrites.
std::vector<std::string> points(const El& lvl, Budget& budget) {
  const std::size_t cap = std::min(kMaxPoints, budget.left);
  std::vector<std::string> texts;
  if (auto count = lvl.i64("ptCount"); count && *count > 0)
    texts.resize(std::min(static_cast<std::size_t>(std::min<std::int64_t>(*count, kMaxPoints)), cap));
  std::size_t looked_at = 0;
  for (const xml::Node& node : lvl.children) {
    const El* pt = node.element();
    if (!pt || !pt->is("pt")) continue;
    // Counts points even when they are repeated or out of range, since those cost time without
    // growing the list.
    if (++looked_at > kMaxPoints) break;
    const std::int64_t index = chartex_detail::clamp_index(pt->i64("idx").value_or(0));
    if (index >= static_cast<std::int64_t>(cap)) continue;
    const auto at = static_cast<std::size_t>(index);
    if (texts.size() <= at) texts.resize(at + 1);
    texts[at] = pt->text();
  }
  // Blank slots are charged too. The size never exceeds cap, so the full amount is granted.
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
    // A string dimension of another type stands in while there are no categories; a later "cat"
    // dimension replaces it.
    if (type == "cat" || (string_dimension && block.categories.empty())) {
      chartex_detail::read_categories(dimension, *lvl, block, budget);
      return;
    }
    if (string_dimension) return;
    Dimension numbers;
    std::vector<std::string> texts = points(*lvl, budget);
    numbers.values.reserve(texts.size());
    // One entry is pushed per text, blanks included, so positions still line up with the
    // categories.
    for (const std::string& text : texts) numbers.values.push_back(xml::parse_decimal(xml::trim_space(text)));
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
  // Shared by all blocks, so a large early block can leave later ones short.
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
    auto text = read::chart::rich_text(*title);
    // A title element without text still means a title is present, hence the placeholder; without
    // the element the title stays unset.
    chart.title = text && !text->empty() ? std::move(*text) : std::string("Chart Title");
  }
  if (const El* legend = chart_el->child("legend")) chart.legend_position = std::string(legend->attr("pos").value_or("t"));

  std::optional<ChartKind> kind;
  SeriesReader reader{blocks, chart, kind};
  for (const xml::Node& node : region->children) {
    // Only series added to the chart count here, not hidden ones or Pareto lines.
    if (chart.series.size() >= kMaxSeries) break;
    const El* series = node.element();
    if (series && series->is("series") && reader.read(*series) == SeriesOutcome::NoChart) return std::nullopt;
  }
  // Reached with no kind when there is no series or all are hidden.
  if (!kind) return std::nullopt;

  // Set after the loop because a late Pareto line can still change the kind, and gridlines and
  // colours follow from it.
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
  // Changes the tree in place, so it must precede chartex_from, which looks children up by name.
  resolve_mc_rels(doc->root, 0, nullptr);
  auto chart = chartex_from(doc->root);
  if (!chart) return std::nullopt;
  // Keeps the text of the part as given, not the resolved tree.
  chart->source = opc::valid_utf8(bytes);
  return chart;
}

std::optional<Chart> read_chartex_xml(std::span<const std::uint8_t> bytes) {
  return read_chartex_xml(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace sheetloom_pptx::read::chartex
