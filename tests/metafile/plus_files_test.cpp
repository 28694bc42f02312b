// EMF+ pictures as files: the pictures tools/emfplus_fixtures.py writes at
// build time, drawn beside LibreOffice where it draws the same thing; the
// corpus's dual picture, which must draw as if it had no EMF+ records; and
// the large pictures that test the limits (the bitmap budget, a picture of
// 64 nested pictures that would each fill their own display list, and a
// large nested picture replayed under a clip that shows nothing); and a
// placeable WMF image whose writer padded its header, beside libwmf's
// drawing of the same WMF unpadded.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include "ink_compare.h"
#include "metafile/canvas.h"
#include "metafile/picture.h"
#include "metafile/plus_objects.h"
#include "metafile_drawing.h"
#include "record_writer.h"
#include "support/peers.h"

namespace plus_files_test {

namespace fs = std::filesystem;
namespace mf = sheetloom_metafile;

const fs::path kFixtures = EMFPLUS_FIXTURES_DIR;
const fs::path kCorpus = METAFILE_CORPUS_DIR;

std::vector<std::uint8_t> read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> fixture(const std::string& name) {
  const auto bytes = read(kFixtures / (name + ".emf"));
  EXPECT_FALSE(bytes.empty()) << "no fixture " << name << " in " << kFixtures;
  return bytes;
}

// The pixels of a picture drawn at 200 x 200.
std::vector<std::uint8_t> pixels_of(mf::Picture& picture) {
  slide_editor::Raster r = slide_editor::rasterise(picture, 200, 200);
  if (!r.surface) return {};
  cairo_surface_flush(r.surface.get());
  const unsigned char* data = cairo_image_surface_get_data(r.surface.get());
  const int stride = cairo_image_surface_get_stride(r.surface.get());
  const int height = cairo_image_surface_get_height(r.surface.get());
  return {data, data + static_cast<std::size_t>(stride) * height};
}

std::size_t kinds(const mf::Picture& p, std::size_t index) {
  std::size_t n = 0;
  for (const mf::Item& item : p.items) n += item.body.index() == index;
  return n;
}

TEST(PlusPictures, DualCorpusPictureDrawsAsWithItsPlusRecordsIgnored) {
  HUB_NEED("corpus/metafile");
  const auto bytes = read(kCorpus / "pypptx-pic.emf");
  ASSERT_FALSE(bytes.empty()) << "pypptx-pic.emf is missing from the corpus";
  // The same file with every EMF+ comment renamed, so that the entry hands
  // none of them to the interpreter.
  std::vector<std::uint8_t> plain = bytes;
  std::size_t renamed = 0;
  std::uint32_t offset = 0;
  std::memcpy(&offset, &plain[4], 4);
  while (offset + 16 <= plain.size()) {
    std::uint32_t type, size, id;
    std::memcpy(&type, &plain[offset], 4);
    std::memcpy(&size, &plain[offset + 4], 4);
    if (size < 8) break;
    std::memcpy(&id, &plain[offset + 12], 4);
    if (type == 70 && id == 0x2B464D45) {
      plain[offset + 15] = 'X';
      ++renamed;
    }
    offset += size;
  }
  ASSERT_GT(renamed, 0u) << "the picture carries EMF+ records";
  auto with = mf::parse(bytes);
  auto without = mf::parse(plain);
  ASSERT_TRUE(with.picture);
  ASSERT_TRUE(without.picture);
  EXPECT_EQ(with.picture->items.size(), without.picture->items.size());
  EXPECT_EQ(with.picture->width, without.picture->width);
  EXPECT_EQ(with.picture->height, without.picture->height);
  const auto a = pixels_of(*with.picture);
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == pixels_of(*without.picture)) << "the same pixels";
}

TEST(PlusPictures, HeaderRulesDecideWhatDraws) {
  // A dual picture draws its EMF rectangle (opaque black) and none of its
  // EMF+ fill.
  auto dual = mf::parse(fixture("plus-dual"));
  ASSERT_TRUE(dual.picture);
  ASSERT_EQ(dual.picture->items.size(), 1u);
  const auto& shape = std::get<mf::ShapeItem>(dual.picture->items[0].body);
  EXPECT_EQ(shape.fill, mf::rgba(0, 0, 0));

  auto before = mf::parse(fixture("plus-before-header"));
  ASSERT_TRUE(before.picture);
  ASSERT_EQ(before.picture->items.size(), 1u) << "the fill before the header draws nothing";
  EXPECT_EQ(std::get<mf::ShapeItem>(before.picture->items[0].body).fill, mf::rgba(30, 60, 200));
}

