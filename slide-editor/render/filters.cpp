// Whether a slide will draw blur-type layers (shadows, glows, soft edges,
// reflections, overlays, bevels, text shadows and glows): such a slide is
// drawn by a single-threaded rasteriser context.
#include "model/resolve.h"
#include "render/render.h"

namespace sheetloom_render {
namespace {

namespace model = sheetloom_model;
namespace resolve = sheetloom_model::resolve;

bool blurs(const model::Effects& e) {
  return e.soft_edge || e.reflection || e.fill_overlay || e.outer_shadow || e.inner_shadow || e.glow ||
         e.bevel_preset;
}

// An outer text shadow or a glow with a radius; an inner shadow does not count.
bool run_blurs(const model::text::RunProps& props) {
  return props.outer_shadow || (props.glow && props.glow->radius > 0);
}

bool list_blurs(const model::text::ListStyle& list) {
  for (const auto& level : list.levels) {
    if (level && run_blurs(level->run)) return true;
  }
  return false;
}

bool text_blurs(const model::text::TextBody& body, const model::Master& master) {
  for (const auto& paragraph : body.paragraphs) {
    for (const auto& run : paragraph.runs) {
      if (run_blurs(run.props)) return true;
    }
    if (run_blurs(paragraph.end_run)) return true;
  }
  return list_blurs(body.list_style) || list_blurs(master.title_style) || list_blurs(master.body_style) ||
         list_blurs(master.other_style);
}

bool qualifies(const resolve::Ctx& context, const model::Shape& shape) {
  const auto effects = resolve::effects(context, shape);
  if (effects.value && blurs(*effects.value)) return true;
  return shape.text && context.master && text_blurs(*shape.text, *context.master);
}

bool any_qualifies(const resolve::Ctx& context, const std::vector<model::Shape>& shapes) {
  bool found = false;
  model::walk(shapes, [&](const model::Shape& shape, unsigned) {
    if (!found) found = qualifies(context, shape);
  });
  return found;
}

}  // namespace

bool needs_filters(const model::Presentation& presentation, const model::Slide& slide) {
  const auto context = resolve::Ctx::for_slide(presentation, slide);
  if (!context) return false;
  if (any_qualifies(*context, slide.shapes)) return true;
  // Master and layout shapes count whether the slide shows them or not.
  if (!context->master) return false;
  if (context->layout &&
      any_qualifies(resolve::Ctx::for_layout(presentation, *context->master, *context->layout),
                    context->layout->shapes)) {
    return true;
  }
  return any_qualifies(resolve::Ctx::for_master(presentation, *context->master), context->master->shapes);
}

}  // namespace sheetloom_render
