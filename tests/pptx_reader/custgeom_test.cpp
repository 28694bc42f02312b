#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "geom/preset.h"
#include "pptx/custgeom.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::custgeom {
namespace {

using sheetloom_model::CustomPath;
using sheetloom_model::PathFill;

// Returns the whole document because callers pass references into it; it must live as long as its
// root is in use. Text that doesn't parse records a failure, cut to 200 characters, and gives an
// empty document.
xml::Doc parsed(const std::string& text) {
  auto doc = xml::parse(text);
  EXPECT_TRUE(doc.ok()) << text.substr(0, 200);
  return doc.ok() ? std::move(doc).value() : xml::Doc{};
}

// A custGeom of one path with these attributes and commands, after the
// given guide lists.
std::string geometry(std::string_view path_attrs, std::string_view commands, std::string_view lists = "") {
  // The attributes and commands go in as raw XML, so they have to be well formed and use the a:
  // prefix declared here.
  return std::string(R"(<a:custGeom xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)") +
         std::string(lists) + "<a:pathLst><a:path " + std::string(path_attrs) + ">" + std::string(commands) +
         "</a:path></a:pathLst></a:custGeom>";
}

// The document is a local that lives through the call. The width and height are those of the box,
// which a path uses when it gives no size of its own.
std::vector<CustomPath> read(const std::string& text, double w = 21600, double h = 21600) {
  const xml::Doc doc = parsed(text);
  return read_cust_geom(doc.root, w, h);
}

// The data of the only path of a geometry.
std::string data_of(const std::string& text, double w = 21600, double h = 21600) {
  const auto paths = read(text, w, h);
  EXPECT_EQ(paths.size(), 1u) << text;
  // A text that no expected data equals, so a missing path makes the caller's comparison fail
  // instead of indexing an empty list.
  return paths.empty() ? std::string("<no path>") : paths[0].data;
}

// The value of a guide "g" with this formula in a 100 by 200 path.
double guide_value(const std::string& fmla) {
  // The formula is pasted into an attribute, so it can't hold quotes, ampersands or angle
  // brackets. The built-in names in it refer to this space: w is 100, h is 200 and hc is 50.
  Guides guides = Guides::with_builtins(100, 200);
  const xml::Doc list = parsed(R"(<gdLst><gd name="g" fmla=")" + fmla + R"("/></gdLst>)");
  guides.eval_list(&list.root);
  const double* value = guides.find("g");
  EXPECT_NE(value, nullptr) << fmla;
  // NaN is near no number, so a guide that wasn't stored also fails the caller's comparison.
  return value ? *value : std::numeric_limits<double>::quiet_NaN();
}

// Angles are in 60000ths of a degree, so at2 1 1, which is 45 degrees, gives 2700000. For cat2 10
// 3 4 the angle is that of the point (3, 4), whose cosine is 3/5, which gives 6. The condition of
// ?: must be above zero, since 0 picks the last value. Extra arguments are ignored, and missing
// ones give either 0 for the formula or, as in +- w h, a 0 for the argument.
TEST(GuideFormulas, EvaluateByTheirOperator) {
  struct Case {
    const char* fmla;
    double value;
  } cases[] = {
      {"*/ w 1 2", 50},
      {"*/ w 1 0", 0},
      {"*/ w 3", 0},  // two arguments
      {"+- w h 30", 270},
      {"+- w h", 300},
      {"+/ 1 3 2", 2},
      {"+/ 1 3", 0},
      {"+/ 1 3 0", 0},
      {"?: -1 10 20", 20},
      {"?: 0 10 20", 20},
      {"?: 1 10 20", 10},
      {"?: -1 10", 0},
      {"abs -7.5", 7.5},
      {"at2 1 1", 2700000},
      {"at2 -1 0", 10800000},
      {"at2 0 -1", -5400000},
      {"cat2 10 3 4", 6},
      {"sat2 10 3 4", 8},
      {"cos 10 cd2", -10},
      {"sin 10 cd4", 10},
      {"tan 10 2700000", 10},
      {"max 3 -2", 3},
      {"min 3 -2", -2},
      {"mod 3 4 12", 13},
      {"pin 0 150 100", 100},
      {"pin 0 -5 100", 0},
      {"pin 0 50 100", 50},
      {"sqrt 16", 4},
      {"sqrt -4", 0},
      {"val 1e3", 1000},
      {"val hc", 50},
      {"val", 0},
      {"abs", 0},
      {"", 0},
      {"VAL 5", 0},  // operators are case-sensitive
      {"nope 1 2 3", 0},
      {"val 5 junk junk", 5},
      {"  +-   w  h   1 ", 299},
      {"+-\u00A0w\u2003h\u3000 1", 299},  // Unicode white space separates
      {"val +5", 5},
      {"val -5", -5},
      {"val +-5", 0},
      {"val 5px", 0},
  };
  // A small tolerance is needed for the trigonometric cases, whose results aren't exact in
  // floating point.
  for (const auto& c : cases) EXPECT_NEAR(guide_value(c.fmla), c.value, 1e-6) << '"' << c.fmla << '"';
}

// Two rules meet here: a result or number that isn't finite counts as 0, and a finite one is held
// to 1e15 either way. So 2 divided by 1e-300 is finite and gives 1e15, but 1e30 divided by 1e-300
// overflows and gives 0.
TEST(GuideFormulas, HostileNumbersGiveFiniteBoundedValues) {
  struct Case {
    const char* fmla;
    double value;
  } cases[] = {
      {"val 1e400", 0},  // not finite
      {"val nan", 0},
      {"val inf", 0},
      {"val -infinity", 0},
      {"val 1e20", 1e15},
      {"val -1e20", -1e15},
      {"*/ 1e15 1e15 1e-15", 1e15},
      {"+/ 1 1 1e-300", 1e15},
      {"*/ -1e15 1e15 1e-300", 0},  // overflows to infinity, which counts as 0
      {"tan 1 5400000", 1e15},
      {"mod 1e15 1e15 1e15", 1e15},
      {"sqrt 1e300", std::sqrt(1e15)},  // the argument is held before the root
      {"cos 1 1e300", std::cos(1e15 * std::numbers::pi / 180 / 60000)},
  };
  for (const auto& c : cases) {
    const double value = guide_value(c.fmla);
    EXPECT_TRUE(std::isfinite(value)) << c.fmla;
    // The tolerance grows with the expected value, because a fixed 1e-6 is finer than a double can
    // tell apart near 1e15.
    EXPECT_NEAR(value, c.value, 1e-6 * std::max(1.0, std::abs(c.value))) << c.fmla;
  }
}

// Uses sides of different length, so that a mix-up of width and height shows: ss is the shorter
// side, 100, and ssd32 is 100 / 32 = 3.125. The angle guides count 60000 to a degree, so 3cd4 is
// 270 degrees, or 16200000.
TEST(Guides, BuiltInsDescribeThePathSpace) {
  const Guides guides = Guides::with_builtins(100, 200);
  struct Case {
    const char* name;
    double value;
  } cases[] = {
      {"w", 100},     {"h", 200},          {"l", 0},          {"t", 0},         {"r", 100},
      {"b", 200},     {"hc", 50},          {"vc", 100},       {"ss", 100},      {"ls", 200},
      {"wd2", 50},    {"hd3", 200.0 / 3},  {"ssd32", 3.125},  {"wd12", 100.0 / 12}, {"hd16", 12.5},
      {"ssd5", 20},   {"cd2", 10800000},   {"cd4", 5400000},  {"cd8", 2700000}, {"3cd4", 16200000},
      {"3cd8", 8100000}, {"5cd8", 13500000}, {"7cd8", 18900000},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(guides.get(c.name), c.value) << c.name;
  // Names not among them read as numbers, which they are not.
  for (const char* name : {"wd7", "W", "hd64", "ssd1"}) EXPECT_EQ(guides.get(name), 0) << name;
  // White space around a name is dropped, the no-break space included.
  EXPECT_DOUBLE_EQ(guides.get("  hc\u00A0"), 50);
  // The tests of the limits count from this number, so adding a built-in guide changes their sums
  // too.
  EXPECT_EQ(guides.size(), 47u);
}

// The list is evaluated once from top to bottom. The guide early asks for later before it exists
// and gets 0, after sees 7 and gives 14, and the last entry reads its own old value and makes 8.
// Redefining w changes what half sees: 5 / 2 = 2.5.
TEST(Guides, NamesAreLookedUpAsTheyStandInListOrder) {
  Guides guides = Guides::with_builtins(100, 200);
  const xml::Doc list = parsed(
      "<gdLst>"
      R"(<gd name="early" fmla="val later"/>)"
      R"(<gd name="later" fmla="val 7"/>)"
      R"(<gd name="after" fmla="*/ later 2 1"/>)"
      R"(<gd name="w" fmla="val 5"/>)"
      R"(<gd name="half" fmla="*/ w 1 2"/>)"
      R"(<gd name="Later" fmla="val 9"/>)"
      R"(<gd name="nameless" />)"
      R"(<gd fmla="val 3"/>)"
      R"(<notGd name="x" fmla="val 3"/>)"
      R"(<gd name="later" fmla="+- later 1 0"/>)"
      "</gdLst>");
  guides.eval_list(&list.root);
  struct Case {
    const char* name;
    double value;
  } cases[] = {{"early", 0}, {"after", 14}, {"w", 5}, {"half", 2.5}, {"Later", 9}, {"later", 8}};
  for (const auto& c : cases) {
    ASSERT_NE(guides.find(c.name), nullptr) << c.name;
    EXPECT_EQ(*guides.find(c.name), c.value) << c.name;
  }
  // A gd without a formula and an element that isn't a gd leave nothing in the table.
  for (const char* absent : {"nameless", "x"}) EXPECT_EQ(guides.find(absent), nullptr) << absent;
  // A missing list is allowed and changes nothing; callers pass the result of a child lookup
  // straight in.
  guides.eval_list(nullptr);
  // The five new names are early, later, after, half and Later, which differs from later by case.
  // Setting w, or later a second time, overwrites an entry and adds none.
  EXPECT_EQ(guides.size(), 47u + 5u);
}

// Guide number n gets the value n + 1, so that no guide has the value 0, which is also what an
// unknown name gives. The tail is raw XML put after the numbered guides.
std::string guide_list(std::string_view list, int count, std::string_view prefix, std::string_view tail = "") {
  std::string out = "<" + std::string(list) + ">";
  for (int i = 0; i < count; ++i)
    out += "<gd name=\"" + std::string(prefix) + std::to_string(i) + "\" fmla=\"val " + std::to_string(i + 1) + "\"/>";
  return out + std::string(tail) + "</" + std::string(list) + ">";
}

TEST(Guides, ListsAndTablesStopAtTheirLimits) {
  {
    // Every gd counts, usable or not; other elements do not.
    std::string text = "<gdLst>";
    for (int i = 0; i < 6000; ++i) text += "<other/>";
    // These 4999 use up all but one place of the list's limit of 5000, so last is the final one
    // read and beyond comes too late.
    for (int i = 0; i < 4999; ++i) text += "<gd name=\"unusable\"/>";
    text += R"(<gd name="last" fmla="val 1"/><gd name="beyond" fmla="val 1"/></gdLst>)";
    Guides guides = Guides::with_builtins(100, 200);
    const xml::Doc list = parsed(text);
    guides.eval_list(&list.root);
    EXPECT_NE(guides.find("last"), nullptr);
    EXPECT_EQ(guides.find("beyond"), nullptr);
  }
  {
    // 47 built-ins and 5000 adjust values leave room for 4953 formulas; a
    // full table takes no new value even for a name it holds.
    const std::string text = geometry(R"(w="100" h="200")", R"(<a:moveTo><a:pt x="g4952" y="w"/></a:moveTo>)"
                                      R"(<a:lnTo><a:pt x="g4953" y="a0"/></a:lnTo>)",
                                      guide_list("a:avLst", 5000, "a") +
                                          guide_list("a:gdLst", 4999, "g", R"(<a:gd name="w" fmla="val 5"/>)"));
    // The guide g4952 is the last that fits and is worth 4953, while g4953 isn't in the table and
    // reads as 0. The y of the first point shows that w is still 100, although the list ends by
    // setting it to 5.
    EXPECT_EQ(data_of(text), "M 4953 100 L 0 1");
    Guides guides = Guides::with_builtins(100, 200);
    const xml::Doc doc = parsed(text);
    guides.eval_list(doc.root.child("avLst"));
    guides.eval_list(doc.root.child("gdLst"));
    // The built-ins, the adjust values and the formulas that fit come to 47 + 5000 + 4953 =
    // 10,000.
    EXPECT_EQ(guides.size(), kMaxTableGuides);
  }
}

// A command with too few points writes nothing. A move uses its first point and ignores others,
// but the two curves need exactly two and three. A missing or unreadable coordinate is 0. Numbers
// are written with up to three decimals, so 1.23456 becomes 1.235 and -0.0001 becomes 0 without a
// sign.
TEST(CustomPaths, CommandsWriteTheirPathText) {
  struct Case {
    const char* commands;
    const char* data;
  } cases[] = {
      {R"(<a:moveTo><a:pt x="0" y="0"/></a:moveTo><a:lnTo><a:pt x="r" y="b"/></a:lnTo><a:close/>)",
       "M 0 0 L 100 200 Z"},
      {R"(<a:moveTo/><a:lnTo><a:notPt x="1" y="1"/></a:lnTo>)", ""},
      {R"(<a:moveTo><a:pt x="1" y="2"/><a:pt x="3" y="4"/></a:moveTo>)", "M 1 2"},
      {R"(<a:lnTo><a:pt y="hc"/></a:lnTo><a:lnTo><a:pt x=" wd4 "/></a:lnTo>)", "L 0 50 L 25 0"},
      {R"(<a:quadBezTo><a:pt x="1" y="2"/><a:pt x="3" y="4"/></a:quadBezTo>)", "Q 1 2 3 4"},
      {R"(<a:quadBezTo><a:pt x="1" y="2"/></a:quadBezTo>)", ""},
      {R"(<a:cubicBezTo><a:pt x="1" y="2"/><a:pt x="3" y="4"/><a:pt x="5" y="6"/></a:cubicBezTo>)",
       "C 1 2 3 4 5 6"},
      {R"(<a:cubicBezTo><a:pt x="1" y="2"/><a:pt x="3" y="4"/><a:pt x="5" y="6"/><a:pt/></a:cubicBezTo>)", ""},
      {R"(<a:lnTo><a:pt x="1.23456" y="-0.0001"/></a:lnTo><a:lnTo><a:pt x="1e20" y="-2.5"/></a:lnTo>)",
       "L 1.235 0 L 1000000000000000 -2.5"},
      {R"(<a:unknown/><a:lnTo><a:pt x="junk" y="1e400"/></a:lnTo>)", "L 0 0"},
      // A quadratic with three points writes nothing and leaves the pen
      // where the move put it, as the arc after it shows.
      {R"(<a:moveTo><a:pt x="10" y="10"/></a:moveTo>)"
       R"(<a:quadBezTo><a:pt x="1" y="1"/><a:pt x="2" y="2"/><a:pt x="3" y="3"/></a:quadBezTo>)"
       R"(<a:arcTo wR="10" hR="10" stAng="0" swAng="cd4"/>)",
       "M 10 10 C 10 15.523 5.523 20 0 20"},
      // close returns the pen to the subpath's start.
      {R"(<a:moveTo><a:pt x="100" y="50"/></a:moveTo><a:lnTo><a:pt x="0" y="0"/></a:lnTo><a:close/>)"
       R"(<a:arcTo wR="50" hR="50" stAng="0" swAng="5400000"/>)",
       "M 100 50 L 0 0 Z C 100 77.614 77.614 100 50 100"},
  };
  // The arcs show where the pen stands, since an arc names no start point: after the close it
  // starts at (100, 50), so its centre is (50, 50) and a quarter turn ends at (50, 100).
  for (const auto& c : cases) EXPECT_EQ(data_of(geometry(R"(w="100" h="200")", c.commands)), c.data) << c.commands;
}

// The pen lies on the ellipse at the start angle, and the centre follows from that. From (100, 50)
// with radius 50 and angle 0 the centre is (50, 50). On the 2:1 ellipse the visual 45 degrees
// meets the outline 44.721 right of and below the centre, so the arc to 90 degrees moves by
// -44.721 and 5.279. A zero or tiny radius, or no sweep, writes nothing.
TEST(CustomPaths, ArcsBecomeCubicsFromTheCurrentPoint) {
  struct Case {
    const char* x;  // where the pen stands
    const char* y;
    const char* arc;  // arcTo attributes
    const char* cubics;
  } cases[] = {
      {"100", "50", R"(wR="50" hR="50" stAng="0" swAng="5400000")", " C 100 77.614 77.614 100 50 100"},
      {"100", "50", R"(wR="50" hR="50" stAng="0" swAng="-5400000")", " C 100 22.386 77.614 0 50 0"},
      // An ellipse's angles are visual: 45° to 90° on a 2:1 ellipse.
      {"0", "0", R"(wR="100" hR="50" stAng="2700000" swAng="2700000")", " C -13.886 3.471 -29.197 5.279 -44.721 5.279"},
      {"0", "0", R"(wR="100" hR="50" stAng="16200000" swAng="-8100000")",
       " C -46.378 0 -86.669 15.944 -97.325 38.512 C -107.98 61.081 -86.203 84.351 -44.721 94.721"},
      {"1", "2", R"(wR="0" hR="50" stAng="0" swAng="5400000")", ""},
      {"1", "2", R"(wR="50" hR="0.0000000001" stAng="0" swAng="5400000")", ""},
      {"1", "2", R"(wR="50" hR="50" stAng="0" swAng="0")", ""},
      {"1", "2", R"(wR="50" hR="50" stAng="0")", ""},
  };
  for (const auto& c : cases) {
    // The space is 1000 by 1000 so that it plays no part: the pen and radii are plain numbers, and
    // the move is written back as given.
    const std::string commands = std::string(R"(<a:moveTo><a:pt x=")") + c.x + R"(" y=")" + c.y +
                                 R"("/></a:moveTo><a:arcTo )" + c.arc + "/>";
    EXPECT_EQ(data_of(geometry(R"(w="1000" h="1000")", commands)), std::string("M ") + c.x + " " + c.y + c.cubics)
        << c.arc;
  }
}

// Splits at white space, which separates both letters and numbers in path text.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// Large sweeps must neither produce endless curves nor drift: each of them is expected as four
// cubics that close on the starting point.
TEST(CustomPaths, FullTurnsEndWhereTheyBegan) {
  // A full turn either way, and sweeps beyond it that are held to two turns.
  for (const char* sweep : {"21600000", "-21600000", "1e12", "-1e300"}) {
    const std::string data = data_of(geometry(
        R"(w="1000" h="1000")", std::string(R"(<a:moveTo><a:pt x="300" y="200"/></a:moveTo><a:arcTo wR="100" hR="40" stAng="1234567" swAng=")") +
                                    sweep + R"("/>)"));
    const auto w = words(data);
    EXPECT_EQ(std::count(w.begin(), w.end(), "C"), 4) << sweep << ": " << data;
    ASSERT_GE(w.size(), 2u);
    // Compares the written numbers as text, so a deviation that survives rounding to three
    // decimals fails.
    EXPECT_EQ(w[w.size() - 2] + " " + w.back(), "300 200") << sweep << ": " << data;
  }
}

// A path takes the box's size only when neither of its sides is above zero; with h at 50 a width
// of 0 is kept. Unknown words fall back to a stroked path with the normal fill, and the fill names
// are case-sensitive.
TEST(CustomPaths, PathAttributesSetSpaceStrokeAndFill) {
  struct Case {
    const char* attrs;
    double width, height;
    bool stroke;
    PathFill fill;
  } cases[] = {
      {R"(w="100" h="200")", 100, 200, true, PathFill::norm},
      {"", 914400, 457200, true, PathFill::norm},
      {R"(w="0" h="0")", 914400, 457200, true, PathFill::norm},
      {R"(w="-5" h="0")", 914400, 457200, true, PathFill::norm},
      {R"(w="junk" h="nan")", 914400, 457200, true, PathFill::norm},
      {R"(w="0" h="50")", 0, 50, true, PathFill::norm},  // a size of its own, though one side is 0
      {R"(stroke="0")", 914400, 457200, false, PathFill::norm},
      {R"(stroke="false")", 914400, 457200, false, PathFill::norm},
      {R"(stroke="1")", 914400, 457200, true, PathFill::norm},
      {R"(stroke="maybe")", 914400, 457200, true, PathFill::norm},
      {R"(fill="none")", 914400, 457200, true, PathFill::none},
      {R"(fill="lighten")", 914400, 457200, true, PathFill::lighten},
      {R"(fill="lightenLess")", 914400, 457200, true, PathFill::lightenLess},
      {R"(fill="darken")", 914400, 457200, true, PathFill::darken},
      {R"(fill="darkenLess")", 914400, 457200, true, PathFill::darkenLess},
      {R"(fill="Darken")", 914400, 457200, true, PathFill::norm},
      {R"(fill="norm")", 914400, 457200, true, PathFill::norm},
  };
  for (const auto& c : cases) {
    // The box differs from the sizes in the cases, so the result tells which of the two was used.
    const auto paths = read(geometry(c.attrs, R"(<a:lnTo><a:pt x="w" y="h"/></a:lnTo>)"), 914400, 457200);
    ASSERT_EQ(paths.size(), 1u) << c.attrs;
    EXPECT_EQ(paths[0].width, c.width) << c.attrs;
    EXPECT_EQ(paths[0].height, c.height) << c.attrs;
    EXPECT_EQ(paths[0].stroke, c.stroke) << c.attrs;
    EXPECT_EQ(paths[0].fill, c.fill) << c.attrs;
    // The guides w and h are the path's space.
    EXPECT_EQ(paths[0].data, "L " + sheetloom_model::PathText::number(c.width) + " " +
                                 sheetloom_model::PathText::number(c.height))
        << c.attrs;
  }
}

// The guides and the stored space are treated differently. A height of -3 reaches the guide b as
// it is, but the stored size is at least 1, so a caller can divide by it. A width of 0.25 likewise
// stays 0.25 in the guide and is stored as 1, and 1e300 is held to 1e15 in both.
TEST(CustomPaths, ABoxThatIsNoNumberGivesZeroGuidesAndAUnitSpace) {
  struct Case {
    double w, h;
    const char* data;
    double width, height;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), "L 0 0", 1, 1},
      {0, -3, "L 0 -3", 1, 1},
      {0.25, 1e300, "L 0.25 1000000000000000", 1, 1e15},
  };
  for (const auto& c : cases) {
    const auto paths = read(geometry("", R"(<a:lnTo><a:pt x="r" y="b"/></a:lnTo>)"), c.w, c.h);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].data, c.data) << c.w << " " << c.h;
    EXPECT_EQ(paths[0].width, c.width) << c.w;
    EXPECT_EQ(paths[0].height, c.height) << c.h;
  }
}

