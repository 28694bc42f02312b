// Small decks for the file head's tests and benchmark: a labelled text box
// per slide and, where asked, a chart picture carrying its chart in the PNG,
// or a plain picture.
#pragma once

#include "core/json.h"
#include "pptx_file/package.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace head_test {

using core::Json;

// Slide ids of the decks built here: 256, 257, ...; pictures are shape 3.
inline constexpr std::uint32_t kFirstSlideId = 256;
inline constexpr std::uint32_t kPictureId = 3;

// What a picture of a test deck carries.
enum class PictureKind { none, chart_png, plain_png };

// A deck of `slides` slides, each with a text box "Label" (id 2) reading
// "slide {n}"; the slides listed in `pictures` also hold a picture (id 3,
// 320 x 180 px at 96, 96 px) of the given kind: "Chart {n}" carrying the
// sample chart, or a plain "Chart {n}.png".
pptx_file::Package test_deck(std::size_t slides, const std::vector<std::pair<std::size_t, PictureKind>>& pictures);

// The chart the chart pictures carry (title "Revenue", 640 x 360), and a
// chart PNG of it.
Json sample_chart();
std::string sample_chart_png();

}  // namespace head_test