TEST(PlusPictures, ThreeNestedLevelsDrawAndAFourthIsRefused) {
  for (int levels = 1; levels <= 4; ++levels) {
    auto parsed = mf::parse(fixture("plus-nested-" + std::to_string(levels)));
    ASSERT_TRUE(parsed.picture) << levels;
    EXPECT_EQ(parsed.picture->items.size(), levels <= 3 ? 1u : 0u) << levels << " levels";
    EXPECT_EQ(mf::plus::nesting(), 0) << "restored after " << levels << " levels";
  }
}

TEST(PlusPictures, SecondBitmapPastTheBudgetIsRefused) {
  // Two 5,000 x 5,000 bitmaps: 100,000,000 bytes each against 160,000,000.
  auto parsed = mf::parse(fixture("plus-budget"));
  ASSERT_TRUE(parsed.picture);
  EXPECT_EQ(kinds(*parsed.picture, 1), 1u) << "one bitmap drawn";
}

TEST(PlusPictures, NestedPicturesShareOneByteBudget) {
  // Parsed as if nested in a picture of ours, so that its Canvases charge a
  // budget this test can read. Each of the 64 nested pictures would fill
  // its own display list; together they stay within one budget.
  const auto bytes = fixture("plus-nesting-64");
  mf::canvas::Budget budget;
  mf::canvas::shared_budget() = &budget;
  mf::plus::nesting() = 1;
  mf::plus::image_budget() = mf::plus::image_budget_total;
  auto parsed = mf::parse(bytes);
  mf::plus::nesting() = 0;
  mf::canvas::shared_budget() = nullptr;
  ASSERT_TRUE(parsed.picture);
  EXPECT_LE(budget.used, mf::canvas::byte_budget);
  EXPECT_GT(budget.used, mf::canvas::byte_budget / 2) << "the budget ran out, as the pictures ask for more";
  // The nested pictures, all read before the first DrawImage, spent the
  // budget: the top picture stops at its first item.
  EXPECT_TRUE(parsed.picture->items.empty());
}

TEST(PlusPictures, ReplayUnderAClipShowingNothingStopsAtTheItemLimit) {
  // 1,000 replays of a 200,000-item picture: without counting hidden items
  // this would clip 200,000,000 items.
  auto parsed = mf::parse(fixture("plus-hidden-replay"));
  ASSERT_TRUE(parsed.picture);
  EXPECT_TRUE(parsed.picture->items.empty());
}

// LibreOffice's PNGs of the pictures it draws as we do, made in one call.
class PlusWithLibreOffice : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"plus-solid-fills", "plus-linear-gradient", "plus-path-gradient",
                                           "plus-paths",       "plus-ellipses",        "plus-pen-lines",
                                           "plus-clip-rects",  "plus-png-image"};
  static void SetUpTestSuite() {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) return;
    dir_ = fs::temp_directory_path() / ("emfplus-soffice-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::string files;
    for (const char* name : kNames) files += " '" + (kFixtures / (std::string(name) + ".emf")).string() + "'";
    const std::string command = "soffice -env:UserInstallation=file://" + (dir_ / "profile").string() +
                                " --headless --convert-to png --outdir '" + (dir_ / "png").string() + "'" + files +
                                " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) dir_.clear();
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  void SetUp() override {
    HUB_NEED("soffice");
    ASSERT_FALSE(dir_.empty()) << "LibreOffice did not convert the EMF+ fixtures";
  }
  static inline fs::path dir_;
};

TEST_F(PlusWithLibreOffice, InkMatches) {
  for (const char* name : kNames) {
    ink::expect_agreement(name, fixture(name), dir_ / "png" / (std::string(name) + ".png"));
  }
}

