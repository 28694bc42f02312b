// The rendered image as PNG bytes, written by an encoder of our own straight
// from the pixels. An opaque image (every slide with its background) is
// written as RGB; any other has its premultiplied pixels brought back to
// straight alpha and is written as RGBA. Rows carry the "up" filter and go
// into a run-length deflate of our own (render/deflate.h), which suits
// slide pictures (large flat areas whose filtered rows are runs of zeros).
//
// Compressing a 1920-pixel slide takes about as long as drawing it, so the
// rows are cut into strips that threads compress at once. Each strip is a
// raw deflate stream of its own; every strip but the last ends with a sync
// flush (an empty stored block: the stream stays open and byte-aligned), so
// the strips joined in order make one valid stream, and their Adler-32
// checks combine into the stream's. A strip's first row is filtered against
// the image row above it, as in a single stream, and the strip size follows
// from the image's size alone: the threads only decide who compresses which
// strip, never what the bytes are.
#include "render/png_encode.h"

#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "image/decode.h"
#include "render/deflate.h"
#include "render/log.h"
#include "render/render.h"

namespace sheetloom_render {
namespace {

// Larger sides are refused before any buffer is made: PNG readers refuse
// them too, and padding a short pixel vector to such a size would allocate
// without bound.
constexpr std::uint64_t kMaxPngSide = 1'000'000;
constexpr std::uint64_t kMaxPngBytes = std::uint64_t{1} << 32;

// Filtered bytes a strip holds at least (it is whole rows): a 1920-pixel
// slide makes two dozen strips to share out, and a strip's own cost (a
// dozen bytes of flush and block header) stays small beside its data.
constexpr std::size_t kStripBytes = std::size_t{256} << 10;
// Four threads take most of the gain on a slide picture; more mostly wait
// for cores that the other pictures being drawn at the same time (the
// picture requests run side by side) or other programs hold.
constexpr unsigned kMaxThreads = 4;
constexpr std::uint8_t kUpFilter = 2;
// Chunks hold under 2^31 bytes; a few large ones suit every reader.
constexpr std::size_t kIdatBytes = std::size_t{1} << 24;

std::vector<std::uint8_t> failed(const std::string& why) {
  log::error("PNG encode: {}", why);
  return {};
}

void unpremultiply(std::vector<std::uint8_t>& pixels) {
  const std::size_t whole = pixels.size() / 4 * 4;
  for (std::size_t i = 0; i < whole; i += 4) {
    const unsigned a = pixels[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t k = 0; k < 3; ++k) pixels[i + k] = sheetloom_image::unpremultiply(pixels[i + k], a);
  }
}

// Every alpha byte 255. Whole words are ANDed together (which compilers
// turn into wide vector code) and the alpha bytes of the result read.
bool opaque(const std::vector<std::uint8_t>& pixels, std::size_t need) {
  if (pixels.size() < need) return false;
  std::uint64_t all = ~std::uint64_t{0};
  const std::size_t words = need / 8;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint64_t word;
    std::memcpy(&word, pixels.data() + i * 8, 8);
    all &= word;
  }
  std::array<std::uint8_t, 8> bytes;
  std::memcpy(bytes.data(), &all, 8);
  unsigned alpha = bytes[3] & bytes[7];
  for (std::size_t i = words * 8 + 3; i < need; i += 4) alpha &= pixels[i];
  return alpha == 255;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
  out.insert(out.end(), b, b + 4);
}

// Appends a chunk: length, type, data, then the CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
  put_u32(out, std::uint32_t(size));
  const std::size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  put_u32(out, std::uint32_t(crc32_z(crc32(0, nullptr, 0), out.data() + from, size + 4)));
}

// The Adler-32 check of filtered rows, kept here because they are mostly
// zero bytes: a zero byte adds nothing to the first sum and the first sum
// to the second, so eight zero bytes add 8a to b at once.
class Adler32 {
 public:
  void add(const std::uint8_t* p, std::size_t n) {
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word == 0) {
        b_ += 8 * a_;
      } else {
        for (int k = 0; k < 8; ++k) b_ += a_ += p[k];
      }
      // a stays below 2^24 and b gains under 2^27 a step between reductions.
      if (++steps_ == 4096) reduce();
    }
    for (; n > 0; ++p, --n) b_ += a_ += *p;
    reduce();
  }
  std::uint32_t value() const { return std::uint32_t(b_ << 16 | a_); }

 private:
  static constexpr std::uint64_t kBase = 65521;
  void reduce() {
    a_ %= kBase;
    b_ %= kBase;
    steps_ = 0;
  }
  std::uint64_t a_ = 1, b_ = 0;
  int steps_ = 0;
};

