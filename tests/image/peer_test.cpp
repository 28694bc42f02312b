// Every format decodes to the pixels ImageMagick reads from the same file.
// ImageMagick writes each picture from a few sources (random colours with
// random, two-level or no alpha, and a smooth fractal for the lossy formats)
// and reports its own 8-bit RGBA reading; the decoder must agree within each
// case's tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/decode.h"
#include "scratch.h"

namespace image_test {

namespace img = sheetloom_image;

enum class Compare {
  Straight,       // channels as they are
  Premultiplied,  // colours scaled by alpha: libtiff hands them over so
};

struct PeerCase {
  const char* name;
  const char* source;   // noise, opaque, binary or smooth (see SetUp)
  const char* options;  // ImageMagick options and the output's coder prefix
  const char* file;     // the output's name
  img::Format format;
  int tolerance;
  Compare compare = Compare::Straight;
};

// The largest difference between two RGBA readings. The colour of a pixel
// that both call fully transparent does not count.
int worst_difference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want, Compare compare) {
  int worst = 0;
  for (std::size_t i = 0; i + 3 < want.size(); i += 4) {
    worst = std::max(worst, std::abs(got[i + 3] - want[i + 3]));
    if (got[i + 3] == 0 && want[i + 3] == 0) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      int g = got[i + c], w = want[i + c];
      if (compare == Compare::Premultiplied) {
        g = (g * got[i + 3] + 127) / 255;
        w = (w * want[i + 3] + 127) / 255;
      }
      worst = std::max(worst, std::abs(g - w));
    }
  }
  return worst;
}

class ImageMagickPictures : public Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    if (IsSkipped()) return;
    noise("noise", 13, 7, {}, 29);
    noise("opaque", 13, 7, {255}, 31);
    noise("binary", 13, 7, {0, 255, 255}, 37);
    noise("binary2", 13, 7, {0, 255}, 41);
    ASSERT_TRUE(convert("-seed 7 -size 40x30 plasma:fractal '" + (dir_ / "smooth.png").string() + "'"));
    ASSERT_TRUE(convert("'" + (dir_ / "smooth.png").string() + "' \\( -size 40x30 gradient:white-black \\) -alpha off "
                        "-compose CopyOpacity -composite PNG32:'" + (dir_ / "smooth_alpha.png").string() + "'"));
  }

  std::string source(const std::string& name) {
    for (const char* ext : {".pam", ".png"}) {
      const auto p = dir_ / (name + ext);
      if (std::filesystem::exists(p)) return "'" + p.string() + "'";
    }
    return name;  // a second source named inside the options
  }
};

