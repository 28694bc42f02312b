// Decoding, frame timing, frame composition and resolution checked against
// ImageMagick reading the same files (which it wrote).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "picture_fixtures.h"
#include "render/gif_frames.h"
#include "render/images.h"
#include "support/peers.h"

namespace images_peer_test {

using namespace picture_test;
namespace images = sheetloom_render::images;

class ImageMagickPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    HUB_NEED("convert");
  }
};

// ImageMagick's straight RGBA of a file (every frame, for a GIF with
// -coalesce).
std::string peer_rgba(const std::string& file, const std::string& options = "") {
  return run("convert '" + fixture(file) + "' " + options + " -depth 8 rgba:- 2>/dev/null");
}

struct Decoded {
  const char* file;
  int tolerance;
  bool premultiplied;  // compared as they reach the canvas
};

int premultiplied(int channel, int alpha) { return (channel * alpha + 127) / 255; }

TEST_F(ImageMagickPeer, decodes_each_format_to_the_pixels_imagemagick_reads) {
  // One picture with soft and hard transparency, written by ImageMagick in
  // every format; JPEG (no alpha, lossy) may differ by rounding in the IDCT.
  // TIFF's unassociated alpha comes through libtiff's premultiplied RGBA
  // reader, so faint pixels lose colour precision: it is exact once
  // premultiplied, as the canvas gets it.
  for (const Decoded c : {Decoded{"alpha.png", 0, false}, Decoded{"alpha.tif", 1, true},
                          Decoded{"alpha.bmp", 0, false}, Decoded{"alpha.gif", 0, false},
                          Decoded{"alpha.webp", 0, false}, Decoded{"photo.jpg", 3, false}}) {
    SCOPED_TRACE(c.file);
    const auto image = images::decode_at(read_file(fixture(c.file)), 64);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 24u);
    ASSERT_EQ(image->height, 16u);
    const std::string peer = peer_rgba(c.file);
    ASSERT_EQ(peer.size(), image->rgba.size());
    int worst = 0, transparent = 0, partial = 0;
    for (std::size_t i = 0; i < peer.size(); i += 4) {
      const int alpha = std::uint8_t(peer[i + 3]);
      worst = std::max(worst, std::abs(alpha - image->rgba[i + 3]));
      transparent += alpha == 0;
      partial += alpha > 0 && alpha < 255;
      // A fully transparent pixel has no colour to compare.
      if (alpha == 0) continue;
      for (int ch = 0; ch < 3; ++ch) {
        const int theirs = std::uint8_t(peer[i + ch]), ours = image->rgba[i + ch];
        const int diff = c.premultiplied ? premultiplied(theirs, alpha) - premultiplied(ours, alpha) : theirs - ours;
        worst = std::max(worst, std::abs(diff));
      }
    }
    EXPECT_LE(worst, c.tolerance);
    // The fixture has clear pixels, and soft edges where the format keeps them.
    const std::string file = c.file;
    if (file != "photo.jpg") {
      EXPECT_GT(transparent, 0);
    }
    if (file != "photo.jpg" && file != "alpha.gif") {
      EXPECT_GT(partial, 0);
    }
  }
}

void expect_frames_like_imagemagick(const char* file, std::size_t count) {
  const auto bytes = read_file(fixture(file));
  auto frames = sheetloom_render::gif::Frames::open(bytes);
  ASSERT_TRUE(frames);
  const std::string peer = peer_rgba(file, "-coalesce");
  const std::size_t frame_bytes = std::size_t{frames->width()} * frames->height() * 4;
  ASSERT_EQ(peer.size(), frame_bytes * count);
  std::size_t index = 0;
  while (const auto frame = frames->next()) {
    SCOPED_TRACE(index);
    ASSERT_LT(index, count);
    for (std::size_t i = 0; i < frame_bytes; i += 4) {
      const std::size_t at = index * frame_bytes + i;
      ASSERT_EQ(std::uint8_t(peer[at + 3]), frame->image->rgba[i + 3]) << "pixel " << i / 4;
      if (peer[at + 3] == 0) continue;
      for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(std::uint8_t(peer[at + ch]), frame->image->rgba[i + ch]);
    }
    ++index;
  }
  EXPECT_EQ(index, count);
}

TEST_F(ImageMagickPeer, composes_gif_frames_as_imagemagick_coalesces_them) {
  // Frames placed at offsets, with the three disposals (kept, restored to
  // the previous screen, cleared to the background); transparent frames
  // cleared after each; interlaced frames.
  struct Case {
    const char* file;
    std::size_t frames;
  };
  for (const Case c : {Case{"anim_compose.gif", 4}, Case{"anim_alpha.gif", 3}, Case{"anim_interlaced.gif", 3}}) {
    SCOPED_TRACE(c.file);
    expect_frames_like_imagemagick(c.file, c.frames);
  }
}

TEST_F(ImageMagickPeer, frame_times_follow_the_delays_imagemagick_reports) {
  const auto bytes = read_file(fixture("anim_compose.gif"));
  const auto animation =
      images::anim(model::SharedBytes(bytes), model::style::PictureAdjust{});
  ASSERT_TRUE(animation);
  // %T is each frame's delay in hundredths of a second.
  const std::string delays = run("identify -format '%T ' '" + fixture("anim_compose.gif") + "'");
  std::vector<double> ends;
  double end = 0;
  for (std::size_t at = 0, next; (next = delays.find(' ', at)) != std::string::npos; at = next + 1) {
    const double centiseconds = std::stod(delays.substr(at, next - at));
    end += centiseconds * 10 <= 10 ? 0.1 : centiseconds / 100;
    ends.push_back(end);
  }
  ASSERT_EQ(ends.size(), 4u);
  ASSERT_EQ(animation->ends.size(), ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) EXPECT_NEAR(animation->ends[i], ends[i], 1e-9) << i;
  EXPECT_NEAR(animation->ends.back(), 0.2 + 0.35 + 0.07 + 0.5, 1e-9);
}

TEST_F(ImageMagickPeer, resolution_matches_what_imagemagick_reads_in_dots_per_inch) {
  // pHYs (stored per metre) and JFIF in inches and in centimetres.
  for (const char* file : {"dpi300.png", "photo.jpg", "cm.jpg"}) {
    SCOPED_TRACE(file);
    const auto dpi = images::dpi(read_file(fixture(file)));
    ASSERT_TRUE(dpi);
    const std::string peer = run("identify -units PixelsPerInch -format '%x %y' '" + fixture(file) + "'");
    const double x = std::stod(peer), y = std::stod(peer.substr(peer.find(' ') + 1));
    EXPECT_EQ(dpi->first, std::round(x));
    EXPECT_EQ(dpi->second, std::round(y));
  }
}

}  // namespace images_peer_test
