// parse on any bytes: it gives a picture or an error byte and never crashes;
// it gives a picture only for bytes is_metafile recognises; a picture places
// into a frame with only finite coordinates of magnitude below 1,000,000,
// placed items refer to items that exist, and every bitmap item hands over
// its pixels once, whole or not at all.
#include "metafile/picture.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

namespace mf = sheetloom_metafile;

// Aborting makes the fuzzer keep the input as a crash, and the message says which rule broke.
// Callers need no way out after it, as it never returns.
[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "metafile_parse: %s\n", what);
  std::abort();
}

bool placed_ok(double v) { return std::isfinite(v) && std::fabs(v) < 1'000'000; }

// Looks only at the first op.points() entries of p, so whatever the unused ones hold is not
// judged.
void check_ops(const std::vector<mf::Op>& ops, const char* what) {
  for (const mf::Op& op : ops) {
    for (int i = 0; i < op.points(); ++i) {
      const mf::Pt p = op.p[static_cast<std::size_t>(i)];
      if (!placed_ok(p.x) || !placed_ok(p.y)) fault(what);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const bool recognised = mf::is_metafile(bytes);
  auto parsed = mf::parse(bytes);
  if (!parsed.picture) {
    // The rule runs one way: recognised bytes may still fail with whatever error, but refused
    // bytes have to fail as NotMetafile.
    if (!recognised && parsed.error != mf::Error::NotMetafile) fault("an error other than NotMetafile for bytes is_metafile refuses");
    return 0;
  }
  if (!recognised) fault("a picture from bytes is_metafile refuses");
  mf::Picture& picture = *parsed.picture;
  // Zero is let through for either side.
  if (!std::isfinite(picture.width) || !std::isfinite(picture.height) || picture.width < 0 || picture.height < 0) {
    fault("a picture size that is negative or not finite");
  }
  // A crop taken from the bytes themselves, so the fuzzer varies it too.
  const auto fraction = [&](std::size_t at) { return size > at ? static_cast<float>(data[at] % 64) / 64.0f : 0.0f; };
  // The frame is 800 wide and 400 high. With 100 input bytes the crop comes from bytes 50, 33, 25
  // and 20; a byte of 96 gives 32 / 64 = 0.5. A fraction stops at 63 / 64, but two together can
  // pass 1. Empty input gives four zeros.
  const auto placed = picture.place(-50, 10, 750, 410, fraction(size / 2), fraction(size / 3), fraction(size / 4),
                                    fraction(size / 5));
  for (const mf::PlacedItem& item : placed) {
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, mf::PlacedShape>) {
            check_ops(p.path, "a placed shape out of range");
            if (p.stroke && !std::isfinite(p.stroke->width)) fault("a stroke width that is not finite");
          } else if constexpr (std::is_same_v<T, mf::PlacedTiled>) {
            check_ops(p.path, "a placed tiled fill out of range");
            if (p.index >= picture.items.size()) fault("a tiled fill naming no item");
          } else if constexpr (std::is_same_v<T, mf::PlacedBitmap>) {
            if (p.index >= picture.items.size()) fault("a bitmap naming no item");
            if (!placed_ok(p.dest.left) || !placed_ok(p.dest.right) || !placed_ok(p.dest.top) ||
                !placed_ok(p.dest.bottom)) {
              fault("a placed bitmap out of range");
            }
          } else {
            // An alternative not named above lands here, so one without an index and an origin
            // would not compile.
            if (p.index >= picture.items.size()) fault("a text naming no item");
            if (!placed_ok(p.origin.x) || !placed_ok(p.origin.y)) fault("a text origin out of range");
          }
          if (p.clip) check_ops(*p.clip, "a clip path out of range");
        },
        item);
  }
  for (mf::Item& item : picture.items) {
    const bool bitmap = std::holds_alternative<mf::BitmapItem>(item.body);
    const auto pixels = item.take_pixels();
    if (!bitmap) {
      if (pixels) fault("pixels from an item that is no bitmap");
      continue;
    }
    if (pixels) {
      // The first factor is a size_t to keep the product whole: 30,000 x 30,000 x 4 is
      // 3,600,000,000, more than a signed 32-bit int holds.
      if (pixels->width < 1 || pixels->height < 1 || pixels->width > 30'000 || pixels->height > 30'000 ||
          pixels->rgba.size() != std::size_t{pixels->width} * pixels->height * 4) {
        fault("bitmap pixels that do not match their size");
      }
    }
    // Asked even when nothing was handed over: a bitmap may yield no pixels, but it must have
    // dropped its stored ones either way.
    if (!std::get<mf::BitmapItem>(item.body).pixels.empty()) fault("a bitmap item that kept its pixels");
    if (item.take_pixels()) fault("a bitmap's pixels handed over twice");
  }
  return 0;
}
