// Comparing drawings by their ink: on white, every pixel that is clearly not
// white is ink. Two drawings of one picture by different programs differ in
// stroke widths, antialiasing and where the picture lands on the page, so
// the comparison fits one drawing's ink bounding box onto the other's and
// asks how much of each one's ink lies within a small distance of the other's.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ink {

struct Mask {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> on;  // 1 where there is ink, rows top to bottom
  bool at(int x, int y) const { return on[static_cast<std::size_t>(y) * width + x] != 0; }
};

// Ink bounding box, inclusive pixel indices.
struct Box {
  int x0 = 0;
  int y0 = 0;
  int x1 = -1;
  int y1 = -1;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// A channel value at or below this, after compositing onto white, is ink.
inline constexpr int kInkLevel = 235;

// The ink of an image surface (RGB24 or ARGB32, the latter composited onto
// white).
inline Mask mask_of(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  Mask m;
  m.width = cairo_image_surface_get_width(surface);
  m.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const bool alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  m.on.assign(static_cast<std::size_t>(m.width) * m.height, 0);
  for (int y = 0; y < m.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < m.width; ++x) {
      const std::uint32_t p = row[x];
      const int a = alpha ? static_cast<int>(p >> 24) : 255;
      // Premultiplied channels over white: c + (255 - a).
      const int r = static_cast<int>((p >> 16) & 0xFF) + 255 - a;
      const int g = static_cast<int>((p >> 8) & 0xFF) + 255 - a;
      const int b = static_cast<int>(p & 0xFF) + 255 - a;
      m.on[static_cast<std::size_t>(y) * m.width + x] = std::min({r, g, b}) <= kInkLevel;
    }
  }
  return m;
}

// The ink of a PNG file, or none when Cairo cannot read it.
inline std::optional<Mask> mask_of_png(const std::string& file) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  Mask m = mask_of(s);
  cairo_surface_destroy(s);
  return m;
}

inline std::optional<Box> bbox(const Mask& m) {
  Box b{m.width, m.height, -1, -1};
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) {
      if (!m.at(x, y)) continue;
      b.x0 = std::min(b.x0, x);
      b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x);
      b.y1 = std::max(b.y1, y);
    }
  }
  if (b.x1 < 0) return std::nullopt;
  return b;
}

inline std::size_t count(const Mask& m) { return static_cast<std::size_t>(std::count(m.on.begin(), m.on.end(), 1)); }

// Every pixel within `radius` pixels (Euclidean) of ink.
inline Mask dilate(const Mask& m, int radius) {
  Mask d{m.width, m.height, std::vector<std::uint8_t>(m.on.size(), 0)};
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) {
      if (!m.at(x, y)) continue;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          if (dx * dx + dy * dy > radius * radius) continue;
          const int nx = x + dx;
          const int ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < m.width && ny < m.height) d.on[static_cast<std::size_t>(ny) * m.width + nx] = 1;
        }
      }
    }
  }
  return d;
}

// The share of `a`'s ink that lands within `radius` pixels of `b`'s ink when
// a's ink box is stretched onto b's.
inline double near_share(const Mask& a, const Box& ba, const Mask& b, const Box& bb, int radius) {
  const Mask near = dilate(b, radius);
  const double sx = static_cast<double>(bb.width()) / ba.width();
  const double sy = static_cast<double>(bb.height()) / ba.height();
  std::size_t total = 0;
  std::size_t hits = 0;
  for (int y = ba.y0; y <= ba.y1; ++y) {
    for (int x = ba.x0; x <= ba.x1; ++x) {
      if (!a.at(x, y)) continue;
      ++total;
      const int bx = static_cast<int>(std::floor(bb.x0 + (x - ba.x0 + 0.5) * sx));
      const int by = static_cast<int>(std::floor(bb.y0 + (y - ba.y0 + 0.5) * sy));
      if (bx >= 0 && by >= 0 && bx < b.width && by < b.height && near.at(bx, by)) ++hits;
    }
  }
  return total ? static_cast<double>(hits) / total : 0;
}

struct Agreement {
  double ours = 0;    // share of our ink near the peer's
  double theirs = 0;  // share of the peer's ink near ours
};

inline Agreement agree(const Mask& ours, const Mask& peer, int radius = 2) {
  const auto bo = bbox(ours);
  const auto bp = bbox(peer);
  if (!bo || !bp) return {};
  return {near_share(ours, *bo, peer, *bp, radius), near_share(peer, *bp, ours, *bo, radius)};
}

}  // namespace ink
