/*
 * Turns a chart's XML into a Chart model and gathers the package parts the chart refers to.
 * read_chart_xml parses the bytes and hands the root to chart_within, which settles the primary
 * value axis, then reads the chart groups and their series, then the axes and text looks. One
 * point budget passes by reference through the series, so earlier lists can leave less for later
 * ones. capture_kept is a separate entry point: it follows relationships through copy_part, which
 * notes visited parts in a map shared by the whole walk.
 */
#include "pptx/read/chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "model/ids.h"
#include "pptx/log.h"
#include "pptx/read/dml.h"

namespace sheetloom_pptx::read::chart {
namespace chart_detail {

using sheetloom_model::chart::ChartKind;
using sheetloom_model::chart::ChartRel;
using sheetloom_model::chart::ErrorBars;
using sheetloom_model::chart::PointFill;
using sheetloom_model::chart::Series;
using sheetloom_model::chart::Trendline;
using sheetloom_model::chart::TrendlineType;
using xml::El;

// The largest value a std::uint32_t holds, so clamp_index can narrow its result without wrapping.
constexpr std::int64_t kMaxIndex = 4'294'967'295;
// A text body's rotation that stands for "none set" in chart text.
constexpr double kAutomaticRotation = -60'000'000;

std::optional<double> finite(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return xml::parse_decimal(*text);
}

std::optional<double> finite_val(const El& el, std::string_view child) { return finite(el.child_val(child)); }

// False for a missing element as well as for one whose val does not read as true, so callers can
// pass the result of child() unchecked.
bool val_true(const El* el) { return el && el->boolean("val") == true; }

bool child_val_is(const El& el, std::string_view child, std::string_view want) {
  auto v = el.child_val(child);
  return v && *v == want;
}

// Scatter and bubble series hold their values in yVal, the other kinds in val.
const El* first_val_or_yval(const El& series) {
  const El* v = series.child("val");
  return v ? v : series.child("yVal");
}

// The format code of the first number cache below a series' values.
std::optional<std::string> linked_format(const El& series) {
  const El* values = first_val_or_yval(series);
  if (!values) return std::nullopt;
  const El* cache = values->find("numCache");
  if (!cache) return std::nullopt;
  const El* code = cache->child("formatCode");
  if (!code) return std::nullopt;
  return code->text();
}

// A format marked as linked to the source counts as none, which lets read_series go on to the next
// place a format may stand.
std::optional<std::string> dlbls_format(const El& holder) {
  const El* fmt = holder.path({"dLbls", "numFmt"});
  if (!fmt) return std::nullopt;
  auto linked = fmt->attr("sourceLinked");
  if (linked && *linked == "1") return std::nullopt;
  auto code = fmt->attr("formatCode");
  if (!code) return std::nullopt;
  return std::string(*code);
}

// An absent index becomes 0, as does a negative one; 5,000,000,000 becomes 4,294,967,295. Callers
// that must tell an absent index from 0 test it before the call.
std::uint32_t clamp_index(std::optional<std::int64_t> v) {
  if (!v) return 0;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*v, 0, kMaxIndex));
}

// None when the element or its number is missing, otherwise the number moved into lo to hi. With
// the bounds 2 and 255 of a moving average, a period of 1 becomes 2 and one of 300 becomes 255.
std::optional<std::uint32_t> clamp_count(const El& el, std::string_view child, std::int64_t lo, std::int64_t hi) {
  const El* c = el.child(child);
  if (!c) return std::nullopt;
  auto v = c->i64("val");
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::max<std::int64_t>(*v, 0), lo, hi));
}

std::optional<double> bounded(const El& el, std::string_view child) {
  auto v = finite_val(el, child);
  // A number beyond 1e12 either way is dropped, not clamped, so the trendline reads as if it were
  // not given.
  if (!v || std::fabs(*v) > 1e12) return std::nullopt;
  return v;
}

