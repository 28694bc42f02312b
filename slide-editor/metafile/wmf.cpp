/*
 * Turns one WMF record into calls on the Canvas. `handle` picks a case by function code and tests
 * the record's length, then sets canvas state, adds an object or passes the record to a helper
 * that works out a variable-length layout. Records build on earlier ones: text is decoded with the
 * character set of the font the canvas holds, and objects are selected later by number, so records
 * have to arrive in file order. Bitmaps pass through `dib` and outlines through `geom` before they
 * are drawn. Many functions store their parameters last to first, so y often lies before x.
 */
#include "metafile/wmf.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "metafile/dib.h"
#include "metafile/geom.h"
#include "metafile/text.h"

namespace sheetloom_metafile::wmf {

namespace {

// The longest text a record may draw, in bytes.
constexpr std::uint64_t kMaxText = 16'384;
// The most points one record may carry in all.
constexpr std::uint64_t kMaxPoints = 2'000'000;

// Offsets count from the start of the record; the parameters begin at 6.
struct Rec {
  // Held by reference, so the record must outlive the Rec; `handle` builds one on its stack and
  // passes it down for a single call.
  const Bytes& b;
  std::uint64_t size;  // bytes
  // Coordinates and sizes are signed words, and a double holds each of them exactly. Counts, flags
  // and indexes go through `u`, where 0x8000 and above stays positive.
  double s(std::uint64_t at) const { return static_cast<double>(b.i16(at)); }
  std::uint16_t u(std::uint64_t at) const { return b.u16(at); }
};

// A box whose sides are the signed words at the four offsets.
Rect box(const Rec& r, std::uint64_t left, std::uint64_t top, std::uint64_t right, std::uint64_t bottom) {
  // The sides are kept as given, without sorting. The caller names the offsets because the order
  // differs: the clip records store bottom first, from 6 to 12, while META_EXTTEXTOUT stores left
  // first, from 14 to 20.
  return Rect{r.s(left), r.s(top), r.s(right), r.s(bottom)};
}

// A BITMAPINFO and its bits from `offset` to the end of the record, decoded,
// prepared for the raster operation, cut to the source rectangle and drawn
// into the destination. A bitmap that does not decode or whose parts leave
// the record draws nothing.
void draw_dib(Canvas& canvas, const Rec& r, std::uint64_t offset, std::uint32_t rop, std::int64_t sx, std::int64_t sy,
              std::int64_t sw, std::int64_t sh, const Box& dest) {
  if (offset >= r.size) return;
  const Bytes bitmap = r.b.from(offset);
  const auto header = dib::Header::read(bitmap.span());
  if (!header) return;
  // Header and colour table; the rest of the record is the bits. The
  // header's own numbers are bounded (offset below 2^32 + 12, at most 2^32
  // entries), so the sum cannot overflow 64 bits.
  const std::uint64_t info_len = header->colour_table_offset + 4 * std::uint64_t{header->colour_entries};
  // With a colour table at 40 and 256 entries, info covers the first 40 + 4 * 256 = 1064 bytes and
  // the bits start at 1064.
  const auto info = bitmap.sub(0, info_len);
  if (!info) return;
  const Bytes bits = bitmap.from(info_len);
  auto image = dib::decode(info->span(), bits.span(), false);
  if (!image) return;
  dib::prepare(*image, std::uint64_t{rop} << 32);
  auto cut = dib::clip_blit(*image, sx, sy, sw, sh, dest);
  // The cut yields both the remaining image and the destination that belongs to it, so drawing
  // uses the adjusted box and not `dest`.
  if (!cut) return;
  const Box& d = cut->second;
  // Only the image half of the pair is moved out; `d` refers to the other half and stays valid.
  canvas.bitmap(d.x, d.y, d.width, d.height, std::move(cut->first));
}

// The string comes before its position here, so the reference point can be found only once the
// string's length is known.
void text_out(Canvas& canvas, const Rec& r) {
  const std::uint64_t length = r.u(6);
  if (!r.b.has(8, length)) return;
  // Strings are padded to a whole word. A length of 5 takes 6 bytes, which puts y at 14 and x at
  // 16.
  const std::uint64_t padded = length + (length & 1);
  const std::uint64_t at = 8 + padded;
  if (!r.b.has(at, 4)) return;
  const Pt ref{r.s(at + 2), r.s(at)};
  // Only the drawn bytes are capped. The position above was found with the full length, so a cut
  // string still lands in its right place.
  const auto bytes = r.b.span().subspan(8, static_cast<std::size_t>(std::min(length, kMaxText)));
  const std::uint8_t charset = canvas.font ? canvas.font->charset : 0;
  auto decoded = text::decode_bytes(bytes, charset, {});
  canvas.text(std::move(decoded.text), {}, 0, std::nullopt, ref);
}

// The position and length come first, then an optional rectangle, the string and optional
// advances. Text and advances are decoded together so that double-byte characters end up with one
// advance each.
void ext_text_out(Canvas& canvas, const Rec& r) {
  const Pt ref{r.s(8), r.s(6)};
  const std::uint64_t length = r.u(10);
  const std::uint32_t options = r.u(12);
  std::optional<Rect> rect;
  std::uint64_t start = 14;
  // The rectangle is present only when one of these two flags is set; it takes 8 bytes and moves
  // the string from 14 to 22.
  if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
    rect = box(r, 14, 16, 18, 20);
    start = 22;
  }
  // The test avoids an unsigned wrap when the record ends before the string would start.
  const std::uint64_t left = r.size > start ? r.size - start : 0;
  const std::uint64_t count = std::min({length, kMaxText, left});
  const std::uint8_t charset = canvas.font ? canvas.font->charset : 0;
  std::vector<float> advances;
  const std::uint64_t dx_at = start + count + (count & 1);
  // Advances are taken all or none. Three characters without a rectangle fill 14 to 16, a pad byte
  // follows, and the advances need the 6 bytes from 18; if those are not all there, the list stays
  // empty.
  if (count > 0 && r.b.has(dx_at, 2 * count)) {
    advances.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) advances.push_back(static_cast<float>(r.b.i16(dx_at + 2 * i)));
  }
  // With no characters `start` may lie past the end of the record, where taking a subspan would be
  // undefined, so an empty span is used.
  const auto bytes = count ? r.b.span().subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count))
                           : std::span<const std::uint8_t>();
  auto decoded = text::decode_bytes(bytes, charset, advances);
  // Called even when there is no text, so that the options and the rectangle still reach the
  // canvas.
  canvas.text(std::move(decoded.text), std::move(decoded.advances), options, rect, ref);
}

