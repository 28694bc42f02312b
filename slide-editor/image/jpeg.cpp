// JPEG through TurboJPEG, which turns libjpeg's errors into return values
// (its longjmp stays inside the library). One handle per call: nothing is
// shared between threads.
#include <turbojpeg.h>

#include <climits>
#include <memory>
#include <optional>

#include "image/codecs.h"

namespace sheetloom_image::codec {

namespace {

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct Header {
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
};

Failure jpeg_failure(const Handle& handle) { return fail(Format::Jpeg, tjGetErrorStr2(handle.get())); }

std::optional<Failure> read_header(const Handle& handle, Bytes bytes, Header& header) {
  if (!handle) return fail(Format::Jpeg, "cannot start the decoder");
  if (bytes.size() > ULONG_MAX) return fail(Format::Jpeg, "file too large");
  if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &header.width,
                          &header.height, &header.subsampling, &header.colourspace) != 0) {
    return jpeg_failure(handle);
  }
  if (header.width <= 0 || header.height <= 0) return fail(Format::Jpeg, "broken header");
  return std::nullopt;
}

// Whether the stream reaches its end-of-image marker. Inside entropy-coded
// data 0xFF is always followed by 0x00 or a restart number, so FF D9 near
// the end means the file was not cut short (trailing padding is allowed).
bool reaches_end_marker(Bytes bytes) {
  const std::size_t from = bytes.size() > 64 ? bytes.size() - 64 : 0;
  for (std::size_t i = from; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xD9) return true;
  return false;
}

// A warning leaves a complete picture (libjpeg repairs damaged data) and is
// accepted, except when the file was cut short: the rest would be grey
// filler.
bool acceptable_warning(const Handle& handle, Bytes bytes) {
  return tjGetErrorCode(handle.get()) == TJERR_WARNING && reaches_end_marker(bytes);
}

// CMYK as Adobe applications write it: the stored channels are inverted, so
// each colour is its stored value scaled by the stored black.
void cmyk_to_rgba(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned k = pixels[i + 3];
    for (std::size_t c = 0; c < 3; ++c) pixels[i + c] = static_cast<std::uint8_t>((pixels[i + c] * k + 127) / 255);
    pixels[i + 3] = 255;
  }
}

// The size to decode a picture of `size` at: the size itself when the
// limits allow it, else the largest reduced scale TurboJPEG decodes at
// (halving or less, so the decoder skips work instead of resampling) that
// fits; nothing when even an eighth is too large.
std::optional<Size> decoded_size(Size size, const Limits& limits) {
  if (!check(size, limits)) return size;
  if (!limits.scale_jpeg || size.width == 0 || size.height == 0) return std::nullopt;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  std::optional<Size> best;
  for (int i = 0; factors != nullptr && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    if (f.num <= 0 || f.denom <= 0 || 2 * f.num > f.denom) continue;
    const Size scaled{static_cast<std::uint32_t>(TJSCALED(static_cast<int>(size.width), f)),
                      static_cast<std::uint32_t>(TJSCALED(static_cast<int>(size.height), f))};
    if (check(scaled, limits)) continue;
    if (!best || std::uint64_t{scaled.width} * scaled.height > std::uint64_t{best->width} * best->height) best = scaled;
  }
  return best;
}

}  // namespace

Result<Size> jpeg_size(Bytes bytes) {
  const Handle handle(tjInitDecompress());
  Header header;
  if (auto failed = read_header(handle, bytes, header)) return *std::move(failed);
  return Size{static_cast<std::uint32_t>(header.width), static_cast<std::uint32_t>(header.height)};
}

Result<Image> jpeg_decode(Bytes bytes, const Limits& limits) {
  const Handle handle(tjInitDecompress());
  Header header;
  if (auto failed = read_header(handle, bytes, header)) return *std::move(failed);
  const Size full{static_cast<std::uint32_t>(header.width), static_cast<std::uint32_t>(header.height)};
  const auto fits = decoded_size(full, limits);
  if (!fits) return *check(full, limits);
  const Size size = *fits;

  const bool cmyk = header.colourspace == TJCS_CMYK || header.colourspace == TJCS_YCCK;
  Image out;
  out.width = size.width;
  out.height = size.height;
  out.rgba.resize(std::size_t{size.width} * size.height * 4);
  // A progressive file may not make the decoder run scan after scan over
  // the same coefficients.
  const int flags = TJFLAG_LIMITSCANS;
  if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), out.rgba.data(),
                    static_cast<int>(size.width), 0, static_cast<int>(size.height), cmyk ? TJPF_CMYK : TJPF_RGBA, flags) != 0 &&
      !acceptable_warning(handle, bytes)) {
    return jpeg_failure(handle);
  }
  if (cmyk) cmyk_to_rgba(out.rgba);
  return out;
}

}  // namespace sheetloom_image::codec
