// The variation deltas of a COLR table's variable values at one location
// of a variable font: the item variation store's regions weighed at the
// location, the delta-set index map (when the table has one) turning a
// variation index into an (outer, inner) pair, and the pair's row of
// deltas summed. Every read is bounds-checked; what cannot be read adds
// nothing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sheetloom_render::colr {

class Deltas {
 public:
  Deltas() = default;
  // `index_map` and `store` are absolute offsets in `bytes` (0: none);
  // `location` holds normalised coordinates (2.14) per axis.
  Deltas(std::span<const std::uint8_t> bytes, std::uint32_t index_map, std::uint32_t store,
         std::span<const int> location);

  // The delta (in the varied value's own units) of variation index
  // `index`; 0 for 0xFFFFFFFF, at the default location, or when unreadable.
  double at(std::uint32_t index) const;

 private:
  // The scale of every region at the location.
  void weigh_regions(std::uint32_t region_list, std::span<const int> location);
  double row_delta(std::uint32_t outer, std::uint32_t inner) const;

  std::span<const std::uint8_t> bytes_;
  std::uint32_t index_map_ = 0;
  std::uint32_t store_ = 0;
  std::vector<double> scalars_;
};

}  // namespace sheetloom_render::colr
