/*
 * Feeds short DrawingML snippets to the readers for text bodies, paragraphs, list styles,
 * paragraph and run properties and hyperlinks, and compares the model values that come back. A
 * shared fixture holds the import state, the part with its relationships and the parsed documents.
 * Whatever a test puts there first, such as a relationship, a slide id or a budget, steers what
 * the next read returns. Most tests walk a table of snippets and print the failing one. The last
 * test reads the slides of real decks and checks text and break counts against the listing of a
 * Python script.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pptx/log.h"
#include "pptx/opc.h"
#include "pptx/read/context.h"
#include "pptx/read/dml_text.h"
#include "pptx/xml.h"
#include "support/peers.h"

namespace sheetloom_pptx {
namespace {

namespace dml = read::dml;
namespace text = sheetloom_model::text;
using sheetloom_model::MediaId;
using sheetloom_model::SlideId;
using text::Action;
using text::Autofit;
using text::BodyProps;
using text::Bullet;
using text::RunKind;
using text::Spacing;

// Parsed fixtures stay alive for the test; the readers borrow nothing from
// them, but the elements handed in must outlive the call.
class TextReader : public ::testing::Test {
 protected:
  // Must stay above imp, which is built from it: members are initialised in the order they are
  // declared and destroyed in reverse.
  opc::Package package;
  read::Imp imp{package};
  read::Part part;
  // A deque because push_back leaves references to its existing elements valid. A vector could
  // move its documents when it grows, and roots handed out by earlier el() calls would dangle.
  std::deque<xml::Doc> docs;

  // Returns the root of a document kept in docs, so the reference lasts as long as the fixture. A
  // snippet that does not parse records a failure without stopping the test, and an empty document
  // takes its place so that the caller still has an element to pass on.
  const xml::El& el(std::string_view source) {
    auto doc = xml::parse(source);
    if (!doc.ok()) ADD_FAILURE() << doc.error().display() << " in " << source;
    docs.push_back(doc.ok() ? std::move(doc).value() : xml::Doc{});
    return docs.back().root;
  }
  // The body and paragraph readers take the whole part, while the property readers below get by
  // with its relationships. The math test shows why: it needs the namespace declarations stored on
  // the part.
  text::TextBody body(std::string_view source) { return dml::text_body(imp, part, el(source)); }
  text::Paragraph paragraph(std::string_view source) { return dml::paragraph(imp, part, el(source)); }
  dml::ParaRead ppr(std::string_view source) { return dml::ppr(imp, part.rels, el(source)); }
  text::RunProps rpr(std::string_view source) { return dml::rpr(imp, part.rels, el(source)); }
  std::optional<text::Hyperlink> link(std::string_view source) { return dml::hyperlink(imp, part.rels, el(source)); }

  // Adds a relationship that later reads find by id. The target as written and the resolved part
  // name are kept apart, as with "slide2.xml" and "ppt/slides/slide2.xml"; the external ones in
  // these tests pass the same address for both.
  void add_rel(std::string id, std::string target, std::string target_part, bool external = false) {
    part.rels.items.push_back(opc::Rel{std::move(id), "", "", std::move(target), std::move(target_part), external});
  }
};

// ---- body properties ----------------------------------------------------------

TEST_F(TextReader, ReadsBodyPropertiesWithTheirClamps) {
  // Each function starts from a default BodyProps and sets just the fields the snippet should
  // change. Lengths are in EMU, 12700 to the point, with the fraction cut off first: 19050.9
  // becomes 19050, which is 1.5 points. An unreadable length such as "x" keeps the default. Angles
  // are in 60000ths of a degree, so 5400000 is 90. Column counts are held to 1 to 16: 0 and -3
  // give 1, and 40 gives 16.
  struct Case {
    const char* xml;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*want)(BodyProps&);  // sets what the body should hold
  } cases[] = {
      {"<a:txBody/>", [](BodyProps&) {}},
      {"<a:txBody><a:bodyPr/></a:txBody>", [](BodyProps&) {}},
      {R"(<txBody><bodyPr lIns="12700" tIns="25400" rIns="x" bIns="19050.9"/></txBody>)",
       [](BodyProps& v) { v.inset_left = 1; v.inset_top = 2; v.inset_bottom = 1.5; }},
      {R"(<txBody><bodyPr anchor="ctr" anchorCtr="1" rtlCol="false" upright="on" spcFirstLastPara="yes"/></txBody>)",
       [](BodyProps& v) { v.anchor = text::TextAnchor::Center; v.anchor_center = true; v.rtl_columns = false; v.upright = true; }},
      {R"(<txBody><bodyPr anchor="middle" vert="Vert270"/></txBody>)", [](BodyProps&) {}},
      {R"(<txBody><bodyPr anchor="dist" vert="vert270" rot="5400000"/></txBody>)",
       [](BodyProps& v) { v.anchor = text::TextAnchor::Distributed; v.direction = text::TextDir::Vert270; v.rotation = 90; }},
      {R"(<txBody><bodyPr wrap="square"/></txBody>)", [](BodyProps& v) { v.wrap = true; }},
      {R"(<txBody><bodyPr wrap="none"/></txBody>)", [](BodyProps& v) { v.wrap = false; }},
      {R"(<txBody><bodyPr wrap=""/></txBody>)", [](BodyProps& v) { v.wrap = true; }},
      {R"(<txBody><bodyPr numCol="0" spcCol="38100"/></txBody>)", [](BodyProps& v) { v.columns = 1; v.column_spacing = 3; }},
      {R"(<txBody><bodyPr numCol="40"/></txBody>)", [](BodyProps& v) { v.columns = 16; }},
      {R"(<txBody><bodyPr numCol="-3"/></txBody>)", [](BodyProps& v) { v.columns = 1; }},
      {R"(<txBody><bodyPr numCol="3"/></txBody>)", [](BodyProps& v) { v.columns = 3; }},
      // Only the first bodyPr counts.
      {R"(<txBody><bodyPr numCol="2"/><bodyPr numCol="5" wrap="none"/></txBody>)", [](BodyProps& v) { v.columns = 2; }},
  };
  // The whole record is compared, so a field that was set by mistake fails the case just as a
  // missing one does. That is how misspelt or wrongly cased values such as "middle" and "Vert270"
  // are shown to be ignored.
  for (const Case& c : cases) {
    BodyProps want;
    c.want(want);
    EXPECT_EQ(body(c.xml).body, want) << c.xml;
  }
}

// Scales are in 1000ths of a percent, so 62500 becomes 0.625. The font scale is held to 0.01 to 1:
// 500 would be 0.005 and is raised to 0.01, and 250000 is cut to 1. The line spacing reduction is
// held to 0 to 1. A font scale that is not a number counts as not given, and elements that are not
// autofit kinds, such as extLst, do not disturb the choice.
TEST_F(TextReader, TheLastAutofitElementWins) {
  struct Case {
    const char* children;
    std::optional<Autofit> want;
  } cases[] = {
      {"", std::nullopt},
      {"<a:spAutoFit/>", Autofit::Shape{}},
      {"<a:noAutofit/>", Autofit::No{}},
      {"<a:normAutofit/>", Autofit::Normal{std::nullopt, 0}},
      {R"(<a:normAutofit fontScale="500"/>)", Autofit::Normal{0.01, 0}},
      {R"(<a:normAutofit fontScale="62500" lnSpcReduction="20000"/>)", Autofit::Normal{0.625, 0.2}},
      {R"(<a:normAutofit fontScale="250000" lnSpcReduction="-4"/>)", Autofit::Normal{1, 0}},
      {R"(<a:normAutofit fontScale="nan" lnSpcReduction="150000"/>)", Autofit::Normal{std::nullopt, 1}},
      {"<a:spAutoFit/><a:noAutofit/>", Autofit::No{}},
      {"<a:normAutofit/><a:extLst/><a:spAutoFit/>", Autofit::Shape{}},
  };
  for (const Case& c : cases) {
    std::string xml = std::string("<a:txBody><a:bodyPr>") + c.children + "</a:bodyPr></a:txBody>";
    EXPECT_EQ(body(xml).body.autofit, c.want) << c.children;
  }
}

// A guide's name gives its slot: "adj" and "adj1" both mean the first, and a later guide for the
// same slot overwrites the earlier. Slots below the highest one given are filled from the preset's
// defaults, so "adj2" alone at 30000 on textWave1 yields 12500, 30000. Values are held within plus
// and minus 1e9. Names such as adj0, adj9 and ADJ1, and formulas that are not "val" with a finite
// decimal number, are skipped.
TEST_F(TextReader, LengthensTheWarpAdjustsWithThePresetDefaults) {
  struct Case {
    const char* warp;
    std::optional<std::string> name;
    // Empty when the file gives no usable guide. The preset's defaults are not written out in that
    // case; they only fill gaps before a guide that was given.
    std::vector<double> adjust;
  } cases[] = {
      {R"(<a:prstTxWarp prst="textNoShape"><a:avLst><a:gd name="adj" fmla="val 5"/></a:avLst></a:prstTxWarp>)",
       std::nullopt,
       {}},
      {R"(<a:prstTxWarp prst=""/>)", std::nullopt, {}},
      {R"(<a:prstTxWarp/>)", std::nullopt, {}},
      {R"(<a:prstTxWarp prst="textWave1"/>)", "textWave1", {}},
      {R"(<a:prstTxWarp prst="textWave1"><a:avLst><a:gd name="adj2" fmla="val 30000"/></a:avLst></a:prstTxWarp>)",
       "textWave1",
       {12500, 30000}},
      // Defaults run out: the gap is 0. Leading zeros, '+' and spaces are allowed.
      {R"(<a:prstTxWarp prst="textArchUp"><a:avLst><a:gd name="adj+03" fmla="  val   -7.5 "/></a:avLst></a:prstTxWarp>)",
       "textArchUp",
       {10800000, 0, -7.5}},
      {R"(<a:prstTxWarp prst="textWave1"><a:avLst><a:gd name="adj" fmla="val 1"/><a:gd name="adj1" fmla="val 2"/></a:avLst></a:prstTxWarp>)",
       "textWave1",
       {2}},
      // An unknown preset is kept by name; its defaults are all 0.
      {R"(<a:prstTxWarp prst="textFoo"><a:avLst><a:gd name="adj2" fmla="val 9"/></a:avLst></a:prstTxWarp>)",
       "textFoo",
       {0, 9}},
      {R"(<a:prstTxWarp prst="textWave1"><a:avLst>)"
       R"(<a:gd name="adj9" fmla="val 1"/><a:gd name="adj0" fmla="val 1"/><a:gd name="adjx" fmla="val 1"/>)"
       R"(<a:gd name="adj1" fmla="*/ 1 2 3"/><a:gd name="adj1" fmla="val abc"/><a:gd name="adj1" fmla="val 0x10"/>)"
       R"(<a:gd name="adj1" fmla="val inf"/><a:gd name="ADJ1" fmla="val 1"/></a:avLst></a:prstTxWarp>)",
       "textWave1",
       {}},
      {R"(<a:prstTxWarp prst="textWave1"><a:avLst><a:gd name="adj1" fmla="val 5e12"/><a:gd name="adj2" fmla="val -5e12"/></a:avLst></a:prstTxWarp>)",
       "textWave1",
       {1e9, -1e9}},
      // A later warp replaces the earlier one whole.
      {R"(<a:prstTxWarp prst="textWave1"><a:avLst><a:gd name="adj2" fmla="val 1"/></a:avLst></a:prstTxWarp><a:prstTxWarp prst="textNoShape"/>)",
       std::nullopt,
       {}},
  };
  for (const Case& c : cases) {
    std::string xml = std::string("<a:txBody><a:bodyPr>") + c.warp + "</a:bodyPr></a:txBody>";
    auto read = body(xml).body;
    EXPECT_EQ(read.warp, c.name) << c.warp;
    EXPECT_EQ(read.warp_adjust, c.adjust) << c.warp;
  }
}

