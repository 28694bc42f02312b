#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/gif_frames.h"
#include "render/images.h"
#include "render/log.h"

namespace sheetloom_render::images {

namespace {

constexpr double kMaxFrameSide = 1024;
constexpr std::size_t kMaxFrames = 1000;
constexpr std::uint64_t kMaxFrameBytes = 67'108'864;

// Seconds a frame shows: delays of 10 ms or less are played at 100 ms, as
// browsers do, so a file that asks for "as fast as possible" stays watchable.
double seconds(std::uint32_t delay_ms) { return delay_ms <= 10 ? 0.1 : delay_ms / 1000.0; }

std::uint32_t scaled(double scale, std::uint32_t side) {
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(scale * side)));
}

// The composed frames of the GIF, or null when they are fewer than two or
// one does not become a pixel map.
AnimPtr compose(gif::Frames& frames, const sheetloom_model::style::PictureAdjust& adjust) {
  const double scale = std::min(kMaxFrameSide / std::max(frames.width(), frames.height()), 1.0);
  const std::uint32_t tw = scaled(scale, frames.width());
  const std::uint32_t th = scaled(scale, frames.height());
  const std::uint64_t frame_bytes = std::uint64_t{tw} * th * 4;
  auto result = std::make_shared<Anim>();
  double end = 0;
  while (const auto frame = frames.next()) {
    const std::size_t kept = result->frames.size();
    if (kept >= kMaxFrames || frame_bytes * (kept + 1) > kMaxFrameBytes) {
      log::info("animated GIF: keeping its first {} frames", kept);
      break;
    }
    RgbaImage image = resize(*frame->image, tw, th);
    apply_adjust(image, adjust);
    PixmapPtr map = pixmap(std::move(image));
    if (!map) return nullptr;
    result->frames.push_back(std::move(map));
    end += seconds(frame->delay_ms);
    result->ends.push_back(end);
  }
  if (result->frames.size() < 2) return nullptr;
  return result;
}

}  // namespace

AnimPtr anim(const sheetloom_model::SharedBytes& media, const sheetloom_model::style::PictureAdjust& adjust) {
  const std::span<const std::uint8_t> bytes = media.span();
  if (bytes.size() < 4 || std::memcmp(bytes.data(), "GIF8", 4) != 0) return nullptr;
  const std::uint64_t key = adjust_key(adjust);
  if (auto stored = CACHE.animation(media, key)) return *stored;
  auto frames = gif::Frames::open(bytes);
  if (!frames) return nullptr;
  AnimPtr result = compose(*frames, adjust);
  CACHE.store_animation(media, key, result);
  return result;
}

std::size_t frame_at(const Anim& animation, double time) {
  if (animation.ends.empty() || !std::isfinite(time) || !(animation.ends.back() > 0)) return 0;
  const double t = std::fmod(std::max(time, 0.0), animation.ends.back());
  const auto past = std::upper_bound(animation.ends.begin(), animation.ends.end(), t) - animation.ends.begin();
  return std::min<std::size_t>(static_cast<std::size_t>(past), animation.frames.size() - 1);
}

}  // namespace sheetloom_render::images