// The guide x is a quarter of the path's width, 25000 / 100000, so it must be worked out anew for
// each space: 25 at width 100, 2 at width 8, and 100 for the path that takes the box's 400. The
// equal spaces of the first two paths must give equal results.
TEST(CustomPaths, EveryPathEvaluatesTheGuidesInItsOwnSpace) {
  const std::string text =
      R"(<custGeom><avLst><gd name="adj" fmla="val 25000"/></avLst>)"
      R"(<gdLst><gd name="x" fmla="*/ w adj 100000"/></gdLst><pathLst>)"
      R"(<path w="100" h="10"><lnTo><pt x="x" y="h"/></lnTo></path>)"
      R"(<path w="100" h="10"><lnTo><pt x="x" y="h"/></lnTo></path>)"
      R"(<path w="8" h="-0"><lnTo><pt x="x" y="h"/></lnTo></path>)"
      R"(<path><lnTo><pt x="x" y="h"/></lnTo></path>)"
      R"(<notPath/></pathLst><pathLst><path/></pathLst></custGeom>)";
  const auto paths = read(text, 400, 300);
  std::vector<std::string> data;
  for (const auto& p : paths) data.push_back(p.data);
  // Four results from two lists: the element that isn't a path and the second pathLst are both
  // passed over.
  EXPECT_EQ(data, (std::vector<std::string>{"L 25 10", "L 25 10", "L 2 0", "L 100 300"}));
}