// A placeable WMF of 180 x 120 points: a filled triangle and rectangle and
// an unfilled ellipse, all with a thick outline, no text. With `gap`, two
// bytes sit between the placeable header and the standard one, as EMF+
// writers that align the placeable header to four bytes leave them.
std::vector<std::uint8_t> shapes_wmf(bool gap) {
  using mf::testing::Le;
  mf::testing::WmfWriter w(0, 0, 3600, 2400, 1440);
  w.record(0x02FC, Le().u16(0).u8(30).u8(60).u8(200).u8(0).u16(0));                // CREATEBRUSHINDIRECT: 0
  w.record(0x02FA, Le().u16(0).i16(40).i16(0).u8(200).u8(30).u8(30).u8(0));        // CREATEPENINDIRECT: 1
  w.record(0x012D, Le().u16(0)).record(0x012D, Le().u16(1));                       // SELECTOBJECT both
  w.record(0x0324, Le().u16(3).i16s({200, 2200, 1700, 200, 3200, 2200}));         // POLYGON
  w.record(0x041B, Le().i16s({2300, 1200, 1500, 300}));                            // RECTANGLE b, r, t, l
  // The ellipse goes unfilled: wmf2gd leaves filled ellipses empty.
  w.record(0x02FC, Le().u16(1).u32(0).u16(0)).record(0x012D, Le().u16(2));         // BS_NULL brush: 2
  w.record(0x0418, Le().i16s({1800, 3400, 300, 1900}));                            // ELLIPSE b, r, t, l
  std::vector<std::uint8_t> bytes = w.bytes();
  // libwmf checks the standard header's totals: the file's size in words,
  // the object count and the largest record.
  constexpr std::size_t kStandard = 22;
  std::uint32_t largest = 0;
  for (std::size_t at = kStandard + 18; at + 4 <= bytes.size();) {
    std::uint32_t words = 0;
    std::memcpy(&words, &bytes[at], 4);
    largest = std::max(largest, words);
    at += 2 * std::size_t{words};
  }
  const auto put = [&](std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(kStandard + 6, static_cast<std::uint32_t>((bytes.size() - kStandard) / 2), 4);
  put(kStandard + 10, 3, 2);
  put(kStandard + 12, largest, 4);
  if (gap) bytes.insert(bytes.begin() + kStandard, 2, 0);
  return bytes;
}

// A picture of EMF+ records only (not dual): the WMF as a metafile image
// (data type 2, placeable WMF), drawn into (0, 0, 180, 120) of a 200 x 200
// pixel frame.
std::vector<std::uint8_t> plus_picture_of(const std::vector<std::uint8_t>& wmf) {
  using mf::testing::Le;
  const auto plus_record = [](std::uint16_t type, std::uint16_t flags, const Le& data) {
    Le body = data;
    body.pad4();
    return Le().u16(type).u16(flags).u32(static_cast<std::uint32_t>(12 + body.size()))
        .u32(static_cast<std::uint32_t>(body.size())).bytes(body.data());
  };
  constexpr std::uint32_t kVersion = 0xDBC01002;
  Le records;
  records.bytes(plus_record(0x4001, 0, Le().u32(kVersion).u32(0).u32(96).u32(96)).data());
  records.bytes(plus_record(0x4008, 0 | 5 << 8,
                            Le().u32(kVersion).u32(2).u32(2).u32(static_cast<std::uint32_t>(wmf.size())).bytes(wmf))
                    .data());
  records.bytes(plus_record(0x401A, 0, Le().u32(0).u32(2).f32(0).f32(0).f32(180).f32(120).f32(0).f32(0).f32(180)
                                           .f32(120)).data());
  records.bytes(plus_record(0x4002, 0, Le()).data());
  mf::testing::EmfWriter emf({0, 0, 199, 199}, {0, 0, 5000, 5000}, 1000, 1000, 250, 250);
  emf.record(70, Le().u32(static_cast<std::uint32_t>(4 + records.size())).u32(0x2B464D45).bytes(records.data()));
  return emf.bytes();
}

TEST(PlusPictures, APaddedPlaceableWmfImageDrawsItsItems) {
  const auto plain = mf::parse(shapes_wmf(false));
  const auto padded = mf::parse(shapes_wmf(true));
  ASSERT_TRUE(plain.picture);
  ASSERT_TRUE(padded.picture) << "the standard header two bytes late is still read";
  EXPECT_EQ(padded.picture->items.size(), plain.picture->items.size());
  EXPECT_EQ(padded.picture->width, 180.0f);
  EXPECT_EQ(padded.picture->height, 120.0f);

  const auto parsed = mf::parse(plus_picture_of(shapes_wmf(true)));
  ASSERT_TRUE(parsed.picture);
  ASSERT_EQ(plain.picture->items.size(), 3u);
  EXPECT_EQ(parsed.picture->items.size(), plain.picture->items.size()) << "every item of the WMF is drawn";
  EXPECT_EQ(kinds(*parsed.picture, 0), 3u) << "as shapes";
}

TEST(PlusPictures, APaddedPlaceableWmfImageMatchesWmf2gdsDrawingOfTheWmf) {
  HUB_NEED("wmf2gd");
  const fs::path dir = fs::temp_directory_path() / ("emfplus-wmf2gd-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto wmf = shapes_wmf(false);
  std::ofstream(dir / "shapes.wmf", std::ios::binary)
      .write(reinterpret_cast<const char*>(wmf.data()), static_cast<std::streamsize>(wmf.size()));
  const std::string command = "wmf2gd -t png -o '" + (dir / "shapes.png").string() + "' '" +
                              (dir / "shapes.wmf").string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto peer = ink::peer_ink(dir / "shapes.png");
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  ASSERT_TRUE(peer) << "wmf2gd made no PNG";
  EXPECT_TRUE(ink::fitted_agreement(plus_picture_of(shapes_wmf(true)), *peer));
}

}  // namespace plus_files_test
