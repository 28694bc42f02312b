// Script tags and DrawingML font slots of characters. A text run in a
// slide names up to three typefaces (Latin, east Asian, complex script);
// which one a character uses depends on its script, and characters that
// belong to no script take the slot of their neighbours.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sheetloom_fonts::script {

using Tag = std::array<char, 4>;  // ISO 15924, such as "Latn"

enum Slot : std::uint8_t {
  kLatin = 0,  // Latin and the other alphabetic scripts
  kEastAsian = 1,
  kComplex = 2,
  kNeutral = 3,  // only before `resolve`
};

struct ScriptInfo {
  std::optional<Tag> tag;
  std::uint8_t slot = kLatin;

  friend bool operator==(const ScriptInfo&, const ScriptInfo&) = default;
};

// The script of a character from a fixed table of ranges; none for
// characters outside it and for the punctuation and marks several
// scripts share (U+060C, U+0640, U+FEFF, …).
std::optional<Tag> script_of(char32_t ch);

// The slot of a character, kNeutral when it has none of its own.
std::uint8_t slot_of(char32_t ch);

// One ScriptInfo per character; neutrals take the tag and slot of the
// nearest preceding non-neutral character (leading ones of the first),
// and a text of neutrals only gets no tag and slot kLatin throughout.
std::vector<ScriptInfo> resolve(std::span<const char32_t> chars);

}  // namespace sheetloom_fonts::script
