// Decoding of raster pictures: PNG, JPEG, GIF (its first frame), TIFF, WebP
// and BMP, recognised from their content. Sizes are read from the header and
// checked against the caller's limits before any pixel buffer exists, so a
// small file cannot ask for a large allocation. Every decoder's failure comes
// back as a value; none of them unwinds through our frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace sheetloom_image {

enum class Format : std::uint8_t { Png, Jpeg, Gif, Tiff, Webp, Bmp };

// The format the bytes start like, or nothing.
std::optional<Format> guess(std::span<const std::uint8_t> bytes);

// Lower-case name of a format ("png", "jpeg", ...).
const char* name(Format format);

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The most pixels any one decoded picture may have, whatever its format and
// whoever asks: 160 MB of RGBA. Every decoder and every caller in the engine
// holds pictures to this one figure.
inline constexpr std::uint64_t kMaxPixels = 40'000'000;

// What one decode may take: the longest side and the pixel count.
struct Limits {
  std::uint32_t max_side = 32'768;
  std::uint64_t max_pixels = kMaxPixels;
  // A JPEG over the limits is decoded at the largest of TurboJPEG's
  // reduced scales (1/2, 3/8, 1/4, 1/8) that fits, instead of being
  // refused. Callers that address the picture's pixels by the header's
  // sides (a metafile's source rectangles) turn this off.
  bool scale_jpeg = true;
};

// Straight (not premultiplied) 8-bit RGBA, rows top to bottom, no padding.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

// A premultiplied colour channel made straight again, rounded to nearest;
// `alpha` is 1 to 255.
inline std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  const std::uint32_t straight = (channel * 255 + alpha / 2) / alpha;
  return static_cast<std::uint8_t>(straight < 255 ? straight : 255);
}

// A decode that failed, with a message for the log.
struct Failure {
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T take() { return std::move(std::get<0>(state_)); }
  const Failure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure> state_;
};

// The picture's size as its header gives it, without decoding pixels.
Result<Size> size(std::span<const std::uint8_t> bytes);

// The whole picture (for a GIF its first frame) as RGBA. Fails when the
// format is not recognised, when a side is 0 or above `limits.max_side`, when
// the pixels would exceed `limits.max_pixels`, or when the data is broken. A
// JPEG over the limits may come back scaled down (see `Limits::scale_jpeg`),
// so the image's sides are not always the header's.
Result<Image> decode(std::span<const std::uint8_t> bytes, const Limits& limits);

}  // namespace sheetloom_image
