// The faces the database finds in real font files and in the odd fixtures,
// against other programs' reading of the same files: faces and names as
// fontTools reads them, weight, italic, units per em, win metrics, underline
// and strike-out as ttx dumps them (with the database's fallbacks applied to
// the dumped numbers), and as many faces per file as fc-scan lists.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check_support.h"
#include "fonts/fontdb.h"

namespace sheetloom_fonts_check {
namespace {

using nlohmann::json;
using sheetloom_fonts::AxisValue;
using sheetloom_fonts::FaceInfo;
using sheetloom_fonts::FontFace;

// Packs the characters high byte first, so "wght" becomes 0x77676874. Text longer than four
// characters would lose its first ones, and the cast keeps characters above 127 from spreading
// their sign bit.
std::uint32_t tag_of(const std::string& text) {
  std::uint32_t tag = 0;
  for (char c : text) tag = tag << 8 | static_cast<unsigned char>(c);
  return tag;
}

// reference_faces.py's list for the files, one entry per face.
json face_facts(const std::vector<fs::path>& files) {
  // One run of the script covers all the files. The paths are quoted because the command goes
  // through a shell.
  std::string command = std::string(FONTS_PYTHON) + " " FONTS_TEST_DIR "/tools/reference_faces.py";
  for (const auto& file : files) command += " " + shell_quoted(file);
  // With exceptions turned off, unreadable output gives a discarded value. It becomes an empty
  // array here, which the callers' own assertions then reject.
  json facts = json::parse(run(command), nullptr, false);
  return facts.is_discarded() ? json::array() : facts;
}

// Needs family, style, index and coords in the entry, since operator[] on a const json object does
// not check for a missing key. Coordinates are read as float, because they are later compared with
// the database's for exact equality.
FaceInfo info_of(const json& face) {
  FaceInfo info{face["family"], face["style"], face["index"], {}};
  for (const auto& pair : face["coords"]) info.coords.push_back({tag_of(pair[0]), pair[1].get<float>()});
  return info;
}

// Keeps a missing axis apart from an axis at 0: an ital of 0 settles that the face is upright,
// while no ital at all lets slnt decide.
std::optional<float> coord(const std::vector<AxisValue>& coords, const char* tag) {
  for (const auto& value : coords) {
    if (value.tag == tag_of(tag)) return value.value;
  }
  return std::nullopt;
}

// The database's numbers for a face, worked out from ttx's raw values with
// the rules the database follows (bad values get their stated fallbacks).
// `ours` provides what ttx cannot: the ascent and descent the font-reading
// library chose, for the ratio of a face without usable win metrics.
struct Metrics {
  // Lengths are in font units, with the underline position counted downwards from the baseline and
  // the strike-out position upwards. ascent_ratio is the ascent's share of ascent plus descent.
  double units_per_em, ascent_ratio, underline_position, underline_thickness, strikeout_position,
      strikeout_thickness;
  float weight;
  bool italic;
};

// Share of the ascent in the whole height, with d given as a positive distance. With 1000 units
// per em, 760 and 240 give 0.76, a height of 1600 gives the fixed 0.81, and 300 and 700 give 0.3,
// which is raised to 0.5. A height of exactly 1.5 em is still divided. Negative input and a zero
// height give 0.8.
double ratio_of(double a, double d, double upm) {
  if (a < 0 || d < 0) return 0.8;
  const double t = a + d;
  // Written as a negated test so that NaN, which passes the check for negative values above, ends
  // here as well.
  if (!(t > 0) || !std::isfinite(t)) return 0.8;
  if (t > 1.5 * upm) return 0.81;
  return std::clamp(a / t, 0.5, 1.0);
}

Metrics expected_metrics(const json& raw, const FontFace& ours) {
  Metrics m{};
  m.units_per_em = std::max(raw["units_per_em"].get<double>(), 1.0);
  const double upm = m.units_per_em;
  // usWinDescent ends at byte 78 of the OS/2 table, so a shorter table lacks the win metrics. The
  // length is tested first, which keeps win_ascent from being read when there is no such table.
  const bool win_usable = raw.contains("os2_length") && raw["os2_length"].get<int>() >= 78 &&
                          raw["win_ascent"].get<int>() != 0;
  m.ascent_ratio = win_usable ? ratio_of(raw["win_ascent"], raw["win_descent"], upm)
                              : ratio_of(ours.ascent, ours.descent, upm);

  const double ul_offset = raw["underline_position"], ul_size = raw["underline_thickness"];
  // Position and thickness stand or fall together: a thickness of 400 at 1000 units per em is over
  // the limit of 300, so both are replaced, by 100 and 50. The bounds themselves are refused too.
  const bool ul_ok = ul_size > 0 && ul_size < 0.3 * upm && std::abs(ul_offset) < 0.5 * upm;
  // The font counts the offset upwards, so a line below the baseline has a negative one: -100
  // becomes 100.
  m.underline_position = ul_ok ? -ul_offset : 0.1 * upm;
  m.underline_thickness = ul_ok ? ul_size : 0.05 * upm;
  // A face without these values gets 0 for both, fails the test below and takes the fallbacks.
  // Unlike the underline, the offset has to be above the baseline and keeps its sign.
  const double so_offset = raw.value("strikeout_position", 0), so_size = raw.value("strikeout_size", 0);
  const bool so_ok = so_size > 0 && so_size < 0.3 * upm && so_offset > 0 && so_offset < upm;
  m.strikeout_position = so_ok ? so_offset : 0.26 * upm;
  m.strikeout_thickness = so_ok ? so_size : 0.05 * upm;

  const FaceInfo info = info_of(raw);
  // The wght coordinate comes first. A named instance without that axis takes its weight from its
  // style name, because the weight class describes the file as a whole, and just a face without
  // coordinates uses that class, or 400 if there is none.
  if (auto w = coord(info.coords, "wght")) {
    m.weight = *w;
  } else if (!info.coords.empty()) {
    m.weight = sheetloom_fonts::style_weight(info.style);
  } else {
    m.weight = raw.value("weight_class", 400);
  }
  const int fs_selection = raw.value("fs_selection", 0), mac_style = raw.value("mac_style", 0);
  // An ital axis decides even when slnt is present too. For slnt the direction does not matter, so
  // -12 and 12 both count as italic; the flags and the style words are consulted when neither axis
  // is there.
  if (auto ital = coord(info.coords, "ital")) {
    m.italic = *ital >= 0.5;
  } else if (auto slnt = coord(info.coords, "slnt")) {
    m.italic = std::abs(*slnt) > 0.1;
  } else {
    // OS/2 italic or oblique bit, or head's italic bit; else the style words.
    m.italic = (fs_selection & 0x201) != 0 || (mac_style & 2) != 0 || sheetloom_fonts::style_italic(info.style);
  }
  return m;
}

void expect_face_matches(const json& raw, const FontFace& face) {
  SCOPED_TRACE(raw["path"].get<std::string>() + " " + face.family + " / " + face.style);
  const Metrics m = expected_metrics(raw, face);
  EXPECT_EQ(face.units_per_em, m.units_per_em);
  // The ratio comes from a division and gets a tolerance. The other numbers are compared exactly,
  // so the fallbacks in expected_metrics have to be computed as the database computes them.
  EXPECT_NEAR(face.ascent_ratio, m.ascent_ratio, 1e-9);
  EXPECT_EQ(face.underline_position, m.underline_position);
  EXPECT_EQ(face.underline_thickness, m.underline_thickness);
  EXPECT_EQ(face.strikeout_position, m.strikeout_position);
  EXPECT_EQ(face.strikeout_thickness, m.strikeout_thickness);
  EXPECT_EQ(face.weight, m.weight);
  EXPECT_EQ(face.italic, m.italic);
  EXPECT_EQ(face.index, raw["index"].get<std::uint32_t>());
  // A legacy pair is expected just on faces without coordinates; an instance of a variable font
  // must have none, even if the script reports one for its file.
  if (raw.contains("legacy_family") && raw["coords"].empty()) {
    ASSERT_TRUE(face.legacy.has_value());
    EXPECT_EQ(face.legacy->first, raw["legacy_family"].get<std::string>());
    EXPECT_EQ(face.legacy->second, raw["legacy_style"].get<std::string>());
  } else {
    EXPECT_FALSE(face.legacy.has_value());
  }
}

// Compares one file: its faces in order, then each face's names and numbers.
void check_file(const fs::path& file, const json& facts) {
  SCOPED_TRACE(file.string());
  json mine = json::array();
  for (const auto& face : facts) {
    // The facts cover the whole family, so they are narrowed to this file. The script has to
    // return each path spelt exactly as it was given.
    if (face["path"] == file.string()) mine.push_back(face);
  }
  ASSERT_FALSE(mine.empty()) << "fontTools found no face";
  const auto bytes = read_bytes(file);

  std::vector<FaceInfo> expected;
  for (const auto& face : mine) expected.push_back(info_of(face));
  EXPECT_EQ(sheetloom_fonts::enumerate_faces(bytes), expected);

  const LoadedFile loaded = load_file(bytes);
  // The loop below indexes both lists by the same number, so a difference in length has to end the
  // check here.
  ASSERT_EQ(loaded.faces.size(), mine.size());
  for (std::size_t i = 0; i < mine.size(); ++i) {
    EXPECT_EQ(loaded.faces[i]->family, mine[i]["family"].get<std::string>());
    EXPECT_EQ(loaded.faces[i]->style, mine[i]["style"].get<std::string>());
    EXPECT_EQ(loaded.faces[i]->coords, expected[i].coords);
    expect_face_matches(mine[i], *loaded.faces[i]);
  }
}

struct Family {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* label;
  std::vector<fs::path> files;
};

std::vector<Family> families() {
  const fs::path truetype = "/usr/share/fonts/truetype";
  // The hyphen in the prefix keeps out other families such as DejaVuSansMono, but it also misses
  // DejaVuSans.ttf, which is therefore added by hand. This list is never empty, even when the
  // package is not installed.
  auto dejavu = installed(truetype / "dejavu", "DejaVuSans-", ".ttf");
  dejavu.insert(dejavu.begin(), truetype / "dejavu/DejaVuSans.ttf");
  std::vector<fs::path> fixtures;
  for (const char* name : {"variable.ttf", "win-ascent-zero.ttf", "tall-win.ttf", "wide-underline.ttf",
                           "carets.ttf", "carets-sparse.ttf", "bitmap-only.ttf", "wingdings.ttf",
                           "names-no-english.ttf", "collection-300.ttc"}) {
    fixtures.push_back(fixture(name));
  }
  return {
      {"DejaVuSans", dejavu},
      {"LiberationSans", installed(truetype / "liberation2", "LiberationSans-", ".ttf")},
      {"Carlito", installed(truetype / "crosextra", "Carlito-", ".ttf")},
      {"Inter", installed("/usr/share/fonts/opentype/inter", "Inter-", ".otf")},
      {"NotoSansHebrew", installed(truetype / "noto", "NotoSansHebrew-", ".ttf")},
      {"Fixtures", fixtures},
  };
}

class FaceFacts : public testing::TestWithParam<Family> {};

TEST_P(FaceFacts, NamesAndMetricsMatchFontToolsAndTtx) {
  const Family& family = GetParam();
  ASSERT_FALSE(family.files.empty()) << family.label << " is not installed (scripts/install-deps.sh)";
  const json facts = face_facts(family.files);
  ASSERT_TRUE(facts.is_array() && !facts.empty()) << "reference_faces.py gave nothing";
  // An assertion that fails inside check_file leaves just that function, so the remaining files
  // are still compared.
  for (const auto& file : family.files) check_file(file, facts);
}

// fc-scan lists each face, each named instance (index = instance << 16 |
// face) and a variable font itself. The database keeps one instance per
// name in any ASCII case, so instances are counted that way.
TEST_P(FaceFacts, AsManyFacesAsFcScanLists) {
  for (const auto& file : GetParam().files) {
    const std::string listing =
        run("fc-scan --format '%{variable}\\t%{index}\\t%{style[0]}\\n' " + shell_quoted(file));
    ASSERT_FALSE(listing.empty()) << "fc-scan failed on " << file;
    std::istringstream lines(listing);
    std::set<std::pair<long, std::string>> faces;
    for (std::string variable, index, style;
         std::getline(lines, variable, '\t') && std::getline(lines, index, '\t') && std::getline(lines, style);) {
      // This line stands for the variable font itself, which the database does not count as a
      // face.
      if (variable == "True") continue;
      std::ranges::transform(style, style.begin(), [](unsigned char c) { return std::tolower(c); });
      // Keeps the face number and drops the instance: instance 2 of face 0 has index 131072, and
      // masking gives 0. Instances of one face named Bold and BOLD thus become one entry, while
      // equal styles in different members of a collection stay apart.
      faces.emplace(std::stol(index) & 0xFFFF, style);
    }
    EXPECT_EQ(sheetloom_fonts::enumerate_faces(read_bytes(file)).size(), faces.size()) << file;
  }
}

// The font folders are listed when the tests are registered, before the first one runs.
INSTANTIATE_TEST_SUITE_P(Files, FaceFacts, testing::ValuesIn(families()),
                         [](const testing::TestParamInfo<Family>& info) { return std::string(info.param.label); });

TEST(CompiledInFace, NamesAndMetricsMatchFontToolsAndTtx) {
  const auto bytes = sheetloom_fonts::compiled_in_font();
  // The process number in the name keeps test runs going on at the same time from sharing the
  // file.
  const fs::path file = fs::temp_directory_path() / ("compiled-in-" + std::to_string(::getpid()) + ".ttf");
  {
    // The inner block closes the stream, so all the bytes are on disk before the script opens the
    // file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const json facts = face_facts({file});
  // Removed before the first assertion, since a failing one would return and leave the file
  // behind.
  fs::remove(file);
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0]["family"], "Ubuntu");
  EXPECT_EQ(facts[0]["style"], "Light");
  EXPECT_EQ(facts[0]["legacy_family"], "Ubuntu Light");
  EXPECT_EQ(facts[0]["legacy_style"], "Regular");
  EXPECT_EQ(facts[0]["weight_class"], 300);

