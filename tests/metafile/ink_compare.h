// Our drawing of a metafile beside a peer's PNG: the ink boxes fitted onto
// each other, then at least 95% of each ink within 2 px of the other.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ink.h"
#include "metafile/picture.h"
#include "metafile_drawing.h"

namespace ink {

// Our ink of a picture drawn so that its ink box is about `target` pixels
// wide and high: drawn once at a guess, then again scaled by how far the
// first ink box missed.
inline std::optional<Mask> our_ink(const std::vector<std::uint8_t>& bytes, int target_w, int target_h) {
  double w = target_w;
  double h = target_h;
  for (int pass = 0; pass < 2; ++pass) {
    // Parsed for each drawing, which takes the bitmaps' pixels.
    auto parsed = sheetloom_metafile::parse(bytes);
    if (!parsed.picture) return std::nullopt;
    sheetloom_metafile::Picture& picture = *parsed.picture;
    const int iw = std::clamp(static_cast<int>(std::lround(w)), 1, 8000);
    const int ih = std::clamp(static_cast<int>(std::lround(h)), 1, 8000);
    slide_editor::Raster r = slide_editor::rasterise(picture, iw, ih);
    if (!r.surface) return std::nullopt;
    Mask m = mask_of(r.surface.get());
    const auto box = bbox(m);
    if (!box) return std::nullopt;
    if (pass == 1) return m;
    w = iw * static_cast<double>(target_w) / box->width();
    h = ih * static_cast<double>(target_h) / box->height();
  }
  return std::nullopt;
}

inline void expect_agreement(const std::string& name, const std::vector<std::uint8_t>& bytes,
                             const std::filesystem::path& peer_png) {
  const auto peer = mask_of_png(peer_png.string());
  ASSERT_TRUE(peer) << name << ": the peer made no PNG at " << peer_png;
  const auto peer_box = bbox(*peer);
  ASSERT_TRUE(peer_box) << name << ": the peer drew no ink";
  const auto ours = our_ink(bytes, peer_box->width(), peer_box->height());
  ASSERT_TRUE(ours) << name << ": we drew no ink";
  const Agreement a = agree(*ours, *peer);
  std::printf("ink %-28s ours near peer %.4f, peer near ours %.4f\n", name.c_str(), a.ours, a.theirs);
  EXPECT_GE(a.ours, 0.95) << name << ": our ink near the peer's";
  EXPECT_GE(a.theirs, 0.95) << name << ": the peer's ink near ours";
}

}  // namespace ink
