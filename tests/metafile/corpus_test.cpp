// Metafiles from real programs: every file of the metafile corpus and every
// EMF and WMF inside the corpus decks parses (under the build's address and
// undefined-behaviour checks), places into a frame with only finite
// coordinates and hands over its bitmaps; a damaged record ends the loop and
// keeps what the records before it drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <unistd.h>

#include "metafile/picture.h"
#include "metafile_json.h"
#include "support/peers.h"

namespace {

namespace fs = std::filesystem;
namespace mf = sheetloom_metafile;

const fs::path kCorpusDir = METAFILE_CORPUS_DIR;

std::vector<std::uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool finite_ops(const std::vector<mf::Op>& ops) {
  for (const mf::Op& op : ops) {
    for (int i = 0; i < op.points(); ++i) {
      const mf::Pt p = op.p[static_cast<std::size_t>(i)];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
  }
  return true;
}

// Parses, places and takes the pixels of one file; failures name it.
void check_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  ASSERT_TRUE(mf::is_metafile(bytes)) << name;
  auto parsed = mf::parse(bytes);
  ASSERT_TRUE(parsed.picture) << name << ": error " << static_cast<int>(parsed.error);
  mf::Picture& picture = *parsed.picture;
  EXPECT_TRUE(std::isfinite(picture.width) && picture.width >= 0) << name;
  EXPECT_TRUE(std::isfinite(picture.height) && picture.height >= 0) << name;
  if (picture.items.empty()) return;
  EXPECT_GT(picture.width, 0) << name;
  const auto placed = picture.place(10, 20, 810, 620, 0.1f, 0, 0, 0.2f);
  for (const mf::PlacedItem& item : placed) {
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, mf::PlacedShape> || std::is_same_v<T, mf::PlacedTiled>) {
            EXPECT_TRUE(finite_ops(p.path)) << name;
          } else {
            EXPECT_LT(p.index, picture.items.size()) << name;
          }
          if (p.clip) {
            EXPECT_TRUE(finite_ops(*p.clip)) << name;
          }
        },
        item);
  }
  for (mf::Item& item : picture.items) {
    const bool bitmap = std::holds_alternative<mf::BitmapItem>(item.body);
    const auto pixels = item.take_pixels();
    if (!bitmap) {
      EXPECT_FALSE(pixels) << name;
      continue;
    }
    if (pixels) {
      EXPECT_EQ(pixels->rgba.size(), std::size_t{pixels->width} * pixels->height * 4) << name;
    }
    EXPECT_TRUE(std::get<mf::BitmapItem>(item.body).pixels.empty()) << name;
  }
}

TEST(MetafileCorpus, EveryFileParsesAndPlaces) {
  HUB_NEED("corpus/metafile");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(kCorpusDir)) {
    check_file(entry.path().filename().string(), read_bytes(entry.path()));
    ++files;
  }
  EXPECT_GE(files, 16) << "the corpus is in " << kCorpusDir;
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  if (at + 4 > b.size()) return 0;
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// An EMF whose first record after the header is EMR_EOF: an empty picture.
bool emf_ends_at_once(const std::vector<std::uint8_t>& b) {
  return u32_at(b, 0) == 1 && u32_at(b, std::max<std::size_t>(u32_at(b, 4), 88)) == 14;
}

TEST(MetafileCorpus, EveryPictureInTheCorpusDecksParses) {
  HUB_NEED("unzip", "corpus/pptx");
  const fs::path dir = fs::temp_directory_path() / ("metafile-decks-" + std::to_string(::getpid()));
  int pictures = 0;
  for (const fs::path& deck : peers::corpus_decks()) {
    const fs::path out = dir / deck.stem();
    fs::create_directories(out);
    std::system(("unzip -qq -o '" + deck.string() + "' '*.emf' '*.wmf' -d '" + out.string() +
                 "' >/dev/null 2>&1")
                    .c_str());
    for (const auto& file : fs::recursive_directory_iterator(out)) {
      if (!file.is_regular_file()) continue;
      const auto bytes = read_bytes(file.path());
      // A few decks name other pictures .emf; only metafiles are checked.
      if (!mf::is_metafile(bytes)) continue;
      const std::string name = deck.filename().string() + ":" + file.path().filename().string();
      if (emf_ends_at_once(bytes)) {
        const auto parsed = mf::parse(bytes);
        EXPECT_FALSE(parsed.picture) << name;
        EXPECT_EQ(parsed.error, mf::Error::NoRecords) << name;
        continue;
      }
      check_file(name, bytes);
      ++pictures;
    }
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  EXPECT_GE(pictures, 15);
}

TEST(MetafileCorpus, DamagedRecordEndsTheLoopKeepingWhatWasDrawn) {
  // poi-61338.wmf's 22nd record, at byte 8564, claims more words than the
  // file holds. The picture is what the same file ending there draws.
  HUB_NEED("corpus/metafile");
  const auto bytes = read_bytes(kCorpusDir / "poi-61338.wmf");
  constexpr std::size_t kDamaged = 8564;
  ASSERT_GT(bytes.size(), kDamaged + 6);
  const std::uint64_t words = bytes[kDamaged] | (bytes[kDamaged + 1] << 8) | (bytes[kDamaged + 2] << 16) |
                              (std::uint64_t{bytes[kDamaged + 3]} << 24);
  ASSERT_GT(kDamaged + 2 * words, bytes.size()) << "the record at 8564 is the damaged one";

  std::vector<std::uint8_t> ended(bytes.begin(), bytes.begin() + kDamaged);
  for (const std::uint8_t b : {3, 0, 0, 0, 0, 0}) ended.push_back(b);  // META_EOF

  const auto whole = mf::parse(bytes);
  const auto cut = mf::parse(ended);
  ASSERT_TRUE(whole.picture);
  ASSERT_TRUE(cut.picture);
  EXPECT_EQ(slide_editor::picture_json(*whole.picture), slide_editor::picture_json(*cut.picture));
  int texts = 0;
  for (const mf::Item& item : whole.picture->items) texts += std::holds_alternative<mf::TextItem>(item.body);
  EXPECT_GE(texts, 1) << "the META_EXTTEXTOUT before the damaged record is kept";
}

}  // namespace
