/*
 * Turns the bytes of an EMF+ object record into a typed object, with parse_object choosing the
 * reader by object type. The readers lean on one another: a pen ends in a brush and keeps only
 * that brush's colour, a path gradient may hold a whole path, and a texture brush holds a whole
 * image object, whose pixels are charged to the image budget. A reader checks that its bytes exist
 * before reading them and answers nullopt when they don't, which callers pass upwards, so an
 * object is built whole or refused. No state is kept between calls here.
 */
#include "metafile/plus_objects.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "metafile/cliprect.h"
#include "metafile/plus_area.h"
#include "metafile/text.h"

namespace sheetloom_metafile::plus {

namespace {

constexpr std::uint32_t kMaxPoints = 100'000;
// Half of kMaxPoints, because rects reads a rectangle as two points: 50,000 rectangles ask points
// for exactly 100,000. Raised alone, this limit would let points cut the list short without an
// error.
constexpr std::uint32_t kMaxRects = 50'000;
// Caps the surround colours of a path gradient as well as the stops of a linear one.
constexpr std::uint32_t kMaxStops = 256;
constexpr std::uint32_t kMaxPenCount = 100'000;
constexpr std::uint32_t kMaxCapSize = 1'048'576;
constexpr std::uint32_t kMaxFamilyUnits = 64;
constexpr double kMaxPenWidth = 100'000;
// Compared with the determinant itself, not with a ratio, so a uniform scale of 1e-7 (determinant
// 1e-14) already counts as singular.
constexpr double kSingular = 1e-12;

// Object types of the object record.
enum ObjectType : std::uint32_t { kBrush = 1, kPen = 2, kPath = 3, kRegion = 4, kImage = 5, kFont = 6, kFormat = 7 };

// Brush types.
enum BrushType : std::uint32_t { kSolid = 0, kHatch = 1, kTexture = 2, kPathGradient = 3, kLinearGradient = 4 };

// Brush data flags.
constexpr std::uint32_t kBrushPath = 0x0001;  // a path gradient's boundary is a path
constexpr std::uint32_t kBrushTransform = 0x0002;
constexpr std::uint32_t kBrushPresetColours = 0x0004;
constexpr std::uint32_t kBrushBlendFactorsH = 0x0008;

// Path point flags and point types.
constexpr std::uint32_t kPathCompressed = 0x4000;
// This encoding and the run-length one below don't fit the fixed strides used here, so path
// refuses both.
constexpr std::uint32_t kPathRelative = 0x1000;
constexpr std::uint32_t kPathRunLength = 0x0800;
constexpr std::uint8_t kPointStart = 0;
constexpr std::uint8_t kPointBezier = 3;
// Type and flags share a byte: 0x83 is a Bezier point (3) that also closes its figure (0x80). The
// bits between the two masks are ignored.
constexpr std::uint8_t kPointTypeMask = 0x07;
constexpr std::uint8_t kPointClose = 0x80;

bool finite(double v) { return std::isfinite(v); }

// Callers check that four bytes exist at `offset` first.
Rgba argb_at(Bytes data, std::uint64_t offset) { return from_argb(data.u32(offset)); }

// Channel 0 is red in the lowest byte, channel 3 is alpha in the highest.
std::uint8_t channel(Rgba c, int i) { return static_cast<std::uint8_t>(c >> (8 * i)); }

// Each channel, alpha included, from `a` towards `b` by `f` (0 to 1),
// rounded half away from zero.
Rgba mix(Rgba a, Rgba b, double f) {
  Rgba out = 0;
  for (int i = 0; i < 4; ++i) {
    const double ca = channel(a, i), cb = channel(b, i);
    // Halfway from 0 to 255 is 127.5, which rounds to 128. The clamp keeps the value within a
    // byte, so that the shift below can't spill into the next channel.
    const double v = std::clamp(std::round(ca + (cb - ca) * f), 0.0, 255.0);
    out |= static_cast<Rgba>(v) << (8 * i);
  }
  return out;
}

// ---- Pens. ----

// Where the brush of a pen starts: after the optional data that the pen
// flags announce, or nothing when a count or size it needs is missing.
std::optional<std::uint64_t> pen_brush_offset(Bytes data, std::uint32_t flags) {
  // The optional data follows the pen's fixed fields, the last of which is the width at 16. With
  // flags 0x0121 and three dashes: 20 + 24 for the transform + 4 for one single field = 48, then 4
  // for the count and 12 for the dashes, so the brush starts at 64.
  std::uint64_t at = 20;
  if (flags & 0x0001) at += 24;  // transform
  for (std::uint32_t bit : {0x0002u, 0x0004u, 0x0008u, 0x0010u, 0x0020u, 0x0040u, 0x0080u}) {
    if (flags & bit) at += 4;  // caps, join, miter limit, line style, dash cap, dash offset
  }
  // Steps over a count and its items. Only the count is checked to exist, since the items are
  // never read; an offset that ends up past the data is refused by brush.
  const auto counted = [&](std::uint32_t cap, std::uint64_t unit) -> bool {
    if (!data.has(at, 4)) return false;
    at += 4 + unit * std::min(data.u32(at), cap);
    return true;
  };
  if ((flags & 0x0100) && !counted(kMaxPenCount, 4)) return std::nullopt;  // dash array
  // Can't join the loop above: these bytes lie after the dash array, and the next count is read at
  // the position reached here.
  if (flags & 0x0200) at += 4;                                             // alignment
  if ((flags & 0x0400) && !counted(kMaxPenCount, 4)) return std::nullopt;  // compound array
  if ((flags & 0x0800) && !counted(kMaxCapSize, 1)) return std::nullopt;   // custom start cap
  if ((flags & 0x1000) && !counted(kMaxCapSize, 1)) return std::nullopt;   // custom end cap
  return at;
}

// Reduces a pen to a width and one flat colour. The brush is still parsed in full, so a pen with a
// broken brush is refused, and one with a texture spends image budget.
std::optional<PenObj> pen(Bytes data) {
  if (data.size() < 20) return std::nullopt;
  const auto at = pen_brush_offset(data, data.u32(8));
  if (!at) return std::nullopt;
  const auto fill = brush(data, *at);
  if (!fill) return std::nullopt;
  const double width = data.f32(16);
  // A negative or non-finite width becomes 0 instead of refusing the pen.
  return PenObj{finite(width) ? std::clamp(width, 0.0, kMaxPenWidth) : 0.0, brush_colour(*fill)};
}

// ---- Brushes. ----

std::optional<Fill> texture_brush(Bytes data, std::uint64_t d) {
  // `d` is the start of the brush's data, just past its 8-byte header; the same holds for the
  // other brush readers.
  if (!data.has(d, 8)) return std::nullopt;
  TextureFill fill;
  fill.wrap = data.u32(d + 4);
  std::uint64_t image_at = d + 8;
  if (data.u32(d) & kBrushTransform) {
    if (!data.has(d, 32)) return std::nullopt;
    const auto m = matrix(data, d + 8);
    if (!m) return std::nullopt;
    fill.transform = *m;
    // The matrix takes 24 bytes after the flags and wrap mode, moving the image from d + 8 to d +
    // 32.
    image_at = d + 32;
  }
  // The embedded image has its own header, and image reads it relative to the slice passed here.
  const auto img = image(data.from(image_at));
  if (!img) return std::nullopt;
  // An image may also hold a nested picture, which can't serve as a texture.
  const auto* bitmap = std::get_if<BitmapPtr>(&*img);
  if (!bitmap || !*bitmap) return std::nullopt;
  fill.bitmap = *bitmap;
  return fill;
}

// The bounding box of a path gradient's boundary at `at`, and where the data
// after it starts.
std::optional<std::pair<Rect, std::uint64_t>> gradient_boundary(Bytes data, std::uint64_t at, bool is_path) {
  if (!data.has(at, 4)) return std::nullopt;
  // A byte length when the boundary is a path, but a number of points otherwise.
  const std::uint32_t n = data.u32(at);
  std::optional<Rect> box;
  std::uint64_t end = 0;
  if (is_path) {
    // The slice keeps path from reading beyond the boundary into the data that follows it.
    const auto bytes = data.sub(at + 4, n);
    if (!bytes) return std::nullopt;
    const auto ops = path(*bytes);
    if (!ops) return std::nullopt;
    box = cliprect::ops_bbox(*ops);
    end = at + 4 + n;
  } else {
    const std::uint32_t count = std::min(n, kMaxPoints);
    const auto pts = points(data, at + 4, count, false);
    if (!pts) return std::nullopt;
    // The points become ops only so that both kinds of boundary are measured by the same ops_bbox.
    std::vector<Op> ops;
    ops.reserve(pts->size());
    for (const Pt& p : *pts) ops.push_back(ops.empty() ? Op::move(p) : Op::line(p));
    box = cliprect::ops_bbox(ops);
    end = at + 4 + std::uint64_t{count} * 8;
  }
  if (!box) return std::nullopt;
  return std::pair{*box, end};
}

std::optional<Fill> path_gradient_brush(Bytes data, std::uint64_t d) {
  if (!data.has(d, 24)) return std::nullopt;
  const std::uint32_t flags = data.u32(d);
  const Rgba centre_colour = argb_at(data, d + 8);
  const double cx = data.f32(d + 12), cy = data.f32(d + 16);
  if (!finite(cx) || !finite(cy)) return std::nullopt;
  const std::uint32_t count = std::min(data.u32(d + 20), kMaxStops);
  if (!data.has(d + 24, std::uint64_t{count} * 4)) return std::nullopt;
  // Only the first surround colour is used, though all the counted ones are skipped to reach the
  // boundary. With none, both stops get the centre colour and the fill is flat.
  const Rgba surround = count > 0 ? argb_at(data, d + 24) : centre_colour;
  const auto boundary = gradient_boundary(data, d + 24 + std::uint64_t{count} * 4, flags & kBrushPath);
  if (!boundary) return std::nullopt;
  PathGradient fill;
  // Position 0 is the centre and 1 the boundary.
  fill.stops = {{0, centre_colour}, {1, surround}};
  fill.centre = {cx, cy};
  // The radii are half the sides of the boundary's box: edges at 10 and 50 give rx = 20. The
  // centre comes from the record and need not be the middle of that box.
  fill.rx = (boundary->first.right - boundary->first.left) / 2;
  fill.ry = (boundary->first.bottom - boundary->first.top) / 2;
  if (flags & kBrushTransform) {
    // The transform comes after the boundary, so its offset is known only once the boundary has
    // been read.
    const auto m = matrix(data, boundary->second);
    if (!m) return std::nullopt;
    fill.transform = *m;
  }
  return fill;
}

// The stops of preset colours or horizontal blend factors at `at`; the two
// end stops when neither is given.
std::optional<std::vector<Stop>> linear_stops(Bytes data, std::uint64_t at, std::uint32_t flags, Rgba start,
                                              Rgba end) {
  // Without either flag no stop data is read, so `at` may lie at the very end of the record.
  if (!(flags & (kBrushPresetColours | kBrushBlendFactorsH))) return std::vector<Stop>{{0, start}, {1, end}};
  if (!data.has(at, 4)) return std::nullopt;
  const std::uint64_t count = std::min(data.u32(at), kMaxStops);
  if (!data.has(at + 4, count * 8)) return std::nullopt;
  // All positions come first, then all values: with three stops the positions start at at + 4 and
  // the values at at + 16.
  const std::uint64_t positions = at + 4, values = at + 4 + count * 4;
  std::vector<Stop> stops;
  stops.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const double position = data.f32(positions + 4 * i);
    // Preset colours win when both flags are set.
    if (flags & kBrushPresetColours) {
      stops.push_back({position, argb_at(data, values + 4 * i)});
    } else {
      // A factor that is not a number blends nothing of the end colour.
      const double f = data.f32(values + 4 * i);
      // The NaN test has to come before std::clamp, which would hand a NaN back unchanged for mix
      // to convert to an integer.
      stops.push_back({position, mix(start, end, std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0))});
    }
  }
  return stops;
}

