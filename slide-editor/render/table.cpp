// A table drawn onto the canvas: the table's backgrounds over its box, then
// cell by cell the fills, the diagonal lines, the four edges and the text.
// Shared edges are drawn by both cells; the later cell's line is on top.
#include <algorithm>
#include <cmath>

#include "render/paint.h"
#include "render/stroke.h"
#include "render/table.h"
#include "render/text_draw.h"

namespace sheetloom_render::table {
namespace {

namespace model = sheetloom_model;
namespace raster = sheetloom_raster;
using model::table::Cell;
using model::table::Table;
using sheetloom_geom::Affine;
using sheetloom_geom::Path;
using sheetloom_geom::Point;
using sheetloom_geom::Rect;

// Cells whose canvas box, grown by this many pixels, misses the canvas lay
// out no text: their glyphs cannot reach it.
constexpr double kTextReach = 64;
// The thinnest edge a style border is drawn with, in points.
constexpr double kThinnestEdge = 0.25;

struct Scene {
  raster::Context& context;
  const model::resolve::Ctx& resolve;
  const Table& table;
  const Affine& transform;
};

Path segment(Point a, Point b) {
  Path path;
  path.push({sheetloom_geom::Verb::move, {a}});
  path.push({sheetloom_geom::Verb::line, {b}});
  return path;
}

bool drawn_line(const model::OptionalBox<model::Line>& line) {
  return line && line->fill && !line->fill->is<model::Fill::NoFill>();
}

void fill_rect(const Scene& s, const model::Fill& fill, std::optional<model::Rgba> placeholder, const Rect& r) {
  paint::fill_path(s.context, s.resolve, fill, placeholder, rect_path(r), r, s.transform, sheetloom_geom::PathFill::norm,
                   1.0);
}

// The style's table background under the table's own.
void backgrounds(const Scene& s, const Rect& box) {
  if (const auto styled = style_background(s.resolve, s.table)) fill_rect(s, styled->fill, styled->placeholder, box);
  if (s.table.fill) fill_rect(s, *s.table.fill, std::nullopt, box);
}

void cell_fill(const Scene& s, const Cell& cell, const CellLook& look, const Rect& r) {
  if (cell.fill) {
    // An explicit "no fill" keeps the style's fill off this cell too.
    if (!cell.fill->is<model::Fill::NoFill>()) fill_rect(s, *cell.fill, std::nullopt, r);
  } else if (look.fill) {
    fill_rect(s, *look.fill, look.placeholder, r);
  } else if (look.background) {
    s.context.set_transform(s.transform);
    s.context.set_paint(color(*look.background));
    s.context.fill_path(rect_path(r));
  }
}

void own_line(const Scene& s, const model::Line& line, const Path& path, double least) {
  const double width = line.width ? std::max(*line.width, least) : 1.0;
  stroke(s.context, s.resolve, line, std::nullopt, path, nullptr, s.transform, width, 1.0);
}

void diagonals(const Scene& s, const Cell& cell, const Rect& r) {
  if (drawn_line(cell.border_diagonal_down)) own_line(s, *cell.border_diagonal_down, segment({r.x0, r.y0}, {r.x1, r.y1}), 0);
  if (drawn_line(cell.border_diagonal_up)) own_line(s, *cell.border_diagonal_up, segment({r.x0, r.y1}, {r.x1, r.y0}), 0);
}

// One side: the cell's own border when it has one (a border without paint
// hides the style's), else the look's border of that side or of all edges.
void edge(const Scene& s, const model::OptionalBox<model::Line>& own, const std::optional<Border>& side,
          const std::optional<Border>& all, const Path& path) {
  if (own) {
    if (drawn_line(own)) own_line(s, *own, path, kThinnestEdge);
    return;
  }
  const std::optional<Border>& border = side ? side : all;
  if (!border || border->color.a == 0 || !(border->width > 0)) return;
  s.context.set_transform(s.transform);
  s.context.set_paint(color(border->color));
  s.context.set_stroke(round_stroke(std::max(border->width, kThinnestEdge)));
  s.context.stroke_path(path);
}

void edges(const Scene& s, const Cell& cell, const CellLook& look, const Rect& r) {
  edge(s, cell.border_left, look.left, look.all_edges, segment({r.x0, r.y0}, {r.x0, r.y1}));
  edge(s, cell.border_right, look.right, look.all_edges, segment({r.x1, r.y0}, {r.x1, r.y1}));
  edge(s, cell.border_top, look.top, look.all_edges, segment({r.x0, r.y0}, {r.x1, r.y0}));
  edge(s, cell.border_bottom, look.bottom, look.all_edges, segment({r.x0, r.y1}, {r.x1, r.y1}));
}

// Whether the cell's box on the canvas, grown by kTextReach, misses the
// canvas; never when a corner is not finite.
bool off_canvas(const Scene& s, const Rect& r) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Point p : {Point{r.x0, r.y0}, Point{r.x1, r.y0}, Point{r.x0, r.y1}, Point{r.x1, r.y1}}) {
    const Point q = s.transform.apply(p);
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    x0 = std::min(x0, q.x);
    y0 = std::min(y0, q.y);
    x1 = std::max(x1, q.x);
    y1 = std::max(y1, q.y);
  }
  return x1 + kTextReach < 0 || y1 + kTextReach < 0 || x0 - kTextReach > s.context.width() ||
         y0 - kTextReach > s.context.height();
}