TEST_F(ImageMagickPictures, DecodeToImageMagicksPixels) {
  using F = img::Format;
  const PeerCase cases[] = {
      {"png rgba", "noise", "PNG32:", "a.png", F::Png, 0},
      {"png 16-bit rgba", "noise", "-depth 16 PNG64:", "b.png", F::Png, 0},
      {"png palette with transparency", "binary", "-colors 12 PNG8:", "c.png", F::Png, 0},
      {"png grey", "opaque", "-type Grayscale -depth 8 PNG:", "d.png", F::Png, 0},
      {"png grey 16-bit", "smooth", "-type Grayscale -depth 16 PNG:", "d16.png", F::Png, 1},
      {"png 16-bit without a gamma chunk", "smooth", "-depth 16 -define png:exclude-chunks=gAMA,cHRM,sRGB,bKGD PNG48:",
       "d48.png", F::Png, 1},
      {"jpeg 4:2:0", "smooth", "-quality 85 -sampling-factor 2x2 JPEG:", "e.jpg", F::Jpeg, 0},
      {"jpeg 4:4:4, odd size", "opaque", "-alpha off -quality 95 -sampling-factor 1x1 JPEG:", "f.jpg", F::Jpeg, 0},
      {"jpeg grey", "smooth", "-type Grayscale JPEG:", "g.jpg", F::Jpeg, 0},
      {"jpeg progressive", "smooth", "-interlace JPEG JPEG:", "h.jpg", F::Jpeg, 0},
      {"jpeg cmyk", "smooth", "-colorspace CMYK JPEG:", "i.jpg", F::Jpeg, 0},
      {"gif with transparency", "binary", "-colors 16 GIF:", "j.gif", F::Gif, 0},
      {"gif interlaced", "opaque", "-colors 32 -interlace GIF GIF:", "k.gif", F::Gif, 0},
      {"tiff little-endian", "opaque", "-alpha off -endian LSB -compress none TIFF:", "l.tif", F::Tiff, 0},
      {"tiff big-endian lzw", "opaque", "-alpha off -endian MSB -compress lzw TIFF:", "m.tif", F::Tiff, 0},
      {"tiff alpha deflate", "noise", "-endian MSB -compress zip TIFF:", "n.tif", F::Tiff, 0, Compare::Premultiplied},
      {"tiff 16-bit", "opaque", "-alpha off -depth 16 -endian LSB TIFF:", "o.tif", F::Tiff, 0},
      {"tiff grey", "smooth", "-type Grayscale -depth 8 TIFF:", "p.tif", F::Tiff, 0},
      {"tiff grey 16-bit", "smooth", "-type Grayscale -depth 16 TIFF:", "p16.tif", F::Tiff, 1},
      {"tiff palette", "opaque", "-alpha off -type Palette TIFF:", "q.tif", F::Tiff, 0},
      {"webp lossless with alpha", "noise", "-define webp:lossless=true WEBP:", "r.webp", F::Webp, 0},
      {"webp lossy with alpha", "smooth_alpha", "-quality 80 -define webp:alpha-quality=100 WEBP:", "s.webp", F::Webp,
       0},
      {"webp lossy", "smooth", "-quality 60 WEBP:", "t.webp", F::Webp, 0},
      {"bmp 24-bit", "opaque", "-alpha off -compress none BMP3:", "u.bmp", F::Bmp, 0},
      {"bmp 32-bit with alpha", "noise", "-define bmp3:alpha=true -compress none BMP3:", "v.bmp", F::Bmp, 0},
      {"bmp ARGB8888", "noise", "-define bmp:subtype=ARGB8888 -compress none BMP:", "w.bmp", F::Bmp, 0},
      {"bmp 8-bit palette", "opaque", "-alpha off -colors 200 -type palette -compress none BMP3:", "x.bmp", F::Bmp, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = (dir_ / c.file).string();
    ASSERT_TRUE(convert(source(c.source) + " " + c.options + "'" + out + "'"));
    const auto bytes = slurp(out);
    const auto want = rgba_of(out);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(img::guess(bytes), c.format);

    auto decoded = img::decode(bytes, {});
    ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
    const img::Image& got = decoded.value();
    auto header = img::size(bytes);
    ASSERT_TRUE(header.ok()) << header.failure().message;
    EXPECT_EQ(header.value(), (img::Size{got.width, got.height}));
    ASSERT_EQ(got.rgba.size(), want.size());
    const int worst = worst_difference(got.rgba, want, c.compare);
    RecordProperty(c.name, worst);  // in the XML report, to see how close each format comes
    EXPECT_LE(worst, c.tolerance);
  }
}

// A GIF of several frames gives its first frame alone.
TEST_F(ImageMagickPictures, AnimatedGifGivesItsFirstFrame) {
  const std::string out = (dir_ / "anim.gif").string();
  ASSERT_TRUE(convert(source("binary") + " " + source("binary2") + " " + source("opaque") +
                      " -colors 16 -loop 0 '" + out + "'"));
  const auto bytes = slurp(out);
  const auto first = rgba_of(out + "[0]");
  const auto second = rgba_of(out + "[1]");
  ASSERT_EQ(first.size(), 13u * 7 * 4);
  ASSERT_NE(first, second);
  auto decoded = img::decode(bytes, {});
  ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
  EXPECT_EQ(worst_difference(decoded.value().rgba, first, Compare::Straight), 0);
}

// A first frame smaller than the logical screen lands at its offset on a
// transparent canvas of the screen's size.
TEST_F(ImageMagickPictures, GifFrameSitsOnATransparentScreen) {
  const std::string out = (dir_ / "offset.gif").string();
  ASSERT_TRUE(convert("-size 4x3 xc:'#FF0000' -fill '#0000FF' -draw 'point 1,1' -set page 10x8+5+2 '" + out + "'"));
  auto decoded = img::decode(slurp(out), {});
  ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
  const img::Image& got = decoded.value();
  ASSERT_EQ(got.width, 10u);
  ASSERT_EQ(got.height, 8u);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) {
      const std::uint8_t* px = got.rgba.data() + (std::size_t{y} * 10 + x) * 4;
      const bool inside = x >= 5 && x < 9 && y >= 2 && y < 5;
      const bool blue = x == 6 && y == 3;
      const std::vector<std::uint8_t> want = !inside ? std::vector<std::uint8_t>{0, 0, 0, 0}
                                             : blue  ? std::vector<std::uint8_t>{0, 0, 255, 255}
                                                     : std::vector<std::uint8_t>{255, 0, 0, 255};
      EXPECT_EQ(std::vector<std::uint8_t>(px, px + 4), want) << x << "," << y;
    }
  }
}

}  // namespace image_test
