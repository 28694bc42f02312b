// What an agent reads of a deck before it edits it: the slide size, the
// layouts, and per slide its layout, its shapes (ids, names, kinds, frames in
// pixels, text), which pictures are the Hub's charts and what they show, and
// plain-language warnings where the layout already looks wrong.
#pragma once

#include "core/json_fwd.h"
#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pptx_file {
class Package;
}

namespace pptx::inspect {

// What one inspection reads and lists at most: slides past either limit,
// in deck order, carry kNotListedText as their "error" instead of shapes.
inline constexpr std::size_t kMaxListedShapes = 100'000;
inline constexpr std::uint64_t kMaxMarkupBytes = std::uint64_t{64} << 20;
inline constexpr std::string_view kNotListedText =
    "not listed: one inspection lists at most {} shapes and reads at most {} MB of slide markup; ask for fewer "
    "slides with slides";

// The deck as one JSON object {"layouts", "slide_count", "slide_size_px",
// "slides"}, every object's keys in byte order. `file_id` is the deck's
// preview id, used only in chart references; `slides` lists the 1-based
// positions to describe (empty: all). Reads only. Fails with the message of
// the chart or slide list when either cannot be read; a slide that does not
// load, or comes after the limits above were reached, carries its "error"
// instead of shapes.
core::Result<core::Json> presentation(const pptx_file::Package& package, std::string_view file_id,
                                      std::span<const std::uint64_t> slides);

}  // namespace pptx::inspect
