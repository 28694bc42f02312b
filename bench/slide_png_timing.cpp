// The reference side of bench/deck_editor_timing.sh: one slide of a deck
// drawn by slide_render::png, as the deck editor's render_slide draws it,
// with nothing around it. The deck is loaded and a picture of slide 1 at
// half the width is drawn first, neither timed, so that the timed picture
// pays for drawing and encoding alone, as it does in a Hub that has the
// deck loaded already.
//
//   slide_png_timing DECK.pptx INDEX WIDTH
//
// Prints the milliseconds the picture took and its size in bytes; exits 1
// when the deck does not load or the slide gives no picture.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "slide_render/slide_render.h"

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "slide_png_timing: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: slide_png_timing DECK.pptx INDEX WIDTH");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return fail(std::string("cannot read ") + argv[1]);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::uint64_t index = std::strtoull(argv[2], nullptr, 10);
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));

    auto deck = slide_render::load(bytes);
    if (!deck.ok()) return fail(deck.error());
    if (index >= (*deck)->slides.size()) return fail("the deck has no slide " + std::to_string(index));
    // A different width, so the timed picture is not in the cache.
    if (auto warm = slide_render::png((*deck)->revision, 0, width / 2); !warm.ok()) return fail(warm.error());

    const auto started = std::chrono::steady_clock::now();
    auto picture = slide_render::png((*deck)->revision, index, width);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    if (!picture.ok()) return fail(picture.error());
    std::printf("%.3f %zu\n", took.count(), (*picture)->size());
    return 0;
}
