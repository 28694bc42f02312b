// Hostile effect settings on one shape of a small slide: any outer shadow,
// glow, reflection, soft edge, inner shadow and fill overlay, on a preset
// that may be turned, flipped and sit in a stretched group, drawn at one of
// four scales. Byte 0 picks the preset and the scale, byte 1 which effects
// are there, byte 2 the fill, the line and the group; then come doubles:
// the box (x, y, w, h, rotation), the group's stretch, the outer shadow
// (blur, distance, direction, scale x and y, skew x and y), the glow's
// radius, the reflection (blur, start alpha, end position, distance), the
// soft edge's radius and the inner shadow (blur, distance, direction). Any
// missing double reads as 0. Besides not crashing, every layer pushed must
// be popped (the render throws otherwise) and the picture must come back at
// the canvas size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_bytes.h"
#include "model/defaults.h"
#include "model/presentation.h"
#include "render/render.h"

namespace shape_effects_fuzz {

namespace model = sheetloom_model;

using render_fuzz::Bytes;

constexpr const char* kPresets[] = {"rect", "ellipse", "star5", "line", "donut", "rightArrow", "cloud", "arc"};
constexpr double kScales[] = {0.25, 0.5, 1, 2};

model::ColorRef colour(std::uint8_t seed) {
  return model::ColorRef::rgb({std::uint8_t(seed * 37), std::uint8_t(seed * 91), std::uint8_t(seed * 53),
                               std::uint8_t(seed * 29)});
}

model::style::Shadow shadow(Bytes& in, std::uint8_t seed, bool inner) {
  model::style::Shadow s;
  s.color = colour(seed);
  s.blur = in.real();
  s.distance = in.real();
  s.direction = in.real();
  if (!inner) {
    s.scale_x = in.real();
    s.scale_y = in.real();
    s.skew_x = in.real();
    s.skew_y = in.real();
  }
  s.inner = inner;
  s.rotate_with_shape = seed % 2 == 0;
  return s;
}

}  // namespace shape_effects_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace shape_effects_fuzz;
  if (size < 3) return 0;
  Bytes in(data, size);
  const std::uint8_t kind = in.byte();
  const std::uint8_t which = in.byte();
  const std::uint8_t paint = in.byte();

  model::Presentation deck = model::defaults::blank_presentation(model::theme::default_theme(), false, 120, 68);
  model::Slide slide;
  slide.layout_id = deck.masters.front()->layouts.front().id;
  model::Shape shape;
  shape.id = 2;
  const double x = in.real(), y = in.real(), w = in.real(), h = in.real(), rot = in.real();
  shape.transform = model::Xfrm{{x, y}, {w, h}, rot, (kind & 0x40) != 0, (kind & 0x80) != 0};
  shape.geometry = model::Geom::Preset{kPresets[kind % 8], {}};
  switch (paint % 4) {
    case 0: shape.fill = model::Fill{model::Fill::NoFill{}}; break;
    case 1: shape.fill = model::Fill::solid(colour(paint)); break;
    case 2: {
      model::style::Gradient g;
      g.stops = {{colour(paint), 0}, {colour(paint + 1), 1}};
      shape.fill = g;
      break;
    }
    default: break;  // no fill of its own
  }
  if (paint & 0x04) {
    shape.line = model::Line{};
    shape.line->width = double(paint >> 4);
    shape.line->fill = model::Fill::solid(colour(paint + 2));
  }
  const double stretch = in.real();

  model::Effects fx;
  if (which & 0x01) fx.outer_shadow = shadow(in, which, false);
  if (which & 0x02) fx.glow = model::style::Glow{colour(which + 1), in.real()};
  if (which & 0x04) {
    model::style::Reflection r;
    r.blur = in.real();
    r.start_opacity = in.real();
    r.end_position = in.real();
    r.distance = in.real();
    fx.reflection = r;
  }
  if (which & 0x08) fx.soft_edge = in.real();
  if (which & 0x10) fx.inner_shadow = shadow(in, which + 3, true);
  if (which & 0x20) fx.fill_overlay = model::style::FillOverlay{model::Fill::solid(colour(which)), "mult"};
  shape.effects = fx;

  if (paint & 0x08) {
    // A group whose child frame is `stretch` times its box: the child's
    // line is drawn in the group's space.
    model::Shape group;
    group.id = 1;
    group.transform = model::Xfrm{{10, 10}, {100, 50}};
    group.kind = model::ShapeKind::Group{{shape}, model::Xfrm{{0, 0}, {100 * stretch, 50}}};
    slide.shapes.push_back(std::move(group));
  } else {
    slide.shapes.push_back(std::move(shape));
  }
  deck.slides.emplace_back(std::move(slide));

  sheetloom_render::RenderOptions options;
  options.scale = kScales[(kind >> 3) % 4];
  const auto image = sheetloom_render::render_slide(deck, 0, options);
  if (image.pixels.size() != std::size_t(image.width) * image.height * 4) {
    std::fprintf(stderr, "picture of %u x %u has %zu bytes\n", image.width, image.height, image.pixels.size());
    std::abort();
  }
  return 0;
}
