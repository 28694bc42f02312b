// The tree checked against real peers: iconv makes the UTF-16 documents and
// libxml2 (xmllint) reads the corpus parts we write back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pptx/xml.h"
#include "support/peers.h"

namespace sheetloom_pptx::xml {
namespace {

namespace fs = std::filesystem;

struct Run {
  int status = -1;
  std::string out;
};

Run run(const std::string& command) {
  Run result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 65536> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.out.append(buffer.data(), n);
  result.status = pclose(pipe);
  return result;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "pptx_xml_XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string tree_of(std::string_view bytes) {
  auto doc = parse(bytes);
  if (!doc) return doc.error().display();
  std::string out;
  write_el(doc->root, out);
  return out;
}

TEST(XmlPeers, Utf16FromIconvReadsLikeItsUtf8Form) {
  HUB_NEED("iconv");
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string body =
      "<p:sld xmlns:p=\"urn:p\" xmlns:a=\"urn:a\">\r\n"
      "  <a:t name=\"caf\xC3\xA9 &amp; \xE2\x82\xAC\">na\xC3\xAFve \xF0\x9F\x98\x80 \xE4\xB8\xAD\xE6\x96\x87 &lt;&#x1D11E;</a:t>\r\n"
      "  <a:t><![CDATA[x < y]]></a:t><a:br/>\r\n"
      "</p:sld>";
  const std::string utf8_tree = tree_of(body);
  ASSERT_NE(utf8_tree.find("\xF0\x9F\x98\x80"), std::string::npos) << utf8_tree;
  // A leading U+FEFF becomes the byte-order mark in iconv's output.
  write_file(dir.path() / "doc.xml",
             "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>\r\n" + body);
  for (std::string_view encoding : {"UTF-16LE", "UTF-16BE"}) {
    fs::path out = dir.path() / (std::string(encoding) + ".xml");
    ASSERT_EQ(run("iconv -f UTF-8 -t " + std::string(encoding) + " " + quoted(dir.path() / "doc.xml") + " > " +
                  quoted(out))
                  .status,
              0);
    std::string utf16 = read_file(out);
    ASSERT_EQ(utf16.substr(0, 2), encoding == "UTF-16LE" ? "\xFF\xFE" : "\xFE\xFF");
    EXPECT_EQ(tree_of(utf16), utf8_tree) << encoding;
  }
}

// Canonical XML keeps processing instructions and comments around the
// document element; the tree never holds them, so only the element counts.
std::string document_element(std::string c14n) {
  for (;;) {
    if (c14n.starts_with("<?")) c14n.erase(0, c14n.find("?>\n") + 3);
    else if (c14n.starts_with("<!--")) c14n.erase(0, c14n.find("-->\n") + 4);
    else break;
  }
  for (;;) {
    if (c14n.ends_with("?>") && c14n.rfind("\n<?") != std::string::npos) c14n.erase(c14n.rfind("\n<?"));
    else if (c14n.ends_with("-->") && c14n.rfind("\n<!--") != std::string::npos) c14n.erase(c14n.rfind("\n<!--"));
    else break;
  }
  return c14n;
}

// Every XML part of each deck that libxml2 accepts must read to the same
// tree: written back by write_el, both canonicalise to the same bytes.
std::vector<std::string> c14n_mismatches(const fs::path& deck, const fs::path& scratch, int& compared) {
  std::vector<std::string> mismatches;
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  // Python's zipfile lists and unpacks the parts; names become numbers so
  // that no shell or pattern ever sees them.
  const std::string unpack =
      "/usr/bin/python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i, info in enumerate(z.infolist()):\n"
      "    if info.filename.lower().endswith((\".xml\", \".rels\", \".vml\")):\n"
      "        open(sys.argv[2] + \"/%d.xml\" % i, \"wb\").write(z.read(info))\n"
      "        print(\"%d\\t%s\" % (i, info.filename))' " +
      quoted(deck) + " " + quoted(scratch) + " 2>/dev/null";
  Run listing = run(unpack);
  if (listing.status != 0) return {};  // not a ZIP archive Python can read
  std::istringstream lines(listing.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t tab = line.find('\t');
    fs::path part = scratch / (line.substr(0, tab) + ".xml");
    std::string name = line.substr(tab + 1);
    if (run("xmllint --noout " + quoted(part) + " 2>/dev/null").status != 0) continue;
    auto doc = parse(read_file(part));
    if (!doc) {
      mismatches.push_back(name + ": " + doc.error().display());
      continue;
    }
    std::string ours;
    write_el(doc->root, ours);
    fs::path written = scratch / "ours.xml";
    write_file(written, ours);
    // libxml2 refuses to canonicalise relative namespace names: nothing to compare.
    Run expected = run("xmllint --c14n " + quoted(part) + " 2>/dev/null");
    if (expected.status != 0) continue;
    Run actual = run("xmllint --c14n " + quoted(written) + " 2>&1");
    ++compared;
    if (actual.status != 0 || document_element(expected.out) != document_element(actual.out))
      mismatches.push_back(deck.filename().string() + " " + name);
  }
  return mismatches;
}

TEST(XmlPeers, CorpusPartsReadLikeLibxml2ReadsThem) {
  const fs::path corpus = fs::path(PPTX_READER_CORPUS_DIR) / "pptx";
  HUB_NEED("corpus/pptx", "xmllint", "python3");
  // A few varied decks by default; PPTX_XML_C14N_ALL=1 compares every deck.
  std::vector<fs::path> decks;
  if (std::getenv("PPTX_XML_C14N_ALL")) {
    for (const auto& entry : fs::directory_iterator(corpus))
      if (entry.is_regular_file()) decks.push_back(entry.path());
    std::sort(decks.begin(), decks.end());
  } else {
    for (const char* name : {"poi-SmartArt.pptx", "poi-PPT2016withComment.pptx", "poi-with_japanese.pptx",
                             "pypptx-cht-charts.pptx"})
      decks.push_back(corpus / name);
  }
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  int compared = 0;
  std::vector<std::string> mismatches;
  for (const auto& deck : decks) {
    auto found = c14n_mismatches(deck, dir.path() / "parts", compared);
    mismatches.insert(mismatches.end(), found.begin(), found.end());
  }
  EXPECT_GT(compared, 40);
  std::printf("%d parts of %zu decks compared with libxml2's reading\n", compared, decks.size());
  for (const auto& m : mismatches) ADD_FAILURE() << m;
}

}  // namespace
}  // namespace sheetloom_pptx::xml
