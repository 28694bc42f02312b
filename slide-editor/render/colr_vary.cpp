/*
 * Turns a variation index into the amount to add to a font value. The constructor does the work
 * that depends on the location once, weighing the regions into scalars_; at() then finds a row of
 * stored deltas and sums them, each multiplied by its region's weight. A store_ of 0 or an empty
 * scalars_ marks an object with nothing to add, and at() tests both before it reads. A failed read
 * ends the lookup with 0, not an error.
 */
#include "render/colr_vary.h"

#include <algorithm>

namespace sheetloom_render::colr {

namespace {

// Big-endian unsigned value of `n` bytes at `at`; false past the end.
bool read(std::span<const std::uint8_t> bytes, std::uint64_t at, int n, std::uint32_t& out) {
  if (at + n > bytes.size()) return false;
  out = 0;
  for (int i = 0; i < n; ++i) out = out << 8 | bytes[at + i];
  return true;
}

// The weight of one axis of a region at coordinate `v` (all 2.14).
double axis_scalar(int start, int peak, int end, int v) {
  if (start > peak || peak > end) return 1;  // a malformed region ignores this axis
  if (start < 0 && end > 0 && peak != 0) return 1;
  // The peak is tested before the ends because a region may peak at its own end: with start 0 and
  // peak and end 16384, v = 16384 gives 1, while v = 8192 goes on to 8192 / 16384 = 0.5.
  if (peak == 0 || v == peak) return 1;
  if (v <= start || v >= end) return 0;
  return v < peak ? double(v - start) / (peak - start) : double(end - v) / (end - peak);
}

}  // namespace

Deltas::Deltas(std::span<const std::uint8_t> bytes, std::uint32_t index_map, std::uint32_t store,
               std::span<const int> location)
    : bytes_(bytes), index_map_(index_map), store_(store) {
  // An empty location counts as all zero too, since none_of is true for an empty range.
  if (store_ == 0 || std::none_of(location.begin(), location.end(), [](int v) { return v != 0; })) {
    store_ = 0;
    return;
  }
  std::uint32_t region_list = 0;
  if (!read(bytes_, store_ + 2, 4, region_list) || region_list == 0) {
    store_ = 0;
    return;
  }
  weigh_regions(store_ + region_list, location);
}

void Deltas::weigh_regions(std::uint32_t region_list, std::span<const int> location) {
  std::uint32_t axes = 0, regions = 0;
  if (!read(bytes_, region_list, 2, axes) || !read(bytes_, std::uint64_t{region_list} + 2, 2, regions)) return;
  const std::uint64_t first = std::uint64_t{region_list} + 4;
  // This check covers the reads in the loops below, so their results can be ignored. After an
  // early return scalars_ stays empty and at() gives 0.
  if (std::uint64_t{axes} * regions * 6 > bytes_.size() - std::min<std::uint64_t>(first, bytes_.size())) return;
  scalars_.assign(regions, 1.0);
  for (std::uint32_t r = 0; r < regions; ++r) {
    for (std::uint32_t a = 0; a < axes; ++a) {
      const std::uint64_t at = first + (std::uint64_t{r} * axes + a) * 6;
      std::uint32_t s = 0, p = 0, e = 0;
      read(bytes_, at, 2, s);
      read(bytes_, at + 2, 2, p);
      read(bytes_, at + 4, 2, e);
      // Axes without a given coordinate sit at their default, 0.
      const int v = a < location.size() ? location[a] : 0;
      scalars_[r] *= axis_scalar(std::int16_t(s), std::int16_t(p), std::int16_t(e), v);
    }
  }
}

double Deltas::at(std::uint32_t index) const {
  if (store_ == 0 || scalars_.empty() || index == 0xFFFFFFFF) return 0;
  std::uint32_t outer = index >> 16, inner = index & 0xFFFF;
  if (index_map_ != 0) {
    std::uint32_t format = 0, entry_format = 0, count = 0;
    if (!read(bytes_, index_map_, 1, format) || !read(bytes_, std::uint64_t{index_map_} + 1, 1, entry_format)) return 0;
    const int count_size = format == 0 ? 2 : 4;
    if (format > 1 || !read(bytes_, std::uint64_t{index_map_} + 2, count_size, count) || count == 0) return 0;
    // An entry format of 0x13 means 2-byte entries with 4 inner bits, so the entry 0x0025 splits
    // into outer 2 and inner 5.
    const int entry_size = int((entry_format >> 4) & 3) + 1;
    const int inner_bits = int(entry_format & 0x0F) + 1;
    // Indices past the map take its last entry.
    const std::uint64_t entry = std::min<std::uint64_t>(index, count - 1);
    std::uint32_t value = 0;
    if (!read(bytes_, index_map_ + 2 + count_size + entry * entry_size, entry_size, value)) return 0;
    outer = value >> inner_bits;
    inner = value & ((1u << inner_bits) - 1);
  }
  return row_delta(outer, inner);
}

double Deltas::row_delta(std::uint32_t outer, std::uint32_t inner) const {
  std::uint32_t data_count = 0, data_offset = 0;
  if (!read(bytes_, std::uint64_t{store_} + 6, 2, data_count) || outer >= data_count ||
      !read(bytes_, std::uint64_t{store_} + 8 + std::uint64_t{outer} * 4, 4, data_offset) || data_offset == 0)
    return 0;
  const std::uint64_t data = std::uint64_t{store_} + data_offset;
  std::uint32_t items = 0, word_field = 0, region_count = 0;
  if (!read(bytes_, data, 2, items) || !read(bytes_, data + 2, 2, word_field) || !read(bytes_, data + 4, 2, region_count) ||
      inner >= items)
    return 0;
  const bool long_words = (word_field & 0x8000) != 0;
  const std::uint32_t words = word_field & 0x7FFF;
  // Without this test region_count - words could wrap around below.
  if (words > region_count) return 0;
  const int big = long_words ? 4 : 2, small = long_words ? 2 : 1;
  // The first `words` deltas of a row are the wide ones. With 1 word, 3 regions and short sizes a
  // row takes 2 + 2 * 1 = 4 bytes, so inner 2 starts 8 bytes into the rows.
  const std::uint64_t row_size = std::uint64_t{words} * big + std::uint64_t{region_count - words} * small;
  const std::uint64_t row = data + 6 + std::uint64_t{region_count} * 2 + std::uint64_t{inner} * row_size;
  double sum = 0;
  std::uint64_t at = row;
  for (std::uint32_t r = 0; r < region_count; ++r) {
    const int size = r < words ? big : small;
    std::uint32_t raw = 0, region = 0;
    // A failure part way drops the partial sum, so a delta is never half applied.
    if (!read(bytes_, at, size, raw) || !read(bytes_, data + 6 + std::uint64_t{r} * 2, 2, region)) return 0;
    at += size;
    // Sign-extend the delta from its size.
    const std::int64_t delta = size == 4 ? std::int32_t(raw) : size == 2 ? std::int16_t(raw) : std::int8_t(raw);
    if (region < scalars_.size()) sum += double(delta) * scalars_[region];
  }
  return sum;
}

}  // namespace sheetloom_render::colr
