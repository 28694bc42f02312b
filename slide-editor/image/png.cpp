// PNG through libpng's simplified API, which keeps its setjmp/longjmp inside
// libpng and reports failures in the image's message field.
#include <png.h>

#include <cstring>

#include "image/codecs.h"

namespace sheetloom_image::codec {

namespace {

// A png_image that is always released, whatever path leaves the function.
struct PngReader {
  png_image image{};
  PngReader() { image.version = PNG_IMAGE_VERSION; }
  ~PngReader() { png_image_free(&image); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool begin(Bytes bytes) { return png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0; }
  Failure failure() const {
    const char* message = image.message[0] != '\0' ? image.message : "unreadable picture";
    return fail(Format::Png, message);
  }
};

}  // namespace

Result<Size> png_size(Bytes bytes) {
  PngReader reader;
  if (!reader.begin(bytes)) return reader.failure();
  return Size{reader.image.width, reader.image.height};
}

Result<Image> png_decode(Bytes bytes, const Limits& limits) {
  PngReader reader;
  if (!reader.begin(bytes)) return reader.failure();
  const Size size{reader.image.width, reader.image.height};
  if (auto refused = check(size, limits)) return *std::move(refused);
  // 8-bit straight RGBA whatever the file holds: palettes, grey, 16-bit
  // channels and tRNS transparency are all expanded by libpng.
  reader.image.format = PNG_FORMAT_RGBA;
  // A 16-bit file that states no gamma is sRGB, as other readers take it,
  // not linear light as libpng would otherwise assume. Reading the header
  // resets the flags, so this comes after it.
  reader.image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  Image out;
  out.width = size.width;
  out.height = size.height;
  out.rgba.resize(PNG_IMAGE_SIZE(reader.image));
  if (!png_image_finish_read(&reader.image, nullptr, out.rgba.data(), 0, nullptr)) return reader.failure();
  return out;
}

}  // namespace sheetloom_image::codec
