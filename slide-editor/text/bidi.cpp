#include "text/bidi.h"

#include <algorithm>
#include <memory>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include "fonts/unicode.h"

namespace sheetloom_text::bidi {

namespace {

using Class = sheetloom_fonts::unicode::BidiClass;

bool is_explicit(Class k) {
  switch (k) {
    case Class::LRE:
    case Class::LRO:
    case Class::RLE:
    case Class::RLO:
    case Class::PDF:
    case Class::LRI:
    case Class::RLI:
    case Class::FSI:
    case Class::PDI:
      return true;
    default:
      return false;
  }
}

// Classes a neutral rule may turn right to left next to an Arabic number.
bool may_turn(Class k) {
  switch (k) {
    case Class::ON:
    case Class::WS:
    case Class::S:
    case Class::B:
    case Class::ES:
    case Class::CS:
    case Class::ET:
    case Class::BN:
      return true;
    default:
      return false;
  }
}

enum class Category : std::uint8_t { left, right, number, neutral };

// Numbers read as right-to-left when neutrals look at their neighbours.
Category as_side(Category c) { return c == Category::number ? Category::right : c; }

bool hinted(const std::vector<bool>& hints, std::size_t i) { return i < hints.size() && hints[i]; }

// The levels ICU's implementation of the Unicode algorithm gives, one per
// character (the level of its first UTF-16 unit).
std::vector<std::uint8_t> platform_levels(std::span<const char32_t> chars, bool rtl) {
  std::vector<UChar> units;
  std::vector<std::size_t> first_unit;
  units.reserve(chars.size());
  first_unit.reserve(chars.size());
  for (char32_t c : chars) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    first_unit.push_back(units.size());
    if (c < 0x10000) {
      units.push_back(static_cast<UChar>(c));
    } else {
      units.push_back(static_cast<UChar>(0xD7C0 + (c >> 10)));
      units.push_back(static_cast<UChar>(0xDC00 | (c & 0x3FF)));
    }
  }
  std::vector<std::uint8_t> levels(chars.size(), rtl ? 1 : 0);
  if (units.empty() || units.size() > static_cast<std::size_t>(INT32_MAX)) return levels;

  const std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), &ubidi_close);
  UErrorCode status = U_ZERO_ERROR;
  ubidi_setPara(bidi.get(), units.data(), static_cast<int32_t>(units.size()), rtl ? 1 : 0, nullptr, &status);
  const UBiDiLevel* unit_levels = U_SUCCESS(status) ? ubidi_getLevels(bidi.get(), &status) : nullptr;
  if (U_FAILURE(status) || unit_levels == nullptr) return levels;
  for (std::size_t i = 0; i < chars.size(); ++i) levels[i] = unit_levels[first_unit[i]];
  return levels;
}

bool is_strong(Class k) { return k == Class::L || k == Class::R || k == Class::AL; }
bool is_number(Class k) { return k == Class::EN || k == Class::AN; }

