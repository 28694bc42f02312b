// Paragraph shaping on any paragraph: the input is read as a header (paragraph
// direction, upright mode, font scale, bullet kind and number) and then runs.
// Each run is a byte giving its text's length, a byte picking its kind and
// look (bold, italic, caps, language, east-Asian and symbol typefaces), eight
// bytes of a raw double used as its size, spacing and baseline shift (so
// not-a-number, infinities and huge values occur), then its text (bad UTF-8
// reading as U+FFFD). The shaped paragraph must hold together:
// one cell per character, every index in range, every cluster start a real
// cluster head, every number finite.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/unicode.h"
#include "fuzz_input.h"
#include "text/layout.h"
#include "text/para.h"

namespace {

namespace mtext = sheetloom_model::text;

using text_fuzz::Deck;
using text_fuzz::raw_double;

mtext::Run make_run(std::uint8_t look, double value, std::string_view text) {
  mtext::Run run;
  switch (look & 3) {
    case 0: run.kind = mtext::RunKind::Text{}; break;
    case 1: run.kind = mtext::RunKind::Break{}; break;
    case 2: run.kind = mtext::RunKind::Field{(look & 4) ? "slidenum" : std::string(text.substr(0, 12))}; break;
    default: run.kind = mtext::RunKind::Math{}; break;
  }
  if (!run.kind.is<mtext::RunKind::Break>()) run.text = std::string(text);
  mtext::RunProps& p = run.props;
  p.bold = (look & 8) != 0;
  p.italic = (look & 16) != 0;
  p.size = value;
  if (look & 32) p.spacing = value;
  if (look & 64) p.baseline = value;
  if (look & 128) p.caps = (look & 4) ? mtext::Caps::Small : mtext::Caps::All;
  static const char* const kLanguages[] = {"he-IL", "ar-SA", "en-US", ""};
  p.language = kLanguages[(look >> 2) & 3];
  if ((look & 0x28) == 0x28) p.east_asian = "IPAGothic";
  if ((look & 0x48) == 0x48) p.symbol = "Wingdings";
  p.kerning = value;
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Deck deck;
  if (size < 8 || !deck.ctx) return 0;
  const std::uint8_t flags = data[0];
  const std::uint8_t upright = data[1] % 3;
  const double scale = 0.1 + (data[2] % 10) * 0.1;
  std::uint32_t number = 0;
  std::memcpy(&number, data + 3, sizeof number);
  const std::uint8_t bullet = data[7];

  mtext::Paragraph paragraph;
  paragraph.props.rtl = (flags & 1) != 0;
  switch (bullet % 4) {
    case 1: paragraph.props.bullet = mtext::Bullet::character("\xC2\xA7"); break;
    case 2: paragraph.props.bullet = mtext::Bullet{mtext::Bullet::AutoNum{"romanUcPeriod", bullet}}; break;
    case 3: paragraph.props.bullet = mtext::Bullet{mtext::Bullet::AutoNum{"arabicPlain", 32767}}; break;
    default: break;
  }
  if (bullet & 4) paragraph.props.bullet_font = "Wingdings";
  if (bullet & 8) paragraph.props.bullet_size = raw_double(data, size);
  std::size_t pos = 8;
  while (pos + 10 <= size && paragraph.runs.size() < 64) {
    const std::size_t length = std::min<std::size_t>(data[pos], size - pos - 10);
    const std::uint8_t look = data[pos + 1];
    const double value = raw_double(data + pos + 2, 8);
    const std::string_view text(reinterpret_cast<const char*>(data + pos + 10), length);
    paragraph.runs.push_back(make_run(look, value, text));
    pos += 10 + length;
  }
  const std::vector<mtext::Paragraph> paragraphs{paragraph};
  sheetloom_text::LayoutOptions options;
  const sheetloom_text::ParaShaped p = sheetloom_text::shape_para(
      *deck.ctx, deck.shape, paragraphs, 0, options, (flags & 2) != 0, number, upright, scale);

  CHECK(sheetloom_fonts::unicode::code_points(p.text).size() == p.cells.size());
  CHECK(p.offsets.size() == p.cells.size() + 1);
  CHECK(p.offsets.back() == p.text.size());
  CHECK(p.end_face != nullptr && std::isfinite(p.end_size));
  for (std::size_t i = 0; i < p.cells.size(); ++i) {
    const sheetloom_text::Cell& c = p.cells[i];
    CHECK(i == 0 || p.offsets[i] > p.offsets[i - 1]);
    CHECK(c.style < p.styles.size() && c.face < p.faces.size());
    CHECK(c.cluster_start <= i && p.cells[c.cluster_start].cluster_start == c.cluster_start);
    CHECK(std::isfinite(c.advance));
    CHECK(c.level <= 126);
    CHECK(std::size_t{c.glyph_first} + c.glyph_count <= p.glyph_store.size());
    CHECK(c.glyph_count == 0 || c.cluster_start == i);
    for (const sheetloom_text::PlacedGlyph& g : p.glyphs(i)) CHECK(std::isfinite(g.x) && std::isfinite(g.y));
  }
  for (const sheetloom_text::Style& s : p.styles) {
    CHECK(s.face != nullptr && s.size >= 0.5 && s.size <= 4000);
    CHECK(std::isfinite(s.spacing) && std::isfinite(s.baseline));
  }
  if (p.bullet) {
    CHECK(p.bullet->style.face != nullptr && std::isfinite(p.bullet->style.size));
    const sheetloom_text::Measured m = sheetloom_text::measure_str(*p.bullet->style.face, p.bullet->text,
                                                                   p.bullet->style.size);
    CHECK(std::isfinite(m.width));
  }
  return 0;
}