// What the strips are cut from: rows of four-byte pixels, written with
// `channels` bytes a pixel (3 leaves the alpha out).
struct Picture {
  const std::uint8_t* rgba = nullptr;
  std::uint32_t width = 0, height = 0;
  unsigned channels = 4;
  std::uint32_t strip_rows = 1;
  std::size_t strips = 1;

  Picture(const std::uint8_t* pixels, std::uint32_t w, std::uint32_t h, unsigned c)
      : rgba(pixels), width(w), height(h), channels(c) {
    strip_rows = std::min(png_strip_rows(width, channels), height);
    strips = (std::size_t(height) + strip_rows - 1) / strip_rows;
  }
  std::size_t row_bytes() const { return row_bytes_of(width, channels); }
  static std::size_t row_bytes_of(std::uint32_t width, unsigned channels) { return std::size_t(width) * channels + 1; }
  const std::uint8_t* row(std::uint32_t y) const { return rgba + std::size_t(y) * width * 4; }
};

// Each byte of a four-byte word less the same byte of `b`, modulo 256,
// without borrows between bytes.
std::uint32_t subtract_bytes(std::uint32_t a, std::uint32_t b) {
  constexpr std::uint32_t kHigh = 0x80808080u;
  return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

// Row `y` as the "up" filter writes it: the filter type, then each byte
// less the byte above it (zeros above the first row). `out` has a byte to
// spare after the row: three-byte pixels are stored four bytes at a time,
// each store's last byte overwritten by the next pixel or the next row's
// filter type.
void filter_row(const Picture& p, std::uint32_t y, std::uint8_t* out) {
  out[0] = kUpFilter;
  std::uint8_t* to = out + 1;
  const std::uint8_t* pixels = p.row(y);
  const std::uint8_t* above = y > 0 ? p.row(y - 1) : nullptr;
  const std::size_t width = p.width;
  if (p.channels == 4) {
    if (above == nullptr) {
      std::memcpy(to, pixels, width * 4);
    } else {
      for (std::size_t i = 0; i < width * 4; ++i) to[i] = std::uint8_t(pixels[i] - above[i]);
    }
    return;
  }
  // Rows equal to the one above (flat areas) are common enough to test.
  if (above != nullptr && std::memcmp(pixels, above, width * 4) == 0) {
    std::memset(to, 0, width * 3);
    return;
  }
  for (std::size_t x = 0; x < width; ++x) {
    std::uint32_t pixel;
    std::memcpy(&pixel, pixels + x * 4, 4);
    if (above != nullptr) {
      std::uint32_t up;
      std::memcpy(&up, above + x * 4, 4);
      pixel = subtract_bytes(pixel, up);
    }
    std::memcpy(to + x * 3, &pixel, 4);
  }
}

// One strip compressed: its part of the deflate stream, and the Adler-32
// check and length of its filtered rows.
struct Strip {
  std::vector<std::uint8_t> deflated;
  std::uint32_t adler = 1;
  std::size_t filtered = 0;
  bool ok = false;
};

// A thread's means to compress strips: the buffers the strip's rows are
// filtered and compressed into, kept from strip to strip and left
// uninitialised (zeroing them would cost as much as filtering the rows).
class StripEncoder {
 public:
  void encode(const Picture& p, std::size_t index, Strip& strip) {
    const std::uint32_t first = std::uint32_t(index * p.strip_rows);
    const std::uint32_t rows = std::min(p.strip_rows, p.height - first);
    const std::size_t row = p.row_bytes();
    strip.filtered = row * rows;
    reserve(rows_, rows_size_, strip.filtered + 1);
    for (std::uint32_t k = 0; k < rows; ++k) filter_row(p, first + k, rows_.get() + row * k);
    Adler32 check;
    check.add(rows_.get(), strip.filtered);
    strip.adler = check.value();
    // Every strip but the last ends with a sync flush.
    reserve(deflated_, deflated_size_, deflate_runs_bound(strip.filtered));
    const DeflateEnd end = index + 1 == p.strips ? DeflateEnd::finish : DeflateEnd::flush;
    const std::size_t size = deflate_runs(rows_.get(), strip.filtered, end, deflated_.get());
    strip.deflated.assign(deflated_.get(), deflated_.get() + size);
    strip.ok = true;
  }

  // Lets go of buffers larger than a slide picture's strips need, which a
  // very wide picture's single row may have made.
  void trim() {
    constexpr std::size_t kKept = 2 * kStripBytes;
    if (rows_size_ > kKept) {
      rows_.reset();
      rows_size_ = 0;
    }
    if (deflated_size_ > kKept) {
      deflated_.reset();
      deflated_size_ = 0;
    }
  }

 private:
  static void reserve(std::unique_ptr<std::uint8_t[]>& buffer, std::size_t& size, std::size_t need) {
    if (size >= need) return;
    buffer = std::make_unique_for_overwrite<std::uint8_t[]>(need);
    size = need;
  }

  std::unique_ptr<std::uint8_t[]> rows_;
  std::size_t rows_size_ = 0;
  std::unique_ptr<std::uint8_t[]> deflated_;
  std::size_t deflated_size_ = 0;
};

// The calling thread's encoder, kept from picture to picture.
StripEncoder& caller_encoder() {
  thread_local StripEncoder encoder;
  return encoder;
}

// Threads that help compress strips, started when a picture first wants
// them and kept, with their buffers, for the pictures after it: starting
// three threads for each slide picture, each faulting in buffers of its
// own, made a 960-pixel picture's PNG step an eighth slower. Several
// pictures may share them at once; a picture whose helpers are busy
// elsewhere compresses more of its strips itself.
class StripHelpers {
 public:
  // The helpers of this process (none in a child forked from it, whose
  // copy of the threads does not run).
  static StripHelpers* of_this_process() {
    static StripHelpers* const helpers = new StripHelpers;  // never ended: threads may outlive exit's destructors
    return helpers->owner_ == ::getpid() ? helpers : nullptr;
  }

  // Runs `work` on the calling thread and on up to `wanted` helpers beside
  // it; returns when every helper that took part in it has finished.
  void run(std::size_t wanted, const std::function<void(StripEncoder&)>& work) {
    Job job{&work};
    {
      std::lock_guard lock(mutex_);
      grow(std::min(wanted, kMaxHelpers));
      for (std::size_t i = 0; i < std::min(wanted, threads_); ++i) queue_.push_back(&job);
    }
    wake_.notify_all();
    work(caller_encoder());
    std::unique_lock lock(mutex_);
    std::erase(queue_, &job);  // the places no helper took in time
    done_.wait(lock, [&] { return job.active == 0; });
  }

 private:
  struct Job {
    const std::function<void(StripEncoder&)>* work;
    std::size_t active = 0;
  };
  static constexpr std::size_t kMaxHelpers = 15;

  // Under the lock. A thread that cannot be started leaves fewer helpers.
  void grow(std::size_t wanted) {
    for (; threads_ < wanted; ++threads_) {
      try {
        std::thread([this] { serve(); }).detach();
      } catch (const std::system_error&) {
        return;
      }
    }
  }

  [[noreturn]] void serve() {
    StripEncoder encoder;
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !queue_.empty(); });
        job = queue_.front();
        queue_.pop_front();
        ++job->active;
      }
      (*job->work)(encoder);
      encoder.trim();
      std::lock_guard lock(mutex_);
      // The job's owner may return as soon as the count reaches nought.
      if (--job->active == 0) done_.notify_all();
    }
  }

  const pid_t owner_ = ::getpid();
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job*> queue_;
  std::size_t threads_ = 0;
};