// Control characters (tab and line ends aside) and the two noncharacters
// U+FFFE and U+FFFF go; at most 255 characters stay; ends are trimmed.
std::optional<std::string> trendline_name(const El& name) {
  const std::string text = name.text();
  std::string out;
  std::size_t chars = 0;
  // Characters are counted after filtering, so dropped ones do not use up the 255. Trimming comes
  // last and can leave the name shorter still.
  for (std::size_t i = 0; i < text.size() && chars < 255;) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many bytes the UTF-8 character takes; a stray continuation byte
    // counts as one. The minimum on the next line keeps a character cut off at the end of the text
    // from reading past it.
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    n = std::min(n, text.size() - i);
    std::string_view ch(text.data() + i, n);
    i += n;
    if (n == 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    if (ch == "\xEF\xBF\xBE" || ch == "\xEF\xBF\xBF") continue;
    out += ch;
    ++chars;
  }
  std::string trimmed(xml::trim_space(out));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<TrendlineType> trendline_type(std::string_view v) {
  if (v == "exp") return TrendlineType::Exponential;
  if (v == "linear") return TrendlineType::Linear;
  if (v == "log") return TrendlineType::Logarithmic;
  if (v == "movingAvg") return TrendlineType::MovingAverage;
  if (v == "poly") return TrendlineType::Polynomial;
  if (v == "power") return TrendlineType::Power;
  return std::nullopt;
}

std::vector<Trendline> trendlines(const El& series) {
  std::vector<Trendline> out;
  std::size_t looked = 0;
  series.for_each_child([&](const El& el) {
    // Trendlines of an unknown type count towards the limit too, so it bounds the elements looked
    // at and not just the ones returned.
    if (!el.is("trendline") || looked >= kMaxTrendlines) return;
    ++looked;
    auto type_text = el.child_val("trendlineType");
    auto type = type_text ? trendline_type(*type_text) : std::nullopt;
    if (!type) return;
    Trendline line;
    line.type = *type;
    if (const El* name = el.child("name")) line.name = trendline_name(*name);
    // The period belongs to moving averages and the order to polynomials; on other types they are
    // ignored even when the file gives them.
    if (*type == TrendlineType::MovingAverage) line.period = clamp_count(el, "period", 2, 255);
    if (*type == TrendlineType::Polynomial) line.order = clamp_count(el, "order", 2, 6);
    line.forward = bounded(el, "forward");
    line.backward = bounded(el, "backward");
    line.intercept = bounded(el, "intercept");
    line.display_equation = val_true(el.child("dispEq"));
    line.display_r_squared = val_true(el.child("dispRSqr"));
    out.push_back(std::move(line));
  });
  return out;
}

bool is_xy(ChartKind kind) { return kind == ChartKind::Scatter || kind == ChartKind::Bubble; }

std::optional<ErrorBars> error_bars(const El& series, ChartKind kind, std::uint64_t& budget) {
  const El* accepted = nullptr;
  series.for_each_child([&](const El& el) {
    if (accepted || !el.is("errBars")) return;
    auto dir = el.child_val("errDir");
    // Scatter and bubble charts can carry bars in both directions, and the model holds one set.
    // For them an x set is passed over, so a series with x bars and then y bars yields the y bars;
    // for other kinds the first set is taken whatever its direction.
    if (!dir || *dir == "y" || !is_xy(kind)) accepted = &el;
  });
  if (!accepted) return std::nullopt;
  ErrorBars bars;
  if (auto v = accepted->child_val("errBarType")) bars.bar_type = std::string(*v);
  if (auto v = accepted->child_val("errValType")) bars.value_type = std::string(*v);
  bars.value = finite_val(*accepted, "val").value_or(1.0);
  if (const El* plus = accepted->child("plus")) bars.plus_values = numbers(*plus, budget);
  if (const El* minus = accepted->child("minus")) bars.minus_values = numbers(*minus, budget);
  // The file states the absence of caps and the model their presence, hence the negation. Without
  // a readable val the model's default stands.
  if (const El* caps = accepted->child("noEndCap"))
    if (auto no = caps->boolean("val")) bars.end_caps = !*no;
  return bars;
}

// Draws on the budget in a fixed order: name, categories, values, error bars, bubble sizes. When
// little is left, the later lists come out short or empty. The categories go to the chart, not to
// the series, through the last parameter.
Series read_series(const El& ser, const El& group, ChartKind kind, bool secondary, std::uint64_t& budget,
                   std::vector<std::string>& categories) {
  Series s;
  if (const El* tx = ser.child("tx")) {
    auto names = strings(*tx, budget);
    if (!names.empty()) s.name = std::move(names.front());
  }
  const El* sp = ser.child("spPr");
  s.fill = simple_fill(sp);
  s.line = simple_line(sp);
  s.smooth = val_true(ser.child("smooth"));
  if (const El* symbol = ser.path({"marker", "symbol"}))
    if (auto v = symbol->attr("val"); v && *v != "none") s.marker_symbol = std::string(*v);
  if (const El* show = ser.path({"dLbls", "showVal"})) s.show_values = show->boolean("val");
  s.trendlines = trendlines(ser);

  // The nearest format wins: the series' own labels, then the labels of its group, then the format
  // stored with the series' cached values.
  auto format = dlbls_format(ser);
  if (!format) format = dlbls_format(group);
  if (!format) format = linked_format(ser);
  if (format && !format->empty()) s.label_number_format = std::move(format);

  ser.for_each_child([&](const El& dpt) {
    if (!dpt.is("dPt")) return;
    const El* idx = dpt.child("idx");
    auto index = idx ? idx->i64("val") : std::nullopt;
    auto fill = simple_fill(dpt.child("spPr"));
    // The index is tested before clamp_index, which would turn a missing one into 0 and colour the
    // first point by mistake.
    if (index && fill) s.point_fills.push_back(PointFill{clamp_index(index), std::move(*fill)});
  });

  const El* cat = ser.child("cat");
  if (!cat) cat = ser.child("xVal");
  if (cat) {
    auto texts = strings(*cat, budget);
    if (is_xy(kind)) {
      // One entry goes in for each text, number or not, so x values stay in step with the y values
      // at the same position. This must run before the texts are moved away below.
      s.x_values.reserve(texts.size());
      for (const std::string& t : texts) s.x_values.push_back(xml::parse_decimal(xml::trim_space(t)));
    }
    // The chart has one list of categories, taken from the first series that offers a non-empty
    // one. Lists of later series are still read and charged to the budget, then dropped.
    if (categories.empty()) categories = std::move(texts);
  }
  if (const El* values = first_val_or_yval(ser)) s.values = numbers(*values, budget);
  s.error_bars = error_bars(ser, kind, budget);
  if (const El* sizes = ser.child("bubbleSize")) s.bubble_sizes = numbers(*sizes, budget);
  s.kind = kind;
  s.secondary_axis = secondary;
  return s;
}

// Maps a group's element name, stacking and direction to a kind; 3-D forms share the kind of their
// flat ones. None for a name not listed here, and chart_within then skips the group with its
// series.
std::optional<ChartKind> group_kind(const El& group) {
  const std::string_view name = group.local();
  auto grouping = group.child_val("grouping");
  const bool stacked = grouping && *grouping == "stacked";
  const bool percent = grouping && *grouping == "percentStacked";
  if (name == "barChart" || name == "bar3DChart") {
    const bool bar = child_val_is(group, "barDir", "bar");
    if (percent) return bar ? ChartKind::BarPercentStacked : ChartKind::ColumnPercentStacked;
    if (stacked) return bar ? ChartKind::BarStacked : ChartKind::ColumnStacked;
    return bar ? ChartKind::BarClustered : ChartKind::ColumnClustered;
  }
  if (name == "lineChart" || name == "line3DChart") {
    // Line and area kinds have no percent form, so both stackings give the same kind here and
    // chart_within records the percent case in percent_stack.
    if (stacked || percent) return ChartKind::LineStacked;
    auto marker = group.child_val("marker");
    // Markers need the group's own flag, and a single series whose symbol is "none" turns the
    // whole group back into a plain line chart.
    if (!marker || (*marker != "true" && *marker != "1")) return ChartKind::Line;
    bool none = false;
    group.for_each_child([&](const El& ser) {
      if (!ser.is("ser")) return;
      if (const El* symbol = ser.path({"marker", "symbol"}))
        if (auto v = symbol->attr("val"); v && *v == "none") none = true;
    });
    return none ? ChartKind::Line : ChartKind::LineMarkers;
  }
  if (name == "areaChart" || name == "area3DChart") return stacked || percent ? ChartKind::AreaStacked : ChartKind::Area;
  if (name == "pieChart" || name == "pie3DChart" || name == "ofPieChart") return ChartKind::Pie;
  if (name == "doughnutChart") return ChartKind::Doughnut;
  if (name == "scatterChart") return ChartKind::Scatter;
  if (name == "bubbleChart") return ChartKind::Bubble;
  if (name == "radarChart") return child_val_is(group, "radarStyle", "filled") ? ChartKind::RadarFilled : ChartKind::Radar;
  if (name == "stockChart") return ChartKind::Stock;
  if (name == "surfaceChart" || name == "surface3DChart") return ChartKind::Surface;
  return std::nullopt;
}

bool is_group_name(std::string_view name) { return name.size() >= 5 && name.ends_with("Chart"); }

// True for an axis at the left or right, that is, a vertical one. An axis without a position
// counts as not vertical.
bool side_axis(const El& ax) { return child_val_is(ax, "axPos", "l") || child_val_is(ax, "axPos", "r"); }

const El* first_val_ax(const El& plot, auto&& pred) {
  const El* out = nullptr;
  plot.for_each_child([&](const El& ax) {
    // The callback cannot end the walk, so the test of out is what keeps the first match from
    // being overwritten by a later one.
    if (!out && ax.is("valAx") && pred(ax)) out = &ax;
  });
  return out;
}

// The value axes that carry an id: the first of each id, so a plot area of
// many groups and axes is looked up in constant time per axis id.
using ValueAxes = TextMap<const El*>;

// The map points into the XML tree, so it must not outlive the tree, and the tree must not change
// while it is in use.
ValueAxes value_axes(const El& plot) {
  ValueAxes out;
  plot.for_each_child([&](const El& ax) {
    if (!ax.is("valAx")) return;
    if (auto id = ax.child_val("axId")) out.try_emplace(std::string(*id), &ax);
  });
  return out;
}

// Among the group's axis ids naming a value axis, the first whose axis is
// vertical, else the first.
std::optional<std::string_view> group_axis(const El& group, const ValueAxes& axes) {
  std::optional<std::string_view> first;
  std::optional<std::string_view> found;
  group.for_each_child([&](const El& ax) {
    // An id naming a category axis is not in the map and is passed over. For a group listing a
    // category axis and then a left-hand value axis, the second id is returned.
    if (found || !ax.is("axId")) return;
    auto id = ax.attr("val");
    if (!id) return;
    auto hit = axes.find(*id);
    if (hit == axes.end()) return;
    if (!first) first = id;
    if (side_axis(*hit->second)) found = id;
  });
  return found ? found : first;
}

// The first candidate whose axis neither crosses at the maximum nor sits at
// the top or right, else the first candidate.
std::optional<std::string_view> primary_id(const El& plot, const ValueAxes& axes) {
  // For example, a line group listed first on a right-hand axis is remembered in first, but a
  // column group after it on a left-hand axis that does not cross at the maximum becomes found and
  // wins. The line group then counts as secondary.
  std::optional<std::string_view> first;
  std::optional<std::string_view> found;
  plot.for_each_child([&](const El& group) {
    if (found || !is_group_name(group.local())) return;
    auto id = group_axis(group, axes);
    if (!id) return;
    if (!first) first = id;
    // The lookup cannot miss, because group_axis returns only ids it has found in the same map.
    const El& ax = *axes.find(*id)->second;
    if (!child_val_is(ax, "crosses", "max") && !child_val_is(ax, "axPos", "t") && !child_val_is(ax, "axPos", "r"))
      found = id;
  });
  return found ? found : first;
}

// The axis's own format, or the one its first series links to.
std::optional<std::string> axis_format(const El& plot, const El& axis) {
  const El* fmt = axis.child("numFmt");
  auto linked_attr = fmt ? fmt->attr("sourceLinked") : std::nullopt;
  if (!fmt || (linked_attr && *linked_attr == "1")) {
    const auto id = axis.child_val("axId");
    std::optional<std::string> linked;
    plot.for_each_child([&](const El& holder) {
      if (linked || !holder.child("axId") || holder.child_val("axId") != id) return;
      holder.for_each_child([&](const El& ser) {
        if (!linked && ser.is("ser")) linked = linked_format(ser);
      });
    });
    // An empty or "General" linked format says nothing useful, so the axis's own code is tried
    // next, even when it is marked as linked.
    if (linked && !linked->empty() && *linked != "General") return linked;
  }
  if (!fmt) return std::nullopt;
  auto code = fmt->attr("formatCode");
  if (!code) return std::nullopt;
  return std::string(*code);
}

std::optional<std::string> axis_title(const El& axis) {
  if (!axis.child("title")) return std::nullopt;
  // A title element without text of its own still means that a title is shown, so it gets a
  // placeholder instead of none.
  return rich_text(*axis.child("title")).value_or("Axis Title");
}

void read_primary_axis(const El& plot, const El& ax, Chart& chart) {
  chart.major_gridlines = ax.child("majorGridlines") != nullptr;
  chart.minor_gridlines = ax.child("minorGridlines") != nullptr;
  if (const El* scaling = ax.child("scaling")) {
    chart.value_min = finite_val(*scaling, "min");
    chart.value_max = finite_val(*scaling, "max");
    auto base = finite_val(*scaling, "logBase");
    // A base below 2 is ignored and value_log_base stays as it was: 10 is taken, 1 is not.
    if (base && *base >= 2) chart.value_log_base = base;
  }
  chart.value_major_unit = finite_val(ax, "majorUnit");
  chart.value_title = axis_title(ax);
  chart.value_number_format = axis_format(plot, ax);
  chart.value_axis_deleted = val_true(ax.child("delete"));
}

void read_secondary_axis(const El& plot, const El& primary, Chart& chart) {
  const auto primary_id = primary.child_val("axId");
  // The secondary axis is the first vertical value axis whose id differs from the primary one's.
  // Without such an axis the secondary fields stay untouched.
  const El* ax = first_val_ax(plot, [&](const El& a) { return a.child_val("axId") != primary_id && side_axis(a); });
  if (!ax) return;
  if (const El* scaling = ax->child("scaling")) {
    chart.secondary_min = finite_val(*scaling, "min");
    chart.secondary_max = finite_val(*scaling, "max");
  }
  chart.secondary_major_unit = finite_val(*ax, "majorUnit");
  chart.secondary_number_format = axis_format(plot, *ax);
  chart.secondary_axis_deleted = val_true(ax->child("delete"));
}

const El* category_axis(const El& plot) {
  if (const El* c = plot.child("catAx")) return c;
  if (const El* d = plot.child("dateAx")) return d;
  // Scatter and bubble charts have value axes in both directions and no category axis, so the
  // first one not at the left or right takes that role.
  return first_val_ax(plot, [](const El& a) { return !side_axis(a); });
}

std::optional<std::uint32_t> style_number(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  std::string_view s = *v;
  // std::from_chars accepts no plus sign, so it is removed here. The digit test then refuses
  // signs, spaces and trailing text, and a number too large for 32 bits, such as 4294967296, gives
  // none through ec.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

void read_group(const El& group, ChartKind kind, bool secondary, Chart& chart, std::uint64_t& budget) {
  const std::string_view name = group.local();
  const bool bar = name == "barChart" || name == "bar3DChart";
  auto vary = group.child_val("varyColors");
  // The fields set here belong to the whole chart, so with several groups the last one to set a
  // field wins. A missing varyColors counts as true.
  chart.vary_colors = !vary || *vary == "true" || *vary == "1";
  // The file gives percent and the model a fraction of the bar width: 150 becomes 1.5, and 700 is
  // held at 5. A bar group without a gap gets 1.5, while other groups leave an earlier group's
  // value alone.
  if (auto gap = finite_val(group, "gapWidth")) chart.gap_width = std::clamp(*gap / 100.0, 0.0, 5.0);
  else if (bar) chart.gap_width = 1.5;
  // From -100 to 100 percent becomes -1 to 1, where a negative overlap sets the bars apart.
  if (auto overlap = finite_val(group, "overlap")) chart.overlap = std::clamp(*overlap / 100.0, -1.0, 1.0);
  else if (bar) chart.overlap = 0;
  if (auto hole = finite_val(group, "holeSize")) chart.hole_size = std::clamp(*hole / 100.0, 0.0, 0.9);
  // This can only turn labels on, so a later group without them does not undo what an earlier one
  // set.
  if (val_true(group.path({"dLbls", "showVal"}))) chart.show_values = true;
  if (kind == ChartKind::Stock) chart.up_down_bars = group.child("upDownBars") != nullptr;
  std::size_t count = 0;
  group.for_each_child([&](const El& ser) {
    // Series past the limit are not read at all and so take nothing from the point budget.
    if (!ser.is("ser") || count >= kMaxSeriesPerGroup) return;
    ++count;
    chart.series.push_back(read_series(ser, group, kind, secondary, budget, chart.categories));
  });
}

// Null in gives null out, so lookups can be chained on axes and legends that may be absent.
const El* tx_pr(const El* el) { return el ? el->child("txPr") : nullptr; }

// The manual layout of an element placed in edge mode (fractions of the
// chart space from its top-left corner); none in factor mode, the format's
// default, or when the box does not lie within the chart space. `inner`
// asks for a plot's layout that targets its inner rectangle.
std::optional<sheetloom_model::chart::ManualBox> manual_box(const El* owner, bool inner) {
  const El* manual = owner ? owner->path({"layout", "manualLayout"}) : nullptr;
  if (!manual) return std::nullopt;
  if (!child_val_is(*manual, "xMode", "edge") || !child_val_is(*manual, "yMode", "edge")) return std::nullopt;
  if (inner && !child_val_is(*manual, "layoutTarget", "inner")) return std::nullopt;
  const auto x = finite_val(*manual, "x"), y = finite_val(*manual, "y");
  const auto w = finite_val(*manual, "w"), h = finite_val(*manual, "h");
  if (!x || !y || !w || !h) return std::nullopt;
  constexpr double kSlack = 0.02;  // files round their fractions
  // With the slack, x 0.6 and width 0.41 end at 1.01 and pass, while width 0.45 ends at 1.05 and
  // is refused. The negated comparisons refuse a zero or negative size.
  if (*x < -kSlack || *y < -kSlack || !(*w > 0) || !(*h > 0) || *x + *w > 1 + kSlack || *y + *h > 1 + kSlack)
    return std::nullopt;
  return sheetloom_model::chart::ManualBox{*x, *y, *w, *h};
}

// Writes the entry at `index`, growing the list with empty texts up to it.
void put(std::vector<std::string>& list, std::size_t index, std::string text) {
  // The caller must bound the index first: a single large one makes the list grow to match.
  // cache_texts does so with its cap.
  if (list.size() <= index) list.resize(index + 1);
  list[index] = std::move(text);
}

// Places points by their index, because a cache leaves out blank cells. A count of 4 with points
// at 0 and 2 gives four texts, with 1 and 3 empty, so that the list still lines up with the other
// lists of the series.
std::vector<std::string> cache_texts(const El& cache, std::uint64_t cap) {
  std::vector<std::string> out;
  if (const El* count = cache.child("ptCount")) {
    auto n = count->i64("val");
    // A negative count becomes 0 before the cast to unsigned, which would otherwise make it huge,
    // and the cap bounds what a false count can allocate.
    if (n) out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0)), cap)));
  }
  std::size_t pts = 0;
  cache.for_each_child([&](const El& pt) {
    if (!pt.is("pt") || pts >= kMaxPts) return;
    ++pts;
    // A point without an index is taken as point 0. When two points share an index, the later one
    // stands.
    const std::uint32_t index = clamp_index(pt.i64("idx"));
    if (index >= cap) return;
    const El* v = pt.child("v");
    put(out, index, v ? v->text() : std::string());
  });
  return out;
}

}  // namespace chart_detail

