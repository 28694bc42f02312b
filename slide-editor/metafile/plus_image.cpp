// EMF+ image objects: raw bitmaps in the GDI+ pixel formats, compressed
// bitmaps through the raster decoder, and metafiles nested as pictures.
// Every decoded bitmap is charged to the per-thread image budget before its
// pixels exist, and nested pictures are refused below a fixed depth, so one
// small file cannot make the parse hold more than the budget.
#include <algorithm>
#include <cstdlib>

#include "image/decode.h"
#include "metafile/picture.h"
#include "metafile/plus_objects.h"

namespace sheetloom_metafile::plus {

namespace {

constexpr std::uint32_t kImageBitmap = 1;
constexpr std::uint32_t kImageMetafile = 2;
constexpr std::uint32_t kBitmapCompressed = 1;
constexpr std::uint32_t kMaxPalette = 256;
constexpr std::uint32_t kMaxCompressedSide = 32'768;

// Pixel formats read in their own way; the others go by their bit depth.
constexpr std::uint32_t kIndexed = 0x00010000;
constexpr std::uint32_t kFormat565 = 0x00021006;
constexpr std::uint32_t kFormatRgb32 = 0x00022009;
constexpr std::uint32_t kFormatPremultiplied = 0x000E200B;

// The layout of a raw bitmap's pixels.
struct RawLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t format = 0;
  std::uint32_t bits = 0;
  std::uint64_t stride = 0;
  bool flip = false;  // rows were stored bottom to top
};

// Takes `bytes` from the image budget; false (and nothing taken) when fewer
// remain.
bool charge(std::uint64_t bytes) {
  if (bytes > image_budget()) return false;
  image_budget() -= bytes;
  return true;
}

// Raises the nesting count for the life of a nested parse, whichever way the
// parse ends.
class NestingGuard {
 public:
  NestingGuard() { ++nesting(); }
  ~NestingGuard() { --nesting(); }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};

void put(std::vector<std::uint8_t>& out, std::uint64_t pixel, std::uint8_t r, std::uint8_t g, std::uint8_t b,
         std::uint8_t a) {
  std::uint8_t* p = out.data() + pixel * 4;
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = a;
}

std::uint8_t widen5(std::uint32_t v) { return static_cast<std::uint8_t>(v * 255 / 31); }
std::uint8_t widen6(std::uint32_t v) { return static_cast<std::uint8_t>(v * 255 / 63); }

// One row of pixels at `row` into the image row `y`.
void decode_row(const RawLayout& l, const std::uint8_t* row, std::span<const Rgba> palette,
                std::vector<std::uint8_t>& out, std::uint64_t y) {
  const std::uint64_t base = y * l.width;
  for (std::uint64_t x = 0; x < l.width; ++x) {
    const std::uint64_t at = base + x;
    switch (l.bits) {
      case 1:
      case 4:
      case 8: {
        const std::uint64_t bit = x * l.bits;
        const std::uint32_t shift = 8 - l.bits - static_cast<std::uint32_t>(bit % 8);
        const std::uint32_t index = (row[bit / 8] >> shift) & ((1u << l.bits) - 1);
        const Rgba c = index < palette.size() ? palette[index] : rgba(0, 0, 0);
        put(out, at, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
        break;
      }
      case 16: {
        const std::uint32_t v = row[x * 2] | (row[x * 2 + 1] << 8);
        if (l.format == kFormat565) {
          put(out, at, widen5(v >> 11), widen6((v >> 5) & 0x3F), widen5(v & 0x1F), 255);
        } else {
          put(out, at, widen5((v >> 10) & 0x1F), widen5((v >> 5) & 0x1F), widen5(v & 0x1F), 255);
        }
        break;
      }
      case 24: {
        const std::uint8_t* p = row + x * 3;
        put(out, at, p[2], p[1], p[0], 255);
        break;
      }
      default: {  // 32
        const std::uint8_t* p = row + x * 4;
        const std::uint32_t a = p[3];
        if (l.format == kFormatRgb32) {
          put(out, at, p[2], p[1], p[0], 255);
        } else if (l.format == kFormatPremultiplied && a > 0) {
          using sheetloom_image::unpremultiply;
          put(out, at, unpremultiply(p[2], a), unpremultiply(p[1], a), unpremultiply(p[0], a), p[3]);
        } else {
          put(out, at, p[2], p[1], p[0], p[3]);
        }
        break;
      }
    }
  }
}

// The palette of an indexed bitmap at 28, and where its pixels start.
std::optional<std::pair<std::vector<Rgba>, std::uint64_t>> palette(Bytes data) {
  if (!data.has(28, 8)) return std::nullopt;
  const std::uint64_t count = std::min(data.u32(32), kMaxPalette);
  if (!data.has(36, count * 4)) return std::nullopt;
  std::vector<Rgba> entries(count);
  for (std::uint64_t i = 0; i < count; ++i) entries[i] = from_argb(data.u32(36 + 4 * i));
  return std::pair{std::move(entries), 36 + count * 4};
}

std::optional<BitmapPtr> raw_bitmap(Bytes data) {
  const std::int32_t width = data.i32(8), height = data.i32(12), stride = data.i32(16);
  if (width <= 0 || height <= 0) return std::nullopt;
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  if (pixels > sheetloom_image::kMaxPixels) return std::nullopt;

  RawLayout l;
  l.width = static_cast<std::uint32_t>(width);
  l.height = static_cast<std::uint32_t>(height);
  l.format = data.u32(20);
  l.bits = (l.format >> 8) & 0xFF;
  l.flip = stride < 0;
  std::vector<Rgba> colours;
  bool has_palette = false;
  std::uint64_t start = 28;
  if (l.format & kIndexed) {
    auto found = palette(data);
    if (!found) return std::nullopt;
    colours = std::move(found->first);
    start = found->second;
    has_palette = true;
  }
  const std::uint64_t row = (std::uint64_t{l.width} * l.bits + 7) / 8;
  l.stride = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::llabs(std::int64_t{stride})), row);
  const auto bits = data.sub(start, row + l.stride * (l.height - 1));
  if (!bits) return std::nullopt;