// Every strip compressed, the calling thread and up to `threads` - 1
// helpers taking the next strip in turn until none is left.
std::vector<Strip> compress(const Picture& p, unsigned threads) {
  std::vector<Strip> strips(p.strips);
  std::atomic<std::size_t> next{0};
  const std::function<void(StripEncoder&)> work = [&](StripEncoder& encoder) {
    try {
      for (std::size_t k = next++; k < strips.size(); k = next++) encoder.encode(p, k, strips[k]);
    } catch (const std::bad_alloc&) {
      // The strip being compressed stays failed, and with it the picture.
    }
  };
  const std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u), strips.size()) - 1;
  StripHelpers* shared = helpers > 0 ? StripHelpers::of_this_process() : nullptr;
  if (shared) {
    shared->run(helpers, work);
  } else {
    work(caller_encoder());
  }
  caller_encoder().trim();
  return strips;
}

// The PNG of the compressed strips: signature, header, the zlib stream
// (header, the strips in order, the combined check) in IDAT chunks, end.
std::vector<std::uint8_t> assemble(const Picture& p, const std::vector<Strip>& strips) {
  std::vector<std::uint8_t> stream = {0x78, 0x01};  // deflate, 32 KiB window, fastest; a multiple of 31
  std::size_t size = stream.size() + 4;
  for (const Strip& strip : strips) size += strip.deflated.size();
  stream.reserve(size);
  uLong adler = adler32(0, nullptr, 0);
  for (const Strip& strip : strips) {
    stream.insert(stream.end(), strip.deflated.begin(), strip.deflated.end());
    adler = adler32_combine(adler, strip.adler, z_off_t(strip.filtered));
  }
  put_u32(stream, std::uint32_t(adler));

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png.reserve(stream.size() + stream.size() / kIdatBytes * 12 + 64);
  std::array<std::uint8_t, 13> header{};
  for (int i = 0; i < 4; ++i) {
    header[std::size_t(i)] = std::uint8_t(p.width >> (24 - 8 * i));
    header[std::size_t(4 + i)] = std::uint8_t(p.height >> (24 - 8 * i));
  }
  header[8] = 8;                          // bits a channel
  header[9] = p.channels == 3 ? 2 : 6;  // RGB, RGBA
  put_chunk(png, "IHDR", header.data(), header.size());
  for (std::size_t at = 0; at < stream.size(); at += kIdatBytes) {
    put_chunk(png, "IDAT", stream.data() + at, std::min(kIdatBytes, stream.size() - at));
  }
  put_chunk(png, "IEND", nullptr, 0);
  return png;
}

