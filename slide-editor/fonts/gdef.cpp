/*
 * Walks from a GDEF header to the carets of one ligature: the header leads to the caret list, the
 * list's coverage table turns the glyph into an index, the index picks the ligature's record, and
 * the offsets in that record lead to the carets. The reads go through bounds-checked helpers that
 * return nullopt, so a bad offset ends in an empty list or one skipped caret. No state is kept
 * between calls.
 */
#include "fonts/gdef.h"

#include <algorithm>
#include <optional>

namespace sheetloom_fonts::gdef {
namespace detail {

using Bytes = std::span<const std::uint8_t>;

std::optional<std::uint16_t> read_u16(Bytes b, std::size_t at) {
  // Testing `at` first keeps the subtraction from wrapping: of 5 bytes, at 4 leaves 1 and fails,
  // while at 6 stops before 5 - 6 is computed.
  if (at > b.size() || b.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

// The sub-table at a 16-bit offset stored at `at`, relative to `base`; an
// offset of 0 means "no sub-table".
std::optional<Bytes> sub_table(Bytes base, std::size_t at) {
  auto offset = read_u16(base, at);
  if (!offset || *offset == 0 || *offset >= base.size()) return std::nullopt;
  // The view runs to the end of `base`, as the sub-table's own length is not known yet; later
  // reads are bounded by that end.
  return base.subspan(*offset);
}

// Both formats are binary searches and rely on the font storing glyphs or ranges in ascending
// order.
std::optional<std::uint16_t> coverage_index(Bytes coverage, std::uint16_t glyph) {
  auto format = read_u16(coverage, 0);
  auto count = read_u16(coverage, 2);
  if (!format || !count) return std::nullopt;
  if (*format == 1) {
    std::size_t lo = 0;
    std::size_t hi = *count;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      auto g = read_u16(coverage, 4 + 2 * mid);
      if (!g) return std::nullopt;
      if (*g == glyph) return static_cast<std::uint16_t>(mid);
      if (*g < glyph) lo = mid + 1;
      else hi = mid;
    }
    return std::nullopt;
  }
  if (*format == 2) {
    std::size_t lo = 0;
    std::size_t hi = *count;
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      std::size_t rec = 4 + 6 * mid;
      auto start = read_u16(coverage, rec);
      auto end = read_u16(coverage, rec + 2);
      auto first_index = read_u16(coverage, rec + 4);
      if (!start || !end || !first_index) return std::nullopt;
      if (glyph < *start) hi = mid;
      else if (glyph > *end) lo = mid + 1;
      else return static_cast<std::uint16_t>(*first_index + (glyph - *start));
    }
  }
  return std::nullopt;
}

// Formats 1 and 3 both keep their coordinate right after the format.
std::optional<std::int32_t> caret_coordinate(Bytes caret) {
  auto format = read_u16(caret, 0);
  if (!format || (*format != 1 && *format != 3)) return std::nullopt;
  auto value = read_u16(caret, 2);
  if (!value) return std::nullopt;
  // Coordinates are signed, so the 16 bits are reinterpreted before widening: 0xFFF6 becomes -10,
  // not 65526.
  return static_cast<std::int16_t>(*value);
}

}  // namespace detail

std::vector<std::int32_t> ligature_carets(std::span<const std::uint8_t> table, std::uint32_t glyph) {
  using namespace detail;
  constexpr std::size_t kHeaderSize = 12;
  constexpr std::size_t kLigCaretListOffsetAt = 8;
  if (table.size() < kHeaderSize || glyph > 0xFFFF) return {};

  auto list = sub_table(table, kLigCaretListOffsetAt);
  if (!list) return {};
  auto coverage = sub_table(*list, 0);
  auto lig_count = read_u16(*list, 2);
  if (!coverage || !lig_count) return {};
  auto index = coverage_index(*coverage, static_cast<std::uint16_t>(glyph));
  if (!index || *index >= *lig_count) return {};

  auto lig_glyph = sub_table(*list, 4 + 2 * std::size_t{*index});
  if (!lig_glyph) return {};
  auto caret_count = read_u16(*lig_glyph, 0);
  if (!caret_count) return {};

  // The cap counts stored slots, so carets skipped in the loop still use it up.
  std::size_t n = std::min<std::size_t>(*caret_count, kMaxCarets);
  // A caret array running past the table is a broken record, not a short one.
  if (lig_glyph->size() < 2 + 2 * n) return {};
  std::vector<std::int32_t> carets;
  carets.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto caret = sub_table(*lig_glyph, 2 + 2 * i);
    if (!caret) continue;
    if (auto x = caret_coordinate(*caret)) carets.push_back(*x);
  }
  std::sort(carets.begin(), carets.end());
  return carets;
}

}  // namespace sheetloom_fonts::gdef
