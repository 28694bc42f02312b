// Outlines of shapes, connectors and table borders: a model Line turned into
// the rasteriser's stroke settings and paint, with the smallest visible
// width, dash patterns and their scaling, square caps on dashed lines,
// compound lines as offset bands, and the outline of a picture drawn
// outside its edge.
#pragma once

#include <optional>
#include <vector>

#include "geom/path.h"
#include "model/resolve.h"
#include "model/style.h"
#include "raster/context.h"

namespace sheetloom_render {

// Most repetitions of a dash pattern along one path, and most dashes: a
// pattern of more than three dashes repeats fewer times.
inline constexpr double kMaxDashPeriods = 20'000;
inline constexpr double kMaxDashes = 60'000;

// The stroke settings of `line` at `width` (path units) under a transform of
// linear scale `scale`: the width never below half a canvas pixel, caps,
// join, miter limit 8, and the dash lengths scaled by max(width, 0.75) (with
// round caps, dashes shortened and spaces lengthened by the stroke width).
// The dashes are not yet fitted to a path; see fit_dashes.
// Round joins and caps, miter limit 4, no dashes: how text, effects, 3-D
// seams and icons stroke.
sheetloom_raster::Stroke round_stroke(double width);

sheetloom_raster::Stroke stroke_settings(const sheetloom_model::Line& line, double width, double scale);

// The length of the path, every subpath and closing line included, each
// segment measured to `accuracy`. NaN or infinity when a coordinate is not
// finite.
double path_length(const sheetloom_geom::Path& path, double accuracy);

// Makes `dashes` fit `path`: lengthened so that at most 20,000 periods
// occur, or cleared (a solid line) when the path's length is not finite or a
// length is not above 0.
void fit_dashes(std::vector<double>& dashes, const sheetloom_geom::Path& path);

// The square caps of a dashed line stroked with flat ends: a w × w/2 square
// beyond the start of every open subpath, and beyond its end when the end
// lies inside a dash (the pattern restarts at each subpath). Each is a
// closed four-corner path.
std::vector<sheetloom_geom::Path> square_caps(const sheetloom_geom::Path& path, const std::vector<double>& dashes,
                                              double w);

// Strokes `path` (in the space `transform` maps to canvas pixels) with
// `line` at `width` path units. `box_path`, when given, spans a gradient
// line's box instead of the path. `opacity` (0..1) scales the paint's alpha.
void stroke(sheetloom_raster::Context& context, const sheetloom_model::resolve::Ctx& resolve,
            const sheetloom_model::Line& line, std::optional<sheetloom_model::Rgba> placeholder,
            const sheetloom_geom::Path& path, const sheetloom_geom::Path* box_path,
            const sheetloom_geom::Affine& transform, double width, double opacity);

// The paint of a gradient line: its stops resolved (positions clamped and
// sorted, no tint, no eased ramp) over the box of `box_path` grown by half
// the width, opacity on every stop. None unless the line's fill is a
// gradient with stops over a path with points.
std::optional<sheetloom_raster::Paint> gradient_line_paint(const sheetloom_model::resolve::Ctx& resolve,
                                                           const sheetloom_model::Line& line,
                                                           std::optional<sheetloom_model::Rgba> placeholder,
                                                           const sheetloom_geom::Path& box_path, double width,
                                                           double opacity);

// The line that, stroked clipped to the outside of a picture, leaves a band
// of `width` outside its edge: twice as wide, its dashes halved so that they
// keep their length. None for compound lines, which stay centred.
std::optional<sheetloom_model::Line> outside_line(const sheetloom_model::Line& line, double width);

// Whether a shape's outline is drawn outside it: only for pictures without a
// 3-D scene.
bool border_outside(bool is_picture, const sheetloom_model::Effects* effects);

// The length along the line and the width across it of the decoration
// `end` on a line of stroke width `width`: max(width, 2) times 2 for "sm",
// 5 for "lg", else 3.
struct EndSize {
  double length = 0;
  double width = 0;
};
EndSize end_size(const sheetloom_model::style::LineEnd& end, double width);

// How far a line of stroke width `width` is shortened under the decoration
// `end` (0 without one); `extra` is added for square caps.
double head_trims(const sheetloom_model::style::LineEnd* end, double width, double extra);

}  // namespace sheetloom_render