  // Without font folders the compiled-in face is the only one loaded.
  const auto db = sheetloom_fonts::FontDb::with_font_dirs({});
  const auto faces = db->loaded_faces();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0]->family, "Ubuntu");
  EXPECT_EQ(faces[0]->style, "Light");
  expect_face_matches(facts[0], *faces[0]);
}

// The fixtures' odd numbers, spelt out: what the rules above must give.
TEST(OddFixtures, TakeTheStatedFallbacks) {
  struct Case {
    const char* file;
    double ascent_ratio, underline_position, underline_thickness;
  };
  const Case cases[] = {
      // usWinAscent 0: hhea's 760 / (760 + 240).
      {"win-ascent-zero.ttf", 0.76, 100, 50},
      // win metrics of 1.6 em.
      {"tall-win.ttf", 0.81, 100, 50},
      // a 0.4-em underline is refused for 0.1 em at 0.05 em.
      {"wide-underline.ttf", 900.0 / 1150.0, 100, 50},
  };
  for (const Case& c : cases) {
    const LoadedFile loaded = load_file(read_bytes(fixture(c.file)));
    ASSERT_EQ(loaded.faces.size(), 1u) << c.file;
    const FontFace& face = *loaded.faces[0];
    EXPECT_NEAR(face.ascent_ratio, c.ascent_ratio, 1e-9) << c.file;
    EXPECT_EQ(face.underline_position, c.underline_position) << c.file;
    EXPECT_EQ(face.underline_thickness, c.underline_thickness) << c.file;
    // Each of these fixtures has a usable strike-out, so a refused underline or win metric must
    // leave it alone.
    EXPECT_EQ(face.strikeout_position, 300) << c.file;
  }
}