std::optional<Fill> linear_gradient_brush(Bytes data, std::uint64_t d) {
  if (!data.has(d, 32)) return std::nullopt;
  const std::uint32_t flags = data.u32(d);
  LinearGradient fill;
  fill.wrap = data.u32(d + 4);
  // The dereference relies on the check above, which covers these 16 bytes.
  const auto rect = floats(*data.sub(d + 8, 16));
  if (!rect) return std::nullopt;
  fill.rect = *rect;
  // The colours end at d + 32 and the next eight bytes are skipped. The check above doesn't reach
  // this far; matrix and linear_stops each check their own range.
  std::uint64_t blend = d + 40;
  if (flags & kBrushTransform) {
    const auto m = matrix(data, d + 40);
    if (!m) return std::nullopt;
    fill.transform = *m;
    blend = d + 64;
  }
  auto stops = linear_stops(data, blend, flags, argb_at(data, d + 24), argb_at(data, d + 28));
  if (!stops) return std::nullopt;
  // Has to run before the sort, because a NaN position would break the ordering that
  // std::stable_sort requires.
  std::erase_if(*stops, [](const Stop& s) { return !finite(s.position); });
  // Stability keeps stops at the same position in file order, which decides the colours on either
  // side of a hard edge.
  std::stable_sort(stops->begin(), stops->end(), [](const Stop& a, const Stop& b) { return a.position < b.position; });
  // A count of zero, or positions that were all non-finite, leaves nothing to paint with.
  if (stops->empty()) return std::nullopt;
  fill.stops = std::move(*stops);
  return fill;
}

