// Pictures turned into pixel maps the rasteriser draws: decoding (raster
// codecs and metafiles) under size limits, the image adjustments of a
// picture fill, premultiplication, resolution from the file header, the
// frames of animated GIFs, and the process-wide cache those results live in.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "image/decode.h"
#include "model/ids.h"
#include "model/style.h"
#include "render/pixmap.h"

namespace sheetloom_render::images {

using RgbaImage = sheetloom_image::Image;

// The most encoded bytes one picture may have, and the most the decoded
// pixel maps of the cache hold together. Decoded pictures themselves are
// held to `sheetloom_image::kMaxPixels`.
inline constexpr std::uint64_t kMaxPictureBytes = 536'870'912;
// The longest side a pixel map may have when it reaches the canvas. The
// canvas takes images of up to 32,767 pixels a side, but one of exactly
// 32,767 drawn scaled comes out blank (its sample area overflows 16.16
// fixed point), so maps stop one pixel short of that.
inline constexpr std::uint32_t kMaxDrawnSide = 32'766;

// The picture decoded (a GIF's first frame) or, for a metafile, drawn so
// that its longer side is about `target` pixels. None when the bytes are no
// picture we read or the picture exceeds the limits.
std::optional<RgbaImage> decode_at(std::span<const std::uint8_t> bytes, std::uint32_t target);

// Applies the fill's adjustments to every pixel, in place.
void apply_adjust(RgbaImage& image, const sheetloom_model::style::PictureAdjust& adjust);

// A hash of everything `apply_adjust` reads: equal adjustments, equal keys.
std::uint64_t adjust_key(const sheetloom_model::style::PictureAdjust& adjust);

// The image premultiplied; none when a side is 0 or 65,536 or more, or the
// pixels do not fill the sides. The second form takes the image's buffer
// over instead of copying it.
PixmapPtr pixmap(const RgbaImage& image);
PixmapPtr pixmap(RgbaImage&& image);

// The resolution the header states: a PNG's pHYs in pixels per metre or a
// JPEG's JFIF density, as (x, y) dots per inch.
std::optional<std::pair<double, double>> dpi(std::span<const std::uint8_t> bytes);

// `image` resampled to width × height (each at least 1) with a separable
// triangle filter, colours weighted by their alpha.
RgbaImage resize(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// The frames of an animated GIF and, for each, the time it ends: frame i
// shows until ends[i] seconds, the sum of the delays of frames 0..i.
struct Anim {
  std::vector<PixmapPtr> frames;
  std::vector<double> ends;
};
using AnimPtr = std::shared_ptr<const Anim>;

// The composed frames of an animated GIF, adjusted and premultiplied, at
// most 1024 pixels a side; none for anything but a GIF of two or more
// readable frames. Cached by media buffer and adjustments.
AnimPtr anim(const sheetloom_model::SharedBytes& bytes, const sheetloom_model::style::PictureAdjust& adjust);

// The frame showing at `time` seconds, looping: 0 when the time is not
// finite or the animation has no length.
std::size_t frame_at(const Anim& animation, double time);

// The picture cache of the process: decoded pixel maps by media buffer,
// size level and adjustments; media that failed to decode; and animations.
// Every method takes the lock for its own work only, so no decoding ever
// happens under it. Entries keep their media buffers alive, so a buffer's
// address cannot be reused while it is a key here.
class Cache {
 public:
  struct Limits {
    std::uint64_t decoded_bytes = kMaxPictureBytes;
    std::size_t failed_entries = 256;
    std::uint64_t failed_bytes = 67'108'864;
    std::size_t animation_entries = 64;
    std::uint64_t animation_bytes = 201'326'592;
  };

  Cache() = default;
  explicit Cache(const Limits& limits) : limits_(limits) {}

  // The map decoded for (media, level, key), stamped as just used; null on
  // a miss.
  PixmapPtr find(const sheetloom_model::SharedBytes& media, std::uint32_t level, std::uint64_t key);
  // Stores a decoded map, replacing one of the same key, then drops the
  // least recently used maps while their pixels exceed the limit (the
  // newest always stays).
  void insert(const sheetloom_model::SharedBytes& media, std::uint32_t level, std::uint64_t key, PixmapPtr map);

  // Whether this very buffer is remembered as undecodable.
  bool failed(const sheetloom_model::SharedBytes& media);
  // Remembers an undecodable buffer, forgetting the oldest ones beyond 256
  // entries or 64 MiB; a buffer over 64 MiB is not remembered.
  void remember_failed(const sheetloom_model::SharedBytes& media);

  // The stored outcome of an animation request: none when never asked,
  // else the animation or null for a picture found not to be animated.
  std::optional<AnimPtr> animation(const sheetloom_model::SharedBytes& media, std::uint64_t key);
  // Stores an outcome; the whole table is emptied first when it holds 64
  // entries or the frames would exceed 192 MiB.
  void store_animation(const sheetloom_model::SharedBytes& media, std::uint64_t key, AnimPtr animation);

  // What the cache holds, for the log and for checks.
  struct Counts {
    std::size_t decoded = 0;
    std::uint64_t decoded_bytes = 0;
    // The most the decoded maps ever held at once (after eviction).
    std::uint64_t decoded_high_water = 0;
    std::size_t failed = 0;
    std::uint64_t failed_bytes = 0;
    std::size_t animations = 0;
  };
  Counts counts();

 private:
  using Identity = const void*;
  using Key = std::tuple<Identity, std::uint32_t, std::uint64_t>;
  struct Entry {
    sheetloom_model::SharedBytes media;
    PixmapPtr map;
    std::uint64_t stamp = 0;
  };
  struct Animation {
    sheetloom_model::SharedBytes media;
    AnimPtr animation;
  };

  void evict_decoded();

  Limits limits_;
  std::mutex mutex_;
  std::map<Key, Entry> decoded_;
  std::uint64_t decoded_bytes_ = 0;
  std::uint64_t decoded_high_water_ = 0;
  std::uint64_t clock_ = 0;
  std::map<Identity, sheetloom_model::SharedBytes> failed_;
  std::deque<Identity> failed_order_;
  std::uint64_t failed_bytes_ = 0;
  std::map<std::pair<Identity, std::uint64_t>, Animation> animations_;
};

// The one cache every render of the process shares.
extern Cache CACHE;

}  // namespace sheetloom_render::images
