/*
 * Exercises an XML tree meant for editing slide parts in place: text is parsed into a Document,
 * its root Element is searched or changed, and the tree is written back. The expectations turn on
 * the round trip, since untouched content must come back as it was read, apart from blanks inside
 * tags and the choice of quotes. Raw text keeps its references and is decoded only when read
 * through text() or attr(), while values that are set get escaped on writing. Later tests cover
 * where new children are placed among their siblings and how namespace prefixes are found or added
 * on the root.
 */
#include "pptx/xml.h"

#include "pptx/xml_followers.h"
#include "support/env.h"
#include "support/peers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using pptx::xml::Document;
using pptx::xml::Element;
using pptx::xml::Node;
using testing::ElementsAre;
using testing::StartsWith;

// A parse failure is recorded without stopping the test, and an empty Document comes back so that
// the caller's later checks still have an object to run on.
Document parsed(std::string_view text) {
    auto document = Document::parse(text);
    EXPECT_TRUE(document.ok()) << text << ": " << document.error();
    return document.ok() ? std::move(document).value() : Document{};
}

// write() appends to the string it is given, so the helper starts with an empty one. Only the
// element is written, with no prolog or epilog, which lets tests compare elements that belong to
// no Document.
std::string written(const Element& element) {
    std::string out;
    element.write(out);
    return out;
}

// The local names of an element's child elements, and "#text" / "#markup"
// for the other children.
std::vector<std::string> child_kinds(const Element& element) {
    std::vector<std::string> kinds;
    for (const Node& node : element.children) {
        // The name is taken as written, prefix included, so expected lists hold "a:xfrm" and not
        // "xfrm".
        if (const Element* child = node.element()) kinds.push_back(child->name);
        else kinds.push_back(node.text() ? "#text" : "#markup");
    }
    return kinds;
}

// Already in the form the writer produces: double quotes, single blanks between attributes and
// none before "/>". That is why it can be compared byte for byte. It also holds a CRLF after the
// declaration and a numeric reference, which a decode and re-encode would not restore.
constexpr std::string_view slide_text =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:sp><p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang=\"en-US\" dirty=\"0\"/><a:t>Q&amp;A &#8211; &lt;now&gt;</a:t></a:r>"
    "<a:endParaRPr lang=\"en-US\"/></a:p></p:txBody></p:sp></p:spTree></p:cSld>"
    "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";

