// Package::open: the archive unpacked into memory, entry by entry, under the
// per-part, kept and inflated budgets. A declared size is only a hint for the
// first buffer; the read itself looks one byte past the limit, because the
// ZIP reader happily inflates past a size that lies, and never grows its
// buffer for that byte. All entries together inflate to at most the file's
// size and 512 MiB more: a few KiB of deflated zeros cannot claim gigabytes.
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "pptx/log.h"
#include "pptx/opc.h"
#include "pptx/opc_names.h"

namespace sheetloom_pptx::opc {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Reads below this size are copied into an exact block when the buffer came
// out larger; above it the block is shrunk in place, which costs no copy.
constexpr std::size_t kShrinkInPlaceBytes = std::size_t{1} << 20;
constexpr std::size_t kMinGrowBytes = std::size_t{64} << 10;

// Deflate turns one byte into at most 1032; stored data is its own size.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

// Opens that may inflate more than this wait for one another, so several
// large decks opened at once cannot add their peaks up.
constexpr std::uint64_t kSharedOpenBytes = std::uint64_t{64} << 20;

std::mutex& large_open_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The most an entry's compressed data can inflate to, as far as its
// directory record tells.
std::uint64_t producible_size(zip_t* archive, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) return 0;
  if (!(st.valid & ZIP_STAT_COMP_SIZE) || !(st.valid & ZIP_STAT_COMP_METHOD)) return UINT64_MAX;
  if (st.comp_method == ZIP_CM_STORE) return st.comp_size;
  if (st.comp_method == ZIP_CM_DEFLATE && st.comp_size < UINT64_MAX / kDeflateMaxRatio)
    return st.comp_size * kDeflateMaxRatio;
  return UINT64_MAX;
}

}  // namespace

class PackageReader {
 public:
  PackageReader(zip_t* archive, std::uint64_t file_size)
      : archive_(archive),
        inflate_cap_(std::min({saturating_add(file_size, Limits::kMaxPartBytes), Limits::kMaxKeptBytes,
                               Limits::kMaxInflatedBytes})) {}

  // The most the archive's entries can inflate to within this reader's cap.
  std::uint64_t read_bound(std::int64_t entries) const {
    std::uint64_t bound = 0;
    for (std::int64_t index = 0; index < entries && bound < inflate_cap_; ++index)
      bound = saturating_add(bound, std::min(producible_size(archive_, static_cast<zip_uint64_t>(index)),
                                             Limits::kMaxPartBytes));
    return std::min(bound, inflate_cap_);
  }

  void read_all(std::int64_t entries, Package& package) {
    for (std::int64_t index = 0; index < entries; ++index) {
      if (inflated_ >= inflate_cap_) {
        log::warn(log::kOpc, "pptx: decompression budget spent; skipping the remaining {} entries",
                  entries - index);
        return;
      }
      read_entry(static_cast<zip_uint64_t>(index), package);
    }
  }

 private:
  struct Read {
    std::unique_ptr<std::uint8_t[], Package::FreeBytes> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
    bool past_limit = false;  // more than the limit came; nothing past it is kept
    bool failed = false;
    std::string error;
  };