using namespace chart_detail;

// Reads a cached or literal list, at most as long as the budget left and kListCap allow, and takes
// its length off the budget. Empty when the element holds none of the known forms.
std::vector<std::string> strings(const El& element, std::uint64_t& budget) {
  const std::uint64_t cap = std::min(budget, kListCap);
  std::vector<std::string> out;
  const El* cache = nullptr;
  // The order of the names decides, not the order in the file: a string cache below the element is
  // preferred to a number cache, and caches to literals.
  for (std::string_view name : {"strCache", "numCache", "strLit", "numLit"})
    if ((cache = element.find(name))) break;
  if (cache) {
    out = cache_texts(*cache, cap);
  } else if (const El* multi = element.find("multiLvlStrCache")) {
    // Of a multi-level category list only the first level is read. Its points are appended in file
    // order, without regard to their indexes.
    if (const El* lvl = multi->child("lvl")) {
      lvl->for_each_child([&](const El& pt) {
        if (!pt.is("pt") || out.size() >= cap) return;
        const El* v = pt.child("v");
        out.push_back(v ? v->text() : std::string());
      });
    }
  } else if (budget != 0) {
    // A bare v, such as a series name typed in directly, counts as a list of one.
    if (const El* v = element.child("v")) out.push_back(v->text());
  }
  // Blank entries are charged as well: a cache that claims 1,000 points and holds 3 costs 1,000.
  // The minimum keeps the unsigned budget from wrapping.
  budget -= std::min<std::uint64_t>(budget, out.size());
  return out;
}