TEST(Document, writes_back_a_slide_byte_for_byte) {
    const Document document = parsed(slide_text);
    EXPECT_EQ(document.prolog, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n");
    EXPECT_EQ(document.root.name, "p:sld");
    EXPECT_EQ(document.epilog, "");
    EXPECT_EQ(document.to_text(), slide_text);
}

TEST(Document, keeps_references_in_text_and_decodes_them_on_request) {
    Document document = parsed("<a:t>x &amp; y</a:t>");
    ASSERT_EQ(document.root.children.size(), 1u);
    // Fatal because the next line dereferences the pointer, and text() on a node gives null when
    // the node is not text.
    ASSERT_NE(document.root.children[0].text(), nullptr);
    EXPECT_EQ(document.root.children[0].text()->raw, "x &amp; y");
    EXPECT_EQ(document.root.text(), "x & y");
    EXPECT_EQ(document.to_text(), "<a:t>x &amp; y</a:t>");

    // A reference no DTD here defines is text as written.
    document = parsed("<a:t>a &foo; b</a:t>");
    EXPECT_EQ(document.root.text(), "a &foo; b");
    EXPECT_EQ(document.to_text(), "<a:t>a &foo; b</a:t>");
}

TEST(Document, keeps_comments_cdata_and_instructions_as_markup) {
    const std::string text = "<r><!-- a <b> comment --><![CDATA[x & <y>]]><?pi z?>\n</r>";
    const Document document = parsed(text);
    // CDATA counts as markup and not as text, so the text() check below sees only the line break
    // before the end tag.
    EXPECT_THAT(child_kinds(document.root), ElementsAre("#markup", "#markup", "#markup", "#text"));
    EXPECT_EQ(document.root.children[1].markup()->raw, "<![CDATA[x & <y>]]>");
    EXPECT_EQ(document.root.text(), "\n");
    EXPECT_EQ(document.to_text(), text);
}

TEST(Document, keeps_prolog_and_epilog_verbatim) {
    const std::string text =
        "\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- before -->\n<!DOCTYPE r [<!ENTITY e \"x\">]>\n<?pi?>"
        "<r>&e;</r>\n<!-- after -->\n";
    const Document document = parsed(text);
    // The byte order mark belongs to the prolog, which runs up to the root's "<". The epilog
    // starts straight after the root's end tag, line break included.
    EXPECT_EQ(document.prolog, "\xEF\xBB\xBF<?xml version='1.0'?>\n<!-- before -->\n<!DOCTYPE r [<!ENTITY e \"x\">]>\n<?pi?>");
    EXPECT_EQ(document.epilog, "\n<!-- after -->\n");
    // The DOCTYPE does declare e, yet its declaration is kept only as prolog bytes and never
    // consulted, so the reference stays as written.
    EXPECT_EQ(document.root.text(), "&e;");
    EXPECT_EQ(document.to_text(), text);
}

TEST(Document, normalises_only_the_blanks_inside_tags_and_the_quotes) {
    struct Case {
        std::string text;
        std::string written;
    };
    // Values are written between double quotes, so a double quote inside a single-quoted value has
    // to become &quot; while references already there stay as they are. Repeated attributes are
    // both kept, and <b></b> is not folded into <b/>.
    const std::vector<Case> cases = {
        {"<a  x = \"1\"\n\ty='2'  />", "<a x=\"1\" y=\"2\"/>"},
        {"<p:x a='say \"hi\"'/>", "<p:x a=\"say &quot;hi&quot;\"/>"},
        {"<a></a >", "<a></a>"},
        {"<a\n></a\n>", "<a></a>"},
        {"<a x='&apos;&quot;'/>", "<a x=\"&apos;&quot;\"/>"},
        {"<a x=\"1\" x=\"2\"/>", "<a x=\"1\" x=\"2\"/>"},
        {"<a><b></b><c/></a>", "<a><b></b><c/></a>"},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.text).to_text(), c.written) << c.text;

    const Document quoted = parsed("<p:x a='say \"hi\"'/>");
    EXPECT_EQ(quoted.root.attr("a"), "say \"hi\"");
}

TEST(Document, replaces_bytes_that_are_not_utf8_in_names_and_values) {
    // 0xFF and 0xFE can never occur in UTF-8, and 0xC3 opens a two-byte sequence that the quote
    // after it does not complete. Each becomes one U+FFFD (EF BF BD). The quote must survive,
    // because swallowing it as a second byte would leave the value unclosed.
    const Document document = parsed("<a\xFF x\xFE=\"v\xC3\"/>");
    EXPECT_EQ(document.root.name, "a\xEF\xBF\xBD");
    ASSERT_EQ(document.root.attrs.size(), 1u);
    EXPECT_EQ(document.root.attrs[0].first, "x\xEF\xBF\xBD");
    EXPECT_EQ(document.root.attrs[0].second, "v\xEF\xBF\xBD");
}

TEST(Document, refuses_text_that_is_no_single_element) {
    struct Case {
        std::string text;
        std::string message;
    };
    // One level past the limit. Each "<e>" takes three bytes, so a thousand of them fill bytes 0
    // to 2999 and the refused one starts at byte 3000, the offset in the expected message.
    const std::string deep = [] {
        std::string text;
        for (int i = 0; i < 1001; ++i) text += "<e>";
        return text;
    }();
    // Offsets count from zero and point at the start of the offending construct: in <a><b></a> the
    // two start tags take six bytes, so the wrong end tag is at byte 6. Attribute errors name the
    // element instead of an offset.
    const std::vector<Case> cases = {
        {"<a/><b/>", "XML has more than one root element"},
        {"<a></a><b></b>", "XML has more than one root element"},
        {"<a/>\n<b></b>", "XML has more than one root element"},
        {"", "XML has no root element"},
        {"<?xml version=\"1.0\"?>\r\n", "XML has no root element"},
        {"<!-- only -->", "XML has no root element"},
        {"<a/></b>", "XML closes an element it never opened"},
        {"<a><b></b>", "XML ends before its elements are closed"},
        {"<a><b></a>", "XML error at byte 6: the end tag </a> does not match <b>"},
        {"<a>x & y</a>", "XML error at byte 5: \"&\" does not begin a reference"},
        {"<a><!-- open</a>", "XML error at byte 3: a comment is not closed"},
        {"<a><b c/></a>", "bad attribute on <b>: attribute c has no value"},
        {"<a x=\"1\"y=\"2\"/>", "bad attribute on <a>: no blank before attribute y"},
        {deep, "XML error at byte 3000: elements nest more than 1000 deep"},
    };
    for (const Case& c : cases) {
        auto document = Document::parse(c.text);
        ASSERT_FALSE(document.ok()) << c.text;
        EXPECT_EQ(document.error(), c.message) << c.text;
    }
}

