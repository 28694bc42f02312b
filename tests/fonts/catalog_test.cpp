/*
 * Tests how fonts are found on disk: which folders are searched, which names are read from one
 * file, and what a walk over folders puts in the catalogue and later loads. Byte-level helpers
 * turn real fonts into ones without outlines or into large collections, and a folder tree on disk
 * holds one file for each rule of the walk. Scan messages are captured through a replaced log
 * sink, which has to be put back before the vector it fills goes away.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "font_files.h"
#include "fonts/fontdb.h"
#include "fonts/log.h"

namespace sheetloom_fonts {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;


TEST(FontFolders, FollowHomeAndTheOverride) {
  struct Case {
    std::optional<std::string> home, override_dirs;
    std::vector<fs::path> expected;
  };
  // An empty HOME counts as unset. The override replaces the standard folders instead of adding to
  // them: "/a:/b::/a:" is split at the colons, and empty parts and the second /a are dropped. An
  // override that is set but empty therefore gives no folders at all, unlike one that is unset.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {"/usr/share/fonts", "/usr/local/share/fonts"}},
      {"", std::nullopt, {"/usr/share/fonts", "/usr/local/share/fonts"}},
      {"/home/ann",
       std::nullopt,
       {"/usr/share/fonts", "/usr/local/share/fonts", "/home/ann/.local/share/fonts", "/home/ann/.fonts"}},
      {"/home/ann", "/a:/b::/a:", {"/a", "/b"}},
      {"/home/ann", "", {}},
      {std::nullopt, "/only", {"/only"}},
  };
  for (const Case& c : cases) {
    testing::ScopedVariable home("HOME", c.home);
    testing::ScopedVariable dirs("PLOTWRIGHT_FONT_DIRS", c.override_dirs);
    EXPECT_EQ(system_font_dirs(), c.expected) << c.home.value_or("(unset)") << " " << c.override_dirs.value_or("(unset)");
  }
}

// The font with its "glyf" table record renamed: no outlines, as a
// bitmap-only font.
std::vector<std::uint8_t> without_outlines(std::vector<std::uint8_t> font) {
  // Bytes 4 and 5 hold the table count, high byte first. The records start at byte 12 and take 16
  // bytes each with the tag in front, so record 2 begins at byte 44. This holds for a single font,
  // not for a collection.
  const std::size_t tables = font[4] << 8 | font[5];
  for (std::size_t i = 0; i < tables; ++i) {
    std::uint8_t* tag = font.data() + 12 + 16 * i;
    if (std::memcmp(tag, "glyf", 4) == 0) std::memcpy(tag, "xxxx", 4);
  }
  return font;
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  // Writes the high byte first, as font files store numbers: 0x00010000 becomes 00 01 00 00. The
  // vector must already reach to at + 4.
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A collection of `members` entries that all point at one copy of `font`.
std::vector<std::uint8_t> collection_of(const std::vector<std::uint8_t>& font, std::uint32_t members) {
  // The header is 12 bytes plus a 4-byte offset per member, so the font copy starts at byte 1212
  // for 300 members.
  const std::uint32_t base = 12 + 4 * members;
  std::vector<std::uint8_t> out(base, 0);
  std::memcpy(out.data(), "ttcf", 4);
  put32(out, 4, 0x00010000);
  put32(out, 8, members);
  for (std::uint32_t i = 0; i < members; ++i) put32(out, 12 + 4 * i, base);
  out.insert(out.end(), font.begin(), font.end());
  const std::size_t tables = font[4] << 8 | font[5];
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t at = base + 12 + 16 * i + 8;
    // Table offsets count from the start of the file, not of the font, so each one has to grow by
    // the length of the header now in front of it. The offset sits 8 bytes into its record.
    put32(out, at, (std::uint32_t{out[at]} << 24 | out[at + 1] << 16 | out[at + 2] << 8 | out[at + 3]) + base);
  }
  return out;
}

using Row = std::tuple<std::string, std::string, std::string>;  // family, style, path below the root

std::vector<Row> rows_below(const std::vector<CatalogEntry>& rows, const fs::path& root) {
  std::vector<Row> out;
  // Paths relative to the root keep the expected rows independent of the temporary folder's name.
  for (const auto& r : rows) out.emplace_back(r.family, r.style, r.path.lexically_relative(root).string());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<CatalogEntry> names_of(const std::vector<std::uint8_t>& bytes) {
  std::istringstream file(std::string(bytes.begin(), bytes.end()));
  return file_face_names(file, "f.ttf");
}

TEST(FileFaceNames, ReadOnlyWhatTheCatalogueNeeds) {
  const auto dejavu = read_bytes(testing::kDejaVu);
  const auto builtin = std::vector<std::uint8_t>(compiled_in_font().begin(), compiled_in_font().end());
  EXPECT_EQ(names_of(dejavu), (std::vector<CatalogEntry>{{"DejaVu Sans", "Book", "f.ttf"}}));
  // One face gives two rows here, because its legacy family and style differ from its main ones.
  EXPECT_EQ(names_of(builtin),
            (std::vector<CatalogEntry>{{"Ubuntu", "Light", "f.ttf"}, {"Ubuntu Light", "Regular", "f.ttf"}}));
  EXPECT_TRUE(names_of(without_outlines(dejavu)).empty());
  EXPECT_EQ(names_of(read_bytes(testing::kInter)).size(), 1u);  // CFF

  const auto big = names_of(collection_of(read_bytes(testing::kCarlito), 300));
  // The catalogue stops at 256 members of a collection, while enumerating the same bytes gives all
  // 300.
  EXPECT_EQ(big.size(), 256u);
  EXPECT_EQ(enumerate_faces(collection_of(read_bytes(testing::kCarlito), 300)).size(), 300u);

  // fontBuilder's fixtures: a collection of 300 and a font of bitmaps only.
  const std::string fixtures = FONT_FIXTURES_DIR;
  std::ifstream collection(fixtures + "/collection-300.ttc", std::ios::binary);
  const auto members = file_face_names(collection, "c.ttc");
  ASSERT_EQ(members.size(), 256u);
  EXPECT_EQ(members.back().family, "Fixture Member 256");
  std::ifstream bitmap(fixtures + "/bitmap-only.ttf", std::ios::binary);
  EXPECT_TRUE(file_face_names(bitmap, "b.ttf").empty());
  // Colour bitmaps without outlines (Debian's emoji font) give a row only
  // the colour search reads.
  EXPECT_EQ(names_of(read_bytes("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf")),
            (std::vector<CatalogEntry>{{"Noto Color Emoji", "Regular", "f.ttf", true}}));
  EXPECT_FALSE(names_of(dejavu).front().color_only);

  // Cut short anywhere, a file gives the rows it can prove and nothing else.
  for (std::size_t cut : {0, 11, 12, 20, 100, 400}) {
    EXPECT_TRUE(names_of({dejavu.begin(), dejavu.begin() + cut}).empty()) << cut;
  }
  auto lying = collection_of(dejavu, 2);
  // Byte 12 is the first member's offset. The second member still points at the font, so one bad
  // entry must not cost the file its other rows.
  put32(lying, 12, 0xFFFFFFF0);  // the first member lies outside the file
  EXPECT_EQ(names_of(lying).size(), 1u);
}

// A folder tree exercising every rule of the walk.
struct FontTree {
  testing::TempFolder folder;
  // root and other are built from folder, so folder has to stay declared before them.
  fs::path root = folder.path() / "root";
  fs::path other = folder.path() / "other";

  FontTree() {
    write_bytes(root / "DejaVu.ttf", read_bytes(testing::kDejaVu));
    write_bytes(root / "sub" / "Font.TTF", read_bytes(testing::kCarlito));
    // A readable font under an extension the walk does not take; it has no row in kTreeRows.
    write_bytes(root / "sub" / "web.woff", read_bytes(testing::kCarlitoBold));
    write_bytes(root / "tiny.ttf", std::vector<std::uint8_t>(12, 0));
    write_bytes(root / "bitmap.ttf", without_outlines(read_bytes(testing::kLiberationSerif)));
    write_bytes(root / "builtin.otf",
                std::vector<std::uint8_t>(compiled_in_font().begin(), compiled_in_font().end()));
    fs::path deep = root;
    for (int depth = 1; depth <= 13; ++depth) {
      deep /= "d" + std::to_string(depth);
      if (depth == 12) write_bytes(deep / "deep12.ttf", read_bytes(testing::kLiberation));
      if (depth == 13) write_bytes(deep / "deep13.ttf", read_bytes(testing::kLiberationSerif));
    }
    // The link leads back to its own folder. A walk that followed it without remembering visited
    // folders would list Font.TTF again at each level.
    fs::create_directory_symlink(root / "sub", root / "sub" / "loop");
    write_bytes(other / "Bold.ttf", read_bytes(testing::kCarlitoBold));
    fs::create_symlink(other / "Bold.ttf", other / "Linked.ttc");
  }
  // "other" twice, and root/sub also reached through its own link.
  std::vector<fs::path> dirs() const { return {root, other, other}; }
};

// Kept in the order rows_below sorts to. Six files give seven rows, as builtin.otf has two, and
// seven is also the number in the log line expected below.
const std::vector<Row> kTreeRows = {
    {"Carlito", "Bold", "../other/Bold.ttf"},
    {"Carlito", "Bold", "../other/Linked.ttc"},
    {"Carlito", "Regular", "sub/Font.TTF"},
    {"DejaVu Sans", "Book", "DejaVu.ttf"},
    {"Liberation Sans", "Regular", "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/deep12.ttf"},
    {"Ubuntu", "Light", "builtin.otf"},
    {"Ubuntu Light", "Regular", "builtin.otf"},
};

TEST(Catalogue, WalksEachFolderOnceToDepthTwelve) {
  const FontTree tree;
  std::vector<std::string> lines;
  const auto old_sink = log::set_sink([&](log::Level level, std::string_view target, std::string_view text) {
    if (level == log::Level::debug && target == "sheetloom_fonts::fontdb") lines.emplace_back(text);
  });
  log::set_level(log::Level::debug);
  const auto db = FontDb::with_font_dirs(tree.dirs());
  EXPECT_EQ(rows_below(db->catalog_rows(), tree.root), kTreeRows);
  EXPECT_EQ(lines, (std::vector<std::string>{"cataloged 7 system font faces"}));
  db->scan_font_dirs();  // once per database
  EXPECT_EQ(lines.size(), 1u);
  log::set_level(log::Level::warn);
  log::set_sink(old_sink);

  testing::ScopedVariable dirs("PLOTWRIGHT_FONT_DIRS", tree.root.string() + ":" + tree.other.string());
  EXPECT_EQ(rows_below(FontDb::with_font_dirs(system_font_dirs())->catalog_rows(), tree.root), kTreeRows);
}

TEST(Catalogue, LoadsAFamilyFromItsFiles) {
  const FontTree tree;
  const auto db = FontDb::with_font_dirs(tree.dirs());
  EXPECT_FALSE(db->is_loaded("carlito"));
  EXPECT_TRUE(db->load_family("carlito"));
  std::vector<std::string> styles;
  for (const FacePtr& f : db->loaded_faces()) {
    if (f->family == "Carlito") styles.push_back(f->style);
  }
  std::sort(styles.begin(), styles.end());
  EXPECT_EQ(styles, (std::vector<std::string>{"Bold", "Regular"}));  // the linked copy adds nothing
  EXPECT_TRUE(db->load_family("Carlito"));
  // The two Carlito faces and the compiled-in one; loading the family a second time adds nothing.
  EXPECT_EQ(db->loaded_faces().size(), 3u);
  EXPECT_FALSE(db->load_family("Liberation Serif"));  // only below depth 12 and without outlines
  EXPECT_FALSE(db->load_family("Nothing"));

  // A family whose files are gone by the time it is loaded stays unloaded.
  const auto other = FontDb::with_font_dirs(tree.dirs());
  // The scan has to come before the removal, so that the catalogue still names a file that no
  // longer exists.
  other->scan_font_dirs();
  fs::remove(tree.root / "DejaVu.ttf");
  other->load_cataloged("DejaVu Sans");
  EXPECT_FALSE(other->is_loaded("DejaVu Sans"));
}

TEST(Catalogue, StopsAfterTwoHundredThousandEntries) {
  testing::TempFolder folder;
  const fs::path many = folder.path() / "many";
  fs::create_directories(many);
  // Hard links of a few empty files (a file takes some 65,000 links): the
  // cheapest directory entries to make.
  std::string target;
  // Ten entries more than the limit. A new target every 50,000 names makes five files and keeps
  // each one below the link limit.
  for (int i = 0; i < 200'010; ++i) {
    const std::string name = (many / std::to_string(i)).string();
    if (i % 50'000 == 0) {
      std::ofstream(name).close();
      target = name;
    } else {
      ASSERT_EQ(link(target.c_str(), name.c_str()), 0);
    }
  }
  std::vector<std::string> warnings;
  const auto old_sink = log::set_sink([&](log::Level level, std::string_view target, std::string_view text) {
    if (level == log::Level::warn && target == "sheetloom_fonts::fontdb") warnings.emplace_back(text);
  });
  const auto db = FontDb::with_font_dirs({folder.path()});
  // The names are bare numbers without a font extension, so no entry becomes a row.
  EXPECT_TRUE(db->catalog_rows().empty());
  log::set_sink(old_sink);
  EXPECT_EQ(warnings, (std::vector<std::string>{"font scan stopped after 200000 entries"}));
}

}  // namespace
}  // namespace sheetloom_fonts
