// The package's limits on hostile archives that Python's zipfile writes and
// the test then makes lie about their sizes, and every deck of the corpus.
// The big entries are zeros, so the archives stay small; reading them still
// inflates every byte up to the limit.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "package_fixture.h"
#include "pptx/opc.h"
#include "support/peers.h"

namespace sheetloom_pptx::opc {
namespace {

using testing::Bytes;
using testing::make_zip;
using testing::Warnings;

constexpr std::uint64_t kMiB = 1 << 20;

std::string many_entries(int count) {
  return fmt::format(R"({{"entries": [{{"name": "ppt/x/{{}}.xml", "text": "", "stored": true, "count": {}}}]}})",
                     count);
}

TEST(PackageLimits, FiftyThousandEntriesOpenAndOneMoreIsRefused) {
  const auto fits = Package::open(make_zip(many_entries(50'000)));
  ASSERT_TRUE(fits.ok()) << fits.error().display();
  EXPECT_EQ(fits->keys().size(), 50'000u);
  EXPECT_TRUE(fits->get("ppt/x/49999.xml"));

  const auto refused = Package::open(make_zip(many_entries(50'001)));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, PptxError::Kind::NotAPackage);
  EXPECT_EQ(refused.error().display(), "not a PPTX file: too many entries (50001)");
}

TEST(PackageLimits, AnEntryDeclaringMoreThan512MiBIsSkipped) {
  Warnings warnings;
  const auto package = Package::open(make_zip(fmt::format(R"({{"entries": [
      {{"name": "/ppt/media/Huge.bin", "text": "small really", "declare": {}}},
      {{"name": "ppt/media/limit.bin", "text": "", "declare": {}}},
      {{"name": "ppt/slides/slide1.xml", "text": "<p:sld/>"}}]}})",
                                                          600 * kMiB, 512 * kMiB)));
  ASSERT_TRUE(package.ok()) << package.error().display();
  EXPECT_FALSE(package->get("ppt/media/huge.bin"));
  // Exactly 512 MiB declared is allowed: the read decides what it holds.
  EXPECT_EQ(package->get("ppt/media/limit.bin")->size(), 0u);
  EXPECT_TRUE(package->get("ppt/slides/slide1.xml"));
  EXPECT_EQ(warnings.texts(), std::vector<std::string>{
                                  "sheetloom_pptx::opc|pptx: skipping oversized part ppt/media/Huge.bin (629145600 bytes)"});
}

TEST(PackageLimits, AnEntryThatInflatesPastItsLimitIsReadToTheLimitAndSkipped) {
  // Declares 1 KiB and holds 513 MiB; the read must stop at 512 MiB + 1
  // whatever the header says, then drop the part.
  Warnings warnings;
  const auto package = Package::open(make_zip(fmt::format(R"({{"entries": [
      {{"name": "ppt/media/bomb.bin", "zeros": {}, "declare": 1024}},
      {{"name": "ppt/media/after.bin", "text": "still read"}}]}})",
                                                          513 * kMiB)));
  ASSERT_TRUE(package.ok()) << package.error().display();
  EXPECT_FALSE(package->get("ppt/media/bomb.bin"));
  ASSERT_TRUE(package->get("ppt/media/after.bin"));
  EXPECT_EQ(package->get("ppt/media/after.bin")->size(), 10u);
  EXPECT_EQ(warnings.texts(),
            std::vector<std::string>{"sheetloom_pptx::opc|pptx: part ppt/media/bomb.bin exceeds size limits; skipped"});
}

// All entries together inflate to at most the file's size and 512 MiB more.
TEST(PackageLimits, OnceTheFilesSizeAnd512MiBAreInflatedTheRemainingEntriesAreSkippedWithOneWarning) {
  // One bomb that nine more directory records point at: the first read
  // spends 512 MiB + 1 of the file's budget, the second the rest.
  std::string aliases;
  for (int n = 1; n <= 9; ++n)
    aliases += fmt::format(R"({}{{"name": "ppt/media/bomb{}.bin", "of": 0}})", n == 1 ? "" : ",", n);
  Warnings warnings;
  const auto package = Package::open(make_zip(fmt::format(R"({{"entries": [
      {{"name": "ppt/media/bomb.bin", "zeros": {}, "declare": 1024}},
      {{"name": "ppt/a.xml", "text": "<a/>"}}], "aliases": [{}]}})",
                                                          513 * kMiB, aliases)));
  ASSERT_TRUE(package.ok()) << package.error().display();
  EXPECT_EQ(package->keys(), std::vector<std::string_view>{"ppt/a.xml"});
  EXPECT_EQ(warnings.texts(),
            (std::vector<std::string>{
                "sheetloom_pptx::opc|pptx: part ppt/media/bomb.bin exceeds size limits; skipped",
                "sheetloom_pptx::opc|pptx: part ppt/media/bomb1.bin exceeds size limits; skipped",
                "sheetloom_pptx::opc|pptx: decompression budget spent; skipping the remaining 8 entries"}));
}

TEST(PackageLimits, EntriesThatOverstateTheirSizeKeepOnlyTheirBytes) {
  // 2,000 entries each declaring 16 MiB: the first buffers must be given
  // back, or the package would hold 32 GB of address space.
  const auto package = Package::open(make_zip(fmt::format(
      R"({{"entries": [{{"name": "ppt/x/{{}}.xml", "text": "<a/>", "count": 2000, "declare": {}}}]}})", 16 * kMiB)));
  ASSERT_TRUE(package.ok()) << package.error().display();
  ASSERT_EQ(package->keys().size(), 2000u);
  const auto bytes = package->get("ppt/x/1999.xml");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()), "<a/>");
}

std::vector<std::filesystem::path> corpus_decks() {
  std::vector<std::filesystem::path> decks;
  if (testing::corpus_dir().empty()) return decks;
  for (const auto& entry : std::filesystem::directory_iterator(testing::corpus_dir()))
    if (entry.is_regular_file()) decks.push_back(entry.path());
  std::sort(decks.begin(), decks.end());
  return decks;
}

TEST(PackageCorpus, EveryDeckOpensOrIsRefusedAsNotAPackage) {
  const auto decks = corpus_decks();
  HUB_NEED("corpus/pptx");
  Warnings warnings;  // keeps the decks' warnings out of the test output
  int opened = 0;
  for (const auto& deck : decks) {
    const std::string name = deck.filename().string();
    const auto package = Package::open(testing::read_bytes(deck));
    if (name.find("clusterfuzz") != std::string::npos) {
      ASSERT_FALSE(package.ok()) << name;
      EXPECT_EQ(package.error().kind, PptxError::Kind::NotAPackage) << name;
      continue;
    }
    if (!package.ok()) {
      EXPECT_EQ(package.error().kind, PptxError::Kind::NotAPackage) << name;
      continue;
    }
    ++opened;
    EXPECT_TRUE(package->get("[Content_Types].xml")) << name;
  }
  EXPECT_GT(opened, 100) << "most of the corpus is ordinary decks";
}

}  // namespace
}  // namespace sheetloom_pptx::opc