// ---- Paths. ----

std::vector<Op> walk_path(std::span<const Pt> pts, Bytes types) {
  // Needs at least one type byte per point; path reads both arrays with the same count. Types 0,
  // 3, 3, 0x83 give a move, one cubic from the last three points, then a close.
  std::vector<Op> ops;
  ops.reserve(pts.size() + pts.size() / 4);
  std::size_t i = 0;
  while (i < pts.size()) {
    const std::uint8_t type = types.u8(i) & kPointTypeMask;
    std::size_t last = i;
    if (type == kPointStart) {
      ops.push_back(Op::move(pts[i]));
    } else if (type == kPointBezier && i + 2 < pts.size()) {
      ops.push_back(Op::cubic(pts[i], pts[i + 1], pts[i + 2]));
      last = i + 2;
    } else {
      // Also takes unknown types, and a Bezier point with fewer than two points left after it.
      ops.push_back(Op::line(pts[i]));
    }
    // For a cubic the close flag is read from its third point, not from the one that started it.
    if (types.u8(last) & kPointClose) ops.push_back(Op::close());
    i = last + 1;
  }
  return ops;
}

// ---- Fonts. ----

std::optional<FontObj> font(Bytes data) {
  if (data.size() < 24) return std::nullopt;
  const float em = data.f32(4);
  if (!std::isfinite(em)) return std::nullopt;
  // The name is the last thing read, so cutting it to 64 units shifts no later offset.
  const std::uint32_t length = std::min(data.u32(20), kMaxFamilyUnits);
  if (!data.has(24, std::uint64_t{length} * 2)) return std::nullopt;
  std::vector<std::uint16_t> units(length);
  for (std::uint32_t i = 0; i < length; ++i) units[i] = data.u16(24 + 2 * std::uint64_t{i});
  while (!units.empty() && units.back() == 0) units.pop_back();
  return FontObj{text::decode_utf16(units, {}).text, em, data.u32(8), data.u32(12)};
}