// The limit counts guide elements, not distinct slots. Sixteen guides all write slot 1, so the
// seventeenth is past the limit although only one slot is in use; had it been read, the result
// would be 1, 2.
TEST_F(TextReader, ReadsOnlyTheFirstSixteenWarpGuides) {
  std::string xml = R"(<a:txBody><a:bodyPr><a:prstTxWarp prst="textWave1"><a:avLst>)";
  for (int i = 0; i < 16; ++i) xml += R"(<a:gd name="adj1" fmla="val 1"/>)";
  xml += R"(<a:gd name="adj2" fmla="val 2"/></a:avLst></a:prstTxWarp></a:bodyPr></a:txBody>)";
  EXPECT_EQ(body(xml).body.warp_adjust, (std::vector<double>{1}));
}

// ---- paragraphs and runs --------------------------------------------------------

// A run's kind and text in one short word: "A", "|" for a break, "{slidenum:3}"
// for a field, "<x>" for math.
std::string run_shapes(const text::Paragraph& p) {
  std::string out;
  for (const text::Run& run : p.runs) {
    if (!out.empty()) out += ' ';
    // A break should carry no text of its own. One that does is spelled "|?" plus that text, so it
    // cannot match the plain "|" that the tables expect.
    if (run.kind.is<RunKind::Break>()) out += run.text.empty() ? "|" : "|?" + run.text;
    else if (const auto* field = run.kind.get_if<RunKind::Field>()) out += "{" + field->type + ":" + run.text + "}";
    else if (run.kind.is<RunKind::Math>()) out += "<" + run.text + ">";
    else out += run.text;
  }
  return out;
}