std::vector<std::optional<double>> numbers(const El& element, std::uint64_t& budget) {
  const auto texts = strings(element, budget);
  std::vector<std::optional<double>> out;
  out.reserve(texts.size());
  // Text that is not a number still takes its place as an empty entry, so positions match those of
  // the categories.
  for (const std::string& t : texts) out.push_back(finite(xml::trim_space(t)));
  return out;
}

// None means that the element has no text source at all. A rich body without paragraphs gives an
// empty string instead, which keeps the callers' placeholder titles from stepping in.
std::optional<std::string> rich_text(const El& element) {
  const El* tx = element.child("tx");
  if (!tx) return std::nullopt;
  if (const El* rich = tx->child("rich")) {
    std::string out;
    bool first = true;
    rich->for_each_child([&](const El& p) {
      if (!p.is("p")) return;
      // A flag is used because out can still be empty after a blank first paragraph: a blank
      // paragraph followed by "B" must give a line end and then "B".
      if (!first) out += '\n';
      first = false;
      out += p.text();
    });
    return out;
  }
  // A title linked to a cell has no rich body; its text is the first cached value below tx.
  if (const El* v = tx->find("v")) return v->text();
  return std::nullopt;
}

// The first gradient, solid or empty fill among the children decides. NoFill is an explicit choice
// to paint nothing, whereas none means that nothing usable was said. Other fills, such as pictures
// and patterns, are passed over, which is why chart_within can turn to space_fill afterwards.
std::optional<Fill> simple_fill(const El* element) {
  if (!element) return std::nullopt;
  for (const xml::Node& node : element->children) {
    const El* el = node.element();
    if (!el) continue;
    if (el->is("gradFill")) return Fill{dml::gradient(*el)};
    if (el->is("solidFill")) {
      auto color = dml::color(*el);
      if (!color) return std::nullopt;
      return Fill{Fill::Solid{*color}};
    }
    if (el->is("noFill")) return Fill{Fill::NoFill{}};
  }
  return std::nullopt;
}

