// What the text library's fuzz targets share: a check that stops the run
// with the failing condition, a deck with one text box to lay text out in,
// and a reader that takes bytes, raw doubles and text from the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "model/defaults.h"
#include "model/presentation.h"
#include "model/resolve.h"
#include "model/theme.h"

// Stops the run (a crash libFuzzer records) when `cond` does not hold.
#define CHECK(cond)                                                                  \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "%s:%d: %s fails\n", __FILE__, __LINE__, #cond);          \
      __builtin_trap();                                                              \
    }                                                                                \
  } while (0)

namespace text_fuzz {

// A blank 960 x 540 presentation with one text box shape and the resolve
// context of its first slide. Fonts come from the test font folder when the
// target is built with one.
struct Deck {
  Deck()
      : presentation(sheetloom_model::defaults::blank_presentation(sheetloom_model::theme::default_theme(), true,
                                                                   960, 540)) {
#ifdef LAYOUT_FONT_DIR
    ::setenv("PLOTWRIGHT_FONT_DIRS", LAYOUT_FONT_DIR, 0);
#endif
    shape.text_box = true;
    ctx = sheetloom_model::resolve::Ctx::for_slide(presentation, *presentation.slides.front());
  }
  sheetloom_model::Presentation presentation;
  sheetloom_model::Shape shape;
  std::optional<sheetloom_model::resolve::Ctx> ctx;
};

// The first eight of `size` bytes at `data` as a double in the machine's
// byte order; 0 when there are fewer.
inline double raw_double(const std::uint8_t* data, std::size_t size) {
  double v = 0;
  if (size >= sizeof v) std::memcpy(&v, data, sizeof v);
  return v;
}

// Reads the input front to back; past its end every byte is 0, and a double
// that does not fit in what is left reads as 0 and uses the rest up.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool done() const { return pos_ >= size_; }

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // Two bytes, the first the low one.
  std::uint32_t two_bytes() {
    std::uint32_t v = byte();
    v |= std::uint32_t{byte()} << 8;
    return v;
  }

  // Eight bytes as a raw double: not-a-number, infinities and huge values
  // all occur.
  double real() {
    const std::size_t left = size_ - pos_;
    const double v = raw_double(data_ + pos_, left);
    pos_ = left >= sizeof v ? pos_ + sizeof v : size_;
    return v;
  }

  // Mostly modest lengths (-32 to 191 from one byte); a raw double when the
  // byte is 224 or more.
  double length() {
    const std::uint8_t b = byte();
    return b < 224 ? b - 32.0 : real();
  }

  // A length when the next byte is odd, none when it is even.
  std::optional<double> maybe() {
    if ((byte() & 1) == 0) return std::nullopt;
    return length();
  }

  // The next `n` bytes as text, or what is left when fewer.
  std::string_view text(std::size_t n) {
    n = std::min(n, size_ - pos_);
    const std::string_view out(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return out;
  }

  // A byte giving a length up to `max`, then that many bytes as text.
  std::string counted_text(std::size_t max) {
    const std::size_t n = byte() % (max + 1);
    return std::string(text(n));
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace text_fuzz
