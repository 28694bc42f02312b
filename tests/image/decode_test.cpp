// Recognising formats, failing cleanly on broken and truncated files, and
// decoding from several threads at once without a word on stderr.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image/decode.h"
#include "seeds.h"

namespace image_test {

namespace img = sheetloom_image;
using Bytes = std::vector<std::uint8_t>;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(Guess, RecognisesFormatsByTheirFirstBytes) {
  using F = img::Format;
  struct Case {
    std::string_view bytes;
    std::optional<F> want;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n"sv, F::Png},
      {"\x89PNG\r\n\x1a"sv, std::nullopt},  // one byte short
      {"\x89PNG\n\n\x1a\n"sv, std::nullopt},
      {"\xff\xd8\xff\xe0"sv, F::Jpeg},
      {"\xff\xd8\xfe"sv, std::nullopt},
      {"GIF87a"sv, F::Gif},
      {"GIF89a\x01\x00"sv, F::Gif},
      {"GIF88a"sv, std::nullopt},
      {"II*\0"sv, F::Tiff},
      {"MM\0*"sv, F::Tiff},
      {"II+\0"sv, F::Tiff},
      {"MM*\0"sv, std::nullopt},  // the magic number in the wrong byte order
      {"RIFF\x10\0\0\0WEBPVP8 "sv, F::Webp},
      {"RIFF\x10\0\0\0WAVEfmt "sv, std::nullopt},
      {"RIFF\x10\0\0\0WEB"sv, std::nullopt},
      {"BM"sv, F::Bmp},
      {"B"sv, std::nullopt},
      {""sv, std::nullopt},
      {"%PDF-1.4"sv, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(img::guess(text(c.bytes)), c.want) << c.bytes;
}

TEST(Guess, NamesAreLowerCase) {
  using F = img::Format;
  const std::pair<F, std::string> cases[] = {{F::Png, "png"},   {F::Jpeg, "jpeg"}, {F::Gif, "gif"},
                                             {F::Tiff, "tiff"}, {F::Webp, "webp"}, {F::Bmp, "bmp"}};
  for (const auto& [format, want] : cases) EXPECT_EQ(img::name(format), want);
}

TEST(Decode, EverySeedDecodesToItsHeaderSize) {
  const auto names = seed_names();
  ASSERT_GE(names.size(), 12u);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const Bytes bytes = seed(name);
    auto header = img::size(bytes);
    ASSERT_TRUE(header.ok()) << header.failure().message;
    EXPECT_EQ(header.value(), (img::Size{8, 6}));
    auto decoded = img::decode(bytes, {});
    ASSERT_TRUE(decoded.ok()) << decoded.failure().message;
    EXPECT_EQ(decoded.value().width, 8u);
    EXPECT_EQ(decoded.value().height, 6u);
    EXPECT_EQ(decoded.value().rgba.size(), 8u * 6 * 4);
  }
}

TEST(Decode, RefusesWhatItDoesNotRecognise) {
  const Bytes cases[] = {{}, text("hello, world"), text("\x89PNG"), Bytes(4096, 0)};
  for (const auto& bytes : cases) {
    auto decoded = img::decode(bytes, {});
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.failure().message, "not a picture format we read");
    auto header = img::size(bytes);
    ASSERT_FALSE(header.ok());
    EXPECT_EQ(header.failure().message, "not a picture format we read");
  }
}

// A file cut short fails with its format's message, never with a partial
// picture. Each cut leaves the header and some of the pixel data, or only
// part of the header.
TEST(Decode, TruncatedFilesFail) {
  const char* const files[] = {"rgba.png",   "interlaced.png", "rgb.jpg",       "progressive.jpg", "interlaced.gif",
                               "le.tif",     "be-lzw.tif",     "lossless.webp", "lossy-alpha.webp", "24.bmp",
                               "32.bmp",     "8.bmp",          "grey.jpg",      "cmyk.jpg",        "tiled.tif"};
  for (const char* name : files) {
    const Bytes whole = seed(name);
    const auto format = img::guess(whole);
    ASSERT_TRUE(format.has_value()) << name;
    const std::string prefix = std::string(img::name(*format)) + ": ";
    for (const std::size_t keep : {std::size_t{12}, whole.size() / 3, whole.size() / 2, whole.size() * 2 / 3}) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
      auto decoded = img::decode(cut, {});
      ASSERT_FALSE(decoded.ok()) << name << " cut to " << keep;
      EXPECT_TRUE(starts_with(decoded.failure().message, prefix)) << name << ": " << decoded.failure().message;
    }
  }
}

