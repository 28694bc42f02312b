// The picture cache's bookkeeping and eviction, and animated GIFs: frame
// timing, the frame shown at a time, and the frame and byte limits.
#include <gtest/gtest.h>

#include <string>

#include "picture_fixtures.h"
#include "render/images.h"
#include "render/log.h"

namespace images_cache_test {

using namespace picture_test;
namespace images = sheetloom_render::images;
using images::Cache;

// A map that declares its sides: the cache counts width × height × 4 and
// never reads the pixels, so large budgets are checked without the memory.
sheetloom_render::PixmapPtr declared(std::uint32_t width, std::uint32_t height) {
  auto map = std::make_shared<sheetloom_render::Pixmap>();
  map->width = width;
  map->height = height;
  return map;
}

// Each call makes a separate buffer, so two calls give equal bytes with different identities. The
// tests below depend on that difference.
model::SharedBytes media(std::size_t size = 4, std::uint8_t fill = 7) {
  return model::SharedBytes(std::vector<std::uint8_t>(size, fill));
}

constexpr std::uint64_t kMiB = 1 << 20;

TEST(PictureCache, drops_least_recently_used_maps_beyond_512_mib) {
  Cache cache;
  const auto a = media(), b = media(), c = media();
  cache.insert(a, 8, 1, declared(8192, 8192));  // 256 MiB
  cache.insert(b, 8, 1, declared(8192, 8192));
  EXPECT_EQ(cache.counts().decoded_bytes, 512 * kMiB);  // at the limit, not over it
  // Finding a map counts as using it. Without this lookup a would be the oldest and would be
  // dropped in place of b.
  ASSERT_TRUE(cache.find(a, 8, 1));                      // a is now newer than b
  // Four bytes are enough to pass the limit, and dropping b alone brings the total back under it.
  cache.insert(c, 8, 1, declared(1, 1));
  EXPECT_TRUE(cache.find(a, 8, 1));
  EXPECT_FALSE(cache.find(b, 8, 1));
  EXPECT_TRUE(cache.find(c, 8, 1));
  EXPECT_EQ(cache.counts().decoded, 2u);
  EXPECT_EQ(cache.counts().decoded_bytes, 256 * kMiB + 4);
  EXPECT_EQ(cache.counts().decoded_high_water, 512 * kMiB);  // the most held after eviction
}

TEST(PictureCache, keeps_the_newest_map_even_over_the_limit) {
  Cache cache;
  const auto big = media(), small = media();
  cache.insert(big, 15, 0, declared(16384, 16384));  // 1 GiB alone
  // Dropping a map as soon as it is inserted would make its picture decode again at every use, so
  // the newest is exempt from the limit.
  EXPECT_TRUE(cache.find(big, 15, 0));
  // The small map is now the newest, so the big one loses its exemption and goes, leaving 2 × 2 ×
  // 4 = 16 bytes.
  cache.insert(small, 4, 0, declared(2, 2));
  EXPECT_FALSE(cache.find(big, 15, 0));
  EXPECT_EQ(cache.counts().decoded, 1u);
  EXPECT_EQ(cache.counts().decoded_bytes, 16u);
  EXPECT_EQ(cache.counts().decoded_high_water, 1024 * kMiB);  // the newest stays, so it counts
}

TEST(PictureCache, keys_on_buffer_level_and_adjustments_and_replaces_equal_keys) {
  Cache cache;
  const auto a = media();
  const auto same_bytes = media();
  cache.insert(a, 8, 1, declared(10, 10));
  EXPECT_FALSE(cache.find(same_bytes, 8, 1));  // equal bytes, another buffer
  EXPECT_FALSE(cache.find(a, 9, 1));
  EXPECT_FALSE(cache.find(a, 8, 2));
  // Inserting under an equal key must take the old map's 400 bytes off the total before adding 20
  // × 10 × 4 = 800; otherwise the count would read 1,200 and drift at every replacement.
  cache.insert(a, 8, 1, declared(20, 10));
  EXPECT_EQ(cache.find(a, 8, 1)->width, 20u);
  EXPECT_EQ(cache.counts().decoded_bytes, 800u);
}

TEST(PictureCache, forgets_the_oldest_failures_past_256_entries) {
  Cache cache;
  std::vector<model::SharedBytes> bad;
  // The list keeps all 257 buffers alive, so no later one can reuse the memory, and with it the
  // identity, of an earlier one. That is one more than the cache remembers.
  for (int i = 0; i < 257; ++i) bad.push_back(media(10));
  for (const auto& m : bad) cache.remember_failed(m);
  EXPECT_EQ(cache.counts().failed, 256u);
  EXPECT_FALSE(cache.failed(bad[0]));
  EXPECT_TRUE(cache.failed(bad[1]));
  EXPECT_TRUE(cache.failed(bad[256]));
  EXPECT_FALSE(cache.failed(media(10)));  // same bytes, not the same buffer
  EXPECT_EQ(cache.counts().failed_bytes, 2560u);
}

TEST(PictureCache, forgets_failures_past_64_mib_and_never_keeps_a_larger_one) {
  Cache cache;
  const std::vector<model::SharedBytes> bad = {media(20 * kMiB), media(20 * kMiB), media(20 * kMiB),
                                               media(20 * kMiB)};
  // The fourth failure would make 80 MiB, over the limit of 64, so the oldest goes and 60 MiB
  // remain.
  for (const auto& m : bad) cache.remember_failed(m);
  EXPECT_FALSE(cache.failed(bad[0]));
  EXPECT_TRUE(cache.failed(bad[3]));
  EXPECT_EQ(cache.counts().failed_bytes, 60 * kMiB);
  // One byte over the limit by itself. It is turned away before anything is dropped for it, so the
  // three failures already held stay.
  const auto huge = media(64 * kMiB + 1);
  cache.remember_failed(huge);
  EXPECT_FALSE(cache.failed(huge));
  EXPECT_EQ(cache.counts().failed, 3u);
}

// The end times add up at 0.1 seconds a frame. The frames declare only their sides, which is all
// the byte count needs.
images::AnimPtr declared_anim(int frames, std::uint32_t side) {
  auto anim = std::make_shared<images::Anim>();
  for (int i = 0; i < frames; ++i) {
    anim->frames.push_back(declared(side, side));
    anim->ends.push_back(0.1 * (i + 1));
  }
  return anim;
}

TEST(PictureCache, empties_animations_at_64_entries_or_192_mib) {
  Cache cache;
  std::vector<model::SharedBytes> gifs;
  for (int i = 0; i < 65; ++i) gifs.push_back(media());
  // A null animation records that a picture was asked about and does not move. It holds no frames
  // but still takes one of the 64 entries.
  for (int i = 0; i < 64; ++i) cache.store_animation(gifs[i], 0, nullptr);
  EXPECT_EQ(cache.counts().animations, 64u);
  // The answer has two levels: an empty outer value means the picture was never asked about, and a
  // null inside it means it is known to be still. The outer one is therefore asserted before it is
  // read through.
  ASSERT_TRUE(cache.animation(gifs[0], 0));     // stored as "not animated"
  EXPECT_FALSE(*cache.animation(gifs[0], 0));
  EXPECT_FALSE(cache.animation(gifs[0], 1));    // another adjustment: never asked
  // Unlike decoded maps, which leave one by one, animations are all cleared when a new one does
  // not fit, and only the new one remains.
  cache.store_animation(gifs[64], 0, nullptr);
  EXPECT_EQ(cache.counts().animations, 1u);
  EXPECT_FALSE(cache.animation(gifs[0], 0));

  Cache frames;
  // One frame of 4096 × 4096 takes 64 MiB, so two make 128.
  frames.store_animation(gifs[0], 0, declared_anim(2, 4096));  // 128 MiB
  frames.store_animation(gifs[1], 0, declared_anim(1, 4096));  // 192 MiB in all: kept
  EXPECT_EQ(frames.counts().animations, 2u);
  // The total stood exactly at the limit, so even a frame of four bytes clears the others.
  frames.store_animation(gifs[2], 0, declared_anim(1, 1));
  EXPECT_EQ(frames.counts().animations, 1u);
  EXPECT_TRUE(*frames.animation(gifs[2], 0));
}

TEST(PictureAnimation, short_delays_play_at_100_ms_and_time_picks_the_frame) {
  // Three 8 × 8 frames written with a delay of 0.
  const auto animation = images::anim(model::SharedBytes(read_file(fixture("anim3.gif"))), {});
  ASSERT_TRUE(animation);
  ASSERT_EQ(animation->frames.size(), 3u);
  // The end times are running sums in floating point, and 0.1 added three times gives this last
  // value, not 0.3. The comparison is exact.
  EXPECT_EQ(animation->ends, (std::vector<double>{0.1, 0.2, 0.30000000000000004}));
  struct Case {
    double time;
    std::size_t frame;
  };
  // A time equal to a frame's end already belongs to the next frame. The animation repeats every
  // 0.3 seconds, so 1.15 is 0.25 into its fourth round and shows the last frame. Negative and
  // non-finite times show the first.
  for (const Case c : {Case{0, 0}, Case{0.05, 0}, Case{0.1, 1}, Case{0.25, 2}, Case{0.35, 0}, Case{1.15, 2},
                       Case{-4, 0}, Case{render_test::kNaN, 0}, Case{render_test::kInf, 0}}) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(images::frame_at(*animation, c.time), c.frame);
  }
  // The third frame is blue, premultiplied and opaque.
  EXPECT_EQ(std::vector<std::uint8_t>(animation->frames[2]->pixels.begin(), animation->frames[2]->pixels.begin() + 4),
            (std::vector<std::uint8_t>{0, 0, 255, 255}));
}

