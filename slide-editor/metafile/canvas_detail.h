// Small helpers shared by the Canvas's source files.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "metafile/types.h"

namespace sheetloom_metafile::canvas::detail {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

inline bool finite(Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace sheetloom_metafile::canvas::detail
