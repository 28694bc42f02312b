// Reading back the pictures the chart page writes, independently of the code
// that wrote them: chunks with their CRCs checked, the pixels inflated and
// unfiltered, and Debian's pngcheck and xmllint as outside judges.
#pragma once

#include "core/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chart_stand_in_test {

struct CheckedChunk {
    std::string type;
    std::string data;
};

// Every chunk after the signature, in order; fails on a bad signature, a
// chunk that runs past the end, a wrong CRC or bytes after IEND.
core::Result<std::vector<CheckedChunk>> checked_chunks(std::string_view png);

struct RgbaPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string bytes;  // width * height * 4, rows top to bottom
};

// The pixels of an 8-bit RGBA, non-interlaced PNG (what the page writes).
core::Result<RgbaPixels> rgba_pixels(std::string_view png);

// Runs `pngcheck -v` on the bytes; the error holds its output, or says how
// to install it when it is missing.
core::Result<std::string> pngcheck(std::string_view png);

// Runs `xmllint --noout` on an SVG document, the same way.
core::Result<std::string> xmllint(std::string_view svg);

}  // namespace chart_stand_in_test
