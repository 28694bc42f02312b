// A small writer of EMF files for the tests: little-endian fields, records
// with their type and size, and the header the reader expects.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace sheetloom_metafile::testing {

// Little-endian fields appended one after another.
class Le {
 public:
  Le& u8(std::uint8_t v) {
    b_.push_back(v);
    return *this;
  }
  Le& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Le& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
  Le& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Le& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Le& f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  Le& i32s(std::initializer_list<std::int32_t> vs) {
    for (std::int32_t v : vs) i32(v);
    return *this;
  }
  Le& i16s(std::initializer_list<std::int16_t> vs) {
    for (std::int16_t v : vs) i16(v);
    return *this;
  }
  Le& bytes(const std::vector<std::uint8_t>& v) {
    b_.insert(b_.end(), v.begin(), v.end());
    return *this;
  }
  Le& utf16(const std::u16string& s) {
    for (char16_t c : s) u16(c);
    return *this;
  }
  Le& zeros(std::size_t n) {
    b_.insert(b_.end(), n, 0);
    return *this;
  }
  // Zero bytes up to a multiple of four.
  Le& pad4() {
    while (b_.size() % 4) b_.push_back(0);
    return *this;
  }
  std::size_t size() const { return b_.size(); }
  const std::vector<std::uint8_t>& data() const { return b_; }
  std::vector<std::uint8_t>& data() { return b_; }

 private:
  std::vector<std::uint8_t> b_;
};

struct RectL {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// An EMF file: a header record, then the records added, then EMR_EOF.
class EmfWriter {
 public:
  // Bounds in device units, frame in 0.01 mm, reference device in pixels
  // and millimetres.
  EmfWriter(RectL bounds = {}, RectL frame = {}, std::int32_t dev_w = 0, std::int32_t dev_h = 0,
            std::int32_t mm_w = 0, std::int32_t mm_h = 0) {
    Le h;
    h.u32(1).u32(88);
    h.i32s({bounds.left, bounds.top, bounds.right, bounds.bottom});
    h.i32s({frame.left, frame.top, frame.right, frame.bottom});
    h.u32(0x464D4520).u32(0x00010000);
    h.u32(0).u32(0);          // bytes and records, unread
    h.u16(0).u16(0);          // handles, reserved
    h.u32(0).u32(0).u32(0);   // description, palette
    h.i32s({dev_w, dev_h, mm_w, mm_h});
    out_ = h;
  }

  // A record of `type` whose fields after type and size are `fields`,
  // padded to a multiple of four; `size` overrides the size field.
  EmfWriter& record(std::uint32_t type, const Le& fields, std::int64_t size = -1) {
    Le body = fields;
    body.pad4();
    std::uint32_t n = size >= 0 ? static_cast<std::uint32_t>(size) : static_cast<std::uint32_t>(8 + body.size());
    out_.u32(type).u32(n).bytes(body.data());
    return *this;
  }
  // Raw bytes appended as they are (damaged records).
  EmfWriter& raw(const Le& bytes) {
    out_.bytes(bytes.data());
    return *this;
  }

  std::vector<std::uint8_t> bytes(bool eof = true) const {
    Le out = out_;
    if (eof) out.u32(14).u32(20).u32(0).u32(0).u32(20);
    return out.data();
  }

 private:
  Le out_;
};

// Common EMF records.
namespace emr {

inline Le bounds() { return Le().i32s({0, 0, 0, 0}); }

// EMR_RECTANGLE and EMR_ELLIPSE.
inline Le box(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) { return Le().i32s({l, t, r, b}); }

// A point-list record body: bounds, count, then 32- or 16-bit pairs.
inline Le points(std::initializer_list<std::int32_t> xy, bool wide, std::int64_t count = -1) {
  Le l = bounds();
  l.u32(count >= 0 ? static_cast<std::uint32_t>(count) : static_cast<std::uint32_t>(xy.size() / 2));
  for (std::int32_t v : xy) {
    if (wide) {
      l.i32(v);
    } else {
      l.i16(static_cast<std::int16_t>(v));
    }
  }
  return l;
}

inline Le colorref(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Le().u8(r).u8(g).u8(b).u8(0); }

// A bottom-up 24-bit BI_RGB DIB of w x h pixels, every pixel (r, g, b):
// the BITMAPINFOHEADER and the padded rows, separately.
inline Le dib_header(std::int32_t w, std::int32_t h, std::uint16_t bits = 24) {
  return Le().u32(40).i32(w).i32(h).u16(1).u16(bits).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
}
inline Le dib_bits24(std::int32_t w, std::int32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Le l;
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) l.u8(b).u8(g).u8(r);
    l.pad4();
  }
  return l;
}

}  // namespace emr

// A WMF file: an optional placeable header, the standard header, the
// records added, then META_EOF.
class WmfWriter {
 public:
  WmfWriter() { standard(); }
  WmfWriter(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom, std::uint16_t per_inch) {
    out_.u32(0x9AC6CDD7).u16(0).i16s({left, top, right, bottom}).u16(per_inch).u32(0).u16(0);
    standard();
  }

  // A record of `function` with `params` (padded to whole words).
  WmfWriter& record(std::uint16_t function, const Le& params) {
    Le p = params;
    if (p.size() % 2) p.u8(0);
    out_.u32(static_cast<std::uint32_t>(3 + p.size() / 2)).u16(function).bytes(p.data());
    return *this;
  }
  WmfWriter& raw(const Le& bytes) {
    out_.bytes(bytes.data());
    return *this;
  }

  std::vector<std::uint8_t> bytes(bool eof = true) const {
    Le out = out_;
    if (eof) out.u32(3).u16(0);
    return out.data();
  }

 private:
  void standard() { out_.u16(1).u16(9).u16(0x0300).u32(0).u16(0).u32(0).u16(0); }
  Le out_;
};

}  // namespace sheetloom_metafile::testing