// The weak types of the Unicode algorithm (rules W2 to W7) over a paragraph
// without explicit formatting, whose only run starts and ends at the
// paragraph's direction. Boundary neutrals (BN) are passed over as if
// removed, and keep their class.
std::vector<Class> weak_types(std::span<const Class> classes, bool rtl) {
  const Class sos = rtl ? Class::R : Class::L;
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (classes[i] != Class::BN) kept.push_back(i);
  }
  std::vector<Class> t(classes.begin(), classes.end());
  auto at = [&](std::size_t j) -> Class& { return t[kept[j]]; };
  const std::size_t m = kept.size();
  // W2 and W3: a European number after Arabic letters is an Arabic number;
  // Arabic letters are right to left.
  Class last_strong = sos;
  for (std::size_t j = 0; j < m; ++j) {
    if (is_strong(at(j))) last_strong = at(j);
    if (at(j) == Class::EN && last_strong == Class::AL) at(j) = Class::AN;
  }
  for (std::size_t j = 0; j < m; ++j) {
    if (at(j) == Class::AL) at(j) = Class::R;
  }
  // W4: one separator between two numbers of a kind joins them.
  for (std::size_t j = 1; j + 1 < m; ++j) {
    const Class before = at(j - 1), after = at(j + 1);
    if (at(j) == Class::ES && before == Class::EN && after == Class::EN) at(j) = Class::EN;
    if (at(j) == Class::CS && is_number(before) && before == after) at(j) = before;
  }
  // W5: terminators next to a European number belong to it.
  for (std::size_t j = 0; j < m;) {
    if (at(j) != Class::ET) {
      ++j;
      continue;
    }
    std::size_t end = j;
    while (end < m && at(end) == Class::ET) ++end;
    const bool joined = (j > 0 && at(j - 1) == Class::EN) || (end < m && at(end) == Class::EN);
    if (joined) {
      for (std::size_t k = j; k < end; ++k) at(k) = Class::EN;
    }
    j = end;
  }
  // W6 and W7: other separators and terminators are neutral; a European
  // number after left-to-right text reads left to right.
  last_strong = sos;
  for (std::size_t j = 0; j < m; ++j) {
    Class& k = at(j);
    if (k == Class::ES || k == Class::ET || k == Class::CS) k = Class::ON;
    if (k == Class::L || k == Class::R) last_strong = k;
    if (k == Class::EN && last_strong == Class::L) k = Class::L;
  }
  return t;
}

// Steps a and b: categories, the hinted characters' from their classes
// and the last strong class before them, the others' from their weak types.
std::vector<Category> categorise(std::span<const Class> classes, std::span<const Class> weak,
                                 const std::vector<bool>& hints) {
  std::vector<Category> cats(classes.size(), Category::neutral);
  Class last_strong = Class::ON;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const Class k = hinted(hints, i) ? classes[i] : weak[i];
    switch (k) {
      case Class::L:
        cats[i] = Category::left;
        break;
      case Class::R:
      case Class::AL:
        cats[i] = Category::right;
        break;
      case Class::AN:
        cats[i] = Category::number;
        break;
      case Class::EN:
        cats[i] = !hinted(hints, i) || last_strong != Class::L ? Category::number : Category::left;
        break;
      default:
        break;
    }
    if (is_strong(classes[i])) last_strong = classes[i];
  }
  return cats;
}

// Step c: separators and terminators of numbers inside right-to-left runs.
void join_numbers(std::span<const Class> classes, std::vector<Category>& cats, const std::vector<bool>& hints) {
  const std::size_t n = cats.size();
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const Class k = classes[i];
    if (!hinted(hints, i) || cats[i] != Category::neutral) continue;
    if ((k == Class::ES || k == Class::CS) && cats[i - 1] == Category::number &&
        cats[i + 1] == Category::number) {
      cats[i] = Category::number;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!hinted(hints, i) || cats[i] != Category::neutral || classes[i] != Class::ET) continue;
    bool number = i > 0 && cats[i - 1] == Category::number;
    if (!number) {
      std::size_t j = i + 1;
      while (j < n && classes[j] == Class::ET) ++j;
      number = j < n && cats[j] == Category::number;
    }
    if (number) cats[i] = Category::number;
  }
}

// The side the nearest resolved character before `i` (after `i` with
// `forward`) stands on, numbers counting as right; `edge` past the ends.
Category side(const std::vector<Category>& cats, std::size_t i, bool forward, Category edge) {
  if (forward) {
    for (std::size_t j = i; j < cats.size(); ++j) {
      if (cats[j] != Category::neutral) return as_side(cats[j]);
    }
  } else {
    for (std::size_t j = i; j-- > 0;) {
      if (cats[j] != Category::neutral) return as_side(cats[j]);
    }
  }
  return edge;
}

