// Device-independent bitmaps: header validation, decoding of every depth and
// mirroring; and decoding of the BMP files ImageMagick writes, against
// ImageMagick's own pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image/decode.h"
#include "image/dib.h"
#include "scratch.h"

namespace dib_test {

namespace dib = sheetloom_image::dib;
using image_test::slurp;

// Builds bitmaps byte by byte and checks how they are read, turned into RGBA and mirrored. Most
// tests take a header from info(), alter fields with put32 where needed, pass it with rows of
// pixel data to dib::decode, and pick single pixels out of the result with rgba_of. The last part
// has ImageMagick write BMP files and compares the decoder's pixels with those ImageMagick reads
// from the same files. The put helpers store little-endian values at a byte offset and need a
// vector that is already long enough.
void put16(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  v[at] = x & 0xFF;
  v[at + 1] = (x >> 8) & 0xFF;
}
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = (x >> (8 * i)) & 0xFF;
}

// A BITMAPINFOHEADER followed by `table` (colour entries or masks).
std::vector<std::uint8_t> info(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t compression = 0,
                               std::uint32_t used = 0, std::vector<std::uint8_t> table = {}) {
  // The bytes start as zero, so header fields not written below read as 0.
  std::vector<std::uint8_t> v(40);
  put32(v, 0, 40);
  put32(v, 4, static_cast<std::uint32_t>(w));
  // The cast keeps the two's complement bits: a height of -5 is stored as 0xFFFFFFFB, and the sign
  // marks a top-down bitmap.
  put32(v, 8, static_cast<std::uint32_t>(h));
  put16(v, 12, 1);
  put16(v, 14, bits);
  put32(v, 16, compression);
  put32(v, 32, used);
  v.insert(v.end(), table.begin(), table.end());
  return v;
}

// Colour-table entries from RGB triples (stored blue, green, red, 0).
std::vector<std::uint8_t> palette(std::initializer_list<std::array<std::uint8_t, 3>> colours) {
  std::vector<std::uint8_t> v;
  for (auto c : colours) v.insert(v.end(), {c[2], c[1], c[0], 0});
  return v;
}

std::vector<std::uint8_t> rgba_of(const dib::Image& img, std::uint32_t x, std::uint32_t y) {
  // Pixel (1, 1) of a picture 2 wide starts at (1 * 2 + 1) * 4 = 12. Nothing is checked here, so x
  // and y must lie inside the picture.
  auto at = (std::size_t{y} * img.width + x) * 4;
  return {img.pixels.begin() + at, img.pixels.begin() + at + 4};
}
using Px = std::vector<std::uint8_t>;

TEST(DibHeader, RefusesWhatIsNotAnUncompressedBitmap) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // Takes the header by value, so each case damages its own copy and good stays intact.
  auto with = [](std::vector<std::uint8_t> v, std::size_t at, std::uint32_t x) {
    put32(v, at, x);
    return v;
  };
  const auto good = info(2, 2, 24);
  // The colours-used field takes bytes 32 to 35, so a 35-byte header lacks its last byte.
  // Compression 3 is refused here only because the masks are absent; the header read after this
  // table has them and passes.
  std::vector<Case> bad = {
      {"35 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 35)},
      {"header size 39", with(good, 0, 39)},
      {"width 0", with(good, 4, 0)},
      {"negative width", with(good, 4, 0xFFFFFFFF)},
      {"height 0", with(good, 8, 0)},
      {"2 bits", info(2, 2, 2)},
      {"64 bits", info(2, 2, 64)},
      {"RLE8", info(2, 2, 8, 1)},
      {"JPEG", info(2, 2, 24, 4)},
      {"PNG", info(2, 2, 24, 5)},
      {"bit fields without masks", info(2, 2, 16, 3)},
  };
  for (const auto& c : bad) EXPECT_FALSE(dib::Header::read(c.bytes).has_value()) << c.what;

  auto h = dib::Header::read(info(3, -5, 16, 3, 0, std::vector<std::uint8_t>(12)));
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->width, 3u);
  EXPECT_EQ(h->height, 5u);
  EXPECT_TRUE(h->top_down);
  EXPECT_EQ(h->colour_table_offset, 52u);  // the three masks follow a 40-byte header
  // The most negative height is still a height.
  auto tall = dib::Header::read(with(good, 8, 0x80000000u));
  ASSERT_TRUE(tall.has_value());
  // Negating this height as a signed 32-bit number would overflow, so the size has to be held
  // unsigned.
  EXPECT_EQ(tall->height, 0x80000000u);
}

