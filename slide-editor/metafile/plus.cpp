// The EMF+ record loop: framing, the header and its dual flag, the object
// table with continued objects, the saved-state stack, the world and page
// transforms, the clip, and the table that turns each drawing record into
// shapes for the Painter.
#include "metafile/plus.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "metafile/geom.h"

namespace sheetloom_metafile {

namespace {

using plus::Matrix;

constexpr std::uint16_t kHeader = 0x4001;
constexpr std::uint16_t kDualFlag = 0x0001;
constexpr std::uint64_t kRecordHeader = 12;
constexpr std::uint16_t kCompressed = 0x4000;
constexpr std::uint16_t kLiteralColour = 0x8000;
// The same bit as kLiteralColour; the record type decides which meaning applies. kAfter and
// kClosed share a bit in the same way.
constexpr std::uint16_t kContinued = 0x8000;
constexpr std::uint16_t kAfter = 0x2000;   // transform records: multiply after
constexpr std::uint16_t kClosed = 0x2000;  // DrawLines: close the line
constexpr double kMaxPageScale = 1'000'000;

// Object and DrawDriverString are also the ends of the range test in Plus::record, so a type added
// outside them would be ignored there. Types within the range but not listed reach the switch's
// default.
enum Record : std::uint16_t {
  Object = 0x4008,
  Clear = 0x4009,
  FillRects = 0x400A,
  DrawRects = 0x400B,
  FillPolygon = 0x400C,
  DrawLines = 0x400D,
  FillEllipse = 0x400E,
  DrawEllipse = 0x400F,
  FillPie = 0x4010,
  DrawPie = 0x4011,
  DrawArc = 0x4012,
  FillRegion = 0x4013,
  FillPath = 0x4014,
  DrawPath = 0x4015,
  FillClosedCurve = 0x4016,
  DrawClosedCurve = 0x4017,
  DrawCurve = 0x4018,
  DrawBeziers = 0x4019,
  DrawImage = 0x401A,
  DrawImagePoints = 0x401B,
  DrawString = 0x401C,
  Save = 0x4025,
  Restore = 0x4026,
  BeginContainer = 0x4027,
  BeginContainerNoParams = 0x4028,
  EndContainer = 0x4029,
  SetWorldTransform = 0x402A,
  ResetWorldTransform = 0x402B,
  MultiplyWorldTransform = 0x402C,
  TranslateWorldTransform = 0x402D,
  ScaleWorldTransform = 0x402E,
  RotateWorldTransform = 0x402F,
  SetPageTransform = 0x4030,
  ResetClip = 0x4031,
  SetClipRect = 0x4032,
  SetClipPath = 0x4033,
  SetClipRegion = 0x4034,
  OffsetClip = 0x4035,
  DrawDriverString = 0x4036,
};

// Device units per page unit: Point, Inch, Document and Millimetre depend
// on the dpi; World, Display, Pixel and anything else are taken as 1.
double unit_factor(std::uint8_t unit, double dpi) {
  // At 96 dpi a point is 1.333 device units, an inch 96, a document unit 0.32 and a millimetre
  // about 3.78.
  switch (unit) {
    case 3: return dpi / 72;
    case 4: return dpi;
    case 5: return dpi / 300;
    case 6: return dpi / 25.4;
    default: return 1;
  }
}

template <typename T>
const T* slot_as(const std::array<std::optional<plus::Obj>, Plus::slots>& objects, std::uint32_t id) {
  // Null stands for an id beyond the table, an empty slot or an object of another kind, so callers
  // need one test. The pointer leads into the table and must not be kept past a change of that
  // slot.
  if (id >= Plus::slots || !objects[id]) return nullptr;
  return std::get_if<T>(&*objects[id]);
}

// Two finite floats from the start of `data`.
std::optional<Pt> pair(Bytes data, std::uint64_t offset) {
  if (!data.has(offset, 8)) return std::nullopt;
  const Pt p{data.f32(offset), data.f32(offset + 4)};
  if (!finite(p)) return std::nullopt;
  return p;
}

std::optional<double> finite_at(Bytes data, std::uint64_t offset) {
  if (!data.has(offset, 4)) return std::nullopt;
  const double v = data.f32(offset);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<Rect> one_rect(Bytes data, std::uint64_t offset, bool compressed) {
  auto r = plus::rects(data, offset, 1, compressed);
  if (!r || r->size() != 1) return std::nullopt;
  return r->front();
}

std::vector<Op> rect_ops(const Rect& r) { return geom::rect(r.left, r.top, r.right, r.bottom); }

// While EMF+ drawing runs, items the clip hides still count toward the
// Canvas's limits.
class Counting {
 public:
  // Saves the old flag, so the destructor puts back what was there before on every way out of
  // Plus::record, and nested uses unwind correctly.
  explicit Counting(Canvas& canvas) : canvas_(canvas), was_(canvas.count_hidden) { canvas.count_hidden = true; }
  ~Counting() { canvas_.count_hidden = was_; }
  Counting(const Counting&) = delete;
  Counting& operator=(const Counting&) = delete;

 private:
  Canvas& canvas_;
  bool was_;
};

}  // namespace

Plus::Plus() {
  // The image budget is refilled only at nesting level zero. An object made deeper down goes on
  // with what is left, so nested pictures cannot each claim a full budget.
  if (plus::nesting() == 0) plus::image_budget() = plus::image_budget_total;
}

// Walks the records in one block. Transforms, clip, objects and a half-received object live in
// members, so they carry over to the next call. A malformed record ends the walk, but the effects
// of those before it remain.
void Plus::comment(Canvas& canvas, Bytes records) {
  std::uint64_t offset = 0;
  while (!canvas.full && records.has(offset, kRecordHeader)) {
    const std::uint16_t type = records.u16(offset);
    const std::uint16_t flags = records.u16(offset + 2);
    const std::uint32_t size = records.u32(offset + 4);
    const std::uint32_t data_size = records.u32(offset + 8);
    // The size must be tested first, or the unsigned subtraction would wrap. A size of at least 12
    // also makes each step move forward.
    if (size < kRecordHeader || data_size > size - kRecordHeader) return;
    const std::optional<Bytes> data = records.sub(offset + kRecordHeader, data_size);
    if (!data) return;
    record(canvas, type, flags, *data);
    if (offset > std::numeric_limits<std::uint64_t>::max() - size) return;
    // Steps by the full size, not the data size, so padding is skipped: with size 28 and data size
    // 14, two bytes are passed over.
    offset += size;
  }
}

Matrix Plus::xf() const {
  const double s = page_scale;
  // The page scale acts after the world transform, so it multiplies the translation too: dx 10 at
  // page scale 2 becomes 20.
  return {world.m11 * s, world.m12 * s, world.m21 * s, world.m22 * s, world.dx * s, world.dy * s};
}

// Made anew for each drawing, so it takes up the clip and transform in force at that moment.
plus::Painter Plus::painter() const { return plus::Painter{clip, xf()}; }

std::optional<plus::Fill> Plus::brush_of(std::uint16_t flags, std::uint32_t value) const {
  // The flag decides how the 32 bits are read: as an ARGB colour, or as the slot of a brush
  // object.
  if (flags & kLiteralColour) return plus::Fill{plus::SolidColor{plus::from_argb(value)}};
  if (const auto* fill = slot_as<plus::Fill>(objects, value)) return *fill;
  return std::nullopt;
}

const plus::PenObj* Plus::pen(std::uint32_t id) const { return slot_as<plus::PenObj>(objects, id); }

void Plus::push(std::uint32_t index) {
  // At the limit the save is ignored, which bounds the memory that unmatched saves can take.
  if (saved.size() >= max_saved) return;
  saved.push_back(Saved{clip, world, page_scale, index});
}

void Plus::restore(std::uint32_t index) {
  // Searches from the newest entry, so the latest save wins when an index repeats. After saves 1,
  // 2 and 3, restoring 2 drops 2 and 3 and keeps 1. An unknown index changes nothing.
  for (std::size_t k = saved.size(); k-- > 0;) {
    if (saved[k].index != index) continue;
    clip = std::move(saved[k].clip);
    world = saved[k].world;
    page_scale = saved[k].page_scale;
    saved.resize(k);
    return;
  }
}

void Plus::apply(const Matrix& m, std::uint16_t flags) {
  // The left factor acts on a point first. With a world scale of 2 and a translation of 10, the
  // default order gives (x + 10) * 2, and kAfter gives x * 2 + 10.
  world = (flags & kAfter) ? canvas::mul(world, m) : canvas::mul(m, world);
}

void Plus::combine(std::uint16_t flags, plus::Area area) {
  // The mode sits in bits 8 to 11 of the flags.
  switch ((flags >> 8) & 0xF) {
    case 0: clip = std::move(area); break;
    case 1: clip = plus::area_intersect(clip, area); break;
    case 2: clip = plus::area_union(clip, area); break;
    default: break;  // Xor, Exclude, Complement and unknown modes keep the clip
  }
}

void Plus::object(std::uint16_t flags, Bytes data) {
  // Flags 0x8501 mean a continued object of type 5 for slot 1: the top bit is split off, which is
  // why the type takes seven bits.
  const std::uint8_t id = static_cast<std::uint8_t>(flags & 0xFF);
  const std::uint16_t type = (flags >> 8) & 0x7F;
  // Appends at most what the pending object still lacks.
  const auto append = [](Pending& p, Bytes piece) {
    // Cannot wrap, because this helper never lets the bytes grow past the total.
    const std::uint64_t room = p.total - p.bytes.size();
    const auto bytes = piece.span().first(static_cast<std::size_t>(std::min<std::uint64_t>(room, piece.size())));
    p.bytes.insert(p.bytes.end(), bytes.begin(), bytes.end());
  };
  std::vector<std::uint8_t> whole;
  Bytes body = data;
  if (flags & kContinued) {
    if (data.size() < 4) return;
    // A continued piece starts with the object's total size, capped here so that a large claim
    // cannot make the buffer grow without limit.
    const std::uint32_t total = std::min(data.u32(0), max_object_bytes);
    // A different slot, type or total means another object has begun, and the unfinished one is
    // discarded.
    if (!pending || pending->id != id || pending->type != type || pending->total != total) {
      pending = Pending{{}, id, total, type};
    }
    append(*pending, data.from(4));
    // Until the last piece arrives, the slot keeps its old object. With a total of 100, pieces of
    // 60 and 60 bytes complete it, and the second gives only 40.
    if (pending->bytes.size() < pending->total) return;
    // The bytes move to a local that outlives the parsing, since body refers to them after pending
    // is reset.
    whole = std::move(pending->bytes);
    pending.reset();
    body = Bytes(whole);
  } else if (pending) {
    // A record without the continued flag can end a series. It has no size prefix, so its data is
    // appended from the first byte, and the object is parsed even if it is still short. For
    // another slot or type, the pending bytes are dropped and the record stands alone.
    Pending last = std::move(*pending);
    pending.reset();
    if (last.id == id && last.type == type) {
      append(last, data);
      whole = std::move(last.bytes);
      body = Bytes(whole);
    }
  }
  std::optional<plus::Obj> parsed = plus::parse_object(type, body);
  // The slot takes the result even when parsing gave nothing, so a failed object clears the old
  // one.
  if (id < slots) objects[id] = std::move(parsed);
}

void Plus::record(Canvas& canvas, std::uint16_t type, std::uint16_t flags, Bytes data) {
  if (type == kHeader) {
    // Handled ahead of the active test, so a later header can switch drawing on again. A dual file
    // holds the same drawing as plain EMF records, so its EMF+ records are passed over.
    active = (flags & kDualFlag) == 0;
    if (data.size() >= 12) {
      const std::uint32_t logical_dpi = data.u32(8);
      if (logical_dpi >= 1 && logical_dpi <= 99'999) dpi = logical_dpi;
    }
    return;
  }
  if (!active || type < Object || type > DrawDriverString) return;
  const Counting counting(canvas);
  const bool compressed = (flags & kCompressed) != 0;
  const std::uint8_t low = static_cast<std::uint8_t>(flags & 0xFF);

  // Flags come from the enclosing record, so brush_value is read as a colour or a slot by that
  // record's own bit. A missing brush or an empty path draws nothing.
  const auto fill = [&](std::vector<Op> ops, std::uint32_t brush_value) {
    const std::optional<plus::Fill> brush = brush_of(flags, brush_value);
    if (!brush || ops.empty()) return;
    painter().fill(canvas, std::move(ops), *brush);
  };
  const auto stroke = [&](std::vector<Op> ops, std::uint32_t pen_id) {
    const plus::PenObj* p = pen(pen_id);
    if (!p || ops.empty()) return;
    painter().stroke(canvas, std::move(ops), p->colour, p->width);
  };
  // Moves `area` from world to device coordinates and combines it.
  const auto clip_with = [&](const plus::Area& area) {
    // The clip is stored in device coordinates, so later changes to the world or page transform do
    // not move it.
    combine(flags, plus::map_area(area, canvas::mul(xf(), canvas.device_affine())));
  };
  const auto image_into = [&](const Box& dest) {
    if (const auto* image = slot_as<plus::ImageData>(objects, low)) draw_image(canvas, *image, data, dest);
  };

  switch (type) {
    case Object: object(flags, data); break;
    case Clear: {
      if (data.size() < 4) break;
      const std::uint32_t argb = data.u32(0);
      // Does nothing for a fully transparent colour, or without a frame that has an area.
      if ((argb >> 24) == 0 || !frame_ || !(frame_->width > 0) || !(frame_->height > 0)) break;
      const std::optional<Matrix> back = plus::invert(canvas.device_affine());
      if (!back) break;
      const Box& f = *frame_;
      // Painted with no clip and with the inverse device transform in place of xf(), so the
      // current clip, world and page transforms have no effect on a clear.
      const plus::Painter whole{std::nullopt, *back};
      whole.fill(canvas, geom::rect(f.x, f.y, f.x + f.width, f.y + f.height),
                 plus::Fill{plus::SolidColor{plus::from_argb(argb)}});
      break;
    }
    case FillRects: {
      if (data.size() < 4) break;
      const auto rs = plus::rects(data, 8, data.u32(4), compressed);
      if (!rs) break;
      for (const Rect& r : *rs) {
        fill(rect_ops(r), data.u32(0));
        // Leaves the loop as soon as the canvas is full, since the record may hold many more
        // rectangles.
        if (canvas.full) break;
      }
      break;
    }
    case DrawRects: {
      const auto rs = plus::rects(data, 4, data.u32(0), compressed);
      if (!rs) break;
      for (const Rect& r : *rs) {
        stroke(rect_ops(r), low);
        if (canvas.full) break;
      }
      break;
    }
    case FillPolygon: {
      if (data.size() < 4) break;
      if (const auto pts = plus::points(data, 8, data.u32(4), compressed)) fill(plus::poly_ops(*pts, true), data.u32(0));
      break;
    }
    case DrawLines: {
      if (const auto pts = plus::points(data, 4, data.u32(0), compressed)) {
        stroke(plus::poly_ops(*pts, (flags & kClosed) != 0), low);
      }
      break;
    }
    case FillEllipse:
      if (data.size() < 4) break;
      if (const auto r = one_rect(data, 4, compressed)) fill(plus::ellipse_ops(*r), data.u32(0));
      break;
    case DrawEllipse:
      if (const auto r = one_rect(data, 0, compressed)) stroke(plus::ellipse_ops(*r), low);
      break;
    case FillPie: {
      if (data.size() < 12) break;
      const auto angles = pair(data, 4);
      const auto r = one_rect(data, 12, compressed);
      if (angles && r) fill(plus::arc_ops(*r, true, angles->x, angles->y), data.u32(0));
      break;
    }
    case DrawPie:
    case DrawArc: {
      if (data.size() < 8) break;
      const auto angles = pair(data, 0);
      const auto r = one_rect(data, 8, compressed);
      // Pie and arc records have the same layout; the flag passed here is the one difference.
      if (angles && r) stroke(plus::arc_ops(*r, type == DrawPie, angles->x, angles->y), low);
      break;
    }
    case FillRegion: {
      if (data.size() < 4) break;
      const auto* region = slot_as<plus::RegionObj>(objects, low);
      // Fewer than three points enclose no area.
      if (!region || !region->area || region->area->size() < 3) break;
      fill(plus::poly_ops(*region->area, true), data.u32(0));
      break;
    }
    case FillPath:
      if (data.size() < 4) break;
      if (const auto* p = slot_as<plus::PathObj>(objects, low)) fill(p->ops, data.u32(0));
      break;
    case DrawPath:
      if (data.size() < 4) break;
      // Here the low byte names the path, so the pen's slot comes from the data; the other stroke
      // records keep the pen in the low byte.
      if (const auto* p = slot_as<plus::PathObj>(objects, low)) stroke(p->ops, data.u32(0));
      break;
    case FillClosedCurve: {
      if (data.size() < 4) break;
      const auto tension = finite_at(data, 4);
      if (!tension) break;
      if (const auto pts = plus::points(data, 12, data.u32(8), compressed)) {
        fill(plus::curve_ops(*pts, true, 0, 0, *tension), data.u32(0));
      }
      break;
    }
    case DrawClosedCurve: {
      const auto tension = finite_at(data, 0);
      if (!tension) break;
      if (const auto pts = plus::points(data, 8, data.u32(4), compressed)) {
        stroke(plus::curve_ops(*pts, true, 0, 0, *tension), low);
      }
      break;
    }
    case DrawCurve: {
      if (data.size() < 16) break;
      const auto tension = finite_at(data, 0);
      if (!tension) break;
      if (const auto pts = plus::points(data, 16, data.u32(12), compressed)) {
        stroke(plus::curve_ops(*pts, false, data.u32(4), data.u32(8), *tension), low);
      }
      break;
    }
    case DrawBeziers: {
      const auto pts = plus::points(data, 4, data.u32(0), compressed);
      if (!pts || pts->empty()) break;
      // The first point is just the start, and each cubic takes three more: 7 points give a move
      // and two cubics.
      std::vector<Op> ops = canvas::cubics(std::span<const Pt>(*pts).subspan(1));
      ops.insert(ops.begin(), Op::move(pts->front()));
      stroke(std::move(ops), low);
      break;
    }
    case DrawImage: {
      if (data.size() < 24) break;
      if (const auto r = one_rect(data, 24, compressed)) {
        image_into(Box{r->left, r->top, r->right - r->left, r->bottom - r->top});
      }
      break;
    }
    case DrawImagePoints: {
      if (data.size() < 28) break;
      const auto pts = plus::points(data, 28, 3, compressed);
      if (!pts || pts->size() != 3) break;
      const Pt a = (*pts)[0], b = (*pts)[1], c = (*pts)[2];
      // The size is the sum of both edge vectors, so the box runs from a to the corner opposite
      // it. Points (0, 0), (100, 0) and (0, 50) give 100 by 50. A turned or mirrored image can
      // make either value negative.
      image_into(Box{a.x, a.y, (b.x - a.x) + (c.x - a.x), (b.y - a.y) + (c.y - a.y)});
      break;
    }
    case DrawString: draw_string(canvas, flags, data); break;
    case DrawDriverString: draw_driver_string(canvas, flags, data); break;
    case Save:
    // Saves and containers share one stack, and a restore or container end finds its entry by
    // index.
    case BeginContainerNoParams:
      if (data.size() >= 4) push(data.u32(0));
      break;
    case BeginContainer:
      // The stack index follows 32 bytes of other data.
      if (data.size() >= 36) push(data.u32(32));
      break;
    case Restore:
    case EndContainer:
      if (data.size() >= 4) restore(data.u32(0));
      break;
    case SetWorldTransform:
      // An unreadable matrix leaves the world transform as it was.
      if (const auto m = plus::matrix(data, 0)) world = *m;
      break;
    case ResetWorldTransform: world = Matrix{}; break;
    case MultiplyWorldTransform:
      if (const auto m = plus::matrix(data, 0)) apply(*m, flags);
      break;
    case TranslateWorldTransform:
      if (const auto d = pair(data, 0)) apply(Matrix{1, 0, 0, 1, d->x, d->y}, flags);
      break;
    case ScaleWorldTransform:
      if (const auto s = pair(data, 0)) apply(Matrix{s->x, 0, 0, s->y, 0, 0}, flags);
      break;
    case RotateWorldTransform: {
      const auto degrees = finite_at(data, 0);
      if (!degrees) break;
      const double a = *degrees * std::numbers::pi / 180;
      // Turns the x axis towards the y axis: 90 degrees takes (1, 0) to (0, 1).
      apply(Matrix{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0}, flags);
      break;
    }
    case SetPageTransform: {
      const auto s = finite_at(data, 0);
      if (!s) break;
      const double scale = *s * unit_factor(low, dpi);
      // A page scale of 0.1 inch at 96 dpi gives 9.6. Zero, negative, non-finite or too large
      // results keep the previous scale.
      if (std::isfinite(scale) && scale > 0 && scale < kMaxPageScale) page_scale = scale;
      break;
    }
    case ResetClip: clip.reset(); break;
    case SetClipRect: {
      const auto r = plus::floats(data);
      if (!r) break;
      // Passed as four corners rather than a rectangle, because a rotation or shear may turn it
      // into a slanted quadrilateral.
      clip_with(std::vector<Pt>{{r->x, r->y}, {r->x + r->width, r->y}, {r->x + r->width, r->y + r->height},
                                {r->x, r->y + r->height}});
      break;
    }
    case SetClipPath:
      if (const auto* p = slot_as<plus::PathObj>(objects, low)) clip_with(plus::area_of_ops(p->ops));
      break;
    case SetClipRegion:
      if (const auto* r = slot_as<plus::RegionObj>(objects, low)) clip_with(r->area);
      break;
    case OffsetClip: {
      const auto d = pair(data, 0);
      if (!d || !clip) break;
      const Matrix m = canvas::mul(xf(), canvas.device_affine());
      // The offset is a displacement, so only the linear part of the matrix applies; adding its
      // translation would shift the clip a second time. Without a clip there is nothing to move.
      const Pt shift{d->x * m.m11 + d->y * m.m21, d->x * m.m12 + d->y * m.m22};
      for (Pt& p : *clip) p = Pt{p.x + shift.x, p.y + shift.y};
      break;
    }
    default: break;  // rendering hints and modes change nothing
  }
}

}  // namespace sheetloom_metafile
