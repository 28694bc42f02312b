// The look of a table cell: the parts of the presentation's table style
// that apply to it, laid over each other in a fixed order, or, when the
// presentation does not hold the style, a built-in look derived from the
// style's name (family and accent).
#include <algorithm>
#include <array>
#include <string_view>

#include "render/table.h"

namespace sheetloom_render::table {
namespace {

namespace model = sheetloom_model;
using model::Rgba;
using model::SchemeSlot;
using sheetloom_color::SchemeSlotValue;
using model::table::BorderSide;
using model::table::Cell;
using model::table::Table;
using model::table::TablePart;
using model::table::TablePartStyle;
using model::table::TableStyleDef;

constexpr Rgba kBlack = Rgba::opaque(0, 0, 0);
constexpr Rgba kWhite = Rgba::opaque(255, 255, 255);

// Only A to Z are folded, so other bytes must match exactly, and strings of different length are
// unequal.
bool same_ascii(std::string_view a, std::string_view b) {
  const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The pointer refers into the presentation and lives no longer than its table_styles. The first
// matching id wins; null sends look() to the built-in looks.
const TableStyleDef* find_style(const model::resolve::Ctx& resolve, std::string_view id) {
  if (!resolve.presentation) return nullptr;
  for (const auto& style : resolve.presentation->table_styles)
    if (same_ascii(style.id, id)) return &style;
  return nullptr;
}

// Null without a master; callers then fall back to a default width or a plain solid fill.
const model::FormatScheme* format_scheme(const model::resolve::Ctx& resolve) {
  return resolve.master ? &resolve.master->theme.format : nullptr;
}

// ---- The presentation's style -------------------------------------------------

// Rows r0..r1 and columns c0..c1, both ends included.
struct Extent {
  std::size_t r0, r1, c0, c1;
};

// Reduces a line to one colour and a width, 0.75 when it gives none. A gradient is represented by
// its first stop; a line without a solid or gradient fill leaves the default colour.
Border line_border(const model::resolve::Ctx& resolve, const model::Line& line) {
  Border border{Rgba{}, line.width.value_or(0.75)};
  if (line.fill) {
    if (const auto* solid = line.fill->get_if<model::Fill::Solid>()) {
      border.color = resolve.color(solid->color);
    } else if (const auto* gradient = line.fill->get_if<model::Fill::Gradient>()) {
      if (!gradient->stops.empty()) border.color = resolve.color(gradient->stops.front().color);
    }
  }
  return border;
}

// A border is either a line of its own or a reference into the theme's line list. The reference is
// dereferenced unchecked, so TableBorder must hold one of these two.
Border border_of(const model::resolve::Ctx& resolve, const model::table::TableBorder& given) {
  if (const auto* line = given.get_if<model::table::TableBorder::Line>()) return line_border(resolve, line->line);
  const auto& ref = *given.get_if<model::table::TableBorder::Ref>();
  // Index 0 means no line. The border is still set, with width 0, so it replaces one from an
  // earlier part, and the drawing code skips it because its width is not above 0.
  if (ref.index == 0) return Border{Rgba{}, 0};
  const model::FormatScheme* scheme = format_scheme(resolve);
  // Indices count from 1, so index 2 reads lines[1]. An index past the list, or no theme, leaves
  // `style` null and the width at 0.75.
  const model::Line* style = scheme && ref.index <= scheme->lines.size() ? &scheme->lines[ref.index - 1] : nullptr;
  Border border{Rgba{}, style && style->width ? *style->width : 0.75};
  // A reference without a colour keeps the theme line's own colour.
  if (ref.color)
    border.color = resolve.color(*ref.color);
  else if (style)
    border.color = line_border(resolve, *style).color;
  return border;
}

// A part's (or the table background's) fill: through its reference when
// that carries a colour, else its own fill; unchanged when it gives none.
void part_fill(const model::resolve::Ctx& resolve, const TablePartStyle& part, CellLook& look) {
  // A reference without a colour is passed over here, and the part's own fill is tried instead.
  if (part.fill_ref && part.fill_ref->color) {
    const auto& ref = *part.fill_ref;
    const model::FormatScheme* scheme = format_scheme(resolve);
    const Rgba color = resolve.color(*ref.color);
    // Index 0 removes the fill that earlier parts put on the cell, which differs from giving none
    // and leaving it in place.
    if (ref.index == 0) {
      look.fill.reset();
      look.placeholder.reset();
    } else if (scheme && ref.index <= scheme->fills.size()) {
      // The theme fill is kept unresolved together with the colour that replaces phClr when it is
      // painted.
      look.fill = scheme->fills[ref.index - 1];
      look.placeholder = color;
    } else {
      // Without a theme entry for the index, the reference's colour is used as a plain solid fill.
      look.fill = model::Fill::solid(model::ColorRef::rgb(color));
      look.placeholder.reset();
    }
    return;
  }
  if (!part.fill) return;
  look.fill = *part.fill;
  // An earlier part may have left its colour here; it must not be paired with this part's fill.
  look.placeholder.reset();
}

// Lays one part over what earlier parts left in `look`: values the part gives replace the old
// ones, the rest stay. A part can also switch bold off again, since its value is copied whether
// true or false.
void apply_part(const model::resolve::Ctx& resolve, const TablePartStyle& part, const Extent& extent,
                const Extent& cell, CellLook& look) {
  part_fill(resolve, part, look);
  if (part.text_color) look.text_color = resolve.color(*part.text_color);
  if (part.bold) look.bold = *part.bold;

  // An edge on the part's boundary takes the part's outer border of that
  // side; an edge inside the part takes its inside border.
  const auto edge = [&](std::optional<Border>& into, bool outer, BorderSide side, BorderSide inside) {
    // When the part has no border for this side, the one from an earlier part is kept.
    const auto& given = part.border(outer ? side : inside);
    if (given) into = border_of(resolve, *given);
  };
  // For the whole table with three columns, a cell in column 0 takes Left on its left and InsideV
  // on its right. A cell merged over columns 1 and 2 ends on the extent's last column, so its
  // right edge takes Right.
  edge(look.left, cell.c0 == extent.c0, BorderSide::Left, BorderSide::InsideV);
  edge(look.right, cell.c1 == extent.c1, BorderSide::Right, BorderSide::InsideV);
  edge(look.top, cell.r0 == extent.r0, BorderSide::Top, BorderSide::InsideH);
  edge(look.bottom, cell.r1 == extent.r1, BorderSide::Bottom, BorderSide::InsideH);
}

// Needs a row and column inside the table and a non-empty grid, which look() checks first;
// otherwise the subtractions of 1 below would wrap.
CellLook style_look(const model::resolve::Ctx& resolve, const TableStyleDef& style, const Table& table,
                    std::size_t row, std::size_t column) {
  const Cell& cell = table.rows[row].cells[column];
  const std::size_t last_row = table.rows.size() - 1;
  const std::size_t last_column = table.grid.size() - 1;
  // A span of 0 counts as 1, and spans stop at the table's end: row 1 with a span of 3 in a
  // three-row table covers rows 1 to 2.
  const Extent at{row, std::min<std::size_t>(row + std::max(cell.row_span, 1u) - 1, last_row), column,
                  std::min<std::size_t>(column + std::max(cell.grid_span, 1u) - 1, last_column)};
  const auto& o = table.options;
  // The first row and column are tested with the start of the cell's span, the last ones with its
  // end, so a merged cell reaching the bottom counts as last row. In a table of one row, that row
  // can be the first but never the last.
  const bool first_row = o.first_row && at.r0 == 0;
  const bool last_row_cell = o.last_row && table.rows.size() > 1 && at.r1 == last_row;
  const bool first_col = o.first_column && at.c0 == 0;
  const bool last_col = o.last_column && table.grid.size() > 1 && at.c1 == last_column;
  // Bands count from the first row (column) after the header one.
  const std::ptrdiff_t row_band = std::ptrdiff_t(at.r0) - (o.first_row ? 1 : 0);
  const std::ptrdiff_t col_band = std::ptrdiff_t(at.c0) - (o.first_column ? 1 : 0);
  // With a header row, row 1 has band 0 and takes BandRow1, row 2 takes BandRow2. The header
  // itself has band -1, which is why the band is signed, and it is excluded here along with the
  // last row.
  const bool row_banded = o.banded_rows && !first_row && !last_row_cell;
  const bool col_banded = o.banded_columns && !first_col && !last_col;

  const Extent all{0, last_row, 0, last_column};
  struct Step {
    TablePart part;
    bool applies;
    Extent extent;
  };
  // The order is the precedence, since later steps overwrite earlier ones: column bands beat row
  // bands, the first row beats the first column, and corner cells beat both. The extent decides
  // which borders count as outer: a row band covers just the cell's own rows, so its top and
  // bottom are outer edges while inner verticals use InsideV. For a corner all four edges are
  // outer.
  const std::array<Step, 13> steps{{
      {TablePart::WholeTable, true, all},
      {TablePart::BandRow1, row_banded && row_band % 2 == 0, {at.r0, at.r1, 0, last_column}},
      {TablePart::BandRow2, row_banded && row_band % 2 != 0, {at.r0, at.r1, 0, last_column}},
      {TablePart::BandColumn1, col_banded && col_band % 2 == 0, {0, last_row, at.c0, at.c1}},
      {TablePart::BandColumn2, col_banded && col_band % 2 != 0, {0, last_row, at.c0, at.c1}},
      {TablePart::LastColumn, last_col, {0, last_row, at.c0, last_column}},
      {TablePart::FirstColumn, first_col, {0, last_row, 0, at.c1}},
      {TablePart::LastRow, last_row_cell, {at.r0, last_row, 0, last_column}},
      {TablePart::FirstRow, first_row, {0, at.r1, 0, last_column}},
      {TablePart::SouthEastCell, last_row_cell && last_col, at},
      {TablePart::SouthWestCell, last_row_cell && first_col, at},
      {TablePart::NorthEastCell, first_row && last_col, at},
      {TablePart::NorthWestCell, first_row && first_col, at},
  }};
  CellLook look;
  for (const Step& step : steps) {
    if (!step.applies) continue;
    if (const TablePartStyle* part = style.part(step.part)) apply_part(resolve, *part, step.extent, at, look);
  }
  return look;
}

// ---- The built-in looks -------------------------------------------------------

Rgba transformed(Rgba color, sheetloom_color::TransformKind kind, std::int32_t value) {
  const model::ColorTransform transform{kind, value};
  return sheetloom_color::apply(color, std::span<const model::ColorTransform>(&transform, 1));
}
Rgba tinted(Rgba color, std::int32_t value) { return transformed(color, sheetloom_color::TransformKind::Tint, value); }
Rgba shaded(Rgba color, std::int32_t value) { return transformed(color, sheetloom_color::TransformKind::Shade, value); }

// The scheme slot named after the style id's last "-": "accent1" to
// "accent6" or "tx1"; accent1 for anything else.
SchemeSlotValue accent_slot(std::string_view id) {
  // An id ending in "-accent3" gives Accent1 + 2. This relies on the six accent slots being
  // consecutive in the enumeration. An id without a dash, or ending in "accent7", gives Accent1.
  const std::size_t dash = id.rfind('-');
  if (dash == std::string_view::npos) return SchemeSlotValue::Accent1;
  const std::string_view name = id.substr(dash + 1);
  if (name == "tx1") return SchemeSlotValue::Tx1;
  if (name.size() == 7 && name.starts_with("accent") && name[6] >= '1' && name[6] <= '6') {
    return static_cast<SchemeSlotValue>(static_cast<int>(SchemeSlotValue::Accent1) + (name[6] - '1'));
  }
  return SchemeSlotValue::Accent1;
}

// Sets only `background` and `all_edges`, never `fill` or single sides, so the drawing code takes
// its fallback branches. The family is the id up to its first dash, and an id without one is the
// family as a whole.
CellLook builtin_look(const model::resolve::Ctx& resolve, const Table& table, std::size_t row, std::size_t column) {
  const std::string_view id = table.style_id;
  const std::string_view family = id.substr(0, id.find('-'));
  const Rgba accent = resolve.color(model::ColorRef::scheme(SchemeSlot(accent_slot(id))));
  const Rgba text = resolve.color(model::ColorRef::scheme(SchemeSlot(SchemeSlotValue::Tx1)));

  // Only the cell's own row and column count here, not its spans.
  const auto& o = table.options;
  const bool h = o.first_row && row == 0;
  // Unlike in style_look, the only row of a table can be header and last row at once.
  const bool l = o.last_row && row + 1 == table.rows.size();
  const bool f = o.first_column && column == 0;
  const bool r = o.last_column && column + 1 == table.grid.size();
  // With a header row, row 1 becomes band 0 and row 2 band 1. Row 0 is not reduced, as the
  // unsigned index would wrap.
  const std::size_t band_index = row - (o.first_row && row > 0 ? 1 : 0);
  const bool b1 = o.banded_rows && !h && !l && band_index % 2 == 0;
  // Column bands count from column 0 even when the first column is marked, unlike in style_look.
  const bool v = o.banded_columns && column % 2 == 0;
  const bool edge = h || l || f || r;

  CellLook look;
  if (family == "none") return look;
  if (family == "grid") {
    look.all_edges = Border{text, 0.75};
  } else if (family == "dark1") {
    // Only the header has a background of its own here; the last row and first column differ by
    // bold, and the last row is left out of the row bands.
    look.background = h ? kBlack : shaded(accent, v || b1 ? 60000 : 75000);
    look.text_color = kWhite;
    look.bold = h || l || f;
    look.all_edges = Border{kWhite, 1.0};
  } else if (family == "light1") {
    // Cells outside a band keep no background, and only header cells get borders.
    if (v || b1) look.background = tinted(accent, 20000);
    look.bold = edge;
    if (h) look.all_edges = Border{accent, 1.0};
  } else if (family == "light2") {
    // This family ignores banding: cells below the header have borders but no background.
    if (h) {
      look.background = accent;
      look.text_color = kWhite;
    }
    look.bold = h || l || f;
    look.all_edges = Border{accent, 1.0};
  } else if (family == "medium4") {
    // The header shares the tint of the bands, so with banded rows it matches the first row below
    // it.
    look.background = tinted(accent, h || b1 || v ? 40000 : 20000);
    look.bold = edge;
    look.all_edges = Border{accent, 0.75};
  } else {
    // Any family not named above ends here, including ids that follow no family scheme. Marked
    // rows and columns take the full accent, ahead of any band.
    look.background = edge ? accent : tinted(accent, v || b1 ? 40000 : 20000);
    if (edge) look.text_color = kWhite;
    look.bold = edge;
    look.all_edges = Border{kWhite, 1.0};
  }
  return look;
}

}  // namespace

// Runs the background through part_fill on a scratch look, so references resolve just as they do
// for cells. A reference with index 0 leaves no fill and therefore gives none.
std::optional<StyledFill> style_background(const model::resolve::Ctx& resolve, const Table& table) {
  const TableStyleDef* style = find_style(resolve, table.style_id);
  if (!style || !style->background) return std::nullopt;
  CellLook look;
  part_fill(resolve, *style->background, look);
  if (!look.fill) return std::nullopt;
  return StyledFill{*look.fill, look.placeholder};
}

CellLook look(const model::resolve::Ctx& resolve, const Table& table, std::size_t row, std::size_t column) {
  // The row is checked before its cells are read. Cells beyond the grid's columns get an empty
  // look, as they have no rectangle either.
  if (row >= table.rows.size() || column >= table.grid.size() || column >= table.rows[row].cells.size()) return {};
  // A style found in the presentation is used alone: what it leaves unset is not filled in from a
  // built-in look.
  if (const TableStyleDef* style = find_style(resolve, table.style_id))
    return style_look(resolve, *style, table, row, column);
  return builtin_look(resolve, table, row, column);
}

}  // namespace sheetloom_render::table