// A recognised start followed by noise fails with the format's message, or
// with the limits' when the noise made a header with huge sides.
TEST(Decode, GarbageAfterTheMagicFailsWithTheFormatsMessage) {
  using namespace std::string_view_literals;
  const std::string_view starts[] = {"\x89PNG\r\n\x1a\n"sv, "\xff\xd8\xff"sv, "GIF89a"sv, "II*\0"sv,
                                     "MM\0*"sv,             "RIFF\0\1\0\0WEBP"sv, "BM"sv};
  std::mt19937 rng(7);
  for (const auto start : starts) {
    for (int round = 0; round < 20; ++round) {
      Bytes bytes = text(start);
      const std::size_t extra = 1 + rng() % 300;
      for (std::size_t i = 0; i < extra; ++i) bytes.push_back(static_cast<std::uint8_t>(rng()));
      auto decoded = img::decode(bytes, {});
      ASSERT_FALSE(decoded.ok()) << start;
      const std::string prefix = std::string(img::name(*img::guess(bytes))) + ": ";
      const std::string& message = decoded.failure().message;
      EXPECT_TRUE(starts_with(message, prefix) || starts_with(message, "picture too large (") ||
                  starts_with(message, "picture has no pixels ("))
          << message;
    }
  }
}

// Some messages carry the library's own words; they stay short.
TEST(Decode, FailureMessagesNameTheFormatAndTheCause) {
  struct Case {
    const char* file;
    std::size_t keep;
    const char* want;
  };
  const Case cases[] = {
      {"lossless.webp", 40, "webp: "},
      {"24.bmp", 100, "bmp: truncated or oversized bitmap"},
      {"anim.gif", 13, "gif: "},
      {"rgba.png", 40, "png: "},
      {"rgb.jpg", 200, "jpeg: "},
      {"le.tif", 200, "tiff: "},
  };
  for (const auto& c : cases) {
    Bytes bytes = seed(c.file);
    bytes.resize(c.keep);
    auto decoded = img::decode(bytes, {});
    ASSERT_FALSE(decoded.ok()) << c.file;
    EXPECT_TRUE(starts_with(decoded.failure().message, c.want)) << decoded.failure().message;
    EXPECT_LT(decoded.failure().message.size(), 200u) << decoded.failure().message;
  }
}

// libjpeg repairs a damaged scan with a warning; such a file decodes as long
// as it reaches its end marker, and fails once cut short.
TEST(Decode, JpegWarningsPassOnlyWhenTheDataIsWhole) {
  Bytes bytes = seed("rgb.jpg");
  std::size_t scan = 0;
  for (std::size_t i = 2; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
      scan = i + 2 + ((std::size_t{bytes[i + 2]} << 8) | bytes[i + 3]);
      break;
    }
  }
  ASSERT_GT(scan, 0u);
  // A restart marker where none belongs, halfway through the scan.
  const auto middle = static_cast<std::ptrdiff_t>((scan + bytes.size() - 2) / 2);
  bytes.insert(bytes.begin() + middle, {0xFF, 0xD3});
  auto damaged = img::decode(bytes, {});
  ASSERT_TRUE(damaged.ok()) << damaged.failure().message;
  EXPECT_EQ(damaged.value().rgba.size(), 8u * 6 * 4);
  bytes.resize(bytes.size() - 10);
  auto cut = img::decode(bytes, {});
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(starts_with(cut.failure().message, "jpeg: ")) << cut.failure().message;
}

// Every seed decoded by several threads at once gives what one thread gives.
TEST(Decode, ThreadsDecodeAtOnce) {
  const auto names = seed_names();
  std::vector<Bytes> files;
  std::vector<Bytes> want;
  for (const auto& name : names) {
    files.push_back(seed(name));
    auto decoded = img::decode(files.back(), {});
    ASSERT_TRUE(decoded.ok()) << name;
    want.push_back(decoded.take().rgba);
  }
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        for (std::size_t i = 0; i < files.size(); ++i) {
          const std::size_t k = (i + static_cast<std::size_t>(t) * 5) % files.size();
          auto decoded = img::decode(files[k], {});
          // A truncated copy exercises every library's error path too.
          auto broken = img::decode(std::span(files[k]).first(files[k].size() / 2), {});
          if (!decoded.ok() || decoded.value().rgba != want[k] || broken.ok()) ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// No library writes to stderr, even for broken files whose readers have
// something to say.
TEST(Decode, BrokenFilesPrintNothing) {
  const auto names = seed_names();
  const auto capture = std::filesystem::temp_directory_path() / ("image-stderr-" + std::to_string(::getpid()));
  std::fflush(stderr);
  const int saved = ::dup(2);
  ASSERT_GE(saved, 0);
  std::FILE* sink = std::fopen(capture.c_str(), "w");
  ASSERT_NE(sink, nullptr);
  ::dup2(::fileno(sink), 2);
  std::mt19937 rng(11);
  for (const auto& name : names) {
    Bytes bytes = seed(name);
    (void)img::decode(std::span(bytes).first(bytes.size() / 2), {});
    // Flip a few bits past the first 16 bytes, where the warnings live.
    for (int i = 0; i < 4; ++i) bytes[16 + rng() % (bytes.size() - 16)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    (void)img::decode(bytes, {});
    (void)img::size(bytes);
  }
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::fclose(sink);
  const Bytes printed = slurp(capture);
  std::filesystem::remove(capture);
  EXPECT_EQ(std::string(printed.begin(), printed.end()), "");
}

}  // namespace image_test
