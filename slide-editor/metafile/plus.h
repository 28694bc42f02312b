// The EMF+ interpreter of one EMF picture. The EMF record loop makes one Plus
// per picture, gives it the picture frame, and hands it the body of every
// comment that carries EMF+ records. It keeps the EMF+ graphics state (object
// table, world and page transforms, saved states, clip area) and turns the
// drawing records into Canvas calls through a Painter. No record fails the
// picture: one that cannot be used draws nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "metafile/bytes.h"
#include "metafile/canvas.h"
#include "metafile/plus_area.h"
#include "metafile/plus_draw.h"
#include "metafile/plus_objects.h"

namespace sheetloom_metafile {

class Plus {
 public:
  static constexpr std::size_t slots = 64;
  static constexpr std::size_t max_saved = 64;
  static constexpr std::uint32_t max_object_bytes = 67'108'864;

  struct Saved {
    plus::Area clip;
    plus::Matrix world;
    double page_scale = 1;
    std::uint32_t index = 0;
  };
  // A continued object being assembled.
  struct Pending {
    std::vector<std::uint8_t> bytes;
    std::uint8_t id = 0;
    std::uint32_t total = 0;
    std::uint16_t type = 0;
  };

  // Resets the per-thread image budget when this is a top-level picture.
  Plus();

  void set_frame(const Box& frame) { frame_ = frame; }
  const std::optional<Box>& frame() const { return frame_; }

  // The bytes of one EMF comment after its four-byte EMF+ identifier.
  void comment(Canvas& canvas, Bytes records);
  void record(Canvas& canvas, std::uint16_t type, std::uint16_t flags, Bytes data);
  void object(std::uint16_t flags, Bytes data);
  void push(std::uint32_t index);
  void restore(std::uint32_t index);
  // world = m then world, or world then m when flag 0x2000 is set.
  void apply(const plus::Matrix& m, std::uint16_t flags);
  // Combines `area` (device coordinates) into the clip by the mode in flag
  // bits 8 to 11.
  void combine(std::uint16_t flags, plus::Area area);
  // The world transform with every term times the page scale.
  plus::Matrix xf() const;
  plus::Painter painter() const;
  std::optional<plus::Fill> brush_of(std::uint16_t flags, std::uint32_t value) const;
  // The pen in slot `id`, or null.
  const plus::PenObj* pen(std::uint32_t id) const;

  // Drawing records that need more than a shape.
  void draw_image(Canvas& canvas, const plus::ImageData& image, Bytes data, const Box& dest);
  void draw_string(Canvas& canvas, std::uint16_t flags, Bytes data);
  void draw_driver_string(Canvas& canvas, std::uint16_t flags, Bytes data);

  // ---- State, in the open for the record handlers and tests. ----
  std::array<std::optional<plus::Obj>, slots> objects;
  std::vector<Saved> saved;
  plus::Area clip;
  std::optional<Pending> pending;
  double dpi = 96;
  plus::Matrix world;
  double page_scale = 1;
  bool active = false;

 private:
  std::optional<Box> frame_;
};

}  // namespace sheetloom_metafile
