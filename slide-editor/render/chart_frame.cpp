// The frame of every chart: the entry by kind, the chart-space background,
// the title, the legend and the region they leave for the plot; and the
// shared services: labels, automatic series colours and line colours.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "model/presentation.h"
#include "model/resolve.h"
#include "model/shape.h"
#include "model/text.h"
#include "render/chart.h"
#include "render/chart_parts.h"
#include "render/paint.h"
#include "render/stroke.h"
#include "render/text_draw.h"
#include "text/layout.h"

namespace sheetloom_render::chart {

namespace {

namespace model = sheetloom_model;
using model::Rgba;
using model::chart::Chart;
using model::chart::ChartKind;
using sheetloom_geom::Affine;
using sheetloom_geom::Rect;

constexpr Rgba kDefaultText = Rgba::opaque(0x59, 0x59, 0x59);
// Points of a chart's text, and of its title, when the file sizes none.
constexpr double kDefaultTextSize = 10;
constexpr double kDefaultTitleSize = 18;

// Kinds whose legend swatch shows the series fill.
bool filled_kind(std::optional<ChartKind> kind) {
  // A series of no recognised kind in a combination chart counts.
  return !kind || bar_kind(*kind) || *kind == ChartKind::Area || *kind == ChartKind::AreaStacked ||
         *kind == ChartKind::RadarFilled;
}

}  // namespace

// Fixes how many entries the legend has and in which order; both placement functions and
// draw_legend then work from this one vector. An empty result makes draw_inner skip the legend, so
// the plot keeps the whole region.
std::vector<LegendEntry> legend_entries(const Frame& f) {
  const Chart& chart = f.chart;
  std::vector<LegendEntry> entries;
  switch (chart.kind) {
    // The three entries stand for kinds of step, not for series, so they take automatic colours 0,
    // 1 and 2 whatever the series' own fills are.
    case ChartKind::Waterfall:
      entries = {{"Increase", series_color(f.resolve, chart, 0)},
                 {"Decrease", series_color(f.resolve, chart, 1)},
                 {"Total", series_color(f.resolve, chart, 2)}};
      break;
    case ChartKind::Funnel:
    case ChartKind::RegionMap:
      break;
    case ChartKind::Treemap:
    case ChartKind::Sunburst: {
      const auto tree = chart.category_tree();
      // One entry per element at the top of the category tree; deeper levels get none. Entry i
      // takes automatic colour i.
      for (std::size_t i = 0; i < tree.size(); ++i)
        entries.push_back({tree[i].label, series_color(f.resolve, chart, i)});
      break;
    }
    case ChartKind::Pie:
    case ChartKind::Doughnut:
      // The entries are the categories, one per slice, and slice_color supplies the colour so that
      // slice and swatch come from the same rule.
      for (std::size_t i = 0; i < chart.categories.size(); ++i) {
        entries.push_back({chart.categories[i], slice_color(f, i)});
      }
      break;
    default:
      for (std::size_t i = 0; i < chart.series.size(); ++i) {
        const auto& series = chart.series[i];
        Rgba color;
        if (filled_kind(kind_of(chart, series))) {
          // A fill that is absent or not solid, such as a gradient, has no single colour to show,
          // so the swatch falls back to the automatic colour.
          color = solid_color(f.resolve, series.fill).value_or(series_color(f.resolve, chart, i));
        } else {
          color = series_line(f.resolve, chart, i, series);
        }
        entries.push_back({series.name, color});
      }
  }
  return entries;
}

// Places a legend that has no box of its own, from estimated text widths. The plot gives up the
// legend's width or height plus a gap of half the text size `s`. At "b" with r.bottom 192 and s
// 10, the legend is 14 high, starts at y 178, and the plot ends at 173.
LegendPlace place_legend(double s, double w, const std::vector<LegendEntry>& entries, std::string_view position,
                         bool overlay, const Region& r) {
  LegendPlace place;
  place.vertical = position == "r" || position == "l" || position == "tr";
  // Equals entry_advance: swatch and gap 1 × s, the text estimate, and 0.6 × s after it. Four
  // characters at size 10 take 16 + 22 = 38. Keep the two formulas in step, or the reserved width
  // and the drawn entries drift apart.
  const auto entry_width = [&](const LegendEntry& e) { return 1.6 * s + 0.55 * s * double(characters(e.text)); };
  double width = 0;
  for (const auto& entry : entries) {
    // Stacked entries need the widest one, entries in a row need their sum.
    width = place.vertical ? std::max(width, entry_width(entry)) : width + entry_width(entry);
  }
  place.width = std::min(width, (place.vertical ? 0.4 : 0.9) * w);
  place.height = place.vertical ? double(entries.size()) * 1.5 * s : 1.4 * s;
  // Centred beside the plot region; a legend taller than the region starts at its top instead of
  // rising into the title.
  const double y0 = std::max((r.top + r.bottom) / 2 - place.height / 2, r.top);
  // Copies `r` into the result and then refers to that copy, so the branches below shrink
  // place.plot and leave the caller's region alone.
  Region& plot = place.plot = r;
  if (position == "t") {
    place.y = r.top;
    place.x = (r.left + r.right) / 2 - place.width / 2;
    plot.top = r.top + place.height + s / 2;
  } else if (position == "b") {
    place.y = r.bottom - place.height;
    place.x = (r.left + r.right) / 2 - place.width / 2;
    plot.bottom = place.y - s / 2;
  } else if (position == "l") {
    place.y = y0;
    place.x = r.left;
    plot.left = r.left + place.width + s / 2;
  } else if (position == "tr") {
    place.y = r.top;
    place.x = r.right - place.width;
    plot.right = place.x - s / 2;
  } else {
    // "r" ends here, and so does every position string not named above.
    place.y = y0;
    place.x = r.right - place.width;
    plot.right = place.x - s / 2;
  }
  // An overlaid legend keeps its position, but the plot gets back the full region it was just
  // denied.
  if (overlay) plot = r;
  place.size = s;
  return place;
}

namespace {
// How far a horizontal legend moves right past an entry.
double entry_advance(const LegendEntry& entry, double s) { return s + 0.55 * s * double(characters(entry.text)) + 0.6 * s; }

// The first entry of each row when the entries run in rows `width` wide;
// every row holds at least one.
std::vector<std::size_t> row_starts(const std::vector<LegendEntry>& entries, double s, double width) {
  // Greedy filling: an entry joins the row while it fits without its trailing gap of 0.6 × s. With
  // s 10, width 72 and three entries of four characters (38 each), the second ends at 38 + 32 = 70
  // and stays, the third would end at 108, so the result is {0, 2}.
  std::vector<std::size_t> starts;
  double used = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const double advance = entry_advance(entries[i], s);
    // The test on `used` lets an entry wider than the whole row stand alone in it instead of
    // opening rows without end or leaving one empty.
    if (starts.empty() || (used > 0 && used + advance - 0.6 * s > width)) {
      starts.push_back(i);
      used = 0;
    }
    used += advance;
  }
  return starts;
}
}  // namespace