TEST(Element, finds_an_attribute_by_key_then_by_local_name) {
    // r:id comes first on purpose. Asking for "id" must still give "5", since an exact key wins
    // over an earlier attribute that only shares the local name.
    const Document shape = parsed("<p:cNvPr r:id=\"rId2\" id=\"5\" xmlns=\"urn:d\" xmlns:id=\"urn:x\"/>");
    EXPECT_EQ(shape.root.attr("id"), "5");
    EXPECT_EQ(shape.root.attr("r:id"), "rId2");
    EXPECT_EQ(shape.root.attr("xmlns"), "urn:d");

    // No attribute here is called r:id exactly. The prefixed rel:id is preferred to the plain id
    // that precedes it, so a caller asking for a relationship id does not get the slide's number
    // 256.
    const Document slide_id = parsed("<p:sldId id=\"256\" rel:id=\"rId7\"/>");
    EXPECT_EQ(slide_id.root.attr("r:id"), "rId7");
    EXPECT_EQ(slide_id.root.attr("x:id"), "rId7");
    EXPECT_EQ(slide_id.root.attr("id"), "256");
    // With no prefixed attribute of that local name, any will do.
    EXPECT_EQ(parsed("<p:sldId id=\"256\"/>").root.attr("r:id"), "256");
    // The fallback works in the other direction as well: an unprefixed request accepts a prefixed
    // attribute when there is no exact match.
    EXPECT_EQ(parsed("<p:sldId r:id=\"rId1\"/>").root.attr("id"), "rId1");
    EXPECT_EQ(slide_id.root.attr("name"), std::nullopt);

    // Namespace declarations answer only to their exact key.
    const Document declared = parsed("<r xmlns=\"urn:d\" xmlns:a=\"urn:a\"/>");
    EXPECT_EQ(declared.root.attr("a"), std::nullopt);
    EXPECT_EQ(declared.root.attr("p:xmlns"), std::nullopt);
    EXPECT_EQ(declared.root.attr("xmlns:a"), "urn:a");

    // Named and numeric references are decoded, so &#x41; gives "A". An unknown reference stays in
    // the value and does not make the lookup fail.
    const Document escaped = parsed("<r v=\"&lt;&#x41;&gt;\" w=\"a &bogus; b\"/>");
    EXPECT_EQ(escaped.root.attr("v"), "<A>");
    EXPECT_EQ(escaped.root.attr("w"), "a &bogus; b");
}

TEST(Element, reads_attributes_as_64_bit_integers) {
    struct Case {
        std::string value;
        std::optional<std::int64_t> number;
    };
    // Surrounding white space and a single sign are accepted, and both ends of the 64-bit range
    // are reachable. Anything left over after the digits makes the whole value unreadable, so
    // "12.5" does not become 12, and a number that overflows gives nothing rather than a clamped
    // value.
    const std::vector<Case> cases = {
        {" 9144000 ", 9144000},
        {"-5", -5},
        {"+7", 7},
        {"\t12\n", 12},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"12.5", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"+-5", std::nullopt},
        {"++5", std::nullopt},
        {"5 5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases) {
        const Element element = Element("a:ext").with_attr("cx", c.value);
        EXPECT_EQ(element.attr_i64("cx"), c.number) << "\"" << c.value << "\"";
    }
    // An absent attribute gives the same empty result as an unreadable one, so callers cannot tell
    // the two apart by the result.
    EXPECT_EQ(Element("a:ext").attr_i64("cx"), std::nullopt);
}

