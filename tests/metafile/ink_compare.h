// Our drawing of a metafile beside a peer's PNG, two ways. Fitted: the ink
// boxes stretched onto each other, then at least 95% of each ink within 2 px
// of the other; that sees what is drawn but is blind to where and how large.
// Placed: our drawing put where the peer puts the picture, without fitting,
// its ink box compared with the peer's edge by edge and by aspect.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ink.h"
#include "metafile/picture.h"
#include "metafile_drawing.h"

namespace ink {

// Where a picture's frame lies on a canvas, in pixels.
struct Frame {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

// A deliberate fault in our drawing's placement, for proving that a check
// sees it: the frame moved by fractions of its width and height, and scaled
// about its centre.
struct Misplacement {
  double shift_x = 0;
  double shift_y = 0;
  double scale = 1;
  Frame applied_to(const Frame& f) const {
    const double cx = (f.x0 + f.x1) / 2 + shift_x * f.width();
    const double cy = (f.y0 + f.y1) / 2 + shift_y * f.height();
    const double hw = f.width() * scale / 2;
    const double hh = f.height() * scale / 2;
    return {cx - hw, cy - hh, cx + hw, cy + hh};
  }
};

// Our ink of the picture drawn on a white canvas_w x canvas_h canvas with its
// frame at `frame` moved by `error`; none when the bytes give no picture.
inline std::optional<Mask> ink_at(const std::vector<std::uint8_t>& bytes, int canvas_w, int canvas_h,
                                  const Frame& frame, const Misplacement& error = {}) {
  // Parsed for each drawing, which takes the bitmaps' pixels.
  auto parsed = sheetloom_metafile::parse(bytes);
  if (!parsed.picture) return std::nullopt;
  const Frame f = error.applied_to(frame);
  const slide_editor::SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, canvas_w, canvas_h),
                                         cairo_surface_destroy);
  cairo_t* cr = cairo_create(surface.get());
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  slide_editor::draw_placed(cr, *parsed.picture, parsed.picture->place(f.x0, f.y0, f.x1, f.y1));
  cairo_destroy(cr);
  return mask_of(surface.get());
}

// Our ink of a picture drawn so that its ink box is about `target` pixels
// wide and high: drawn once at a guess, then again scaled by how far the
// first ink box missed. The canvas holds the misplaced frame whole, so
// that a misplacement cuts nothing off.
inline std::optional<Mask> our_ink(const std::vector<std::uint8_t>& bytes, int target_w, int target_h,
                                   const Misplacement& error = {}) {
  double w = target_w;
  double h = target_h;
  for (int pass = 0; pass < 2; ++pass) {
    const int iw = std::clamp(static_cast<int>(std::lround(w)), 1, 8000);
    const int ih = std::clamp(static_cast<int>(std::lround(h)), 1, 8000);
    const Frame moved = error.applied_to({0, 0, double(iw), double(ih)});
    const double left = std::max(-moved.x0, 0.0);
    const double top = std::max(-moved.y0, 0.0);
    const int cw = static_cast<int>(std::ceil(left + std::max(moved.x1, double(iw))));
    const int ch = static_cast<int>(std::ceil(top + std::max(moved.y1, double(ih))));
    auto m = ink_at(bytes, cw, ch, {left, top, left + iw, top + ih}, error);
    if (!m) return std::nullopt;
    const auto box = bbox(*m);
    if (!box) return std::nullopt;
    if (pass == 1) return m;
    w = iw * static_cast<double>(target_w) / box->width();
    h = ih * static_cast<double>(target_h) / box->height();
  }
  return std::nullopt;
}

inline std::optional<Mask> peer_ink(const std::filesystem::path& png) { return mask_of_png(png.string()); }

// The fitted comparison: our ink box stretched onto the peer's.
inline ::testing::AssertionResult fitted_agreement(const std::vector<std::uint8_t>& bytes, const Mask& peer,
                                                   const Misplacement& error = {}) {
  const auto peer_box = bbox(peer);
  if (!peer_box) return ::testing::AssertionFailure() << "the peer drew no ink";
  const auto ours = our_ink(bytes, peer_box->width(), peer_box->height(), error);
  if (!ours) return ::testing::AssertionFailure() << "we drew no ink";
  const Agreement a = agree(*ours, peer);
  if (a.ours >= 0.95 && a.theirs >= 0.95) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fitted: " << a.ours * 100 << "% of our ink near the peer's, "
                                       << a.theirs * 100 << "% of the peer's near ours (95% each needed)";
}

inline void expect_agreement(const std::string& name, const std::vector<std::uint8_t>& bytes,
                             const std::filesystem::path& peer_png) {
  const auto peer = peer_ink(peer_png);
  ASSERT_TRUE(peer) << name << ": the peer made no PNG at " << peer_png;
  EXPECT_TRUE(fitted_agreement(bytes, *peer)) << name;
}

inline std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "(" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
}

// Each edge of one ink box within `tolerance` pixels of the other's.
inline ::testing::AssertionResult edges_agree(const Box& ours, const Box& peer, int tolerance = 2) {
  const int worst = std::max({std::abs(ours.x0 - peer.x0), std::abs(ours.y0 - peer.y0), std::abs(ours.x1 - peer.x1),
                              std::abs(ours.y1 - peer.y1)});
  if (worst <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "our ink box " << ours << ", the peer's " << peer << ": an edge " << worst
                                       << " px off (" << tolerance << " allowed)";
}

// Width over height of the two ink boxes within `tolerance` of each other,
// as a fraction of the peer's.
inline ::testing::AssertionResult aspects_agree(const Box& ours, const Box& peer, double tolerance = 0.01) {
  const double a = static_cast<double>(ours.width()) / ours.height();
  const double b = static_cast<double>(peer.width()) / peer.height();
  if (std::fabs(a / b - 1) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "our ink box " << ours.width() << " x " << ours.height() << " (aspect " << a
                                       << "), the peer's " << peer.width() << " x " << peer.height() << " (aspect "
                                       << b << "): " << std::fabs(a / b - 1) * 100 << "% apart (" << tolerance * 100
                                       << "% allowed)";
}

}  // namespace ink
