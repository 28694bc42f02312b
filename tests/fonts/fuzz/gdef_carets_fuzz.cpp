// The GDEF caret reader on any bytes: the first two bytes pick the glyph,
// the rest is the table. Whatever the table holds, the answer is at most
// 64 carets in ascending order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fonts/gdef.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint32_t glyph = (std::uint32_t{data[0]} << 8) | data[1];
  const auto carets = sheetloom_fonts::gdef::ligature_carets(std::span(data + 2, size - 2), glyph);
  if (carets.size() > sheetloom_fonts::gdef::kMaxCarets || !std::is_sorted(carets.begin(), carets.end())) {
    __builtin_trap();
  }
  return 0;
}
