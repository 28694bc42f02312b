// PNG bytes of rendered images: straight alpha, padding, failures, the
// bytes as our decoder, ImageMagick, libpng and pngcheck read them, and the
// same bytes whatever the number of threads that compress the strips, and
// whatever else the encoder's helper threads are doing.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "image/decode.h"
#include "render/log.h"
#include "render/png_encode.h"
#include "render/render.h"
#include "support/peers.h"

namespace {

namespace render = sheetloom_render;
using Pixel = std::array<std::uint8_t, 4>;

render::Image image_of(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) {
  render::Image image;
  image.width = w;
  image.height = h;
  image.pixels = std::move(pixels);
  return image;
}

std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& png) {
  auto decoded = sheetloom_image::decode(png, {});
  if (!decoded.ok()) {
    ADD_FAILURE() << decoded.failure().message;
    return {};
  }
  return decoded.value().rgba;
}

TEST(RenderPng, PremultipliedPixelsBecomeStraight) {
  struct Case {
    Pixel in, out;
  };
  const Case cases[] = {
      {{128, 64, 0, 128}, {255, 128, 0, 128}},  // (128·255 + 64) ÷ 128 = 255.5 → 255
      {{10, 10, 10, 255}, {10, 10, 10, 255}},   {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{200, 0, 0, 100}, {255, 0, 0, 100}},     // above the alpha: held to 255
      {{1, 2, 3, 1}, {255, 255, 255, 1}},       {{50, 25, 1, 100}, {128, 64, 3, 100}},
      {{7, 9, 11, 0}, {7, 9, 11, 0}},           // alpha 0 is left alone
  };
  for (const auto& c : cases) {
    const auto png = image_of(1, 1, {c.in.begin(), c.in.end()}).to_png();
    ASSERT_FALSE(png.empty());
    const auto back = decode(png);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ((Pixel{back[0], back[1], back[2], back[3]}), c.out)
        << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]) << "," << int(c.in[3]);
  }
}

TEST(RenderPng, ShortPixelsArePaddedWithTransparentBlack) {
  // Two whole pixels and two stray bytes of a 2 × 2 image.
  const auto png = image_of(2, 2, {10, 20, 30, 255, 100, 50, 0, 200, 9, 9}).to_png();
  const auto back = decode(png);
  ASSERT_EQ(back.size(), 16u);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 8),
            (std::vector<std::uint8_t>{10, 20, 30, 255, 128, 64, 0, 200}));
  // The stray bytes are no whole pixel: kept as they are, then zeros.
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 8, back.end()),
            (std::vector<std::uint8_t>{9, 9, 0, 0, 0, 0, 0, 0}));
}

struct Errors {
  Errors() {
    previous = render::log::set_sink([this](render::log::Level level, std::string_view, std::string_view text) {
      std::lock_guard lock(mutex);
      if (level == render::log::Level::error) texts.emplace_back(text);
    });
  }
  ~Errors() { render::log::set_sink(previous); }
  std::mutex mutex;
  std::vector<std::string> texts;
  render::log::Sink previous;
};

TEST(RenderPng, ImpossibleImagesGiveNoBytes) {
  Errors errors;
  // A byte count beyond 64 bits is no encoding attempt: nothing is logged.
  EXPECT_TRUE(image_of(4'000'000'000u, 4'000'000'000u, {}).to_png().empty());
  EXPECT_TRUE(errors.texts.empty());
  EXPECT_TRUE(image_of(0, 0, {}).to_png().empty());
  // A size far beyond what any PNG reader takes is refused before the
  // padding is allocated.
  EXPECT_TRUE(image_of(2'000'000, 1, {}).to_png().empty());
  ASSERT_EQ(errors.texts.size(), 2u);
  for (const auto& text : errors.texts) EXPECT_EQ(text.rfind("PNG encode: ", 0), 0u) << text;
}

// A translucent picture (written with its alpha, the pixels made straight)
// and an opaque one (written as RGB: flat areas whose filtered rows are long
// runs of zeros, noise, and a width that is no multiple of eight, over more
// rows than go to the compressor at once).
struct PngCase {
  const char* what;
  std::uint32_t width, height;
  std::vector<std::uint8_t> premultiplied, straight;
};

