// parse_object and region_node on any bytes, the first byte choosing the
// object type: nothing crashes, and what comes back keeps the limits the
// readers promise: pens of finite width 0 to 100,000, gradients with sorted
// finite stops, bitmaps whose buffer is exactly width * height * 4 bytes and
// that the image budget paid for, names of at most 64 code units, areas of
// finite points, and the nesting count back where it was.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <variant>

#include "image/decode.h"
#include "metafile/picture.h"
#include "metafile/plus_area.h"
#include "metafile/plus_objects.h"

namespace {

namespace mf = sheetloom_metafile;
namespace plus = sheetloom_metafile::plus;

// Aborting is what makes the fuzzer record the input as a failure. As it never returns, the checks
// can use a pointer or an index straight after testing it.
[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "emfplus_objects: %s\n", what);
  std::abort();
}

void check_stops(const std::vector<plus::Stop>& stops) {
  if (stops.empty()) fault("a gradient without stops");
  for (std::size_t i = 0; i < stops.size(); ++i) {
    // Tested before the order, because a NaN compares false with everything and would slip through
    // the next line. Equal positions are allowed.
    if (!std::isfinite(stops[i].position)) fault("a stop position that is not finite");
    if (i > 0 && stops[i].position < stops[i - 1].position) fault("stops out of order");
  }
  // The result is dropped; the call only shows that ramp copes with whatever stops the reader let
  // through.
  plus::ramp(stops, 0.5);
}

void check_bitmap(const plus::BitmapPtr& bitmap) {
  if (!bitmap) fault("a null bitmap");
  if (bitmap->width == 0 || bitmap->height == 0) fault("an empty bitmap");
  // Widened before multiplying: 65536 * 65536 would wrap to 0 in 32 bits.
  if (bitmap->pixels.size() != std::uint64_t{bitmap->width} * bitmap->height * 4) fault("a bitmap buffer of the wrong size");
  if (std::uint64_t{bitmap->width} * bitmap->height > sheetloom_image::kMaxPixels) fault("a bitmap beyond the pixel cap");
}

void check_area(const plus::Area& area) {
  if (!area) return;
  for (const mf::Pt& p : *area) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) fault("an area point that is not finite");
  }
}

void check_fill(const plus::Fill& fill) {
  if (const auto* g = std::get_if<plus::LinearGradient>(&fill)) check_stops(g->stops);
  if (const auto* g = std::get_if<plus::PathGradient>(&fill)) {
    if (g->stops.size() != 2) fault("a path gradient without its two stops");
    if (!std::isfinite(g->rx) || !std::isfinite(g->ry) || g->rx < 0 || g->ry < 0) fault("bad path gradient radii");
  }
  if (const auto* t = std::get_if<plus::TextureFill>(&fill)) check_bitmap(t->bitmap);
  // Run for every kind of fill, including those without a check above.
  plus::brush_colour(fill);
}

void check(const plus::Obj& obj) {
  if (const auto* fill = std::get_if<plus::Fill>(&obj)) check_fill(*fill);
  if (const auto* pen = std::get_if<plus::PenObj>(&obj)) {
    // Written as a negated range so that a NaN width fails too.
    if (!(pen->width >= 0 && pen->width <= 100'000)) fault("a pen width out of range");
  }
  if (const auto* region = std::get_if<plus::RegionObj>(&obj)) check_area(region->area);
  // A path has no limit of its own to test, so it is turned into an area and its points are
  // checked.
  if (const auto* path = std::get_if<plus::PathObj>(&obj)) check_area(plus::area_of_ops(path->ops));
  if (const auto* image = std::get_if<plus::ImageData>(&obj)) {
    if (const auto* bitmap = std::get_if<plus::BitmapPtr>(image)) check_bitmap(*bitmap);
    if (const auto* picture = std::get_if<plus::PicturePtr>(image)) {
      if (!*picture || !((*picture)->width > 0) || !((*picture)->height > 0)) fault("a nested picture without a size");
    }
  }
  if (const auto* font = std::get_if<plus::FontObj>(&obj)) {
    // A UTF-16 code unit takes at most three bytes in UTF-8, and a surrogate pair four for its two
    // units, so 64 units fit in 192 bytes.
    if (font->family.size() > 64 * 3) fault("a family name beyond 64 code units");
    if (!std::isfinite(font->em_size)) fault("a font size that is not finite");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The budget and the nesting count outlive a call, so both are reset; otherwise a result would
  // depend on the inputs run before it.
  plus::image_budget() = plus::image_budget_total;
  plus::nesting() = 0;
  const mf::Bytes bytes(std::span<const std::uint8_t>(data + 1, size - 1));
  // Only the low four bits choose the type, so 0x25 and 0x05 both give 5. Type 0 goes to
  // region_node instead of parse_object.
  const std::uint32_t type = data[0] & 0x0F;
  if (type == 0) {
    if (auto node = plus::region_node(bytes, 0, 0)) {
      if (node->size > bytes.size()) fault("a region node larger than its bytes");
      check_area(node->area);
    }
    return 0;
  }
  const auto obj = plus::parse_object(type, bytes);
  // Both counters are checked before looking at obj, so that input the parser refused is covered
  // as well.
  if (plus::nesting() != 0) fault("the nesting count was not put back");
  if (plus::image_budget() > plus::image_budget_total) fault("the image budget grew");
  if (obj) check(*obj);
  return 0;
}
