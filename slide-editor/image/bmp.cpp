// BMP files: a 14-byte file header ("BM", file size, two reserved words and
// the offset of the pixel rows), then a device-independent bitmap whose
// header and colour table run up to that offset.
#include "image/codecs.h"
#include "image/dib.h"
#include "image/little_endian.h"

namespace sheetloom_image::codec {

namespace {

constexpr std::uint64_t kFileHeader = 14;
constexpr std::uint32_t kBiRgb = 0;

struct BmpParts {
  dib::Header header;
  Bytes info;  // the DIB header and colour table
  Bytes bits;  // the rows
};

Result<BmpParts> split(Bytes bytes) {
  const LittleEndian file(bytes);
  const std::uint64_t rows_at = file.u32(10);
  if (!file.has(0, kFileHeader) || rows_at < kFileHeader || rows_at > file.size()) {
    return fail(Format::Bmp, "broken file header");
  }
  BmpParts parts;
  parts.info = bytes.subspan(kFileHeader, static_cast<std::size_t>(rows_at - kFileHeader));
  parts.bits = bytes.subspan(static_cast<std::size_t>(rows_at));
  const auto header = dib::Header::read(parts.info);
  if (!header) return fail(Format::Bmp, "unsupported or broken bitmap header");
  parts.header = *header;
  return parts;
}

// Whether the top byte of 32-bit pixels is alpha: it is when a mask says
// so, and in plain 32-bit files it is unless every pixel leaves it 0 (the
// older writers' padding byte).
bool keeps_alpha(const dib::Header& header) {
  if (header.bits != 32) return false;
  if (header.compression == kBiRgb) return true;
  return header.alpha_mask == 0xFF000000u;
}

bool alpha_all_zero(const std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 0) return false;
  return true;
}

}  // namespace

Result<Size> bmp_size(Bytes bytes) {
  auto parts = split(bytes);
  if (!parts) return parts.failure();
  return Size{parts.value().header.width, parts.value().header.height};
}

Result<Image> bmp_decode(Bytes bytes, const Limits& limits) {
  auto split_parts = split(bytes);
  if (!split_parts) return split_parts.failure();
  const BmpParts& parts = split_parts.value();
  if (auto refused = check({parts.header.width, parts.header.height}, limits)) return *std::move(refused);
  const bool alpha = keeps_alpha(parts.header);
  auto bitmap = dib::decode(parts.info, parts.bits, alpha);
  if (!bitmap) return fail(Format::Bmp, "truncated or oversized bitmap");
  Image out;
  out.width = bitmap->width;
  out.height = bitmap->height;
  out.rgba = std::move(bitmap->pixels);
  if (alpha && parts.header.compression == kBiRgb && alpha_all_zero(out.rgba)) {
    for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  }
  return out;
}

}  // namespace sheetloom_image::codec