std::optional<StringFormatObj> string_format(Bytes data) {
  if (data.size() < 20) return std::nullopt;
  // These values are stored without a range check, so code using them must be ready for unknown
  // ones.
  return StringFormatObj{data.u32(4), data.u32(12), data.u32(16)};
}

}  // namespace

// ---- Readers. ----

std::optional<std::vector<Pt>> points(Bytes data, std::uint64_t offset, std::uint32_t count, bool compressed) {
  std::vector<Pt> out;
  // An empty list succeeds whatever the offset, even one past the end of the data.
  if (count == 0) return out;
  count = std::min(count, kMaxPoints);
  const std::uint64_t stride = compressed ? 4 : 8;
  if (!data.has(offset, count * stride)) return std::nullopt;
  out.reserve(count);
  for (std::uint64_t at = offset, end = offset + count * stride; at < end; at += stride) {
    if (compressed) {
      out.push_back({static_cast<double>(data.i16(at)), static_cast<double>(data.i16(at + 2))});
      continue;
    }
    const double x = data.f32(at), y = data.f32(at + 4);
    // One bad coordinate refuses the whole list. Dropping just that point would shift the later
    // ones against their type bytes in a path, or against their partners in rects.
    if (!finite(x) || !finite(y)) return std::nullopt;
    out.push_back({x, y});
  }
  return out;
}

