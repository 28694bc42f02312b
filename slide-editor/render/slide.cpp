// One slide on the canvas: the background, then the shapes of master,
// layout and slide in that order.
#include "render/paint.h"
#include "render/renderer.h"

namespace sheetloom_render {

namespace model = sheetloom_model;
namespace resolve = sheetloom_model::resolve;

Image Renderer::slide(const model::Presentation& presentation, const model::Slide& slide, std::size_t index,
                      const RenderOptions& options) {
  const bool filters = needs_filters(presentation, slide);
  const double w = presentation.slide_size.width, h = presentation.slide_size.height;
  Canvas canvas = Renderer::canvas(options, filters, w, h);
  const SlideFields fields(slide_number(presentation.first_slide_number, index), presentation.header_footer.footer,
                           options);
  const Frame frame{presentation, fields, options};
  // Without its layout a slide shows only the canvas.
  if (const auto context = resolve::Ctx::for_slide(presentation, slide)) {
    // The backdrop comes first both to lie underneath and to record the background that shapes
    // drawn later may fill with.
    backdrop(*canvas.context, frame, *context, slide, canvas.base);
    for (const auto& shape : slide.shapes) top_level(*canvas.context, frame, *context, shape, canvas.base);
  }
  return finish(*canvas.context, canvas.width, canvas.height);
}

// Draws one shape that is in no group, at depth 0. The base matrix serves as the line space for
// the duration of the call, and the previous one is put back afterwards, so one shape's setting
// does not leak into the next.
void Renderer::top_level(sheetloom_raster::Context& context, const Frame& frame, const resolve::Ctx& resolve,
                         const model::Shape& shape, const Affine& base) {
  const Affine previous = std::exchange(line_space_, base);
  shape_at(context, frame, resolve, shape, base, 0);
  line_space_ = previous;
}

void Renderer::paint_background(sheetloom_raster::Context& context, const Frame& frame, const resolve::Ctx& resolve,
                                const model::Slide& slide, const Affine& base) {
  // Resolved even when the background is not to be painted, since the result is stored at the end.
  auto [fill, placeholder] = resolve::background(resolve, &slide);
  if (!frame.options.no_background) {
    const double w = frame.presentation.slide_size.width, h = frame.presentation.slide_size.height;
    const Rect rect{0, 0, w, h};
    const sheetloom_geom::Path path = rect_path(rect);
    context.set_transform(base);
    // White goes down first, so a background that is translucent or paints nothing shows white and
    // not the bare canvas.
    context.set_paint(sheetloom_raster::Color{1, 1, 1, 1});
    context.fill_path(path);
    paint::fill_path(context, resolve, fill, placeholder, path, rect, base, sheetloom_geom::PathFill::norm, 1);
  }
  // Kept even when not painted: shapes that fill with the background show it.
  background_ = Background{std::move(fill), placeholder, base};
}

// The two flags reach differently far: the slide's own hides the shapes of both master and layout,
// while the layout's hides only those of the master. The background is painted before either is
// looked at, so it appears in every case.
void Renderer::backdrop(sheetloom_raster::Context& context, const Frame& frame, const resolve::Ctx& resolve,
                        const model::Slide& slide, const Affine& base) {
  paint_background(context, frame, resolve, slide, base);
  if (!slide.show_master_shapes || !resolve.master) return;
  const model::Presentation& presentation = frame.presentation;
  // Placeholders of master and layout only lend their properties to the
  // slide's shapes; they are never drawn themselves.
  if (!resolve.layout || resolve.layout->show_master_shapes) {
    // Master shapes resolve in the master's context and layout shapes in the layout's, not in the
    // slide's, so that their references are looked up from where they were defined.
    const auto master = resolve::Ctx::for_master(presentation, *resolve.master);
    for (const auto& shape : resolve.master->shapes) {
      if (!shape.placeholder) top_level(context, frame, master, shape, base);
    }
  }
  // Drawn after the master, so that layout shapes cover master shapes where they overlap.
  if (resolve.layout) {
    const auto layout = resolve::Ctx::for_layout(presentation, *resolve.master, *resolve.layout);
    for (const auto& shape : resolve.layout->shapes) {
      if (!shape.placeholder) top_level(context, frame, layout, shape, base);
    }
  }
}

}  // namespace sheetloom_render