// The layout is a polygon count, one point count per polygon, then the points of all polygons in
// one run. Two polygons of 3 and 4 points have their counts at 8 and 10 and 7 points from 12.
void poly_polygon(Canvas& canvas, const Rec& r) {
  const std::uint64_t polygons = r.u(6);
  // Checked before the reserve and the loop, so the count cannot ask for more entries than the
  // record holds.
  if (!r.b.has(8, 2 * polygons)) return;
  std::vector<std::uint32_t> counts;
  counts.reserve(static_cast<std::size_t>(polygons));
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < polygons; ++i) {
    counts.push_back(r.u(8 + 2 * i));
    total += counts.back();
  }
  // The total is a 64-bit sum of at most 65,535 words, so it cannot overflow before this limit is
  // applied.
  if (total > kMaxPoints) return;
  const auto points = r.b.points(8 + 2 * polygons, total, false);
  if (!points) return;
  canvas.shape(geom::subpaths(*points, counts, true), true, true);
}

// The text without the white space at either end: the ASCII spaces and
// controls and the no-break space, all the white space Windows-1252 has.
std::string trimmed(const std::string& s) {
  // Gives the byte width of the white space starting at `i`, or 0 if there is none. In UTF-8 the
  // no-break space is the pair C2 A0, hence the 2.
  const auto space_at = [&](std::size_t i) -> std::size_t {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) return 2;
    return 0;
  };
  std::size_t first = 0;
  while (first < s.size()) {
    const std::size_t n = space_at(first);
    if (!n) break;
    first += n;
  }
  std::size_t last = s.size();
  // Walking backwards, the two-byte space must be tested as a pair, since its last byte alone is
  // no white space. For a space, "Arial" and a no-break space, 8 bytes in all, `first` is 1 and
  // `last` drops to 6. A string of white space alone has `first` at the end already and gives an
  // empty result.
  while (last > first) {
    if (last - first >= 2 && static_cast<unsigned char>(s[last - 2]) == 0xC2 &&
        static_cast<unsigned char>(s[last - 1]) == 0xA0) {
      last -= 2;
    } else if (space_at(last - 1) == 1) {
      last -= 1;
    } else {
      break;
    }
  }
  return s.substr(first, last - first);
}

