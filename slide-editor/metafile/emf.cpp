// The EMF record handlers. Each one checks that its record holds the fields
// it reads, converts them and calls the Canvas; offsets and lengths read
// from a record are checked against the record in 64-bit arithmetic.
#include "metafile/emf.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "metafile/dib.h"
#include "metafile/geom.h"
#include "metafile/text.h"

namespace sheetloom_metafile::emf {
namespace {

// Record types with a handler.
enum : std::uint32_t {
  // The values serve as more than labels: point_list relies on each 16-bit point record lying 83
  // above its 32-bit twin, and kMinSize is indexed by them. A new type needs a size there as well
  // as a case in handle.
  EMR_POLYBEZIER = 2,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_POLYBEZIERTO = 5,
  EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7,
  EMR_POLYPOLYGON = 8,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETPOLYFILLMODE = 19,
  EMR_SETROP2 = 20,
  EMR_SETTEXTALIGN = 22,
  EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25,
  EMR_MOVETOEX = 27,
  EMR_EXCLUDECLIPRECT = 29,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SETWORLDTRANSFORM = 35,
  EMR_MODIFYWORLDTRANSFORM = 36,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_ROUNDRECT = 44,
  EMR_ARC = 45,
  EMR_CHORD = 46,
  EMR_PIE = 47,
  EMR_LINETO = 54,
  EMR_BEGINPATH = 59,
  EMR_ENDPATH = 60,
  EMR_CLOSEFIGURE = 61,
  EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63,
  EMR_STROKEPATH = 64,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_STRETCHBLT = 77,
  EMR_SETDIBITSTODEVICE = 80,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTA = 83,
  EMR_EXTTEXTOUTW = 84,
  EMR_POLYBEZIER16 = 85,
  EMR_POLYGON16 = 86,
  EMR_POLYLINE16 = 87,
  EMR_POLYBEZIERTO16 = 88,
  EMR_POLYLINETO16 = 89,
  EMR_POLYPOLYLINE16 = 90,
  EMR_POLYPOLYGON16 = 91,
  EMR_CREATEMONOBRUSH = 93,
  EMR_CREATEDIBPATTERNBRUSHPT = 94,
  EMR_EXTCREATEPEN = 95,
  EMR_SMALLTEXTOUT = 108,
  EMR_ALPHABLEND = 114,
};

constexpr std::uint32_t ETO_GLYPH_INDEX = 0x0010;
// Without a rectangle the fields behind it move up by 16 bytes, so this bit decides where the text
// handlers read on.
constexpr std::uint32_t ETO_NO_RECT = 0x0100;
// Characters take one byte each instead of a UTF-16 unit.
constexpr std::uint32_t ETO_SMALL_CHARS = 0x0200;
// Advances come as x and y pairs, which doubles the step in dx_array.
constexpr std::uint32_t ETO_PDY = 0x2000;
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint32_t PS_NULL = 5;
constexpr std::uint32_t PS_TYPE_MASK = 0x000F0000;
constexpr std::uint32_t RDH_RECTANGLES = 1;
constexpr std::uint64_t kMaxClipRects = 64;

// Every 32-bit integer is exact as a double, so nothing is lost before mapping.
Pt point(const Bytes& r, std::uint64_t at) { return {double(r.i32(at)), double(r.i32(at + 4))}; }
Rect rect(const Bytes& r, std::uint64_t at) {
  return {double(r.i32(at)), double(r.i32(at + 4)), double(r.i32(at + 8)), double(r.i32(at + 12))};
}
Rgba colour(const Bytes& r, std::uint64_t at) { return opaque(r.u32(at)); }

// Bit 0 stays clear, which sends dib::prepare to its raster operation branch instead of the blend.
std::uint64_t rop_word(std::uint32_t rop) { return std::uint64_t{rop} << 32; }

// ---- Point lists and shapes ----

void point_list(Canvas& canvas, const Bytes& r, std::uint32_t type) {
  // Types from 85 up hold 16-bit coordinates, those below it 32-bit ones.
  bool wide = type < EMR_POLYBEZIER16;
  // The buffer belongs to the canvas and is refilled by each point record, which saves an
  // allocation per record; its contents last only until the next one.
  std::vector<Pt>* pts = &canvas.point_buffer;
  if (!counted_into(r, wide, *pts)) return;
  // Brings both widths to one set of cases: type 86 becomes 86 - 83 = 3, a polygon.
  switch (wide ? type : type - (EMR_POLYBEZIER16 - EMR_POLYBEZIER)) {
    case EMR_POLYBEZIER:
      // The first point is the start of the curve and the rest are its control and end points;
      // front() needs at least one point.
      if (!pts->empty()) canvas.bezier(pts->front(), std::span<const Pt>(*pts).subspan(1));
      break;
    case EMR_POLYGON:
      canvas.poly(*pts, true, true, true);
      break;
    case EMR_POLYLINE:
      canvas.poly(*pts, false, false, true);
      break;
    case EMR_POLYBEZIERTO:
      canvas.bezier_to(*pts);
      break;
    case EMR_POLYLINETO:
      canvas.line_chain(*pts, false, true);
      break;
    default:
      break;
  }
}

void poly_poly(Canvas& canvas, const Bytes& r, bool wide, bool closed) {
  std::optional<Groups> groups = poly_groups(r, wide);
  if (!groups) return;
  // All groups go into one shape, so the fill rule works across them and an inner polygon can cut
  // a hole.
  canvas.shape(geom::subpaths(groups->points, groups->counts, closed), closed, true);
}

void arc_record(Canvas& canvas, const Bytes& r, std::uint32_t type) {
  if (r.size() < 40) return;
  Rect box = rect(r, 8);
  Pt start = point(r, 24);
  Pt end = point(r, 32);
  geom::ArcKind kind = type == EMR_ARC ? geom::ArcKind::Arc : type == EMR_CHORD ? geom::ArcKind::Chord : geom::ArcKind::Pie;
  // A chord and a pie enclose an area, while a plain arc is only a line.
  bool fill = type != EMR_ARC;
  canvas.shape(geom::arc_shape(kind, box.left, box.top, box.right, box.bottom, start.x, start.y, end.x, end.y), fill,
               true);
}

// ---- Bitmaps ----

struct Blit {
  std::uint64_t header_field = 0;  // offset of the bitmap-header offset, its length follows
  std::uint64_t bits_field = 0;    // offset of the bits offset, its length follows
  Box dest;
  std::int64_t src_x = 0;
  std::int64_t src_y = 0;
  // Left at 0, the source size makes dib::clip_blit take the whole image.
  std::int64_t src_w = 0;
  std::int64_t src_h = 0;
  std::uint64_t word = 0;  // the preparation word
  // Tells the decoder whether to keep the alpha stored in the pixels; set only for blends that use
  // it.
  bool keep_alpha = false;
};

// The bitmap a record carries: its header and colour table, and its bits.
struct BitmapRanges {
  Bytes info;
  Bytes bits;
};

std::optional<BitmapRanges> bitmap_ranges(const Bytes& r, std::uint64_t header_field, std::uint64_t bits_field) {
  // Each field is an offset followed by a length, 8 bytes together, and both pairs must be present
  // before they are read.
  if (!r.has(header_field, 8) || !r.has(bits_field, 8)) return std::nullopt;
  std::uint64_t info_at = r.u32(header_field);
  std::uint64_t info_len = r.u32(header_field + 4);
  std::uint64_t bits_at = r.u32(bits_field);
  std::uint64_t bits_len = r.u32(bits_field + 4);
  // A record without bits has no picture to draw.
  if (bits_len == 0) return std::nullopt;
  std::optional<Bytes> info = r.sub(info_at, info_len);
  std::optional<Bytes> bits = r.sub(bits_at, bits_len);
  if (!info || !bits) return std::nullopt;
  return BitmapRanges{*info, *bits};
}

// The shared path of the bitmap records: find the ranges, decode, adjust alpha, cut the source
// rectangle and draw. Each step that fails ends the record without drawing.
void blit(Canvas& canvas, const Bytes& r, const Blit& b) {
  std::optional<BitmapRanges> ranges = bitmap_ranges(r, b.header_field, b.bits_field);
  if (!ranges) return;
  std::optional<dib::Image> image = dib::decode(ranges->info.span(), ranges->bits.span(), b.keep_alpha);
  if (!image) return;
  dib::prepare(*image, b.word);
  auto cut = dib::clip_blit(*image, b.src_x, b.src_y, b.src_w, b.src_h, b.dest);
  if (!cut) return;
  // Refers to the second half of the pair, so it stays valid when the image in the first half is
  // moved out.
  const Box& d = cut->second;
  canvas.bitmap(d.x, d.y, d.width, d.height, std::move(cut->first));
}

// The last four arguments are offsets into the record, not coordinates.
Box dest_box(const Bytes& r, std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h) {
  return {double(r.i32(x)), double(r.i32(y)), double(r.i32(w)), double(r.i32(h))};
}

void bit_blt(Canvas& canvas, const Bytes& r, bool stretch) {
  if (r.size() < 44) return;
  Blit b;
  b.dest = dest_box(r, 24, 28, 32, 36);
  std::uint32_t rop = r.u32(40);
  // These operations need no source bitmap, so they must be handled before blit, which gives up
  // when there are no bits.
  if (is_fill_rop(rop)) {
    canvas.fill_rop(b.dest.x, b.dest.y, b.dest.width, b.dest.height, rop);
    return;
  }
  // Fields past the end of the record read as 0.
  b.src_x = r.i32(44);
  b.src_y = r.i32(48);
  if (stretch) {
    // Only the stretching record carries a source size. For the other one both stay 0 and the
    // whole image is taken.
    b.src_w = r.i32(100);
    b.src_h = r.i32(104);
  }
  b.header_field = 84;
  b.bits_field = 92;
  b.word = rop_word(rop);
  blit(canvas, r, b);
}

void set_dibits(Canvas& canvas, const Bytes& r) {
  if (r.size() < 72) return;
  std::int64_t cx = r.i32(40);
  std::int64_t cy = r.i32(44);
  if (cx <= 0 || cy <= 0) return;
  Blit b;
  b.dest = {double(r.i32(24)), double(r.i32(28)), double(cx), double(cy)};
  b.src_x = r.i32(32);
  b.src_y = std::int64_t{r.i32(36)} - std::int64_t{r.u32(68)};
  // This record does not scale, so source and destination share one size.
  b.src_w = cx;
  b.src_h = cy;
  b.header_field = 48;
  b.bits_field = 56;
  b.word = rop_word(SRCCOPY);
  blit(canvas, r, b);
}

void stretch_dibits(Canvas& canvas, const Bytes& r) {
  if (r.size() <= 72) return;
  Blit b;
  // The destination is split in this record: its position is at 24 and its size comes after the
  // raster operation, at 72.
  b.dest = dest_box(r, 24, 28, 72, 76);
  b.src_x = r.i32(32);
  b.src_y = r.i32(36);
  b.src_w = r.i32(40);
  b.src_h = r.i32(44);
  b.header_field = 48;
  b.bits_field = 56;
  b.word = rop_word(r.u32(68));
  blit(canvas, r, b);
}

void alpha_blend(Canvas& canvas, const Bytes& r) {
  if (r.size() < 44) return;
  Blit b;
  b.dest = dest_box(r, 24, 28, 32, 36);
  // The four bytes at 40 hold the blend function: the constant alpha is the third and the source
  // alpha flag is in the fourth.
  std::uint64_t constant_alpha = r.u8(42);
  bool src_alpha = (r.u8(43) & 1) != 0;
  b.src_x = r.i32(44);
  b.src_y = r.i32(48);
  b.src_w = r.i32(100);
  b.src_h = r.i32(104);
  b.header_field = 84;
  b.bits_field = 92;
  // Packed as dib::prepare unpacks it. A constant of 128 with source alpha gives 1 + 0x8000 +
  // 0x10000 = 0x18001.
  b.word = 1 | (constant_alpha << 8) | (std::uint64_t{src_alpha} << 16);
  b.keep_alpha = src_alpha;
  blit(canvas, r, b);
}

// ---- Clipping ----

void select_clip_region(Canvas& canvas, const Bytes& r) {
  std::uint64_t data_size = r.u32(8);
  std::uint32_t mode = r.u32(12);
  // An empty region removes the clip altogether, whatever the mode says.
  if (data_size == 0) {
    canvas.clip = nullptr;
    return;
  }
  // The region starts at 16 with a header of 32 bytes, holding its type at 20 and its count at 24,
  // so a smaller region cannot be one.
  if (data_size < 32 || r.size() < 28 || r.u32(20) != RDH_RECTANGLES) return;
  std::uint64_t count = std::min<std::uint64_t>(r.u32(24), kMaxClipRects);
  // The region data follows the two leading fields; rectangles are read
  // only while they lie inside it and inside the record.
  std::uint64_t end = std::min<std::uint64_t>(16 + data_size, r.size());
  std::vector<Rect> rects;
  rects.reserve(count);
  // Rectangles begin behind the header, at 16 + 32 = 48. With data_size = 64 the end is 80, so
  // even a count of 5 yields only the two at 48 and 64.
  for (std::uint64_t at = 48; rects.size() < count && at + 16 <= end; at += 16) rects.push_back(rect(r, at));
  canvas.select_clip_rects(rects, mode);
}

// ---- Objects ----

// Unicode White_Space within the Basic Multilingual Plane.
bool white_space(std::uint16_t u) {
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

// Records may stop after the height, as the minimum size is 16, so each later field is checked
// against the size and falls back to 0.
void create_font(Canvas& canvas, const Bytes& r) {
  std::uint64_t size = r.size();
  Font f;
  f.height = float(r.i32(12));
  f.width = size >= 20 ? float(r.i32(16)) : 0.0f;
  f.escapement = size >= 24 ? double(r.i32(20)) : 0.0;
  // Clamped while still signed: a negative weight cast directly to 16 bits would turn into a large
  // one.
  f.weight = size >= 32 ? std::uint16_t(std::clamp<std::int32_t>(r.i32(28), 0, 1000)) : 0;
  f.italic = size > 32 ? r.u8(32) : 0;
  f.underline = size > 33 ? r.u8(33) : 0;
  f.strike_out = size >= 35 ? r.u8(34) : 0;
  f.charset = size > 35 ? r.u8(35) : 0;
  std::vector<std::uint16_t> units;
  // The name has room for 32 units and ends at the first zero, at the end of the field or at the
  // end of the record.
  for (std::uint64_t i = 0; i < 32 && r.has(40 + 2 * i, 2); ++i) {
    std::uint16_t u = r.u16(40 + 2 * i);
    if (u == 0) break;
    units.push_back(u);
  }
  auto first = std::find_if_not(units.begin(), units.end(), white_space);
  // The search from the back stops at first, so a name of nothing but blanks gives an empty range
  // instead of one running backwards. Of the five units "  AB " the range keeps indices 2 and 3.
  auto last = std::find_if_not(units.rbegin(), std::make_reverse_iterator(first), white_space).base();
  f.face = text::decode_utf16(std::span<const std::uint16_t>(first, last), {}).text;
  canvas.add_object(true, r.u32(8), std::make_shared<const Font>(std::move(f)));
}

void create_pattern_brush(Canvas& canvas, const Bytes& r, bool mono_record) {
  std::optional<Bytes> info = r.sub(r.u32(16), r.u32(20));
  std::optional<Bytes> bits = r.sub(r.u32(24), r.u32(28));
  // A brush that cannot be read adds no object, so its index keeps whatever the canvas had there.
  if (!info || !bits) return;
  std::optional<dib::Image> image = dib::decode(info->span(), bits->span(), false);
  if (!image) return;
  bool mono = mono_record || r.u32(12) == 1;
  std::optional<Brush> brush = Brush::pattern_of(std::move(*image), mono);
  if (!brush) return;
  canvas.add_object(true, r.u32(8), std::move(*brush));
}

void ext_create_pen(Canvas& canvas, const Bytes& r) {
  std::uint32_t style = r.u32(28);
  Pen pen;
  // Only pens with type bits set take their width from the record; the others get 0.
  pen.width = (style & PS_TYPE_MASK) != 0 ? double(r.u32(32)) : 0.0;
  // A pen made with a null brush draws nothing, which the null style expresses. Otherwise the low
  // four bits are the line style, freed of the cap, join and type bits.
  pen.style = r.u32(36) == BS_NULL ? PS_NULL : (style & 0xF);
  pen.colour = colour(r, 40);
  canvas.add_object(true, r.u32(8), pen);
}

// ---- Text ----

std::uint8_t font_charset(const Canvas& canvas) { return canvas.font ? canvas.font->charset : 0; }

// The caller checks that count units lie inside the record before it calls this.
std::vector<std::uint16_t> utf16_units(const Bytes& r, std::uint64_t at, std::uint64_t count) {
  std::vector<std::uint16_t> units;
  units.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) units.push_back(r.u16(at + 2 * i));
  return units;
}

void ext_text_out(Canvas& canvas, const Bytes& r, bool wide) {
  std::uint32_t options = r.u32(52);
  std::optional<Rect> box;
  std::uint64_t dx_field = 0;
  // The rectangle takes 56 to 71 and the offset of the advances follows at 72; without it that
  // offset is itself at 56. The size checks of 76 and 60 cover that last field.
  if ((options & ETO_NO_RECT) == 0) {
    if (r.size() < 76) return;
    box = rect(r, 56);
    dx_field = 72;
  } else {
    if (r.size() < 60) return;
    dx_field = 56;
  }
  // Glyph indices are numbers inside one particular font, not characters, so they cannot be
  // decoded as text.
  if (options & ETO_GLYPH_INDEX) return;
  Pt ref = point(r, 36);
  // Capping the count first bounds the allocations below and keeps 2 * count small.
  std::uint64_t count = std::min<std::uint64_t>(r.u32(44), max_chars);
  std::uint64_t at = r.u32(48);
  // An unusable array comes back empty, and the text is still drawn without given advances.
  std::vector<float> advances = dx_array(r, r.u32(dx_field), count, options);
  text::Decoded decoded;
  if (wide) {
    if (!r.has(at, 2 * count)) return;
    decoded = text::decode_utf16(utf16_units(r, at, count), advances);
  } else {
    std::optional<Bytes> bytes = r.sub(at, count);
    if (!bytes) return;
    // Byte text depends on the charset of the font selected at this moment, so the record order
    // matters.
    decoded = text::decode_bytes(bytes->span(), font_charset(canvas), advances);
  }
  canvas.text(std::move(decoded.text), std::move(decoded.advances), options, box, ref);
}

void small_text_out(Canvas& canvas, const Bytes& r) {
  std::uint32_t options = r.u32(20);
  if (options & ETO_GLYPH_INDEX) return;
  Pt ref = point(r, 8);
  std::uint64_t count = std::min<std::uint64_t>(r.u32(16), max_chars);
  std::optional<Rect> box;
  std::uint64_t at = 36;
  if ((options & ETO_NO_RECT) == 0) {
    // A record too short for its rectangle goes on without one. The text is still looked for
    // behind it, at 52, where the range check then decides.
    if (r.size() >= 52) box = rect(r, 36);
    at = 52;
  }
  text::Decoded decoded;
  if (options & ETO_SMALL_CHARS) {
    std::optional<Bytes> bytes = r.sub(at, count);
    if (!bytes) return;
    decoded = text::decode_bytes(bytes->span(), font_charset(canvas), {});
  } else {
    if (!r.has(at, 2 * count)) return;
    decoded = text::decode_utf16(utf16_units(r, at, count), {});
  }
  // This record carries no advances, so an empty list is passed.
  canvas.text(std::move(decoded.text), {}, options, box, ref);
}

// ---- Dispatch ----

// The smallest record each handled type reads from; 0 for types without a
// handler.
constexpr std::array<std::uint8_t, 115> kMinSize = [] {
  std::array<std::uint8_t, 115> m{};
  for (std::uint32_t t : {2, 3, 4, 5, 6, 7, 8, 85, 86, 87, 88, 89, 90, 91}) m[t] = 28;
  for (std::uint32_t t : {9, 10, 11, 12, 27, 54}) m[t] = 16;
  for (std::uint32_t t : {17, 18, 19, 20, 22, 24, 25, 34, 37, 40}) m[t] = 12;
  for (std::uint32_t t : {29, 30, 42, 43}) m[t] = 24;
  for (std::uint32_t t : {33, 59, 60, 61, 62, 63, 64}) m[t] = 8;
  m[35] = 32;
  m[36] = 36;
  m[38] = 28;
  m[39] = 20;
  m[44] = 32;
  for (std::uint32_t t : {45, 46, 47}) m[t] = 40;
  m[75] = 16;
  m[76] = m[77] = 44;
  m[80] = m[81] = 72;
  m[82] = 16;
  m[83] = m[84] = 56;
  m[93] = m[94] = 32;
  m[95] = 44;
  m[108] = 24;
  m[114] = 44;
  return m;
}();

// Six consecutive floats, 24 bytes. From offset 8 they end at 32, which is the minimum size of the
// set record and the place of the mode in the modify record.
canvas::Xform xform(const Bytes& r, std::uint64_t at) {
  return {r.f32(at), r.f32(at + 4), r.f32(at + 8), r.f32(at + 12), r.f32(at + 16), r.f32(at + 20)};
}

}  // namespace

bool counted_into(const Bytes& r, bool wide, std::vector<Pt>& out) {
  // Cleared before the checks, so a record turned away here does not leave the points of an
  // earlier one in the shared buffer.
  out.clear();
  if (r.size() < 28) return false;
  std::uint64_t count = r.u32(24);
  // Limits the count before any memory is taken for it.
  if (count > max_points) return false;
  return r.points_into(28, count, wide, out);
}

// The group count is at 24, the group sizes start at 32 and the points follow directly after them.
// Two groups of 3 and 4 points put the first point at 32 + 8 = 40 and need 7 points in all.
std::optional<Groups> poly_groups(const Bytes& r, bool wide) {
  if (r.size() < 28) return std::nullopt;
  std::uint64_t groups = r.u32(24);
  // Checking that the sizes fit the record also keeps the reservation below from exceeding what
  // the record can hold.
  if (groups > max_points || r.size() < 32 + 4 * groups) return std::nullopt;
  Groups g;
  g.counts.reserve(groups);
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < groups; ++i) {
    std::uint32_t n = r.u32(32 + 4 * i);
    total += n;  // at most 2,000,000 groups of 32-bit counts: no overflow
    if (total > max_points) return std::nullopt;
    g.counts.push_back(n);
  }
  std::optional<std::vector<Pt>> pts = r.points(32 + 4 * groups, total, wide);
  if (!pts) return std::nullopt;
  g.points = std::move(*pts);
  return g;
}

