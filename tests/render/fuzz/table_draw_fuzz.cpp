// Any bytes read as a table (up to 6 × 6 cells of any widths and heights,
// spans and merges of any size, own fills and borders, text, margins and
// directions, look flags) with a built-in look or a table style of the deck
// (parts with fills, fill and line references and borders), drawn under any
// transform on a small canvas, editing or not: never a crash, a leak or
// undefined behaviour, every layer pushed is popped, and a box comes back
// exactly when the table has cells.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/defaults.h"
#include "raster/context.h"
#include "render/table.h"

namespace {

namespace model = sheetloom_model;
namespace table = sheetloom_render::table;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "table_draw: %s\n", what);
  std::abort();
}

// Values taken off the front of the input; zeros once it is used up.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  std::uint8_t byte() { return at < size ? data[at++] : 0; }
  bool bit() { return byte() & 1; }
  // Mostly lengths of a few hundred points; now and then any bit pattern.
  double length() {
    const std::uint8_t kind = byte();
    if (kind < 200) return double(byte()) * 2 - 60;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::uint32_t span() {
    const std::uint8_t v = byte();
    return v == 255 ? 0xFFFFFFFFu : v % 5;
  }
  model::Rgba colour() { return {byte(), byte(), byte(), byte()}; }
  model::Fill fill() {
    switch (byte() % 4) {
      case 0: return model::Fill::NoFill{};
      case 1: return model::Fill::solid(model::ColorRef::scheme(model::SchemeSlot::PhClr));
      default: return model::Fill::solid(model::ColorRef::rgb(colour()));
    }
  }
  std::optional<model::Line> line() {
    if (!bit()) return std::nullopt;
    model::Line l;
    if (bit()) l.fill = fill();
    if (bit()) l.width = length();
    return l;
  }
  std::optional<model::table::TableBorder> border() {
    switch (byte() % 3) {
      case 0: return std::nullopt;
      case 1: {
        auto l = line();
        return l ? std::optional<model::table::TableBorder>(model::table::TableBorder::Line{*l}) : std::nullopt;
      }
      default: return model::table::TableBorder::Ref{byte() % 6u, model::ColorRef::rgb(colour())};
    }
  }
};

model::table::TablePartStyle part(Input& in) {
  model::table::TablePartStyle p;
  if (in.bit()) p.fill = in.fill();
  if (in.bit()) p.fill_ref = model::table::ThemeStyleRef{in.byte() % 6u, model::ColorRef::rgb(in.colour())};
  if (in.bit()) p.text_color = model::ColorRef::rgb(in.colour());
  if (in.bit()) p.bold = in.bit();
  for (auto& b : p.borders) b = in.border();
  return p;
}

model::table::Cell cell(Input& in) {
  static constexpr std::array<const char*, 4> kTexts = {"", "word", "two\nlines", "a longer text that wraps"};
  model::table::Cell c = model::table::Cell::with_text(kTexts[in.byte() % kTexts.size()]);
  for (auto& paragraph : c.text.paragraphs)
    for (auto& run : paragraph.runs) run.props.size = 1 + in.byte() % 120;
  const std::uint8_t flags = in.byte();
  c.h_merge = flags & 1;
  c.v_merge = flags & 2;
  if (flags & 4) c.fill = in.fill();
  if (flags & 8) c.margins = model::table::CellMargins{in.length(), in.length(), in.length(), in.length()};
  if (flags & 16) c.direction = model::text::TextDir(model::text::TextDirValue(in.byte() % 7));
  if (flags & 32) c.anchor = model::text::TextAnchor(in.byte() % 5);
  c.grid_span = in.span();
  c.row_span = in.span();
  for (auto* side : {&c.border_left, &c.border_right, &c.border_top, &c.border_bottom, &c.border_diagonal_down,
                     &c.border_diagonal_up})
    *side = in.line();
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const model::Presentation blank = [] {
    model::Presentation p = model::defaults::blank_presentation(model::theme::default_theme(), false, 960, 540);
    model::Slide slide;
    slide.layout_id = p.masters.front()->layouts.front().id;
    p.slides.emplace_back(std::move(slide));
    return p;
  }();
  Input in{data, size};
  model::Presentation deck = blank;
  model::table::TableStyleDef style;
  style.id = "{FUZZ}";
  if (in.bit()) style.background = part(in);
  for (int n = in.byte() % 5; n > 0; --n) {
    const model::table::TablePart which{model::table::TablePartValue(in.byte() % 13)};
    style.parts.push_back({which, part(in)});
  }
  deck.table_styles.push_back(std::move(style));
  const auto ctx = model::resolve::Ctx::for_slide(deck, *deck.slides.front());
  if (!ctx) fault("no context for the blank deck");

  static constexpr std::array<const char*, 9> kStyles = {
      "{fuzz}", "none", "grid", "dark1-accent2", "light1-accent3", "light2-tx1", "medium4-accent6", "medium2",
      "x-accent0"};
  model::table::Table t;
  t.style_id = kStyles[in.byte() % kStyles.size()];
  const std::uint8_t flags = in.byte();
  t.options = {bool(flags & 1), bool(flags & 2), bool(flags & 4), bool(flags & 8), bool(flags & 16), bool(flags & 32)};
  if (flags & 64) t.fill = in.fill();
  const int columns = in.byte() % 7, rows = in.byte() % 7;
  for (int c = 0; c < columns; ++c) t.grid.push_back(in.length());
  for (int r = 0; r < rows; ++r) {
    model::table::Row row;
    row.height = in.length();
    // Rows may be short of cells or hold more than the grid.
    for (int c = in.byte() % 8; c > 0; --c) row.cells.push_back(cell(in));
    t.rows.push_back(std::move(row));
  }
  const sheetloom_geom::Affine transform{in.length() / 64, in.length() / 64, in.length() / 64,
                                         in.length() / 64, in.length(),      in.length()};
  const bool editing = in.bit();

  sheetloom_raster::Context context(48, 48);
  const sheetloom_render::RenderOptions options;
  const sheetloom_render::SlideFields fields(1, "", options);
  const auto box = table::draw(context, deck, *ctx, t, transform, fields, editing, 1, 1);
  if (context.open_layers() != 0) fault("a layer left open");
  const auto rects = table::cell_rects(t, table::row_heights(*ctx, t, &fields));
  if (box.has_value() != !rects.empty()) fault("a box without cells, or cells without a box");
  std::vector<std::uint8_t> pixels(48 * 48 * 4);
  context.render(pixels.data(), 48 * 4);
  return 0;
}
