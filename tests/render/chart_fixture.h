// Charts built in code for the chart tests: a bare chart on white and its
// drawing at one pixel a point.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "fill_canvas.h"
#include "render/chart.h"

namespace chart_test {

namespace model = sheetloom_model;
using Px = std::array<std::uint8_t, 4>;

inline constexpr Px kWhitePx{255, 255, 255, 255};

inline Px px(model::Rgba c) { return {c.r, c.g, c.b, c.a}; }

inline model::chart::Series series_of(std::vector<std::optional<double>> values,
                                      std::optional<model::Rgba> fill = std::nullopt) {
  model::chart::Series s;
  s.values = std::move(values);
  if (fill) s.fill = model::Fill::solid(model::ColorRef::rgb(*fill));
  return s;
}

// A chart on white with no title, legend, value labels or gridlines: at
// 400 × 300 its axis plot is 21..384 across and 12..270 down.
inline model::chart::Chart bare(model::chart::ChartKind kind) {
  model::chart::Chart ch;
  ch.kind = kind;
  ch.title.reset();
  ch.legend_position.reset();
  ch.text_size = 10;
  ch.value_axis_deleted = true;
  ch.major_gridlines = false;
  ch.chart_area_fill = model::Fill::solid(model::ColorRef::rgb(model::Rgba::opaque(255, 255, 255)));
  return ch;
}

inline fill_test::Canvas drawn(const model::resolve::Ctx& ctx, const model::chart::Chart& ch, int w = 400,
                               int h = 300) {
  return fill_test::draw(
      w, h, [&](sheetloom_raster::Context& context) { sheetloom_render::chart::draw(context, ctx, ch, {}, w, h); });
}

}  // namespace chart_test