// Each field is read only if the record reaches its end, so a shortened record keeps the Font
// defaults for the rest.
void create_font(Canvas& canvas, const Rec& r) {
  Font f;
  const auto n = r.size;
  if (n >= 8) f.height = static_cast<float>(r.b.i16(6));
  if (n >= 10) f.width = static_cast<float>(r.b.i16(8));
  if (n >= 12) f.escapement = r.s(10);
  // Read as signed and clamped to 0..1000, so a negative weight becomes 0 instead of wrapping to a
  // large unsigned value.
  if (n >= 16) f.weight = static_cast<std::uint16_t>(std::clamp<int>(r.b.i16(14), 0, 1000));
  if (n >= 17) f.italic = r.b.u8(16);
  if (n >= 18) f.underline = r.b.u8(17);
  if (n >= 19) f.strike_out = r.b.u8(18);
  if (n >= 20) f.charset = r.b.u8(19);
  if (n > 24) {
    // The face name is at most 32 bytes and may fill them without a terminating zero, so the
    // search for the zero is bounded by the span.
    const std::uint64_t most = std::min<std::uint64_t>(32, n - 24);
    const auto name = r.b.span().subspan(24, static_cast<std::size_t>(most));
    const auto end = std::find(name.begin(), name.end(), std::uint8_t{0});
    f.face = trimmed(text::decode_bytes(std::span<const std::uint8_t>(name.begin(), end), 0, {}).text);
  }
  canvas.add_object(false, 0, canvas::Obj(std::make_shared<const Font>(std::move(f))));
}

// Each step from header to decoded image may fail, and each failure leaves `brush` empty, which
// leads to the placeholder below.
void dib_pattern_brush(Canvas& canvas, const Rec& r) {
  const bool monochrome = r.u(8) == 1;  // DIB_PAL_COLORS
  std::optional<Brush> brush;
  if (r.size > 10) {
    const Bytes bitmap = r.b.from(10);
    if (const auto header = dib::Header::read(bitmap.span())) {
      const std::uint64_t info_len = header->colour_table_offset + 4 * std::uint64_t{header->colour_entries};
      if (const auto info = bitmap.sub(0, info_len)) {
        if (auto image = dib::decode(info->span(), bitmap.from(info_len).span(), false)) {
          brush = Brush::pattern_of(std::move(*image), monochrome);
        }
      }
    }
  }
  // A brush that cannot be made still takes its slot, so later numbers hold.
  if (brush) {
    canvas.add_object(false, 0, canvas::Obj(std::move(*brush)));
  } else {
    canvas.add_object(false, 0, canvas::Obj(canvas::Placeholder{}));
  }
}

// The bitmap-carrying blits and their bitmap-less twins, which only fill.
void dib_bit_blt(Canvas& canvas, const Rec& r) {
  const std::uint32_t rop = r.b.u32(6);
  // The form without a bitmap has an unused word at 14, which moves the height, width, y and x up
  // by 2 bytes; it ends at 24. A record of 26 bytes or more is read as carrying a bitmap from 22.
  if (r.size < 26) {
    canvas.fill_rop(r.s(22), r.s(20), r.s(18), r.s(16), rop);
    return;
  }
  const Box dest{r.s(20), r.s(18), r.s(16), r.s(14)};
  // A raster operation accepted here is drawn as a plain fill, and the attached bitmap is not
  // decoded.
  if (is_fill_rop(rop)) {
    canvas.fill_rop(dest.x, dest.y, dest.width, dest.height, rop);
    return;
  }
  // A bit blit does not scale, so the words at 16 and 14 serve as both source and destination
  // size.
  draw_dib(canvas, r, 22, rop, r.b.i16(12), r.b.i16(10), r.b.i16(16), r.b.i16(14), dest);
}

// Works like the bit blit, but with a source size of its own at 12 and 10. That moves the bitmap
// to 26 and the limit for the form without one to 30.
void dib_stretch_blt(Canvas& canvas, const Rec& r) {
  const std::uint32_t rop = r.b.u32(6);
  if (r.size < 30) {
    canvas.fill_rop(r.s(26), r.s(24), r.s(22), r.s(20), rop);
    return;
  }
  const Box dest{r.s(24), r.s(22), r.s(20), r.s(18)};
  if (is_fill_rop(rop)) {
    canvas.fill_rop(dest.x, dest.y, dest.width, dest.height, rop);
    return;
  }
  draw_dib(canvas, r, 26, rop, r.b.i16(16), r.b.i16(14), r.b.i16(12), r.b.i16(10), dest);
}

