/*
 * Checks how built-in table style keys map to GUIDs and back, and how a tblStyleLst element
 * becomes style definitions. The GUID tests call free functions and need no fixture. The reading
 * tests pass markup to StyleReading::read, which parses it, gives the root's attributes to the
 * part and calls read_styles with the fixture's import state. That state carries the byte budget,
 * which the last two tests replace before reading so that they can measure it or run it dry.
 */
#include <gtest/gtest.h>

#include <regex>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "pptx/opc.h"
#include "pptx/read/budget.h"
#include "pptx/read/context.h"
#include "pptx/tables.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::tables {
namespace {

namespace model = sheetloom_model;
using model::table::BorderSide;
using model::table::TableBorder;
using model::table::TablePart;
using model::table::TablePartStyle;
using model::table::ThemeStyleRef;
using sheetloom_color::Rgba;
using sheetloom_color::SchemeSlot;

// Folds ASCII capitals only, whatever the locale; the digits, hyphens and braces of a GUID pass
// through unchanged.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

TEST(OwnGuids, EveryBuiltInKeyHasAVersionFourShapedIdThatMapsBack) {
  // The third group must start with 4 and the fourth with 8, and only upper-case hex is accepted,
  // so the lookups on lower(id) below really do test a different spelling.
  const std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-8[0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  auto keys = model::table::table_styles();
  // Pins the number of built-in styles, so adding one means changing this line; it also keeps the
  // loop from passing over an empty list.
  ASSERT_EQ(keys.size(), 37u);
  for (const auto& [key, name] : keys) {
    std::string id = own_guid(key);
    EXPECT_TRUE(std::regex_match(id, shape)) << key << " " << id;
    EXPECT_TRUE(seen.insert(id).second) << "two keys share " << id;
    EXPECT_EQ(style_from_guid(id), key);
    EXPECT_EQ(style_from_guid(lower(id)), key);
    EXPECT_TRUE(is_own_guid(lower(id))) << key;
  }
  EXPECT_EQ(own_guid("light2-accent4"), own_guid("light2-accent4"));
  EXPECT_NE(own_guid("light2-accent4"), own_guid("light2-accent5"));
  // own_guid hashes whatever text it gets, so an id of the right shape is not enough: is_own_guid
  // must also find a built-in key behind it.
  EXPECT_FALSE(is_own_guid(own_guid("not-a-key")));
  EXPECT_FALSE(is_own_guid("{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"));
  // With equal starting values both hashes of one text would be the same, and the second half of
  // an id would only repeat bits of the first.
  EXPECT_NE(kOwnGuidBasisHigh, kOwnGuidBasisLow);
}

TEST(OwnGuids, FollowTheDocumentedHashLayout) {
  // FNV-1a over "sheetloom-table-style:<key>", computed here independently.
  auto fnv = [](std::uint64_t h, std::string_view bytes) {
    // The product wraps modulo 2^64, as FNV-1a expects. Reading bytes as unsigned char keeps
    // values above 0x7F from being sign-extended before the xor.
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
    return h;
  };
  const std::string text = "sheetloom-table-style:grid";
  const std::uint64_t h1 = fnv(kOwnGuidBasisHigh, text);
  const std::uint64_t h2 = fnv(kOwnGuidBasisLow, text);
  // An id takes 38 characters (32 hex digits, four hyphens, two braces) plus the terminator.
  char want[64];
  // From h1 come bits 63-32, 31-16 and 11-0; from h2 come bits 59-48 and 47-0. The fixed digits 4
  // and 8 stand in place of the four bits left out of each hash.
  std::snprintf(want, sizeof want, "{%08llX-%04llX-4%03llX-8%03llX-%012llX}",
                static_cast<unsigned long long>(h1 >> 32), static_cast<unsigned long long>((h1 >> 16) & 0xFFFF),
                static_cast<unsigned long long>(h1 & 0xFFF), static_cast<unsigned long long>((h2 >> 48) & 0xFFF),
                static_cast<unsigned long long>(h2 & 0xFFFFFFFFFFFFULL));
  EXPECT_EQ(own_guid("grid"), want);
}

TEST(StyleIds, MapToBuiltInKeysOrPassThrough) {
  struct Case {
    std::string id;
    std::string want;
  } cases[] = {
      {"{2D5ABB26-0587-4C30-8999-92F81FD0307C}", "none"},
      {"{5940675A-B579-460E-94D1-54222C63F5DA}", "grid"},
      {"{073a0daa-6af3-43ab-8588-cec1d06c72b9}", "medium2-tx1"},
      {"{93296810-A885-4BE3-A3E7-6D5BEEA58F35}", "medium2-accent6"},
      {"", "none"},
      {"{abcdef00-0000-0000-0000-000000000000}", "{abcdef00-0000-0000-0000-000000000000}"},
      {"MyStyle", "MyStyle"},
      {own_guid("dark1-accent3"), "dark1-accent3"},
  };
  // Known GUIDs match in either letter case, while an id without a built-in key comes back exactly
  // as written, lower-case letters included.
  for (const auto& c : cases) EXPECT_EQ(style_from_guid(c.id), c.want) << c.id;
}

struct StyleReading : ::testing::Test {
  opc::Package package;
  // Built from package, which therefore has to be declared first.
  read::Imp imp{package};
  read::Part part;

  std::vector<model::table::TableStyleDef> read(std::string_view text) {
    auto doc = xml::parse(text);
    EXPECT_TRUE(doc.ok()) << text;
    if (!doc.ok()) return {};
    // The root's namespace declarations travel with the part, so that a style's kept XML can
    // declare its prefixes once cut out of the list.
    part.root_attrs = doc->root.attrs;
    return read_styles(imp, part, doc->root);
  }
};

TEST_F(StyleReading, ReadsBackgroundPartsTextAndBorders) {
  auto styles = read(
      R"(<a:tblStyleLst xmlns:a="urn:a" def="{x}"><a:tblStyle styleId="{5c22544a-7ee6-4342-b048-85bdc9fd1c3a}" styleName="Mine">)"
      R"(<a:tblBg><a:effectRef idx="3"/><a:noFill/><a:fillRef idx="-4"><a:schemeClr val="accent1"/></a:fillRef></a:tblBg>)"
      R"(<a:wholeTbl><a:tcTxStyle b="on" i="1"><a:fontRef idx="minor"/><a:schemeClr val="dk1"/></a:tcTxStyle>)"
      R"(<a:tcStyle><a:tcBdr><a:left><a:lnRef idx="99999999999"><a:srgbClr val="FF0000"/></a:lnRef>)"
      R"(<a:ln w="12700"/></a:left><a:top><a:lnRef idx="2"/></a:top><a:insideV/></a:tcBdr>)"
      R"(<a:fill><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></a:fill><a:fillRef idx="1.7"/></a:tcStyle>)"
      R"(</a:wholeTbl><a:extLst/><a:band1H/><a:wholeTbl><a:tcTxStyle b="off"/></a:wholeTbl>)"
      R"(</a:tblStyle></a:tblStyleLst>)");
  ASSERT_EQ(styles.size(), 1u);
  const auto& s = styles[0];
  EXPECT_EQ(s.id, "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}");
  EXPECT_EQ(s.name, "Mine");
  // rfind with position 0 can match only at the start, so this is a prefix test. The kept XML has
  // the id in its original case, unlike s.id, and gains the root's xmlns:a after its own
  // attributes.
  EXPECT_EQ(s.kept_xml.rfind(R"(<a:tblStyle styleId="{5c22544a-7ee6-4342-b048-85bdc9fd1c3a}" styleName="Mine" )"
                             R"(xmlns:a="urn:a"><a:tblBg>)",
                             0),
            0u)
      << s.kept_xml;

  TablePartStyle background;
  background.fill = model::Fill{model::Fill::NoFill{}};
  // The negative index -4 reads as 0. The reference is stored beside the explicit noFill rather
  // than replacing it, and effectRef leaves no trace.
  background.fill_ref = ThemeStyleRef{0, model::ColorRef::scheme(SchemeSlot::Accent1)};
  EXPECT_EQ(s.background, background);

  // The empty band1H still makes a part, extLst makes none, and the repeated wholeTbl stays as a
  // separate entry instead of merging into the first.
  ASSERT_EQ(s.parts.size(), 3u);
  EXPECT_EQ(s.parts[0].first, TablePart::WholeTable);
  EXPECT_EQ(s.parts[1].first, TablePart::BandRow1);
  EXPECT_EQ(s.parts[2].first, TablePart::WholeTable);

  TablePartStyle whole;
  whole.text_color = model::ColorRef::scheme(SchemeSlot::Dk1);
  whole.bold = true;
  // The markup says i="1", which does not count as on; b="on" does.
  whole.italic = false;
  whole.fill = model::Fill::solid(model::ColorRef::rgb(Rgba::opaque(0, 255, 0)));
  // The index "1.7" is cut to 1.
  whole.fill_ref = ThemeStyleRef{1, std::nullopt};
  model::Line hairline;
  hairline.width = 1.0;
  // The left side holds both a lnRef and a ln, and the explicit line wins. Its w of 12700 EMU is
  // one point, hence width 1.0. The empty insideV sets no border.
  whole.border(BorderSide::Left) = TableBorder{TableBorder::Line{hairline}};
  whole.border(BorderSide::Top) = TableBorder{ThemeStyleRef{2, std::nullopt}};
  EXPECT_EQ(s.parts[0].second, whole);
  EXPECT_EQ(s.parts[1].second, TablePartStyle{});
  TablePartStyle plain;
  plain.bold = false;
  EXPECT_EQ(s.parts[2].second, plain);
  // Looking a part up by kind finds the first of the duplicates.
  EXPECT_EQ(s.part(TablePart::WholeTable), &s.parts[0].second);
}

TEST_F(StyleReading, BorderReferenceIndexIsClampedToThirtyTwoBits) {
  auto styles = read(R"(<a:tblStyleLst><a:tblStyle styleId="x"><a:firstRow><a:tcStyle><a:tcBdr>)"
                     R"(<a:bottom><a:lnRef idx="99999999999"><a:srgbClr val="FF0000"/></a:lnRef></a:bottom>)"
                     R"(<a:right><a:lnRef idx="abc"/></a:right>)"
                     R"(</a:tcBdr></a:tcStyle></a:firstRow></a:tblStyle></a:tblStyleLst>)");
  ASSERT_EQ(styles.size(), 1u);
  ASSERT_EQ(styles[0].parts.size(), 1u);
  const auto& style = styles[0].parts[0].second;
  // The index stops at 2^32 - 1 instead of wrapping, and "abc" below reads as 0. The inner
  // parentheses keep the macro from splitting its arguments at the commas, which braces alone do
  // not prevent.
  EXPECT_EQ(style.border(BorderSide::Bottom),
            TableBorder{(ThemeStyleRef{4'294'967'295u, model::ColorRef::rgb(Rgba::opaque(255, 0, 0))})});
  EXPECT_EQ(style.border(BorderSide::Right), TableBorder{(ThemeStyleRef{0, std::nullopt})});
  EXPECT_EQ(style.border(BorderSide::Left), std::nullopt);
}

TEST_F(StyleReading, ReadsAtMost256StylesCountingThoseWithoutAnId) {
  std::string text = "<a:tblStyleLst>";
  // Odd i gets an id and even i none, so 128 of the 256 styles can be kept. The limit counts both
  // kinds, which leaves "late" out although only 128 were stored.
  for (int i = 0; i < 256; ++i) text += i % 2 ? "<a:tblStyle styleId=\"s" + std::to_string(i) + "\"/>" : "<a:tblStyle/>";
  text += "<a:other/><a:tblStyle styleId=\"late\"/></a:tblStyleLst>";
  auto styles = read(text);
  ASSERT_EQ(styles.size(), 128u);
  // Ids are upper-cased on reading: "s1" becomes "S1".
  EXPECT_EQ(styles.front().id, "S1");
  EXPECT_EQ(styles.back().id, "S255");
}

// A style's record, its kept XML and each part are charged to the import;
// a part's fill and borders only when set.
TEST_F(StyleReading, ChargesEachStyleAndPartToTheImport) {
  using Def = model::table::TableStyleDef;
  // Taken from sizeof, so the expected charges follow the types when their fields change.
  constexpr std::uint64_t kPart = sizeof(std::pair<TablePart, TablePartStyle>);
  constexpr std::uint64_t kFill = sizeof(model::style::Fill);
  constexpr std::uint64_t kBorder = sizeof(TableBorder);
  struct Case {
    const char* style;
    std::uint64_t beside_record;  // charged beyond the record, id, name and kept XML
  };
  const Case cases[] = {
      {R"(<a:tblStyle styleId="s"/>)", 0},
      {R"(<a:tblStyle styleId="s"><a:wholeTbl/><a:band1H/><a:extLst/></a:tblStyle>)", 2 * kPart},
      {R"(<a:tblStyle styleId="s"><a:tblBg><a:noFill/></a:tblBg></a:tblStyle>)", kFill},
      {R"(<a:tblStyle styleId="s"><a:firstRow><a:tcStyle><a:tcBdr><a:left><a:lnRef idx="1"/></a:left>)"
       R"(<a:insideH><a:ln/></a:insideH></a:tcBdr><a:fill><a:noFill/></a:fill></a:tcStyle></a:firstRow></a:tblStyle>)",
       kPart + 2 * kBorder + kFill},
  };
  for (const Case& c : cases) {
    // Charges add up over reads, so a case needs a fresh budget to be measured alone.
    imp.budget = read::ImportBudget();
    auto styles = read(std::string("<a:tblStyleLst>") + c.style + "</a:tblStyleLst>");
    ASSERT_EQ(styles.size(), 1u) << c.style;
    const Def& def = styles[0];
    // Worked out from the definition that came back, by string length. In the last case one part
    // with two borders and a fill adds kPart + 2 * kBorder + kFill to this.
    const std::uint64_t record = sizeof(Def) + def.id.size() + def.name.size() + def.kept_xml.size();
    EXPECT_EQ(imp.budget.bytes_taken(), record + c.beside_record) << c.style;
  }
}

// Parts repeat without end in a hostile style list: past the budget no more
// are kept, and the budget says so.
TEST_F(StyleReading, StopsKeepingPartsOnceTheBudgetIsSpent) {
  constexpr int kParts = 20'000;
  constexpr std::uint64_t kRoom = 1 << 20;  // the parts' records alone take several times this
  // Backs the last check below: if all parts need more than twice the room, fewer than half of
  // them can fit.
  static_assert(kParts * sizeof(std::pair<TablePart, TablePartStyle>) > 2 * kRoom);
  std::string text = R"(<a:tblStyleLst><a:tblStyle styleId="s">)";
  for (int i = 0; i < kParts; ++i) text += "<a:wholeTbl/>";
  text += R"(</a:tblStyle><a:tblStyle styleId="later"/></a:tblStyleLst>)";
  imp.budget = read::ImportBudget({.model_bytes = kRoom});
  auto styles = read(text);
  EXPECT_TRUE(imp.budget.spent());
  EXPECT_LE(imp.budget.bytes_taken(), kRoom);
  // The style being read when the budget ran out is returned with the parts it already had;
  // "later" is not started.
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_GT(styles[0].parts.size(), 0u);
  EXPECT_LT(styles[0].parts.size(), static_cast<std::size_t>(kParts) / 2);
}

}  // namespace
}  // namespace sheetloom_pptx::tables