TEST(PictureAnimation, delays_of_10_ms_or_less_play_at_100_ms) {
  struct Case {
    std::uint16_t centiseconds;
    double seconds;
  };
  // One hundredth is raised to 0.1 seconds while two are kept as 0.02, which puts the border
  // between them. Doubling a floating-point number is exact, so the second end can be compared for
  // equality.
  for (const Case c : {Case{0, 0.1}, Case{1, 0.1}, Case{2, 0.02}, Case{7, 0.07}, Case{250, 2.5}}) {
    SCOPED_TRACE(c.centiseconds);
    const auto animation = images::anim(model::SharedBytes(gif_of(2, 2, 2, c.centiseconds)), {});
    ASSERT_TRUE(animation);
    EXPECT_EQ(animation->ends, (std::vector<double>{c.seconds, c.seconds * 2}));
  }
}

TEST(PictureAnimation, still_pictures_and_broken_second_frames_are_not_animations) {
  const std::vector<std::uint8_t> whole = read_file(fixture("anim3.gif"));
  // Cut in the middle of the second frame's image data.
  const std::vector<std::uint8_t> broken(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 2 / 3));
  for (const auto& bytes : {read_file(fixture("alpha.gif")), broken, read_file(fixture("alpha.png")),
                            std::vector<std::uint8_t>{'G', 'I', 'F'}}) {
    const model::SharedBytes shared(bytes);
    EXPECT_FALSE(images::anim(shared, {}));
    EXPECT_FALSE(images::anim(shared, {}));  // and again, from the cache
  }
  // Screens over 16,777,216 pixels are refused before anything is drawn.
  EXPECT_FALSE(images::anim(model::SharedBytes(gif_of(4097, 4096, 2, 10)), {}));
  // 65,535 × 257 is 16,842,495 pixels: the product is what counts, even when one side is short.
  EXPECT_FALSE(images::anim(model::SharedBytes(gif_of(65'535, 257, 2, 10)), {}));
}

// Collects the rasteriser's log while alive.
struct LogCapture {
  std::vector<std::string> lines;
  sheetloom_render::log::Sink previous;
  LogCapture() {
    // The sink holds a pointer to this object, so the object must stay where it was made for as
    // long as the sink is set.
    previous = sheetloom_render::log::set_sink(
        [this](sheetloom_render::log::Level, std::string_view, std::string_view text) { lines.emplace_back(text); });
  }
  // Putting the former sink back stops later messages from reaching a list that no longer exists.
  ~LogCapture() { sheetloom_render::log::set_sink(previous); }
};

TEST(PictureAnimation, keeps_the_frames_that_fit_and_says_so) {
  struct Case {
    std::uint16_t side;
    std::size_t frames;
    std::size_t kept;
  };
  // 1,000 frames at most; 64 MiB of frames at most (16 of 1024 × 1024).
  for (const Case c : {Case{1, 1001, 1000}, Case{1, 1000, 1000}, Case{1024, 17, 16}}) {
    SCOPED_TRACE(c.frames);
    // A fresh capture for each case keeps one case's message from being counted in the next.
    LogCapture log;
    const auto animation = images::anim(model::SharedBytes(gif_of(c.side, c.side, c.frames, 5)), {});
    ASSERT_TRUE(animation);
    // Tiny frames reach only the limit on their number. Frames of 1024 × 1024 take 4 MiB each, so
    // 64 MiB holds 16 and the seventeenth is left out.
    EXPECT_EQ(animation->frames.size(), c.kept);
    EXPECT_EQ(animation->frames[0]->width, std::min<std::uint32_t>(c.side, 1024));
    // Dropping frames must give exactly one message, however many were dropped, and an animation
    // that just fits must give none.
    if (c.kept < c.frames) {
      EXPECT_EQ(log.lines, (std::vector<std::string>{"animated GIF: keeping its first " + std::to_string(c.kept) +
                                                     " frames"}));
    } else {
      EXPECT_TRUE(log.lines.empty());
    }
  }
}

}  // namespace images_cache_test