TEST(Element, escapes_what_it_sets_and_keeps_the_attribute_in_place) {
    Element element = parsed("<p:cNvPr id=\"2\" name=\"old\" descr=\"d\"/>").root;
    // An existing key keeps its position between id and descr, whereas a new key such as title
    // goes to the end.
    element.set_attr("name", "A<B");
    element.set_attr("title", "say \"it's\" & <go>");
    EXPECT_EQ(written(element),
              "<p:cNvPr id=\"2\" name=\"A&lt;B\" descr=\"d\" title=\"say &quot;it&apos;s&quot; &amp; &lt;go&gt;\"/>");
    EXPECT_EQ(element.attr("name"), "A<B");
    EXPECT_EQ(element.attr("title"), "say \"it's\" & <go>");
}

TEST(Element, drops_characters_xml_cannot_hold_from_what_it_sets) {
    Document document = parsed("<p:sld><p:cNvPr id=\"2\"/></p:sld>");
    // The reference points into the document's own tree, so the change made through it appears
    // when the document is written to disk below.
    Element& shape = *document.root.find_mut("cNvPr");
    // The explicit length of 10 covers "bell", the bell character and " null". The NUL is added as
    // a string of its own because a plain literal would end at it. The last three escaped bytes
    // are U+FFFF, which XML 1.0 does not allow.
    const std::string agent_text = std::string("bell\a null", 10) + std::string(1, '\0') + "\x1B[0m tab\t \xEF\xBF\xBF end";
    shape.set_attr("descr", agent_text);
    // The tab stays because XML allows it. The two blanks before "end" are those that stood on
    // either side of U+FFFF. Of the escape sequence only the ESC byte goes, leaving "[0m".
    EXPECT_EQ(shape.attr("descr"), "bell null[0m tab\t  end");

    // What a real XML parser makes of the written part.
    hubtest::TempDir dir;
    const auto file = dir / "slide.xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(file, std::ios::binary) << document.to_text();
    HUB_NEED("xmllint");
    // popen captures standard output only, so standard error is joined to it to get the complaints
    // into the failure message.
    const std::string command = "/usr/bin/xmllint --noout " + file.string() + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string complaints;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) complaints += buffer;
    // The pipe has been read to its end by now, so the child cannot block on a full pipe while it
    // is waited for. Zero means that xmllint exited normally with status 0.
    EXPECT_EQ(::pclose(pipe), 0) << complaints;
}

TEST(Element, inserts_a_child_before_its_first_follower) {
    Document document = parsed("<p:spPr>\n  <a:prstGeom prst=\"rect\"/>\n  <a:ln/>\n</p:spPr>");
    // The first follower present is a:prstGeom, so a:xfrm lands directly before it and after the
    // leading white space. The white space nodes are neither moved nor added to.
    Element& xfrm = document.root.insert_ordered(Element("a:xfrm"), pptx::xml::followers::xfrm);
    EXPECT_EQ(xfrm.name, "a:xfrm");
    EXPECT_THAT(child_kinds(document.root), ElementsAre("#text", "a:xfrm", "a:prstGeom", "#text", "a:ln", "#text"));

    Element empty("p:spPr");
    empty.insert_ordered(Element("a:xfrm"), pptx::xml::followers::xfrm);
    EXPECT_EQ(written(empty), "<p:spPr><a:xfrm/></p:spPr>");

    // Without followers it goes last, after trailing white space.
    Document spaced = parsed("<p:spTree>\n  <p:sp/>\n</p:spTree>");
    spaced.root.insert_ordered(Element("p:pic"), {});
    EXPECT_EQ(spaced.to_text(), "<p:spTree>\n  <p:sp/>\n<p:pic/></p:spTree>");
}

TEST(Element, adds_a_child_only_when_none_of_its_local_name_is_there) {
    // The list has no prefix here, yet asking for p:sldIdLst finds it, because the match is on the
    // local name. Adding a second one would leave the part with two slide lists.
    Document presentation = parsed("<p:presentation><sldIdLst/><p:sldSz cx=\"1\"/></p:presentation>");
    Element& list = presentation.root.get_or_add("p:sldIdLst", pptx::xml::followers::slide_list);
    EXPECT_EQ(list.name, "sldIdLst");
    EXPECT_EQ(presentation.root.children.size(), 2u);

    Document bare = parsed("<p:presentation><p:sldMasterIdLst/><p:sldSz cx=\"1\"/><p:notesSz/></p:presentation>");
    // The result refers to the element inside the tree and not to a copy, as the attribute set
    // through it shows up in the written document.
    Element& made = bare.root.get_or_add("p:sldIdLst", pptx::xml::followers::slide_list);
    made.set_attr("x", "1");
    EXPECT_EQ(bare.to_text(),
              "<p:presentation><p:sldMasterIdLst/><p:sldIdLst x=\"1\"/><p:sldSz cx=\"1\"/><p:notesSz/></p:presentation>");
}