// Resolves each maximal run of neutrals whose hint is `hint`: to the side
// of both its neighbours when they agree, else to `otherwise`.
void resolve_neutrals(std::vector<Category>& cats, const std::vector<bool>& hints, bool hint, Category paragraph,
                      Category otherwise) {
  const std::size_t n = cats.size();
  for (std::size_t i = 0; i < n;) {
    if (cats[i] != Category::neutral || hinted(hints, i) != hint) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && cats[end] == Category::neutral && hinted(hints, end) == hint) ++end;
    const Category before = side(cats, i, false, paragraph);
    const Category after = side(cats, end, true, paragraph);
    std::fill(cats.begin() + static_cast<std::ptrdiff_t>(i), cats.begin() + static_cast<std::ptrdiff_t>(end),
              before == after ? before : otherwise);
    i = end;
  }
}

// Rule N0 for brackets outside right-to-left runs: a pair that encloses
// text of the paragraph's direction takes it; one that encloses only the
// other direction takes that when the text before the pair has it too.
// Marks after a bracket are left to the neutral rules, as ICU leaves them
// (the standard would have them follow the bracket).
void resolve_brackets(std::span<const char32_t> chars, std::span<const Class> classes, std::vector<Category>& cats,
                      const std::vector<bool>& hints, Category paragraph) {
  const auto canonical = [](char32_t c) -> char32_t {
    if (c == 0x2329) return 0x3008;
    if (c == 0x232A) return 0x3009;
    return c;
  };
  // BD16: at most 63 open brackets are tracked; an overflow ends pairing.
  constexpr std::size_t kMaxOpen = 63;
  std::vector<std::pair<char32_t, std::size_t>> open;
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (classes[i] != Class::ON || hinted(hints, i) || cats[i] != Category::neutral) continue;
    const auto type = static_cast<UBidiPairedBracketType>(
        u_getIntPropertyValue(static_cast<UChar32>(chars[i]), UCHAR_BIDI_PAIRED_BRACKET_TYPE));
    if (type == U_BPT_OPEN) {
      if (open.size() == kMaxOpen) break;
      open.emplace_back(canonical(static_cast<char32_t>(u_getBidiPairedBracket(static_cast<UChar32>(chars[i])))), i);
    } else if (type == U_BPT_CLOSE) {
      for (std::size_t k = open.size(); k-- > 0;) {
        if (open[k].first != canonical(chars[i])) continue;
        pairs.emplace_back(open[k].second, i);
        open.resize(k);
        break;
      }
    }
  }
  std::sort(pairs.begin(), pairs.end());
  const Category opposite = paragraph == Category::left ? Category::right : Category::left;
  for (const auto& [first, last] : pairs) {
    bool same = false, other = false;
    for (std::size_t j = first + 1; j < last; ++j) {
      if (cats[j] == Category::neutral) continue;
      (as_side(cats[j]) == paragraph ? same : other) = true;
    }
    Category direction = Category::neutral;
    if (same) {
      direction = paragraph;
    } else if (other) {
      direction = side(cats, first, false, paragraph) == opposite ? opposite : paragraph;
    }
    if (direction == Category::neutral) continue;
    cats[first] = direction;
    cats[last] = direction;
  }
}

// Rule L1 outside right-to-left runs: separators, and the white space
// before them or at the paragraph's end, stand at the paragraph's level.
// Boundary neutrals (joiners, soft hyphens) then take the level of the
// character after them, as ICU gives them.
void reset_separators(std::span<const Class> classes, std::vector<std::uint8_t>& levels,
                      const std::vector<bool>& hints, bool rtl) {
  const std::uint8_t paragraph = rtl ? 1 : 0;
  bool trailing = true;
  for (std::size_t i = classes.size(); i-- > 0;) {
    const Class k = classes[i];
    if (hinted(hints, i)) {
      trailing = false;
    } else if (k == Class::S || k == Class::B) {
      levels[i] = paragraph;
      trailing = true;
    } else if (trailing && (k == Class::WS || k == Class::BN)) {
      levels[i] = paragraph;
    } else {
      trailing = false;
    }
  }
  for (std::size_t i = classes.size(); i-- > 0;) {
    if (classes[i] == Class::BN && !hinted(hints, i) && i + 1 < classes.size()) levels[i] = levels[i + 1];
  }
}

