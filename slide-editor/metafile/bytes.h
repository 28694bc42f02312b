// Little-endian reading of record bytes: the image library's checked field
// reader with the sub-ranges, floats and point lists the records need. Every
// offset and length is 64-bit and checked before it is used: a field that
// does not fit reads as 0, and callers that need the difference ask `has`
// first.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "image/little_endian.h"
#include "metafile/types.h"

namespace sheetloom_metafile {

class Bytes : public sheetloom_image::LittleEndian {
 public:
  Bytes() = default;
  explicit Bytes(std::span<const std::uint8_t> data) : LittleEndian(data) {}

  // The `len` bytes from `offset`, or nothing when they do not fit.
  std::optional<Bytes> sub(std::uint64_t offset, std::uint64_t len) const {
    if (!has(offset, len)) return std::nullopt;
    return Bytes(span().subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(len)));
  }
  // Everything from `offset` on (empty past the end).
  Bytes from(std::uint64_t offset) const {
    if (offset >= size()) return Bytes();
    return Bytes(span().subspan(static_cast<std::size_t>(offset)));
  }

  std::uint8_t u8(std::uint64_t offset) const { return has(offset, 1) ? span()[offset] : 0; }
  std::int16_t i16(std::uint64_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
  std::uint64_t u64(std::uint64_t offset) const {
    if (!has(offset, 8)) return 0;
    return std::uint64_t{u32(offset)} | (std::uint64_t{u32(offset + 4)} << 32);
  }
  float f32(std::uint64_t offset) const {
    std::uint32_t bits = u32(offset);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }

  // `count` points from `offset`: pairs of signed 32-bit integers when
  // `wide`, else of signed 16-bit integers. Nothing when the points do not
  // all fit.
  std::optional<std::vector<Pt>> points(std::uint64_t offset, std::uint64_t count, bool wide) const;
  // The same into `out`, which is emptied first and keeps its capacity for
  // the next list; false (and `out` empty) when the points do not all fit.
  bool points_into(std::uint64_t offset, std::uint64_t count, bool wide, std::vector<Pt>& out) const;
};

namespace bytes_detail {

// A double as a float when it is finite as a float. Converting a value
// beyond the float range is undefined, so it is refused first.
inline bool to_float(double v, float& out) {
  if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(FLT_MAX)) return false;
  out = static_cast<float>(v);
  return std::isfinite(out);
}

}  // namespace bytes_detail

// One device path command placed into picture units, or nothing when a
// placed coordinate is not finite as a 32-bit float.
inline std::optional<PathCmd> seg(const Op& op, const Placement& place) {
  PathCmd cmd;
  cmd.kind = op.kind;
  const int n = op.points();
  for (int i = 0; i < n; ++i) {
    Pt m = place.map(op.p[i]);
    if (!bytes_detail::to_float(m.x, cmd.p[i].x) || !bytes_detail::to_float(m.y, cmd.p[i].y)) return std::nullopt;
  }
  return cmd;
}

}  // namespace sheetloom_metafile
