/*
 * Recognises a picture by its leading bytes and hands it to the codec for that format, giving back
 * either a result or a Failure with a message. size and decode take the same path: guess picks the
 * format, codec_of picks the pair of functions, and the call runs inside without_running_out.
 * decode then tests the finished image once more before it leaves. check and fail are shared with
 * the codecs, which keeps limits and messages in one form.
 */
#include "image/decode.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "image/codecs.h"

namespace sheetloom_image {

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  // The length test comes first, so memcmp never reads past the end of a short input.
  return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

struct Codec {
  Result<Size> (*size)(codec::Bytes);
  Result<Image> (*decode)(codec::Bytes, const Limits&);
};

Codec codec_of(Format format) {
  switch (format) {
    case Format::Png:
      return {codec::png_size, codec::png_decode};
    case Format::Jpeg:
      return {codec::jpeg_size, codec::jpeg_decode};
    case Format::Gif:
      return {codec::gif_size, codec::gif_decode};
    case Format::Tiff:
      return {codec::tiff_size, codec::tiff_decode};
    case Format::Webp:
      return {codec::webp_size, codec::webp_decode};
    case Format::Bmp:
      break;
  }
  // Bmp leaves the switch to land here, so the function returns a codec on every path.
  return {codec::bmp_size, codec::bmp_decode};
}

Failure unknown() { return Failure{"not a picture format we read"}; }

// The pixels belong to a file from outside: a picture the process has no
// memory for is a picture that failed, whichever allocation ran out.
template <typename Read>
auto without_running_out(Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return Failure{"not enough memory to decode the picture"};
  }
}

}  // namespace

std::optional<Format> guess(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  // The sv suffix counts the zero bytes inside the TIFF signatures below; a plain literal
  // converted to a string_view would end at the first one.
  if (starts_with(bytes, 0, "\x89PNG\r\n\x1a\n"sv)) return Format::Png;
  if (starts_with(bytes, 0, "\xff\xd8\xff"sv)) return Format::Jpeg;
  if (starts_with(bytes, 0, "GIF87a"sv) || starts_with(bytes, 0, "GIF89a"sv)) return Format::Gif;
  // Classic TIFF in either byte order, and BigTIFF, which libtiff also reads.
  if (starts_with(bytes, 0, "II*\0"sv) || starts_with(bytes, 0, "MM\0*"sv) || starts_with(bytes, 0, "II+\0"sv) ||
      starts_with(bytes, 0, "MM\0+"sv)) {
    return Format::Tiff;
  }
  // Bytes 4 to 7 hold the RIFF chunk size, which varies from file to file, so they are skipped.
  if (starts_with(bytes, 0, "RIFF"sv) && starts_with(bytes, 8, "WEBP"sv)) return Format::Webp;
  if (starts_with(bytes, 0, "BM"sv)) return Format::Bmp;
  return std::nullopt;
}

const char* name(Format format) {
  switch (format) {
    case Format::Png:
      return "png";
    case Format::Jpeg:
      return "jpeg";
    case Format::Gif:
      return "gif";
    case Format::Tiff:
      return "tiff";
    case Format::Webp:
      return "webp";
    case Format::Bmp:
      break;
  }
  return "bmp";
}

Result<Size> size(std::span<const std::uint8_t> bytes) {
  const auto format = guess(bytes);
  if (!format) return unknown();
  return without_running_out([&] { return codec_of(*format).size(bytes); });
}

Result<Image> decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  const auto format = guess(bytes);
  if (!format) return unknown();
  // The return type is spelled out because the branches return both a Result and a Failure, from
  // which a lambda cannot deduce one type.
  return without_running_out([&]() -> Result<Image> {
    auto image = codec_of(*format).decode(bytes, limits);
    if (!image) return image;
    // Whatever a library made, what leaves here is within the limits and
    // exactly as long as its sides say.
    const Image& got = image.value();
    if (auto refused = codec::check({got.width, got.height}, limits)) return *std::move(refused);
    // Four bytes a pixel: a 2 x 3 picture must hold exactly 24.
    if (got.rgba.size() != std::uint64_t{got.width} * got.height * 4) {
      return codec::fail(*format, "decoded pixels do not match the picture's size");
    }
    return image;
  });
}

namespace codec {

std::optional<Failure> check(Size size, const Limits& limits) {
  const std::string sides = std::to_string(size.width) + " x " + std::to_string(size.height);
  if (size.width == 0 || size.height == 0) return Failure{"picture has no pixels (" + sides + ")"};
  // Widened before multiplying, since 65,536 x 65,536 would wrap to 0 in 32 bits.
  const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  // The limits are inclusive and all must hold: under the defaults 32,768 x 1,220 passes with
  // 39,976,960 pixels, while 32,768 x 1,221 fails with 40,009,728.
  if (size.width > limits.max_side || size.height > limits.max_side || pixels > limits.max_pixels) {
    return Failure{"picture too large (" + sides + ")"};
  }
  return std::nullopt;
}

Failure fail(Format format, const std::string& what) { return Failure{std::string(name(format)) + ": " + what}; }

}  // namespace codec

}  // namespace sheetloom_image