std::vector<std::uint8_t> resolve_levels(std::span<const char32_t> chars, std::span<const Class> raw_classes,
                                         bool rtl, const std::vector<bool>& hints) {
  const std::size_t n = raw_classes.size();
  std::vector<Class> classes(raw_classes.begin(), raw_classes.end());
  // W1: a mark takes the class of the character it follows (across
  // boundary neutrals).
  Class before = rtl ? Class::R : Class::L;
  for (std::size_t i = 0; i < n; ++i) {
    if (classes[i] == Class::NSM) classes[i] = before;
    if (classes[i] != Class::BN) before = classes[i];
  }
  const std::vector<Class> weak = weak_types(classes, rtl);
  std::vector<Category> cats = categorise(classes, weak, hints);
  join_numbers(classes, cats, hints);
  const Category paragraph = rtl ? Category::right : Category::left;
  resolve_brackets(chars, raw_classes, cats, hints, paragraph);
  // Step e: hinted neutrals lean right to left; the others (rules N1 and
  // N2) fall back to the paragraph's direction.
  resolve_neutrals(cats, hints, true, paragraph, Category::right);
  resolve_neutrals(cats, hints, false, paragraph, paragraph);
  std::vector<std::uint8_t> levels(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (cats[i]) {
      case Category::right:
        levels[i] = 1;
        break;
      case Category::number:
        levels[i] = 2;
        break;
      default:
        levels[i] = rtl ? 2 : 0;
        break;
    }
  }
  reset_separators(raw_classes, levels, hints, rtl);
  return levels;
}

}  // namespace

bool is_rtl_lang(std::string_view tag) {
  const std::string primary = sheetloom_fonts::unicode::ascii_lower(tag.substr(0, tag.find_first_of("-_")));
  static constexpr std::string_view RTL[] = {"ar", "arc", "ckb", "dv", "fa", "he", "iw",
                                             "ji", "ps", "sd",  "syr", "ug", "ur", "yi"};
  return std::find(std::begin(RTL), std::end(RTL), primary) != std::end(RTL);
}

std::vector<std::uint8_t> levels_lang(std::span<const char32_t> chars, bool rtl, const std::vector<bool>& hints) {
  std::vector<Class> classes;
  classes.reserve(chars.size());
  bool any_hint = false, any_right = false, any_arabic_number = false, any_neutral = false, any_explicit = false;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const Class k = sheetloom_fonts::unicode::bidi_class(chars[i]);
    classes.push_back(k);
    any_hint = any_hint || hinted(hints, i);
    any_right = any_right || k == Class::R || k == Class::AL;
    any_arabic_number = any_arabic_number || k == Class::AN;
    any_neutral = any_neutral || may_turn(k);
    any_explicit = any_explicit || is_explicit(k);
  }
  // Left-to-right text: no right-to-left letter, and Arabic numbers only
  // where no neutral could lean towards them. ICU takes the same shortcut,
  // so Arabic digits among Latin letters stay at level 0 as it has them.
  if (!any_hint && !rtl && !any_right && !any_explicit && !(any_arabic_number && any_neutral)) {
    return std::vector<std::uint8_t>(chars.size(), 0);
  }
  if (any_explicit) return platform_levels(chars, rtl);
  return resolve_levels(chars, classes, rtl, hints);
}

std::vector<std::size_t> visual_order(std::span<const std::uint8_t> levels) {
  std::vector<std::size_t> order(levels.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (levels.empty()) return order;
  const std::uint8_t highest = *std::max_element(levels.begin(), levels.end());
  std::uint8_t lowest_odd = 0xFF;
  for (const std::uint8_t level : levels) {
    if (level % 2 == 1) lowest_odd = std::min(lowest_odd, level);
  }
  if (lowest_odd == 0xFF) return order;
  for (unsigned level = highest; level >= lowest_odd; --level) {
    for (std::size_t i = 0; i < levels.size();) {
      if (levels[i] < level) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < levels.size() && levels[end] >= level) ++end;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }
  return order;
}

}  // namespace sheetloom_text::bidi
