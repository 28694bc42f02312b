// Any bytes read as a funnel, treemap, sunburst, region-map or
// box-and-whisker chart (values of any bit pattern or missing, names empty
// or not, category levels, value labels, gap width, axis minimum, frame
// size) drawn on a small canvas: never a crash, a leak or undefined
// behaviour.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "model/defaults.h"
#include "raster/context.h"
#include "render/chart.h"
#include "render/chartex.h"

namespace {

namespace model = sheetloom_model;
using model::chart::ChartKind;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "chartex_draw: %s\n", what);
  std::abort();
}

// The chart's numbers and names taken off the front of the input.
struct Input {
  render_fuzz::Bytes bytes;
  std::uint8_t byte() { return bytes.byte(); }
  bool bit() { return byte() & 1; }
  // Mostly small numbers; now and then any bit pattern.
  double number() { return byte() < 180 ? double(byte()) - 40 : bytes.real(); }
  std::string name() {
    static constexpr std::array<const char*, 6> kNames = {"", "a", "B", "long region name", "é", "x y"};
    return kNames[byte() % kNames.size()];
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const model::Presentation deck = [] {
    model::Presentation p = model::defaults::blank_presentation(model::theme::default_theme(), false, 960, 540);
    model::Slide slide;
    slide.layout_id = p.masters.front()->layouts.front().id;
    p.slides.emplace_back(std::move(slide));
    return p;
  }();
  static const auto ctx = model::resolve::Ctx::for_slide(deck, *deck.slides.front());
  if (!ctx) fault("no context for the blank deck");
  Input in{render_fuzz::Bytes(data, size)};
  static constexpr std::array<ChartKind, 5> kKinds = {ChartKind::Funnel, ChartKind::Treemap, ChartKind::Sunburst,
                                                      ChartKind::RegionMap, ChartKind::BoxWhisker};
  model::chart::Chart ch;
  ch.kind = kKinds[in.byte() % kKinds.size()];
  if (in.bit()) ch.title.reset();
  if (in.bit()) ch.legend_position.reset();
  ch.show_values = in.bit();
  if (in.bit()) ch.text_size = in.number();
  if (in.bit()) ch.gap_width = in.number();
  if (in.bit()) ch.value_min = in.number();
  ch.quartile_inclusive = in.bit();
  for (int n = in.byte() % 24; n > 0; --n) ch.categories.push_back(in.name());
  for (int level = in.byte() % 4; level > 0; --level) {
    auto& names = ch.category_levels.emplace_back();
    for (int n = in.byte() % 24; n > 0; --n) names.push_back(in.name());
  }
  for (int s = in.byte() % 4; s > 0; --s) {
    auto& series = ch.series.emplace_back();
    for (int n = in.byte() % 32; n > 0; --n) {
      if (in.byte() % 5 == 0) {
        series.values.emplace_back();
      } else {
        series.values.emplace_back(in.number());
      }
    }
  }
  const double w = in.bit() ? in.number() : 96, h = in.bit() ? in.number() : 64;
  sheetloom_raster::Context context(96, 64);
  sheetloom_render::chart::draw(context, *ctx, ch, {}, w, h);
  std::array<std::uint8_t, 96 * 64 * 4> pixels{};
  (void)context.render(pixels.data(), 96 * 4);

  // The layout on its own, on the same values.
  std::vector<double> values;
  if (!ch.series.empty())
    for (const auto& v : ch.series.front().values) values.push_back(v.value_or(0));
  // Every tile is empty or lies inside the rectangle.
  const auto tiles = sheetloom_render::chartex::squarify(values, {0, 0, w, h});
  if (tiles.size() != values.size()) fault("a tile count other than the value count");
  for (const auto& t : tiles) {
    if (t == sheetloom_geom::Rect{}) continue;
    if (!(t.x0 >= 0 && t.y0 >= 0 && t.x1 <= w && t.y1 <= h && t.x0 <= t.x1 && t.y0 <= t.y1))
      fault("a tile outside its rectangle");
  }
  return 0;
}