std::optional<sheetloom_model::style::Line> simple_line(const El* sp) {
  const El* ln = sp ? sp->child("ln") : nullptr;
  if (!ln) return std::nullopt;
  sheetloom_model::style::Line line;
  // Widths are in EMU, 12,700 to the point: 19,050 becomes 1.5 points. Without a width the model's
  // default stays.
  if (auto w = ln->i64("w")) line.width = std::clamp(static_cast<double>(*w) / 12700.0, 0.0, 2000.0);
  line.fill = simple_fill(ln);
  return line;
}

namespace {
// What `read` gives for the first run property (defRPr or rPr) below the
// element that gives anything, depth first, at most nine levels down.
template <class Read>
auto first_run_property(const El& element, int depth, const Read& read) -> decltype(read(element)) {
  // Also bounds the recursion, so deeply nested markup cannot exhaust the stack.
  if (depth > 8) return std::nullopt;
  for (const xml::Node& node : element.children) {
    const El* el = node.element();
    if (!el) continue;
    if (el->is("defRPr") || el->is("rPr"))
      if (auto found = read(*el)) return found;
    // A run property that gives nothing does not end the search: its own children are walked next,
    // then its siblings.
    if (auto found = first_run_property(*el, depth + 1, read)) return found;
  }
  return std::nullopt;
}
}  // namespace