TEST(OddFixtures, VariableFontKeepsOneInstanceOfEachName) {
  const LoadedFile loaded = load_file(read_bytes(fixture("variable.ttf")));
  ASSERT_EQ(loaded.faces.size(), 2u);
  EXPECT_EQ(loaded.faces[0]->style, "Regular");
  EXPECT_EQ(loaded.faces[0]->weight, 400);
  EXPECT_EQ(loaded.faces[1]->style, "Bold");
  // The weight comes from the instance's wght coordinate, not from the one weight class of the
  // file.
  EXPECT_EQ(loaded.faces[1]->weight, 700);
  EXPECT_EQ(loaded.faces[1]->coords, (std::vector<AxisValue>{{tag_of("wght"), 700}}));
}

TEST(OddFixtures, SymbolFontMapsItsPrivateUseBullet) {
  const LoadedFile loaded = load_file(read_bytes(fixture("wingdings.ttf")));
  ASSERT_EQ(loaded.faces.size(), 1u);
  const FontFace& face = *loaded.faces[0];
  EXPECT_EQ(face.family, "Wingdings");
  EXPECT_TRUE(face.covers(0xF0A7));
  // Glyph 0 is the missing glyph, so covering a character has to come with a different number.
  EXPECT_NE(face.glyph_for(0xF0A7), 0u);
  EXPECT_FALSE(face.covers(U'A'));
}

