// The raw display list of a Canvas: shapes, tiled fills, bitmaps and text
// runs in device units, each with the clip list it was drawn under, and the
// shared tiles and fonts they hold. A picture is made of these at the end.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "metafile/dib.h"
#include "metafile/types.h"

namespace sheetloom_metafile {

// A fill pattern's pixels ready to tile, with the device units each tile
// pixel covers. Shared by every fill made from the same pattern.
struct RawTile {
  std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1;
};
using TilePtr = std::shared_ptr<const RawTile>;

// A logical font as the records describe it.
struct Font {
  std::string face;  // UTF-8
  float height = 0;  // signed, as the record gives it
  float width = 0;
  std::uint16_t weight = 0;  // 0..1000
  std::uint8_t italic = 0;
  std::uint8_t underline = 0;
  std::uint8_t strike_out = 0;
  std::uint8_t charset = 0;
  double escapement = 0;  // tenths of a degree
};
using FontPtr = std::shared_ptr<const Font>;

enum class HAlign : std::uint8_t { Left, Centre, Right };
enum class VAlign : std::uint8_t { Top, Baseline, Bottom };

// One text run with its frame. The font's escapement is already folded into
// the axis vectors and is not read again.
struct Text {
  std::string text;            // UTF-8
  std::vector<float> advances;  // one per character of `text`, logical units; may be empty
  FontPtr font;                 // null: the defaults of the text drawer
  Pt x_axis{1, 0};              // one logical unit along the run
  Pt y_axis{0, 1};              // one logical unit across it
  Pt origin;                    // the reference point
  std::optional<std::array<float, 4>> clip_rect;  // left, top, right, bottom
  Rgba colour = rgba(0, 0, 0);
  std::optional<Rgba> background;  // present when the background is opaque
  HAlign h_align = HAlign::Left;
  VAlign v_align = VAlign::Top;
};

struct Stroke {
  Rgba colour = rgba(0, 0, 0);
  double width = 0;  // device units; 0 is the thinnest line
};

struct RawShape {
  std::vector<Op> path;
  std::optional<Rgba> fill;
  bool even_odd = true;
  std::optional<Stroke> stroke;
  ClipList clip;
};

struct RawTiled {
  std::vector<Op> path;
  bool even_odd = true;
  TilePtr tile;
  ClipList clip;
};

struct RawBitmap {
  dib::Image image;
  Box dest;
  ClipList clip;
};

struct RawText {
  std::unique_ptr<Text> text;  // boxed: runs are rare and large
  ClipList clip;
};

// One raw display-list item, device units.
using Raw = std::variant<RawShape, RawTiled, RawBitmap, RawText>;

}  // namespace sheetloom_metafile
