// The Unicode services and shaping on any bytes: the first two bytes pick a
// range to shape and the options, the rest is the text (often not UTF-8).
// Every position handed back must be a character boundary inside the text.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "fonts/fontdb.h"
#include "fonts/script.h"
#include "fonts/shape.h"
#include "fonts/unicode.h"

namespace {

namespace fonts = sheetloom_fonts;
namespace unicode = sheetloom_fonts::unicode;

// The face is built on the first call and kept for the whole process, so the font file is not read
// again for each input.
const fonts::FacePtr& test_face() {
  static const fonts::FacePtr face = [] {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return fonts::make_face(fonts::FontData::shared(std::move(bytes)), 0, "DejaVu Sans", "Book", {});
  }();
  return face;
}

// A trap stops the fuzzer in every build, while an assert would vanish under NDEBUG.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Positions must strictly ascend, so duplicates fail too. The end of the text is allowed, since
// the last line break lies there.
void check_positions(std::string_view text, const std::vector<std::size_t>& positions) {
  for (std::size_t i = 0; i < positions.size(); ++i) {
    check(unicode::is_char_boundary(text, positions[i]));
    check(i == 0 || positions[i - 1] < positions[i]);
  }
}

// Unlike a break position, a cluster must lie before the end, because it names a character of the
// text.
void check_glyphs(std::string_view text, const std::vector<fonts::ShapedGlyph>& glyphs) {
  for (const fonts::ShapedGlyph& g : glyphs) check(g.cluster < text.size() && unicode::is_char_boundary(text, g.cluster));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t pick = data[0];
  const std::uint8_t flags = data[1];
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  std::vector<std::size_t> breaks;
  for (const unicode::LineBreak& b : unicode::line_breaks(text)) breaks.push_back(b.offset);
  check_positions(text, breaks);
  check(text.empty() ? breaks.empty() : breaks.back() == text.size());
  const std::vector<std::size_t> graphemes = unicode::grapheme_offsets(text);
  check_positions(text, graphemes);
  const std::vector<char32_t> chars = unicode::code_points(text);
  check(unicode::grapheme_starts(text).size() == chars.size());
  check(sheetloom_fonts::script::resolve(chars).size() == chars.size());
  unicode::to_upper(text);
  unicode::to_lower(text);

  std::size_t covered = 0;
  // The runs must tile the text: each starts where the one before it ended, and the last ends at
  // the text's end.
  for (const fonts::DirectionRun& run : fonts::direction_runs(text)) {
    check(run.start == covered && run.end >= run.start);
    covered = run.end;
  }
  check(covered == text.size());

  const fonts::FacePtr& face = test_face();
  if (!face) return 0;
  check_glyphs(text, fonts::shape(*face, text, {*fonts::feature("-liga")}));
  // The low four bits of pick choose the start and the high four the end, in sixteenths of the
  // text. With 32 bytes, 0x73 gives 6 to 16, while 0x0F gives 30 to 2, a start after the end.
  // Either may also fall inside a multi-byte character.
  const std::size_t start = text.size() * (pick & 0x0F) / 16;
  const std::size_t end = text.size() * ((pick >> 4) + 1) / 16;
  fonts::ShapeOptions options;
  options.rtl = (flags & 1) != 0;
  if (flags & 2) options.script = fonts::Tag{'A', 'r', 'a', 'b'};
  // The language is up to 31 bytes from the front of the text, so it is often no real language
  // tag.
  if (flags & 4) options.language = std::string(text.substr(0, flags >> 3));
  // Clusters are checked against the whole text, not the range, since they are offsets into the
  // former.
  check_glyphs(text, fonts::shape_range(*face, text, start, end, options, (flags & 8) != 0));
  return 0;
}
