/*
 * Converts between plain strings and bodies of paragraphs and runs, and reads a few XML attribute
 * values. TextBody::from_text splits at line feeds and hands each piece to Paragraph::with_text,
 * which splits it at vertical tabs. The two text() methods put the same separators back, so a
 * string survives the round trip.
 */
#include "model/text.h"

#include <algorithm>

namespace sheetloom_model::text {

std::optional<TextDir> TextDir::from_xml(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kNames = {"horz",   "vert",          "vert270",       "wordArtVert",
                                                             "eaVert", "mongolianVert", "wordArtVertRtl"};
  return find_xml_name<TextDirValue>(kNames, text);
}

std::optional<Align> Align::from_xml(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kNames = {"l", "ctr", "r", "just", "justLow", "dist"};
  // Handled apart because the list has one name per AlignValue, in order; an extra entry would
  // shift the positions.
  if (text == "thaiDist") return Align::Justify;
  return find_xml_name<AlignValue>(kNames, text);
}

Bullet Bullet::character(std::string_view text) {
  // Count lead bytes: the fifth character begins at the fifth byte that is
  // not a UTF-8 continuation byte.
  std::size_t characters = 0;
  std::size_t end = 0;
  for (; end < text.size(); ++end) {
    // Continuation bytes have the form 10xxxxxx. For a three-byte bullet followed by "abcd", the
    // loop stops at byte 6, the "d", and keeps the six bytes before it. An empty text gives an
    // empty Char, not the default bullet.
    const bool continuation = (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
    if (!continuation && ++characters > 4) break;
  }
  return Char{std::string(text.substr(0, end))};
}

std::size_t RunProps::out_of_line_bytes() const {
  return fill.out_of_line_bytes() + outline.out_of_line_bytes() + reflection.out_of_line_bytes() +
         outer_shadow.out_of_line_bytes() + inner_shadow.out_of_line_bytes() + glow.out_of_line_bytes() +
         highlight.out_of_line_bytes() + underline_color.out_of_line_bytes() + click.out_of_line_bytes() +
         hover.out_of_line_bytes();
}

void ListStyle::set(std::size_t slot, LevelStyle level) {
  slot = std::min<std::size_t>(slot, 8);
  // Grow only: an unconditional resize would drop the higher levels when a lower slot is set.
  if (levels.size() <= slot) levels.resize(slot + 1);
  levels[slot] = std::move(level);
}

const LevelStyle* ListStyle::level(std::size_t slot) const {
  if (slot >= levels.size() || !levels[slot]) return nullptr;
  // Points into levels; a later set may move or replace what it refers to.
  return &*levels[slot];
}

Paragraph Paragraph::with_text(std::string_view text) {
  // A text run never holds a vertical tab: each one is a line break of its
  // own, so the text of a paragraph with breaks comes back as it was.
  Paragraph paragraph;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\v', start), text.size());
    // Adjacent breaks leave no empty text run between them: "a\v\vb" becomes text, break, break,
    // text.
    if (end > start) paragraph.runs.push_back(Run{{}, RunKind::Text{}, std::string(text.substr(start, end - start))});
    if (end == text.size()) break;
    paragraph.runs.push_back(Run{{}, RunKind::Break{}, {}});
    start = end + 1;
  }
  return paragraph;
}

bool Paragraph::is_empty() const {
  // A break's own text is empty, so its kind has to be tested too.
  return std::ranges::all_of(runs, [](const Run& run) { return run.text.empty() && !run.kind.is<RunKind::Break>(); });
}

std::string Paragraph::text() const {
  std::string out;
  for (const Run& run : runs) {
    if (run.kind.is<RunKind::Break>()) {
      out += '\v';
    } else {
      out += run.text;
    }
  }
  return out;
}

TextBody TextBody::from_text(std::string_view text) {
  TextBody body;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    // At the last piece end is npos and the length is huge, which substr cuts to what remains.
    // After a trailing line feed start equals the size, still valid for substr, and yields the
    // empty last paragraph.
    body.paragraphs.push_back(Paragraph::with_text(text.substr(start, end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return body;
}

std::string TextBody::text() const {
  std::string out;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    // No separator for a single paragraph, so one empty paragraph and no paragraphs both read as
    // an empty string.
    if (i > 0) out += '\n';
    out += paragraphs[i].text();
  }
  return out;
}

bool TextBody::is_empty() const { return std::ranges::all_of(paragraphs, &Paragraph::is_empty); }

}  // namespace sheetloom_model::text