std::vector<PngCase> png_cases() {
  PngCase translucent{"translucent", 7, 5, {}, {}};
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      const std::uint8_t a = std::uint8_t(x * 40 + y * 3);
      const std::uint8_t c = std::uint8_t(a * y / 4);
      translucent.premultiplied.insert(translucent.premultiplied.end(), {c, std::uint8_t(a / 2), 0, a});
      const auto un = [&](std::uint8_t v) { return a == 0 ? v : sheetloom_image::unpremultiply(v, a); };
      translucent.straight.insert(translucent.straight.end(), {un(c), un(std::uint8_t(a / 2)), 0, a});
    }
  }
  PngCase opaque{"opaque", 301, 53, {}, {}};
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < opaque.height; ++y) {
    for (std::uint32_t x = 0; x < opaque.width; ++x) {
      noise = noise * 1103515245 + 12345;
      const bool noisy = x > 200 && y > 20;
      const std::uint8_t r = noisy ? std::uint8_t(noise >> 16) : std::uint8_t(x < 100 ? 250 : 30);
      const std::uint8_t g = noisy ? std::uint8_t(noise >> 8) : std::uint8_t(y < 30 ? 0 : 255);
      opaque.premultiplied.insert(opaque.premultiplied.end(), {r, g, 7, 255});
    }
  }
  opaque.straight = opaque.premultiplied;
  return {translucent, opaque};
}

// Our decoder (whose inflate checks the stream's Adler-32) and ImageMagick
// read the PNG as the same straight pixels.
TEST(RenderPng, DecodersReadTheSamePixels) {
  HUB_NEED("convert");
  for (const PngCase& c : png_cases()) {
    SCOPED_TRACE(c.what);
    const auto png = image_of(c.width, c.height, c.premultiplied).to_png();
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(decode(png), c.straight);
    const auto dir = std::filesystem::temp_directory_path() / ("render_png_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "peer.png";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    const std::string command = "convert '" + file.string() + "' -depth 8 rgba:-";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::uint8_t> read(c.straight.size() + 16);
    const std::size_t n = std::fread(read.data(), 1, read.size(), pipe);
    ::pclose(pipe);
    std::filesystem::remove_all(dir);
    read.resize(n);
    EXPECT_EQ(read, c.straight);
  }
}

// An opaque picture is written without alpha: colour type 2 in the header.
TEST(RenderPng, AnOpaquePictureIsWrittenAsRgb) {
  const auto opaque = image_of(2, 1, {1, 2, 3, 255, 4, 5, 6, 255}).to_png();
  const auto translucent = image_of(2, 1, {1, 2, 3, 255, 4, 5, 6, 254}).to_png();
  ASSERT_GT(opaque.size(), 26u);
  ASSERT_GT(translucent.size(), 26u);
  EXPECT_EQ(opaque[25], 2);
  EXPECT_EQ(translucent[25], 6);
}

// libpng's reader, which checks every chunk's CRC and the stream's Adler-32:
// the PNG as straight RGBA, or nothing when libpng refuses it.
std::vector<std::uint8_t> read_with_libpng(const std::vector<std::uint8_t>& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    ADD_FAILURE() << "libpng: " << image.message;
    return {};
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    ADD_FAILURE() << "libpng: " << image.message;
    png_image_free(&image);
    return {};
  }
  return rgba;
}

// A picture whose rows compress unevenly: flat bands (runs of zeros once
// filtered), a gradient and noise (literals), so that strips end inside
// every kind of data. Translucent pictures get alpha from 0 to 255, their
// colours premultiplied.
PngCase striped_picture(std::uint32_t width, std::uint32_t height, bool opaque) {
  PngCase c{opaque ? "opaque" : "translucent", width, height, {}, {}};
  c.premultiplied.reserve(std::size_t(width) * height * 4);
  std::uint32_t noise = width * 7919 + height;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245 + 12345;
      std::uint8_t r = 240, g = 240, b = 250;  // the flat band
      if ((y / 5) % 3 == 1) {
        r = std::uint8_t(x), g = std::uint8_t(y), b = std::uint8_t(x + y);
      } else if ((y / 5) % 3 == 2 && x % 11 < 7) {
        r = std::uint8_t(noise >> 24), g = std::uint8_t(noise >> 16), b = std::uint8_t(noise >> 8);
      }
      const std::uint8_t a = opaque ? 255 : std::uint8_t(noise >> 3);
      const auto pre = [&](std::uint8_t v) { return std::uint8_t((unsigned(v) * a + 127) / 255); };
      c.premultiplied.insert(c.premultiplied.end(), {pre(r), pre(g), pre(b), a});
      const auto un = [&](std::uint8_t v) { return a == 0 ? v : sheetloom_image::unpremultiply(v, a); };
      c.straight.insert(c.straight.end(), {un(pre(r)), un(pre(g)), un(pre(b)), a});
    }
  }
  return c;
}

