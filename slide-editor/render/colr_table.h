// A bounds-checked reader of a font's COLR table, version 1 part: the base
// glyph paint records, the layer list, the clip boxes and the paint tables
// decoded one at a time. Offsets handed out are absolute positions in the
// table, so a walker can name a paint without holding a pointer into it.
//
// Every read is checked against the table's length; a record that would
// reach past the end, an unknown paint format or a colour line longer than
// the table could hold decodes to nothing. Variable paints and clip boxes
// are read at the location the table is opened for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geom/path.h"
#include "render/colr_vary.h"

namespace sheetloom_render::colr {

enum class LineExtend : std::uint8_t { pad, repeat, reflect };

struct ColorStop {
  double offset = 0;
  std::uint16_t palette_index = 0;
  double alpha = 1;
};

struct ColorLine {
  LineExtend extend = LineExtend::pad;
  std::vector<ColorStop> stops;
};

// One decoded paint table. `format` is the non-variable format number
// (a variable paint reports the format it varies).
struct Paint {
  enum Format : std::uint8_t {
    layers = 1,
    solid = 2,
    linear = 4,
    radial = 6,
    sweep = 8,
    glyph = 10,
    colr_glyph = 11,
    transform = 12,
    translate = 14,
    scale = 16,
    scale_centre = 18,
    scale_uniform = 20,
    scale_uniform_centre = 22,
    rotate = 24,
    rotate_centre = 26,
    skew = 28,
    skew_centre = 30,
    composite = 32,
  };
  Format format = solid;
  std::uint32_t child = 0;     // the paint this one wraps; composite: the source
  std::uint32_t backdrop = 0;  // composite only
  std::uint8_t mode = 0;       // composite mode as stored
  std::uint32_t first_layer = 0;
  std::uint32_t layer_count = 0;
  std::uint16_t glyph_id = 0;  // glyph, colr_glyph
  ColorStop color;             // solid (offset unused)
  ColorLine line;              // gradients
  // Gradient geometry (font units): linear p0, p1, p2; radial c0 r0 c1 r1;
  // sweep centre and angles in degrees.
  sheetloom_geom::Point p0, p1, p2;
  double r0 = 0, r1 = 0;
  double start_angle = 0, end_angle = 0;
  // The transform in font units (y up) for the transform kinds.
  sheetloom_geom::Affine affine;
};

struct ClipBox {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

class Table {
 public:
  // A view over the table's bytes, which must outlive it, at `location`
  // (normalised 2.14 coordinates per axis; empty for the default).
  explicit Table(std::span<const std::uint8_t> bytes, std::span<const int> location = {});

  // The table is version 1 with a base glyph list.
  bool has_paints() const { return base_list_ != 0; }
  // The absolute offset of the glyph's root paint; none when the glyph has
  // no paint record.
  std::optional<std::uint32_t> root_paint(std::uint32_t glyph) const;
  // The layer list's paint at `index`; none when out of range.
  std::optional<std::uint32_t> layer_paint(std::uint32_t index) const;
  std::optional<ClipBox> clip_box(std::uint32_t glyph) const;
  // The paint at an absolute offset; none when it cannot be read.
  std::optional<Paint> paint_at(std::uint32_t offset) const;

 private:
  std::optional<ColorLine> color_line(std::uint32_t offset, bool variable) const;
  // Adds the deltas of variation indices base, base + 1, … to `values`,
  // each scaled by its field's unit.
  void vary(std::uint32_t base, std::span<double> values, std::span<const double> units) const;

  std::span<const std::uint8_t> bytes_;
  std::uint32_t base_list_ = 0;
  std::uint32_t layer_list_ = 0;
  std::uint32_t clip_list_ = 0;
  Deltas deltas_;
};

}  // namespace sheetloom_render::colr
