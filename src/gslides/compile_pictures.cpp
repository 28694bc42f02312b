// Pictures for upload: a JPEG is decoded by TurboJPEG and written as PNG by
// libpng's simplified API, neither of which leaves a longjmp to us; every
// other picture goes as it came.
#include <png.h>
#include <turbojpeg.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gslides/compile.h"

namespace gslides::compile {

namespace {

constexpr std::string_view kUnreadableJpeg = "could not read the JPEG: {}";
constexpr std::string_view kUnconvertibleJpeg = "could not convert the JPEG to PNG: {}";
constexpr std::string_view kOverGooglesPixels = "{}×{} pixels is over Google's 25 megapixels";

// The most pixels Google takes in an uploaded picture. The header is checked
// against it before any pixel buffer is made: a few hundred bytes of JPEG can
// claim 65,500 × 65,500 pixels.
constexpr std::uint64_t kMaxGooglePixels = 25'000'000;

struct TurboCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TurboHandle = std::unique_ptr<void, TurboCloser>;

struct Pixels {
    int width = 0;
    int height = 0;
    bool grey = false;
    std::vector<unsigned char> bytes;  // rows top to bottom, 1 or 3 bytes a pixel
};

bool is_jpeg(std::string_view bytes) {
    return bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF;
}

// Whether the stream ends with its end-of-image marker (padding after it
// allowed): inside the coded data 0xFF is always followed by 0x00 or a
// restart number, so FF D9 near the end means the file was not cut short.
bool reaches_end_marker(std::string_view bytes) {
    const std::size_t from = bytes.size() > 64 ? bytes.size() - 64 : 0;
    for (std::size_t i = from; i + 1 < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && static_cast<unsigned char>(bytes[i + 1]) == 0xD9) {
            return true;
        }
    }
    return false;
}

// CMYK as Adobe's programs store it, every channel inverted: a colour is its
// stored value scaled by the stored black.
std::vector<unsigned char> cmyk_to_rgb(const std::vector<unsigned char>& cmyk) {
    std::vector<unsigned char> rgb;
    rgb.reserve(cmyk.size() / 4 * 3);
    for (std::size_t i = 0; i + 3 < cmyk.size(); i += 4) {
        const unsigned black = cmyk[i + 3];
        for (std::size_t c = 0; c < 3; ++c)
            rgb.push_back(static_cast<unsigned char>((cmyk[i + c] * black + 127) / 255));
    }
    return rgb;
}

core::Result<Pixels> decode_jpeg(std::string_view bytes) {
    const TurboHandle handle(tjInitDecompress());
    if (!handle) return core::fail(fmt::runtime(kUnreadableJpeg), tjGetErrorStr2(nullptr));
    if (bytes.size() > ULONG_MAX) return core::fail(fmt::runtime(kUnreadableJpeg), "the file is too large");
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto size = static_cast<unsigned long>(bytes.size());
    Pixels out;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(handle.get(), data, size, &out.width, &out.height, &subsampling, &colourspace) != 0) {
        return core::fail(fmt::runtime(kUnreadableJpeg), tjGetErrorStr2(handle.get()));
    }
    if (out.width <= 0 || out.height <= 0) return core::fail(fmt::runtime(kUnreadableJpeg), "no picture size");
    if (static_cast<std::uint64_t>(out.width) * static_cast<std::uint64_t>(out.height) > kMaxGooglePixels) {
        return core::fail(fmt::runtime(kUnreadableJpeg), fmt::format(fmt::runtime(kOverGooglesPixels), out.width, out.height));
    }
    out.grey = colourspace == TJCS_GRAY;
    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    const int format = out.grey ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
    const std::size_t pitch = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(tjPixelSize[format]);
    out.bytes.resize(pitch * static_cast<std::size_t>(out.height));
    if (tjDecompress2(handle.get(), data, size, out.bytes.data(), out.width, static_cast<int>(pitch), out.height,
                      format, TJFLAG_ACCURATEDCT) != 0) {
        // libjpeg mends damaged data and warns; the picture is whole unless
        // the file was cut short, where the rest would be grey filler.
        if (tjGetErrorCode(handle.get()) != TJERR_WARNING || !reaches_end_marker(bytes)) {
            return core::fail(fmt::runtime(kUnreadableJpeg), tjGetErrorStr2(handle.get()));
        }
    }
    if (cmyk) out.bytes = cmyk_to_rgb(out.bytes);
    return out;
}

core::Result<std::string> encode_png(const Pixels& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.width);
    image.height = static_cast<png_uint_32>(pixels.height);
    image.format = pixels.grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    png_alloc_size_t length = 0;
    // The first call measures, the second writes.
    if (!png_image_write_to_memory(&image, nullptr, &length, 0, pixels.bytes.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return core::fail(fmt::runtime(kUnconvertibleJpeg), message);
    }
    std::string png(length, '\0');
    if (!png_image_write_to_memory(&image, png.data(), &length, 0, pixels.bytes.data(), 0, nullptr)) {
        std::string message = image.message;
        png_image_free(&image);
        return core::fail(fmt::runtime(kUnconvertibleJpeg), message);
    }
    png.resize(length);
    return png;
}

}  // namespace

core::Result<std::string> picture_png(std::string_view bytes) {
    if (!is_jpeg(bytes)) return std::string(bytes);
    const Pixels pixels = TRY(decode_jpeg(bytes));
    return encode_png(pixels);
}

}  // namespace gslides::compile
