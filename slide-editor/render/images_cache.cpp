/*
 * Keeps three stores behind one mutex: pixel maps, media marked as failed, and animations. Their
 * keys carry the address of the media's bytes, so a lookup also asks the stored media whether it
 * shares with the one given before it counts as a hit. They make room differently: pixel maps go
 * by least recent use, failures oldest first, and animations all at once.
 */
#include <algorithm>

#include "render/images.h"

namespace sheetloom_render::images {

using sheetloom_model::SharedBytes;

Cache CACHE;

namespace {

const void* identity(const SharedBytes& media) { return media.data(); }

std::uint64_t map_bytes(const PixmapPtr& map) {
  return map ? std::uint64_t{map->width} * map->height * 4 : 0;
}

std::uint64_t animation_bytes(const AnimPtr& animation) {
  std::uint64_t sum = 0;
  if (animation)
    for (const PixmapPtr& frame : animation->frames) sum += map_bytes(frame);
  return sum;
}

}  // namespace

PixmapPtr Cache::find(const SharedBytes& media, std::uint32_t level, std::uint64_t key) {
  const std::lock_guard lock(mutex_);
  ++clock_;
  const auto it = decoded_.find({identity(media), level, key});
  if (it == decoded_.end() || !it->second.media.shares_with(media)) return nullptr;
  // A hit renews the stamp, which keeps a map that is in use away from eviction.
  it->second.stamp = clock_;
  return it->second.map;
}

void Cache::insert(const SharedBytes& media, std::uint32_t level, std::uint64_t key, PixmapPtr map) {
  const std::uint64_t bytes = map_bytes(map);
  const std::lock_guard lock(mutex_);
  ++clock_;
  Entry& entry = decoded_[{identity(media), level, key}];
  // The map being replaced leaves the total first, or one key would count twice; the min keeps the
  // unsigned total from wrapping.
  decoded_bytes_ -= std::min(decoded_bytes_, map_bytes(entry.map));
  entry = Entry{media, std::move(map), clock_};
  decoded_bytes_ += bytes;
  evict_decoded();
  // Measured after eviction, so the mark leaves out the brief excess before it.
  decoded_high_water_ = std::max(decoded_high_water_, decoded_bytes_);
}

// The caller holds mutex_. The entry just inserted has the newest stamp and goes last; the size
// check keeps it even when it alone exceeds the limit.
void Cache::evict_decoded() {
  while (decoded_bytes_ > limits_.decoded_bytes && decoded_.size() > 1) {
    const auto oldest = std::min_element(decoded_.begin(), decoded_.end(), [](const auto& a, const auto& b) {
      return a.second.stamp < b.second.stamp;
    });
    decoded_bytes_ -= std::min(decoded_bytes_, map_bytes(oldest->second.map));
    decoded_.erase(oldest);
  }
}

bool Cache::failed(const SharedBytes& media) {
  const std::lock_guard lock(mutex_);
  const auto it = failed_.find(identity(media));
  return it != failed_.end() && it->second.shares_with(media);
}

void Cache::remember_failed(const SharedBytes& media) {
  const std::uint64_t length = media.size();
  // Larger than the whole budget: it would push out every other entry and still not fit.
  if (length > limits_.failed_bytes) return;
  const std::lock_guard lock(mutex_);
  if (failed_.contains(identity(media))) return;
  while ((failed_.size() >= limits_.failed_entries || failed_bytes_ + length > limits_.failed_bytes) &&
         !failed_order_.empty()) {
    const auto it = failed_.find(failed_order_.front());
    failed_order_.pop_front();
    if (it == failed_.end()) continue;
    failed_bytes_ -= std::min<std::uint64_t>(failed_bytes_, it->second.size());
    failed_.erase(it);
  }
  failed_.emplace(identity(media), media);
  failed_order_.push_back(identity(media));
  failed_bytes_ += length;
}

// An empty optional means nothing is stored, while a stored null is an answer too: it spares
// anim() composing the same bytes again.
std::optional<AnimPtr> Cache::animation(const SharedBytes& media, std::uint64_t key) {
  const std::lock_guard lock(mutex_);
  const auto it = animations_.find({identity(media), key});
  if (it == animations_.end() || !it->second.media.shares_with(media)) return std::nullopt;
  return it->second.animation;
}

void Cache::store_animation(const SharedBytes& media, std::uint64_t key, AnimPtr animation) {
  const std::uint64_t adding = animation_bytes(animation);
  const std::lock_guard lock(mutex_);
  std::uint64_t held = adding;
  for (const auto& [_, stored] : animations_) held += animation_bytes(stored.animation);
  if (!animations_.empty() && (animations_.size() >= limits_.animation_entries || held > limits_.animation_bytes))
    animations_.clear();
  animations_[{identity(media), key}] = Animation{media, std::move(animation)};
}

Cache::Counts Cache::counts() {
  const std::lock_guard lock(mutex_);
  return {decoded_.size(), decoded_bytes_, decoded_high_water_, failed_.size(), failed_bytes_, animations_.size()};
}

}  // namespace sheetloom_render::images