// Text between the cuts becomes runs, and empty pieces are dropped: a lone line feed gives just a
// break, and an empty t gives no run at all. A carriage return with a line feed counts as one
// break, so "x\r\ny" followed by two line feeds reads as x, break, y, break, break. Fields are not
// cut; theirs keeps the line feed inside its text, and it stays a run even when empty.
TEST_F(TextReader, CutsRunsAtLineFeedsAndVerticalTabs) {
  struct Case {
    const char* content;
    const char* runs;
  } cases[] = {
      {"<a:r><a:t>A\vB</a:t></a:r>", "A | B"},
      {"<a:r><a:t>&#10;</a:t></a:r>", "|"},
      {"<a:r><a:t></a:t></a:r>", ""},
      {"<a:r/>", ""},
      {"<a:r><a:t>x\r\ny&#10;&#10;</a:t></a:r>", "x | y | |"},
      {"<a:r><a:t>\vlead</a:t></a:r><a:r><a:t>tail&#10;</a:t></a:r>", "| lead tail |"},
      // Only the first t of a run counts, with all the text below it.
      {"<a:r><a:t>one<x:span>two</x:span></a:t><a:t>three</a:t></a:r>", "onetwo"},
      {"<a:r><a:t>a</a:t></a:r><a:br/><a:r><a:t>b</a:t></a:r>", "a | b"},
      {R"(<a:fld id="{1}" type="slidenum"><a:t>3</a:t></a:fld>)", "{slidenum:3}"},
      {R"(<a:fld type="datetime1"/>)", "{datetime1:}"},
      {R"(<a:fld><a:t>a&#10;b</a:t></a:fld>)", "{:a\nb}"},
      {"<a:unknown><a:t>skip</a:t></a:unknown><a:r><a:t>kept</a:t></a:r>", "kept"},
  };
  for (const Case& c : cases) {
    std::string xml = std::string("<a:p>") + c.content + "</a:p>";
    EXPECT_EQ(run_shapes(paragraph(xml)), c.runs) << c.content;
  }
}

// Every paragraph and run costs kilobytes of model while a line feed or an
// empty element costs a byte or a few in the file: the import's budget
// stops a small hostile part from asking for gigabytes.
TEST_F(TextReader, StopsReadingTextWhenTheImportsBudgetIsSpent) {
  std::vector<std::string> warnings;
  // The sink holds a reference to the local vector, so the previous sink has to be put back before
  // this function can return.
  auto previous = log::set_sink([&](std::string_view target, std::string_view text) {
    warnings.push_back(std::string(target) + "|" + std::string(text));
  });
  part.name = "ppt/slides/slide1.xml";
  // The costs come from sizeof, so the sums below follow the model when its types grow or shrink.
  constexpr std::uint64_t kParagraph = sizeof(text::Paragraph);
  constexpr std::uint64_t kRun = sizeof(text::Run);
  // Paragraph one: itself, "a", a break, "b"; paragraph two: itself and
  // "cc", then its break run finds no room; paragraph three is not read.
  // Runs of "a", the break, "b" and "cc" take 4 runs and 4 bytes of text;
  // the second break would need one byte more than is left.
  const std::uint64_t room = 2 * kParagraph + 4 * kRun + 4 + (kRun - 1);
  imp.budget = read::ImportBudget({.model_bytes = room});
  // The first body runs out in its second paragraph. What follows the refused break is lost too:
  // the "d" after it, the br, the fld and the third paragraph.
  auto first = body("<a:txBody><a:p><a:r><a:t>a&#10;b</a:t></a:r></a:p>"
                    "<a:p><a:r><a:t>cc&#10;d</a:t></a:r><a:br/><a:fld/></a:p><a:p/></a:txBody>");
  // A later body of the same import gets nothing more.
  auto second = body("<a:txBody><a:p><a:r><a:t>e</a:t></a:r></a:p></a:txBody>");
  // Restored before the first ASSERT, since a failing ASSERT returns at once and would leave the
  // log writing into a vector that no longer exists.
  log::set_sink(previous);

  ASSERT_EQ(first.paragraphs.size(), 2u);
  EXPECT_EQ(run_shapes(first.paragraphs[0]), "a | b");
  EXPECT_EQ(run_shapes(first.paragraphs[1]), "cc");
  EXPECT_TRUE(second.paragraphs.empty());
  // A refused request takes nothing: the total stays at two paragraphs, four runs and 4 bytes of
  // text, with the last kRun - 1 bytes unspent.
  EXPECT_EQ(imp.budget.bytes_taken(), room - (kRun - 1));
  // Exactly one warning is expected although text was dropped from both bodies, so the message is
  // given once for the import and not once for each refusal.
  EXPECT_EQ(warnings, std::vector<std::string>{fmt::format(
                          "sheetloom_pptx::read|pptx: the deck passed the import budget ({:g} MB of model); later "
                          "shapes and text dropped",
                          static_cast<double>(room) / (1 << 20))});
}

TEST_F(TextReader, EveryPieceOfARunKeepsItsProperties) {
  auto p = paragraph(R"(<a:p><a:r><a:rPr b="1"/><a:t>A&#10;B</a:t></a:r><a:br><a:rPr i="1"/></a:br></a:p>)");
  ASSERT_EQ(p.runs.size(), 4u);
  // The first three runs, "A", the break and "B", all come from the one r element and so share its
  // bold.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.runs[i].props.bold, true) << i;
  // The br element brings its own rPr, so its run is italic and takes nothing from the bold run
  // before it.
  EXPECT_EQ(p.runs[3].props.bold, std::nullopt);
  EXPECT_EQ(p.runs[3].props.italic, true);
}

TEST_F(TextReader, ParagraphPropertiesLevelAndEndMark) {
  auto p = paragraph(
      R"(<a:p><a:pPr lvl="12" algn="ctr"><a:defRPr sz="2000"/></a:pPr><a:r><a:t>x</a:t></a:r>)"
      R"(<a:endParaRPr lang="de-DE"/></a:p>)");
  // Levels count from 0 and stop at 8, which makes nine of them; 12 is cut to 8.
  EXPECT_EQ(p.level, 8);
  EXPECT_EQ(p.props.align, text::Align::Center);
  EXPECT_EQ(p.default_run.size, 20.0);
  EXPECT_EQ(p.end_run.language, "de-DE");

  // A later pPr replaces the properties and the level; its missing defRPr
  // leaves the earlier default run properties alone.
  auto q = paragraph(R"(<a:p><a:pPr lvl="2" marL="12700"><a:defRPr b="1"/></a:pPr><a:pPr algn="r"/></a:p>)");
  EXPECT_EQ(q.level, 0);
  EXPECT_EQ(q.props.margin_left, std::nullopt);
  EXPECT_EQ(q.props.align, text::Align::Right);
  EXPECT_EQ(q.default_run.bold, true);
}