namespace text_size {
std::optional<double> rec(const El& element, int depth) {
  return first_run_property(element, depth, [](const El& props) -> std::optional<double> {
    auto sz = finite(props.attr("sz"));
    // Sizes are in hundredths of a point: 1800 becomes 18. A size of zero or less counts as not
    // given, so the walk goes on to the next run property.
    if (sz && *sz > 0) return std::clamp(*sz / 100.0, 1.0, 400.0);
    return std::nullopt;
  });
}
}  // namespace text_size

namespace text_bold {
// The first run-property b attribute below the element, walked as
// text_size::rec walks.
std::optional<bool> rec(const El& element, int depth) {
  // An explicit false also ends the walk, since first_run_property tests whether a value is
  // present and not what it is.
  return first_run_property(element, depth, [](const El& props) { return props.boolean("b"); });
}
}  // namespace text_bold

namespace {
// The size and weight of an element's text properties (its txPr).
sheetloom_model::chart::TextLook text_look(const El* holder) {
  if (!holder) return {};
  // Two separate walks, so the size and the weight may come from different run properties.
  return {text_size::rec(*holder, 0), text_bold::rec(*holder, 0)};
}

// A title's size and weight: each from its rich text's runs when they give
// it, else from its txPr.
sheetloom_model::chart::TextLook title_look(const El* title) {
  sheetloom_model::chart::TextLook look;
  if (!title) return look;
  for (const El* holder : {title->path({"tx", "rich"}), title->child("txPr")}) {
    if (!holder) continue;
    if (!look.size) look.size = text_size::rec(*holder, 0);
    if (!look.bold) look.bold = text_bold::rec(*holder, 0);
  }
  return look;
}

// Value labels are drawn alike for every series: the look is the first
// series' own labels' text properties, else its chart group's.
sheetloom_model::chart::TextLook data_label_look(const El& plot) {
  sheetloom_model::chart::TextLook look;
  plot.for_each_child([&](const El& group) {
    // Size and weight come from the same labels here: once either is known, no later series or
    // group is asked for the other.
    if (look.size || look.bold || !group.local().ends_with("Chart")) return;
    group.for_each_child([&](const El& ser) {
      if (!look.size && !look.bold && ser.is("ser")) look = text_look(tx_pr(ser.child("dLbls")));
    });
    if (!look.size && !look.bold) look = text_look(tx_pr(group.child("dLbls")));
  });
  return look;
}
}  // namespace

namespace text_color {
std::optional<ColorRef> rec(const El& element, int depth) {
  return first_run_property(element, depth, [](const El& props) -> std::optional<ColorRef> {
    auto fill = simple_fill(&props);
    if (fill)
      if (const auto* solid = fill->get_if<Fill::Solid>()) return solid->color;
    return std::nullopt;
  });
}
}  // namespace text_color