TEST(DibHeader, ColourTableSizeAndDefaultMasks) {
  struct Case {
    std::uint16_t bits;
    std::uint32_t used;
    std::uint32_t entries;
  };
  // A count of 0 means a full table up to 8 bits and none above. Other counts are capped at what
  // the depth can index, or at 256 for deeper pixels: 5 becomes 2 at 1 bit, and 1000 becomes 256
  // at 32 bits.
  const Case cases[] = {{1, 0, 2}, {1, 5, 2}, {1, 1, 1}, {4, 0, 16}, {4, 7, 7}, {8, 300, 256},
                        {8, 200, 200}, {24, 0, 0}, {24, 3, 3}, {32, 1000, 256}, {16, 256, 256}};
  for (const auto& c : cases) {
    // No table follows these headers, and read still accepts them. It is decode that refuses a
    // table that is too short.
    auto h = dib::Header::read(info(1, 1, c.bits, 0, c.used));
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(h->colour_entries, c.entries) << c.bits << " bits, " << c.used << " used";
  }
  auto h16 = dib::Header::read(info(1, 1, 16));
  // Without masks of its own, a 16-bit pixel has five bits for each colour and an unused top bit.
  EXPECT_EQ(h16->red_mask, 0x7C00u);
  EXPECT_EQ(h16->green_mask, 0x03E0u);
  EXPECT_EQ(h16->blue_mask, 0x001Fu);
  auto h32 = dib::Header::read(info(1, 1, 32));
  EXPECT_EQ(h32->red_mask, 0xFF0000u);
  EXPECT_EQ(h32->blue_mask, 0xFFu);
}

TEST(DibDecode, BottomUpRowsArePaddedAndTurnedOver) {
  // 2 x 2 at 24 bits: rows of 6 bytes padded to 8; the first stored row is
  // the bottom one.
  const std::vector<std::uint8_t> bits = {0, 0, 255, 0, 255, 0, 0xEE, 0xEE,   // red, green
                                          255, 0, 0, 10, 20, 30, 0xEE, 0xEE};  // blue, (30, 20, 10)
  auto img = dib::decode(info(2, 2, 24), bits, false);
  ASSERT_TRUE(img.has_value());
  EXPECT_TRUE(img->bottom_up);
  // The top left pixel comes from the second stored row, at byte 8. Its bytes 255, 0, 0 are blue,
  // green, red, so it is pure blue.
  EXPECT_EQ(rgba_of(*img, 0, 0), (Px{0, 0, 255, 255}));
  EXPECT_EQ(rgba_of(*img, 1, 0), (Px{30, 20, 10, 255}));
  EXPECT_EQ(rgba_of(*img, 0, 1), (Px{255, 0, 0, 255}));
  EXPECT_EQ(rgba_of(*img, 1, 1), (Px{0, 255, 0, 255}));
  // One byte short of the last padded row is refused whole.
  EXPECT_FALSE(dib::decode(info(2, 2, 24), std::span(bits).first(15), false).has_value());
  // A top-down copy decodes the same rows in stored order.
  auto top = dib::decode(info(2, -2, 24), bits, false);
  ASSERT_TRUE(top.has_value());
  EXPECT_FALSE(top->bottom_up);
  EXPECT_EQ(rgba_of(*top, 0, 0), (Px{255, 0, 0, 255}));
}