TEST_F(TextReader, KeepsAMathZoneWithThePartsDeclarations) {
  // The snippet declares no prefixes itself, so the declarations a real part carries on its root
  // and on inner elements are set by hand. The math reader needs them to write markup that stands
  // on its own.
  part.root_attrs = {{"xmlns:a", "urn:a"}, {"xmlns:m", "urn:m"}, {"xmlns:p", "urn:p"}};
  part.inner_decls = {{"xmlns:a14", "urn:a14"}};
  auto p = paragraph(
      R"(<a:p><a:r><a:t>x=</a:t></a:r><a14:m><m:oMathPara><m:oMath><m:r><m:t>a</m:t></m:r>)"
      R"(<m:sSup><m:e><m:r><m:t>b</m:t></m:r></m:e></m:sSup></m:oMath></m:oMathPara></a14:m></a:p>)");
  ASSERT_EQ(p.runs.size(), 2u);
  const text::Run& math = p.runs[1];
  // The plain text of a math zone is its m:t pieces joined in document order, here "a" and the
  // superscript "b", with no sign of the structure.
  EXPECT_EQ(math.text, "ab");
  EXPECT_EQ(math.props, text::RunProps{});
  const auto* kept = math.kind.get_if<RunKind::Math>();
  ASSERT_NE(kept, nullptr);
  // The kept markup starts at oMathPara, so the a14:m wrapper is gone. Only the declaration it
  // uses, xmlns:m, is copied to the outermost element; those for a, p and a14 are left out.
  EXPECT_EQ(kept->markup,
            R"(<m:oMathPara xmlns:m="urn:m"><m:oMath><m:r><m:t>a</m:t></m:r><m:sSup><m:e><m:r><m:t>b</m:t></m:r></m:e>)"
            R"(</m:sSup></m:oMath></m:oMathPara>)");
}

TEST_F(TextReader, ReadsParagraphsInOrderWithTheirListStyle) {
  auto b = body(
      R"(<p:txBody><a:bodyPr/><a:lstStyle><a:lvl2pPr algn="r"/></a:lstStyle>)"
      R"(<a:p><a:r><a:t>one</a:t></a:r></a:p><a:extLst/><a:p/><a:p><a:fld type="slidenum"><a:t>2</a:t></a:fld></a:p></p:txBody>)");
  ASSERT_EQ(b.paragraphs.size(), 3u);
  // The empty paragraph still counts and gives the blank line in the middle. The field's text is
  // part of the body's text, and the extLst between the paragraphs adds nothing.
  EXPECT_EQ(b.text(), "one\n\n2");
  // The list grows only as far as the highest level given: lvl2pPr alone makes two slots, the
  // first of them empty.
  ASSERT_EQ(b.list_style.levels.size(), 2u);
  EXPECT_FALSE(b.list_style.levels[0].has_value());
  EXPECT_EQ(b.list_style.levels[1]->para.align, text::Align::Right);
}

// ---- list styles --------------------------------------------------------------------

TEST_F(TextReader, ListStyleLevelsComeFromTheirElementNames) {
  // The number between "lvl" and "pPr" picks the slot and must lie in 1 to 9. A plus sign or
  // leading zeros are accepted, so "lvl+2pPr" is level 2 and "lvl03pPr" is level 3. Names with no
  // number or one out of range are skipped, as are pPr and defPPr, and an lvl attribute does not
  // help.
  struct Case {
    const char* children;
    std::vector<int> levels;  // 1-based levels holding a style, in slot order
  } cases[] = {
      {"<a:lvl1pPr/>", {1}},
      {"<a:lvl9pPr/>", {9}},
      {"<a:lvl10pPr/>", {}},
      {"<a:lvl0pPr/>", {}},
      {"<a:lvl+2pPr/>", {2}},
      {"<a:lvl03pPr/>", {3}},
      {"<a:lvl-1pPr/>", {}},
      {"<a:lvlpPr/>", {}},
      {"<a:lvl256pPr/>", {}},
      {"<a:pPr lvl=\"2\"/><a:defPPr/>", {}},
      {"<a:lvl3pPr/><a:lvl1pPr/>", {1, 3}},
  };
  for (const Case& c : cases) {
    std::string xml = std::string("<a:lstStyle>") + c.children + "</a:lstStyle>";
    auto styles = dml::list_style(imp, part.rels, el(xml));
    // Lists the filled slots by rising level, so the order of the elements in the file does not
    // show: lvl3pPr before lvl1pPr still gives 1, 3.
    std::vector<int> set;
    for (std::size_t i = 0; i < styles.levels.size(); ++i)
      if (styles.levels[i]) set.push_back(static_cast<int>(i + 1));
    EXPECT_EQ(set, c.levels) << c.children;
  }
}

TEST_F(TextReader, ALaterLevelElementReplacesTheEarlierWhole) {
  auto styles = dml::list_style(
      imp, part.rels,
      el(R"(<a:lstStyle><a:lvl1pPr algn="ctr"><a:defRPr sz="1800"/></a:lvl1pPr><a:lvl1pPr marL="25400" lvl="5"/></a:lstStyle>)"));
  // The second element's lvl="5" does not move it; the element name alone decides the slot, so
  // there is still just one. The alignment and the font size of the first element are gone.
  ASSERT_EQ(styles.levels.size(), 1u);
  const text::LevelStyle& level = *styles.levels[0];
  EXPECT_EQ(level.para.align, std::nullopt);
  EXPECT_EQ(level.para.margin_left, 2.0);
  EXPECT_EQ(level.run, text::RunProps{});
}

// ---- paragraph properties -------------------------------------------------------------

TEST_F(TextReader, ReadsParagraphAttributes) {
  auto read = ppr(
      R"(<a:pPr algn="thaiDist" marL="-12700" marR="25400" indent="-342900" defTabSz="914400" rtl="1" eaLnBrk="0")"
      R"( latinLnBrk="true" hangingPunct="maybe" fontAlgn="base" lvl="-4"/>)");
  // Negative lengths are allowed: -342900 / 12700 is an indent of -27 points. The thaiDist
  // alignment maps to Justify, and hangingPunct="maybe" is not a boolean, so that field stays
  // unset.
  text::ParaProps want;
  want.align = text::Align::Justify;
  want.margin_left = -1;
  want.margin_right = 2;
  want.indent = -27;
  want.default_tab = 72;
  want.rtl = true;
  want.ea_line_break = false;
  want.latin_line_break = true;
  want.font_align = "base";
  EXPECT_EQ(read.props, want);
  // A level that is given but negative is raised to 0, while a missing one is reported as not
  // given in the second read below.
  EXPECT_EQ(read.level, 0);
  EXPECT_EQ(read.default_run, std::nullopt);

  auto plain = ppr(R"(<a:pPr algn="Ctr"><a:defRPr/></a:pPr>)");
  EXPECT_EQ(plain.props, text::ParaProps{});
  EXPECT_EQ(plain.level, std::nullopt);
  // An empty defRPr gives a default record, and a missing one gives nothing at all. The difference
  // matters for a paragraph with two pPr elements, where a missing defRPr must leave the earlier
  // default run properties in place.
  EXPECT_EQ(plain.default_run, text::RunProps{});
}