// Paths are found only inside a pathLst; a path directly under custGeom is ignored.
TEST(CustomPaths, NothingToReadGivesNoPaths) {
  for (const char* text : {"<custGeom/>", "<custGeom><gdLst/><path/></custGeom>", "<custGeom><pathLst/></custGeom>",
                           "<custGeom><pathLst><other/></pathLst></custGeom>"})
    EXPECT_TRUE(read(text).empty()) << text;
  // A path without commands is still a path.
  const auto paths = read("<custGeom><pathLst><path/></pathLst></custGeom>");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].data, "");
}

// Tests both limits at the exact step where they take effect: the last item allowed is read and
// the next one isn't.
TEST(CustomPaths, PathsAndCommandsStopAtTheirLimits) {
  {
    std::string text = "<custGeom><pathLst>";
    // Each path carries its number as its width, so the last width tells which path was the last
    // one read. The other elements between them would lower that number if they counted.
    for (std::size_t i = 0; i < kMaxPaths + 5; ++i) text += "<other/><path w=\"" + std::to_string(i + 1) + "\" h=\"1\"/>";
    text += "</pathLst></custGeom>";
    const auto paths = read(text);
    ASSERT_EQ(paths.size(), kMaxPaths);
    EXPECT_EQ(paths.back().width, static_cast<double>(kMaxPaths));
  }
  // Unknown elements count, text does not.
  struct Case {
    std::size_t before;  // command elements before a last line
    const char* filler;
    bool line_written;
  } cases[] = {
      {kMaxCommands - 1, "<nothing/>\n", true},
      {kMaxCommands, "<nothing/>\n", false},
      {kMaxCommands - 1, "<close/>", true},
      {kMaxCommands, "<close/>", false},
  };
  // The last line is written only if its own place is within the limit, so with kMaxCommands
  // elements before it it's one too many.
  for (const auto& c : cases) {
    std::string commands;
    commands.reserve(c.before * 12);
    for (std::size_t i = 0; i < c.before; ++i) commands += c.filler;
    commands += R"(<lnTo><pt x="7" y="7"/></lnTo>)";
    const std::string data = data_of("<custGeom><pathLst><path>" + commands + "</path></pathLst></custGeom>");
    // Only the end is checked, because a filler may write text of its own. The line breaks between
    // the fillers don't use up commands.
    EXPECT_EQ(data.ends_with("L 7 7"), c.line_written) << c.before << " " << c.filler;
  }
}

