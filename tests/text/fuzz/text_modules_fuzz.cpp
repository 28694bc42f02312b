// The text library's modules on any input: the first byte picks the
// paragraph direction and the language hints, the next four are a paragraph
// number, the rest is text (bad UTF-8 reading as U+FFFD). The text is used as
// paragraph characters, as a numbering scheme, a field type and a language.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fonts/unicode.h"
#include "fuzz_input.h"
#include "text/autonum.h"
#include "text/bidi.h"
#include "text/datetime.h"

namespace {

void check_levels(std::string_view text, std::uint8_t flags) {
  const std::vector<char32_t> chars = sheetloom_fonts::unicode::code_points(text);
  std::vector<bool> hints(chars.size());
  for (std::size_t i = 0; i < hints.size(); ++i) hints[i] = (flags >> (1 + i % 7)) & 1;
  const auto levels = sheetloom_text::bidi::levels_lang(chars, flags & 1, hints);
  CHECK(levels.size() == chars.size());
  // Embedding levels never pass the algorithm's depth limit of 125 (+1).
  CHECK(std::none_of(levels.begin(), levels.end(), [](std::uint8_t l) { return l > 126; }));
  auto order = sheetloom_text::bidi::visual_order(levels);
  std::sort(order.begin(), order.end());
  for (std::size_t i = 0; i < order.size(); ++i) CHECK(order[i] == i);  // a permutation
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::uint32_t n = 0;
  std::memcpy(&n, data + 1, sizeof n);
  const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);
  check_levels(text, data[0]);
  // Letters repeat at most 50 times: no scheme can make a long text.
  CHECK(sheetloom_text::autonum(text, n).size() <= 256);
  const sheetloom_text::datetime::DateTime when{static_cast<std::int32_t>(n % 12000) - 1000, data[0] % 14u,
                                                 (n >> 8) % 33u, (n >> 16) % 25u, data[1] % 61u, data[2] % 62u};
  for (const std::string_view type : {std::string_view("datetime9"), std::string_view("datetime2"), text}) {
    const auto field = sheetloom_text::datetime::field_text(type, text, when);
    CHECK(!field || field->size() <= 64);
  }
  return 0;
}
