// The table's grid: the rectangles of its cells with spans and merges, the
// rows grown to fit their text, and the text body each cell lays out.
#include <algorithm>
#include <cmath>

#include "render/table.h"
#include "text/layout.h"

namespace sheetloom_render::table {
namespace {

namespace model = sheetloom_model;
using model::table::Cell;
using model::table::Table;
using sheetloom_geom::Rect;

// A length from the file that is not finite counts as 0, so that one bad
// value cannot make every later edge infinite.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// Running sums from 0: n + 1 edges for n lengths.
std::vector<double> edges(std::span<const double> lengths) {
  // Lengths 10, NaN and 5 give 0, 10, 10 and 15, so item i runs from out[i] to out[i + 1]. The
  // extra last element makes the one-past-the-end index from span_end a valid subscript.
  std::vector<double> out(lengths.size() + 1, 0.0);
  for (std::size_t i = 0; i < lengths.size(); ++i) out[i + 1] = out[i] + finite_or_zero(lengths[i]);
  return out;
}

bool covered(const Cell& cell) { return cell.h_merge || cell.v_merge; }

bool horizontal(const Cell& cell) { return !cell.direction || *cell.direction == model::text::TextDir::Horz; }

// The index one past the last of `span` items from `first`, within `count`.
std::size_t span_end(std::size_t first, std::uint32_t span, std::size_t count) {
  // A span of 0 counts as 1. With first 2, span 5 and count 4 the result is 2 + min(5, 2) = 4. The
  // inner min keeps the unsigned subtraction from wrapping when first lies past count.
  const std::size_t n = std::max<std::uint32_t>(span, 1);
  return first + std::min(n, count - std::min(first, count));
}

}  // namespace

// Measures the same cell_body that drawing lays out, so insets, text colour and bold agree between
// the two. Rows start at their declared height and only grow from there.
std::vector<double> row_heights(const model::resolve::Ctx& resolve, const Table& table,
                                const sheetloom_text::Fields* fields) {
  std::vector<double> heights;
  heights.reserve(table.rows.size());
  // A negative or non-finite declared height starts at 0; text can still grow such a row.
  for (const auto& row : table.rows) heights.push_back(std::max(finite_or_zero(row.height), 0.0));
  if (table.grid.empty()) return heights;

  const std::vector<double> columns = edges(table.grid);
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const auto& cells = table.rows[r].cells;
    const std::size_t count = std::min(cells.size(), table.grid.size());
    for (std::size_t c = 0; c < count; ++c) {
      const Cell& cell = cells[c];
      // Text that spans several rows or is turned does not decide the height of any one row, so
      // these cells are not measured.
      if (covered(cell) || cell.row_span >= 2 || !horizontal(cell)) continue;
      const double width = columns[span_end(c, cell.grid_span, table.grid.size())] - columns[c];
      // The height is the row's height so far, including growth from cells to the left, and at
      // least 1 so that the box is never flat.
      const Rect box{0, 0, width, std::max(heights[r], 1.0)};
      const model::Shape shape = text_shape(cell_body(resolve, table, r, c, cell));
      const double needed = sheetloom_text::fit_height(resolve, shape, *shape.text, box, fields);
      // The cap applies to the needed height before the comparison: text needing 30,000 in a row
      // of 50 gives 20,000, while a declared 25,000 stays 25,000.
      if (std::isfinite(needed)) heights[r] = std::max(heights[r], std::min(needed, kMaxGrownRow));
    }
  }
  return heights;
}

std::vector<CellRect> cell_rects(const Table& table, std::span<const double> heights) {
  const std::vector<double> columns = edges(table.grid);
  const std::vector<double> rows = edges(heights);
  // Rows without an entry in `heights` yield no rectangles, and row spans stop at this count,
  // which keeps r1 inside `rows`.
  const std::size_t row_count = std::min(table.rows.size(), heights.size());
  std::vector<CellRect> out;
  for (std::size_t r = 0; r < row_count; ++r) {
    const auto& cells = table.rows[r].cells;
    const std::size_t count = std::min(cells.size(), table.grid.size());
    for (std::size_t c = 0; c < count; ++c) {
      const Cell& cell = cells[c];
      if (covered(cell)) continue;
      const std::size_t c1 = span_end(c, cell.grid_span, table.grid.size());
      const std::size_t r1 = span_end(r, cell.row_span, row_count);
      // In a grid of 100, 50 and 50, a cell at column 1 spanning two columns runs from x 100 to
      // 200.
      out.push_back({r, c, Rect{columns[c], rows[r], columns[c1], rows[r1]}});
    }
  }
  return out;
}

model::Shape text_shape(model::text::TextBody body) {
  model::Shape shape;
  shape.text = std::move(body);
  return shape;
}

model::text::TextBody cell_body(const model::resolve::Ctx& resolve, const Table& table, std::size_t row,
                                std::size_t column, const Cell& cell) {
  // Works on a copy, so the style's colour and bold never reach the table's own text.
  model::text::TextBody body = cell.text;
  auto& props = body.body;
  // Cell margins replace all four insets together; insets already in the body are overwritten in
  // either case.
  if (cell.margins) {
    props.inset_left = cell.margins->left;
    props.inset_top = cell.margins->top;
    props.inset_right = cell.margins->right;
    props.inset_bottom = cell.margins->bottom;
  } else {
    props.inset_left = kInsetLeftRight;
    props.inset_top = kInsetTopBottom;
    props.inset_right = kInsetLeftRight;
    props.inset_bottom = kInsetTopBottom;
  }
  props.anchor = cell.anchor.value_or(model::text::TextAnchor::Top);
  if (cell.direction) props.direction = *cell.direction;

  const CellLook cell_look = look(resolve, table, row, column);
  for (auto& paragraph : body.paragraphs) {
    for (auto& run : paragraph.runs) {
      if (cell_look.text_color && !run.props.fill) {
        run.props.fill = model::Fill::solid(model::ColorRef::rgb(*cell_look.text_color));
      }
      if (cell_look.bold && !run.props.bold) run.props.bold = true;
    }
  }
  return body;
}

}  // namespace sheetloom_render::table
