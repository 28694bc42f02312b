// Small tables and table styles built in code for the table tests.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fill_canvas.h"
#include "model/table.h"

namespace table_test {

namespace model = sheetloom_model;
using model::Rgba;
using model::table::BorderSide;
using model::table::Cell;
using model::table::Table;
using model::table::TablePart;
using model::table::TablePartStyle;
using sheetloom_geom::Rect;

constexpr Rgba kRed = Rgba::opaque(255, 0, 0);
constexpr Rgba kGreen = Rgba::opaque(0, 255, 0);
constexpr Rgba kBlue = Rgba::opaque(0, 0, 255);
constexpr Rgba kWhite = Rgba::opaque(255, 255, 255);
constexpr Rgba kBlack = Rgba::opaque(0, 0, 0);
constexpr Rgba kGrey = Rgba::opaque(128, 128, 128);

inline model::Fill solid(Rgba c) { return model::Fill::solid(model::ColorRef::rgb(c)); }

inline model::Line line(Rgba c, std::optional<double> width) {
  model::Line l;
  l.fill = solid(c);
  l.width = width;
  return l;
}

// A 4 pt line whose fill is "no fill".
inline model::Line unpainted() {
  model::Line l;
  l.fill = model::Fill::NoFill{};
  l.width = 4;
  return l;
}

inline Rgba tinted(Rgba c, int value) {
  const model::ColorTransform t{sheetloom_color::TransformKind::Tint, value};
  return sheetloom_color::apply(c, {&t, 1});
}

inline Rgba shaded(Rgba c, int value) {
  const model::ColorTransform t{sheetloom_color::TransformKind::Shade, value};
  return sheetloom_color::apply(c, {&t, 1});
}

// A table of empty cells with these column widths and row heights.
inline model::table::Table empty_table(std::vector<double> widths, std::vector<double> heights,
                                       std::string style = "medium2-accent1") {
  model::table::Table t;
  t.grid = std::move(widths);
  for (double h : heights) t.rows.push_back({{}, h});
  t.normalize();
  t.style_id = std::move(style);
  return t;
}

// The blank deck holding one table style, id "{TEST}", of these parts.
struct Styled : fill_test::Resolving {
  explicit Styled(std::vector<std::pair<model::table::TablePart, model::table::TablePartStyle>> parts,
                  std::optional<model::table::TablePartStyle> background = std::nullopt) {
    model::table::TableStyleDef style;
    style.id = "{TEST}";
    style.parts = std::move(parts);
    style.background = std::move(background);
    deck.table_styles.push_back(std::move(style));
    ctx = *model::resolve::Ctx::for_slide(deck, *deck.slides.front());
  }
};

}  // namespace table_test