// Places a legend in the box the chart gives for it, as centred rows. draw_legend calls row_starts
// again with the same size and width, so the height reserved here matches the rows drawn there.
LegendPlace place_legend_in(double s, const std::vector<LegendEntry>& entries, const Rect& box,
                            std::string_view position, bool overlay, const Region& r) {
  LegendPlace place;
  place.rows = true;
  place.size = s;
  place.x = box.x0;
  place.width = box.x1 - box.x0;
  place.height = double(row_starts(entries, s, place.width).size()) * 1.5 * s;
  // Centres the rows in the box; when they are taller than the box they start at its top and run
  // past its bottom.
  place.y = box.y0 + std::max(0.0, (box.y1 - box.y0 - place.height) / 2);
  Region& plot = place.plot = r;
  if (overlay) return place;
  const double middle_x = (r.left + r.right) / 2, middle_y = (r.top + r.bottom) / 2;
  // The plot yields only when the box really lies in the half that `position` names; a box moved
  // elsewhere leaves the region whole. For a region from 20 to 180 the middle is 100, so a box
  // starting at 150 with s 10 moves the plot's bottom to 145. The clamps keep the region from
  // turning inside out or growing.
  if (position == "b" && box.y0 > middle_y) {
    plot.bottom = std::max(r.top, std::min(r.bottom, box.y0 - s / 2));
  } else if (position == "t" && box.y1 < middle_y) {
    plot.top = std::min(r.bottom, std::max(r.top, box.y1 + s / 2));
  } else if (position == "l" && box.x1 < middle_x) {
    plot.left = std::min(r.right, std::max(r.left, box.x1 + s / 2));
  } else if ((position == "r" || position == "tr") && box.x0 > middle_x) {
    plot.right = std::max(r.left, std::min(r.right, box.x0 - s / 2));
  }
  return place;
}

