/*
 * Exercises the XML tree from both ends: short documents go through parse and come back through
 * write_el, so a single string comparison covers names, attributes, text and nesting at once. A
 * failed parse yields the error's display text instead, which lets outcome serve accepted and
 * rejected input alike. The remaining tests build El values by hand to pin attribute lookup, typed
 * values, escaping and text merging without the parser in between. The tests share no state, but a
 * change to the writer's escaping also changes what the parse tables must expect.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pptx/xml.h"

namespace sheetloom_pptx::xml {
namespace {

std::string written(const El& el) {
  std::string out;
  write_el(el, out);
  return out;
}

// The tree as XML, or the error's display text.
std::string outcome(std::string_view input) {
  // The result is the writer's spelling, not the input's: a CDATA section comes back as escaped
  // text and <b></b> would come back as <b/>.
  auto doc = parse(input);
  if (!doc) return doc.error().display();
  return written(doc->root);
}

// Text and attribute values treat references differently. In text an unknown &nosuch; vanishes,
// while in an attribute it stays and its ampersand is escaped. Such a value also skips whitespace
// normalising: its closing CR LF is written as &#13;&#10;, whereas in a value that resolves, tab,
// LF, CR LF and CR each become one space.
TEST(XmlParse, BuildsTheTreeTheRelaxedRulesDescribe) {
  struct Case {
    std::string_view input;
    std::string_view tree;
  } cases[] = {
      // references, CDATA and text merge into one text node
      {"<a>x&amp;y<![CDATA[<z]]>&#65;&nosuch;</a>", "<a>x&amp;y&lt;zA</a>"},
      {"<a>&#x1F600;&#0;&#xD800;&#12a;&#;&#x;</a>", "<a>\xF0\x9F\x98\x80</a>"},
      {"<a>&lt;&gt;&quot;&apos;</a>", "<a>&lt;&gt;\"'</a>"},
      // line ends
      {"<a>\r\n b\rc</a>", "<a>\n b\nc</a>"},
      {"<a><![CDATA[x\r\ny]]></a>", "<a>x\ny</a>"},
      // a second top-level element and everything after the root is ignored
      {"<a><b/></a><c>text</c>", "<a><b/></a>"},
      {"<a/><c/>", "<a/>"},
      {"<a><b>", "<a><b/></a>"},
      {"<a><b>t", "<a><b>t</b></a>"},
      // end-tag names are not checked; stray end tags are ignored
      {"<a></b>", "<a/>"},
      {"</x><a><b></a>tail</c></a>", "<a><b/>tail</a>"},
      // prolog, comments, processing instructions and a DTD leave no trace
      {"<?xml version=\"1.0\"?>\n<!-- c --><?pi x?><a><!--in--><?p?>t</a>", "<a>t</a>"},
      {"<!DOCTYPE a [<!ENTITY e \"boom\"> <!-- ] > --> <!ATTLIST a x CDATA 'd>'>]><a>&e;</a>", "<a/>"},
      {"<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a>&xxe;</a>", "<a/>"},
      // whitespace text is kept, names and prefixes stay as written
      {"<p:sld xmlns:p=\"u\">\n  <p:cSld/>\n</p:sld>", "<p:sld xmlns:p=\"u\">\n  <p:cSld/>\n</p:sld>"},
      // attributes: repeats kept, malformed ones left out, values normalised
      {"<a x=\"1\" x='2'/>", "<a x=\"1\" x=\"2\"/>"},
      {"<a b c=d e=\"1\" \"q\" / f = \"2\"/>", "<a e=\"1\" f=\"2\"/>"},
      {"<a v=\"t\tl\nc\r\nr\rend\"/>", "<a v=\"t l c r end\"/>"},
      {"<a v=\"&quot;&#10;&#9;&lt;\"/>", "<a v=\"&quot;&#10;&#9;&lt;\"/>"},
      {"<a v=\"x &nosuch; y\r\n\"/>", "<a v=\"x &amp;nosuch; y&#13;&#10;\"/>"},
      {"<a v=\"a & b\"/>", "<a v=\"a &amp; b\"/>"},
      {"<a v=\"1>2\"/>", "<a v=\"1&gt;2\"/>"},
      // invalid UTF-8: text dropped, CDATA, names and values repaired
      {"<a>ok\xFF<![CDATA[c\xFF]]>\xC3\xA9</a>", "<a>c\xEF\xBF\xBD\xC3\xA9</a>"},
      {"<a\xFF v=\"\xC3\"/>", "<a\xEF\xBF\xBD v=\"\xEF\xBF\xBD\"/>"},
      {"\xEF\xBB\xBF<a/>", "<a/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.tree) << c.input;
}

// Offsets name the byte where the broken construct starts, not where the scan gave up: in <a>x &
// y</a> the ampersand follows three bytes of tag and two of text, hence byte 5. Scanning goes on
// after the root has closed, so the cut-off end tag in <a/></b still fails, at byte 4. Elements
// left open are no error; tags, comments and references left open are.
TEST(XmlParse, RejectsWhatItCannotTokeniseAndDocumentsWithoutARoot) {
  struct Case {
    std::string_view input;
    std::string_view error;
  } cases[] = {
      {"", "malformed XML: no root element"},
      {"<", "malformed XML: unterminated tag at byte 0"},
      {"<?xml version=\"1.0\"?>", "malformed XML: no root element"},
      {"just text", "malformed XML: no root element"},
      {"<!-- only -->  ", "malformed XML: no root element"},
      {"<a>x & y</a>", "malformed XML: unclosed reference at byte 5"},
      {"<a>x &amp y</a>", "malformed XML: unclosed reference at byte 5"},
      {"<a>x &a&b;</a>", "malformed XML: unclosed reference at byte 5"},
      {"<a>&amp", "malformed XML: unclosed reference at byte 3"},
      {"<a b=\"1/>", "malformed XML: unterminated tag at byte 0"},
      {"<a><!-- x</a>", "malformed XML: unterminated comment at byte 3"},
      {"<a><![CDATA[x</a>", "malformed XML: unterminated CDATA section at byte 3"},
      {"<a><?pi </a>", "malformed XML: unterminated processing instruction at byte 3"},
      {"<!DOCTYPE a [ <!ENTITY e 'x'> <a/>", "malformed XML: unterminated document type declaration at byte 0"},
      {"<a>< b/></a>", "malformed XML: missing element name at byte 3"},
      {"<a><!x></a>", "malformed XML: unknown markup at byte 3"},
      {"<a/></b", "malformed XML: unterminated tag at byte 4"},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.input);
    // Stops the whole test if a case parses, because the next two lines read error(), which needs
    // a failed result.
    ASSERT_FALSE(doc) << c.input;
    EXPECT_EQ(doc.error().kind, PptxError::Kind::MalformedXml);
    EXPECT_EQ(doc.error().display(), c.error) << c.input;
  }
}

// Encodes the same text in both byte orders, so the byte-order mark alone has to decide how the
// code units are read.
TEST(XmlParse, ReadsUtf16AfterItsByteOrderMark) {
  auto utf16 = [](std::u16string_view text, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    // Goes by code unit, not by character: U+1F600 is already the pair D83D DE00 in the literal
    // and comes out as 3D D8 00 DE in little-endian order.
    for (char16_t u : text) {
      char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
      out += little ? lo : hi;
      out += little ? hi : lo;
    }
    return out;
  };
  for (bool little : {true, false}) {
    std::string doc = utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a v=\"\u00e9\">\U0001F600</a>", little);
    EXPECT_EQ(outcome(doc), "<a v=\"\xC3\xA9\">\xF0\x9F\x98\x80</a>");
    // an unpaired surrogate becomes U+FFFD; a last odd byte is ignored
    EXPECT_EQ(outcome(utf16(u"<a>\xD800x</a>", little) + "!"), "<a>\xEF\xBF\xBDx</a>");
  }
  // The mark is followed by half a code unit, which is ignored, so nothing is left to parse. The
  // same < without a mark is an unterminated tag.
  EXPECT_EQ(outcome("\xFF\xFE<"), "malformed XML: no root element");
}

// The limit is inclusive: 256 open elements pass and the 257th start tag fails, whether or not its
// end tag ever follows.
TEST(XmlParse, LimitsNestingTo256OpenElements) {
  auto nested = [](int levels, std::string_view innermost) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "<e>";
    s += innermost;
    for (int i = 0; i < levels; ++i) s += "</e>";
    return s;
  };
  auto ok = parse(nested(256, "x"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->root.text(), "x");
  EXPECT_EQ(outcome(nested(257, "")), "malformed XML: document too large or too deeply nested");
  // an empty-element tag only counts towards the element total
  EXPECT_TRUE(parse(nested(256, "<leaf/>")));
  // unclosed levels count as open too
  std::string unclosed;
  for (int i = 0; i < 257; ++i) unclosed += "<e>";
  EXPECT_EQ(outcome(unclosed), "malformed XML: document too large or too deeply nested");
}

// Builds documents exactly at the limit and one element over it, so an off-by-one in the count
// shows up in either direction.
TEST(XmlParse, LimitsTheDocumentToFourMillionElements) {
  // The root, 1,999 groups of 2,000 leaves, and then `last` once more.
  auto document = [](std::string_view last) {
    std::string group = "<g>";
    for (int i = 0; i < 2000; ++i) group += "<b/>";
    group += "</g>";
    std::string s = "<r>";
    // Each group is 3 + 2000 * 4 + 4 = 8007 bytes, so the text reaches about 16 MB; the 32 spare
    // bytes cover the opening root tag.
    s.reserve(1999 * group.size() + 32);
    for (int i = 0; i < 1999; ++i) s += group;
    return s + std::string(last) + "</r>";
  };
  auto ok = parse(document(""));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->root.children.size(), 1999u);
  // Ties the input to the constant: 1 root + 1,999 groups + 3,998,000 leaves = 4,000,000. If
  // kMaxElements changes, the group counts above must change with it.
  EXPECT_EQ(1 + 1999 + 1999 * 2000, static_cast<int>(kMaxElements));
  // The message depends on the tag that crosses the limit: an empty-element tag can only exceed
  // the total, while a start tag shares its message with the nesting limit.
  EXPECT_EQ(outcome(document("<b/>")), "malformed XML: document too large");
  EXPECT_EQ(outcome(document("<b></b>")), "malformed XML: document too large or too deeply nested");
}

// An exact name is taken first, then a match on the local name. Asking for q:id finds no such
// attribute and settles for r:id, giving "1", not the unprefixed id. Declarations such as xmlns:r
// are never found, neither as r nor by their full name, and case matters.
TEST(XmlEl, AttributeLookupFollowsPrefixRules) {
  El el{"x:e", {{"r:id", "1"}, {"id", "2"}, {"xmlns:r", "u"}, {"q:v", "3"}, {"xmlns", "d"}}, {}};
  struct Case {
    std::string_view name;
    std::optional<std::string_view> value;
  } cases[] = {
      {"id", "2"}, {"r:id", "1"}, {"q:id", "1"}, {"r", std::nullopt}, {"v", "3"},
      {"z:v", "3"}, {"xmlns", "d"}, {"xmlns:r", std::nullopt}, {"ID", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(el.attr(c.name), c.value) << c.name;
  // an unprefixed name anywhere wins over an earlier prefixed one
  El later{"e", {{"a:id", "p"}, {"id", "u"}}, {}};
  EXPECT_EQ(later.attr("id"), "u");
  EXPECT_EQ(later.attr("b:id"), "p");
  El only_unprefixed{"e", {{"id", "u"}}, {}};
  // A prefixed query does not fall back to an unprefixed attribute. A p:sldId carries both id and
  // r:id with different meanings, so a missing r:id must not be answered with id.
  EXPECT_EQ(only_unprefixed.attr("r:id"), std::nullopt);
}

TEST(XmlEl, TypedValuesParseTrimmedText) {
  struct Case {
    std::string_view text;
    // Fractions are cut towards zero, so -3.9 gives -3. Integers beyond the 64-bit range are
    // clamped to plus or minus 9e18, yet 9223372036854775807 stays exact, which a detour through
    // double would lose.
    std::optional<std::int64_t> i64;
    // Overflow and underflow differ: 1e400 has no value, 1e-400 is 0. Words such as inf and nan
    // are refused, as is hexadecimal.
    std::optional<double> f64;
    std::optional<bool> boolean;
  } cases[] = {
      {"42", 42, 42.0, std::nullopt},
      {" +7 ", 7, 7.0, std::nullopt},
      {"12.9", 12, 12.9, std::nullopt},
      {"-3.9", -3, -3.9, std::nullopt},
      {"1e3", 1000, 1000.0, std::nullopt},
      {"99999999999999999999", 9'000'000'000'000'000'000, 1e20, std::nullopt},
      {"-99999999999999999999", -9'000'000'000'000'000'000, -1e20, std::nullopt},
      {"9223372036854775807", 9223372036854775807, 9223372036854775807.0, std::nullopt},
      {"-", std::nullopt, std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt, std::nullopt},
      {"1e400", std::nullopt, std::nullopt, std::nullopt},
      {"1e-400", 0, 0.0, std::nullopt},
      {"inf", std::nullopt, std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt, std::nullopt},
      {".5", 0, 0.5, std::nullopt},
      {"5.", 5, 5.0, std::nullopt},
      {"+-1", std::nullopt, std::nullopt, std::nullopt},
      {"1 2", std::nullopt, std::nullopt, std::nullopt},
      {"\xC2\xA0" "8\xE3\x80\x80", 8, 8.0, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"1", 1, 1.0, true},
      {"0", 0, 0.0, false},
      {" on ", std::nullopt, std::nullopt, true},
      {"true", std::nullopt, std::nullopt, true},
      {"off", std::nullopt, std::nullopt, false},
      {"false", std::nullopt, std::nullopt, false},
      {"True", std::nullopt, std::nullopt, std::nullopt},
      {"yes", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Setting the attribute directly bypasses the parser's normalising, so any trimming seen here,
    // including U+00A0 and U+3000, is done by the accessors.
    El el{"e", {{"v", std::string(c.text)}}, {}};
    EXPECT_EQ(el.i64("v"), c.i64) << c.text;
    EXPECT_EQ(el.f64("v"), c.f64) << c.text;
    EXPECT_EQ(el.boolean("v"), c.boolean) << c.text;
  }
  // A missing attribute gives the same empty result as text that does not parse.
  El none{"e", {}, {}};
  EXPECT_EQ(none.i64("v"), std::nullopt);
  EXPECT_EQ(none.f64("v"), std::nullopt);
  EXPECT_EQ(none.boolean("v"), std::nullopt);
}

TEST(XmlEl, QueriesMatchLocalNamesInDocumentOrder) {
  // The prefixes are deliberately undeclared here: queries look only at the part after the colon,
  // so p:sp and dsp:sp both answer to "sp".
  auto doc = parse(
      "<p:sld><p:cSld><p:spTree><p:sp><a:t>one</a:t><p:sp><a:t>two</a:t></p:sp></p:sp>"
      "<dsp:sp><a:clr val=\"FF0000\"/><a:clr val=\"00FF00\"/></dsp:sp></p:spTree></p:cSld></p:sld>");
  ASSERT_TRUE(doc);
  const El& root = doc->root;
  EXPECT_TRUE(root.is("sld"));
  EXPECT_EQ(root.local(), "sld");
  const El* tree = root.path({"cSld", "spTree"});
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(root.path({}), &root);
  EXPECT_EQ(root.path({"cSld", "nope"}), nullptr);
  EXPECT_EQ(tree->child("sp")->name, "p:sp");
  EXPECT_EQ(root.child("spTree"), nullptr);  // direct children only
  // The search also descends into elements that matched, so the sp nested in another sp is listed,
  // right after its parent and before dsp:sp.
  auto sps = root.find_all("sp");
  ASSERT_EQ(sps.size(), 3u);
  EXPECT_EQ(sps[0]->text(), "onetwo");
  EXPECT_EQ(sps[1]->text(), "two");
  EXPECT_EQ(sps[2]->name, "dsp:sp");
  EXPECT_EQ(root.find("t")->text(), "one");
  EXPECT_EQ(root.find("sld"), nullptr);  // the element itself is excluded
  // The first matching child decides; the second clr is not consulted.
  EXPECT_EQ(sps[2]->child_val("clr"), "FF0000");
  EXPECT_EQ(sps[2]->child_val("t"), std::nullopt);
  EXPECT_EQ(root.text(), "onetwo");
}

// Attribute values need more escaping than text, since a reader turns raw tabs and line ends in
// them into spaces; as character references they survive. Control characters XML forbids, and
// U+FFFE and U+FFFF, are dropped in both forms, while U+FFFD is kept.
TEST(XmlWrite, EscapesTextAndAttributeValues) {
  struct Case {
    std::string_view in;
    std::string_view text;
    std::string_view attr;
  } cases[] = {
      {"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
      {"\"q\" 'a'", "\"q\" 'a'", "&quot;q&quot; 'a'"},
      {"t\tl\nc\r", "t\tl\nc\r", "t&#9;l&#10;c&#13;"},
      {std::string_view("x\0\x01\x1F" "y", 5), "xy", "xy"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(esc(c.in), c.text);
    EXPECT_EQ(esc_attr(c.in), c.attr);
  }
}

TEST(XmlWrite, WritesBackWhatItRead) {
  auto doc = parse("<a v=\"&quot;x&#10;\">&lt;b<c/> </a>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(written(doc->root), "<a v=\"&quot;x&#10;\">&lt;b<c/> </a>");
}

TEST(XmlBuild, LineEndsAndPushTextKeepTheTextInvariants) {
  // The tail \n\r\r\n counts as three line ends: LF, a lone CR, then CR LF as one.
  EXPECT_EQ(line_ends("a\r\nb\rc\n\r\r\n"), "a\nb\nc\n\n\n");
  EXPECT_EQ(line_ends("plain"), "plain");
  El el{"e", {}, {}};
  push_text(el, "");
  EXPECT_TRUE(el.children.empty());
  push_text(el, "a");
  // Joins the text node before it, so no two text nodes stand side by side; after the element c,
  // "d" has to start a new one.
  push_text(el, "b");
  el.children.push_back(Node{El{"c", {}, {}}});
  push_text(el, "d");
  ASSERT_EQ(el.children.size(), 3u);
  EXPECT_EQ(*el.children[0].text(), "ab");
  EXPECT_EQ(*el.children[2].text(), "d");
}

// Hand-built trees may be deeper than any parse gives: the walks stop
// looking, the writer stops writing, and freeing them needs no deep stack.
TEST(XmlBuild, HandBuiltDeepTreesAreWalkedToTheLimitAndFreed) {
  auto chain = [](int levels) {
    El root{"e", {}, {}};
    El* at = &root;
    // Each vector gets just this one child, so the pointer into it is not invalidated by later
    // growth. The loop also builds any depth without recursion.
    for (int i = 1; i < levels; ++i) at = &std::get<El>(at->children.emplace_back(Node{El{"e", {}, {}}}).value);
    push_text(*at, "x");
    return root;
  };
  El reachable = chain(257);  // depths 0..256
  EXPECT_EQ(reachable.text(), "x");
  EXPECT_EQ(reachable.find_all("e").size(), 256u);
  // Depths run from 0 to 258, with the text at 258, two levels past the last one the walks look
  // into.
  El deeper = chain(259);
  EXPECT_EQ(deeper.text(), "");
  EXPECT_EQ(deeper.find_all("e").size(), 257u);  // depth 257 found, not looked into
  std::string out;
  write_el(deeper, out);
  EXPECT_EQ(out.find("x"), std::string::npos);
  std::string expected;
  // The element at depth 256 has a child that is not written, so it appears as <e></e> and not as
  // <e/>.
  for (int i = 0; i < 257; ++i) expected += "<e>";
  for (int i = 0; i < 257; ++i) expected += "</e>";
  EXPECT_EQ(out, expected);
  El huge = chain(200'000);
  EXPECT_EQ(huge.find_all("e").size(), 257u);
  huge = El{};  // freed without overflowing the stack
}

}  // namespace
}  // namespace sheetloom_pptx::xml
