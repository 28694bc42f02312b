// The fuzz target's seed pictures: one or a few tiny files of each format
// (8 x 6, written by ImageMagick), which the tests also take as fixtures.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch.h"

namespace image_test {

inline std::filesystem::path seed_path(const std::string& name) {
  return std::filesystem::path(IMAGE_SEEDS_DIR) / name;
}

inline std::vector<std::uint8_t> seed(const std::string& name) { return slurp(seed_path(name)); }

inline std::vector<std::string> seed_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(IMAGE_SEEDS_DIR)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace image_test