// All or nothing: if one advance would lie outside the record the result is empty. With pairs only
// the x part is read, so offset 100 and three characters read 100, 108 and 116.
std::vector<float> dx_array(const Bytes& r, std::uint64_t offset, std::uint64_t count, std::uint32_t options) {
  std::uint64_t stride = (options & ETO_PDY) ? 8 : 4;
  // count is at most the text cap here, but guard the product anyway.
  if (count > r.size() || !r.has(offset, count * stride)) return {};
  std::vector<float> out;
  out.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) out.push_back(float(r.i32(offset + i * stride)));
  return out;
}

void handle(Canvas& canvas, const Bytes& r) {
  std::uint32_t type = r.u32(0);
  // The range test comes first because it protects the table lookup. Passing here lets the cases
  // below read their fixed fields without checks of their own.
  if (type >= kMinSize.size() || kMinSize[type] == 0 || r.size() < kMinSize[type]) return;
  Mapping& m = canvas.mapping;
  switch (type) {
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
      point_list(canvas, r, type);
      break;
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYLINE16:
      poly_poly(canvas, r, type == EMR_POLYPOLYLINE, false);
      break;
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYGON16:
      poly_poly(canvas, r, type == EMR_POLYPOLYGON, true);
      break;
    case EMR_SETWINDOWEXTEX:
      m.window_ext = point(r, 8);
      canvas.window_ext_set = true;
      break;
    case EMR_SETWINDOWORGEX:
      m.window_org = point(r, 8);
      break;
    case EMR_SETVIEWPORTEXTEX:
      m.viewport_ext = point(r, 8);
      canvas.viewport_ext_set = true;
      break;
    case EMR_SETVIEWPORTORGEX:
      m.viewport_org = point(r, 8);
      break;
    case EMR_SETMAPMODE:
      m.mode = r.u32(8);
      break;
    case EMR_SETBKMODE:
      canvas.bk_opaque = r.u32(8) == 2;
      break;
    case EMR_SETPOLYFILLMODE:
      // Only the value 2 selects the winding rule; anything else means even-odd.
      canvas.even_odd = r.u32(8) != 2;
      break;
    case EMR_SETROP2:
      canvas.rop2 = r.u32(8);
      break;
    case EMR_SETTEXTALIGN:
      canvas.text_align = r.u32(8);
      break;
    case EMR_SETTEXTCOLOR:
      canvas.text_colour = colour(r, 8);
      break;
    case EMR_SETBKCOLOR:
      canvas.bk_colour = colour(r, 8);
      break;
    case EMR_MOVETOEX:
      canvas.move_to(point(r, 8));
      break;
    case EMR_EXCLUDECLIPRECT:
      canvas.exclude_clip_rect(rect(r, 8));
      break;
    case EMR_INTERSECTCLIPRECT:
      canvas.intersect_clip_rect(rect(r, 8));
      break;
    case EMR_SAVEDC:
      canvas.save_dc();
      break;
    case EMR_RESTOREDC:
      // Signed, because a negative number counts back from the newest saved state: -1 is the last
      // one saved.
      canvas.restore_dc(r.i32(8));
      break;
    case EMR_SETWORLDTRANSFORM:
      // Replaces the transform through the same call that modifies it, with the mode fixed instead
      // of read.
      canvas.modify_world(xform(r, 8), canvas::Set);
      break;
    case EMR_MODIFYWORLDTRANSFORM:
      canvas.modify_world(xform(r, 8), r.u32(32));
      break;
    case EMR_SELECTOBJECT:
      canvas.select(r.u32(8));
      break;
    case EMR_CREATEPEN:
      // The width is stored as a point and only its x, at 16, is used, which is why the colour
      // comes at 24.
      canvas.add_object(true, r.u32(8), Pen{double(r.i32(16)), r.u32(12), colour(r, 24)});
      break;
    case EMR_CREATEBRUSHINDIRECT: {
      std::uint32_t style = r.u32(12);
      // The minimum size of 20 covers style and colour but not the hatch at 20 to 23, so that
      // needs its own check.
      std::uint32_t hatch = style == BS_HATCHED && r.size() >= 24 ? r.u32(20) : 0;
      canvas.add_object(true, r.u32(8), Brush{nullptr, style, colour(r, 16), hatch});
      break;
    }
    case EMR_DELETEOBJECT:
      canvas.delete_object(r.u32(8));
      break;
    case EMR_ELLIPSE: {
      Rect b = rect(r, 8);
      canvas.shape(geom::ellipse(b.left, b.top, b.right, b.bottom), true, true);
      break;
    }
    case EMR_RECTANGLE: {
      Rect b = rect(r, 8);
      canvas.shape(geom::rect(b.left, b.top, b.right, b.bottom), true, true);
      break;
    }
    case EMR_ROUNDRECT: {
      Rect b = rect(r, 8);
      // The two values after the box are the width and height of the corner ellipse.
      canvas.shape(geom::round_rect(b.left, b.top, b.right, b.bottom, r.i32(24), r.i32(28)), true, true);
      break;
    }
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE:
      arc_record(canvas, r, type);
      break;
    case EMR_LINETO: {
      Pt p = point(r, 8);
      // A single line is a chain of one point, so it shares the path of the polyline-to records.
      // The span points at the local p and is good only during the call.
      canvas.line_chain(std::span<const Pt>(&p, 1), false, true);
      break;
    }
    case EMR_BEGINPATH:
      canvas.path_open = true;
      // Opening a path discards what an earlier one had collected.
      canvas.path.clear();
      break;
    case EMR_ENDPATH:
      // Only the collecting stops; the path itself stays for the fill and stroke records that
      // follow.
      canvas.path_open = false;
      break;
    case EMR_CLOSEFIGURE:
      canvas.close_figure();
      break;
    case EMR_FILLPATH:
      // The two flags are fill and stroke, in that order.
      canvas.paint_path(true, false);
      break;
    case EMR_STROKEANDFILLPATH:
      canvas.paint_path(true, true);
      break;
    case EMR_STROKEPATH:
      canvas.paint_path(false, true);
      break;
    case EMR_EXTSELECTCLIPRGN:
      select_clip_region(canvas, r);
      break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
      bit_blt(canvas, r, type == EMR_STRETCHBLT);
      break;
    case EMR_SETDIBITSTODEVICE:
      set_dibits(canvas, r);
      break;
    case EMR_STRETCHDIBITS:
      stretch_dibits(canvas, r);
      break;
    case EMR_EXTCREATEFONTINDIRECTW:
      create_font(canvas, r);
      break;
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
      ext_text_out(canvas, r, type == EMR_EXTTEXTOUTW);
      break;
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
      create_pattern_brush(canvas, r, type == EMR_CREATEMONOBRUSH);
      break;
    case EMR_EXTCREATEPEN:
      ext_create_pen(canvas, r);
      break;
    case EMR_SMALLTEXTOUT:
      small_text_out(canvas, r);
      break;
    case EMR_ALPHABLEND:
      alpha_blend(canvas, r);
      break;
    default:
      break;
  }
}

}  // namespace sheetloom_metafile::emf
