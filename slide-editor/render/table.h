// Tables of graphic frames: the grid with merged cells, rows grown to fit
// their text, the look of every cell from the table style (or a built-in
// approximation of it), and the drawing of backgrounds, borders and text.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "geom/path.h"
#include "model/presentation.h"
#include "model/resolve.h"
#include "raster/context.h"
#include "render/fields.h"

namespace sheetloom_render::table {

// Rows never grow past this height (points) to fit their text, and cells at
// least this high are never skipped as off the canvas.
inline constexpr double kMaxGrownRow = 20'000;

// The insets of a cell without margins of its own, in points.
inline constexpr double kInsetLeftRight = 7.2;
inline constexpr double kInsetTopBottom = 3.6;

// A cell's rectangle in the table's own space (points, origin at the
// table's top-left corner), with the grid position of its top-left corner.
struct CellRect {
  std::size_t row = 0;
  std::size_t column = 0;
  sheetloom_geom::Rect rect;
  friend bool operator==(const CellRect&, const CellRect&) = default;
};

struct Border {
  sheetloom_model::Rgba color;
  double width = 0;  // points
  friend bool operator==(const Border&, const Border&) = default;
};

// How the table style paints one cell.
struct CellLook {
  std::optional<sheetloom_model::Fill> fill;
  std::optional<sheetloom_model::Rgba> placeholder;  // stands for phClr in `fill`
  std::optional<sheetloom_model::Rgba> background;   // used when there is no fill
  std::optional<sheetloom_model::Rgba> text_color;
  bool bold = false;
  std::optional<Border> all_edges;  // for every edge without its own
  std::optional<Border> left;
  std::optional<Border> right;
  std::optional<Border> top;
  std::optional<Border> bottom;
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// Every row's height after growing to fit the text of its single-row,
// horizontal cells, at most kMaxGrownRow (declared heights above it stay).
// Null fields read as the text library's NoFields.
std::vector<double> row_heights(const sheetloom_model::resolve::Ctx& resolve, const sheetloom_model::table::Table& table,
                                const sheetloom_text::Fields* fields);

// The rectangles of the cells that are not covered by a merge, row by row;
// spans are clamped to the grid. Rows beyond `heights` have no height.
std::vector<CellRect> cell_rects(const sheetloom_model::table::Table& table, std::span<const double> heights);

// The look of the cell at (row, column): from the presentation's table style
// whose id matches the table's (ignoring ASCII case), else from the
// built-in look the style id names. Empty outside the table.
CellLook look(const sheetloom_model::resolve::Ctx& resolve, const sheetloom_model::table::Table& table,
              std::size_t row, std::size_t column);

// A fill with the colour that stands for phClr in it.
struct StyledFill {
  sheetloom_model::Fill fill;
  std::optional<sheetloom_model::Rgba> placeholder;
  friend bool operator==(const StyledFill&, const StyledFill&) = default;
};

// The table background of the presentation's style that the table names;
// none for a built-in look or a style without one.
std::optional<StyledFill> style_background(const sheetloom_model::resolve::Ctx& resolve,
                                           const sheetloom_model::table::Table& table);

// The text body laid out for `cell` at (row, column): its own body with the
// cell's insets, anchor and text direction, and the look's text colour and
// bold on the runs that do not set them.
sheetloom_model::text::TextBody cell_body(const sheetloom_model::resolve::Ctx& resolve,
                                          const sheetloom_model::table::Table& table, std::size_t row,
                                          std::size_t column, const sheetloom_model::table::Cell& cell);

// The default shape holding `body`, in which a cell's text is laid out:
// the text library reads the body's insets, anchor and direction from the
// shape.
sheetloom_model::Shape text_shape(sheetloom_model::text::TextBody body);

// Draws `table` under `transform` (table space to canvas pixels): the
// backgrounds, cell fills, diagonals, edges and text. Returns the union of
// the cell rectangles, none for a table without cells. `editing` lays out
// empty cells too and shows the bullets of their empty paragraphs. The
// frame's w × h does not size the table: its grid and rows do.
std::optional<sheetloom_geom::Rect> draw(sheetloom_raster::Context& context,
                                         const sheetloom_model::Presentation& presentation,
                                         const sheetloom_model::resolve::Ctx& resolve,
                                         const sheetloom_model::table::Table& table,
                                         const sheetloom_geom::Affine& transform, const SlideFields& fields,
                                         bool editing, double w, double h);

}  // namespace sheetloom_render::table