  // The bytes are charged before anything is decoded and stay charged when
  // the pixels then turn out to be unusable.
  if (!charge(pixels * 4)) return std::nullopt;
  const bool known = l.bits == 1 || l.bits == 4 || l.bits == 8 || l.bits == 16 || l.bits == 24 || l.bits == 32;
  if (!known || (l.bits <= 8 && !has_palette)) return std::nullopt;

  auto image = std::make_shared<dib::Image>();
  image->width = l.width;
  image->height = l.height;
  image->pixels.resize(pixels * 4);
  const std::uint8_t* first = bits->span().data();
  for (std::uint64_t y = 0; y < l.height; ++y) {
    const std::uint64_t out_row = l.flip ? l.height - 1 - y : y;
    decode_row(l, first + y * l.stride, colours, image->pixels, out_row);
  }
  return BitmapPtr(std::move(image));
}

std::optional<PicturePtr> nested_picture(Bytes data) {
  if (data.size() <= 15) return std::nullopt;
  const Bytes rest = data.from(16);
  const Bytes bytes = rest.sub(0, data.u32(12)).value_or(rest);
  if (nesting() > max_nesting) return std::nullopt;
  ParseResult parsed;
  {
    NestingGuard guard;
    parsed = parse(bytes.span());
  }
  if (!parsed.picture || !(parsed.picture->width > 0) || !(parsed.picture->height > 0)) return std::nullopt;
  return std::make_shared<const Picture>(std::move(*parsed.picture));
}

}  // namespace

// The bytes of a PNG, JPEG, GIF, TIFF, WebP or BMP picture, decoded within
// what the budget still allows and then charged to it.
std::optional<BitmapPtr> decode_compressed(Bytes data) {
  sheetloom_image::Limits limits;
  limits.max_side = kMaxCompressedSide;
  limits.max_pixels = std::min(image_budget(), image_budget_total) / 4;
  // Source rectangles count the pixels of the picture as its header states
  // them, so a JPEG decoded at a reduced scale would be cut wrongly.
  limits.scale_jpeg = false;
  auto decoded = sheetloom_image::decode(data.span(), limits);
  if (!decoded) return std::nullopt;
  sheetloom_image::Image picture = decoded.take();
  const std::uint64_t pixels = std::uint64_t{picture.width} * picture.height;
  const std::uint64_t bytes = pixels * 4;
  if (pixels == 0 || pixels > sheetloom_image::kMaxPixels || picture.rgba.size() != bytes || !charge(bytes)) return std::nullopt;
  auto image = std::make_shared<dib::Image>();
  image->width = picture.width;
  image->height = picture.height;
  image->pixels = std::move(picture.rgba);
  return BitmapPtr(std::move(image));
}

std::optional<ImageData> image(Bytes data) {
  if (data.size() < 8) return std::nullopt;
  switch (data.u32(4)) {
    case kImageBitmap: {
      if (data.size() < 28) return std::nullopt;
      auto bitmap = data.u32(24) == kBitmapCompressed ? decode_compressed(data.from(28)) : raw_bitmap(data);
      if (!bitmap) return std::nullopt;
      return ImageData{std::move(*bitmap)};
    }
    case kImageMetafile: {
      auto picture = nested_picture(data);
      if (!picture) return std::nullopt;
      return ImageData{std::move(*picture)};
    }
    default:
      return std::nullopt;
  }
}

}  // namespace sheetloom_metafile::plus
