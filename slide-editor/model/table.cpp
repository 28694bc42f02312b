/*
 * Turns text into cells, squares a table's rows to its grid, looks up style parts and lists the
 * built-in styles. Cell text goes through TextBody::from_text, also for the cells normalize adds.
 * An XML part name becomes a TablePart in from_xml, the value TableStyleDef::part searches by.
 */
#include "model/table.h"

#include <algorithm>

namespace sheetloom_model::table {

Cell Cell::with_text(std::string_view text) {
  Cell cell;
  cell.text = TextBody::from_text(text);
  return cell;
}

std::size_t Cell::out_of_line_bytes() const {
  return border_left.out_of_line_bytes() + border_right.out_of_line_bytes() + border_top.out_of_line_bytes() +
         border_bottom.out_of_line_bytes() + border_diagonal_down.out_of_line_bytes() +
         border_diagonal_up.out_of_line_bytes() + fill.out_of_line_bytes();
}

std::size_t TablePartStyle::out_of_line_bytes() const {
  std::size_t bytes = fill.out_of_line_bytes();
  for (const auto& border : borders) bytes += border.out_of_line_bytes();
  return bytes;
}

void Table::normalize() {
  for (Row& row : rows) {
    // Cells come and go at the row's end: with three grid columns, a row of five loses its last
    // two and a row of one gains two. An empty grid empties every row.
    row.cells.resize(grid.size(), Cell::with_text(""));
    for (Cell& cell : row.cells) {
      // Merge flags stay as they are, and a span may still reach past the grid.
      cell.grid_span = std::max(cell.grid_span, 1u);
      cell.row_span = std::max(cell.row_span, 1u);
    }
  }
}

std::optional<TablePart> TablePart::from_xml(std::string_view element_name) {
  // Keep the order of TablePartValue: position alone ties a name to its value, and lastCol
  // precedes firstCol in both.
  static constexpr std::array<std::string_view, 13> kNames = {"wholeTbl", "band1H",   "band2H",  "band1V",   "band2V",
                                                              "lastCol",  "firstCol", "lastRow", "firstRow", "seCell",
                                                              "swCell",   "neCell",   "nwCell"};
  return find_xml_name<TablePartValue>(kNames, element_name);
}

const TablePartStyle* TableStyleDef::part(TablePart wanted) const {
  const auto it = std::ranges::find_if(parts, [wanted](const auto& entry) { return entry.first == wanted; });
  // The pointer leads into parts, so it holds only until that vector changes.
  return it == parts.end() ? nullptr : &it->second;
}

std::vector<std::pair<std::string, std::string>> table_styles() {
  std::vector<std::pair<std::string, std::string>> styles = {{"none", "No Style, No Grid"},
                                                             {"grid", "No Style, Table Grid"}};
  constexpr std::pair<std::string_view, std::string_view> kFamilies[] = {{"light1", "Light Style 1"},
                                                                         {"light2", "Light Style 2"},
                                                                         {"medium2", "Medium Style 2"},
                                                                         {"medium4", "Medium Style 4"},
                                                                         {"dark1", "Dark Style 1"}};
  for (const auto& [key, name] : kFamilies) {
    styles.emplace_back(std::string(key) + "-tx1", std::string(name));
    for (int n = 1; n <= 6; ++n) {
      const std::string accent = std::to_string(n);
      // For medium2 and 1 this gives medium2-accent1, the default of Table::style_id, so the two
      // spellings must agree.
      styles.emplace_back(std::string(key) + "-accent" + accent, std::string(name) + " - Accent " + accent);
    }
  }
  return styles;
}

}  // namespace sheetloom_model::table
