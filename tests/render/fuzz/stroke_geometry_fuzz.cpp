// Hostile geometry through the line strokes and the shape-following fills:
// any path and line settings stroked and filled on a small canvas. Byte 0
// holds the cap and join, byte 1 the dash (a preset, none, or custom pairs
// from the doubles), byte 2 the compound kind, byte 3 the fill of the line
// and of the path; then come the width, the opacity and the six transform
// values as doubles, then path elements: a verb byte and the doubles of its
// points. Besides not crashing, Cairo must never be left in an error state,
// the dashes must come out usable or cleared, and the square caps and the
// sideways-moved paths must stay what they say they are.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "fuzz_bytes.h"
#include "model/defaults.h"
#include "model/presentation.h"
#include "model/resolve.h"
#include "raster/context.h"
#include "render/compound.h"
#include "render/paint.h"
#include "render/stroke.h"

namespace stroke_geometry_fuzz {

namespace model = sheetloom_model;
namespace raster = sheetloom_raster;
namespace render = sheetloom_render;
using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Point;

constexpr int kCanvas = 48;

using render_fuzz::Bytes;

// Aborting, not returning an error, is what makes libFuzzer stop and keep the input that broke the
// rule.
void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "stroke_geometry: %s\n", what);
  std::abort();
}

// Both objects are function statics, built on the first call and shared by every later input. The
// deck is declared before the context, so it is built first and destroyed last, and whatever the
// context refers to in it stays alive.
const model::resolve::Ctx& resolving() {
  static const model::Presentation deck = [] {
    auto p = model::defaults::blank_presentation(model::theme::default_theme(), false, 960, 540);
    model::Slide slide;
    slide.layout_id = p.masters.front()->layouts.front().id;
    p.slides.emplace_back(std::move(slide));
    return p;
  }();
  static const model::resolve::Ctx ctx = *model::resolve::Ctx::for_slide(deck, *deck.slides.front());
  return ctx;
}

// The low two bits pick the fill: 0 solid, 1 linear, 2 and 3 path gradients. The bits above also
// set the inset of a path gradient, 0, 0.25 or 0.5. Kind 6, for example, gives "shape" (6 % 4 = 2)
// with f = 0.25 and the rectangle {0.25, 0.25, 0.75, 0.25}.
model::Fill fill_of(std::uint8_t kind) {
  using model::ColorRef;
  const ColorRef red = ColorRef::rgb({200, 30, 30, 160});
  const ColorRef blue = ColorRef::rgb({20, 40, 220, 255});
  if (kind % 4 == 0) return model::Fill::solid(red);
  model::style::Gradient g;
  g.stops = {{red, 0}, {blue, 1}};
  if (kind % 4 == 1) {
    g.kind = model::style::GradientKind::Linear{double(kind) * 7, false};
  } else {
    const double f = (kind >> 2) % 3 * 0.25;
    g.kind = model::style::GradientKind::Path{kind % 4 == 2 ? "shape" : "rect", {f, f, 1 - f, f}};
  }
  return model::Fill{model::Fill::Gradient{std::move(g)}};
}

// The caller passes 0 to 19: 0 to 10 name a preset, 11 to 15 read one to five custom pairs, and 16
// to 19 leave the line without a dash. Only custom dashes take bytes from the input, ahead of the
// width.
std::optional<model::style::Dash> dash_of(std::uint8_t kind, Bytes& in) {
  static const char* const presets[] = {"dot",         "dash",        "lgDash",        "dashDot",
                                        "lgDashDot",   "lgDashDotDot", "sysDot",       "sysDash",
                                        "sysDashDot", "sysDashDotDot", "solid"};
  if (kind < 11) return model::style::Dash{model::style::Dash::Preset{presets[kind]}};
  if (kind < 16) {
    model::style::Dash::Custom custom;
    // Braces evaluate left to right, so the two doubles of a pair keep their input order.
    for (int i = 0; i < kind - 10; ++i) custom.pairs.push_back({in.real(), in.real()});
    return model::style::Dash{std::move(custom)};
  }
  return std::nullopt;
}

std::size_t open_subpaths(const Path& path) {
  std::size_t n = 0;
  for (const auto& sub : render::compound::subpaths(path)) n += !sub.closed;
  return n;
}

