/*
 * Turns a byte range of UTF-8 text into glyphs with advances and offsets. `shape_range` checks the
 * range, then sends it to HarfBuzz when the face offers a shaper, or to a plain character-map
 * lookup when it only has a font. `shape` cuts a whole text with `direction_runs`, shapes each run
 * and joins the results in logical order. The HarfBuzz path reuses one buffer per thread, so that
 * buffer must be filled, shaped and read out before the next call on the same thread takes it.
 */
#include "fonts/shape.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "fonts/fontdb.h"
#include "fonts/unicode.h"

namespace sheetloom_fonts {

namespace {

// HarfBuzz looks at no more than this many characters of context on
// either side; handing it more only costs time.
constexpr std::size_t kContextChars = 5;

struct HbBufferDestroyer {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};

// A buffer per thread, cleared between calls: creating one per call would
// cost an allocation for every run of every paragraph.
hb_buffer_t* thread_buffer() {
  // The thread owns the buffer and callers only borrow it. Clearing also drops the previous call's
  // context, script, language and direction, which would otherwise leak into the next run.
  thread_local std::unique_ptr<hb_buffer_t, HbBufferDestroyer> buffer(hb_buffer_create());
  hb_buffer_clear_contents(buffer.get());
  return buffer.get();
}

// The script's usual language, so a script given without a language still
// picks the language-specific forms HarfBuzz would pick for it.
const char* default_language(const Tag& script) {
  const std::string_view tag(script.data(), script.size());
  if (tag == "Arab") return "ar";
  if (tag == "Deva") return "hi";
  if (tag == "Hebr") return "he";
  if (tag == "Syrc") return "syr";
  if (tag == "Thaa") return "dv";
  if (tag == "Thai") return "th";
  return nullptr;
}

hb_tag_t to_hb_tag(const Tag& tag) { return HB_TAG(tag[0], tag[1], tag[2], tag[3]); }

// Up to kContextChars characters ending at `end` (before) or starting at
// `start` (after), in text order.
std::vector<hb_codepoint_t> context_before(std::string_view text, std::size_t end) {
  // Walks backwards one character at a time, stepping `lead` down to a character boundary, and so
  // collects the characters in reverse. For "a", U+00F1, "b" with `end` 3, it skips byte 2, takes
  // U+00F1 at byte 1, then "a" at 0, and the final reverse restores text order.
  std::vector<hb_codepoint_t> out;
  std::size_t pos = end;
  while (pos > 0 && out.size() < kContextChars) {
    std::size_t lead = pos - 1;
    while (lead > 0 && !unicode::is_char_boundary(text, lead)) --lead;
    out.push_back(unicode::decode(text, lead).ch);
    pos = lead;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::vector<hb_codepoint_t> context_after(std::string_view text, std::size_t start) {
  std::vector<hb_codepoint_t> out;
  // Stops at the end of the text or at the context limit, whichever comes first; at the end of the
  // text the list is empty.
  for (std::size_t pos = start; pos < text.size() && out.size() < kContextChars;) {
    const unicode::Decoded d = unicode::decode(text, pos);
    out.push_back(d.ch);
    pos += d.len;
  }
  return out;
}

void fill_buffer(hb_buffer_t* buffer, std::string_view text, std::size_t start, std::size_t end, bool upper) {
  // Filling has a fixed order: text before, the characters themselves, text after. HarfBuzz
  // accepts pre-context only while the buffer is empty, and adding a character discards
  // post-context set earlier.
  hb_buffer_set_content_type(buffer, HB_BUFFER_CONTENT_TYPE_UNICODE);
  // An empty item at the end of the context sets the pre-context of the
  // still empty buffer; one at the start of the text after sets the
  // post-context once the characters are in.
  const std::vector<hb_codepoint_t> before = context_before(text, start);
  const auto before_len = static_cast<int>(before.size());
  hb_buffer_add_codepoints(buffer, before.data(), before_len, static_cast<unsigned>(before_len), 0);
  for (std::size_t pos = start; pos < end;) {
    const unicode::Decoded d = unicode::decode(text, pos);
    const char32_t ch = upper ? unicode::to_upper_single(d.ch) : d.ch;
    // The cluster is the byte position in the original text, not an index into the range or the
    // upper-cased form, so glyphs still map back when the upper case has a different byte length.
    hb_buffer_add(buffer, ch, static_cast<unsigned>(pos));
    pos += d.len;
  }
  const std::vector<hb_codepoint_t> after = context_after(text, end);
  hb_buffer_add_codepoints(buffer, after.data(), static_cast<int>(after.size()), 0, 0);
}

void set_properties(hb_buffer_t* buffer, const ShapeOptions& options) {
  // The guess gives every property a starting value from the buffer's contents; the settings after
  // it replace those the caller knows. Direction is always taken from `options.rtl`, even where
  // the guessed script would suggest the other one.
  hb_buffer_guess_segment_properties(buffer);
  if (options.script) hb_buffer_set_script(buffer, hb_script_from_iso15924_tag(to_hb_tag(*options.script)));
  // An explicit language wins over the script's default. Where neither yields one, as for script
  // "Latn" without a language, or where HarfBuzz cannot parse it, the guessed language stays.
  const char* language = options.language ? options.language->c_str()
                         : options.script ? default_language(*options.script)
                                          : nullptr;
  if (language != nullptr) {
    const hb_language_t parsed = hb_language_from_string(language, -1);
    if (parsed != HB_LANGUAGE_INVALID) hb_buffer_set_language(buffer, parsed);
  }
  hb_buffer_set_direction(buffer, options.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
}

std::vector<ShapedGlyph> shape_with_harfbuzz(hb_font_t* font, std::string_view text, std::size_t start,
                                             std::size_t end, const ShapeOptions& options, bool upper) {
  hb_buffer_t* buffer = thread_buffer();
  fill_buffer(buffer, text, start, end, upper);
  set_properties(buffer, options);

  std::vector<hb_feature_t> features;
  features.reserve(options.features.size());
  // HarfBuzz compares feature ranges with cluster values, so `start` and `end` are byte offsets
  // into the whole text, even when only part of it is shaped. 0 and kWholeText match HarfBuzz's
  // own markers for an unlimited range.
  for (const Feature& f : options.features) features.push_back({to_hb_tag(f.tag), f.value, f.start, f.end});
  hb_shape(font, buffer, features.data(), static_cast<unsigned>(features.size()));

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
  std::vector<ShapedGlyph> out;
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    // After shaping, `codepoint` holds a glyph index rather than a character. The values are
    // copied because both arrays belong to the buffer, which is cleared below.
    out.push_back({infos[i].cluster, infos[i].codepoint, positions[i].x_advance, positions[i].x_offset,
                   positions[i].y_offset});
  }
  hb_buffer_clear_contents(buffer);
  return out;
}

// Without a shaper, one glyph per character from the character map.
std::vector<ShapedGlyph> shape_with_cmap(const FontFace& face, std::string_view text, std::size_t start,
                                         std::size_t end, bool rtl, bool upper) {
  std::vector<ShapedGlyph> out;
  for (std::size_t pos = start; pos < end;) {
    const unicode::Decoded d = unicode::decode(text, pos);
    const char32_t ch = upper ? unicode::to_upper_single(d.ch) : d.ch;
    const std::uint32_t glyph = face.glyph_for(ch);
    const double advance = face.advance(glyph);
    // Converting a double outside the int32 range, or a NaN, is undefined in C++, so the advance
    // is clamped first and a non-finite one counts as 0.
    const auto x_advance = std::isfinite(advance) ? static_cast<std::int32_t>(std::clamp(
                                                        std::round(advance), -2147483648.0, 2147483647.0))
                                                  : 0;
    out.push_back({static_cast<std::uint32_t>(pos), glyph, x_advance, 0, 0});
    pos += d.len;
  }
  // HarfBuzz returns right-to-left runs in visual order, with clusters descending; reversing gives
  // this path the same order. Two Hebrew letters at bytes 0 and 2 come back as clusters 2, 0.
  if (rtl) std::reverse(out.begin(), out.end());
  return out;
}

bool is_strong_rtl(unicode::BidiClass cls) { return cls == unicode::BidiClass::R || cls == unicode::BidiClass::AL; }

}  // namespace

std::vector<ShapedGlyph> shape_range(const FontFace& face, std::string_view text, std::size_t start,
                                     std::size_t end, const ShapeOptions& options, bool upper) {
  // Clusters are 32-bit byte offsets; a longer text has no way to name its
  // tail.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return {};
  if (start >= end || end > text.size()) return {};
  // A range starting or ending inside a character would make the decoding loops read its pieces as
  // U+FFFD.
  if (!unicode::is_char_boundary(text, start) || !unicode::is_char_boundary(text, end)) return {};
  if (hb_font_t* font = face.shaper_ref()) return shape_with_harfbuzz(font, text, start, end, options, upper);
  if (face.font_ref() != nullptr) return shape_with_cmap(face, text, start, end, options.rtl, upper);
  return {};
}

std::vector<ShapedGlyph> shape_range(const FontFace& face, std::string_view text, std::size_t start,
                                     std::size_t end, const ShapeOptions& options) {
  return shape_range(face, text, start, end, options, false);
}

std::vector<ShapedGlyph> shape(const FontFace& face, std::string_view text, const std::vector<Feature>& features) {
  std::vector<ShapedGlyph> out;
  ShapeOptions options;
  options.features = features;
  for (const DirectionRun& run : direction_runs(text)) {
    options.rtl = run.rtl;
    std::vector<ShapedGlyph> glyphs = shape_range(face, text, run.start, run.end, options);
    if (run.rtl) {
      // `shape_range` gives right-to-left glyphs in visual order, so sorting by cluster brings
      // back logical order. The sort must be stable: clusters 4, 2, 2, 0 become 0, 2, 2, 4 with
      // the two glyphs of cluster 2 in the shaper's order.
      std::stable_sort(glyphs.begin(), glyphs.end(),
                       [](const ShapedGlyph& a, const ShapedGlyph& b) { return a.cluster < b.cluster; });
    }
    out.insert(out.end(), glyphs.begin(), glyphs.end());
  }
  return out;
}

std::vector<DirectionRun> direction_runs(std::string_view text) {
  std::vector<DirectionRun> runs;
  // Stays unset until the first strong character, so leading neutrals join the first run whatever
  // its direction.
  std::optional<bool> rtl;
  std::size_t run_start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const unicode::Decoded d = unicode::decode(text, pos);
    const unicode::BidiClass cls = unicode::bidi_class(d.ch);
    if (is_strong_rtl(cls) || cls == unicode::BidiClass::L) {
      const bool strong_rtl = is_strong_rtl(cls);
      // Only a change between strong directions closes a run. In "ab 12 " followed by two Hebrew
      // letters, the digits and spaces stay with "ab", giving [0, 6) left-to-right and [6, 10)
      // right-to-left.
      if (rtl && *rtl != strong_rtl) {
        runs.push_back({run_start, pos, *rtl});
        run_start = pos;
      }
      rtl = strong_rtl;
    }
    pos += d.len;
  }
  // The last run is added unconditionally. Empty text therefore gives one empty left-to-right run,
  // for which `shape_range` returns no glyphs, and text without strong characters gives one
  // left-to-right run.
  runs.push_back({run_start, text.size(), rtl.value_or(false)});
  return runs;
}

std::optional<Feature> feature(std::string_view text) {
  std::uint32_t value = 1;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    value = text.front() == '-' ? 0 : 1;
    text.remove_prefix(1);
  }
  // The length is checked after one sign has been removed: "-liga" passes with value 0, while
  // "+ker" leaves three characters and gives none.
  if (text.size() != 4) return std::nullopt;
  return Feature{{text[0], text[1], text[2], text[3]}, value, 0, kWholeText};
}

}  // namespace sheetloom_fonts
