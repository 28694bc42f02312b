/*
 * Holds the shaper against the hb-shape command on the same font files, then pins single
 * behaviours with small texts. A ShapeCase takes two paths: hb_shape_reference builds a shell
 * command and parses its JSON, while ours calls shape_range. Both give glyph lists whose clusters
 * count bytes from the start of the surrounding text, so they compare directly. Faces come from
 * the cache in face_of, which the tests share. The listed fonts must be installed, and hb-shape
 * must be on the search path.
 */
#include "fonts/shape.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fonts/fontdb.h"
#include "font_files.h"

namespace sheetloom_fonts {

// gtest finds it beside the type and prints glyphs readably.
void PrintTo(const ShapedGlyph& g, std::ostream* os) {
  *os << "{g " << g.glyph << " cl " << g.cluster << " ax " << g.x_advance << " dx " << g.x_offset << " dy "
      << g.y_offset << "}";
}

namespace {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNotoArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
constexpr const char* kNotoHebrew = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
constexpr const char* kNotoDevanagari = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
constexpr const char* kNotoThai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";

// An empty read gives a null face, which face_of turns into an exception.
FacePtr load_face(const std::string& path) {
  std::vector<std::uint8_t> bytes = testing::read_bytes(path);
  if (bytes.empty()) return nullptr;
  return make_face(FontData::shared(std::move(bytes)), 0, "Test", "Regular", {});
}

// Faces are made once per font file for the whole test binary.
const FontFace& face_of(const std::string& path) {
  // Entries are never erased and a loaded face is never replaced, so the returned references hold
  // until the program ends. The map has no lock: take the reference before starting threads, as
  // ManyThreadsShapeOneFaceAlike does.
  static std::map<std::string, FacePtr> faces;
  FacePtr& face = faces[path];
  // A failed load leaves a null entry behind, so the next call for that path tries again.
  if (!face) face = load_face(path);
  if (!face) throw std::runtime_error("cannot load " + path);
  return *face;
}

// Within single quotes the shell takes everything literally except the quote itself. Each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// One shaping as both hb-shape and shape_range see it.
struct ShapeCase {
  std::string_view name;
  const char* font;
  std::string_view before;
  std::string_view text;
  std::string_view after;
  std::string_view language;
  std::string_view script;
  bool rtl;
  std::vector<std::string_view> features;  // as "kern", "-liga"
};

// hb-shape's glyphs, with its clusters (byte offsets in `text`) moved to
// offsets in before + text + after as shape_range counts them.
std::vector<ShapedGlyph> hb_shape_reference(const ShapeCase& c) {
  std::string features;
  for (std::string_view f : c.features) features += (features.empty() ? "" : ",") + std::string(f);
  // The parsing below depends on two of these options: --utf8-clusters makes clusters byte
  // offsets, and --no-glyph-names prints glyphs as numbers. Error output is dropped, so a failing
  // command shows up as an empty list, which the caller has to check.
  const std::string command = "hb-shape --utf8-clusters --no-glyph-names -O json --language=" +
                              shell_quote(c.language) + " --script=" + shell_quote(c.script) +
                              " --direction=" + (c.rtl ? "rtl" : "ltr") + " --features=" + shell_quote(features) +
                              " --text-before=" + shell_quote(c.before) + " --text-after=" + shell_quote(c.after) +
                              " " + shell_quote(c.font) + " " + shell_quote(c.text) + " 2>/dev/null";
  const std::string json = testing::run(command);
  // The keys must come in exactly this order, or a glyph is skipped without notice. The vertical
  // advance is matched but not kept.
  static const std::regex glyph(
      R"re(\{"g":(\d+),"cl":(\d+),"dx":(-?\d+),"dy":(-?\d+),"ax":(-?\d+),"ay":(-?\d+)\})re");
  std::vector<ShapedGlyph> out;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), glyph); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    // The captures are reordered to the fields of ShapedGlyph: cluster, glyph, advance, then the
    // two offsets. In "latin range" seven bytes come before the text, so hb-shape's cluster 0
    // becomes 7.
    out.push_back({static_cast<std::uint32_t>(std::stoul(m[2]) + c.before.size()),
                   static_cast<std::uint32_t>(std::stoul(m[1])), std::stoi(m[5]), std::stoi(m[3]),
                   std::stoi(m[4])});
  }
  return out;
}

