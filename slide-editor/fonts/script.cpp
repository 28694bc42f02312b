/*
 * Maps characters to a script tag and a font slot by looking them up in one sorted range table.
 * `script_of` and `slot_of` judge a single character, and both set aside shared marks before they
 * consult the table. `resolve` runs the two over a whole text, then fills the neutral entries from
 * their neighbours, so its result no longer contains kNeutral. Apart from the constant tables
 * there is no shared state, and the calls can come in any order.
 */
#include "fonts/script.h"

#include <algorithm>
#include <string_view>

namespace sheetloom_fonts::script {

namespace {

struct ScriptRange {
  char32_t first;
  char32_t last;
  std::string_view tag;
};

// Sorted by first code point, not overlapping.
constexpr ScriptRange kRanges[] = {
    {0x0041, 0x005A, "Latn"},   {0x0061, 0x007A, "Latn"},   {0x00AA, 0x00AA, "Latn"},
    {0x00BA, 0x00BA, "Latn"},   {0x00C0, 0x00D6, "Latn"},   {0x00D8, 0x00F6, "Latn"},
    {0x00F8, 0x024F, "Latn"},   {0x0370, 0x03FF, "Grek"},   {0x0400, 0x052F, "Cyrl"},
    {0x0530, 0x058F, "Armn"},   {0x0591, 0x05F4, "Hebr"},   {0x0600, 0x06FF, "Arab"},
    {0x0700, 0x074F, "Syrc"},   {0x0750, 0x077F, "Arab"},   {0x0780, 0x07BF, "Thaa"},
    {0x07C0, 0x07FF, "Nkoo"},   {0x0870, 0x08FF, "Arab"},   {0x0900, 0x097F, "Deva"},
    {0x0980, 0x09FF, "Beng"},   {0x0A00, 0x0A7F, "Guru"},   {0x0A80, 0x0AFF, "Gujr"},
    {0x0B00, 0x0B7F, "Orya"},   {0x0B80, 0x0BFF, "Taml"},   {0x0C00, 0x0C7F, "Telu"},
    {0x0C80, 0x0CFF, "Knda"},   {0x0D00, 0x0D7F, "Mlym"},   {0x0D80, 0x0DFF, "Sinh"},
    {0x0E00, 0x0E7F, "Thai"},   {0x0E80, 0x0EFF, "Laoo"},   {0x0F00, 0x0FFF, "Tibt"},
    {0x1000, 0x109F, "Mymr"},   {0x10A0, 0x10FF, "Geor"},   {0x1100, 0x11FF, "Hang"},
    {0x1200, 0x139F, "Ethi"},   {0x1780, 0x17FF, "Khmr"},   {0x1E00, 0x1EFF, "Latn"},
    {0x1F00, 0x1FFF, "Grek"},   {0x2C60, 0x2C7F, "Latn"},   {0x2E80, 0x2FDF, "Hani"},
    {0x3040, 0x309F, "Hira"},   {0x30A0, 0x30FF, "Kana"},   {0x3100, 0x312F, "Bopo"},
    {0x3130, 0x318F, "Hang"},   {0x31F0, 0x31FF, "Kana"},   {0x3400, 0x4DBF, "Hani"},
    {0x4E00, 0x9FFF, "Hani"},   {0xA720, 0xA7FF, "Latn"},   {0xAC00, 0xD7AF, "Hang"},
    {0xF900, 0xFAFF, "Hani"},   {0xFB00, 0xFB06, "Latn"},   {0xFB1D, 0xFB4F, "Hebr"},
    {0xFB50, 0xFDFF, "Arab"},   {0xFE70, 0xFEFF, "Arab"},   {0xFF21, 0xFF3A, "Latn"},
    {0xFF41, 0xFF5A, "Latn"},   {0xFF66, 0xFF9F, "Kana"},   {0x10E60, 0x10E7F, "Arab"},
    {0x1EE00, 0x1EEFF, "Arab"}, {0x20000, 0x323AF, "Hani"},
};

constexpr std::string_view kEastAsianTags[] = {"Hani", "Hira", "Kana", "Hang", "Bopo"};
constexpr std::string_view kComplexTags[] = {"Arab", "Hebr", "Syrc", "Thaa", "Nkoo", "Deva", "Beng",
                                             "Guru", "Gujr", "Orya", "Taml", "Telu", "Knda", "Mlym",
                                             "Sinh", "Thai", "Laoo", "Tibt", "Mymr", "Khmr"};

// Shared by several scripts although they sit inside a table range.
bool is_script_neutral(char32_t ch) {
  // These code points lie inside ranges the table tags "Arab". Testing them first keeps an Arabic
  // comma (U+060C) inside Syriac or Thaana text from switching the script to Arabic.
  return ch == 0x060C || ch == 0x061B || ch == 0x061F || ch == 0x0640 || (ch >= 0x064B && ch <= 0x0655) ||
         ch == 0x0670 || ch == 0xFD3E || ch == 0xFD3F || ch == 0xFEFF;
}

// Binary search that relies on kRanges staying sorted and free of overlaps: `after` is the first
// range starting beyond `ch`, so only the one before it can contain `ch`. For U+00D7, `after`
// starts at U+00D8 and the candidate ends at U+00D6, so the result is null.
const ScriptRange* range_of(char32_t ch) {
  const auto after = std::upper_bound(std::begin(kRanges), std::end(kRanges), ch,
                                      [](char32_t c, const ScriptRange& r) { return c < r.first; });
  if (after == std::begin(kRanges)) return nullptr;
  const ScriptRange& r = *(after - 1);
  return ch <= r.last ? &r : nullptr;
}

// Reads four characters unchecked, so each tag in kRanges must have at least that many.
Tag to_tag(std::string_view s) { return {s[0], s[1], s[2], s[3]}; }

// A tag in neither list falls through to kLatin, which is how Greek, Cyrillic, Armenian, Georgian
// and Ethiopic get that slot. A new script in kRanges needs an entry in one of the lists unless
// that is wanted.
std::uint8_t slot_of_tag(std::string_view tag) {
  if (std::find(std::begin(kEastAsianTags), std::end(kEastAsianTags), tag) != std::end(kEastAsianTags)) return kEastAsian;
  if (std::find(std::begin(kComplexTags), std::end(kComplexTags), tag) != std::end(kComplexTags)) return kComplex;
  return kLatin;
}

}  // namespace

std::optional<Tag> script_of(char32_t ch) {
  if (is_script_neutral(ch)) return std::nullopt;
  const ScriptRange* r = range_of(ch);
  if (r == nullptr) return std::nullopt;
  return to_tag(r->tag);
}

std::uint8_t slot_of(char32_t ch) {
  if (!is_script_neutral(ch)) {
    // The table is asked before the block test below, so full-width "A" (U+FF21) is kLatin
    // although it lies in U+FF00 to U+FFEF, while full-width "!" (U+FF01) has no range and becomes
    // kEastAsian.
    if (const ScriptRange* r = range_of(ch)) return slot_of_tag(r->tag);
  }
  // CJK punctuation, enclosed and compatibility forms and the half- and
  // full-width block belong with east Asian text although they have no
  // script of their own here.
  if ((ch >= 0x3000 && ch <= 0x303F) || (ch >= 0x3200 && ch <= 0x33FF) || (ch >= 0xFF00 && ch <= 0xFFEF)) {
    return kEastAsian;
  }
  return kNeutral;
}

std::vector<ScriptInfo> resolve(std::span<const char32_t> chars) {
  std::vector<ScriptInfo> out;
  out.reserve(chars.size());
  for (char32_t ch : chars) out.push_back({script_of(ch), slot_of(ch)});
  // The search goes by slot, not by tag: U+3001 has the slot kEastAsian but no tag, and still
  // counts as a character that neighbours copy from.
  const auto first = std::find_if(out.begin(), out.end(), [](const ScriptInfo& i) { return i.slot != kNeutral; });
  if (first == out.end()) {
    // A default ScriptInfo carries kLatin, which replaces the kNeutral slots. Empty input also
    // ends here and gives an empty list.
    std::fill(out.begin(), out.end(), ScriptInfo{});
    return out;
  }
  const ScriptInfo lead = *first;
  std::fill(out.begin(), first, lead);
  ScriptInfo previous = lead;
  // `previous` changes only at non-neutral entries, so a stretch of neutrals repeats the same
  // value. For space, "a", "1", U+05D0 the tags become Latn, Latn, Latn, Hebr.
  for (auto it = first; it != out.end(); ++it) {
    if (it->slot == kNeutral) *it = previous;
    else previous = *it;
  }
  return out;
}

}  // namespace sheetloom_fonts::script