void text(const Scene& s, const CellRect& at, const Cell& cell, const sheetloom_text::Fields& fields, bool editing) {
  if (cell.text.is_empty() && !editing) return;
  const Rect& r = at.rect;
  const bool single = cell.row_span < 2 && (!cell.direction || *cell.direction == model::text::TextDir::Horz);
  if (single && r.y1 - r.y0 < kMaxGrownRow && off_canvas(s, r)) return;

  model::Shape shape = text_shape(cell_body(s.resolve, s.table, at.row, at.column, cell));
  if (editing && shape.text->paragraphs.empty()) shape.text->paragraphs.emplace_back();
  sheetloom_text::LayoutOptions options;
  options.box = r;
  options.fields = &fields;
  auto layout = sheetloom_text::layout(s.resolve, shape, *shape.text, options);
  if (editing) preview_empty_bullets(layout);
  draw_layout_with(s.context, layout, r, s.transform, {});
}

}  // namespace

std::optional<Rect> draw(raster::Context& context, const model::Presentation&, const model::resolve::Ctx& resolve,
                         const Table& table, const Affine& transform, const SlideFields& fields, bool editing, double,
                         double) {
  const std::vector<double> heights = row_heights(resolve, table, &fields);
  const std::vector<CellRect> cells = cell_rects(table, heights);
  std::optional<Rect> box;
  for (const CellRect& c : cells) include_box(box, c.rect);
  if (!box) return std::nullopt;

  const Scene s{context, resolve, table, transform};
  backgrounds(s, *box);
  std::vector<CellLook> looks;
  looks.reserve(cells.size());
  for (const CellRect& c : cells) looks.push_back(look(resolve, table, c.row, c.column));
  const auto cell_at = [&](const CellRect& c) -> const Cell& { return table.rows[c.row].cells[c.column]; };
  for (std::size_t i = 0; i < cells.size(); ++i) cell_fill(s, cell_at(cells[i]), looks[i], cells[i].rect);
  for (const CellRect& c : cells) diagonals(s, cell_at(c), c.rect);
  for (std::size_t i = 0; i < cells.size(); ++i) edges(s, cell_at(cells[i]), looks[i], cells[i].rect);
  for (const CellRect& c : cells) text(s, c, cell_at(c), fields, editing);
  return box;
}

}  // namespace sheetloom_render::table
