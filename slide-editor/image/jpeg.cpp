// JPEG through TurboJPEG, which turns libjpeg's errors into return values
// (its longjmp stays inside the library). One handle per call: nothing is
// shared between threads.
#include <turbojpeg.h>

#include <climits>
#include <memory>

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
  const Size size{static_cast<std::uint32_t>(header.width), static_cast<std::uint32_t>(header.height)};
  if (auto refused = check(size, limits)) return *std::move(refused);

  const bool cmyk = header.colourspace == TJCS_CMYK || header.colourspace == TJCS_YCCK;
  Image out;
  out.width = size.width;
  out.height = size.height;
  out.rgba.resize(std::size_t{size.width} * size.height * 4);
  // A progressive file may not make the decoder run scan after scan over
  // the same coefficients.
  const int flags = TJFLAG_LIMITSCANS;
  if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), out.rgba.data(),
                    header.width, 0, header.height, cmyk ? TJPF_CMYK : TJPF_RGBA, flags) != 0 &&
      !acceptable_warning(handle, bytes)) {
    return jpeg_failure(handle);
  }
  if (cmyk) cmyk_to_rgba(out.rgba);
  return out;
}

}  // namespace sheetloom_image::codec
