/*
 * Turns decoded pixels and PNG chunks into numbers and names a test can compare. The colour
 * measures share one test of a single pixel, which trusts its caller for the bounds. Bars are
 * found in two passes: columns holding the colour are joined into runs, then each wide enough run
 * is measured down its middle column.
 */
#include "pixel_measures.h"

#include <algorithm>
#include <cstdlib>

namespace chart_stand_in_test {
namespace {

bool near_colour(const RgbaPixels& pixels, std::size_t x, std::size_t y, chart_stand_in::Rgba colour, int tolerance) {
    // Four bytes per pixel, row by row: with a width of 10, the pixel at x 3, y 2 starts at byte
    // 92.
    const auto* p = reinterpret_cast<const unsigned char*>(pixels.bytes.data()) + (y * pixels.width + x) * 4;
    return std::abs(p[0] - colour.r) <= tolerance && std::abs(p[1] - colour.g) <= tolerance &&
           std::abs(p[2] - colour.b) <= tolerance && std::abs(p[3] - colour.a) <= tolerance;
}

}  // namespace

std::vector<std::string> chunk_types(const std::vector<CheckedChunk>& chunks) {
    std::vector<std::string> types;
    for (const auto& chunk : chunks) {
        // Only neighbouring IDAT chunks are merged; one that follows another type starts a new
        // entry.
        if (chunk.type == "IDAT" && !types.empty() && types.back() == "IDAT+") continue;
        types.push_back(chunk.type == "IDAT" ? "IDAT+" : chunk.type);
    }
    return types;
}

std::size_t count_of(const RgbaPixels& pixels, chart_stand_in::Rgba colour, int tolerance) {
    std::size_t count = 0;
    for (std::size_t y = 0; y < pixels.height; ++y) {
        for (std::size_t x = 0; x < pixels.width; ++x) count += near_colour(pixels, x, y, colour, tolerance);
    }
    return count;
}

std::vector<double> bar_heights(const RgbaPixels& pixels, chart_stand_in::Rgba colour) {
    // near_colour reads without a bounds check, so a buffer of the wrong size is turned away
    // first.
    if (pixels.bytes.size() != std::size_t{pixels.width} * pixels.height * 4) return {};
    std::vector<bool> holds(pixels.width, false);
    for (std::size_t x = 0; x < pixels.width; ++x) {
        for (std::size_t y = 0; y < pixels.height && !holds[x]; ++y) holds[x] = near_colour(pixels, x, y, colour, 0);
    }
    struct Run {
        std::size_t from, to;  // [from, to)
    };
    std::vector<Run> runs;
    for (std::size_t x = 0; x < pixels.width; ++x) {
        if (!holds[x]) continue;
        if (!runs.empty() && runs.back().to == x) {
            runs.back().to = x + 1;
        } else {
            runs.push_back({x, x + 1});
        }
    }
    std::size_t widest = 0;
    for (const Run& run : runs) widest = std::max(widest, run.to - run.from);
    std::vector<double> heights;
    for (const Run& run : runs) {
        // Whole-number form of the 60 % rule: with a widest run of 20, a run of 12 stays and one
        // of 11 is dropped.
        if (10 * (run.to - run.from) < 6 * widest) continue;
        const std::size_t x = (run.from + run.to) / 2;
        // Start values that leave first above last when the middle column lacks the colour, so
        // such a run adds no height.
        std::size_t first = pixels.height, last = 0;
        for (std::size_t y = 0; y < pixels.height; ++y) {
            if (!near_colour(pixels, x, y, colour, 0)) continue;
            first = std::min(first, y);
            last = y;
        }
        if (first <= last) heights.push_back(static_cast<double>(last - first + 1));
    }
    return heights;
}

}  // namespace chart_stand_in_test