namespace {

// Draws the legend's entries: a swatch, then the text.
void draw_legend(const Frame& f, const std::vector<LegendEntry>& entries, const LegendPlace& place) {
  const double s = place.size;
  const std::vector<std::size_t> starts =
      place.rows ? row_starts(entries, s, place.width) : std::vector<std::size_t>{0};
  double x = place.x, y = place.y;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto row = std::find(starts.begin(), starts.end(), i);
    // Only a legend in rows starts over here; the others run on from place.x and place.y by the
    // steps at the end of the loop.
    if (place.rows && row != starts.end()) {
      // A new row, centred: its entries' advances less the last gap.
      const std::size_t end = row + 1 == starts.end() ? entries.size() : *(row + 1);
      double row_width = -0.6 * s;
      for (std::size_t j = i; j < end; ++j) row_width += entry_advance(entries[j], s);
      // A row wider than the legend starts at the left edge rather than to the left of it.
      x = place.x + std::max(0.0, (place.width - row_width) / 2);
      y = place.y + double(row - starts.begin()) * 1.5 * s;
    }
    const auto& entry = entries[i];
    // The swatch is a square of 0.7 × s whose middle lies at y + 0.65 × s, the same height as the
    // middle of the label's box below, so the two line up.
    fill_with(f, rect_path({x, y + 0.3 * s, x + 0.7 * s, y + s}), entry.color);
    const double text_width = 0.55 * s * double(characters(entry.text));
    // The box is one `s` wider than the estimate. The text is left-aligned and unwrapped, so the
    // spare width does not move it.
    label(f.context, f.resolve, f.transform, entry.text, {x + s, y, x + s + s + text_width, y + 1.3 * s}, HAlign::left,
          VAnchor::middle, s, f.text, false);
    if (place.vertical) {
      y += 1.5 * s;
    } else {
      x += entry_advance(entry, s);
    }
  }
}

}  // namespace

// None covers both an absent fill and one that is not solid, so callers can chain their fallback
// with value_or. The colour is resolved through `resolve` and thus follows a chart's theme
// override.
std::optional<Rgba> solid_color(const model::resolve::Ctx& resolve, const std::optional<model::Fill>& fill) {
  if (!fill) return std::nullopt;
  if (const auto* solid = fill->get_if<model::Fill::Solid>()) return resolve.color(solid->color);
  return std::nullopt;
}

// Sets transform and paint on each call, because labels and other drawing on the same context come
// in between; callers need not prepare or restore anything.
void fill_with(const Frame& f, const sheetloom_geom::Path& path, Rgba c, double opacity) {
  f.context.set_transform(f.transform);
  f.context.set_paint(color(c, opacity));
  f.context.fill_path(path);
}

void stroke_with(const Frame& f, const sheetloom_geom::Path& path, Rgba c, double width) {
  // An empty path returns before the context is touched; draw_error_bars relies on this when it
  // has no bars to draw.
  if (path.empty()) return;
  f.context.set_transform(f.transform);
  f.context.set_paint(color(c));
  f.context.set_stroke(round_stroke(width));
  f.context.stroke_path(path);
}

bool bar_kind(ChartKind kind) {
  switch (kind) {
    case ChartKind::ColumnClustered:
    case ChartKind::ColumnStacked:
    case ChartKind::ColumnPercentStacked:
    case ChartKind::BarClustered:
    case ChartKind::BarStacked:
    case ChartKind::BarPercentStacked:
    case ChartKind::Histogram:
    case ChartKind::Pareto:
    case ChartKind::Waterfall:
      return true;
    default:
      return false;
  }
}

double base_size(const Chart& chart) { return chart.text_size.value_or(kDefaultTextSize); }

// Each property falls back on its own: a look that gives only a size still takes the caller's
// default weight.
TextStyle text_style(const Frame& frame, const model::chart::TextLook& look, bool bold_by_default) {
  return {look.size.value_or(frame.s), look.bold.value_or(bold_by_default)};
}

// Only the weight is read from the category text's look; the size is the chart's base size.
TextStyle category_style(const Frame& frame) {
  return {frame.s, frame.chart.category_text.bold.value_or(false)};
}

