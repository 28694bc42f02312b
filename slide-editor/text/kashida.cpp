// Where a justified Arabic line may be lengthened with tatweels instead of
// wider spaces: after a letter that joins the letter following it.
#include <algorithm>
#include <iterator>

#include "text/lines.h"

namespace sheetloom_text::lines {

namespace {

struct Range {
  char32_t lo;
  char32_t hi;
};

template <std::size_t N>
bool in_ranges(const Range (&ranges)[N], char32_t c) {
  return std::any_of(std::begin(ranges), std::end(ranges), [c](const Range& r) { return c >= r.lo && c <= r.hi; });
}

// Letters of the Arabic blocks that have joining forms.
constexpr Range kJoiningBlocks[] = {
    {0x0620, 0x0620}, {0x0626, 0x064A}, {0x066E, 0x06D3}, {0x06FA, 0x06FC},
    {0x06FF, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08C9},
};

// Letters that join only the letter before them (alef, dal, reh, waw and
// their relatives): nothing may be stretched after them.
constexpr Range kRightJoining[] = {
    {0x0627, 0x0627}, {0x0629, 0x0629}, {0x062F, 0x0632}, {0x0648, 0x0648}, {0x0671, 0x0673},
    {0x0675, 0x0677}, {0x0688, 0x0699}, {0x06C0, 0x06C0}, {0x06C3, 0x06CB}, {0x06CD, 0x06CD},
    {0x06CF, 0x06CF}, {0x06D2, 0x06D3}, {0x0759, 0x075B}, {0x076B, 0x076C}, {0x0771, 0x0771},
    {0x0773, 0x0774}, {0x0778, 0x0779}, {0x08AA, 0x08AC}, {0x08AE, 0x08AE}, {0x08B1, 0x08B2},
    {0x08B9, 0x08B9},
};

// Letters a tatweel may lead into.
constexpr Range kFollowers[] = {
    {0x0622, 0x064A}, {0x066E, 0x06D3}, {0x06FA, 0x06FC}, {0x06FF, 0x06FF},
    {0x0750, 0x077F}, {0x08A0, 0x08C9},
};

}  // namespace

bool joins_following(char32_t c) { return in_ranges(kJoiningBlocks, c) && !in_ranges(kRightJoining, c); }

bool takes_kashida(char32_t c) { return in_ranges(kFollowers, c); }

std::vector<std::size_t> kashida_points(std::span<const KashidaCell> cells, std::span<const std::uint8_t> has_tatweel) {
  std::vector<std::size_t> points;
  const std::size_t n = cells.size();
  // Whether the last point found belongs to the word being read.
  bool in_word_point = false;
  for (std::size_t i = 0; i < n; ++i) {
    const KashidaCell& letter = cells[i];
    if (is_space(letter.ch)) {
      in_word_point = false;
      continue;
    }
    if (!letter.grapheme_start || (letter.level & 1) == 0 || !joins_following(letter.ch)) continue;
    std::size_t j = i + 1;
    while (j < n && !cells[j].grapheme_start) ++j;
    if (j >= n) continue;
    const KashidaCell& next = cells[j];
    const bool usable = next.cluster == j && next.cluster != letter.cluster && next.face == letter.face &&
                        takes_kashida(next.ch) && letter.face < has_tatweel.size() && has_tatweel[letter.face] != 0;
    if (!usable) continue;
    // Only the last point of a word stays.
    if (in_word_point) points.back() = j;
    else points.push_back(j);
    in_word_point = true;
  }
  return points;
}

}  // namespace sheetloom_text::lines
