/*
 * Decodes a version 1 COLR table from the font's bytes into paints, colour lines, clip boxes and
 * layer positions. The constructor finds the lists once; lookups by glyph id or layer index then
 * give an absolute position, and paint_at decodes the single paint stored there. A paint names its
 * children by absolute position as well, and they are not followed here, so the caller drives the
 * walk and has to deal with cycles and depth. A position of 0 means none throughout. The table
 * only views the bytes, which must outlive it.
 */
#include "render/colr_table.h"

#include <array>
#include <cmath>

namespace sheetloom_render::colr {

namespace {

using sheetloom_geom::Affine;

constexpr std::uint32_t kHeaderSize = 34;
constexpr double kF2Dot14 = 1.0 / 16384.0;
constexpr double kFixed = 1.0 / 65536.0;

// Big-endian reads from a position; any read past the end marks the cursor
// failed and yields 0, so a record is checked once after it is read whole.
class Cursor {
 public:
  Cursor(std::span<const std::uint8_t> bytes, std::uint64_t at) : bytes_(bytes), at_(at) {}

  bool ok() const { return ok_; }
  std::uint64_t at() const { return at_; }

  std::uint32_t u8() { return take(1); }
  std::uint32_t u16() { return take(2); }
  std::uint32_t u24() { return take(3); }
  std::uint32_t u32() { return take(4); }
  double fword() { return static_cast<std::int16_t>(take(2)); }
  double f2dot14() { return static_cast<std::int16_t>(take(2)) * kF2Dot14; }
  double fixed() { return static_cast<std::int32_t>(take(4)) * kFixed; }