// `scale` applies to the base size alone. With s 10 and scale 0.9 the labels are 9 points, but a
// size given for the data labels is used as it stands.
TextStyle value_label_style(const Frame& frame, double scale) {
  const model::chart::TextLook& look = frame.chart.data_label_text;
  return {look.size.value_or(scale * frame.s), look.bold.value_or(false)};
}

void write_value_labels(const Frame& frame, const std::vector<ValueLabel>& labels, double scale, Rgba color) {
  if (labels.empty()) return;
  const TextStyle look = value_label_style(frame, scale);
  for (const ValueLabel& value : labels) {
    label(frame.context, frame.resolve, frame.transform, value.text, value.box, value.align, value.anchor, look.size,
          color, look.bold);
  }
}

// Combining marks count as characters of their own. "é" stored as the bytes C3 A9 counts once, as
// A9 has the top bits 10 and is passed over.
std::size_t characters(std::string_view text) {
  // Every byte that does not continue a UTF-8 sequence starts a character.
  return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (std::uint8_t(c) & 0xC0) != 0x80; }));
}

// Only a combination chart asks the series; none then means the series has no recognised kind,
// which filled_kind treats as filled.
std::optional<ChartKind> kind_of(const Chart& chart, const model::chart::Series& series) {
  if (chart.kind != ChartKind::Combo) return chart.kind;
  return series.kind;
}

// The series' own setting wins in both directions, so a series can hide its values in a chart that
// shows them.
bool shows_values(const Chart& chart, const model::chart::Series& series) {
  return series.show_values.value_or(chart.show_values);
}

namespace {
void draw_by_kind(sheetloom_raster::Context& context, const model::resolve::Ctx& resolve, const Chart& chart,
                  const Affine& transform, double w, double h);
}  // namespace

void draw(sheetloom_raster::Context& context, const model::resolve::Ctx& resolve, const Chart& chart,
          const Affine& transform, double w, double h) {
  // Without a master there is nothing to carry the override, and the chart is drawn with the
  // context it was given.
  if ((chart.theme_colors || chart.theme_fonts) && resolve.master) {
    // The chart's theme override stands in for the deck theme: a copy of
    // the master carries it, since colours and theme fonts resolve there.
    model::Master master = *resolve.master;
    if (chart.theme_colors) master.theme.colors = *chart.theme_colors;
    if (chart.theme_fonts) master.theme.fonts = *chart.theme_fonts;
    model::resolve::Ctx own = resolve;
    // `own` points at a local copy, so the drawing has to finish inside this block. The caller's
    // context and master stay unchanged for the shapes drawn after the chart.
    own.master = &master;
    draw_by_kind(context, own, chart, transform, w, h);
    return;
  }
  draw_by_kind(context, resolve, chart, transform, w, h);
}

namespace {
void draw_by_kind(sheetloom_raster::Context& context, const model::resolve::Ctx& resolve, const Chart& chart,
                  const Affine& transform, double w, double h) {
  switch (chart.kind) {
    case ChartKind::Histogram:
    case ChartKind::Pareto: {
      // The view is a local that must live until draw_inner returns. It goes straight to
      // draw_inner and not back through this switch, so a view is not derived a second time.
      const Chart view = chart.histogram_view();
      draw_inner(context, resolve, view, transform, nullptr, w, h);
      return;
    }
    case ChartKind::BoxWhisker: {
      const auto [view, boxes] = box_view(chart, resolve);
      draw_inner(context, resolve, view, transform, &boxes, w, h);
      return;
    }
    default:
      draw_inner(context, resolve, chart, transform, nullptr, w, h);
  }
}
}  // namespace

namespace {
// The chart space's outline, its whole width inside the frame so that the
// graphic frame's edge does not cut half of it away. An absent width is
// the format's thinnest line, 0.75 point.
void outline_chart_area(sheetloom_raster::Context& context, const model::resolve::Ctx& resolve,
                        const model::style::Line& line, const Affine& transform, double w, double h) {
  // A line without a fill of its own counts as no outline, the same as an explicit NoFill.
  if (!line.fill || line.fill->is<model::Fill::NoFill>()) return;
  // Half the shorter side is the most the inset can take. In a 100 × 4 frame a width of 10 becomes
  // 2 and the path runs from (1, 1) to (99, 3).
  const double width = std::clamp(line.width.value_or(0.75), 0.0, std::min(w, h) / 2);
  // Written as a negation so that a width that is not a number is turned away along with zero.
  if (!(width > 0)) return;
  const Rect inset{width / 2, width / 2, w - width / 2, h - width / 2};
  stroke(context, resolve, line, std::nullopt, rect_path(inset), nullptr, transform, width, 1.0);
}
}  // namespace

