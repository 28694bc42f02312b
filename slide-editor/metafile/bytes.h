// Little-endian reading of record bytes. Every offset and length is 64-bit
// and checked before it is used: a field that does not fit reads as 0, and
// callers that need the difference ask `has` first.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "metafile/types.h"

namespace sheetloom_metafile {

class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}

  std::span<const std::uint8_t> span() const { return data_; }
  std::uint64_t size() const { return data_.size(); }

  // Whether `len` bytes from `offset` lie inside; sums that overflow do not.
  bool has(std::uint64_t offset, std::uint64_t len) const {
    return offset <= data_.size() && len <= data_.size() - offset;
  }

  // The `len` bytes from `offset`, or nothing when they do not fit.
  std::optional<Bytes> sub(std::uint64_t offset, std::uint64_t len) const {
    if (!has(offset, len)) return std::nullopt;
    return Bytes(data_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(len)));
  }
  // Everything from `offset` on (empty past the end).
  Bytes from(std::uint64_t offset) const {
    if (offset >= data_.size()) return Bytes();
    return Bytes(data_.subspan(static_cast<std::size_t>(offset)));
  }

  std::uint8_t u8(std::uint64_t offset) const { return has(offset, 1) ? data_[offset] : 0; }
  std::uint16_t u16(std::uint64_t offset) const {
    if (!has(offset, 2)) return 0;
    return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }
  std::int16_t i16(std::uint64_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
  std::uint32_t u32(std::uint64_t offset) const {
    if (!has(offset, 4)) return 0;
    return std::uint32_t{data_[offset]} | (std::uint32_t{data_[offset + 1]} << 8) |
           (std::uint32_t{data_[offset + 2]} << 16) | (std::uint32_t{data_[offset + 3]} << 24);
  }
  std::int32_t i32(std::uint64_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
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

 private:
  std::span<const std::uint8_t> data_;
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
