// numfmt::format on any code, language and value: the first 8 bytes are the
// value's bits, the next picks a language, the rest is the code.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "model/numfmt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  double value = 0;
  std::memcpy(&value, data, sizeof value);
  static constexpr std::string_view kLangs[] = {"en", "de", "fr-FR", "pt_BR", "", "xx-"};
  const std::uint8_t pick = data[8];
  const std::optional<std::string_view> lang =
      pick % 7 == 6 ? std::nullopt : std::optional<std::string_view>(kLangs[pick % 7]);
  const std::string_view code(reinterpret_cast<const char*>(data + 9), size - 9);
  const auto text = sheetloom_model::numfmt::format(code, lang, value);
  // A text longer than the code's placeholders could ask for is a runaway.
  if (text.size() > 4 * size + 4096) __builtin_trap();
  return 0;
}