// Percentages are in 1000ths and held to 0 to 100 as a factor: 150000 is 1.5, and 20000000 would
// be 200 and is cut to 100. Points are in hundredths and stop at 10000, so 600 is 6. With no val,
// a percentage means 1.0, which is single spacing, but points mean 0.
TEST_F(TextReader, ReadsSpacingAsPercentOrPoints) {
  struct Case {
    const char* inner;
    std::optional<Spacing> want;
  } cases[] = {
      {R"(<a:spcPts val="1800"/><a:spcPct val="150000"/>)", Spacing::Percent{1.5}},
      {R"(<a:spcPct/>)", Spacing::Percent{1.0}},
      {R"(<a:spcPct val="20000000"/>)", Spacing::Percent{100}},
      {R"(<a:spcPct val="-1"/>)", Spacing::Percent{0}},
      {R"(<a:spcPts val="600"/>)", Spacing::Points{6}},
      {R"(<a:spcPts/>)", Spacing::Points{0}},
      {R"(<a:spcPts val="200000000"/>)", Spacing::Points{10000}},
      {"", std::nullopt},
      {"<a:extLst/>", std::nullopt},
  };
  // The same content goes into all three holders, which have to read alike.
  for (const Case& c : cases) {
    std::string xml = std::string("<a:pPr><a:spcBef>") + c.inner + "</a:spcBef><a:lnSpc>" + c.inner +
                      "</a:lnSpc><a:spcAft>" + c.inner + "</a:spcAft></a:pPr>";
    auto read = ppr(xml).props;
    EXPECT_EQ(read.space_before, c.want) << c.inner;
    EXPECT_EQ(read.line_spacing, c.want) << c.inner;
    EXPECT_EQ(read.space_after, c.want) << c.inner;
  }
  // An empty later element clears what an earlier one set.
  EXPECT_EQ(ppr(R"(<a:pPr><a:spcBef><a:spcPts val="600"/></a:spcBef><a:spcBef/></a:pPr>)").props.space_before,
            std::nullopt);
}