// Points along a path, densely enough that two drawings of one outline
// agree within a small distance wherever either goes.
using sheetloom_geom::Point;
using Polyline = std::vector<Point>;

// Turns each subpath into a polyline with curves cut into 64 steps, so that drawings with
// differently split curves can be compared by distance.
std::vector<Polyline> sampled(const sheetloom_geom::Path& path) {
  std::vector<Polyline> out;
  Point cur, start;
  auto at = [&](Point p) {
    // A drawing command before any move starts a polyline at the current point.
    if (out.empty()) out.push_back({cur});
    out.back().push_back(p);
    cur = p;
  };
  constexpr int kSteps = 64;
  for (const auto& el : path.elements()) {
    switch (el.verb) {
      case sheetloom_geom::Verb::move:
        out.push_back({el.p[0]});
        cur = start = el.p[0];
        break;
      case sheetloom_geom::Verb::line: at(el.p[0]); break;
      case sheetloom_geom::Verb::quad: {
        // Copied because at() moves the current point on each step, while the formula needs the
        // curve's start throughout.
        const Point p0 = cur;
        for (int i = 1; i <= kSteps; ++i) {
          const double t = double(i) / kSteps, u = 1 - t;
          at(u * u * p0 + 2 * u * t * el.p[0] + t * t * el.p[1]);
        }
        break;
      }
      case sheetloom_geom::Verb::cubic: {
        const Point p0 = cur;
        for (int i = 1; i <= kSteps; ++i) {
          const double t = double(i) / kSteps, u = 1 - t;
          at(u * u * u * p0 + 3 * u * u * t * el.p[0] + 3 * u * t * t * el.p[1] + t * t * t * el.p[2]);
        }
        break;
      }
      // Draws the closing edge, which counts as part of the outline, and leaves the current point
      // at the subpath's start.
      case sheetloom_geom::Verb::close: at(start); break;
    }
  }
  return out;
}

