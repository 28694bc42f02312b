#include "metafile/plus.h"

#include <limits>

namespace sheetloom_metafile {

namespace {

constexpr std::uint16_t kHeader = 0x4001;
constexpr std::uint16_t kDualFlag = 0x0001;
constexpr std::uint64_t kRecordHeader = 12;

}  // namespace

Plus::Plus() {
  if (plus::nesting() == 0) plus::image_budget() = plus::image_budget_total;
}

void Plus::comment(Canvas& canvas, Bytes records) {
  std::uint64_t offset = 0;
  while (!canvas.full && records.has(offset, kRecordHeader)) {
    const std::uint16_t type = records.u16(offset);
    const std::uint16_t flags = records.u16(offset + 2);
    const std::uint32_t size = records.u32(offset + 4);
    const std::uint32_t data_size = records.u32(offset + 8);
    if (size < kRecordHeader || data_size > size - kRecordHeader) return;
    const std::optional<Bytes> data = records.sub(offset + kRecordHeader, data_size);
    if (!data) return;
    record(canvas, type, flags, *data);
    if (offset > std::numeric_limits<std::uint64_t>::max() - size) return;
    offset += size;
  }
}

void Plus::record(Canvas& /*canvas*/, std::uint16_t type, std::uint16_t flags, Bytes data) {
  if (type == kHeader) {
    active = (flags & kDualFlag) == 0;
    if (data.size() >= 12) {
      const std::uint32_t logical_dpi = data.u32(8);
      if (logical_dpi >= 1 && logical_dpi <= 99'999) dpi = logical_dpi;
    }
    return;
  }
  if (!active) return;
}

}  // namespace sheetloom_metafile
