// The frames of a GIF composed one after another on its logical screen, as
// a viewer shows them: each frame drawn over what the previous one left,
// after that one's disposal (kept, cleared to transparent, or restored).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "image/decode.h"

namespace sheetloom_render::gif {

// Screens larger than this are refused before anything is allocated.
inline constexpr std::uint64_t kMaxScreenPixels = 16'777'216;

struct Frame {
  const sheetloom_image::Image* image = nullptr;  // the whole screen after the frame
  std::uint32_t delay_ms = 0;                     // as the file states it
};

class Frames {
 public:
  // None when the header is unreadable or the screen has a zero side or
  // more than kMaxScreenPixels pixels. The bytes must outlive the reader.
  static std::optional<Frames> open(std::span<const std::uint8_t> bytes);

  Frames(Frames&&) noexcept;
  Frames& operator=(Frames&&) noexcept;
  ~Frames();

  std::uint32_t width() const;
  std::uint32_t height() const;

  // The screen after the next frame, valid until the next call; none at the
  // end of the file or at the first broken frame.
  std::optional<Frame> next();

 private:
  struct State;
  explicit Frames(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace sheetloom_render::gif
