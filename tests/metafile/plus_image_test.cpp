// EMF+ image objects: raw bitmaps in each pixel format, the image budget
// charged before decoding, and metafiles nested as pictures up to a fixed
// depth.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "metafile/picture.h"
#include "metafile/plus_objects.h"
#include "plus_fixtures.h"
#include "record_writer.h"

namespace plus_image_test {

namespace plus = sheetloom_metafile::plus;
using sheetloom_metafile::Bytes;
using sheetloom_metafile::testing::EmfWriter;
using sheetloom_metafile::testing::Le;
using namespace sheetloom_metafile::testing::plus_bytes;

using Image = Counters;

// The second-lowest byte of each format is its bits per pixel: 0x01, 0x04 and 0x08 for the indexed
// ones, then 0x10, 0x18 and 0x20. The three indexed formats also have bit 0x10000 set, which makes
// bitmap() write a palette before the pixels.
constexpr std::uint32_t kIndexed1 = 0x00030101, kIndexed4 = 0x00030402, kIndexed8 = 0x00030803;
constexpr std::uint32_t k555 = 0x00021005, k565 = 0x00021006, k1555 = 0x00061007;
constexpr std::uint32_t k24 = 0x00021808, k32Rgb = 0x00022009, k32Argb = 0x0026200A, k32Pargb = 0x000E200B;

// Gives null both when the object cannot be read and when it holds a metafile, so a false result
// alone does not tell the two apart. Tests that need the difference call plus::image() themselves.
plus::BitmapPtr decoded(const Le& l) {
  auto img = plus::image(Bytes(l.data()));
  if (!img) return nullptr;
  auto* bitmap = std::get_if<plus::BitmapPtr>(&*img);
  return bitmap ? *bitmap : nullptr;
}

using Pixels = std::vector<std::uint8_t>;

TEST_F(Image, RawPixelFormats) {
  // Fifteen entries are transparent black and only the last has a colour, so the byte 0xF0 shows
  // the nibble order: high nibble 15 gives (0x12, 0x34, 0x56, 255), then low nibble 0 gives four
  // zeros.
  std::vector<std::uint32_t> sixteen(16, 0);
  sixteen[15] = 0xFF123456;
  struct Case {
    const char* what;
    Le bytes;
    std::uint32_t width, height;
    Pixels want;  // RGBA
  };
  // The less obvious values: 0xA0 0x40 is the index run 1010000001. In 0x8410 the fields are 16,
  // 32 and 16, and 16 * 255 / 31 and 32 * 255 / 63 are cut to 131 and 129. Premultiplied blue 64
  // at alpha 128 becomes 127.5, rounded to 128, while green 200 would pass 255 and is clamped; at
  // alpha 0 the channels stay as stored. In the padded case the last row comes without its
  // padding, so seven bytes are enough for a stride of 4.
  const Case cases[] = {
      {"1-bit, 10 wide, packed from the top bit", bitmap(10, 1, 0, kIndexed1, {0xFF000000, 0x80FFFFFF}, Le().u8(0xA0).u8(0x40)),
       10, 1,
       {255, 255, 255, 128, 0, 0, 0, 255, 255, 255, 255, 128, 0, 0, 0, 255, 0, 0, 0, 255,
        0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 128}},
      {"4-bit index 15 of 16 entries", bitmap(2, 1, 0, kIndexed4, sixteen,
                                              Le().u8(0xF0)),
       2, 1, {0x12, 0x34, 0x56, 255, 0, 0, 0, 0}},
      {"4-bit index 15 of 2 entries is opaque black", bitmap(1, 1, 0, kIndexed4, {0x00FFFFFF, 0xFFFFFFFF}, Le().u8(0xF0)),
       1, 1, {0, 0, 0, 255}},
      {"8-bit", bitmap(2, 1, 0, kIndexed8, {0, 0, 0xFF00FF00}, Le().u8(2).u8(200)), 2, 1, {0, 255, 0, 255, 0, 0, 0, 255}},
      {"RGB 565", bitmap(4, 1, 0, k565, {}, Le().u16(0xF800).u16(0x07E0).u16(0x001F).u16(0x8410)), 4, 1,
       {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 131, 129, 131, 255}},
      {"RGB 555", bitmap(3, 1, 0, k555, {}, Le().u16(0x7C00).u16(0x03E0).u16(0x8421)), 3, 1,
       {255, 0, 0, 255, 0, 255, 0, 255, 8, 8, 8, 255}},
      {"ARGB 1555 reads as 555, its alpha bit unused", bitmap(2, 1, 0, k1555, {}, Le().u16(0x801F).u16(0x001F)), 2, 1,
       {0, 0, 255, 255, 0, 0, 255, 255}},
      {"24-bit, blue first", bitmap(1, 1, 0, k24, {}, Le().u8(1).u8(2).u8(3)), 1, 1, {3, 2, 1, 255}},
      {"32-bit RGB ignores its fourth byte", bitmap(1, 1, 0, k32Rgb, {}, Le().u8(1).u8(2).u8(3).u8(0)), 1, 1,
       {3, 2, 1, 255}},
      {"32-bit ARGB", bitmap(1, 1, 0, k32Argb, {}, Le().u8(1).u8(2).u8(3).u8(4)), 1, 1, {3, 2, 1, 4}},
      {"premultiplied ARGB", bitmap(3, 1, 0, k32Pargb, {}, Le().u8(64).u8(200).u8(0).u8(128).u8(9).u8(8).u8(7).u8(0)
                                                        .u8(255).u8(255).u8(255).u8(255)),
       3, 1, {0, 255, 128, 128, 7, 8, 9, 0, 255, 255, 255, 255}},
      {"a stride longer than the row skips its padding", bitmap(1, 2, 4, k24, {}, Le().u8(1).u8(2).u8(3).u8(99).u8(4).u8(5).u8(6)),
       1, 2, {3, 2, 1, 255, 6, 5, 4, 255}},
      {"a stride shorter than the row is the row", bitmap(1, 2, 1, k24, {}, Le().u8(1).u8(2).u8(3).u8(4).u8(5).u8(6)), 1,
       2, {3, 2, 1, 255, 6, 5, 4, 255}},
      {"a negative stride stores the rows bottom up", bitmap(1, 2, -3, k24, {}, Le().u8(1).u8(2).u8(3).u8(4).u8(5).u8(6)),
       1, 2, {6, 5, 4, 255, 3, 2, 1, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh budget for each case lets the last check read the charge of this image alone.
    plus::image_budget() = plus::image_budget_total;
    const auto got = decoded(c.bytes);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, c.width);
    EXPECT_EQ(got->height, c.height);
    EXPECT_EQ(got->pixels, c.want);
    // The charge is the decoded size at four bytes a pixel, whatever the stored depth: the 10 x 1
    // one-bit image takes 40 bytes though it is stored in two.
    EXPECT_EQ(plus::image_budget(), plus::image_budget_total - std::uint64_t{c.width} * c.height * 4);
  }
}

// Shows where the charge falls in the order of steps. A bad size, or pixels or a palette that run
// out, is found before the budget is touched; a format that cannot be decoded is found only
// afterwards, and its charge is not given back.
TEST_F(Image, FailuresAndWhatTheyCharge) {
  const Le rgb = Le().u8(1).u8(2).u8(3);
  struct Case {
    const char* what;
    Le bytes;
    std::uint64_t charged;  // bytes taken from the budget
  };
  // 8,000 x 5,001 is 40,008,000 pixels, just over the limit. The short bitmap needs 4 + 3 = 7
  // bytes, a full stride and then one bare row, and has 6. The format 0x00000800 lacks the indexed
  // bit, so bitmap() writes no palette for it, and its two pixels cost 8 bytes.
  const Case cases[] = {
      {"zero width", bitmap(0, 1, 0, k24, {}, rgb), 0},
      {"negative height", bitmap(1, -1, 0, k24, {}, rgb), 0},
      {"more than 40,000,000 pixels", bitmap(8000, 5001, 0, kIndexed1, {0}, Le()), 0},
      {"pixels short of the last row", bitmap(1, 2, 4, k24, {}, Le().u8(1).u8(2).u8(3).u8(0).u8(4).u8(5)), 0},
      {"palette past the data", Le().u32(kVersion).u32(1).i32(1).i32(1).i32(0).u32(kIndexed8).u32(0).u32(0).u32(5), 0},
      {"palette header past the data", Le().u32(kVersion).u32(1).i32(1).i32(1).i32(0).u32(kIndexed8).u32(0).u32(0), 0},
      {"an unknown depth is charged and fails", bitmap(1, 1, 0, 0x00000200, {}, Le().u8(0)), 4},
      {"8-bit without a palette is charged and fails", bitmap(2, 1, 0, 0x00000800, {}, Le().u8(0).u8(0)), 8},
      {"image type 3", Le().u32(kVersion).u32(3).zeros(40), 0},
      {"no image type", Le().u32(kVersion).u16(1), 0},
      {"bitmap shorter than its header", Le().u32(kVersion).u32(1).i32(1).i32(1).i32(0).u32(k24), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plus::image_budget() = plus::image_budget_total;
    // Asks image() directly, because decoded() would also give null for an object that was read
    // but is no bitmap.
    EXPECT_FALSE(plus::image(Bytes(c.bytes.data())));
    EXPECT_EQ(plus::image_budget(), plus::image_budget_total - c.charged);
  }
}

TEST_F(Image, BudgetIsSharedAndNeverOverdrawn) {
  // 5,000 x 5,000 1-bit pixels are 3,125,000 bytes here and 100,000,000 once
  // decoded: the second does not fit in what the first leaves.
  Le big = bitmap(5000, 5000, 625, kIndexed1, {0xFFFFFFFF, 0xFF000000}, Le());
  // The stride of 625 bytes is exactly 5,000 one-bit pixels, so the rows have no padding and 625 *
  // 5000 bytes complete the image. The new size counts from the header and palette already
  // written.
  big.data().resize(big.size() + 625 * 5000, 0x55);
  const auto first = decoded(big);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->pixels.size(), 100'000'000u);
  EXPECT_EQ(plus::image_budget(), 60'000'000u);
  // The same bytes decoded a moment ago, so only the budget can refuse them: 100,000,000 is needed
  // and 60,000,000 is left.
  EXPECT_FALSE(decoded(big));
  EXPECT_EQ(plus::image_budget(), 60'000'000u) << "a refused image takes nothing";

  // Small images go on until the rest is used up, exactly.
  const Le one = bitmap(1, 1, 0, k24, {}, Le().u8(0).u8(0).u8(0));
  // Room for exactly two 1 x 1 images at 4 bytes each, so the third meets an empty budget.
  plus::image_budget() = 8;
  EXPECT_TRUE(decoded(one));
  EXPECT_TRUE(decoded(one));
  EXPECT_EQ(plus::image_budget(), 0u);
  EXPECT_FALSE(decoded(one));
  // A nested picture's images draw on the same budget.
  plus::nesting() = 2;
  // One byte fewer than a 1 x 1 image needs. The image would fit if a nesting count above zero
  // brought a budget of its own.
  plus::image_budget() = 3;
  EXPECT_FALSE(decoded(one));
}

// A metafile image holding `emf`, its declared size `declared` (the real size
// when negative).
Le metafile_image(const std::vector<std::uint8_t>& emf, std::int64_t declared = -1) {
  // Only the size field changes with `declared`; the metafile bytes always follow in full. That
  // lets a test claim more or fewer bytes than there are.
  const auto size = declared < 0 ? static_cast<std::uint32_t>(emf.size()) : static_cast<std::uint32_t>(declared);
  return Le().u32(kVersion).u32(2).u32(3).u32(size).bytes(emf);
}

// One rectangle is enough to give the picture a size. Without a drawing record the metafile is
// refused, as a case below shows.
std::vector<std::uint8_t> small_emf() {
  constexpr std::uint32_t kRectangle = 43;
  return EmfWriter().record(kRectangle, Le().i32s({0, 0, 40, 20})).bytes();
}

TEST_F(Image, NestedMetafilesToAFixedDepth) {
  struct Case {
    const char* what;
    int nesting;
    Le bytes;
    bool ok;
  };
  // Counts 0, 1 and 2 are accepted and 3 is refused. The last case has 4 + 4 + 4 + 2 + 1 = 15
  // bytes, one short of the 16 that metafile_image() writes before the metafile itself.
  const Case cases[] = {
      {"at the top", 0, metafile_image(small_emf()), true},
      {"one level down", 1, metafile_image(small_emf()), true},
      {"two levels down: the third below the top still parses", 2, metafile_image(small_emf()), true},
      {"a fourth level is refused", 3, metafile_image(small_emf()), false},
      {"a declared size past the data takes the rest", 0, metafile_image(small_emf(), 1'000'000), true},
      {"a picture with nothing drawn has no size", 0, metafile_image(EmfWriter().bytes()), false},
      {"not a metafile", 0, metafile_image(std::vector<std::uint8_t>(200, 7)), false},
      {"no more than 15 bytes", 0, Le().u32(kVersion).u32(2).u32(3).u16(0).u8(0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Setting the count stands in for being inside that many pictures, so the limit is tested
    // without building a chain.
    plus::nesting() = c.nesting;
    const auto img = plus::image(Bytes(c.bytes.data()));
    // Checked before the result, so it holds for refused pictures too. A count left too high would
    // make later images on this thread fail.
    EXPECT_EQ(plus::nesting(), c.nesting) << "put back after the parse";
    ASSERT_EQ(img.has_value(), c.ok);
    if (!img) continue;
    const auto* picture = std::get_if<plus::PicturePtr>(&*img);
    // Two checks in one: the variant holds a picture, and the pointer inside it is not null. Both
    // are needed before the lines below follow it.
    ASSERT_TRUE(picture && *picture);
    EXPECT_GT((*picture)->width, 0);
    EXPECT_FALSE((*picture)->items.empty());
  }
  // A declared size shorter than the metafile cuts it.
  plus::nesting() = 0;
  const auto emf = small_emf();
  // The full metafile is present, but only the declared 60 bytes may be read, and they end before
  // it does.
  EXPECT_FALSE(plus::image(Bytes(metafile_image(emf, 60).data())));
}

// An EMF comment of EMF+ records: the header, then an object record for
// each of `images` (ids 0, 1, ...).
Le plus_comment(const std::vector<Le>& images) {
  Le records;
  // The header record: 12 bytes of type, flags and two sizes, then 16 bytes of data, which makes
  // the 28 written as its total size.
  records.u16(0x4001).u16(0).u32(28).u32(16).u32(kVersion).u32(0).u32(96).u32(96);
  std::uint16_t id = 0;
  for (const Le& image : images) {
    const auto size = static_cast<std::uint32_t>(image.size());
    // The high byte of the flags is the object type, 5 for an image, and the low byte is the table
    // id, so ids must stay below 256. The total size counts the 12-byte record header as well as
    // the image.
    records.u16(0x4008).u16(static_cast<std::uint16_t>(0x0500 | id++)).u32(12 + size).u32(size).bytes(image.data());
  }
  // The size covers the four-byte signature and the records. The signature reads EMF+ when stored
  // low byte first.
  return Le().u32(static_cast<std::uint32_t>(4 + records.size())).u32(0x2B464D45).bytes(records.data());
}

// A picture nested `levels` deep below the top: each level draws a
// rectangle and holds a 1 x 1 bitmap (4 bytes of the budget) and, but for
// the last, the next level as a metafile image.
std::vector<std::uint8_t> nested_chain(int levels) {
  constexpr std::uint32_t kRectangle = 43, kComment = 70;
  const Le pixel = bitmap(1, 1, 0, k24, {}, Le().u8(9).u8(9).u8(9));
  std::vector<std::uint8_t> inner;
  // Built from the deepest level outwards, because each level embeds the finished bytes of the one
  // inside it. With `levels` of 2 the loop makes three metafiles and returns the outermost.
  for (int level = levels; level >= 0; --level) {
    std::vector<Le> images = {pixel};
    // Empty only on the first pass, so the deepest level holds the bitmap alone.
    if (!inner.empty()) images.push_back(metafile_image(inner));
    inner = EmfWriter().record(kRectangle, Le().i32s({0, 0, 40, 20})).record(kComment, plus_comment(images)).bytes();
  }
  return inner;
}

TEST_F(Image, ThreeLevelsBelowTheTopParseAndAFourthIsRefused) {
  struct Case {
    int levels;
    std::uint64_t charged;  // 4 bytes for each level whose objects were read
  };
  // Levels 0 to 3 are read, four bitmaps of 4 bytes, so the charge stops at 16. With 4 or 6 levels
  // the picture at level 4 is refused before its own bitmap is reached, and nothing deeper is
  // seen.
  for (const Case c : {Case{0, 4}, Case{1, 8}, Case{2, 12}, Case{3, 16}, Case{4, 16}, Case{6, 16}}) {
    SCOPED_TRACE(c.levels);
    // If parse() kept this empty budget, no bitmap could be charged and the sums below would not
    // hold.
    plus::image_budget() = 0;  // a top-level parse starts afresh
    const auto parsed = sheetloom_metafile::parse(nested_chain(c.levels));
    ASSERT_TRUE(parsed.picture);
    EXPECT_EQ(plus::image_budget_total - plus::image_budget(), c.charged);
    EXPECT_EQ(plus::nesting(), 0);
  }
}

// ---- Compressed bitmaps: pictures ImageMagick wrote, and the pixels it
// reads from them. ----

std::vector<std::uint8_t> fixture(const char* name) {
  // A file that cannot be opened gives an empty vector and no error, so a caller has to check for
  // that itself.
  std::ifstream in(std::filesystem::path(PLUS_IMAGES_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Le compressed(const std::vector<std::uint8_t>& file) {
  // Width, height and stride are zero, so the size in the result has to come from the picture
  // file. The 1 before the file marks the data as compressed, where bitmap() writes 0.
  return Le().u32(kVersion).u32(1).i32(0).i32(0).i32(0).u32(0x0026200A).u32(1).bytes(file);
}

TEST_F(Image, CompressedBitmapsDecodeAndAreCharged) {
  const auto png = fixture("three_by_one.png");
  ASSERT_FALSE(png.empty());
  const auto got = decoded(compressed(png));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->width, 3u);
  EXPECT_EQ(got->height, 1u);
  EXPECT_EQ(got->pixels, (Pixels{255, 0, 0, 255, 0, 0, 255, 255, 0, 255, 0, 128}));
  EXPECT_EQ(plus::image_budget(), plus::image_budget_total - 12);

  // ImageMagick reads (50, 102, 204) from its own JPEG of #3366CC.
  const auto jpeg = decoded(compressed(fixture("blue.jpg")));
  ASSERT_TRUE(jpeg);
  ASSERT_EQ(jpeg->pixels.size(), 8u * 8 * 4);
  // The tolerance of 2 allows for JPEG decoders that round differently. JPEG carries no alpha, so
  // that channel must be exactly opaque.
  for (std::size_t i = 0; i < jpeg->pixels.size(); i += 4) {
    EXPECT_NEAR(jpeg->pixels[i], 50, 2);
    EXPECT_NEAR(jpeg->pixels[i + 1], 102, 2);
    EXPECT_NEAR(jpeg->pixels[i + 2], 204, 2);
    EXPECT_EQ(jpeg->pixels[i + 3], 255);
  }

  // Exactly the bytes left is enough; one fewer refuses and takes nothing.
  plus::image_budget() = 12;
  EXPECT_TRUE(decoded(compressed(png)));
  EXPECT_EQ(plus::image_budget(), 0u);
  plus::image_budget() = 11;
  EXPECT_FALSE(decoded(compressed(png)));
  EXPECT_EQ(plus::image_budget(), 11u);

  // With the whole budget back, the refusals below can only come from the bytes. None of them may
  // charge anything.
  plus::image_budget() = plus::image_budget_total;
  EXPECT_FALSE(decoded(compressed(std::vector<std::uint8_t>(64, 0x5A)))) << "not a picture";
  // 60 bytes keep the PNG signature and the header chunk, which end at byte 33, so the size is
  // known but the picture is incomplete.
  EXPECT_FALSE(decoded(compressed(std::vector<std::uint8_t>(png.begin(), png.begin() + 60)))) << "cut short";
  EXPECT_FALSE(decoded(compressed({}))) << "nothing";
  EXPECT_EQ(plus::image_budget(), plus::image_budget_total);
}

TEST_F(Image, TwoLargePngsExceedTheBudget) {
  // A one-colour 5,000 x 5,000 PNG of 13 KB decodes to 100,000,000 bytes.
  const Le big = compressed(fixture("white5000.png"));
  const auto first = decoded(big);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 5000u);
  EXPECT_EQ(first->pixels[0], 255);
  // The charge follows the decoded size and not the 13 KB of the file.
  EXPECT_EQ(plus::image_budget(), 60'000'000u);
  EXPECT_FALSE(decoded(big));
  EXPECT_EQ(plus::image_budget(), 60'000'000u);
}

}  // namespace plus_image_test