// A buChar without its attribute falls back to the round bullet, while an empty attribute is kept
// as empty. Longer text is cut to four characters, not bytes: of "ü→✓★☆" the first four stay whole
// although they take 11 bytes in UTF-8. Automatic numbering starts at 1 to 32767, so 0 becomes 1
// and 40000 becomes 32767, and its type defaults to arabicPeriod.
TEST_F(TextReader, ReadsBulletsTheLastOneWinning) {
  struct Case {
    const char* children;
    std::optional<Bullet> want;
  } cases[] = {
      {"", std::nullopt},
      {"<a:buNone/>", Bullet::NoBullet{}},
      {"<a:buChar/>", Bullet::Char{"\u2022"}},
      {R"(<a:buChar char="abcdef"/>)", Bullet::Char{"abcd"}},
      {R"(<a:buChar char="ü→✓★☆"/>)", Bullet::Char{"ü→✓★"}},
      {R"(<a:buChar char=""/>)", Bullet::Char{""}},
      {"<a:buAutoNum/>", Bullet::AutoNum{"arabicPeriod", 1}},
      {R"(<a:buAutoNum type="romanUcPeriod" startAt="0"/>)", Bullet::AutoNum{"romanUcPeriod", 1}},
      {R"(<a:buAutoNum type="alphaLcParenR" startAt="40000"/>)", Bullet::AutoNum{"alphaLcParenR", 32767}},
      {R"(<a:buAutoNum startAt="7"/>)", Bullet::AutoNum{"arabicPeriod", 7}},
      {R"(<a:buChar char="-"/><a:buNone/>)", Bullet::NoBullet{}},
      {R"(<a:buNone/><a:buAutoNum/>)", Bullet::AutoNum{}},
      // A picture bullet whose picture cannot be found leaves the bullet as it was.
      {R"(<a:buChar char="-"/><a:buBlip><a:blip r:embed="rId404"/></a:buBlip>)", Bullet::Char{"-"}},
      {R"(<a:buBlip/>)", std::nullopt},
      {"<a:buClrTx/><a:buSzTx/><a:buFontTx/>", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string xml = std::string("<a:pPr>") + c.children + "</a:pPr>";
    EXPECT_EQ(ppr(xml).props.bullet, c.want) << c.children;
  }
}

TEST_F(TextReader, ABulletPictureBecomesAMediaItem) {
  add_rel("rId7", "https://example.com/dot.png", "https://example.com/dot.png", true);
  auto read = ppr(R"(<a:pPr><a:buBlip><a:blip r:link="rId7"/></a:buBlip></a:pPr>)").props;
  // Reading the bullet is what adds the media item, so its id is taken from the import state and
  // not fixed here. The ASSERT guards the index below.
  ASSERT_EQ(imp.media.size(), 1u);
  EXPECT_EQ(read.bullet, Bullet{Bullet::Picture{imp.media[0].id}});
  EXPECT_EQ(imp.media[0].link, "https://example.com/dot.png");
}

// The size is a factor held to 0.25 to 4: 1000 is 0.01 and is raised, 900000 is 9 and is cut. A
// later buClr without a colour it knows, or a later buSzPct without val, clears the earlier value.
// An empty typeface is kept as an empty name here, unlike in run properties, where it counts as
// not given.
TEST_F(TextReader, ReadsBulletColourSizeAndFont) {
  struct Case {
    const char* children;
    bool has_color;
    std::optional<double> size;
    std::optional<std::string> font;
  } cases[] = {
      {R"(<a:buClr><a:srgbClr val="FF0000"/></a:buClr><a:buSzPct val="50000"/><a:buFont typeface="Wingdings"/>)", true,
       0.5, "Wingdings"},
      {R"(<a:buClr/><a:buSzPct val="1000"/><a:buFont typeface=""/>)", false, 0.25, ""},
      {R"(<a:buSzPct val="900000"/><a:buFont/>)", false, 4, std::nullopt},
      {R"(<a:buClr><a:srgbClr val="FF0000"/></a:buClr><a:buClr><a:foo/></a:buClr><a:buSzPct val="x"/>)", false,
       std::nullopt, std::nullopt},
      {R"(<a:buSzPct val="50000"/><a:buSzPct/>)", false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string xml = std::string("<a:pPr>") + c.children + "</a:pPr>";
    auto read = ppr(xml).props;
    EXPECT_EQ(read.bullet_color.has_value(), c.has_color) << c.children;
    EXPECT_EQ(read.bullet_size, c.size) << c.children;
    EXPECT_EQ(read.bullet_font, c.font) << c.children;
  }
}

TEST_F(TextReader, ReadsTabStopsUpToSixtyFour) {
  auto read = ppr(
      R"(<a:pPr><a:tabLst><a:tab pos="914400" algn="ctr"/><a:tab/><a:extLst/><a:tab pos="x" algn="dec"/></a:tabLst></a:pPr>)");
  // A tab with no position, or one that cannot be read, sits at 0, and a missing alignment becomes
  // "l". Such stops are kept; only elements other than tab are passed over.
  std::vector<text::TabStop> want = {{72, "ctr"}, {0, "l"}, {0, "dec"}};
  EXPECT_EQ(read.props.tab_stops, want);

  // An empty tabLst is an empty list and no tabLst is no value, so a paragraph that sets no stops
  // can be told from one that says nothing about them.
  EXPECT_EQ(ppr("<a:pPr><a:tabLst/></a:pPr>").props.tab_stops, std::vector<text::TabStop>{});
  EXPECT_EQ(ppr("<a:pPr/>").props.tab_stops, std::nullopt);

  std::string many = "<a:pPr><a:tabLst>";
  // Stop i sits at i points, so the position of the last one kept shows which were dropped: 63
  // means the first 64 stayed.
  for (int i = 0; i < 70; ++i) many += "<a:tab pos=\"" + std::to_string(i * 12700) + "\"/>";
  many += "</a:tabLst></a:pPr>";
  auto stops = ppr(many).props.tab_stops;
  ASSERT_TRUE(stops.has_value());
  ASSERT_EQ(stops->size(), 64u);
  EXPECT_EQ(stops->back().position, 63);
}

// ---- run properties -------------------------------------------------------------------

TEST_F(TextReader, ReadsRunAttributesWithTheirClamps) {
  // Sizes and spacing are in hundredths of a point: 1050 is 10.5. Sizes are held to 1 to 4000,
  // spacing to -4000 to 4000 and kerning to 0 to 4000. Baseline is in 1000ths of a percent, so
  // 30000 is 0.3, and it stops at -10 going down. An unreadable size is left unset, but an unknown
  // strike or cap value reads as an explicit "none".
  struct Case {
    const char* attrs;
    void (*want)(text::RunProps&);  // sets what the run should hold
  } cases[] = {
      {"", [](text::RunProps&) {}},
      {R"(sz="1050")", [](text::RunProps& v) { v.size = 10.5; }},
      {R"(sz="50")", [](text::RunProps& v) { v.size = 1; }},
      {R"(sz="900000")", [](text::RunProps& v) { v.size = 4000; }},
      {R"(sz="big")", [](text::RunProps&) {}},
      {R"(lang="en-US" u="sng" b="1" i="0" noProof="true")",
       [](text::RunProps& v) { v.language = "en-US"; v.bold = true; v.italic = false; v.underline = "sng"; v.no_proofing = true; }},
      {R"(strike="sngStrike" cap="all")", [](text::RunProps& v) { v.strike = text::Strike::Single; v.caps = text::Caps::All; }},
      {R"(strike="dblStrike" cap="small")", [](text::RunProps& v) { v.strike = text::Strike::Double; v.caps = text::Caps::Small; }},
      {R"(strike="noStrike" cap="none")", [](text::RunProps& v) { v.strike = text::Strike::NoStrike; v.caps = text::Caps::NoCaps; }},
      {R"(strike="wavy" cap="ALL")", [](text::RunProps& v) { v.strike = text::Strike::NoStrike; v.caps = text::Caps::NoCaps; }},
      {R"(baseline="30000")", [](text::RunProps& v) { v.baseline = 0.3; }},
      {R"(baseline="-2000000")", [](text::RunProps& v) { v.baseline = -10; }},
      {R"(spc="-500000" kern="-5")", [](text::RunProps& v) { v.spacing = -4000; v.kerning = 0; }},
      {R"(spc="150" kern="1200")", [](text::RunProps& v) { v.spacing = 1.5; v.kerning = 12; }},
      {R"(spc="900000" kern="900000")", [](text::RunProps& v) { v.spacing = 4000; v.kerning = 4000; }},
  };
  for (const Case& c : cases) {
    std::string xml = std::string("<a:rPr ") + c.attrs + "/>";
    text::RunProps want;
    c.want(want);
    EXPECT_EQ(rpr(xml), want) << c.attrs;
  }
}

TEST_F(TextReader, ReadsRunTypefacesAndColours) {
  auto r = rpr(
      R"(<a:rPr><a:latin typeface="+mn-lt"/><a:ea typeface=""/><a:cs/><a:sym typeface="Symbol"/>)"
      R"(<a:highlight><a:srgbClr val="FFFF00"/></a:highlight><a:uFill><a:solidFill><a:schemeClr val="accent1"/></a:solidFill></a:uFill>)"
      R"(<a:solidFill><a:srgbClr val="00FF00"/></a:solidFill><a:noFill/></a:rPr>)");
  // A theme font reference is kept as written and not resolved to a real font name here.
  EXPECT_EQ(r.latin, "+mn-lt");
  EXPECT_EQ(r.east_asian, std::nullopt);
  EXPECT_EQ(r.complex_script, std::nullopt);
  EXPECT_EQ(r.symbol, "Symbol");
  EXPECT_TRUE(r.highlight.has_value());
  EXPECT_TRUE(r.underline_color.has_value());
  ASSERT_TRUE(r.fill.has_value());
  // The last fill child wins, so the noFill replaces the green solidFill and is itself a set
  // value, not a missing one.
  EXPECT_TRUE(r.fill->is<text::Fill::NoFill>());

  // Empty holders clear; an underline fill that is not solid gives no colour.
  auto cleared = rpr(
      R"(<a:rPr><a:highlight><a:srgbClr val="FFFF00"/></a:highlight><a:highlight/>)"
      R"(<a:uFill><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:uFill><a:uFill><a:noFill/></a:uFill>)"
      R"(<a:latin typeface="Arial"/><a:latin typeface=""/></a:rPr>)");
  EXPECT_EQ(cleared.highlight, std::nullopt);
  EXPECT_EQ(cleared.underline_color, std::nullopt);
  EXPECT_EQ(cleared.latin, std::nullopt);
}

// Colours and effects a run or a level seldom sets live beside the
// properties' record; what is left set once the element is read is charged
// to the import, and one that a later child cleared is not.
TEST_F(TextReader, PropertiesHeldOutOfLineAreCharged) {
  constexpr std::uint64_t kColor = sizeof(text::ColorRef);
  struct Case {
    const char* xml;
    std::uint64_t charged;
  };
  const Case cases[] = {
      {R"(<a:rPr b="1"/>)", 0},
      {R"(<a:rPr><a:highlight><a:srgbClr val="FFFF00"/></a:highlight></a:rPr>)", kColor},
      {R"(<a:rPr><a:highlight><a:srgbClr val="FFFF00"/></a:highlight><a:highlight/>)"
       R"(<a:uFill><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:uFill></a:rPr>)",
       kColor},
      {R"(<a:pPr><a:buClr><a:srgbClr val="FF0000"/></a:buClr></a:pPr>)", kColor},
      {R"(<a:pPr algn="ctr"/>)", 0},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh budget, because the import state is shared by the whole table and the
    // charges would otherwise add up.
    imp.budget = read::ImportBudget(read::ImportBudget::Limits{});
    // One table serves two readers; the tag of the snippet decides which is called. In both
    // branches the bytes the record reports for itself must equal what the import was charged. In
    // the third case two colours are read but the highlight is cleared, which leaves a single
    // kColor.
    if (std::string_view(c.xml).starts_with("<a:pPr")) {
      EXPECT_EQ(ppr(c.xml).props.out_of_line_bytes(), c.charged) << c.xml;
    } else {
      EXPECT_EQ(rpr(c.xml).out_of_line_bytes(), c.charged) << c.xml;
    }
    EXPECT_EQ(imp.budget.bytes_taken(), c.charged) << c.xml;
  }
}

TEST_F(TextReader, ARunsEffectListReplacesAllFiveEffects) {
  auto r = rpr(
      R"(<a:rPr><a:effectLst><a:glow rad="12700"><a:srgbClr val="FF0000"/></a:glow><a:softEdge rad="25400"/></a:effectLst>)"
      R"(<a:effectLst><a:outerShdw blurRad="38100"/><a:fillOverlay blend="mult"><a:solidFill/></a:fillOverlay></a:effectLst></a:rPr>)");
  // Glow and soft edge came from the first effectLst only, so they must be gone after the second.
  // The fillOverlay in the second list sets none of the five.
  EXPECT_EQ(r.glow, std::nullopt);
  EXPECT_EQ(r.soft_edge, std::nullopt);
  EXPECT_EQ(r.reflection, std::nullopt);
  EXPECT_EQ(r.inner_shadow, std::nullopt);
  ASSERT_TRUE(r.outer_shadow.has_value());
  EXPECT_EQ(r.outer_shadow->blur, 3.0);

  auto all = rpr(
      R"(<a:rPr><a:effectLst><a:softEdge rad="25400"/><a:reflection/><a:innerShdw/><a:glow rad="12700"/></a:effectLst></a:rPr>)");
  EXPECT_EQ(all.soft_edge, 2.0);
  EXPECT_TRUE(all.reflection.has_value());
  ASSERT_TRUE(all.inner_shadow.has_value());
  // Inner and outer shadows have their own fields, and this flag marks the inner one. An empty
  // innerShdw or reflection element is enough to set its effect.
  EXPECT_TRUE(all.inner_shadow->inner);
  ASSERT_TRUE(all.glow.has_value());
  EXPECT_EQ(all.glow->radius, 1.0);
  EXPECT_EQ(all.outer_shadow, std::nullopt);
}

TEST_F(TextReader, ReadsRunOutlineAndHyperlinks) {
  add_rel("rId1", "https://example.com/", "https://example.com/", true);
  auto r = rpr(
      R"(<a:rPr><a:ln w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln>)"
      R"(<a:hlinkClick r:id="rId1"/><a:hlinkMouseOver r:id="rId1" action="ppaction://hlinkshowjump?jump=endshow"/></a:rPr>)");
  ASSERT_TRUE(r.outline.has_value());
  EXPECT_EQ(r.outline->width, 1.0);
  ASSERT_TRUE(r.click.has_value());
  EXPECT_EQ(r.click->action, Action{Action::Link{"https://example.com/"}});
  ASSERT_TRUE(r.hover.has_value());
  // Both elements name the same relationship, but the action comes first: a show jump ignores the
  // address that r:id points to.
  EXPECT_EQ(r.hover->action, Action{Action::EndShow{}});

  // A later hyperlink that gives nothing clears the earlier one.
  auto cleared = rpr(R"(<a:rPr><a:hlinkClick r:id="rId1"/><a:hlinkClick r:id="rId404"/></a:rPr>)");
  EXPECT_EQ(cleared.click, std::nullopt);
}

// ---- hyperlinks ---------------------------------------------------------------------------

TEST_F(TextReader, HyperlinkActionsFollowTheirTable) {
  add_rel("rWeb", "https://example.com/a?b=c", "https://example.com/a?b=c", true);
  add_rel("rSlide", "slide2.xml", "ppt/slides/slide2.xml");
  add_rel("rSlideCase", "../Slides/Slide2.XML", "ppt/Slides/Slide2.XML");
  add_rel("rDoc", "../embeddings/doc.pdf", "ppt/embeddings/doc.pdf");
  // An empty target gives no link, even though the resolved part name is not empty.
  add_rel("rEmpty", "", "ppt/slides");
  add_rel("rProg", "file:///C:/calc.exe", "file:///C:/calc.exe", true);
  // Slides are found by part name without regard to case: "ppt/Slides/Slide2.XML" also leads to
  // slide id 258.
  imp.slide_ids.emplace("ppt/slides/slide2.xml", SlideId{258});
  // Custom shows are looked up by the id written in the action. An id that is not in the map
  // stands in as the name, so id=7 gives "7", and an action with no id gives "0".
  imp.custom_show_names.emplace("5", "Tour");

  struct Case {
    const char* attrs;
    // Holds nothing when the element should yield no hyperlink. An unknown action drops the link
    // even if r:id is good, and hlinksldjump needs a relationship that leads to a slide. Jump
    // names must match exactly, case included and with nothing after them. For custom shows the
    // first id counts, even an empty one, and return is true unless it says 0 or false.
    std::optional<Action> want;
  } cases[] = {
      {R"(r:id="rWeb")", Action::Link{"https://example.com/a?b=c"}},
      {R"(r:id="rWeb" action="")", Action::Link{"https://example.com/a?b=c"}},
      {R"(r:id="rWeb" action="ppaction://hlinkfile")", Action::Link{"https://example.com/a?b=c"}},
      {R"(r:id="rSlide")", Action::Slide{SlideId{258}}},
      {R"(r:id="rSlideCase")", Action::Slide{SlideId{258}}},
      {R"(r:id="rDoc")", Action::Link{"ppt/embeddings/doc.pdf"}},
      {R"(r:id="rEmpty")", std::nullopt},
      {R"(r:id="rNone")", std::nullopt},
      {"", std::nullopt},
      {R"(action="ppaction://hlinkshowjump?jump=nextslide")", Action::NextSlide{}},
      {R"(action="ppaction://hlinkshowjump?jump=previousslide")", Action::PreviousSlide{}},
      {R"(action="ppaction://hlinkshowjump?jump=firstslide")", Action::FirstSlide{}},
      {R"(action="ppaction://hlinkshowjump?jump=lastslide")", Action::LastSlide{}},
      {R"(action="ppaction://hlinkshowjump?jump=endshow")", Action::EndShow{}},
      {R"(action="ppaction://hlinkshowjump?jump=lastslideviewed")", Action::LastSlideViewed{}},
      {R"(action="ppaction://hlinkshowjump?jump=nextSlide")", std::nullopt},
      {R"(action="ppaction://hlinkshowjump?jump=nextslide&amp;x=1")", std::nullopt},
      {R"(action="ppaction://hlinkshowjump")", std::nullopt},
      {R"(r:id="rSlide" action="ppaction://hlinksldjump")", Action::Slide{SlideId{258}}},
      {R"(r:id="rDoc" action="ppaction://hlinksldjump")", std::nullopt},
      {R"(action="ppaction://hlinksldjump")", std::nullopt},
      {R"(action="ppaction://customshow?id=5&amp;return=true")", Action::CustomShow{"Tour", true}},
      {R"(action="ppaction://customshow?return=0")", Action::CustomShow{"0", false}},
      {R"(action="ppaction://customshow?return=false&amp;id=5")", Action::CustomShow{"Tour", false}},
      {R"(action="ppaction://customshow?id=7&amp;return=no")", Action::CustomShow{"7", true}},
      {R"(action="ppaction://customshow?x=1&amp;id=&amp;id=5")", Action::CustomShow{"", true}},
      {R"(r:id="rProg" action="ppaction://program")", Action::Program{"file:///C:/calc.exe"}},
      {R"(action="ppaction://program")", Action::Program{""}},
      {R"(action="ppaction://media")", Action::Media{}},
      {R"(r:id="rWeb" action="ppaction://noaction")", std::nullopt},
      {R"(r:id="rWeb" action="macro:Run")", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string xml = std::string("<a:hlinkClick ") + c.attrs + "/>";
    auto read = link(xml);
    std::optional<Action> got;
    if (read) got = read->action;
    EXPECT_EQ(got, c.want) << c.attrs;
  }
}

TEST_F(TextReader, HyperlinkCarriesTooltipFlagsAndSound) {
  add_rel("rSnd", "https://example.com/ding.wav", "https://example.com/ding.wav", true);
  auto plain = link(R"(<a:hlinkClick action="ppaction://media"/>)");
  ASSERT_TRUE(plain.has_value());
  // With no attributes beyond the action, the tooltip is empty, no sound is set and both flags are
  // off.
  EXPECT_EQ(*plain, (text::Hyperlink{"", Action::Media{}, std::nullopt, false, false}));

  auto full = link(
      R"(<a:hlinkClick action="ppaction://media" tooltip="Play" highlightClick="1" endSnd="true">)"
      R"(<a:snd r:link="rSnd" name="ding"/></a:hlinkClick>)");
  ASSERT_TRUE(full.has_value());
  ASSERT_EQ(imp.media.size(), 1u);
  // The sound goes through the same media list as a bullet picture, so its id is read back from
  // the import state.
  EXPECT_EQ(*full, (text::Hyperlink{"Play", Action::Media{}, imp.media[0].id, true, true}));

  auto odd = link(R"(<a:hlinkClick action="ppaction://media" highlightClick="yes" endSnd="0"><a:snd/></a:hlinkClick>)");
  ASSERT_TRUE(odd.has_value());
  // "yes" is not taken as true, here or for a body's attributes, while "1", "true" and "on" are.
  EXPECT_FALSE(odd->highlight_click);
  EXPECT_FALSE(odd->end_sounds);
  EXPECT_EQ(odd->sound, std::nullopt);
}

// ---- corpus ----------------------------------------------------------------------------------

std::string hex_to_text(std::string_view hex) {
  std::string out;
  // Two hex digits make one byte, so "4142" gives "AB". Empty input gives empty text, an odd last
  // digit is ignored, and std::stoi throws if a pair does not start with a hex digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

std::string text_without_breaks(std::string text) {
  // Breaks are compared by count, so their characters are taken out of both sides before the texts
  // are compared.
  std::erase_if(text, [](char c) { return c == '\n' || c == '\v'; });
  return text;
}

std::string slide_part_bytes(const std::filesystem::path& path) {
  // Binary mode keeps the bytes exactly as the script wrote them. A file that cannot be opened
  // gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Every paragraph of every txBody of the decks' slides reads with the text
// that Python's xml.etree finds in its t elements, and with as many breaks as
// it has br elements and line feeds or vertical tabs inside run texts.
TEST_F(TextReader, CorpusSlideTextsMatchPythonsReading) {
  std::filesystem::path corpus = std::filesystem::path(PPTX_READER_CORPUS_DIR) / "pptx";
  HUB_NEED("corpus/pptx");
  const char* decks[] = {"poi-stress013.pptx", "poi-aascu.org_hbcu_leadershipsummit_cooper_.pptx",
                         "poi-with_japanese.pptx", "pypptx-txt-text.pptx", "poi-alterman_security.pptx",
                         "poi-ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx"};
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  std::filesystem::path scratch = std::filesystem::temp_directory_path() / ("dml_text_corpus_" + std::to_string(::getpid()));
  std::size_t paragraphs = 0;
  for (const char* deck : decks) {
    // Emptied before each deck, so a part left by the deck before cannot be read in place of one
    // that is missing.
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directories(scratch);
    // The script receives the deck and the scratch directory. It prints one line for each
    // paragraph, and the slide parts it names are then read from the scratch directory.
    std::string command = "python3 '" PPTX_READER_TEST_DIR "/txbody_texts.py' '" + (corpus / deck).string() + "' '" +
                          scratch.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string listing;
    char chunk[65536];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) listing.append(chunk, n);
    // The pipe has been read to its end by now, so the script cannot be stuck on a full pipe. A
    // script that fails stops the test here instead of passing as a deck with little text.
    ASSERT_EQ(::pclose(pipe), 0) << command;

    // part -> body -> paragraph -> (breaks, text)
    std::map<std::string, std::map<int, std::map<int, std::pair<int, std::string>>>> want;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string part_file, hex;
      int b = 0, p = 0, breaks = 0;
      fields >> part_file >> b >> p >> breaks;
      // The text is the rest of the line after the numbers and may be empty for a paragraph
      // without text. Reading it as a whole line copes with that, and the tab left in front is
      // removed next.
      std::getline(fields, hex);
      if (!hex.empty() && hex.front() == '\t') hex.erase(0, 1);
      // The entry is made before the check for a negative body number, so a part listed without
      // any body is still opened and must then have no txBody.
      auto& bodies = want[part_file];
      if (b < 0) continue;
      // Made before the paragraph number is looked at: a negative one stands for a body without
      // paragraphs, which has to stay in the map as an empty entry.
      auto& body = bodies[b];
      if (p >= 0) body[p] = {breaks, hex_to_text(hex)};
    }
    ASSERT_FALSE(want.empty()) << deck;

    for (const auto& [part_file, bodies] : want) {
      auto doc = xml::parse(slide_part_bytes(scratch / part_file));
      ASSERT_TRUE(doc.ok()) << deck << " " << part_file;
      auto found = doc->root.find_all("txBody");
      // Stops on a mismatch, because the body numbers from the listing are used as indexes into
      // found just below.
      ASSERT_EQ(found.size(), bodies.size()) << deck << " " << part_file;
      for (const auto& [b, expected] : bodies) {
        // One import state serves all the decks, so its budget runs on from deck to deck and must
        // have room for all their text. The part has no relationships here, which does not matter
        // as only text and breaks are compared.
        auto read = dml::text_body(imp, part, *found[static_cast<std::size_t>(b)]);
        ASSERT_EQ(read.paragraphs.size(), expected.size()) << deck << " " << part_file << " body " << b;
        for (std::size_t i = 0; i < expected.size(); ++i) {
          // Paragraphs are expected to be numbered from 0 without gaps; at() throws if a number is
          // missing.
          const auto& [breaks, want_text] = expected.at(static_cast<int>(i));
          const text::Paragraph& got = read.paragraphs[i];
          int got_breaks = 0;
          for (const text::Run& run : got.runs) got_breaks += run.kind.is<RunKind::Break>();
          EXPECT_EQ(text_without_breaks(got.text()), text_without_breaks(want_text))
              << deck << " " << part_file << " body " << b << " paragraph " << i;
          EXPECT_EQ(got_breaks, breaks) << deck << " " << part_file << " body " << b << " paragraph " << i;
          ++paragraphs;
        }
      }
    }
  }
  // Reached only if no ASSERT above failed; one that fails returns first and leaves that deck's
  // parts on disk.
  std::filesystem::remove_all(scratch);
  // Guards against a pass that compared next to nothing, such as when the listings turn out almost
  // empty.
  EXPECT_GT(paragraphs, 1000u);
}

}  // namespace
}  // namespace sheetloom_pptx