// Measures to the segments between the samples and not just to the samples, so two samplings of
// one line agree even if their points don't coincide. With no lines at all the distance is
// infinite.
double distance_to(Point p, const std::vector<Polyline>& lines) {
  double best = std::numeric_limits<double>::infinity();
  for (const auto& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The last point is paired with itself, so a polyline of a single point is still measured.
      const Point a = line[i], b = i + 1 < line.size() ? line[i + 1] : line[i];
      const Point ab = b - a;
      const double len2 = ab.x * ab.x + ab.y * ab.y;
      // The place along the segment nearest to the point, held between its ends. A segment of no
      // length uses its start, which avoids dividing by zero.
      const double t = len2 > 0 ? std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2, 0.0, 1.0) : 0.0;
      best = std::min(best, sheetloom_geom::distance(p, a + ab * t));
    }
  }
  return best;
}

// The farthest either drawing strays from the other.
double farthest_apart(const sheetloom_geom::Path& a, const sheetloom_geom::Path& b) {
  // Both directions are needed: if one drawing lacks a piece, its own points still lie on the
  // other, and only the points of the missing piece show the gap.
  const auto la = sampled(a), lb = sampled(b);
  double worst = 0;
  for (const auto& line : la)
    for (Point p : line) worst = std::max(worst, distance_to(p, lb));
  for (const auto& line : lb)
    for (Point p : line) worst = std::max(worst, distance_to(p, la));
  return worst;
}

