// EMF+ pictures as files: the pictures tools/emfplus_fixtures.py writes at
// build time, drawn beside LibreOffice where it draws the same thing; the
// corpus's dual picture, which must draw as if it had no EMF+ records; and
// the large pictures that test the limits (the bitmap budget, a picture of
// 64 nested pictures that would each fill their own display list, and a
// large nested picture replayed under a clip that shows nothing).
#include <gtest/gtest.h>

#include <cairo.h>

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

}  // namespace plus_files_test