// Builds the chart from its root element; none when there is no plot area or no group of a known
// kind. The order matters: the primary axis must be known before the groups are read, as each
// series is marked secondary or not, and the automatic title, the overall kind and the secondary
// axis all need the finished series.
std::optional<Chart> chart_within(const El& root, const SpaceFill& space_fill) {
  const El* chart_el = root.child("chart");
  const El* plot = chart_el ? chart_el->child("plotArea") : nullptr;
  if (!plot) return std::nullopt;

  Chart chart;
  // Cleared so that a file without a title or legend gives none, whatever a new Chart starts with.
  chart.title.reset();
  chart.legend_position.reset();
  chart.style = style_number(root.child_val("style")).value_or(2);

  if (const El* title = chart_el->child("title")) chart.title = rich_text(*title).value_or("Chart Title");
  // Runs after the title is read, so a title marked as deleted is dropped even when its element is
  // still there.
  if (val_true(chart_el->child("autoTitleDeleted"))) chart.title.reset();

  const El* legend = chart_el->child("legend");
  if (legend) {
    const El* pos = legend->child("legendPos");
    auto v = pos ? pos->attr("val") : std::nullopt;
    // A legend without a stated position sits at the right, the format's default.
    chart.legend_position = v ? std::string(*v) : std::string("r");
    chart.legend_overlay = val_true(legend->child("overlay"));
    chart.legend_box = manual_box(legend, false);
  }
  chart.chart_area_fill = simple_fill(root.child("spPr"));
  // Asked only when the plain fills gave nothing; the callback may be empty.
  if (!chart.chart_area_fill && space_fill)
    if (const El* sp_pr = root.child("spPr")) chart.chart_area_fill = space_fill(*sp_pr);
  chart.chart_area_line = simple_line(root.child("spPr"));
  chart.plot_area_fill = simple_fill(plot->child("spPr"));
  chart.plot_inner = manual_box(plot, true);

  const auto axes = value_axes(*plot);
  const auto primary = primary_id(*plot, axes);

  // One allowance for the whole chart, not one per group, so splitting the data over many groups
  // does not raise the total.
  std::uint64_t budget = kPointBudget;
  std::vector<ChartKind> kinds;
  plot->for_each_child([&](const El& group) {
    if (!group.local().ends_with("Chart")) return;
    auto kind = group_kind(group);
    if (!kind) return;
    kinds.push_back(*kind);
    const bool lines = *kind == ChartKind::LineStacked || *kind == ChartKind::AreaStacked;
    if (lines && group.child_val("grouping") == "percentStacked") chart.percent_stack = true;
    auto axis = group_axis(group, axes);
    // A group without a value axis, such as a pie, is not secondary.
    const bool secondary = axis && (!primary || *axis != *primary);
    read_group(group, *kind, secondary, chart, budget);
  });

  if (!chart_el->child("title")) {
    const El* deleted = chart_el->child("autoTitleDeleted");
    // The automatic title: with no title element, a chart of exactly one series shows that series'
    // name, provided autoTitleDeleted is present and false. A missing flag gives no title.
    if (deleted && deleted->boolean("val") == false && chart.series.size() == 1) {
      const std::string& name = chart.series.front().name;
      chart.title = name.empty() ? std::nullopt : std::optional<std::string>(name);
    }
  }

  if (kinds.empty()) return std::nullopt;
  // When the groups share one kind, the chart's kind speaks for all series, so their own kind and
  // axis mark are cleared. Two column groups on different axes thus become one plain column chart,
  // and the secondary axis is not read.
  if (std::all_of(kinds.begin(), kinds.end(), [&](ChartKind k) { return k == kinds.front(); })) {
    chart.kind = kinds.front();
    for (Series& s : chart.series) {
      s.kind.reset();
      s.secondary_axis = false;
    }
  } else {
    chart.kind = ChartKind::Combo;
  }

  if (auto lang = root.child_val("lang")) chart.language = std::string(*lang);

  const El* value_ax = primary ? axes.find(*primary)->second : nullptr;
  // Reached when no group names a value axis by id. A vertical value axis is preferred; failing
  // that, the loop below leaves the last value axis of the plot area, since each match replaces
  // the one before.
  if (!value_ax) value_ax = first_val_ax(*plot, side_axis);
  if (!value_ax) {
    plot->for_each_child([&](const El& a) {
      if (a.is("valAx")) value_ax = &a;
    });
  }
  if (value_ax) {
    read_primary_axis(*plot, *value_ax, chart);
    const bool any_secondary =
        std::any_of(chart.series.begin(), chart.series.end(), [](const Series& s) { return s.secondary_axis; });
    // Tested after the marks were cleared above, so only a mix of kinds can have a secondary axis.
    if (chart.kind == ChartKind::Combo && any_secondary) read_secondary_axis(*plot, *value_ax, chart);
  }

  const El* cat_ax = category_axis(*plot);
  if (cat_ax) {
    const El* scaling = cat_ax->child("scaling");
    chart.category_reversed = scaling && child_val_is(*scaling, "orientation", "maxMin");
    chart.category_title = axis_title(*cat_ax);
    chart.category_labels_hidden = val_true(cat_ax->child("delete")) || child_val_is(*cat_ax, "tickLblPos", "none");
    // rot is in 60,000ths of a degree, clockwise; names read upwards at a
    // negative one. A clockwise turn is drawn as the same turn upwards.
    // -60,000,000 is the format's "no angle set": the names turn only when
    // they do not fit, as without a rotation.
    if (const El* body = cat_ax->path({"txPr", "bodyPr"}))
      if (const auto rot = finite(body->attr("rot")); rot && *rot != kAutomaticRotation)
        chart.category_label_turn = std::min(std::fabs(*rot) / 60000.0, 90.0);
  }

  // The legend's size is its own: a large legend does not make the axis
  // labels large.
  for (const El* holder : {tx_pr(value_ax), tx_pr(cat_ax), tx_pr(&root)}) {
    if (!holder) continue;
    // The assignment is intended: the first of value axis, category axis and chart space to give a
    // size sets it, and the rest are not asked.
    if ((chart.text_size = text_size::rec(*holder, 0))) break;
  }
  if (const El* holder = tx_pr(legend)) chart.legend_text_size = text_size::rec(*holder, 0);
  // Unlike the size, the colour may come from the legend, which is asked after the axes and before
  // the chart space.
  for (const El* holder : {tx_pr(value_ax), tx_pr(cat_ax), tx_pr(legend), tx_pr(&root)}) {
    if (!holder) continue;
    if ((chart.text_color = text_color::rec(*holder, 0))) break;
  }
  chart.title_text = title_look(chart_el->child("title"));
  chart.category_text = text_look(tx_pr(cat_ax));
  chart.value_text = text_look(tx_pr(value_ax));
  chart.category_title_text = title_look(cat_ax ? cat_ax->child("title") : nullptr);
  chart.value_title_text = title_look(value_ax ? value_ax->child("title") : nullptr);
  chart.data_label_text = data_label_look(*plot);
  return chart;
}