std::vector<ShapedGlyph> ours(const ShapeCase& c) {
  const std::string whole = std::string(c.before) + std::string(c.text) + std::string(c.after);
  ShapeOptions options;
  options.language = std::string(c.language);
  options.script = script::Tag{c.script[0], c.script[1], c.script[2], c.script[3]};
  options.rtl = c.rtl;
  // The setting is dereferenced unchecked, so a case may only list features that parse.
  for (std::string_view f : c.features) options.features.push_back(*feature(f));
  // Start and end are byte offsets: "latin range" shapes bytes 7 to 10 of "Hello office world".
  return shape_range(face_of(c.font), whole, c.before.size(), c.before.size() + c.text.size(), options);
}


// ContextChangesTheRangesForms picks the Arabic range by its index, 6, so new cases belong at the
// end.
const std::vector<ShapeCase>& shape_cases() {
  static const std::vector<ShapeCase> cases = {
      {"latin kerned with ligatures", kDejaVuSans, "", "AVAWA Te office affluent", "", "en", "Latn", false,
       {"kern", "liga"}},
      {"latin plain", kDejaVuSans, "", "AVAWA Te office affluent", "", "en", "Latn", false, {"-kern", "-liga"}},
      {"arabic", kNotoArabic, "", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85",
       "", "ar", "Arab", true, {}},
      {"hebrew with digits", kNotoHebrew, "",
       "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 123 \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d", "", "he", "Hebr", true, {}},
      {"devanagari", kNotoDevanagari, "",
       "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87 "
       "\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7\xe0\xa4\xa4\xe0\xa5\x8d\xe0\xa4\xb0\xe0\xa4\xbf\xe0\xa4\xaf",
       "", "hi", "Deva", false, {}},
      {"thai", kNotoThai, "", "\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94\xe0\xb8\xb5\xe0\xb8\x8a"
       "\xe0\xb8\xb2\xe0\xb8\xa7\xe0\xb9\x82\xe0\xb8\xa5\xe0\xb8\x81", "", "th", "Thai", false, {}},
      // Inside longer text: the letters before and after join with the range.
      {"arabic range", kNotoArabic, "\xd8\xa8\xd8\xa8", "\xd8\xb9\xd8\xb1\xd8\xa8", "\xd8\xa8\xd8\xa8 x", "ar",
       "Arab", true, {}},
      {"latin range", kDejaVuSans, "Hello o", "ffi", "ce world", "en", "Latn", false, {"kern", "liga"}},
  };
  return cases;
}

TEST(ShapeRange, EqualsHbShapeOnTheSameFont) {
  for (const ShapeCase& c : shape_cases()) {
    const std::vector<ShapedGlyph> expected = hb_shape_reference(c);
    // Without this, a missing tool or font would show only as a confusing difference between glyph
    // lists.
    ASSERT_FALSE(expected.empty()) << c.name << ": hb-shape gave nothing";
    EXPECT_EQ(ours(c), expected) << c.name;
  }
}

TEST(ShapeRange, ContextChangesTheRangesForms) {
  // The same Arabic letters alone take their isolated and final forms; in
  // the middle of a word they join on both sides.
  ShapeCase alone = shape_cases()[6];
  // Removing the context also moves every cluster down by four bytes, which is why only glyph ids
  // are compared below.
  alone.before = "";
  alone.after = "";
  std::vector<std::uint32_t> in_word;
  for (const ShapedGlyph& g : ours(shape_cases()[6])) in_word.push_back(g.glyph);
  std::vector<std::uint32_t> isolated;
  for (const ShapedGlyph& g : ours(alone)) isolated.push_back(g.glyph);
  EXPECT_NE(in_word, isolated);
}

// In this text "a" is byte 0, the accented letter bytes 1 and 2, and "z" byte 3. The rows cover
// empty and reversed ranges, an end or a start inside the two-byte letter, and offsets past the
// end at 4. Bytes 1 to 3 are exactly one character and give one glyph.
TEST(ShapeRange, GivesNothingForRangesOffCharacterBoundaries) {
  const FontFace& face = face_of(kDejaVuSans);
  const std::string text = "a\xC3\xA9z";
  struct Case {
    std::size_t start;
    std::size_t end;
  };
  const Case cases[] = {{2, 2}, {0, 0}, {3, 1}, {0, 2}, {2, 4}, {0, 5}, {5, 5}, {9, 12}};
  for (const Case& c : cases) EXPECT_TRUE(shape_range(face, text, c.start, c.end, {}).empty()) << c.start << "-" << c.end;
  EXPECT_EQ(shape_range(face, text, 1, 3, {}).size(), 1U);
}

