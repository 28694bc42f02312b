// WMF records and files for the tests, written the way the format lays them
// out: a record is its size in 16-bit words, its function and its 16-bit
// parameters; a file is an optional placeable header, the standard header,
// the records and META_EOF.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace wmf_test {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}

// One record's parameters, built up word by word.
class Params {
 public:
  Params() = default;
  Params(std::initializer_list<int> words) {
    for (const int w : words) word(w);
  }
  Params& word(int v) {
    put16(bytes_, static_cast<std::uint16_t>(v));
    return *this;
  }
  Params& dword(std::uint32_t v) {
    put32(bytes_, v);
    return *this;
  }
  Params& byte(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Params& raw(std::span<const std::uint8_t> more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  Params& text(std::string_view s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  // Pads to a whole number of words, as every record is.
  Params& even() {
    if (bytes_.size() % 2) bytes_.push_back(0);
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// A whole record: 32-bit size in words, 16-bit function, the parameters
// (padded to a whole word).
inline Bytes record(std::uint16_t function, const Params& params = {}) {
  Bytes p = params.bytes();
  if (p.size() % 2) p.push_back(0);
  Bytes r;
  put32(r, static_cast<std::uint32_t>((6 + p.size()) / 2));
  put16(r, function);
  r.insert(r.end(), p.begin(), p.end());
  return r;
}

// A record cut to `bytes` bytes, its size field saying so.
inline Bytes cut(Bytes r, std::size_t bytes) {
  r.resize(bytes);
  const auto words = static_cast<std::uint32_t>(bytes / 2);
  for (int i = 0; i < 4; ++i) r[i] = static_cast<std::uint8_t>(words >> (8 * i));
  return r;
}

struct Placeable {
  std::int16_t left = 0;
  std::int16_t top = 0;
  std::int16_t right = 0;
  std::int16_t bottom = 0;
  std::uint16_t units_per_inch = 1440;
};

// A file of the records, with a placeable header when one is given.
inline Bytes file(std::initializer_list<Bytes> records, const Placeable* placeable = nullptr) {
  Bytes f;
  if (placeable) {
    put32(f, 0x9AC6CDD7u);
    put16(f, 0);
    put16(f, static_cast<std::uint16_t>(placeable->left));
    put16(f, static_cast<std::uint16_t>(placeable->top));
    put16(f, static_cast<std::uint16_t>(placeable->right));
    put16(f, static_cast<std::uint16_t>(placeable->bottom));
    put16(f, placeable->units_per_inch);
    put32(f, 0);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i + 1 < f.size(); i += 2) sum ^= static_cast<std::uint16_t>(f[i] | (f[i + 1] << 8));
    put16(f, sum);
  }
  std::size_t words = 9 + 3;
  std::size_t largest = 3;
  for (const Bytes& r : records) {
    words += r.size() / 2;
    largest = std::max(largest, r.size() / 2);
  }
  put16(f, 1);  // memory metafile
  put16(f, 9);  // header words
  put16(f, 0x0300);
  put32(f, static_cast<std::uint32_t>(words));
  put16(f, 0);
  put32(f, static_cast<std::uint32_t>(largest));
  put16(f, 0);
  for (const Bytes& r : records) f.insert(f.end(), r.begin(), r.end());
  const Bytes eof = record(0x0000);
  f.insert(f.end(), eof.begin(), eof.end());
  return f;
}

// A BITMAPINFOHEADER of a bottom-up 24-bit bitmap and its rows, each pixel
// given as 0xRRGGBB, rows from the top.
inline Bytes dib24(std::uint32_t width, std::uint32_t height, std::initializer_list<std::uint32_t> top_down) {
  Bytes b;
  put32(b, 40);
  put32(b, width);
  put32(b, height);
  put16(b, 1);
  put16(b, 24);
  for (int i = 0; i < 6; ++i) put32(b, 0);
  const std::vector<std::uint32_t> px(top_down);
  const std::size_t stride = (width * 3 + 3) / 4 * 4;
  for (std::uint32_t row = height; row-- > 0;) {
    std::size_t written = 0;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t c = px[row * width + x];
      b.push_back(static_cast<std::uint8_t>(c));
      b.push_back(static_cast<std::uint8_t>(c >> 8));
      b.push_back(static_cast<std::uint8_t>(c >> 16));
      written += 3;
    }
    for (; written < stride; ++written) b.push_back(0);
  }
  return b;
}

}  // namespace wmf_test
