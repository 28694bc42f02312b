#include "text/bidi.h"

#include <algorithm>
#include <memory>

#include <unicode/ubidi.h>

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

bool is_right_or_number(Class k) {
  return k == Class::R || k == Class::AL || k == Class::AN;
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

// Steps a and b: classes with marks taking their base's, then categories.
std::vector<Category> categorise(std::span<const Class> classes, const std::vector<bool>& hints) {
  std::vector<Category> cats(classes.size(), Category::neutral);
  Class last_strong = Class::ON;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    switch (classes[i]) {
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
        cats[i] = hinted(hints, i) && last_strong != Class::L ? Category::number : Category::left;
        break;
      default:
        break;
    }
    const Class k = classes[i];
    if (k == Class::L || k == Class::R || k == Class::AL) last_strong = k;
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

// Step e: a run of hinted neutrals takes the direction of both its sides
// when they agree, and right to left otherwise.
void resolve_hinted_neutrals(std::vector<Category>& cats, bool rtl, const std::vector<bool>& hints) {
  const std::size_t n = cats.size();
  const Category paragraph = rtl ? Category::right : Category::left;
  for (std::size_t i = 0; i < n;) {
    if (cats[i] != Category::neutral || !hinted(hints, i)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && cats[end] == Category::neutral && hinted(hints, end)) ++end;
    Category before = paragraph;
    for (std::size_t j = i; j-- > 0;) {
      if (cats[j] != Category::neutral) {
        before = as_side(cats[j]);
        break;
      }
    }
    Category after = paragraph;
    for (std::size_t j = end; j < n; ++j) {
      if (cats[j] != Category::neutral) {
        after = as_side(cats[j]);
        break;
      }
    }
    const Category direction = before == after ? before : Category::right;
    std::fill(cats.begin() + static_cast<std::ptrdiff_t>(i), cats.begin() + static_cast<std::ptrdiff_t>(end), direction);
    i = end;
  }
}

std::vector<std::uint8_t> resolve_levels(std::span<const Class> raw_classes, bool rtl, const std::vector<bool>& hints) {
  const std::size_t n = raw_classes.size();
  std::vector<Class> classes(raw_classes.begin(), raw_classes.end());
  for (std::size_t i = 0; i < n; ++i) {
    if (classes[i] == Class::NSM) {
      classes[i] = i == 0 ? (rtl ? Class::R : Class::L) : classes[i - 1];
    }
  }
  std::vector<Category> cats = categorise(classes, hints);
  join_numbers(classes, cats, hints);
  // Step d: outside right-to-left runs, neutrals read left to right, except
  // spaces and separators, which follow what they come after.
  for (std::size_t i = 0; i < n; ++i) {
    if (cats[i] == Category::neutral && !hinted(hints, i) && classes[i] != Class::S &&
        classes[i] != Class::WS) {
      cats[i] = Category::left;
    }
  }
  resolve_hinted_neutrals(cats, rtl, hints);
  for (std::size_t i = 0; i < n; ++i) {
    if (cats[i] == Category::neutral) cats[i] = i == 0 ? Category::left : as_side(cats[i - 1]);
  }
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
  bool any_hint = false, any_right = false, any_explicit = false;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const Class k = sheetloom_fonts::unicode::bidi_class(chars[i]);
    classes.push_back(k);
    any_hint = any_hint || hinted(hints, i);
    any_right = any_right || is_right_or_number(k);
    any_explicit = any_explicit || is_explicit(k);
  }
  if (!any_hint && !rtl && !any_right && !any_explicit) return std::vector<std::uint8_t>(chars.size(), 0);
  if (any_explicit) return platform_levels(chars, rtl);
  return resolve_levels(classes, rtl, hints);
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
