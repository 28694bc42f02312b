// A shape's text: laid out in its text rectangle (kept at its font size in
// a stretched group), counted into the drawn reach, drawn straight or
// along its warp; and, in the editor's preview, the prompt of an empty
// placeholder and the bullets of empty paragraphs being edited.
#include <algorithm>
#include <cmath>

#include "geom/warp.h"
#include "render/outline.h"
#include "render/prompt.h"
#include "render/renderer.h"
#include "render/text_draw.h"
#include "render/transform.h"

namespace sheetloom_render {

namespace model = sheetloom_model;
namespace resolve = sheetloom_model::resolve;
namespace raster = sheetloom_raster;

std::optional<std::string_view> prompt_text(model::PhType type) {
  using T = model::PhType;
  switch (type.value) {
    case T::Title:
    case T::CtrTitle:
      return "Click to add title";
    case T::SubTitle:
      return "Click to add subtitle";
    case T::Body:
    case T::Obj:
      return "Click to add text";
    case T::Chart:
      return "Click icon to add chart";
    case T::Tbl:
      return "Click icon to add table";
    case T::ClipArt:
    case T::Pic:
      return "Click icon to add picture";
    case T::Dgm:
      return "Click icon to add SmartArt graphic";
    case T::Media:
      return "Click icon to add media";
    case T::Dt:
    case T::Ftr:
    case T::SldNum:
    case T::Hdr:
    case T::SldImg:
      return std::nullopt;
  }
  // Reached only when the value matches none of the cases above.
  return std::nullopt;
}

// The layout's placeholder hides the master's: the master is consulted only when the layout has no
// match, even if the layout's own match carries no custom prompt. A custom prompt is returned with
// its own formatting in any context, while the built-in wording is for slides alone.
std::optional<model::text::TextBody> prompt_body(const resolve::Ctx& resolve, const model::Shape& shape) {
  if (!shape.placeholder) return std::nullopt;
  const resolve::Parents parents = resolve::parents(resolve, shape);
  const model::Shape* parent = parents.layout ? parents.layout : parents.master;
  if (parent && parent->placeholder && parent->placeholder->custom_prompt && parent->text &&
      !parent->text->is_empty()) {
    return *parent->text;
  }
  if (resolve.kind != resolve::CtxKind::Slide) return std::nullopt;
  const auto text = prompt_text(shape.placeholder->type);
  if (!text) return std::nullopt;
  model::text::TextBody body = model::text::TextBody::from_text(*text);
  using T = model::PhType;
  const T type = shape.placeholder->type;
  if (type == T::Chart || type == T::Tbl || type == T::Pic || type == T::Dgm || type == T::Media) {
    // The prompt of a placeholder that offers an icon sits centred under it.
    body.body.anchor = model::text::TextAnchor::Bottom;
    if (!body.paragraphs.empty()) {
      model::text::Paragraph& first = body.paragraphs.front();
      first.props.bullet = model::text::Bullet{model::text::Bullet::NoBullet{}};
      first.props.margin_left = 0;
      first.props.indent = 0;
      first.props.align = model::text::Align::Center;
      first.default_run.size = 14;
      first.end_run.size = 14;
      for (auto& run : first.runs) run.props.size = 14;
    }
  }
  return body;
}

// Moves the bullets of empty paragraphs into the ordinary runs, so it has to run before the layout
// is drawn. The list is cleared afterwards because its elements have been moved from.
void preview_empty_bullets(sheetloom_text::TextLayout& layout) {
  // Shown in light grey, fully opaque, as a hint rather than as content.
  for (auto& bullet : layout.empty_bullets) {
    bullet.color = model::Rgba::opaque(0xB3, 0xB3, 0xB3);
    bullet.fill_factor = 1.0;
    layout.runs.push_back(std::move(bullet));
  }
  layout.empty_bullets.clear();
}

void Renderer::track_text(const sheetloom_text::TextLayout& layout, const Affine& text, const Rect& box) {
  const Affine tx = text_transform(text, box, layout.rotation);
  for (const auto& line : layout.lines) {
    if (line.carets.empty()) continue;
    // The smallest and largest caret are searched for, so the extent does not depend on the carets
    // being in ascending order.
    const auto [lo, hi] = std::minmax_element(line.carets.begin(), line.carets.end());
    const double x0 = *lo, x1 = *hi;
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(line.top) || !std::isfinite(line.bottom)) continue;
    if (!(x1 > x0) || !(line.top < line.bottom)) continue;
    // Room for ink that leaves the line box, such as overhanging glyphs: a line from 10 to 30 has
    // g = 6 and is tracked from 4 to 36, with 6 more on the left and right too.
    const double g = 0.3 * (line.bottom - line.top);
    track(tx, {x0 - g, line.top - g, x1 + g, line.bottom + g});
  }
}

