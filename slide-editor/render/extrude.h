// The extruded sides and the contour of a 3-D shape: the sides are the
// outline shifted once along the camera's depth direction, lit by the rig
// and painted far to near; the contour is a lit band around the outline.
#pragma once

#include <optional>
#include <string_view>

#include "geom/path.h"
#include "model/style.h"
#include "raster/context.h"
#include "render/camera.h"
#include "render/light.h"

namespace sheetloom_render::extrude {

using camera::attr;

// Extrusions are at most this deep and contours this wide, in points.
inline constexpr double kMaxHeight = 4'000;
inline constexpr double kMaxContour = 2'000;
// Outline polygons of more points than this get no sides.
inline constexpr std::size_t kMaxSidePoints = 4'096;

struct Extrusion {
  std::optional<sheetloom_model::ColorRef> color;
  double height = 0;  // points
};

struct Contour {
  std::optional<sheetloom_model::ColorRef> color;
  double width = 0;  // points
};

// The colour of the first colour child of element `name` ("extrusionClr",
// "contourClr"): an RGB value or a scheme slot, its transforms not read.
std::optional<sheetloom_model::ColorRef> color_in(std::string_view markup, std::string_view name);

// The extrusion of the shape markup; none without a scene or a depth above
// 0.01 pt.
std::optional<Extrusion> from_raw(std::string_view markup);
// The contour of the shape markup; none without a width above 0.01 pt.
std::optional<Contour> contour_from_raw(std::string_view markup);

// Draws the sides of `outline` under `drawing` (the shape transform without
// the camera); `camera_affine` takes outline points to the camera's image
// plane. `base` is the sides' colour before lighting; the box is w × h and
// the extrusion `height` points deep.
void draw(sheetloom_raster::Context& context, const sheetloom_geom::Path& outline, const camera::Camera& camera,
          const sheetloom_geom::Affine& drawing, const sheetloom_geom::Affine& camera_affine,
          sheetloom_color::Rgba base, const light::Lighting& lighting, double w, double h, double height);

// Strokes `outline` under `transform` at twice `width` in the lit front
// colour of `base`; drawn before the fill, so the outer half shows.
void draw_contour(sheetloom_raster::Context& context, const sheetloom_geom::Path& outline,
                  const sheetloom_geom::Affine& transform, sheetloom_color::Rgba base,
                  const light::Lighting& lighting, double width);

}  // namespace sheetloom_render::extrude
