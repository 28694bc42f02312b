// Any bytes read as a hand-made text layout (runs of Liberation Sans glyphs
// at any positions and sizes, with effects, gradients and outlines; lines;
// decoration bands; paragraph overrides; any transform and box) and drawn
// straight and through a text warp on a small canvas: never a crash, a leak
// or undefined behaviour, and every layer pushed is popped.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "fonts/fontdb.h"
#include "geom/warp.h"
#include "raster/context.h"
#include "render/text_draw.h"

namespace {

namespace text = sheetloom_text;
using sheetloom_model::Rgba;

// Aborting ends the process, which is how the fuzzer learns that an input failed; returning
// normally would count it as a pass.
[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "text_draw: %s\n", what);
  std::abort();
}

// Reads values off the input; past its end every value is zero.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // The position stops at the end, so a spent input keeps giving 0. Every count below is a
  // remainder of such a byte, so a short input simply ends in empty lists.
  std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t u16() { return std::uint32_t{u8()} | std::uint32_t{u8()} << 8; }
  // Half the time a small number on a grid of quarters, else any 64-bit
  // pattern (infinities and not-a-number included).
  double number() {
    // The grid runs from -8192 to 8191.75; a 16-bit value of 32770 gives 0.5. On a spent input the
    // choosing byte is 0, so the other branch is taken and its eight zero bytes make 0.0.
    if (u8() & 1) return (double(u16()) - 32768) / 4;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t{u8()} << (8 * i);
    double d;
    // Copying the bits keeps the pattern as it was read. A cast would convert the integer's value
    // and could not produce an infinity or a not-a-number.
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // Braces evaluate their items from left to right, so the four bytes fill the fields in input
  // order.
  Rgba colour() { return Rgba{u8(), u8(), u8(), u8()}; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The order of the reads is the input format: moving, adding or removing one changes what saved
// inputs mean from that point on.
text::GlyphRun run_of(Bytes& in, const sheetloom_fonts::FacePtr& face) {
  text::GlyphRun run;
  run.face = face;
  run.size = in.number();
  run.para = in.u8() % 4;
  run.color = in.colour();
  run.fill_factor = in.number();
  // Bits 0 to 2 are styles, 3 the outline, 4 and 5 the effect and 6 the gradient. For example 88 =
  // 64 + 16 + 8 gives a gradient, a shadow and an outline.
  const std::uint8_t flags = in.u8();
  run.synthetic_bold = flags & 1;
  run.synthetic_italic = flags & 2;
  run.upright = flags & 4;
  if (flags & 8) run.paint.outline = text::TextOutline{in.colour(), in.number()};
  // A run holds one effect, so the shadow wins when both bits are set, and the glow's bytes are
  // then not read.
  if (flags & 16) run.paint.effect = text::TextShadow{in.number(), in.number(), in.number(), in.colour()};
  else if (flags & 32) run.paint.effect = text::TextGlow{in.colour(), in.number()};
  if (flags & 64) {
    text::TextGradient g;
    // Zero stops is a case of its own. The two lists grow together and so keep equal lengths, but
    // the stop positions may be unordered, out of range or not numbers.
    const int stops = in.u8() % 4;
    for (int i = 0; i < stops; ++i) {
      g.gradient.stops.push_back({sheetloom_model::ColorRef{}, in.number()});
      g.stop_colors.push_back(in.colour());
    }
    if (in.u8() & 1) g.gradient.kind = sheetloom_model::style::GradientKind::Path{};
    else g.gradient.kind = sheetloom_model::style::GradientKind::Linear{in.number(), false};
    run.paint.gradient = g;
  }
  const int glyphs = in.u8() % 8;
  for (int i = 0; i < glyphs; ++i) run.glyphs.push_back({in.number(), in.u16(), in.number()});
  return run;
}

text::TextLayout layout_of(Bytes& in, const sheetloom_fonts::FacePtr& face) {
  text::TextLayout layout;
  // The remainders bound the work for one input: at most 4 runs of 7 glyphs, 3 lines and 3
  // decorations.
  const int runs = in.u8() % 5;
  for (int i = 0; i < runs; ++i) layout.runs.push_back(run_of(in, face));
  const int lines = in.u8() % 4;
  for (int i = 0; i < lines; ++i) {
    text::LineInfo line;
    line.para = in.u8() % 4;
    line.top = in.number();
    line.baseline = in.number();
    line.bottom = in.number();
    const int carets = in.u8() % 4;
    for (int c = 0; c < carets; ++c) line.carets.push_back(in.number());
    line.left = in.number();
    line.right = in.number();
    layout.lines.push_back(std::move(line));
  }
  const int decos = in.u8() % 4;
  for (int i = 0; i < decos; ++i) {
    text::Deco d;
    d.kind = in.u8() % 3;
    d.pattern = in.u8();
    d.stroke_width = in.number();
    d.wave_length = in.number();
    d.rect = {in.number(), in.number(), in.number(), in.number()};
    d.para = in.u8() % 4;
    d.color = in.colour();
    d.behind = in.u8() & 1;
    layout.decos.push_back(d);
  }
  layout.inner = {in.number(), in.number(), in.number(), in.number()};
  return layout;
}

constexpr std::string_view kPresets[] = {"textArchUp", "textInflate", "textWave1", "textCircle", "textSlantUp",
                                         "textCascadeDown", "textDeflateInflateDeflate", "textButton"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The face is looked up on the first call only and shared by the runs of every later input.
  static const sheetloom_fonts::FacePtr face =
      sheetloom_fonts::FontDb::global().document_face("Liberation Sans", "Regular");
  Bytes in(data, size);
  const text::TextLayout layout = layout_of(in, face);
  std::vector<sheetloom_render::ParagraphOverride> overrides;
  // Nothing removes duplicates, so two overrides may carry the same leading number.
  const int count = in.u8() % 3;
  for (int i = 0; i < count; ++i) {
    overrides.push_back({std::uint32_t(in.u8() % 4), bool(in.u8() & 1), in.number(), in.number(), in.number()});
  }
  const sheetloom_geom::Affine shape{in.number(), in.number(), in.number(), in.number(), in.number(), in.number()};
  const sheetloom_geom::Rect box{in.number(), in.number(), in.number(), in.number()};
  const std::string_view preset = kPresets[in.u8() % std::size(kPresets)];

  sheetloom_raster::Context context(48, 48);
  sheetloom_render::draw_layout_with(context, layout, box, shape, overrides);
  if (context.open_layers() != 0) fault("a layer left open by the straight text");
  // A preset may give no warp for this box, and then only the straight text is drawn. The warped
  // text goes onto the same canvas, so checking the layers after each drawing tells which of the
  // two left one open.
  if (const auto warp = sheetloom_geom::warp::warp(preset, {}, box)) {
    sheetloom_render::warp::draw(context, layout, box, shape, overrides, *warp);
    if (context.open_layers() != 0) fault("a layer left open by the warped text");
  }
  // The buffer is exactly 48 × 48 × 4 = 9,216 bytes in rows of 192. The pixels are not compared;
  // rendering is run for its own faults.
  std::vector<std::uint8_t> pixels(48 * 48 * 4);
  context.render(pixels.data(), 48 * 4);
  return 0;
}
