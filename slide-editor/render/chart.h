// Charts of graphic frames: the chart space, title, legend and the region
// left for the plot, and the services every part of chart drawing shares
// (labels, automatic series colours, line colours). Chart layout never
// measures text: a text at size s is estimated at 0.55 × s per character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "geom/path.h"
#include "model/chart.h"
#include "model/color.h"
#include "model/resolve.h"
#include "raster/context.h"

namespace sheetloom_render::chart {

// Draws `chart` in a w × h frame (points) under `transform`, which maps the
// frame's points (origin at its top-left corner) to the canvas. Histogram
// and pareto charts are drawn through their derived view, box-and-whisker
// charts through their box view.
void draw(sheetloom_raster::Context& context, const sheetloom_model::resolve::Ctx& resolve,
          const sheetloom_model::chart::Chart& chart, const sheetloom_geom::Affine& transform, double w, double h);

// Draws a chart or a derived view: background, title, legend, then the plot
// by kind. `boxes` is set only for a box-and-whisker view.
void draw_inner(sheetloom_raster::Context& context, const sheetloom_model::resolve::Ctx& resolve,
                const sheetloom_model::chart::Chart& chart, const sheetloom_geom::Affine& transform,
                const sheetloom_model::chart::BoxGroups* boxes, double w, double h);

enum class HAlign : std::uint8_t { left = 0, centre = 1, right = 2 };
enum class VAnchor : std::uint8_t { top = 0, middle = 1, bottom = 2 };

// One text, lines broken only at "\n", laid out without insets in `rect`
// (chart points) and drawn under `transform`.
void label(sheetloom_raster::Context& context, const sheetloom_model::resolve::Ctx& resolve,
           const sheetloom_geom::Affine& transform, std::string_view text, const sheetloom_geom::Rect& rect,
           HAlign align, VAnchor anchor, double size, sheetloom_model::Rgba color, bool bold);

// One text anchored at the top of `rect`, its lines also broken at the
// rectangle's width; the height its lines take.
double wrapped_label(sheetloom_raster::Context& context, const sheetloom_model::resolve::Ctx& resolve,
                     const sheetloom_geom::Affine& transform, std::string_view text, const sheetloom_geom::Rect& rect,
                     HAlign align, double size, sheetloom_model::Rgba color, bool bold);

// The automatic colour of series (or point) number `index`, from 0: the
// accents in turn, each later round of six shaded, tinted or darkened.
sheetloom_model::Rgba series_color(const sheetloom_model::resolve::Ctx& resolve,
                                   const sheetloom_model::chart::Chart& chart, std::size_t index);

// The colour of a series drawn as a line: its line's solid colour, else its
// solid fill's, else the automatic colour.
sheetloom_model::Rgba series_line(const sheetloom_model::resolve::Ctx& resolve,
                                  const sheetloom_model::chart::Chart& chart, std::size_t index,
                                  const sheetloom_model::chart::Series& series);

// A line of points in order along x at most four to a `column` (a device
// pixel along the chart's x) is given back as it stands; one of more gives
// the first, lowest, highest and last point of each column, in their order,
// which stroked cover the pixels the whole run covers. Stroking every point
// of a series of 50,000 values crossing the plot took seconds. Points out of
// order are given back as they stand.
std::vector<sheetloom_geom::Point> column_extremes(std::vector<sheetloom_geom::Point> points, double column);

// The smooth curve through two or more points: a uniform Catmull-Rom
// spline written as cubic Béziers.
sheetloom_geom::Path smooth_path(std::span<const sheetloom_geom::Point> points);

// Characters of a text (Unicode scalar values) for the size estimates.
std::size_t characters(std::string_view text);

}  // namespace sheetloom_render::chart