// None when the bytes do not parse, when the root is not a chartSpace, or when chart_within finds
// nothing to draw.
std::optional<Chart> read_chart_xml(std::string_view bytes, const SpaceFill& space_fill) {
  auto doc = xml::parse(bytes);
  if (!doc.ok()) return std::nullopt;
  xml::El& root = doc.value().root;
  resolve_mc_rels(root, 0, nullptr);
  if (!root.is("chartSpace")) return std::nullopt;
  auto chart = chart_within(root, space_fill);
  if (!chart) return std::nullopt;
  // The original markup is kept beside the model as valid UTF-8; where the bytes were ill-formed
  // it differs from the input by the replacement characters.
  chart->source = opc::valid_utf8(bytes);
  return chart;
}

std::optional<Chart> read_chart_xml(std::span<const std::uint8_t> bytes, const SpaceFill& space_fill) {
  return read_chart_xml(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), space_fill);
}

namespace chart_detail {

// 1 to 4096 bytes, no C0 or C1 control character, no quote or angle bracket.
bool clean_rel_text(std::string_view s) {
  if (s.empty() || s.size() > 4096) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>') return false;
    // In UTF-8 the C1 controls U+0080 to U+009F are the byte C2 followed by 80 to 9F, so U+0085 is
    // caught as C2 85. A C2 with a higher second byte is an ordinary character and passes.
    if (c == 0xC2 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

std::string kept_name(const opc::Package& package, std::string_view part) {
  // Prefers the name as stored in the package, with its case, and falls back to the name asked
  // for.
  std::string_view name = package.original_name(part).value_or(part);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return std::string(name);
}

}  // namespace chart_detail

// Appends the part, its relationships part and then, depth first, the internal parts these lead
// to. The result tells whether the part itself is kept; a failure further down does not change it.
bool copy_part(const opc::Package& package, std::string_view part, std::vector<ChartPart>& parts, TextMap<bool>& seen,
               int depth) {
  // This stop is not noted in seen, so a part refused for its depth can still be taken when a
  // shorter path reaches it.
  if (depth > kMaxKeptDepth || parts.size() >= kMaxKeptParts) {
    log::warn(log::kReadChart, "pptx: chart part closure stopped at {}", part);
    return false;
  }
  const std::string key = opc::norm(part);
  // A part reached twice is not copied again; the earlier verdict is returned, so each
  // relationship to it is treated alike.
  if (auto it = seen.find(key); it != seen.end()) return it->second;
  if (!opc::sidecar_part(part)) {
    log::warn(log::kReadChart, "pptx: chart relationship target {} is not kept", part);
    seen[key] = false;
    return false;
  }
  auto bytes = package.shared(part);
  if (!bytes) {
    log::warn(log::kReadChart, "pptx: chart relationship target {} is missing", part);
    seen[key] = false;
    return false;
  }
  std::string name = kept_name(package, part);
  // The stored name is tested as well, since that is the name saved with the part and it can
  // differ from the one asked for.
  if (!opc::sidecar_part(name)) {
    log::warn(log::kReadChart, "pptx: chart part name {} is not kept", name);
    seen[key] = false;
    return false;
  }
  parts.push_back(ChartPart{std::move(name), package.content_type(part).value_or(""),
                            std::move(*bytes), std::nullopt});
  // Noted before the relationships are followed, so parts that refer to each other end the
  // recursion here: A to B and back to A finds A already seen.
  seen[key] = true;

  const std::string rels = opc::rels_path(part);
  const std::string rels_key = opc::norm(rels);
  // The part is already in the list by now, so trouble with its relationships part leaves the
  // answer true.
  if (!opc::sidecar_part(rels) || seen.contains(rels_key)) return true;
  auto rel_bytes = package.shared(rels);
  if (!rel_bytes) return true;
  seen[rels_key] = true;
  parts.push_back(ChartPart{kept_name(package, rels), "application/vnd.openxmlformats-package.relationships+xml",
                            std::move(*rel_bytes), std::nullopt});
  for (const opc::Rel& rel : package.rels(part).items)
    if (!rel.external) copy_part(package, rel.target_part, parts, seen, depth + 1);
  return true;
}

ChartKept capture_kept(const opc::Package& package, std::string_view chart_part) {
  ChartKept kept;
  TextMap<bool> seen;
  // The chart counts as seen from the start, so a part that refers back to it does not add the
  // chart to its own list of parts.
  seen[opc::norm(chart_part)] = true;
  for (const opc::Rel& rel : package.rels(chart_part).items) {
    if (!clean_rel_text(rel.id) || !clean_rel_text(rel.type) || !clean_rel_text(rel.target)) {
      log::warn(log::kReadChart, "pptx: skipping chart relationship {}", rel.id);
      continue;
    }
    if (rel.external) {
      // An external target has no part in the package, so its part name stays empty and nothing is
      // copied.
      kept.relationships.push_back(ChartRel{rel.id, rel.type, rel.target, "", true});
      continue;
    }
    // A relationship is kept only when its target is, so one to a missing or refused part is
    // dropped with it.
    if (copy_part(package, rel.target_part, kept.parts, seen, 0))
      kept.relationships.push_back(ChartRel{rel.id, rel.type, rel.target, rel.target_part, false});
  }
  return kept;
}

}  // namespace sheetloom_pptx::read::chart
