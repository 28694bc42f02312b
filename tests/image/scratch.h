// A temporary folder per test and the ImageMagick command that writes the
// pictures the decoder is checked against and reports their pixels.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include "support/peers.h"

namespace image_test {

inline const char* const kConvert = "/usr/bin/convert-im6.q16";

inline std::vector<std::uint8_t> slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spill(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system's temporary one, removed with the test.
class Scratch : public testing::Test {
 protected:
  void SetUp() override {
    HUB_NEED(kConvert);
    dir_ = std::filesystem::temp_directory_path() /
           ("image-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Runs ImageMagick's convert with `args` (quoted by the caller); true on
  // success.
  bool convert(const std::string& args) {
    const std::string cmd = std::string(kConvert) + " " + args + " 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
  }

  // ImageMagick's own 8-bit RGBA reading of `file` (a frame may be picked
  // with "[n]").
  std::vector<std::uint8_t> rgba_of(const std::string& file) {
    const auto raw = dir_ / "peer.rgba";
    if (!convert("'" + file + "' -depth 8 rgba:'" + raw.string() + "'")) return {};
    return slurp(raw);
  }

  // A width x height picture of random colours and alpha (alpha from the
  // given choices) as a PAM file, for ImageMagick to turn into other formats.
  std::filesystem::path noise(const std::string& name, int width, int height, std::vector<int> alphas,
                              unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
      for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>(rng());
      px[i + 3] = alphas.empty() ? static_cast<std::uint8_t>(rng()) : alphas[rng() % alphas.size()];
    }
    const auto path = dir_ / (name + ".pam");
    std::ofstream pam(path, std::ios::binary);
    pam << "P7\nWIDTH " << width << "\nHEIGHT " << height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    pam.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
    return path;
  }

  std::filesystem::path dir_;
};

}  // namespace image_test