  void read_entry(zip_uint64_t index, Package& package) {
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_, index, 0));
    zip_stat_t st;
    zip_stat_init(&st);
    if (!file || zip_stat_index(archive_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      log::warn(log::kOpc, "pptx: skipping unreadable zip entry {}: {}", index,
                zip_error_strerror(zip_get_error(archive_)));
      zip_error_clear(archive_);
      return;
    }
    const std::string_view raw_name(st.name);
    if (!raw_name.empty() && raw_name.back() == '/') return;  // a directory

    const std::string_view name = detail::without_leading_slashes(raw_name);
    const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    if (declared > Limits::kMaxPartBytes) {
      log::warn(log::kOpc, "pptx: skipping oversized part {} ({} bytes)", name, declared);
      return;
    }

    const std::uint64_t kept_left = Limits::kMaxKeptBytes - std::min(kept_, Limits::kMaxKeptBytes);
    const std::uint64_t inflate_left = inflate_cap_ - std::min(inflated_, inflate_cap_);
    const std::uint64_t limit = std::min({kept_left, inflate_left, Limits::kMaxPartBytes});

    Read read = read_capped(file.get(), declared, limit);
    inflated_ = saturating_add(inflated_, read.past_limit ? saturating_add(read.size, 1) : read.size);
    if (read.failed) {
      log::warn(log::kOpc, "pptx: could not read {}: {}", name, read.error);
      return;
    }
    if (read.past_limit) {
      log::warn(log::kOpc, "pptx: part {} exceeds size limits; skipped", name);
      return;
    }
    kept_ = saturating_add(kept_, read.size);
    fit(read);
    Package::Part& part = package.parts_[detail::lower_ascii(name)];
    part.name.assign(name);
    part.data = std::shared_ptr<const std::uint8_t>(read.data.release(), Package::FreeBytes{});
    part.size = read.size;
  }

  // Streams the entry into a growing block of at most `limit` bytes. When
  // the block is full, a one-byte probe tells the end of the entry from more
  // data before the block grows: an entry of exactly its declared size (the
  // usual case) is never copied into a larger block and back.
  Read read_capped(zip_file_t* file, std::uint64_t declared, std::uint64_t limit) {
    Read read;
    if (!reserve(read, static_cast<std::size_t>(std::min({declared, Limits::kFirstBufferBytes, limit}))))
      return read;
    while (true) {
      const bool full = read.size == read.capacity;
      std::uint8_t probe = 0;
      const zip_int64_t got =
          full ? zip_fread(file, &probe, 1) : zip_fread(file, read.data.get() + read.size, read.capacity - read.size);
      if (got < 0) {
        read.failed = true;
        read.error = zip_error_strerror(zip_file_get_error(file));
        return read;
      }
      if (got == 0) break;
      if (!full) {
        read.size += static_cast<std::size_t>(got);
        continue;
      }
      if (read.size >= limit) {
        read.past_limit = true;
        break;
      }
      const std::uint64_t grown = std::max<std::uint64_t>(read.capacity * 2, kMinGrowBytes);
      if (!reserve(read, static_cast<std::size_t>(std::min(grown, limit)))) return read;
      read.data[read.size++] = probe;
    }
    return read;
  }

  static bool reserve(Read& read, std::size_t capacity) {
    if (capacity <= read.capacity) return true;
    void* block = std::realloc(read.data.get(), capacity);
    if (!block) {
      read.failed = true;
      read.error = "out of memory";
      return false;
    }
    read.data.release();
    read.data.reset(static_cast<std::uint8_t*>(block));
    read.capacity = capacity;
    return true;
  }

  // Gives back what the read did not fill: thousands of parts whose headers
  // overstate their size must not each hold a first buffer.
  static void fit(Read& read) {
    if (read.size == read.capacity) return;
    if (read.size == 0) {
      read.data.reset();
      read.capacity = 0;
      return;
    }
    if (read.size >= kShrinkInPlaceBytes) {
      if (void* block = std::realloc(read.data.get(), read.size)) {
        read.data.release();
        read.data.reset(static_cast<std::uint8_t*>(block));
        read.capacity = read.size;
      }
      return;
    }
    auto* exact = static_cast<std::uint8_t*>(std::malloc(read.size));
    if (!exact) return;
    std::memcpy(exact, read.data.get(), read.size);
    read.data.reset(exact);
    read.capacity = read.size;
  }

  zip_t* archive_;
  std::uint64_t inflate_cap_;
  std::uint64_t kept_ = 0;
  std::uint64_t inflated_ = 0;
};

Result<Package> Package::open(std::span<const std::uint8_t> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return PptxError::not_a_package(std::move(text));
  }
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return PptxError::not_a_package(std::move(text));
  }
  zip_error_fini(&error);

  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  if (entries < 0) return PptxError::not_a_package("the archive has no readable directory");
  if (static_cast<std::uint64_t>(entries) > Limits::kMaxEntries)
    return PptxError::not_a_package(fmt::format("too many entries ({})", entries));

  Package package;
  package.parts_.reserve(static_cast<std::size_t>(entries));
  PackageReader reader(archive.get(), bytes.size());
  std::unique_lock<std::mutex> shared;
  if (reader.read_bound(entries) > kSharedOpenBytes) shared = std::unique_lock(large_open_mutex());
  reader.read_all(entries, package);
  return package;
}

}  // namespace sheetloom_pptx::opc