 private:
  std::uint32_t take(int n) {
    // Failure sticks: once one read falls short, the later ones yield 0 as well, even if they
    // would fit. That is what lets callers test ok() once at the end of a record.
    if (!ok_ || at_ + n > bytes_.size()) {
      ok_ = false;
      return 0;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | bytes_[at_ + i];
    at_ += n;
    return v;
  }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t at_;
  bool ok_ = true;
};

// An offset from `base` turned absolute; 0 (none) when it is 0 or lands
// outside the table.
std::uint32_t absolute(std::uint64_t base, std::uint32_t offset, std::size_t size) {
  if (offset == 0) return 0;
  // The sum is made in 64 bits, so a large offset cannot wrap round to a position inside the
  // table. In a table of 200 bytes, base 100 with offset 150 gives 250 and so 0.
  const std::uint64_t at = base + offset;
  return at < size ? static_cast<std::uint32_t>(at) : 0;
}

Affine around(const Affine& m, double cx, double cy) {
  // The rightmost matrix acts first: the centre moves to the origin, m applies, and the centre
  // moves back. Scaling by 0.5 around (100, 0) keeps x = 100 in place and sends x = 300 to 200.
  return Affine::translate(cx, cy) * m * Affine::translate(-cx, -cy);
}

// Rotation counter-clockwise in the y-up design space.
Affine rotation(double half_turns) {
  // One half turn is 180 degrees, so 0.5 turns (1, 0) into (0, 1).
  const double a = half_turns * sheetloom_geom::kPi;
  return {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
}

// Skew angles turn the axes counter-clockwise: the x angle leans the y axis,
// the y angle lifts the x axis.
Affine skewing(double x_half_turns, double y_half_turns) {
  // An x angle of 0.25 is 45 degrees, whose tangent is 1, so (0, 1) leans to (-1, 1).
  return {1, std::tan(y_half_turns * sheetloom_geom::kPi), -std::tan(x_half_turns * sheetloom_geom::kPi), 1, 0, 0};
}

bool is_variable(std::uint32_t format) {
  // A variable paint has the odd format number just after its static twin, as 13 follows 12.
  // Formats 1 and 11 are odd too but have no variable twin, so they are left out.
  return format == 3 || format == 5 || format == 7 || format == 9 || (format >= 13 && format <= 31 && format % 2 == 1);
}

}  // namespace

Table::Table(std::span<const std::uint8_t> bytes, std::span<const int> location) : bytes_(bytes) {
  Cursor c(bytes_, 0);
  const std::uint32_t version = c.u16();
  // Any other version leaves the list positions at 0, so the lookups find nothing and the glyph
  // falls back to its version 0 layers.
  if (version != 1 || bytes_.size() < kHeaderSize) return;
  // Bytes 2 to 13 belong to the version 0 records. Five offsets of four bytes follow from 14 and
  // end at 34, the header size.
  c = Cursor(bytes_, 14);
  base_list_ = absolute(0, c.u32(), bytes_.size());
  layer_list_ = absolute(0, c.u32(), bytes_.size());
  clip_list_ = absolute(0, c.u32(), bytes_.size());
  const std::uint32_t index_map = absolute(0, c.u32(), bytes_.size());
  const std::uint32_t store = absolute(0, c.u32(), bytes_.size());
  if (!c.ok()) {
    base_list_ = layer_list_ = clip_list_ = 0;
    return;
  }
  deltas_ = Deltas(bytes_, index_map, store, location);
}

void Table::vary(std::uint32_t base, std::span<double> values, std::span<const double> units) const {
  // This index marks a paint without variation. Otherwise value i takes the delta at base + i,
  // scaled from stored units: a delta of 8192 on a 2.14 field adds 0.5.
  if (base == 0xFFFFFFFF) return;
  for (std::size_t i = 0; i < values.size() && i < units.size(); ++i)
    values[i] += deltas_.at(base + static_cast<std::uint32_t>(i)) * units[i];
}

std::optional<std::uint32_t> Table::root_paint(std::uint32_t glyph) const {
  if (base_list_ == 0) return std::nullopt;
  Cursor head(bytes_, base_list_);
  const std::uint64_t count = head.u32();
  // A good read never leaves the cursor past the end, so the subtraction cannot wrap. Checking all
  // records here means the search below need not check each one.
  if (!head.ok() || count * 6 > bytes_.size() - head.at()) return std::nullopt;
  // Records are sorted by glyph id.
  std::uint64_t lo = 0;
  std::uint64_t hi = count;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    Cursor rec(bytes_, head.at() + mid * 6);
    const std::uint32_t id = rec.u16();
    const std::uint32_t offset = rec.u32();
    if (id < glyph) {
      lo = mid + 1;
    } else if (id > glyph) {
      hi = mid;
    } else {
      const std::uint32_t at = absolute(base_list_, offset, bytes_.size());
      return at ? std::optional(at) : std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> Table::layer_paint(std::uint32_t index) const {
  if (layer_list_ == 0) return std::nullopt;
  Cursor c(bytes_, layer_list_);
  const std::uint32_t count = c.u32();
  if (!c.ok() || index >= count) return std::nullopt;
  // The offsets in this array count from the start of the layer list, not from the array or the
  // table.
  Cursor entry(bytes_, c.at() + std::uint64_t{index} * 4);
  const std::uint32_t at = absolute(layer_list_, entry.u32(), bytes_.size());
  if (!entry.ok() || at == 0) return std::nullopt;
  return at;
}

std::optional<ClipBox> Table::clip_box(std::uint32_t glyph) const {
  if (clip_list_ == 0) return std::nullopt;
  Cursor c(bytes_, clip_list_);
  c.u8();  // format
  const std::uint64_t count = c.u32();
  if (!c.ok() || count * 7 > bytes_.size() - c.at()) return std::nullopt;
  // Clip records cover ranges of glyphs; they are sorted but a linear scan
  // is what a damaged list needs to stay correct.
  for (std::uint64_t i = 0; i < count; ++i) {
    Cursor rec(bytes_, c.at() + i * 7);
    const std::uint32_t first = rec.u16();
    const std::uint32_t last = rec.u16();
    const std::uint32_t offset = rec.u24();
    // The first range holding the glyph decides: if its box turns out unreadable, the result is no
    // box, and later records are not tried.
    if (!rec.ok() || glyph < first || glyph > last) continue;
    const std::uint32_t at = absolute(clip_list_, offset, bytes_.size());
    if (at == 0) return std::nullopt;
    Cursor box(bytes_, at);
    const std::uint32_t format = box.u8();
    // Braced initialisers run left to right, so the four reads follow the stored order. The
    // variation index of format 2 comes after them and must be read next.
    std::array<double, 4> v{box.fword(), box.fword(), box.fword(), box.fword()};
    if (format == 2) vary(box.u32(), v, std::array{1.0, 1.0, 1.0, 1.0});
    if (!box.ok() || (format != 1 && format != 2)) return std::nullopt;
    return ClipBox{v[0], v[1], v[2], v[3]};
  }
  return std::nullopt;
}

std::optional<ColorLine> Table::color_line(std::uint32_t offset, bool variable) const {
  if (offset == 0) return std::nullopt;
  Cursor c(bytes_, offset);
  ColorLine line;
  const std::uint32_t extend = c.u8();
  line.extend = extend == 1 ? LineExtend::repeat : extend == 2 ? LineExtend::reflect : LineExtend::pad;
  const std::uint64_t count = c.u16();
  // A stop is an offset, a palette index and an alpha of two bytes each; a variable one adds a
  // four-byte variation index.
  const std::uint64_t stop_size = variable ? 10 : 6;
  // The count is checked against the bytes left before it sizes the reserve. A count of 0 passes
  // and gives a line without stops.
  if (!c.ok() || count * stop_size > bytes_.size() - c.at()) return std::nullopt;
  line.stops.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    ColorStop stop;
    std::array<double, 2> v;
    v[0] = c.f2dot14();
    stop.palette_index = static_cast<std::uint16_t>(c.u16());
    v[1] = c.f2dot14();
    if (variable) vary(c.u32(), v, std::array{kF2Dot14, kF2Dot14});
    stop.offset = v[0];
    stop.alpha = v[1];
    line.stops.push_back(stop);
  }
  if (!c.ok()) return std::nullopt;
  return line;
}

std::optional<Paint> Table::paint_at(std::uint32_t offset) const {
  if (offset == 0 || offset >= bytes_.size()) return std::nullopt;
  Cursor c(bytes_, offset);
  const std::uint32_t stored = c.u8();
  const bool variable = is_variable(stored);
  // From here on a variable paint is handled as its static twin, so each case below serves both;
  // only the flag remembers the difference.
  const std::uint32_t format = variable ? stored - 1 : stored;
  Paint p;
  p.format = static_cast<Paint::Format>(format);
  // Child offsets count from the start of this paint. The call also moves the cursor on by three
  // bytes, so it must stand where the offset is stored.
  const auto child = [&] { return absolute(offset, c.u24(), bytes_.size()); };
  // The numeric fields of a paint in order, with the deltas of a variable
  // paint (whose variation index follows them) added.
  enum Kind { fword, ufword, angle, fixed };
  // Call this once per record, with all its numeric fields in stored order, because it also
  // consumes the variation index behind them. The arrays hold six values, the longest list used
  // below.
  const auto fields = [&](Cursor& from, std::initializer_list<Kind> kinds) {
    std::array<double, 6> v{};
    std::array<double, 6> units{};
    std::size_t n = 0;
    for (Kind k : kinds) {
      v[n] = k == fword ? from.fword() : k == ufword ? double(from.u16()) : k == angle ? from.f2dot14() : from.fixed();
      units[n++] = k == angle ? kF2Dot14 : k == fixed ? kFixed : 1.0;
    }
    if (variable) vary(from.u32(), std::span(v).first(n), std::span(units).first(n));
    return v;
  };
  switch (format) {
    case Paint::layers:
      p.layer_count = c.u8();
      p.first_layer = c.u32();
      break;
    case Paint::solid: {
      p.color.palette_index = static_cast<std::uint16_t>(c.u16());
      p.color.alpha = fields(c, {angle})[0];
      break;
    }
    case Paint::linear:
    case Paint::radial:
    case Paint::sweep: {
      const std::uint32_t line_at = child();
      if (format == Paint::linear) {
        const auto v = fields(c, {fword, fword, fword, fword, fword, fword});
        p.p0 = {v[0], v[1]};
        p.p1 = {v[2], v[3]};
        p.p2 = {v[4], v[5]};
      } else if (format == Paint::radial) {
        const auto v = fields(c, {fword, fword, ufword, fword, fword, ufword});
        p.p0 = {v[0], v[1]};
        p.r0 = v[2];
        p.p1 = {v[3], v[4]};
        p.r1 = v[5];
      } else {
        const auto v = fields(c, {fword, fword, angle, angle});
        p.p0 = {v[0], v[1]};
        // Sweep angles are stored biased by one half turn's worth (1.0).
        p.start_angle = (v[2] + 1.0) * 180.0;
        // A stored -1 gives 0 degrees, 0 gives 180 and 0.5 gives 270.
        p.end_angle = (v[3] + 1.0) * 180.0;
      }
      if (!c.ok()) return std::nullopt;
      // The flag goes along because a variable gradient's stops are in the ten-byte form.
      auto line = color_line(line_at, variable);
      if (!line) return std::nullopt;
      p.line = std::move(*line);
      break;
    }
    case Paint::glyph:
      p.child = child();
      p.glyph_id = static_cast<std::uint16_t>(c.u16());
      break;
    case Paint::colr_glyph:
      p.glyph_id = static_cast<std::uint16_t>(c.u16());
      break;
    case Paint::transform: {
      p.child = child();
      const std::uint32_t matrix_at = child();
      if (matrix_at == 0) return std::nullopt;
      Cursor m(bytes_, matrix_at);
      // The matrix lies apart from the paint, and a variable matrix has its variation index right
      // behind it, so both are read through m.
      const auto v = fields(m, {fixed, fixed, fixed, fixed, fixed, fixed});
      if (!m.ok()) return std::nullopt;
      p.affine = {v[0], v[1], v[2], v[3], v[4], v[5]};
      break;
    }
    case Paint::translate: {
      p.child = child();
      const auto v = fields(c, {fword, fword});
      p.affine = Affine::translate(v[0], v[1]);
      break;
    }
    case Paint::scale:
    case Paint::scale_centre:
    case Paint::scale_uniform:
    case Paint::scale_uniform_centre: {
      p.child = child();
      const bool uniform = format == Paint::scale_uniform || format == Paint::scale_uniform_centre;
      const bool centred = format == Paint::scale_centre || format == Paint::scale_uniform_centre;
      const auto v = uniform ? (centred ? fields(c, {angle, fword, fword}) : fields(c, {angle}))
                             : (centred ? fields(c, {angle, angle, fword, fword}) : fields(c, {angle, angle}));
      const double sx = v[0], sy = uniform ? v[0] : v[1];
      p.affine = Affine::scale(sx, sy);
      // A uniform scale has one factor ahead of the centre and a plain one has two, so the centre
      // starts at v[1] or v[2].
      if (centred) p.affine = uniform ? around(p.affine, v[1], v[2]) : around(p.affine, v[2], v[3]);
      break;
    }
    case Paint::rotate:
    case Paint::rotate_centre: {
      p.child = child();
      const auto v = format == Paint::rotate_centre ? fields(c, {angle, fword, fword}) : fields(c, {angle});
      p.affine = rotation(v[0]);
      if (format == Paint::rotate_centre) p.affine = around(p.affine, v[1], v[2]);
      break;
    }
    case Paint::skew:
    case Paint::skew_centre: {
      p.child = child();
      const auto v = format == Paint::skew_centre ? fields(c, {angle, angle, fword, fword}) : fields(c, {angle, angle});
      p.affine = skewing(v[0], v[1]);
      if (format == Paint::skew_centre) p.affine = around(p.affine, v[2], v[3]);
      break;
    }
    case Paint::composite:
      p.child = child();
      p.mode = static_cast<std::uint8_t>(c.u8());
      p.backdrop = child();
      // Both sides of a composite are required; the backdrop is tested here and the child with the
      // other wrapping paints below.
      if (p.backdrop == 0) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  // This one test covers the reads made through c in every case above, since a failed cursor stays
  // failed.
  if (!c.ok()) return std::nullopt;
  const bool wraps = format == Paint::glyph || (format >= Paint::transform && format <= Paint::composite);
  // A paint that only wraps another has nothing to draw without it. Layer lists, fills and glyph
  // references do not use child, so a 0 there is no error.
  if (wraps && p.child == 0) return std::nullopt;
  return p;
}

}  // namespace sheetloom_render::colr