// A custom path's text as a path, scaled from its space onto the box.
sheetloom_geom::Path as_path(const CustomPath& custom, double box_w, double box_h) {
  const auto w = words(custom.data);
  // Dividing relies on the reader storing a size of at least 1 where the path gives none of its
  // own.
  const double sx = box_w / custom.width, sy = box_h / custom.height;
  sheetloom_geom::Path path;
  std::size_t i = 0;
  // Takes the next two words as a point and moves on. A coordinate that is missing makes at()
  // throw, and so fails the test.
  auto pt = [&] {
    const Point p{std::stod(w.at(i)) * sx, std::stod(w.at(i + 1)) * sy};
    i += 2;
    return p;
  };
  while (i < w.size()) {
    const std::string letter = w[i++];
    if (letter == "M") {
      path.move_to(pt());
    } else if (letter == "L") {
      path.line_to(pt());
    } else if (letter == "Q") {
      const Point c = pt();
      path.quad_to(c, pt());
    } else if (letter == "C") {
      // The points are read into variables first because C++ doesn't fix the order in which
      // arguments are evaluated; three calls inside one argument list could swap them.
      const Point c1 = pt();
      const Point c2 = pt();
      path.cubic_to(c1, c2, pt());
    } else if (letter == "Z") {
      path.close();
    } else {
      // Leaves the loop, since the words that follow an unknown letter can't be assigned to a
      // command.
      ADD_FAILURE() << "unknown command " << letter;
      break;
    }
  }
  return path;
}

