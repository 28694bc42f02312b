// The geometric value types the metafile modules share: colours, points,
// path commands in device and picture units, rectangles and clip lists.
// Device geometry is 64-bit; picture geometry is 32-bit.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace sheetloom_metafile {

// Packed RGBA, red in the lowest byte.
using Rgba = std::uint32_t;

constexpr Rgba rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  return Rgba{r} | (Rgba{g} << 8) | (Rgba{b} << 16) | (Rgba{a} << 24);
}

struct Pt {
  double x = 0;
  double y = 0;
  friend bool operator==(const Pt&, const Pt&) = default;
};

inline bool finite(Pt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The four kinds of path command, in the same order in the Canvas and in the
// picture.
enum class OpKind : std::uint8_t { Move = 0, Line = 1, Cubic = 2, Close = 3 };

// A path command in logical or device units. Move and line use p[0]; a cubic
// has its two control points in p[0], p[1] and its end point in p[2]; close
// uses none.
struct Op {
  OpKind kind = OpKind::Move;
  std::array<Pt, 3> p{};
  friend bool operator==(const Op&, const Op&) = default;

  static Op move(Pt a) { return {OpKind::Move, {a, Pt{}, Pt{}}}; }
  static Op line(Pt a) { return {OpKind::Line, {a, Pt{}, Pt{}}}; }
  static Op cubic(Pt c1, Pt c2, Pt end) { return {OpKind::Cubic, {c1, c2, end}}; }
  static Op close() { return {OpKind::Close, {}}; }
  // How many of p[] the kind uses.
  int points() const { return kind == OpKind::Cubic ? 3 : kind == OpKind::Close ? 0 : 1; }
};

struct PtF {
  float x = 0;
  float y = 0;
  friend bool operator==(const PtF&, const PtF&) = default;
};

// A path command of a picture, in picture units.
struct PathCmd {
  OpKind kind = OpKind::Move;
  std::array<PtF, 3> p{};
  friend bool operator==(const PathCmd&, const PathCmd&) = default;
};

// The placement of device units into a picture: (x - view_x) * sx,
// (y - view_y) * sy.
struct Placement {
  double view_x = 0;
  double view_y = 0;
  double sx = 1;
  double sy = 1;
  Pt map(Pt p) const { return {(p.x - view_x) * sx, (p.y - view_y) * sy}; }
};

// A rectangle by its sides, device units.
struct Rect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A rectangle by its corner and size (bitmap destinations).
struct Box {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

// The clip region as the union of its rectangles. A null pointer is no clip
// at all; a list that is present and empty lets nothing through. Lists are
// never changed once made, so every item that carries one shares it.
using RectList = std::vector<Rect>;
using ClipList = std::shared_ptr<const RectList>;

}  // namespace sheetloom_metafile
