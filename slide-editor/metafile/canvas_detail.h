// Small helpers shared by the Canvas's source files.
#pragma once

#include <cstdint>
#include <limits>

namespace sheetloom_metafile::canvas::detail {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace sheetloom_metafile::canvas::detail