TEST(Element, replaces_the_first_child_of_the_same_local_name) {
    Document properties = parsed("<a:pPr><a:spcBef><a:spcPts val=\"1\"/></a:spcBef><a:buNone/><spcBef/></a:pPr>");
    Element replacement = Element("x:spcBef").with_attr("v", "2");
    // The replacement takes over the old element's place with its own prefix, and the old children
    // go with the old element. The second match, the unprefixed spcBef at the end, is left alone.
    properties.root.replace_or_insert(replacement, pptx::xml::followers::space_before);
    EXPECT_EQ(properties.to_text(), "<a:pPr><x:spcBef v=\"2\"/><a:buNone/><spcBef/></a:pPr>");

    // Nothing named spcAft exists, so this call inserts: a:buNone is the first follower, which
    // puts the new element between it and x:spcBef.
    Element& inserted = properties.root.replace_or_insert(Element("a:spcAft"), pptx::xml::followers::space_after);
    EXPECT_EQ(inserted.name, "a:spcAft");
    EXPECT_EQ(properties.to_text(), "<a:pPr><x:spcBef v=\"2\"/><a:spcAft/><a:buNone/><spcBef/></a:pPr>");
}

TEST(Element, finds_descendants_by_local_name) {
    Document document = parsed(
        "<r><x><t n=\"1\"><t n=\"2\"/></t></x><q:t n=\"3\"/><y><z><t n=\"4\"/></z></y><cSld><spTree n=\"5\"/></cSld></r>");
    std::vector<const Element*> found;
    // Results come in document order, and the search goes on inside a match: n=2 is nested in n=1
    // and directly follows it.
    document.root.find_all("t", found);
    std::vector<std::string> order;
    for (const Element* element : found) order.push_back(*element->attr("n"));
    EXPECT_THAT(order, ElementsAre("1", "2", "3", "4"));

    // Own children first: q:t, not the deeper t inside x.
    ASSERT_NE(document.root.find_mut("t"), nullptr);
    EXPECT_EQ(document.root.find_mut("t")->attr("n"), "3");
    EXPECT_EQ(document.root.find_mut("z")->name, "z");
    EXPECT_EQ(document.root.find_mut("sectionLst"), nullptr);

    // Each step of a path looks at direct children only, so {"spTree"} alone finds nothing
    // although find_mut would descend to it. An empty path gives the starting element.
    ASSERT_NE(document.root.path_mut({"cSld", "spTree"}), nullptr);
    EXPECT_EQ(document.root.path_mut({"cSld", "spTree"})->attr("n"), "5");
    EXPECT_EQ(document.root.path_mut({"spTree"}), nullptr);
    EXPECT_EQ(document.root.path_mut({"cSld", "spTree", "sp"}), nullptr);
    EXPECT_EQ(document.root.path_mut({}), &document.root);

    EXPECT_EQ(document.root.child("y")->name, "y");
    EXPECT_EQ(document.root.child("z"), nullptr);
}

TEST(Element, text_gathers_the_decoded_text_of_all_descendants) {
    // Text directly inside the paragraph ("!") counts as much as text inside runs, while the
    // comment and the CDATA section contribute nothing.
    const Document document = parsed("<a:p><a:r><a:t>One &amp; </a:t></a:r><!--c--><a:r><a:t>two<![CDATA[ not ]]></a:t></a:r>!</a:p>");
    EXPECT_EQ(document.root.text(), "One & two!");
}