// Sharp s would become two letters in upper case, so it stays as it is, while "a" and e acute
// change.
TEST(ShapeRange, UpperCasesOnlyOneCharacterMappings) {
  const FontFace& face = face_of(kDejaVuSans);
  const std::string text = "a\xC3\x9F\xC3\xA9";  // a, sharp s, e acute
  const std::vector<ShapedGlyph> glyphs = shape_range(face, text, 0, text.size(), {}, true);
  ASSERT_EQ(glyphs.size(), 3U);
  EXPECT_EQ(glyphs[0].glyph, face.glyph_for(U'A'));
  EXPECT_EQ(glyphs[1].glyph, face.glyph_for(U'\u00DF'));
  EXPECT_EQ(glyphs[2].glyph, face.glyph_for(U'\u00C9'));
  // Clusters still point into the text as passed in: one byte for "a" and two for sharp s put e
  // acute at 3.
  EXPECT_EQ(glyphs[2].cluster, 3U);
  EXPECT_EQ(shape_range(face, text, 0, text.size(), {}, false)[0].glyph, face.glyph_for(U'a'));
}

TEST(Shape, LatinThenHebrewInLogicalOrder) {
  const FontFace& face = face_of(kDejaVuSans);
  const std::string text = "abc \xd7\x90\xd7\x91\xd7\x92";  // abc, space, alef bet gimel
  const std::vector<ShapedGlyph> glyphs = shape(face, text, {});
  std::vector<std::uint32_t> clusters;
  for (const ShapedGlyph& g : glyphs) clusters.push_back(g.cluster);
  // The Hebrew letters take two bytes each, hence 4, 6 and 8. In visual order that run would read
  // 8, 6, 4.
  EXPECT_EQ(clusters, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 6, 8}));
  EXPECT_EQ(glyphs[4].glyph, face.glyph_for(U'\u05D0'));
  EXPECT_EQ(glyphs[6].glyph, face.glyph_for(U'\u05D2'));
  EXPECT_TRUE(shape(face, "", {}).empty());
}

// Ligatures are on without any request, so only switching them off shows that a feature gets
// through.
TEST(Shape, FeaturesReachTheShaper) {
  const FontFace& face = face_of(kDejaVuSans);
  EXPECT_EQ(shape(face, "ffi", {}).size(), 1U);  // one ligature glyph
  EXPECT_EQ(shape(face, "ffi", {*feature("-liga")}).size(), 3U);
}

TEST(Shape, ManyThreadsShapeOneFaceAlike) {
  const FontFace& face = face_of(kNotoArabic);
  const std::string text = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 abc 123";
  const std::vector<ShapedGlyph> expected = shape(face, text, {});
  // Sized before the threads start, so the element each one refers to never moves. Each thread
  // writes its own element only, and the results are read after the joins.
  std::vector<std::vector<ShapedGlyph>> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&face, &text, &result] {
      for (int i = 0; i < 200; ++i) result = shape(face, text, {});
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, expected);
}

// Each run is a byte range with its end excluded, plus a right-to-left flag. Neutrals after a
// strong character stay in its run: the Hebrew run starts at 4, takes six bytes of letters and
// four of " 123", and ends at 14. Text without strong characters is one left-to-right run, even
// when empty.
TEST(DirectionRuns, SplitAtChangesOfStrongDirection) {
  struct Case {
    std::string_view text;
    std::vector<DirectionRun> runs;
  };
  const Case cases[] = {
      {"", {{0, 0, false}}},
      {"123", {{0, 3, false}}},
      // abc, space, three Hebrew letters, space, digits.
      {"abc \xd7\x90\xd7\x91\xd7\x92 123", {{0, 4, false}, {4, 14, true}}},
      {"  \xd7\x90 a", {{0, 5, true}, {5, 6, false}}},  // leading neutrals join the first run
      {"\xd8\xa7\xd7\x90", {{0, 4, true}}},              // AL and R are one direction
      {"a\xd8\xa7" "b", {{0, 1, false}, {1, 3, true}, {3, 4, false}}},
      {"\xFF\xFE", {{0, 2, false}}},                     // invalid bytes are neutral
  };
  for (const Case& c : cases) EXPECT_EQ(direction_runs(c.text), c.runs) << c.text;
}

// A minus gives the value 0; a plus or no sign gives 1. Exactly four characters must follow the
// sign, so "+abc" fails although it is four long in total.
TEST(FeatureSettings, ParseTagAndSign) {
  struct Case {
    std::string_view text;
    std::optional<Feature> expected;
  };
  const Case cases[] = {
      {"-liga", Feature{{'l', 'i', 'g', 'a'}, 0, 0, kWholeText}},
      {"kern", Feature{{'k', 'e', 'r', 'n'}, 1, 0, kWholeText}},
      {"+kern", Feature{{'k', 'e', 'r', 'n'}, 1, 0, kWholeText}},
      {"kerning", std::nullopt},
      {"-kerni", std::nullopt},
      {"+abc", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(feature(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace sheetloom_fonts