// Pictures of one strip, of strips and a row, and of one row short of
// whole strips, opaque and translucent, down to a single pixel and up to a
// width whose single row fills a strip: libpng reads the pixels back, and
// the bytes are the same on one thread, on several, and from to_png.
TEST(RenderPng, StripsJoinIntoOneStreamWhateverTheThreads) {
  struct Case {
    std::uint32_t width;
    bool opaque;
    std::int64_t strips, extra_rows;  // height = strips × rows of a strip + extra rows
  };
  const Case cases[] = {
      {1, true, 0, 1},      {1, false, 0, 1},    {5, true, 0, 7},         {1001, true, 1, -1},
      {1001, true, 1, 0},   {1001, true, 1, 1},  {1001, true, 3, -1},     {777, false, 1, 1},
      {777, false, 2, 0},   {777, false, 2, 1},  {90'001, true, 3, 0},    {90'001, false, 2, 1},
  };
  for (const Case& k : cases) {
    const std::int64_t rows = render::png_strip_rows(k.width, k.opaque ? 3 : 4);
    const auto height = std::uint32_t(k.strips * rows + k.extra_rows);
    SCOPED_TRACE(std::to_string(k.width) + " x " + std::to_string(height) + (k.opaque ? " opaque" : " translucent"));
    const PngCase c = striped_picture(k.width, height, k.opaque);
    const render::Image image = image_of(c.width, c.height, c.premultiplied);
    const auto alone = render::encode_png(image, 1);
    ASSERT_FALSE(alone.empty());
    EXPECT_EQ(alone[25], k.opaque ? 2 : 6);
    EXPECT_EQ(read_with_libpng(alone), c.straight);
    EXPECT_EQ(render::encode_png(image, 3), alone);
    EXPECT_EQ(render::encode_png(image, 8), alone);
    EXPECT_EQ(image.to_png(), alone);
  }
}

// Pictures encoded on several threads at once share the encoder's helper
// threads; each comes out byte for byte as it does alone.
TEST(RenderPng, PicturesEncodedAtOnceComeOutAsAlone) {
  struct Wanted {
    render::Image image;
    std::vector<std::uint8_t> alone;
  };
  std::vector<Wanted> pictures;
  for (const auto& [width, opaque] : {std::pair{640u, true}, std::pair{333u, false}, std::pair{1200u, true}}) {
    const std::uint32_t height = 6 * render::png_strip_rows(width, opaque ? 3 : 4) + 5;
    const PngCase c = striped_picture(width, height, opaque);
    render::Image image = image_of(width, height, c.premultiplied);
    std::vector<std::uint8_t> alone = render::encode_png(image, 1);
    ASSERT_FALSE(alone.empty());
    pictures.push_back({std::move(image), std::move(alone)});
  }
  std::vector<std::thread> threads;
  std::vector<int> mismatches(6, 0);
  for (std::size_t t = 0; t < mismatches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        const Wanted& wanted = pictures[(t + std::size_t(round)) % pictures.size()];
        if (render::encode_png(wanted.image, 4) != wanted.alone) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(6, 0));
}

// A child forked after the helpers started has no helper threads running:
// it still encodes, on its own thread, the same bytes.
TEST(RenderPng, AForkedChildEncodesWithoutTheHelpers) {
  const std::uint32_t width = 640, height = 5 * render::png_strip_rows(640, 3);
  const render::Image image = image_of(width, height, striped_picture(width, height, true).premultiplied);
  const std::vector<std::uint8_t> expected = render::encode_png(image, 4);
  ASSERT_FALSE(expected.empty());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);  // a child waiting on helpers that do not run ends here
    ::_exit(render::encode_png(image, 4) == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// pngcheck, a reader of its own, finds nothing wrong in pictures of many
// strips, with and without alpha.
TEST(RenderPng, PngcheckAcceptsPicturesOfManyStrips) {
  HUB_NEED("pngcheck");
  const auto dir = std::filesystem::temp_directory_path() / ("render_pngcheck_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const bool opaque : {true, false}) {
    const std::uint32_t width = 640;
    const std::uint32_t height = 5 * render::png_strip_rows(width, opaque ? 3 : 4) + 3;
    const PngCase c = striped_picture(width, height, opaque);
    const auto png = image_of(width, height, c.premultiplied).to_png();
    ASSERT_FALSE(png.empty());
    const auto file = dir / (opaque ? "opaque.png" : "translucent.png");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    EXPECT_EQ(std::system(("pngcheck -q '" + file.string() + "' >/dev/null 2>&1").c_str()), 0) << file;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
