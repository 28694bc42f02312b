// GIF through giflib, read from memory with a callback. Only the first frame
// is decoded, line by line into the logical screen, so no more than one
// frame row is ever held beside the picture; pixels outside the frame, and
// the frame's transparent index, stay transparent.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "image/codecs.h"

namespace sheetloom_image::codec {

namespace {

struct GifCursor {
  Bytes bytes;
  std::size_t at = 0;
};

// giflib's input callback: copies what is left, up to `len` bytes.
int read_gif(GifFileType* file, GifByteType* out, int len) {
  auto* cursor = static_cast<GifCursor*>(file->UserData);
  if (len <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), cursor->bytes.size() - cursor->at);
  std::memcpy(out, cursor->bytes.data() + cursor->at, n);
  cursor->at += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* file) const {
    int error = 0;
    DGifCloseFile(file, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

Failure gif_failure(int error) {
  const char* text = GifErrorString(error);
  return fail(Format::Gif, text != nullptr ? text : "broken data");
}

struct Opened {
  GifFile file;
  int error = 0;
};

Opened open_gif(GifCursor& cursor) {
  Opened opened;
  opened.file.reset(DGifOpen(&cursor, read_gif, &opened.error));
  return opened;
}

// Skips the blocks of one extension, remembering the transparent index of a
// graphic control block.
bool read_extension(GifFileType* file, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(file, &code, &block) != GIF_OK) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    GraphicsControlBlock gcb;
    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(file, &block) != GIF_OK) return false;
  }
  return true;
}

// The rows of the frame in the order they are stored: interlaced frames
// come in four passes.
std::vector<int> row_order(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  constexpr int kStart[] = {0, 4, 2, 1};
  constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  return rows;
}

std::optional<Failure> draw_frame(GifFileType* file, int transparent, Image& out) {
  const GifImageDesc& desc = file->Image;
  const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : file->SColorMap;
  if (colours == nullptr || colours->Colors == nullptr) return fail(Format::Gif, "no colour table");
  if (desc.Width <= 0 || desc.Height <= 0) return fail(Format::Gif, "empty frame");
  // GIF sides are 16-bit, so one row is at most 65,535 bytes.
  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
  for (const int y : row_order(desc.Height, desc.Interlace)) {
    if (DGifGetLine(file, line.data(), desc.Width) != GIF_OK) return gif_failure(file->Error);
    const std::int64_t row = std::int64_t{desc.Top} + y;
    if (row < 0 || row >= out.height) continue;
    for (int x = 0; x < desc.Width; ++x) {
      const std::int64_t column = std::int64_t{desc.Left} + x;
      if (column < 0 || column >= out.width) break;
      const int index = line[static_cast<std::size_t>(x)];
      if (index == transparent || index >= colours->ColorCount) continue;
      const GifColorType& c = colours->Colors[index];
      std::uint8_t* px = out.rgba.data() + (static_cast<std::size_t>(row) * out.width + column) * 4;
      px[0] = c.Red;
      px[1] = c.Green;
      px[2] = c.Blue;
      px[3] = 255;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<Size> gif_size(Bytes bytes) {
  GifCursor cursor{bytes};
  Opened gif = open_gif(cursor);
  if (!gif.file) return gif_failure(gif.error);
  return Size{static_cast<std::uint32_t>(std::max(0, gif.file->SWidth)),
              static_cast<std::uint32_t>(std::max(0, gif.file->SHeight))};
}

Result<Image> gif_decode(Bytes bytes, const Limits& limits) {
  GifCursor cursor{bytes};
  Opened gif = open_gif(cursor);
  if (!gif.file) return gif_failure(gif.error);
  GifFileType* file = gif.file.get();
  const Size size{static_cast<std::uint32_t>(std::max(0, file->SWidth)),
                  static_cast<std::uint32_t>(std::max(0, file->SHeight))};
  if (auto refused = check(size, limits)) return *std::move(refused);

  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(file, &record) != GIF_OK) return gif_failure(file->Error);
    if (record == TERMINATE_RECORD_TYPE) return fail(Format::Gif, "no frame");
    if (record == EXTENSION_RECORD_TYPE) {
      if (!read_extension(file, transparent)) return gif_failure(file->Error);
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(file) != GIF_OK) return gif_failure(file->Error);
    Image out;
    out.width = size.width;
    out.height = size.height;
    out.rgba.assign(std::size_t{size.width} * size.height * 4, 0);
    if (auto failed = draw_frame(file, transparent, out)) return *std::move(failed);
    return out;
  }
}

}  // namespace sheetloom_image::codec