// Picks the box and the body first, then lays out, tracks and draws. Hidden text and empty bodies
// leave early, so neither adds to the drawn reach.
void Renderer::shape_text(raster::Context& context, const Frame& frame, const resolve::Ctx& resolve,
                          const model::Shape& shape, const sheetloom_geom::Geometry& geometry, const Affine& transform,
                          const ShapeAnimation& animation, unsigned depth, double w, double h) {
  if (!shape.text) return;
  const RenderOptions& options = frame.options;
  if (options.hide_text_of && *options.hide_text_of == shape.id) return;

  // Inside a stretched group the text keeps its font size: it is laid out
  // in the box as stretched and drawn without the stretch.
  Rect box = geometry.text;
  Affine text = transform;
  const auto [c, q] = line_space(transform, depth);
  // The lengths of the two columns of q are its stretch along x and y, whatever rotation it also
  // holds.
  const double qa = std::hypot(q.a, q.b);
  const double qd = std::hypot(q.c, q.d);
  const bool unit = std::fabs(qa - 1) <= 1e-9 && std::fabs(qd - 1) <= 1e-9;
  // With w = 100, h = 50 and a stretch of 2 by 1, the text is laid out in the box of a 200 by 50
  // shape and drawn through an extra scale of 0.5 by 1, so the box lands where it did but the
  // glyphs are not widened. A stretch that is near zero or not finite would break the division, so
  // such text keeps the plain box.
  if (depth > 0 && std::isfinite(qa) && std::isfinite(qd) && qa > 1e-9 && qd > 1e-9 && !unit && std::isfinite(w * qa) &&
      std::isfinite(h * qd)) {
    box = shape_geometry(shape, w * qa, h * qd).text;
    text = transform * Affine::scale(1 / qa, 1 / qd);
  }

  sheetloom_text::LayoutOptions layout_options;
  layout_options.box = box;
  layout_options.fields = &frame.fields;

  const model::text::TextBody* body = &*shape.text;
  model::text::TextBody edited;
  bool bullets = false;
  if (options.preview) {
    const bool editing = options.editing_shape && *options.editing_shape == shape.id;
    // An empty body that is not being edited shows at most its prompt, which is neither tracked
    // nor warped and gets no paragraph animation. While it is being edited the prompt gives way to
    // the real, still empty body.
    if (body->is_empty() && !editing) {
      if (const auto prompt = prompt_body(resolve, shape)) {
        sheetloom_text::LayoutOptions grey = layout_options;
        grey.color_override = model::Rgba::opaque(89, 89, 89);
        const auto layout = sheetloom_text::layout(resolve, shape, *prompt, grey);
        draw_layout_with(context, layout, box, text, {});
      }
      return;
    }
    if (editing) {
      bullets = true;
      // A body without paragraphs would give the layout no line to work on, so one blank paragraph
      // is added to a copy; the shape itself is const. The copy is declared outside this block
      // because `body` points to it until the layout is done.
      if (body->paragraphs.empty()) {
        edited = *body;
        edited.paragraphs.emplace_back();
        body = &edited;
      }
    }
  } else if (body->is_empty()) {
    return;
  }

  auto layout = sheetloom_text::layout(resolve, shape, *body, layout_options);
  if (bullets) preview_empty_bullets(layout);
  track_text(layout, text, box);

  const model::text::BodyProps props = resolve::body(resolve, shape);
  std::optional<sheetloom_geom::warp::Warp> bend;
  // Only unrotated layouts are bent. Rotated text, and a warp that yields no result, take the
  // straight path below.
  if (props.warp && layout.rotation == 0) bend = sheetloom_geom::warp::warp(*props.warp, props.warp_adjust, box);
  if (bend)
    warp::draw(context, layout, box, text, animation.paragraphs, *bend);
  else
    draw_layout_with(context, layout, box, text, animation.paragraphs);
}

}  // namespace sheetloom_render