// Width × height four-byte pixels as a PNG of `channels` bytes a pixel;
// empty when a strip could not be compressed (no memory for it).
std::vector<std::uint8_t> write_png(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                    unsigned channels, unsigned threads) {
  const Picture picture(rgba, width, height, channels);
  const std::vector<Strip> strips = compress(picture, threads);
  for (const Strip& strip : strips) {
    if (!strip.ok) return {};
  }
  return assemble(picture, strips);
}

}  // namespace

std::uint32_t png_strip_rows(std::uint32_t width, unsigned channels) {
  const std::size_t row = Picture::row_bytes_of(width, channels);
  return std::uint32_t((kStripBytes + row - 1) / row);
}

// Strips compress side by side only on cores the process may use: under a
// CPU set of two cores, four threads were slower than two.
unsigned png_threads() {
  static const unsigned threads = [] {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int usable = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                           ? CPU_COUNT(&allowed)
                           : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(static_cast<unsigned>(std::max(usable, 1)), 1u, kMaxThreads);
  }();
  return threads;
}

std::vector<std::uint8_t> encode_png(const Image& image, unsigned threads) {
  const std::uint32_t width = image.width, height = image.height;
  const std::uint64_t row = std::uint64_t{width} * 4;
  if (height != 0 && row > std::numeric_limits<std::uint64_t>::max() / height) return {};
  const std::uint64_t need = row * height;
  if (width > kMaxPngSide || height > kMaxPngSide || need > kMaxPngBytes) {
    return failed("the image is too large: " + std::to_string(width) + " x " + std::to_string(height));
  }
  if (width == 0 || height == 0) return failed("the image is empty");
  if (opaque(image.pixels, static_cast<std::size_t>(need))) {
    std::vector<std::uint8_t> png = write_png(image.pixels.data(), width, height, 3, threads);
    if (png.empty()) return failed("no memory to compress the picture");
    return png;
  }
  std::vector<std::uint8_t> straight(image.pixels);
  unpremultiply(straight);
  if (straight.size() < need) straight.resize(static_cast<std::size_t>(need), 0);
  std::vector<std::uint8_t> png = write_png(straight.data(), width, height, 4, threads);
  if (png.empty()) return failed("no memory to compress the picture");
  return png;
}

std::vector<std::uint8_t> Image::to_png() const { return encode_png(*this, png_threads()); }

}  // namespace sheetloom_render