std::optional<std::vector<Rect>> rects(Bytes data, std::uint64_t offset, std::uint32_t count, bool compressed) {
  // Has to come before the doubling below, which could otherwise wrap in 32 bits: 0x80000000 * 2
  // would be 0.
  count = std::min(count, kMaxRects);
  const auto pts = points(data, offset, count * 2, compressed);
  if (!pts) return std::nullopt;
  std::vector<Rect> out;
  out.reserve(count);
  for (std::size_t i = 0; i + 1 < pts->size(); i += 2) {
    const Pt at = (*pts)[i], size = (*pts)[i + 1];
    // Position and size become edges: 10, 20, 30, 40 gives left 10, top 20, right 40, bottom 60. A
    // negative size is kept and leaves right below left, or bottom below top.
    out.push_back({at.x, at.y, at.x + size.x, at.y + size.y});
  }
  return out;
}

std::optional<Box> floats(Bytes data) {
  // Extra bytes after the first 16 are ignored. Unlike rects, this keeps width and height as they
  // are.
  if (data.size() < 16) return std::nullopt;
  const Box box{data.f32(0), data.f32(4), data.f32(8), data.f32(12)};
  if (!finite(box.x) || !finite(box.y) || !finite(box.width) || !finite(box.height)) return std::nullopt;
  return box;
}

std::optional<Matrix> matrix(Bytes data, std::uint64_t offset) {
  if (!data.has(offset, 24)) return std::nullopt;
  std::array<double, 6> v{};
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] = data.f32(offset + 4 * i);
    // One non-finite term refuses the matrix, and the brushes that read one are then refused too.
    if (!finite(v[i])) return std::nullopt;
  }
  return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

std::optional<Matrix> invert(const Matrix& m) {
  const double det = m.m11 * m.m22 - m.m12 * m.m21;
  if (!finite(det) || std::fabs(det) < kSingular) return std::nullopt;
  Matrix r;
  r.m11 = m.m22 / det;
  r.m12 = -m.m12 / det;
  r.m21 = -m.m21 / det;
  r.m22 = m.m11 / det;
  // Uses the inverted terms set above, so it must follow them. For a scale of 2 with dx = 10, m11
  // becomes 0.5 and dx becomes -5, which takes 10 back to 0.
  r.dx = -(m.dx * r.m11 + m.dy * r.m21);
  r.dy = -(m.dx * r.m12 + m.dy * r.m22);
  // A nearly singular matrix with large terms can overflow; such an inverse
  // is as useless as none.
  for (double v : {r.m11, r.m12, r.m21, r.m22, r.dx, r.dy}) {
    if (!finite(v)) return std::nullopt;
  }
  return r;
}

// ---- Objects. ----