// A file that can't be opened gives an empty string, which the caller checks for.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A preset's definition rewritten as a custGeom element (a fuzz seed) must
// draw what the geometry library draws for that preset.
void expect_drawn_as_the_library(const std::string& name) {
  // Names the preset in each failure below. A fatal assertion here leaves this function only, so
  // the presets after it are still tried.
  SCOPED_TRACE(name);
  const std::filesystem::path seed =
      std::filesystem::path(PPTX_READER_TEST_DIR) / "fuzz/pptx_cust_geom/seeds" / ("preset_" + name + ".xml");
  // Both sides use the same box, and its unequal sides make a mix-up of width and height visible.
  constexpr double kBoxW = 960, kBoxH = 540;
  const std::string text = file_text(seed);
  ASSERT_FALSE(text.empty());
  const auto paths = read(text, kBoxW, kBoxH);
  // No adjust values are passed, so the library draws the preset's plain form.
  const auto built = sheetloom_geom::preset::build(name, {}, kBoxW, kBoxH);
  ASSERT_TRUE(built.has_value());
  // Fatal because the loop pairs the paths with the subpaths by index.
  ASSERT_EQ(paths.size(), built->subpaths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(paths[i].stroke, built->subpaths[i].stroke);
    EXPECT_EQ(paths[i].fill, built->subpaths[i].fill);
    // Arcs are split into cubics differently: 0.5 in a 960 by 540 box is
    // far below what a wrong guide or a wrong arc direction does.
    EXPECT_LT(farthest_apart(as_path(paths[i], kBoxW, kBoxH), built->subpaths[i].path), 0.5);
  }
}

TEST(CustomPaths, PresetsWrittenAsCustomGeometryDrawAsTheGeometryLibrary) {
  for (const char* name : {"rightArrow", "star5", "roundRect", "heart", "wave", "flowChartTerminator", "hexagon",
                           "moon", "pie", "chord", "teardrop", "blockArc", "plaque", "donut", "mathPlus",
                           "leftRightArrow"})
    expect_drawn_as_the_library(name);
}

}  // namespace
}  // namespace sheetloom_pptx::custgeom
