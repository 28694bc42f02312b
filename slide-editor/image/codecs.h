// The per-format halves of decode.h. Each format reads its size from the
// header alone, and decodes only after `check` has accepted that size, so the
// pixel buffer is never allocated for a picture the limits refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "image/decode.h"

namespace sheetloom_image::codec {

using Bytes = std::span<const std::uint8_t>;

// Why `size` may not be decoded under `limits`, or nothing when it may.
std::optional<Failure> check(Size size, const Limits& limits);

// "<format>: <what>".
Failure fail(Format format, const std::string& what);

Result<Size> png_size(Bytes bytes);
Result<Image> png_decode(Bytes bytes, const Limits& limits);
Result<Size> jpeg_size(Bytes bytes);
Result<Image> jpeg_decode(Bytes bytes, const Limits& limits);
Result<Size> gif_size(Bytes bytes);
Result<Image> gif_decode(Bytes bytes, const Limits& limits);
Result<Size> tiff_size(Bytes bytes);
Result<Image> tiff_decode(Bytes bytes, const Limits& limits);
Result<Size> webp_size(Bytes bytes);
Result<Image> webp_decode(Bytes bytes, const Limits& limits);
Result<Size> bmp_size(Bytes bytes);
Result<Image> bmp_decode(Bytes bytes, const Limits& limits);

}  // namespace sheetloom_image::codec
