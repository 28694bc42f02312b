// The table a graphic frame carries: column widths, rows of cells with their
// text, fills, borders, spans and merges, and the table style that paints it
// with the style options; and the table style definitions a presentation
// brings, with the built-in style catalogue. Lengths are points.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/handles.h"
#include "model/one_of.h"
#include "model/style.h"
#include "model/text.h"

namespace sheetloom_model::table {

using style::ColorRef;
using style::Fill;
using text::TextAnchor;
using text::TextBody;
using text::TextDir;

struct CellMargins {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
  friend bool operator==(const CellMargins&, const CellMargins&) = default;
};

struct Cell {
  TextBody text;
  std::optional<CellMargins> margins;  // absent: the renderer's defaults
  // Borders and the fill are kept out of line: most cells take them from the
  // table style, and six lines inline made a cell of five kilobytes.
  OptionalBox<style::Line> border_left;
  OptionalBox<style::Line> border_right;
  OptionalBox<style::Line> border_top;
  OptionalBox<style::Line> border_bottom;
  OptionalBox<style::Line> border_diagonal_down;  // top left to bottom right
  OptionalBox<style::Line> border_diagonal_up;    // bottom left to top right
  OptionalBox<Fill> fill;
  std::uint32_t grid_span = 1;  // columns covered, at least 1
  std::uint32_t row_span = 1;   // rows covered, at least 1
  bool h_merge = false;         // covered by a cell to its left
  bool v_merge = false;         // covered by a cell above
  std::optional<TextAnchor> anchor;
  std::optional<TextDir> direction;

  // A cell of one paragraph per line of the text (one empty paragraph for
  // an empty text), nothing else set.
  static Cell with_text(std::string_view text);
  // The bytes the set out-of-line members hold beside the record itself.
  std::size_t out_of_line_bytes() const;

  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Row {
  std::vector<Cell> cells;  // one per grid column after normalize
  double height = 0;        // as the file gives it; 0 when it gives none
  friend bool operator==(const Row&, const Row&) = default;
};

// The parts of the table style a table switches on.
struct StyleOptions {
  bool first_row = true;
  bool first_column = false;
  bool last_row = false;
  bool last_column = false;
  bool banded_rows = true;
  bool banded_columns = false;
  friend bool operator==(const StyleOptions&, const StyleOptions&) = default;
};

struct Table {
  OptionalBox<Fill> fill;  // the table background, out of line as a cell's
  std::vector<double> grid;  // column widths
  std::vector<Row> rows;
  // A built-in style key ("medium2-accent1") or the id of a style the
  // presentation defines.
  std::string style_id = "medium2-accent1";
  StyleOptions options;

  // Makes every row exactly as wide as the grid (cells added as empty text
  // cells or dropped) and raises spans of 0 to 1. The grid never changes.
  void normalize();

  friend bool operator==(const Table&, const Table&) = default;
};

// A reference into the theme's style lists whose colour replaces the
// style's placeholder colour.
struct ThemeStyleRef {
  std::uint32_t index = 0;
  std::optional<ColorRef> color;
  friend bool operator==(const ThemeStyleRef&, const ThemeStyleRef&) = default;
};

namespace border_kinds {
struct Line {
  style::Line line;
  friend bool operator==(const Line&, const Line&) = default;
};
using Ref = ThemeStyleRef;  // into the theme's line styles
}  // namespace border_kinds

struct TableBorder : OneOf<border_kinds::Line, border_kinds::Ref> {
  using Line = border_kinds::Line;
  using Ref = border_kinds::Ref;
  using OneOf::OneOf;
};

enum class TablePartValue : std::uint8_t {
  WholeTable,
  BandRow1,
  BandRow2,
  BandColumn1,
  BandColumn2,
  LastColumn,
  FirstColumn,
  LastRow,
  FirstRow,
  SouthEastCell,
  SouthWestCell,
  NorthEastCell,
  NorthWestCell,
};

struct TablePart : EnumOf<TablePartValue> {
  using enum TablePartValue;
  using EnumOf::EnumOf;
  // "wholeTbl", "band1H", "band2H", "band1V", "band2V", "lastCol",
  // "firstCol", "lastRow", "firstRow", "seCell", "swCell", "neCell",
  // "nwCell", compared exactly; anything else gives nothing.
  static std::optional<TablePart> from_xml(std::string_view element_name);
};

enum class BorderSide : std::uint8_t { Left, Right, Top, Bottom, InsideH, InsideV };

// The look of one part of a table style; absent means the part does not say.
struct TablePartStyle {
  // The fill and borders are kept out of line, as a cell's are: a part sets
  // few of them, and all six borders inline made a part of five kilobytes,
  // a deck's style list a megabyte to fault in and free on every import.
  OptionalBox<Fill> fill;
  std::optional<ThemeStyleRef> fill_ref;              // into the theme's fill styles
  std::array<OptionalBox<TableBorder>, 6> borders;  // by BorderSide
  std::optional<ColorRef> text_color;
  std::optional<bool> bold;
  std::optional<bool> italic;

  OptionalBox<TableBorder>& border(BorderSide side) { return borders[static_cast<std::size_t>(side)]; }
  const OptionalBox<TableBorder>& border(BorderSide side) const { return borders[static_cast<std::size_t>(side)]; }
  // The bytes the set out-of-line members hold beside the record itself.
  std::size_t out_of_line_bytes() const;

  friend bool operator==(const TablePartStyle&, const TablePartStyle&) = default;
};

// A table style the presentation defines.
struct TableStyleDef {
  std::string id;  // upper case, "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"
  std::string name;
  std::optional<TablePartStyle> background;                 // its fill and fill reference only
  std::vector<std::pair<TablePart, TablePartStyle>> parts;  // file order; a part may repeat
  std::string kept_xml;                                     // the style element as a standalone fragment

  // The style of the first entry for that part; null when there is none.
  const TablePartStyle* part(TablePart part) const;

  friend bool operator==(const TableStyleDef&, const TableStyleDef&) = default;
};

// The built-in table styles by key and display name: "none", "grid", then
// for each of five families its tx1 style and six accent styles (37 in all).
std::vector<std::pair<std::string, std::string>> table_styles();

}  // namespace sheetloom_model::table