// Has one form only, always with a bitmap. The word at 10 is not read, and the source rectangle
// follows it from 12.
void stretch_dib(Canvas& canvas, const Rec& r) {
  const std::uint32_t rop = r.b.u32(6);
  const Box dest{r.s(26), r.s(24), r.s(22), r.s(20)};
  draw_dib(canvas, r, 28, rop, r.b.i16(18), r.b.i16(16), r.b.i16(14), r.b.i16(12), dest);
}

// The box is at 20 down to 14, the start point at 12 and 10, the end point at 8 and 6. Only a pie
// or a chord passes true as the second argument of `shape`; an arc is an open line.
void arc_record(Canvas& canvas, const Rec& r, geom::ArcKind kind) {
  auto ops = geom::arc_shape(kind, r.s(20), r.s(18), r.s(16), r.s(14), r.s(12), r.s(10), r.s(8), r.s(6));
  canvas.shape(std::move(ops), kind != geom::ArcKind::Arc, true);
}

}  // namespace

void handle(Canvas& canvas, const Bytes& record) {
  const Rec r{record, record.size()};
  const std::uint16_t function = record.u16(4);
  // Each function's smallest record, in bytes.
  const auto need = [&](std::uint64_t bytes) { return r.size >= bytes; };
  switch (function) {
    case 0x001E:  // META_SAVEDC
      if (need(6)) canvas.save_dc();
      break;
    case 0x00F7:  // META_CREATEPALETTE
    case 0x01F9:  // META_CREATEPATTERNBRUSH
    case 0x06FF:  // META_CREATEREGION
      // These objects are not interpreted, but a placeholder keeps the numbers of the objects
      // created after them right.
      if (need(6)) canvas.add_object(false, 0, canvas::Obj(canvas::Placeholder{}));
      break;
    case 0x0102:  // META_SETBKMODE
      if (need(8)) canvas.bk_opaque = r.u(6) == 2;
      break;
    case 0x0103:  // META_SETMAPMODE
      if (need(8)) canvas.mapping.mode = r.u(6);
      break;
    case 0x0104:  // META_SETROP2
      if (need(8)) canvas.rop2 = r.u(6);
      break;
    case 0x0106:  // META_SETPOLYFILLMODE
      if (need(8)) canvas.even_odd = r.u(6) != 2;
      break;
    case 0x0127:  // META_RESTOREDC
      // Read as signed, since RestoreDC takes negative numbers relative to the current state, with
      // -1 for the latest save.
      if (need(8)) canvas.restore_dc(record.i16(6));
      break;
    case 0x012D:  // META_SELECTOBJECT
      if (need(8)) {
        const std::uint32_t index = r.u(6);
        // The stock object flag moves from bit 15 to bit 31, where EMF has it: 0x8005 becomes
        // 0x80000005. Other indexes pass unchanged.
        canvas.select(index & 0x8000u ? 0x80000000u | (index & 0x7FFFu) : index);
      }
      break;
    case 0x012E:  // META_SETTEXTALIGN
      if (need(8)) canvas.text_align = r.u(6);
      break;
    case 0x0142:  // META_DIBCREATEPATTERNBRUSH
      if (need(10)) dib_pattern_brush(canvas, r);
      break;
    case 0x01F0:  // META_DELETEOBJECT
      if (need(8)) canvas.delete_object(r.u(6));
      break;
    case 0x0201:  // META_SETBKCOLOR
      if (need(10)) canvas.bk_colour = opaque(record.u32(6));
      break;
    case 0x0209:  // META_SETTEXTCOLOR
      if (need(10)) canvas.text_colour = opaque(record.u32(6));
      break;
    case 0x020B:  // META_SETWINDOWORG
      if (need(10)) canvas.mapping.window_org = {r.s(8), r.s(6)};
      break;
    case 0x020C:  // META_SETWINDOWEXT
      if (need(10)) {
        canvas.mapping.window_ext = {r.s(8), r.s(6)};
        // Notes that a record supplied the extent, which the stored value alone does not show.
        canvas.window_ext_set = true;
      }
      break;
    case 0x020D:  // META_SETVIEWPORTORG
      if (need(10)) canvas.mapping.viewport_org = {r.s(8), r.s(6)};
      break;
    case 0x020E:  // META_SETVIEWPORTEXT
      if (need(10)) {
        canvas.mapping.viewport_ext = {r.s(8), r.s(6)};
        canvas.viewport_ext_set = true;
      }
      break;
    case 0x0213:  // META_LINETO
      if (need(10)) {
        const Pt to{r.s(8), r.s(6)};
        canvas.line_chain(std::span<const Pt>(&to, 1), false, true);
      }
      break;
    case 0x0214:  // META_MOVETO
      if (need(10)) canvas.move_to({r.s(8), r.s(6)});
      break;
    case 0x02FA:  // META_CREATEPENINDIRECT
      if (need(16)) {
        // The width is the x of a point structure; its y at 10 is not read, and the colour follows
        // at 12.
        canvas.add_object(false, 0, canvas::Obj(Pen{r.s(8), r.u(6), opaque(record.u32(12))}));
      }
      break;
    case 0x02FB:  // META_CREATEFONTINDIRECT
      if (need(6)) create_font(canvas, r);
      break;
    case 0x02FC:  // META_CREATEBRUSHINDIRECT
      if (need(12)) {
        Brush b;
        b.style = r.u(6);
        b.colour = opaque(record.u32(8));
        // The hatch word counts only for hatched brushes, so a 12-byte record without it is still
        // accepted.
        b.hatch = b.style == BS_HATCHED && need(14) ? r.u(12) : 0;
        canvas.add_object(false, 0, canvas::Obj(std::move(b)));
      }
      break;
    case 0x0324:  // META_POLYGON
    case 0x0325:  // META_POLYLINE
      if (need(8)) {
        if (const auto points = record.points(8, r.u(6), false)) {
          const bool polygon = function == 0x0324;
          canvas.poly(*points, polygon, polygon, true);
        }
      }
      break;
    case 0x0415:  // META_EXCLUDECLIPRECT
      if (need(14)) canvas.exclude_clip_rect(box(r, 12, 10, 8, 6));
      break;
    case 0x0416:  // META_INTERSECTCLIPRECT
      if (need(14)) canvas.intersect_clip_rect(box(r, 12, 10, 8, 6));
      break;
    case 0x0418:  // META_ELLIPSE
      if (need(14)) canvas.shape(geom::ellipse(r.s(12), r.s(10), r.s(8), r.s(6)), true, true);
      break;
    case 0x041B:  // META_RECTANGLE
      if (need(14)) canvas.shape(geom::rect(r.s(12), r.s(10), r.s(8), r.s(6)), true, true);
      break;
    case 0x0521:  // META_TEXTOUT
      if (need(12)) text_out(canvas, r);
      break;
    case 0x0538:  // META_POLYPOLYGON
      if (need(8)) poly_polygon(canvas, r);
      break;
    case 0x061C:  // META_ROUNDRECT
      if (need(18)) {
        // The corner ellipse's width and height come last in the call but first in the record, at
        // 8 and 6.
        canvas.shape(geom::round_rect(r.s(16), r.s(14), r.s(12), r.s(10), r.s(8), r.s(6)), true, true);
      }
      break;
    case 0x061D:  // META_PATBLT
      if (need(10)) canvas.fill_rop(r.s(16), r.s(14), r.s(12), r.s(10), record.u32(6));
      break;
    case 0x0817:  // META_ARC
      if (need(22)) arc_record(canvas, r, geom::ArcKind::Arc);
      break;
    case 0x081A:  // META_PIE
      if (need(22)) arc_record(canvas, r, geom::ArcKind::Pie);
      break;
    case 0x0830:  // META_CHORD
      if (need(22)) arc_record(canvas, r, geom::ArcKind::Chord);
      break;
    case 0x0940:  // META_DIBBITBLT
      if (need(10)) dib_bit_blt(canvas, r);
      break;
    case 0x0A32:  // META_EXTTEXTOUT
      if (need(14)) ext_text_out(canvas, r);
      break;
    case 0x0B41:  // META_DIBSTRETCHBLT
      if (need(10)) dib_stretch_blt(canvas, r);
      break;
    case 0x0F43:  // META_STRETCHDIB
      if (need(6)) stretch_dib(canvas, r);
      break;
    default:
      break;  // skipped
  }
}

}  // namespace sheetloom_metafile::wmf