TEST(OddFixtures, BitmapOnlyFontLoadsWithoutOutlinesAndIsNotCatalogued) {
  const fs::path file = fixture("bitmap-only.ttf");
  const LoadedFile loaded = load_file(read_bytes(file));
  ASSERT_EQ(loaded.faces.size(), 1u);
  const std::uint32_t glyph = loaded.faces[0]->glyph_for(U'A');
  EXPECT_NE(glyph, 0u);
  // The character has a glyph number but no outline. Loading accepts such a font, while the
  // catalogue leaves it out.
  EXPECT_TRUE(loaded.db->outline(*loaded.faces[0], glyph)->empty());
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(sheetloom_fonts::file_face_names(in, file).empty());
}

TEST(OddFixtures, CollectionLoadsEveryMemberAndCataloguesTheFirst256) {
  const fs::path file = fixture("collection-300.ttc");
  EXPECT_EQ(sheetloom_fonts::enumerate_faces(read_bytes(file)).size(), 300u);
  std::ifstream in(file, std::ios::binary);
  const auto rows = sheetloom_fonts::file_face_names(in, file);
  ASSERT_EQ(rows.size(), 256u);
  EXPECT_EQ(rows.front().family, "Fixture Member 001");
  EXPECT_EQ(rows.back().family, "Fixture Member 256");
  EXPECT_EQ(rows.back().path, file);
}