TEST(Ns, finds_the_prefixes_a_part_declares) {
    Document drawing = parsed(
        "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
        "xmlns:d=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"/>");
    // Taken before the lookup, because Ns::of may add declarations to the root. With all three
    // present it must leave the document unchanged.
    const std::string before = drawing.to_text();
    const pptx::xml::Ns ns = pptx::xml::Ns::of(drawing);
    EXPECT_EQ(ns.p_prefix, "p");
    EXPECT_EQ(ns.a_prefix, "d");
    EXPECT_EQ(ns.r_prefix, "rel");
    EXPECT_EQ(ns.a("off"), "d:off");
    EXPECT_EQ(ns.r("embed"), "rel:embed");
    EXPECT_EQ(drawing.to_text(), before);
}

TEST(Ns, names_elements_without_a_prefix_in_the_default_namespace) {
    Document document = parsed(
        "<sld xmlns=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><cSld/></sld>");
    const pptx::xml::Ns ns = pptx::xml::Ns::of(document);
    EXPECT_EQ(ns.p_prefix, "");
    // An empty prefix must also drop the colon, since ":sp" would not name the element.
    EXPECT_EQ(ns.p("sp"), "sp");
    EXPECT_EQ(ns.p("nvSpPr"), "nvSpPr");
    // The missing relationships declaration is added to the root.
    EXPECT_EQ(ns.r_prefix, "r");
    EXPECT_EQ(document.root.attrs.back(),
              (std::pair<std::string, std::string>{"xmlns:r",
                                                   "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}));
}

TEST(Ns, counts_only_the_roots_declarations) {
    Document document = parsed(
        "<x:root xmlns:x=\"urn:x\"><p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"/></x:root>");
    // The inner p:sld declares the namespace, but that binding does not reach the root's other
    // children, so the root receives a declaration of its own.
    EXPECT_EQ(document.ensure_prefix(pptx::xml::presentationml_namespace, "p"), "p");
    EXPECT_EQ(*document.root.attr("xmlns:p"), pptx::xml::presentationml_namespace);
    // A prefix that is already bound to the namespace wins over the preferred one, and "y" is not
    // added.
    EXPECT_EQ(document.ensure_prefix("urn:x", "y"), "x");
    // A declaration's value is compared decoded.
    Document escaped = parsed("<r xmlns:q=\"urn:a&amp;b\"/>");
    EXPECT_EQ(escaped.ensure_prefix("urn:a&b", "z"), "q");
}

// Declarations the part holds but a new element could not use: a prefix
// that no tag name may start with, and a preferred prefix already bound to
// another namespace, which must not be rebound under the part's elements.
TEST(Ns, never_names_new_elements_with_a_prefix_that_would_not_read_back) {
    struct Case {
        const char* root;
        const char* prefix;
    };
    // 1a is bound to the right namespace but cannot start a tag name, so "a" is declared beside
    // it. When "a" is taken by another namespace, numbers are tried in turn: a1, then a2 if a1 is
    // taken too.
    const Case cases[] = {
        {"<p:sld xmlns:p=\"urn:p\" xmlns:1a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"/>", "a"},
        {"<p:sld xmlns:p=\"urn:p\" xmlns:a=\"urn:other\"/>", "a1"},
        {"<p:sld xmlns:p=\"urn:p\" xmlns:a=\"urn:other\" xmlns:a1=\"urn:other2\"/>", "a2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        Document document = parsed(c.root);
        // auto makes a copy here, which is needed because ensure_prefix changes the attribute list
        // it is compared with.
        const auto declared = document.root.attrs;
        EXPECT_EQ(document.ensure_prefix(pptx::xml::drawingml_namespace, "a"), c.prefix);
        // Every declaration the part had stays as it was; one is added.
        ASSERT_EQ(document.root.attrs.size(), declared.size() + 1);
        // The size check above keeps this comparison within bounds, as std::equal reads
        // declared.size() entries from the second list. It also shows that the new declaration was
        // appended at the end.
        EXPECT_TRUE(std::equal(declared.begin(), declared.end(), document.root.attrs.begin()));
        // Puts the chosen prefix to use in a tag name, so the parse below would fail if that
        // prefix could not begin one.
        document.root.get_or_add(fmt::format("{}:extLst", c.prefix), {});
        const auto reread = Document::parse(document.to_text());
        ASSERT_TRUE(reread.ok()) << reread.error();
        EXPECT_EQ(reread->root.attr(fmt::format("xmlns:{}", c.prefix)), pptx::xml::drawingml_namespace);
    }
}

}  // namespace
