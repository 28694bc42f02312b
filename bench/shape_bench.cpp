// shape() of 1 KB paragraphs beside a bare hb_shape of the same text on
// the same ready hb_font_t, with the same (default) features and one run:
// what the font library adds on top of HarfBuzz (decoding, direction runs,
// the per-character buffer fill with byte clusters, the copy out and the
// sort back into logical order).
#include <benchmark/benchmark.h>
#include <hb.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fonts/fontdb.h"
#include "fonts/shape.h"

namespace {

using sheetloom_fonts::FacePtr;

// One font and text pairing. Only the bare HarfBuzz side reads rtl, since shape() is handed no
// direction.
struct Paragraph {
  const char* font;
  const char* sentence;
  bool rtl;
};

// The words hold the letter groups ffi, ffl and ff, which give ligature substitution something to
// do where the font has it.
const Paragraph kLatin{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                       "The quick brown fox jumps over the lazy dog; an official waffle affair. ", false};
const Paragraph kArabic{"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
                        "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85 "
                        "\xd9\x87\xd8\xb0\xd8\xa7 \xd9\x86\xd8\xb5 \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a "
                        "\xd9\x84\xd9\x84\xd8\xaa\xd8\xac\xd8\xb1\xd8\xa8\xd8\xa9. ",
                        true};
// Each Devanagari character takes three bytes and the text has conjuncts joined by U+094D, so a
// kilobyte holds far fewer characters than the Latin one but needs more contextual shaping.
const Paragraph kDevanagari{"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
                            "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87 "
                            "\xe0\xa4\xa6\xe0\xa5\x81\xe0\xa4\xa8\xe0\xa4\xbf\xe0\xa4\xaf\xe0\xa4\xbe "
                            "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7\xe0\xa4\xa4\xe0\xa5\x8d\xe0\xa4\xb0\xe0\xa4\xbf"
                            "\xe0\xa4\xaf \xe0\xa5\xa4 ",
                            false};

// Appends whole sentences until the text reaches 1024 bytes, so no UTF-8 sequence is cut and the
// result may run over: the 72-byte Latin sentence is repeated 15 times, giving 1080 bytes. The
// sentence must not be empty, or the loop never ends.
std::string kilobyte_of(const char* sentence) {
  std::string text;
  while (text.size() < 1024) text += sentence;
  return text;
}

// A file that cannot be opened gives an empty byte vector rather than an error here; callers must
// test the returned pointer.
FacePtr load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return sheetloom_fonts::make_face(sheetloom_fonts::FontData::shared(std::move(bytes)), 0, "Bench", "Regular", {});
}

void BM_shape(benchmark::State& state, const Paragraph& p) {
  const FacePtr face = load(p.font);
  if (!face) return state.SkipWithError("font missing");
  const std::string text = kilobyte_of(p.sentence);
  for (auto _ : state) benchmark::DoNotOptimize(sheetloom_fonts::shape(*face, text, {}));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_raw_hb_shape(benchmark::State& state, const Paragraph& p) {
  const FacePtr face = load(p.font);
  if (!face) return state.SkipWithError("font missing");
  const std::string text = kilobyte_of(p.sentence);
  // Created once and reused, so allocating the buffer object stays out of the timing.
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    // After hb_shape the buffer holds glyphs and the segment properties of the last pass, so it
    // must be emptied before text is added again.
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    // Set after the guess, so the paragraph's own direction wins while script and language stay as
    // guessed.
    hb_buffer_set_direction(buffer, p.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_shape(face->shaper_ref(), buffer, nullptr, 0);
    unsigned count = 0;
    benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buffer, &count));
  }
  hb_buffer_destroy(buffer);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Each script's two sides are registered one after the other, so their results print on
// neighbouring rows.
BENCHMARK_CAPTURE(BM_shape, latin, kLatin);
BENCHMARK_CAPTURE(BM_raw_hb_shape, latin, kLatin);
BENCHMARK_CAPTURE(BM_shape, arabic, kArabic);
BENCHMARK_CAPTURE(BM_raw_hb_shape, arabic, kArabic);
BENCHMARK_CAPTURE(BM_shape, devanagari, kDevanagari);
BENCHMARK_CAPTURE(BM_raw_hb_shape, devanagari, kDevanagari);

}  // namespace

BENCHMARK_MAIN();
