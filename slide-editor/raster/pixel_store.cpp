#include "raster/pixel_store.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "raster/context.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HIDE_SPARE(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define SHOW_SPARE(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define HIDE_SPARE(p, n) static_cast<void>(0)
#define SHOW_SPARE(p, n) static_cast<void>(0)
#endif

namespace sheetloom_raster {
namespace detail {
namespace {

// Enough for a render's canvas, layers and sources; it bounds the search
// for a buffer that fits.
constexpr std::size_t kSpareBuffers = 64;

struct Block {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Sizes are rounded up to an eighth of their power of two (at least a page),
// so that a layer a few pixels larger than last time still finds a buffer.
std::size_t size_class(std::size_t bytes) {
  constexpr std::size_t kPage = 4096;
  if (bytes <= kPage) return kPage;
  const std::size_t step = std::max(kPage, std::bit_floor(bytes) / 8);
  return (bytes + step - 1) / step * step;
}

// One thread's spare buffers. A surface may be let go on another thread
// than the one that made it, so its buffer comes back through the lock.
class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() { release(); }

  // The smallest spare buffer that holds `bytes`, or a new one; no data
  // when memory runs out.
  Block take(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      auto best = spare_.end();
      for (auto at = spare_.begin(); at != spare_.end(); ++at) {
        if (at->size >= bytes && (best == spare_.end() || at->size < best->size)) best = at;
      }
      if (best != spare_.end()) {
        const Block found = *best;
        spare_.erase(best);
        spare_bytes_ -= found.size;
        SHOW_SPARE(found.data, found.size);
        return found;
      }
    }
    const std::size_t size = size_class(bytes);
    return {static_cast<std::uint8_t*>(std::malloc(size)), size};
  }

  // Never throws: it runs inside Cairo's destruction of a surface.
  void give_back(Block block) noexcept {
    if (block.size > kSparePixelBytes) {
      std::free(block.data);
      return;
    }
    std::vector<Block> dropped;
    {
      std::lock_guard lock(mutex_);
      try {
        spare_.push_back(block);
      } catch (const std::bad_alloc&) {
        std::free(block.data);
        return;
      }
      HIDE_SPARE(block.data, block.size);
      spare_bytes_ += block.size;
      while (spare_bytes_ > kSparePixelBytes || spare_.size() > kSpareBuffers) {
        SHOW_SPARE(spare_.front().data, spare_.front().size);
        std::free(spare_.front().data);
        spare_bytes_ -= spare_.front().size;
        spare_.erase(spare_.begin());
      }
    }
  }

  void release() noexcept {
    std::lock_guard lock(mutex_);
    for (const Block& block : spare_) {
      SHOW_SPARE(block.data, block.size);
      std::free(block.data);
    }
    spare_.clear();
    spare_bytes_ = 0;
  }

  std::size_t spare_bytes() {
    std::lock_guard lock(mutex_);
    return spare_bytes_;
  }

 private:
  std::mutex mutex_;
  std::vector<Block> spare_;  // the one given back longest ago first
  std::size_t spare_bytes_ = 0;
};

// Held by its surface: the buffer and the store it goes back to, which
// outlives its thread while a surface of that thread is still alive.
struct Lease {
  std::shared_ptr<Store> store;
  Block block;
};

thread_local std::shared_ptr<Store> THIS_THREAD;

const cairo_user_data_key_t kLeaseKey{};

void end_lease(void* data) {
  auto* lease = static_cast<Lease*>(data);
  lease->store->give_back(lease->block);
  delete lease;
}

// A surface of Cairo's own memory, for a thread that keeps no buffers.
SurfacePtr plain_image(int w, int h) {
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return s;
}

const cairo_user_data_key_t kOwnedKey{};

// A surface over memory of its own that nobody clears, for a thread that
// keeps no buffers.
SurfacePtr plain_unset_image(int w, int h, int stride) {
  std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[std::size_t(stride) * std::size_t(h)]);
  if (!data) return nullptr;
  SurfacePtr s(cairo_image_surface_create_for_data(data.get(), CAIRO_FORMAT_ARGB32, w, h, stride));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  if (cairo_surface_set_user_data(s.get(), &kOwnedKey, data.get(),
                                  [](void* p) { delete[] static_cast<unsigned char*>(p); }) != CAIRO_STATUS_SUCCESS) {
    return nullptr;
  }
  static_cast<void>(data.release());  // Cairo holds it now
  return s;
}

SurfacePtr image(int w, int h, bool cleared) {
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return nullptr;
  if (!THIS_THREAD && cleared) return plain_image(w, h);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
  if (stride <= 0) return nullptr;
  if (!THIS_THREAD) return plain_unset_image(w, h, stride);
  const std::size_t bytes = std::size_t(stride) * std::size_t(h);
  try {
    auto lease = std::make_unique<Lease>(Lease{THIS_THREAD, {}});
    lease->block = lease->store->take(bytes);
    if (lease->block.data == nullptr) return nullptr;
    if (cleared) std::memset(lease->block.data, 0, bytes);
    SurfacePtr s(cairo_image_surface_create_for_data(lease->block.data, CAIRO_FORMAT_ARGB32, w, h, stride));
    if (cairo_surface_status(s.get()) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_set_user_data(s.get(), &kLeaseKey, lease.get(), end_lease) == CAIRO_STATUS_SUCCESS) {
      static_cast<void>(lease.release());  // Cairo holds it now
      return s;
    }
    // The surface goes before its buffer does.
    s.reset();
    lease->store->give_back(lease->block);
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

SurfacePtr make_image(int w, int h) { return image(w, h, true); }

SurfacePtr make_unset_image(int w, int h) { return image(w, h, false); }

std::size_t spare_pixel_bytes() { return THIS_THREAD ? THIS_THREAD->spare_bytes() : 0; }

}  // namespace detail

void keep_spare_pixels() {
  if (!detail::THIS_THREAD) detail::THIS_THREAD = std::make_shared<detail::Store>();
}

void release_spare_pixels() {
  if (detail::THIS_THREAD) detail::THIS_THREAD->release();
}

}  // namespace sheetloom_raster