// The order matters twice: later parts paint over earlier ones, and title and legend each cut down
// `region` before the next part is placed in it.
void draw_inner(sheetloom_raster::Context& context, const model::resolve::Ctx& resolve, const Chart& chart,
                const Affine& transform, const model::chart::BoxGroups* boxes, double w, double h) {
  const Rgba text = chart.text_color ? resolve.color(*chart.text_color) : kDefaultText;
  if (chart.chart_area_fill) {
    const Rect box{0, 0, w, h};
    paint::fill_path(context, resolve, *chart.chart_area_fill, std::nullopt, rect_path(box), box, transform,
                     sheetloom_geom::PathFill::norm, 1.0);
  }
  if (chart.chart_area_line) outline_chart_area(context, resolve, *chart.chart_area_line, transform, w, h);
  const double s = base_size(chart);
  const Frame frame{context, resolve, chart, transform, s, text, w, h};
  // A margin of 4% on each side: a 400 × 300 frame leaves 16 to 384 across and 12 to 288 down.
  Region region{0.04 * w, 0.04 * h, 0.96 * w, 0.96 * h};
  if (chart.title) {
    // A chart that sizes none of its text has the usual 18-point title;
    // one that sizes its text scales the title from it.
    const double size = chart.title_text.size.value_or(chart.text_size ? 1.4 * s : kDefaultTitleSize);
    // A title wider than four fifths of the chart wraps there, as other
    // programs set it, and the plot starts below its last line.
    const double height = wrapped_label(context, resolve, transform, *chart.title,
                                        {0.1 * w, region.top, 0.9 * w, region.top + 1.3 * size}, HAlign::centre, size,
                                        text, chart.title_text.bold.value_or(true));
    // The plot moves down by at least one line of 1.3 × size plus a gap of 0.4 × size. At 18
    // points that is 23.4 + 7.2 = 30.6; a wrapped title moves it by its real height.
    region.top += std::max(height, 1.3 * size) + 0.4 * size;
  }
  const std::vector<LegendEntry> entries = legend_entries(frame);
  if (!entries.empty() && chart.legend_position) {
    const double size = chart.legend_text_size.value_or(s);
    // The box is in fractions of the whole frame, not of the region left by the title: x 0.25 and
    // w 0.5 in a frame 400 wide span 100 to 300.
    const auto& box = chart.legend_box;
    const LegendPlace place =
        box ? place_legend_in(size, entries, {box->x * w, box->y * h, (box->x + box->w) * w, (box->y + box->h) * h},
                              *chart.legend_position, chart.legend_overlay, region)
            : place_legend(size, w, entries, *chart.legend_position, chart.legend_overlay, region);
    draw_legend(frame, entries, place);
    region = place.plot;
  }
  switch (chart.kind) {
    case ChartKind::Pie:
    case ChartKind::Doughnut:
      pie_plot(frame, region);
      break;
    case ChartKind::Funnel:
    case ChartKind::Treemap:
    case ChartKind::Sunburst:
    case ChartKind::RegionMap:
      chartex_plot(frame, region);
      break;
    case ChartKind::Radar:
    case ChartKind::RadarFilled:
      radar_plot(frame, region);
      break;
    // Everything with axes, including waterfall and combination charts and the derived views that
    // have such a kind. `boxes` is passed on as it came, null except for a box-and-whisker view.
    default:
      axis_plot(frame, region, boxes);
  }
}

