// The chart PNG of any chart document: the first two bytes pick the picture's
// width (1 to 128) and height (1 to 96), the rest is read as JSON. Every
// document that parses must give a PNG that starts with the signature and
// IHDR and says the picked size; nothing may crash or leak.
#include "chart_stand_in/chart_picture.h"

#include "core/json.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

std::uint32_t be32(std::string_view bytes, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const chart_stand_in::PixelSize picture{1u + data[0] % 128u, 1u + data[1] % 96u};
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    auto chart = core::parse_json(text);
    if (!chart.ok()) return 0;
    auto png = chart_stand_in::chart_png(*chart, picture, chart_stand_in::background_of(*chart, nullptr));
    check(png.ok());
    const std::string_view bytes = *png;
    check(bytes.size() > 33 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8));
    check(bytes.substr(12, 4) == "IHDR" && be32(bytes, 16) == picture.width && be32(bytes, 20) == picture.height);
    return 0;
}