TEST(DibDecode, IndexedPixelsReadTheTableOrBlack) {
  // 1 bit, 10 pixels wide: bits from the most significant end, 4-byte rows.
  auto one = dib::decode(info(10, 1, 1, 0, 5, palette({{1, 2, 3}, {200, 100, 50}})),
                         std::vector<std::uint8_t>{0b1010'0000, 0b0100'0000, 0, 0}, false);
  // The header claims 5 colours, but 1 bit can index only 2, so the two entries given are enough.
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(rgba_of(*one, 0, 0), (Px{200, 100, 50, 255}));
  EXPECT_EQ(rgba_of(*one, 1, 0), (Px{1, 2, 3, 255}));
  EXPECT_EQ(rgba_of(*one, 2, 0), (Px{200, 100, 50, 255}));
  // Pixel 9 is the second bit of the second byte, 0100 0000, so it reads entry 1.
  EXPECT_EQ(rgba_of(*one, 9, 0), (Px{200, 100, 50, 255}));
  // 4 bits: high nibble first; index 3 is past a 2-entry table.
  auto four = dib::decode(info(3, 1, 4, 0, 2, palette({{9, 9, 9}, {7, 8, 9}})),
                          std::vector<std::uint8_t>{0x13, 0x00, 0, 0}, false);
  ASSERT_TRUE(four.has_value());
  // The bytes 0x13 0x00 hold the indexes 1, 3 and 0, and then padding.
  EXPECT_EQ(rgba_of(*four, 0, 0), (Px{7, 8, 9, 255}));
  EXPECT_EQ(rgba_of(*four, 1, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(rgba_of(*four, 2, 0), (Px{9, 9, 9, 255}));
  // 8 bits: index 200 in a 16-entry table is opaque black.
  std::vector<std::uint8_t> sixteen(16 * 4, 77);
  auto eight = dib::decode(info(2, 1, 8, 0, 16, sixteen), std::vector<std::uint8_t>{200, 15, 0, 0}, false);
  ASSERT_TRUE(eight.has_value());
  EXPECT_EQ(rgba_of(*eight, 0, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(rgba_of(*eight, 1, 0), (Px{77, 77, 77, 255}));
  // A table shorter than its entries is refused.
  EXPECT_FALSE(dib::decode(info(2, 1, 8, 0, 16, std::vector<std::uint8_t>(63)), std::vector<std::uint8_t>(4), false));
}

TEST(DibDecode, MaskedChannelsRoundToEightBits) {
  struct Case {
    std::uint16_t bits;
    std::vector<std::uint8_t> masks;  // empty: BI_RGB
    std::uint32_t pixel;
    bool keep_alpha;
    Px want;
  };
  auto masks = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    std::vector<std::uint8_t> v(12);
    put32(v, 0, r);
    put32(v, 4, g);
    put32(v, 8, b);
    return v;
  };
  // A channel value v with maximum m becomes (v * 255 + m / 2) / m in whole numbers. In the last
  // row the 10-bit blue is 1, and (255 + 511) / 1023 gives 0.
  const Case cases[] = {
      {16, {}, 0x7FFF, false, {255, 255, 255, 255}},
      {16, {}, 0x0020, false, {0, 8, 0, 255}},  // (15 + 255) / 31
      {16, {}, 0x8000, false, {0, 0, 0, 255}},  // the top bit is outside every mask
      {16, masks(0xF800, 0x07E0, 0x001F), 0x0020, false, {0, 4, 0, 255}},  // (31 + 255) / 63
      {16, masks(0, 0x07E0, 0x001F), 0xF800, false, {0, 0, 0, 255}},      // a zero mask gives 0
      {32, {}, 0x80FF0000, true, {255, 0, 0, 128}},
      {32, {}, 0x80FF0000, false, {255, 0, 0, 255}},
      {32, masks(0xFF, 0xFF00, 0xFF0000), 0x00332211, false, {0x11, 0x22, 0x33, 255}},
      {32, masks(0x3FF00000, 0x000FFC00, 0x000003FF), 0x3FF00001, false, {255, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    // Rows are padded to four bytes, so this buffer is one full row at either depth. A 16-bit
    // pixel sits in the first two bytes.
    std::vector<std::uint8_t> bits(4);
    put32(bits, 0, c.pixel);
    auto hdr = info(1, 1, c.bits, c.masks.empty() ? 0 : 3, 0, c.masks);
    auto img = dib::decode(hdr, bits, c.keep_alpha);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(rgba_of(*img, 0, 0), c.want) << std::hex << c.pixel;
  }
}

TEST(DibDecode, PixelCountIsBounded) {
  // 8,000 x 5,000 1-bit pixels is the limit; one more row is refused before
  // anything is read.
  const std::vector<std::uint8_t> bits(1000 * 5001, 0);
  const auto two = palette({{0, 0, 0}, {255, 255, 255}});
  auto ok = dib::decode(info(8000, 5000, 1, 0, 0, two), bits, false);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->pixels.size(), 8000u * 5000u * 4u);
  EXPECT_FALSE(dib::decode(info(8000, 5001, 1, 0, 0, two), bits, false).has_value());
  // Huge sides whose product overflows 32 bits.
  EXPECT_FALSE(dib::decode(info(0x7FFFFFFF, -0x7FFFFFFF, 32), bits, false).has_value());
  // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and would slip under the limit. The product
  // has to be taken in 64 bits.
  EXPECT_FALSE(dib::decode(info(65536, 65536, 1, 0, 0, two), bits, false).has_value());
}

TEST(DibFlip, MirrorsRowsAndColumns) {
  // 3 x 2 pixels whose reds count 1 to 6 in reading order.
  dib::Image img;
  img.width = 3;
  img.height = 2;
  for (std::uint8_t red = 1; red <= 6; ++red) img.pixels.insert(img.pixels.end(), {red, 0, 0, 0});
  auto reds = [](const dib::Image& i) {
    std::vector<int> v;
    for (std::size_t k = 0; k < i.pixels.size(); k += 4) v.push_back(i.pixels[k]);
    return v;
  };
  auto h = img;
  dib::flip(h, true, false);
  EXPECT_EQ(reds(h), (std::vector<int>{3, 2, 1, 6, 5, 4}));
  auto v = img;
  dib::flip(v, false, true);
  EXPECT_EQ(reds(v), (std::vector<int>{4, 5, 6, 1, 2, 3}));
  // Mirroring both ways is the same as reversing the order of the pixels.
  auto both = img;
  dib::flip(both, true, true);
  EXPECT_EQ(reds(both), (std::vector<int>{6, 5, 4, 3, 2, 1}));
  dib::Image empty;
  dib::flip(empty, true, true);
  EXPECT_TRUE(empty.pixels.empty());
}

TEST(DibDecode, DamagedHeadersNeverGivePartialImages) {
  // Random header fields and lengths over a small buffer: every decode either
  // gives nothing or an image whose pixels fill exactly width x height.
  std::mt19937 rng(2929);
  const std::uint32_t fields[] = {0, 1, 2, 3, 7, 8, 16, 24, 31, 32, 40, 52, 255, 256, 0x7FFFFFFF, 0x80000000u,
                                  0xFFFFFFFF};
  auto pick = [&] { return fields[rng() % std::size(fields)]; };
  int decoded = 0;
  for (int round = 0; round < 4000; ++round) {
    // Sides run from 1 to 9 with either sign of height. Four depths in five are a power of two up
    // to 32, which includes the refused 2. The compiler chooses the order in which these arguments
    // draw from rng, so the exact headers can differ between builds.
    auto head = info(1 + rng() % 9, (rng() & 1 ? -1 : 1) * static_cast<std::int32_t>(1 + rng() % 9),
                     static_cast<std::uint16_t>(rng() % 5 ? (1u << (rng() % 6)) : pick()), rng() % 4 ? 0 : 3,
                     rng() % 3 ? 0 : pick(), std::vector<std::uint8_t>(rng() % 80));
    if (rng() % 8 == 0) put32(head, 0, pick());
    if (rng() % 8 == 0) put32(head, 4, pick());
    if (rng() % 8 == 0) put32(head, 8, pick());
    // The largest undamaged picture, 9 x 9 at 32 bits, needs 324 bytes, so up to 399 bytes gives
    // both enough data and too little.
    const std::vector<std::uint8_t> bits(rng() % 400, 0x5A);
    auto img = dib::decode(head, bits, rng() & 1);
    if (!img) continue;
    ++decoded;
    EXPECT_EQ(img->pixels.size(), std::size_t{img->width} * img->height * 4);
    EXPECT_LE(std::uint64_t{img->width} * img->height, sheetloom_image::kMaxPixels);
  }
  EXPECT_GT(decoded, 100);  // the rounds reached the pixel loops
}

// --- ImageMagick's BMP files --------------------------------------------

class ImageMagickBmp : public image_test::Scratch {
 protected:
  void SetUp() override {
    Scratch::SetUp();
    // A skip inside the base SetUp returns only from that function, so it has to be checked again
    // here.
    if (IsSkipped()) return;
    // A 13 x 7 picture (odd width, so every depth pads its rows) of random
    // colours with random alpha, and a two-colour one for 1 bit.
    std::mt19937 rng(29);
    std::vector<std::uint8_t> px(13 * 7 * 4), two(13 * 7 * 3);
    for (auto& b : px) b = static_cast<std::uint8_t>(rng());
    for (std::size_t i = 0; i < two.size(); i += 3) {
      // Each pixel is pure red or pure blue; green stays 0.
      bool red = rng() & 1;
      two[i] = red ? 255 : 0;
      two[i + 2] = red ? 0 : 255;
    }
    // Both streams are local and close when SetUp returns, so the files are complete before the
    // test body reads them.
    std::ofstream pam(dir_ / "src.pam", std::ios::binary);
    pam << "P7\nWIDTH 13\nHEIGHT 7\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    pam.write(reinterpret_cast<const char*>(px.data()), static_cast<std::streamsize>(px.size()));
    std::ofstream ppm(dir_ / "two.ppm", std::ios::binary);
    ppm << "P6\n13 7\n255\n";
    ppm.write(reinterpret_cast<const char*>(two.data()), static_cast<std::streamsize>(two.size()));
  }
};

// One conversion to try. The format is the prefix that selects ImageMagick's writer, bits is the
// depth the written header must show, and tolerance is the largest difference allowed in any
// channel.
struct ImCase {
  const char* name;
  const char* source;
  const char* options;
  const char* format;
  std::uint16_t bits;
  bool keep_alpha;
  int tolerance;
};

TEST_F(ImageMagickBmp, DecodesToImageMagicksOwnPixels) {
  const ImCase cases[] = {
      {"1 bit", "two.ppm", "-type palette", "BMP3", 1, false, 0},
      {"4 bits", "src.pam", "-alpha off -colors 12 -type palette", "BMP3", 4, false, 0},
      {"8 bits", "src.pam", "-alpha off -colors 200 -type palette", "BMP3", 8, false, 0},
      {"RGB565", "src.pam", "-alpha off -define bmp:subtype=RGB565", "BMP", 16, false, 1},
      {"RGB555", "src.pam", "-alpha off -define bmp:subtype=RGB555", "BMP", 16, false, 1},
      {"24 bits", "src.pam", "-alpha off", "BMP3", 24, false, 0},
      {"32 bits with alpha", "src.pam", "-define bmp3:alpha=true", "BMP3", 32, true, 0},
      {"ARGB8888", "src.pam", "-define bmp:subtype=ARGB8888", "BMP", 32, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bmp = dir_ / (std::string(c.name) + ".bmp");
    const auto raw = dir_ / (std::string(c.name) + ".rgba");
    // The case names contain spaces, so the paths made from them are quoted.
    ASSERT_TRUE(convert((dir_ / c.source).string() + " " + c.options + " -compress none " + c.format + ":'" +
                        bmp.string() + "'"));
    // The expected pixels are read back from the BMP, not from the source picture. What the
    // conversion itself loses, such as the cut to 12 colours, therefore does not count as a
    // difference.
    ASSERT_TRUE(convert("'" + bmp.string() + "' -depth 8 rgba:'" + raw.string() + "'"));
    auto file = slurp(bmp);
    const auto want = slurp(raw);
    ASSERT_GT(file.size(), 54u);
    // The file header's last field is where the rows start.
    const std::size_t rows_at = file[10] | (file[11] << 8) | (file[12] << 16) | (std::size_t{file[13]} << 24);
    ASSERT_LE(rows_at, file.size());
    // Skips the 14-byte file header. What remains before the rows is the bitmap header with any
    // masks and colour table, which decode expects in one piece.
    std::vector<std::uint8_t> head(file.begin() + 14, file.begin() + static_cast<std::ptrdiff_t>(rows_at));
    std::vector<std::uint8_t> bits(file.begin() + static_cast<std::ptrdiff_t>(rows_at), file.end());
    auto hdr = dib::Header::read(head);
    ASSERT_TRUE(hdr.has_value());
    ASSERT_EQ(hdr->bits, c.bits);

    auto img = dib::decode(head, bits, c.keep_alpha);
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->pixels.size(), want.size());
    int worst = 0;
    for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(img->pixels[i] - want[i]));
    EXPECT_LE(worst, c.tolerance);

    // The same rows stored top down, with the height negated.
    const std::size_t stride = (std::size_t{hdr->width} * hdr->bits + 31) / 32 * 4;
    std::vector<std::uint8_t> flipped;
    // The test comes before the decrement takes effect in the body, so r runs from height - 1 down
    // to 0 without wrapping. The decode above succeeded, so the buffer holds all these rows.
    for (std::size_t r = hdr->height; r-- > 0;)
      flipped.insert(flipped.end(), bits.begin() + static_cast<std::ptrdiff_t>(r * stride),
                     bits.begin() + static_cast<std::ptrdiff_t>((r + 1) * stride));
    // Reversing the rows and negating the height cancel out, so both decodes must give the same
    // pixels.
    put32(head, 8, static_cast<std::uint32_t>(-static_cast<std::int32_t>(hdr->height)));
    auto top = dib::decode(head, flipped, c.keep_alpha);
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->pixels, img->pixels);
  }
}

}  // namespace dib_test
