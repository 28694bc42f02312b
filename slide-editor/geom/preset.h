// DrawingML preset shapes: the catalogue of the 183 presets a user can pick,
// and the builder that turns a preset name, its adjust values and a box into
// a Geometry. The builder is the one way the rest of the system draws a
// preset: the reader asks it for text rectangles, the rasteriser for
// outlines.
#pragma once

#include "geom/geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sheetloom_geom::preset {

enum class PresetGroup : std::uint8_t {
  Lines = 0,
  Rectangles = 1,
  Basic = 2,
  BlockArrows = 3,
  Equation = 4,
  Flowchart = 5,
  StarsAndBanners = 6,
  Callouts = 7,
  ActionButtons = 8,
};

struct PresetInfo {
  std::string_view name;          // the DrawingML preset name
  std::string_view display_name;  // the shape's name for people
  // The preset's adjust guides' defaults in order, in DrawingML units
  // (1/100000 of a reference length, 1/60000 of a degree).
  std::span<const double> adjust_defaults;
  PresetGroup group;
};

// The catalogue in its fixed order; each group's rows are contiguous.
extern const std::array<PresetInfo, 183> PRESETS;

// The row of exactly this name (case matters); none for any other.
std::optional<PresetInfo> info(std::string_view name);
// arc, line, straightConnector1 and every name beginning bentConnector or
// curvedConnector.
bool is_line_like(std::string_view name);
// Whether a shape's outline is joined with mitres when the outline itself
// names no join.
bool mitred_by_default(std::string_view name);
// (w/2, 0), (0, h/2), (w/2, h), (w, h/2).
std::vector<Point> mid_sites(double w, double h);
// One stroked, normally filled subpath with the mid sites and no handles.
Geometry simple(Path path, Rect text, double w, double h);

// The adjust values of one build: the caller's i-th value, else the
// catalogue's default, else 0. A non-finite value reads as 0, and every
// value is held to ±1e10 (100 % is 1e5), so that a file's `val 1e308` times
// a box cannot overflow to infinity anywhere in a geometry.
class AdjLookup {
 public:
  static constexpr double kLimit = 1e10;

  AdjLookup(std::span<const double> given, std::span<const double> defaults) : given_(given), defaults_(defaults) {}
  double operator()(std::size_t i) const;

 private:
  std::span<const double> given_;
  std::span<const double> defaults_;
};

// The geometry of a preset in a w by h box; none when w or h is not finite
// or the name is not a preset either builder knows. A negative size counts
// as 0.
std::optional<Geometry> build(std::string_view name, std::span<const double> adjust, double w, double h);

// Shape-family routines: whole families of presets that differ by a
// direction, a count, a corner treatment or the name. The box is finite and
// at least 0; adjust values arrive looked up (finite, held to ±1e10).

enum class CornerKind : std::uint8_t { square = 0, round = 1, snip = 2 };
struct Corner {
  CornerKind kind = CornerKind::square;
  double size = 0;  // box units; negative counts as 0, no upper bound
};
// A closed path round the box, clockwise from the top edge, with corners in
// the order top-left, top-right, bottom-right, bottom-left.
Path corner_rect(const std::array<Corner, 4>& corners, double w, double h);
// direction: 0 right, 1 left, 2 up, 3 down.
Geometry arrow(std::uint8_t direction, double w, double h, double adj1, double adj2);
Geometry double_arrow(bool vertical, double w, double h, double adj1, double adj2);
Geometry wedge_rect(double w, double h, double adj1, double adj2, double radius);
// The 2n outline points of an n-pointed star, the top outer point first;
// ratio is the inner radius as a fraction of the outer.
std::vector<Point> star(unsigned n, double w, double h, double ratio);
// The text rectangle of the 4- and 5-pointed stars; none for other counts.
std::optional<Rect> star_text_rect(unsigned n, double w, double h, double ratio);
// n corners from `start` degrees, stretched to touch all four sides.
std::vector<Point> polygon_regular(unsigned n, double w, double h, double start);
Geometry math(std::string_view name, double w, double h, double adj1, double adj2, double adj3);
Geometry cloud(std::string_view name, double w, double h, double adj1, double adj2);
// kind bit 0: ribbon2 when set, ribbon when clear.
Geometry ribbon(std::uint8_t kind, double w, double h, double adj1, double adj2);
// kind bit 0: verticalScroll when set, horizontalScroll when clear.
Geometry scroll(std::uint8_t kind, double w, double h, double adj);

namespace extra {

// The presets preset::build hands on: exactly 38 names, compared byte for
// byte; none for every other name.
std::optional<Geometry> build(std::string_view name, const AdjLookup& adj, double w, double h);
Geometry left_right_ribbon(double w, double h, double adj1, double adj2, double adj3);

// The ring of the circular arrows: radii of its middle line, its thickness
// and how far the head's wings reach beyond the middle line.
struct Ring {
  Point centre;
  double rx = 0;
  double ry = 0;
  double th = 0;
  double hw = 0;

  // The head at visual angle a (degrees) reaching sweep b further: outer
  // attach point, outer wing, tip, inner wing, inner attach point.
  std::array<Point, 5> head(double a, double b) const;
};

}  // namespace extra

}  // namespace sheetloom_geom::preset
