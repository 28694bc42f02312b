// Embedding levels and visual order of bidirectional text. Slide text is
// tagged with languages, and a run tagged with a right-to-left language
// must read right to left even where the Unicode classes leave its digits,
// spaces and punctuation open: `levels_lang` resolves those from the
// per-character hints. Paragraphs with explicit directional formatting
// characters go to ICU's implementation of the Unicode algorithm instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sheetloom_text::bidi {

// Whether the primary subtag of `tag` ("he-IL", "AR", "ur_PK") names a
// language written right to left.
bool is_rtl_lang(std::string_view tag);

// One embedding level per character of a paragraph: even reads left to
// right, odd right to left. `rtl` is the paragraph's direction; hints[i] is
// set when character i belongs to a run tagged with a right-to-left
// language (missing hints count as clear).
std::vector<std::uint8_t> levels_lang(std::span<const char32_t> chars, bool rtl, const std::vector<bool>& hints);

// The logical index of the character shown at each visual position of a
// line with these levels, left to right.
std::vector<std::size_t> visual_order(std::span<const std::uint8_t> levels);

}  // namespace sheetloom_text::bidi
