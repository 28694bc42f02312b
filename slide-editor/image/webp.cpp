// WebP through libwebp: the header gives the size, and the decoder writes
// into a buffer allocated only after that size passed the limits.
#include <webp/decode.h>

#include <climits>

#include "image/codecs.h"

namespace sheetloom_image::codec {

namespace {

// Turns libwebp's status into the Failure the callers return; a status without its own case counts
// as broken data.
Failure webp_failure(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return fail(Format::Webp, "out of memory");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return fail(Format::Webp, "unsupported feature");
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return fail(Format::Webp, "truncated data");
    default:
      return fail(Format::Webp, "broken data");
  }
}

}  // namespace

// Reads only the header, so an animated file still gets a size here although webp_decode refuses
// it.
Result<Size> webp_size(Bytes bytes) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return webp_failure(status);
  if (features.width <= 0 || features.height <= 0) return fail(Format::Webp, "broken header");
  return Size{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
}

Result<Image> webp_decode(Bytes bytes, const Limits& limits) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return webp_failure(status);
  // Tested before the size, so an animation gets this message whatever its dimensions; the
  // one-shot decoder used below handles single pictures only.
  if (features.has_animation) return fail(Format::Webp, "animated pictures are not read");
  if (features.width <= 0 || features.height <= 0) return fail(Format::Webp, "broken header");
  const Size size{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
  if (auto refused = check(size, limits)) return *std::move(refused);
  // The row stride is passed as an int of width * 4. The largest width let through, 536870911,
  // gives 2147483644, which still fits.
  if (size.width > INT_MAX / 4) return fail(Format::Webp, "broken header");
  Image out;
  out.width = size.width;
  out.height = size.height;
  // The first factor is widened to size_t so that the product is not computed in 32 bits.
  out.rgba.resize(std::size_t{size.width} * size.height * 4);
  // Straight (not premultiplied) RGBA, rows top to bottom without padding.
  if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.rgba.data(), out.rgba.size(),
                          static_cast<int>(size.width * 4))) {
    // The decoder signals failure only by returning null, with no status code for webp_failure to
    // translate.
    return fail(Format::Webp, "broken data");
  }
  return out;
}

}  // namespace sheetloom_image::codec
