// `slide-editor render`: a deck's slides drawn by the slide rasteriser and
// written as PNG files, the way a caller that only wants a picture of a
// slide at a pixel width draws them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace slide_editor {

inline constexpr std::uint32_t kDefaultRenderWidth = 960;
inline constexpr std::uint32_t kMinRenderWidth = 16;
inline constexpr std::uint32_t kMaxRenderWidth = 16000;

struct RenderRequest {
  std::string deck;
  std::optional<std::size_t> slide;  // counted from 1; every shown slide when absent
  std::uint32_t width = kDefaultRenderWidth;
  std::string out;  // folder, made when missing
};

// Writes `out`/slide-<n>.png for every shown slide (or for slide `slide`,
// hidden or not) and prints one JSON line per slide on standard output:
// {"slide": n, "hidden": bool, "png": file name or null, "width", "height"};
// a hidden slide left out has "png": null and no size. Each file appears
// whole or not at all. Gives the message of the first failure, or nothing.
std::optional<std::string> render_deck(const RenderRequest& request);

}  // namespace slide_editor