bool finite_points(const Path& path) {
  for (const auto& el : path.elements())
    for (const Point& p : el.p)
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

}  // namespace stroke_geometry_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace stroke_geometry_fuzz;
  // Only the four selector bytes must be present, since later reads give 0 once the input ends.
  // Four bytes alone mean zero width, an all-zero transform and an empty path.
  if (size < 4) return 0;
  Bytes in(data, size);
  const std::uint8_t ends = in.byte();
  const std::uint8_t dash_kind = in.byte();
  const std::uint8_t compound_kind = in.byte();
  const std::uint8_t fill_kind = in.byte();

  model::Line line;
  // Bits 0 and 1 hold the cap, bits 2 and 3 the join. The value 3 leaves the line's default, so no
  // out-of-range enum value is cast.
  if (ends % 4 != 3) line.cap = static_cast<model::style::LineCap>(ends % 4);
  if ((ends >> 2) % 4 != 3) line.join = static_cast<model::style::LineJoin>((ends >> 2) % 4);
  line.compound = static_cast<model::style::CompoundLine>(compound_kind % 5);
  line.fill = fill_of(fill_kind);
  line.dash = dash_of(dash_kind % 20, in);
  const double width = in.real();
  const double opacity = in.real();
  const double a = in.real(), b = in.real(), c = in.real(), d = in.real(), e = in.real(), f = in.real();
  const Affine transform{a, b, c, d, e, f};

  Path path;
  // Each round uses up at least the verb byte, so the loop ends. A double cut short by the end of
  // the input reads as 0 and drops the leftover bytes.
  while (!in.empty()) {
    const std::uint8_t verb = in.byte();
    const auto point = [&] { return Point{in.real(), in.real()}; };
    switch (verb % 5) {
      case 0: path.move_to(point()); break;
      case 1: path.line_to(point()); break;
      case 2: {
        // Control points are read into named values first because the order in which function
        // arguments are evaluated is unspecified. Inline calls could swap points between
        // compilers, and a saved input would no longer replay the same path.
        const Point c1 = point();
        path.quad_to(c1, point());
        break;
      }
      case 3: {
        const Point c1 = point();
        const Point c2 = point();
        path.cubic_to(c1, c2, point());
        break;
      }
      default: path.close(); break;
    }
  }

  // The square root of the area factor is the mean linear scale: a = d = 2 with no skew gives 2.
  // fmax drops a NaN determinant and lifts a collapsed transform to 1e-6, so the division by scale
  // below never divides by zero.
  const double scale = std::fmax(std::sqrt(std::fabs(transform.determinant())), 1e-6);
  raster::Stroke settings = render::stroke_settings(line, width, scale);
  render::fit_dashes(settings.dashes, path);
  double period = 0;
  for (double dash : settings.dashes) {
    // NaN fails dash > 0 as well, so a list that passes has a period above zero to divide by.
    check(dash > 0 && std::isfinite(dash), "a fitted dash that is not a positive length");
    period += dash;
  }
  if (!settings.dashes.empty()) {
    const double length = render::path_length(path, 0.01);
    check(std::isfinite(length), "dashes kept on a path of no finite length");
    // Lengthened to at most 20,000 periods, give or take the rounding.
    check(!(length / period > render::kMaxDashPeriods * (1 + 1e-6) + 1), "more than 20,000 dash periods");
    // The period limit alone does not bound the work, as one period may hold several dashes, so
    // their total is checked too.
    const double dashes = length / period * raster::dashes_a_period(settings.dashes.size());
    check(!(dashes > render::kMaxDashes * (1 + 1e-6) + 64), "more than 60,000 dashes");
    const auto caps = render::square_caps(path, settings.dashes, settings.width);
    // A closed subpath has no ends to cap. Two open subpaths and a closed one allow at most four
    // caps.
    check(caps.size() <= 2 * open_subpaths(path), "more square caps than open subpath ends");
  }
  // The offset is tried only for finite widths below a million. 0.1 / scale is a tenth of a canvas
  // unit in path units, 0.05 at scale 2.
  if (std::isfinite(width) && std::fabs(width) < 1e6) {
    const Path moved = render::compound::offset(path, width / 3, 0.1 / scale);
    // Non-finite input points may stay non-finite, so the result is held to this only when the
    // whole path was finite.
    if (finite_points(path)) check(finite_points(moved), "a sideways-moved path with a point not finite");
  }
  model::style::LineEnd end{(ends & 0x10) ? "stealth" : "arrow", "lg", "sm"};
  const double trims = render::head_trims(&end, width, 0);
  // A NaN width fails both comparisons, so nothing is claimed for it. The upper bound keeps out
  // widths close to overflowing a double.
  if (width >= 0 && width < 1e300) check(trims >= 0 && std::isfinite(trims), "a line end trim that is negative or not finite");

  raster::Context context(kCanvas, kCanvas);
  const auto& resolve = resolving();
  const auto box = path.bounds();
  // A path without bounds has no box to fit the fill to, so only the stroke is attempted.
  if (box) {
    render::paint::fill_path(context, resolve, fill_of(fill_kind >> 2), std::nullopt, path, *box, transform,
                             sheetloom_geom::PathFill::norm, opacity);
  }
  render::stroke(context, resolve, line, std::nullopt, path, nullptr, transform, width, opacity);
  // Fill and stroke share the context, so this one check covers the layers of both.
  check(context.open_layers() == 0, "a layer left open");
  std::vector<std::uint8_t> pixels(std::size_t(kCanvas) * kCanvas * 4);
  // Cairo keeps an error once it is set, so rendering last also shows one raised during the fill
  // or the stroke.
  check(context.render(pixels.data(), std::size_t(kCanvas) * 4), "a canvas that could not be rendered");
  return 0;
}
