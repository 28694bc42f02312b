// Plus::comment on any bytes, on a fresh Canvas with a picture frame: it
// never crashes, leaves the Canvas's state as it found it (world transform,
// saved states, no convex clip, no hidden counting), keeps within the
// Canvas's limits and its own (64 saved states, 64 MiB pending object), and
// leaves the per-thread nesting depth at 0.
#include "metafile/plus.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

namespace mf = sheetloom_metafile;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "emfplus_records: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mf::Canvas canvas;
  mf::Plus plus;
  plus.set_frame(mf::Box{0, 0, 200, 200});
  plus.comment(canvas, mf::Bytes(std::span<const std::uint8_t>(data, size)));
  if (canvas.mapping.world != mf::canvas::Xform{}) fault("the Canvas's world transform was left changed");
  if (!canvas.stack.empty()) fault("a saved Canvas state was left on the stack");
  if (canvas.convex_clip) fault("the convex clip was left in place");
  if (canvas.count_hidden) fault("hidden items are still being counted");
  if (canvas.items_counted() > mf::canvas::max_items) fault("more items than the limit");
  if (canvas.bytes_used > mf::canvas::byte_budget) fault("more bytes than the budget");
  if (plus.saved.size() > mf::Plus::max_saved) fault("more saved states than the limit");
  if (plus.pending && plus.pending->bytes.size() > plus.pending->total) fault("a pending object past its total");
  if (plus.pending && plus.pending->total > mf::Plus::max_object_bytes) fault("a pending object past 64 MiB");
  if (mf::plus::nesting() != 0) fault("the nesting depth was not restored");
  return 0;
}