// The catalogue's rows of a file are the names fontTools reads: the face's
// family and style, then its legacy pair when that differs.
TEST(CatalogueRows, MatchFontToolsNames) {
  std::vector<fs::path> files = {"/usr/share/fonts/opentype/inter/Inter-BlackItalic.otf",
                                 "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf",
                                 "/usr/share/fonts/truetype/crosextra/Carlito-BoldItalic.ttf",
                                 fixture("names-no-english.ttf")};
  const json facts = face_facts(files);
  // Facts and files are paired by position below, which works because each of these files holds
  // one face and the script keeps the order of the command.
  ASSERT_EQ(facts.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::vector<sheetloom_fonts::CatalogEntry> expected{{facts[i]["family"], facts[i]["style"], files[i]}};
    // The second row has the same path as the first, and it must come after it, as the lists are
    // compared in order.
    if (facts[i].contains("legacy_family")) {
      expected.push_back({facts[i]["legacy_family"], facts[i]["legacy_style"], files[i]});
    }
    std::ifstream in(files[i], std::ios::binary);
    EXPECT_EQ(sheetloom_fonts::file_face_names(in, files[i]), expected) << files[i];
  }
  // This fixture shows that a font without an English name is listed under the name it does have.
  EXPECT_EQ(facts[3]["family"], "Police Exemple");
}

}  // namespace
}  // namespace sheetloom_fonts_check