std::optional<Obj> parse_object(std::uint32_t type, Bytes data) {
  // Lifts a reader's optional into an optional Obj. Paths and regions are handled apart because
  // their results must first be put into PathObj or RegionObj.
  const auto wrap = [](auto value) -> std::optional<Obj> {
    if (!value) return std::nullopt;
    return Obj{std::move(*value)};
  };
  switch (type) {
    case kBrush:
      return wrap(brush(data, 0));
    case kPen:
      return wrap(pen(data));
    case kPath: {
      auto ops = path(data);
      if (!ops) return std::nullopt;
      return Obj{PathObj{std::move(*ops)}};
    }
    case kRegion: {
      auto node = region_node(data, 8, 0);
      if (!node) return std::nullopt;
      return Obj{RegionObj{std::move(node->area)}};
    }
    case kImage:
      return wrap(image(data));
    case kFont:
      return wrap(font(data));
    case kFormat:
      return wrap(string_format(data));
    // An unknown type gives the same answer as a failed parse, so the caller can't tell them
    // apart.
    default:
      return std::nullopt;
  }
}

std::optional<Fill> brush(Bytes data, std::uint64_t offset) {
  if (!data.has(offset, 8)) return std::nullopt;
  // Offsets stay relative to `offset` because a pen's brush sits in the middle of the pen's data.
  const std::uint64_t d = offset + 8;
  switch (data.u32(offset + 4)) {
    case kSolid:
      if (!data.has(d, 4)) return std::nullopt;
      return SolidColor{argb_at(data, d)};
    case kHatch:
      if (!data.has(d, 12)) return std::nullopt;
      return HatchFill{data.u32(d), argb_at(data, d + 4), argb_at(data, d + 8)};
    case kTexture:
      return texture_brush(data, d);
    case kPathGradient:
      return path_gradient_brush(data, d);
    case kLinearGradient:
      return linear_gradient_brush(data, d);
    default:
      return std::nullopt;
  }
}

std::optional<std::vector<Op>> path(Bytes data) {
  if (data.size() < 12) return std::nullopt;
  const std::uint32_t flags = data.u32(8);
  if (flags & (kPathRelative | kPathRunLength)) return std::nullopt;
  const std::uint32_t count = std::min(data.u32(4), kMaxPoints);
  const bool compressed = flags & kPathCompressed;
  const auto pts = points(data, 12, count, compressed);
  if (!pts) return std::nullopt;
  // The type bytes follow the points directly: three compressed points fill 12 to 24, so their
  // types are at 24 to 27.
  const auto types = data.sub(12 + std::uint64_t{count} * (compressed ? 4 : 8), count);
  if (!types) return std::nullopt;
  return walk_path(*pts, *types);
}

// Expects stops sorted by position. Outside their range the nearest end colour holds, and no stops
// at all give 0, fully transparent.
Rgba ramp(const std::vector<Stop>& stops, double t) {
  if (stops.empty()) return 0;
  if (t <= stops.front().position) return stops.front().colour;
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    const Stop& a = stops[i];
    const Stop& b = stops[i + 1];
    // Picks the first pair whose end reaches t, so at a position shared by two stops the earlier
    // one's colour is returned. A NaN t fails each comparison and gets the last colour.
    if (!(t <= b.position)) continue;
    // Stops at 0, 0.4 and 1 with t = 0.5 use the second pair, with f = 0.1 / 0.6, about 0.17.
    double f = b.position > a.position ? (t - a.position) / (b.position - a.position) : 0.0;
    if (!finite(f)) f = 0;
    return mix(a.colour, b.colour, f);
  }
  return stops.back().colour;
}

// Picks one colour to represent a fill where only a flat one can be used, as in pen: the middle of
// a gradient, the foreground of a hatch, the first pixel of a texture.
Rgba brush_colour(const Fill& fill) {
  struct Visit {
    Rgba operator()(const SolidColor& f) const { return f.colour; }
    Rgba operator()(const HatchFill& f) const { return f.fore; }
    Rgba operator()(const LinearGradient& f) const { return ramp(f.stops, 0.5); }
    Rgba operator()(const PathGradient& f) const { return ramp(f.stops, 0.5); }
    Rgba operator()(const TextureFill& f) const {
      // Guards the four reads below; a texture without a full pixel counts as black.
      if (!f.bitmap || f.bitmap->pixels.size() < 4) return rgba(0, 0, 0);
      const auto& p = f.bitmap->pixels;
      return rgba(p[0], p[1], p[2], p[3]);
    }
  };
  return std::visit(Visit{}, fill);
}

}  // namespace sheetloom_metafile::plus