namespace {
// One text laid out without insets in `rect`, every run in the size, weight
// and colour given; lines break at "\n", and also at the rectangle's width
// when `wrap` is set.
sheetloom_text::TextLayout label_layout(const model::resolve::Ctx& resolve, std::string_view text, const Rect& rect,
                                        HAlign align, VAnchor anchor, double size, Rgba color, bool bold, bool wrap) {
  // The layout works on a shape with a text body, so a bare one is built around the text; `body`
  // refers into it and both must last until the layout call.
  model::Shape shape;
  shape.text = model::text::TextBody::from_text(text);
  model::text::TextBody& body = *shape.text;
  // Without this the body's insets would shift and narrow the text inside a rectangle that callers
  // have already sized exactly.
  body.body.inset_left = body.body.inset_top = body.body.inset_right = body.body.inset_bottom = 0.0;
  body.body.wrap = wrap;
  body.body.anchor = anchor == VAnchor::top      ? model::text::TextAnchor::Top
                     : anchor == VAnchor::middle ? model::text::TextAnchor::Center
                                                 : model::text::TextAnchor::Bottom;
  const model::text::Align paragraph_align = align == HAlign::left     ? model::text::Align::Left
                                             : align == HAlign::centre ? model::text::Align::Center
                                                                       : model::text::Align::Right;
  for (auto& paragraph : body.paragraphs) {
    paragraph.props.align = paragraph_align;
    for (auto& run : paragraph.runs) {
      run.props.size = size;
      run.props.bold = bold;
      run.props.fill = model::Fill::solid(model::ColorRef::rgb(color));
    }
    // An empty line keeps the size too.
    paragraph.end_run.size = size;
  }
  // `options` holds only a pointer to this, so it has to stay alive through the layout call.
  const sheetloom_text::NoFields fields;
  sheetloom_text::LayoutOptions options;
  options.box = rect;
  options.fields = &fields;
  return sheetloom_text::layout(resolve, shape, body, options);
}
}  // namespace

void label(sheetloom_raster::Context& context, const model::resolve::Ctx& resolve, const Affine& transform,
           std::string_view text, const Rect& rect, HAlign align, VAnchor anchor, double size, Rgba color, bool bold) {
  const auto layout = label_layout(resolve, text, rect, align, anchor, size, color, bold, false);
  draw_layout_with(context, layout, rect, transform, {});
}

// `rect` sets the width and the top; its height does not limit the text. Callers must use the
// returned height to place what follows, as draw_inner does for the title.
double wrapped_label(sheetloom_raster::Context& context, const model::resolve::Ctx& resolve,
                     const Affine& transform, std::string_view text, const Rect& rect, HAlign align, double size,
                     Rgba color, bool bold) {
  const auto layout = label_layout(resolve, text, rect, align, VAnchor::top, size, color, bold, true);
  draw_layout_with(context, layout, rect, transform, {});
  return layout.height;
}

Rgba series_color(const model::resolve::Ctx& resolve, const Chart& chart, std::size_t index) {
  using Slot = sheetloom_color::SchemeSlot;
  static constexpr std::array<Slot, 6> kAccents = {Slot::Accent1, Slot::Accent2, Slot::Accent3,
                                                   Slot::Accent4, Slot::Accent5, Slot::Accent6};
  const bool monochrome = chart.color_style.size() >= 10 && chart.color_style.starts_with("monochrome");
  // In a monochrome style each series is a round of its own on accent 1. Otherwise index 7 gives
  // accent 2 in round 1 (shaded), and index 13 accent 2 in round 2 (tinted).
  const std::size_t cycle = monochrome ? index : index / 6;
  const Rgba base = resolve.color(model::ColorRef::scheme(monochrome ? kAccents[0] : kAccents[index % 6]));
  if (cycle == 0) return base;
  using sheetloom_color::TransformKind;
  model::ColorTransform transform;
  if (cycle == 1) {
    transform = {TransformKind::Shade, 60000};
  } else if (cycle == 2) {
    transform = {TransformKind::Tint, 60000};
  } else {
    // Round 3 gives 100,000 − 36,000 = 64,000 and round 4 gives 52,000. The remainder keeps the
    // value within 52,000 to 100,000 however many series there are, where a plain product would
    // fall below zero.
    transform = {TransformKind::LumMod, std::int32_t(100000 - std::int32_t(cycle % 5) * 12000)};
  }
  return sheetloom_color::apply(base, std::span<const model::ColorTransform>(&transform, 1));
}

Rgba series_line(const model::resolve::Ctx& resolve, const Chart& chart, std::size_t index,
                 const model::chart::Series& series) {
  // A line that is present but not solid, such as a gradient, does not end the search; the series
  // fill is tried next.
  if (series.line) {
    if (const auto color = solid_color(resolve, series.line->fill)) return *color;
  }
  return solid_color(resolve, series.fill).value_or(series_color(resolve, chart, index));
}

}  // namespace sheetloom_render::chart
