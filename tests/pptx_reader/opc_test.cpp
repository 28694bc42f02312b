// The package container on small archives that Python's zipfile writes:
// part names, lookups, relationships, content types and the XML budget.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "package_fixture.h"
#include "pptx/opc.h"

namespace sheetloom_pptx::opc {
namespace {

using testing::Bytes;
using testing::make_zip;
using testing::Warnings;

// Gives a part's bytes as a string, or "<absent>" when the lookup finds nothing. The marker keeps
// a missing part apart from a present but empty one, which gives "". The bytes are copied, so the
// result doesn't depend on the package living on.
std::string text_of(const Package& package, std::string_view part) {
  const auto bytes = package.get(part);
  if (!bytes) return "<absent>";
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// The check is a non-fatal EXPECT because GoogleTest's ASSERT macros cannot be used in a function
// that returns a value. After a failed open the test goes on with a default Package, so later
// lookups add failures of their own.
Package open_ok(const Bytes& bytes) {
  auto package = Package::open(bytes);
  EXPECT_TRUE(package.ok()) << (package.ok() ? "" : package.error().display());
  return package.ok() ? std::move(package).value() : Package();
}

// All three functions drop leading slashes, but only norm lowers case and turns backslashes into
// '/'. The other two split at '/' alone and keep the spelling, so "ppt\\media\\A.PNG" has an empty
// folder and its whole name lands under "_rels/". The empty name stands for the package itself and
// gives "_rels/.rels".
TEST(PartNames, NormDirOfAndRelsPath) {
  struct Case {
    std::string_view name, norm, dir, rels;
  } cases[] = {
      {"ppt/slides/slide1.xml", "ppt/slides/slide1.xml", "ppt/slides", "ppt/slides/_rels/slide1.xml.rels"},
      {"//PPT/Slides/Slide1.XML", "ppt/slides/slide1.xml", "PPT/Slides", "PPT/Slides/_rels/Slide1.XML.rels"},
      {"/presentation.xml", "presentation.xml", "", "_rels/presentation.xml.rels"},
      {"", "", "", "_rels/.rels"},
      {"ppt\\media\\A.PNG", "ppt/media/a.png", "", "_rels/ppt\\media\\A.PNG.rels"},
      // A leading backslash is made '/' after the slashes were removed.
      {"\\ppt/x.xml", "/ppt/x.xml", "\\ppt", "\\ppt/_rels/x.xml.rels"},
      // Only ASCII letters are lowered; nothing is decoded or folded.
      {"ppt/Ä%20B/./x.xml", "ppt/Ä%20b/./x.xml", "ppt/Ä%20B/.", "ppt/Ä%20B/./_rels/x.xml.rels"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(norm(c.name), c.norm) << c.name;
    EXPECT_EQ(dir_of(c.name), c.dir) << c.name;
    EXPECT_EQ(rels_path(c.name), c.rels) << c.name;
  }
}

// A target with a leading slash starts at the package root, any other at the folder. A ".." with
// nothing left to remove is dropped: from "ppt/slides" the first two of four empty the path, the
// rest do nothing, and "etc/passwd" remains a name inside the package. Escaped characters count
// like plain ones, so "%23" cuts a fragment as "#" does, and "%2e%2E/%2fx" acts as "..//x" and
// gives "x". Case is kept, and so is a query.
TEST(PartNames, ResolveStaysInsideThePackage) {
  struct Case {
    std::string_view folder, target, part;
  } cases[] = {
      {"ppt/slides", "../media/image1.png", "ppt/media/image1.png"},
      {"ppt/slides", "/ppt/media/a%20b.png", "ppt/media/a b.png"},
      {"ppt/slides", "slide2.xml#frag", "ppt/slides/slide2.xml"},
      {"ppt/slides", "slide2.xml%23frag", "ppt/slides/slide2.xml"},
      {"ppt/slides", "", "ppt/slides"},
      {"ppt/slides", "../../../../etc/passwd", "etc/passwd"},
      {"ppt/slides", "/../x.xml", "x.xml"},
      {"ppt/slides", ".//./a//b/../C.XML", "ppt/slides/a/C.XML"},
      {"", "a/b.xml", "a/b.xml"},
      {"ppt/slides", "x.xml?q=1", "ppt/slides/x.xml?q=1"},
      // Bad escapes are kept; decoded bytes that are not UTF-8 become U+FFFD.
      {"", "a%zz%4", "a%zz%4"},
      {"", "%41%c3%a9%FF.png", "A\xC3\xA9\xEF\xBF\xBD.png"},
      {"", "%e2%82x", "\xEF\xBF\xBDx"},
      {"", "%2e%2E/%2fx", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.folder, c.target), c.part) << c.folder << " + " << c.target;
}

// Parts in folders under ppt/ count, except slides, relationship parts and the charts themselves.
// A chart needs digits between "chart" and ".xml", whatever its case, so "chart.xml" and
// "chart1.xml.bak" still count as sidecars. Names with "." or ".." segments are refused, as is
// anything outside ppt/.
TEST(PartNames, SidecarPartsOfACharts) {
  struct Case {
    std::string_view name;
    bool sidecar;
  } cases[] = {
      {"ppt/charts/colors1.xml", true},
      {"ppt/embeddings/Workbook1.xlsx", true},
      {"ppt/charts/chart1.xml", false},
      {"ppt/charts/_rels/chart1.xml.rels", false},
      {"/PPT/Charts/Chart12.XML", false},
      {"ppt/charts/chart.xml", true},
      {"ppt/charts/chart1.xml.bak", true},
      {"ppt/drawings/drawing1.xml", true},
      {"ppt/media/image1.png", true},
      {"ppt/slides/slide1.xml", false},
      {"ppt/media/../x.png", false},
      {"ppt/media/./x.png", false},
      {"media/x.png", false},
      {"ppt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sidecar_part(c.name), c.sidecar) << c.name;
}

// The type follows from what stands after the last dot of the last path segment, ignoring case. In
// "dir.png/file" the dot belongs to the folder, so there is no extension, and like an empty or
// unlisted one it falls back to application/octet-stream.
TEST(PartNames, MimeForByExtension) {
  struct Case {
    std::string_view name, type;
  } cases[] = {
      {"IMAGE.JPEG", "image/jpeg"},
      {"a.jpe", "image/jpeg"},
      {"ppt/media/x.Png", "image/png"},
      {"clip.m4v", "video/mp4"},
      {"song.flac", "audio/flac"},
      {"shape.glb", "model/gltf-binary"},
      {"font.fntdata", "application/x-fontdata"},
      {"book.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pic.svg", "image/svg+xml"},
      {"archive.tar.gz", "application/octet-stream"},
      {"noextension", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
      {"dir.png/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_for(c.name), c.type) << c.name;
}

// Media read from a package keep the package's own block instead of a copy:
// the handle shows the part's bytes, shares them with a second handle, and
// keeps them after the package is gone.
TEST(PackageOpen, SharedPartsOutliveThePackageWithoutACopy) {
  std::optional<sheetloom_model::SharedBytes> first, second;
  // This span does not own its bytes. It is taken so that its address can be compared after the
  // block ends, and the text itself is read through the handles, which keep the memory alive.
  std::span<const std::uint8_t> inside;
  {
    // The archive bytes are a temporary that dies with this statement, so what the package serves
    // afterwards cannot lean on them.
    const Package package = open_ok(make_zip(
        R"({"entries": [{"name": "ppt/media/image1.png", "text": "not really a picture"}]})"));
    first = package.shared("/ppt/Media/IMAGE1.png");
    second = package.shared("ppt/media/image1.png");
    inside = *package.get("ppt/media/image1.png");
    EXPECT_FALSE(package.shared("ppt/media/image2.png"));
  }
  ASSERT_TRUE(first && second);
  // Equal addresses show that the handle points at the very bytes the package served, which equal
  // text alone would not prove.
  EXPECT_EQ(first->data(), inside.data());
  EXPECT_TRUE(first->shares_with(*second));
  EXPECT_EQ(first->view(), "not really a picture");
}

TEST(PackageOpen, TheLaterOfTwoSpellingsOfOneNameWins) {
  struct Case {
    const char* first;
    const char* second;
    const char* original;
  } cases[] = {
      {"/ppt/Slides/Slide1.XML", "ppt/slides/slide1.xml", "ppt/slides/slide1.xml"},
      {"ppt/slides/slide1.xml", "/ppt/Slides/Slide1.XML", "ppt/Slides/Slide1.XML"},
      {"ppt/slides/slide1.xml", "ppt/slides/slide1.xml", "ppt/slides/slide1.xml"},
  };
  for (const auto& c : cases) {
    // The doubled braces are fmt's escape for the literal braces of the JSON; the two single pairs
    // take the names.
    const Package package = open_ok(make_zip(fmt::format(
        R"({{"entries": [{{"name": "{}", "text": "first"}}, {{"name": "{}", "text": "second"}}]}})", c.first,
        c.second)));
    EXPECT_EQ(package.keys(), std::vector<std::string_view>{"ppt/slides/slide1.xml"}) << c.second;
    // All three spellings come down to the key "ppt/slides/slide1.xml". The original name belongs
    // to the entry that won, with its case kept and its leading slash dropped.
    for (const char* asked : {"ppt/slides/slide1.xml", "/PPT/SLIDES/SLIDE1.xml", "ppt\\slides\\slide1.xml"}) {
      EXPECT_EQ(text_of(package, asked), "second") << asked;
      EXPECT_EQ(package.original_name(asked).value_or("<absent>"), c.original) << asked;
    }
  }
}

TEST(PackageOpen, KeepsEveryKindOfEntryButFolders) {
  const Package package = open_ok(make_zip(R"({"entries": [
      {"name": "ppt/"},
      {"name": "ppt/media/"},
      {"name": "ppt/media/empty.bin", "text": ""},
      {"name": "ppt/media/stored.bin", "text": "plain", "stored": true},
      {"name": "ppt\\back\\slash.xml", "text": "hidden"},
      {"name": "ppt/ünï.xml", "text": "é"}]})"));
  // Sorting keeps the test independent of the order in which keys() lists the parts.
  auto keys = package.keys();
  std::sort(keys.begin(), keys.end());
  // The order is by unsigned byte: the first byte of "ü" is 0xC3 and sorts after the "m" of
  // "media", and the backslash (0x5C) sorts after "/" (0x2F), so the backslash name comes last.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"ppt/media/empty.bin", "ppt/media/stored.bin", "ppt/ünï.xml",
                                                 "ppt\\back\\slash.xml"}));
  EXPECT_EQ(text_of(package, "ppt/media/empty.bin"), "");
  EXPECT_EQ(text_of(package, "ppt/media/stored.bin"), "plain");
  EXPECT_EQ(text_of(package, "PPT/ünï.xml"), "é");
  // Stored under its backslashes, found by nobody: lookups turn them to '/'.
  EXPECT_EQ(text_of(package, "ppt\\back\\slash.xml"), "<absent>");
  EXPECT_EQ(text_of(package, "ppt/media"), "<absent>");
}

TEST(PackageOpen, RefusesWhatIsNotAnArchiveAndAcceptsAnEmptyOne) {
  // The text begins with the signature of a zip local header, so looking at the first four bytes
  // would not be enough to refuse it.
  const std::string not_zip = "PK\x03\x04 this is not really a zip file at all";
  const Bytes garbage(not_zip.begin(), not_zip.end());
  const auto refused = Package::open(garbage);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, PptxError::Kind::NotAPackage);
  EXPECT_TRUE(refused.error().display().starts_with("not a PPTX file: ")) << refused.error().display();
  EXPECT_GT(refused.error().message.size(), 0u);

  const auto empty = Package::open(make_zip(R"({"entries": []})"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->keys().empty());
}

TEST(PackageOpen, AnEntryItCannotOpenIsSkippedWithItsIndex) {
  // An unknown compression method (99 is AES, which needs a password).
  Bytes bytes = make_zip(R"({"entries": [{"name": "a.xml", "text": "a", "stored": true},
                                          {"name": "b.xml", "text": "b", "stored": true}]})");
  // Both the local header (offset 8) and the central record (offset 10) name the method.
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Starting at 4 steps over the signature of a.xml at offset 0 and finds the header of b.xml. The
  // central records stand in entry order, so the last one found from the end is b.xml too.
  const auto local_b = view.find("PK\x03\x04", 4);
  const auto central_b = view.rfind("PK\x01\x02");
  ASSERT_NE(local_b, std::string_view::npos);
  // The method is a two-byte little-endian field that holds 0 for a stored entry, so changing its
  // low byte is enough to make it 77.
  bytes[local_b + 8] = 77;
  bytes[central_b + 10] = 77;

  Warnings warnings;
  const Package package = open_ok(bytes);
  EXPECT_EQ(text_of(package, "a.xml"), "a");
  EXPECT_EQ(text_of(package, "b.xml"), "<absent>");
  const auto texts = warnings.texts();
  ASSERT_EQ(texts.size(), 1u);
  // The index counts from zero, so the second entry is reported as 1. The message has no name to
  // match here, unlike the one for a part whose data fails.
  EXPECT_TRUE(texts[0].starts_with("sheetloom_pptx::opc|pptx: skipping unreadable zip entry 1: ")) << texts[0];
}

TEST(PackageOpen, ACorruptEntryIsACouldNotRead) {
  Bytes bytes = make_zip(R"({"entries": [{"name": "a.xml", "text": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}]})");
  // Flip the stored checksum: the read fails at its end.
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The CRC-32 stands at offset 14 of a local header and at offset 16 of a central record. Both
  // copies get the same flip, so they agree with each other and differ only from the data. XOR
  // with 0xFF changes the byte whatever it held.
  bytes[14] ^= 0xFF;
  bytes[view.rfind("PK\x01\x02") + 16] ^= 0xFF;

  Warnings warnings;
  const Package package = open_ok(bytes);
  EXPECT_EQ(text_of(package, "a.xml"), "<absent>");
  // The warnings are gathered after the lookup, so one raised while opening and one raised while
  // reading would both be counted.
  const auto texts = warnings.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with("sheetloom_pptx::opc|pptx: could not read a.xml: ")) << texts[0];
}

}  // namespace
}  // namespace sheetloom_pptx::opc
