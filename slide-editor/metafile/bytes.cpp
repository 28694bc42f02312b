/*
 * Decodes packed little-endian coordinate pairs into points of doubles, checking the range once
 * for the whole list so that the loop can walk a raw pointer without a check per field.
 */
#include "metafile/bytes.h"

#include <limits>

namespace sheetloom_metafile {

std::optional<std::vector<Pt>> Bytes::points(std::uint64_t offset, std::uint64_t count, bool wide) const {
  std::vector<Pt> out;
  if (!points_into(offset, count, wide, out)) return std::nullopt;
  return out;
}

bool Bytes::points_into(std::uint64_t offset, std::uint64_t count, bool wide, std::vector<Pt>& out) const {
  out.clear();
  const std::uint64_t stride = wide ? 8 : 4;
  // Dividing first keeps count * stride from wrapping to a small number that `has` would accept.
  if (count > std::numeric_limits<std::uint64_t>::max() / stride) return false;
  if (!has(offset, count * stride)) return false;
  // The bytes are known to be there, so the count is bounded by the input.
  out.resize(static_cast<std::size_t>(count));
  const std::uint8_t* p = span().data() + offset;
  for (Pt& pt : out) {
    if (wide) {
      // Each byte is widened to unsigned before the shift, so a high byte of 0x80 or more never
      // shifts into a sign bit.
      auto x = static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                         (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
      auto y = static_cast<std::int32_t>(std::uint32_t{p[4]} | (std::uint32_t{p[5]} << 8) |
                                         (std::uint32_t{p[6]} << 16) | (std::uint32_t{p[7]} << 24));
      pt = {static_cast<double>(x), static_cast<double>(y)};
    } else {
      // The cast restores the sign: bytes FF FF give 65535, which becomes -1.
      auto x = static_cast<std::int16_t>(p[0] | (p[1] << 8));
      auto y = static_cast<std::int16_t>(p[2] | (p[3] << 8));
      pt = {static_cast<double>(x), static_cast<double>(y)};
    }
    p += stride;
  }
  return true;
}

}  // namespace sheetloom_metafile
