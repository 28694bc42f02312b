/*
 * Exercises a pull-style XML reader and the helpers around it: attribute reading, reference
 * decoding and the stripping of characters XML cannot hold. Most reader tests go through read_all,
 * which pulls events until the end or the first fault and copies them into a Reading that is
 * compared with an expected list. Tests that need the reader's state between calls, such as its
 * depth, offset or current tag, drive an XmlReader by hand. The reader hands over references
 * undecoded; decode_xml is tested separately as the step that turns them into characters.
 */
#include "pptx_file/xml_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pptx_file::XmlEvent;
using pptx_file::XmlReader;
using testing::HasSubstr;

// The text is an owned copy, so a Reading stays valid after the reader and the input are gone, as
// when read_all is given a temporary string.
struct Seen {
    XmlEvent event;
    std::string raw;
    bool operator==(const Seen&) const = default;
};

// Lets gtest print a mismatch legibly; the event appears as its enumerator's number.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << static_cast<int>(seen.event) << " '" << seen.raw << "'";
}

// Every event up to the end, checking that the events' texts follow each
// other without a gap; the fault text when the reader stops on one.
struct Reading {
    std::vector<Seen> events;
    std::string fault;
    // The offset before the failing call, which is where the faulty piece of markup starts. It
    // means something only when fault is not empty.
    std::size_t fault_at = 0;
};

// The checks in here are EXPECT because gtest's ASSERT macros return without a value and so cannot
// stand in a function that returns a Reading.
Reading read_all(std::string_view text) {
    Reading reading;
    XmlReader reader(text);
    std::size_t expected_start = 0;
    for (;;) {
        // Taken before next() so that the reported position does not depend on what a failing call
        // does to the offset.
        const std::size_t before = reader.offset();
        auto event = reader.next();
        if (!event.ok()) {
            reading.fault = event.error();
            reading.fault_at = before;
            return reading;
        }
        EXPECT_EQ(reader.event_start(), expected_start);
        EXPECT_EQ(reader.raw(), text.substr(reader.event_start(), reader.offset() - reader.event_start()));
        expected_start = reader.offset();
        // The end event is checked but not stored, so expected lists finish with the last real
        // piece of text. Reaching it also proves that the whole input was consumed.
        if (*event == XmlEvent::end) {
            EXPECT_EQ(reader.offset(), text.size());
            return reading;
        }
        reading.events.push_back({*event, std::string(reader.raw())});
    }
}

TEST(XmlReader, delivers_every_kind_of_event_with_its_text_as_written) {
    // The doctype is built to mislead a simple search for its end: one ">" stands in a quoted
    // entity value and a "] >" in a comment, and neither may close it.
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<!DOCTYPE r [ <!ENTITY e \"x>y\"> <!-- ] > --> ]>"
        "<r a='1'><!-- note --><?pi data?>x &amp; &e;&#x41;<![CDATA[<not a tag>]]><b/></r >\n";
    const Reading reading = read_all(text);
    ASSERT_EQ(reading.fault, "");
    // References split the text around them: "x &amp; &e;" gives "x ", "&amp;", " ", "&e;".
    // Between the adjacent "&e;" and "&#x41;" no empty text event appears.
    const std::vector<Seen> expected = {
        {XmlEvent::declaration, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"},
        {XmlEvent::text, "\r\n"},
        {XmlEvent::doctype, "<!DOCTYPE r [ <!ENTITY e \"x>y\"> <!-- ] > --> ]>"},
        {XmlEvent::start_tag, "<r a='1'>"},
        {XmlEvent::comment, "<!-- note -->"},
        {XmlEvent::processing_instruction, "<?pi data?>"},
        {XmlEvent::text, "x "},
        {XmlEvent::reference, "&amp;"},
        {XmlEvent::text, " "},
        {XmlEvent::reference, "&e;"},
        {XmlEvent::reference, "&#x41;"},
        {XmlEvent::cdata, "<![CDATA[<not a tag>]]>"},
        {XmlEvent::empty_tag, "<b/>"},
        {XmlEvent::end_tag, "</r >"},
        {XmlEvent::text, "\n"},
    };
    EXPECT_EQ(reading.events, expected);
}

TEST(XmlReader, keeps_tag_names_and_attribute_values_as_written) {
    const std::string text = "<p:cNvPr  id = '5' name=\"A &amp; 'B'\" descr='say \"hi\"' id=\"6\" r:id=\"&foo;\"/>";
    XmlReader reader(text);
    auto event = reader.next();
    ASSERT_TRUE(event.ok()) << event.error();
    ASSERT_EQ(*event, XmlEvent::empty_tag);
    EXPECT_EQ(reader.tag().name, "p:cNvPr");

    struct Attribute {
        std::string name, raw_value;
        char quote;
        bool operator==(const Attribute&) const = default;
    };
    std::vector<Attribute> attributes;
    // The attributes are read from the tag the reader stands on, so this follows next() without
    // another call between.
    pptx_file::XmlAttributes reading = reader.tag().attributes();
    pptx_file::XmlAttribute attribute;
    for (;;) {
        // Two results are nested here: an error means a malformed attribute, while a good result
        // holding false means that none are left.
        auto more = reading.next(attribute);
        ASSERT_TRUE(more.ok()) << more.error();
        if (!*more) break;
        attributes.push_back({std::string(attribute.name), std::string(attribute.raw_value), attribute.quote});
    }
    // Duplicate names and an entity no DTD defines are the caller's to judge.
    const std::vector<Attribute> expected = {
        {"id", "5", '\''}, {"name", "A &amp; 'B'", '"'}, {"descr", "say \"hi\"", '\''}, {"id", "6", '"'}, {"r:id", "&foo;", '"'}};
    EXPECT_EQ(attributes, expected);
}

// A quoted ">" does not end a tag, and a quoted "/>" does not make it empty: <a ... y='/>'> is
// still a start tag. In <b z="/"/> the slash after the closing quote is the one that counts.
TEST(XmlReader, finds_the_end_of_a_tag_outside_its_quoted_values) {
    const Reading reading = read_all("<a x=\"1>2\" y='/>'><b z=\"/\"/></a>");
    ASSERT_EQ(reading.fault, "");
    const std::vector<Seen> expected = {
        {XmlEvent::start_tag, "<a x=\"1>2\" y='/>'>"}, {XmlEvent::empty_tag, "<b z=\"/\"/>"}, {XmlEvent::end_tag, "</a>"}};
    EXPECT_EQ(reading.events, expected);
}

TEST(XmlReader, names_non_ascii_tags_and_reads_text_of_any_bytes) {
    // The text stops at the first "<" of "<<", and the second one cannot begin a name, hence the
    // fault.
    const Reading reading = read_all("<\xC3\xA4:b>\xE2\x82\xAC <</\xC3\xA4:b>");
    EXPECT_THAT(reading.fault, HasSubstr("tag name"));

    // A lone ">" and "]]" are ordinary text and stay in one event, so only three events come out.
    const Reading good = read_all("<\xC3\xA4:b>\xE2\x82\xAC > ]]</\xC3\xA4:b>");
    ASSERT_EQ(good.fault, "");
    ASSERT_EQ(good.events.size(), 3u);
    EXPECT_EQ(good.events[1].raw, "\xE2\x82\xAC > ]]");
}

// With nothing open, an end tag is delivered like any other event. This differs from an end tag
// that meets a different open element, which is a fault.
TEST(XmlReader, leaves_an_end_tag_without_an_open_element_to_the_caller) {
    const Reading reading = read_all("<a/></b>");
    ASSERT_EQ(reading.fault, "");
    ASSERT_EQ(reading.events.size(), 2u);
    EXPECT_EQ(reading.events[1], (Seen{XmlEvent::end_tag, "</b>"}));
}

// Unclosed elements are no fault; a caller that needs a complete document must look at depth()
// once the end is reached.
TEST(XmlReader, ends_the_input_with_elements_still_open) {
    XmlReader reader("<a><b>");
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(reader.next().ok());
    auto event = reader.next();
    ASSERT_TRUE(event.ok());
    EXPECT_EQ(*event, XmlEvent::end);
    EXPECT_EQ(reader.depth(), 2u);
    // The end stays the end.
    EXPECT_EQ(*reader.next(), XmlEvent::end);
}

TEST(XmlReader, stops_at_the_first_fault_and_stays_there) {
    XmlReader reader("<a><b></a><c/>");
    ASSERT_TRUE(reader.next().ok());
    ASSERT_TRUE(reader.next().ok());
    auto fault = reader.next();
    ASSERT_FALSE(fault.ok());
    EXPECT_EQ(fault.error(), "the end tag </a> does not match <b>");
    // The offset stays behind "<a><b>", two tags of three characters each, so the faulty end tag
    // is not consumed and the next call reports it again instead of going on to <c/>.
    EXPECT_EQ(reader.offset(), 6u);
    auto again = reader.next();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), fault.error());
}

TEST(XmlReader, refuses_malformed_markup) {
    struct Case {
        std::string text;
        std::string fault;
        // Where the faulty piece starts, not where the problem inside it lies: in "<a>x & y</a>"
        // the tag takes 3 characters and the text "x " 2, so the "&" is at 5.
        std::size_t at;
    };
    // Some cases are near misses of a terminator: in "<!-->" the opening dashes do not double as
    // the closing ones, "]>" does not end CDATA, and a quoted "]>" does not end a doctype.
    const std::vector<Case> cases = {
        {"<a>", "", 0},  // a control: nothing wrong
        {"<a><", "the input ends after \"<\"", 3},
        {"< a/>", "\"<\" is not followed by a tag name", 0},
        {"<1a/>", "\"<\" is not followed by a tag name", 0},
        {"<a\x01/>", "a tag name holds \"\x01\"", 0},
        {"<a x=\"1\"", "the tag <a> is not closed", 0},
        {"<a x=\"1>", "an attribute value of <a> is not closed", 0},
        {"<a></ a>", "\"</\" is not followed by a tag name", 3},
        {"<a></a x>", "the end tag </a> is not closed", 3},
        {"<a><!-- x", "a comment is not closed", 3},
        {"<a><!-->", "a comment is not closed", 3},
        {"<a><![CDATA[x]>", "a CDATA section is not closed", 3},
        {"<?xml version=\"1.0\"", "the XML declaration is not closed", 0},
        {"<a><?pi", "a processing instruction is not closed", 3},
        {"<a><? x?>", "\"<?\" is not followed by a name", 3},
        {"<!DOCTYPE a [ <!ENTITY x \"]>\"", "the document type declaration is not closed", 0},
        {"<a><!ELEMENT a ANY>", "unknown markup \"<!ELEMENT a ANY>\"", 3},
        {"<a>x & y</a>", "\"&\" does not begin a reference", 5},
        {"<a>&#;</a>", "a character reference has no digits", 3},
        {"<a>&#xG;</a>", "a character reference has no digits", 3},
        {"<a>&amp </a>", "the reference \"&amp\" has no \";\"", 3},
        {"<a>&#12a;</a>", "the reference \"&#12\" has no \";\"", 3},
    };
    for (const Case& c : cases) {
        const Reading reading = read_all(c.text);
        EXPECT_EQ(reading.fault, c.fault) << c.text;
        if (!c.fault.empty()) {
            EXPECT_EQ(reading.fault_at, c.at) << c.text;
        }
    }
}

std::string nested(std::size_t depth, std::string_view innermost) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<e>";
    text += innermost;
    for (std::size_t i = 0; i < depth; ++i) text += "</e>";
    return text;
}

// An empty tag counts as a level of its own, although it closes at once: 999 open elements leave
// room for <e/>, 1000 do not.
TEST(XmlReader, lets_elements_nest_a_thousand_deep_and_no_deeper) {
    EXPECT_EQ(read_all(nested(1000, "x")).fault, "");
    EXPECT_EQ(read_all(nested(999, "<e/>")).fault, "");

    const Reading deeper = read_all(nested(1001, ""));
    EXPECT_EQ(deeper.fault, "elements nest more than 1000 deep");
    // The 1001st start tag is refused, and the 1000 before it take 3 characters each.
    EXPECT_EQ(deeper.fault_at, 3000u);
    EXPECT_EQ(read_all(nested(1000, "<e/>")).fault, "elements nest more than 1000 deep");
    // Depth is what is open, not how many elements came before.
    std::string siblings;
    for (int i = 0; i < 5000; ++i) siblings += "<e></e>";
    EXPECT_EQ(read_all("<r>" + siblings + "</r>").fault, "");
}

TEST(XmlReader, never_expands_what_a_document_type_declares) {
    const std::string bomb =
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;&b;</r>";
    const Reading reading = read_all(bomb);
    ASSERT_EQ(reading.fault, "");
    // Doctype, <r>, two references and </r>. Expanding &b; would have given a hundred letters of
    // text in place of each reference.
    ASSERT_EQ(reading.events.size(), 5u);
    EXPECT_EQ(reading.events[2], (Seen{XmlEvent::reference, "&b;"}));
    EXPECT_FALSE(pptx_file::decode_xml("&b;").ok());
}

struct AttributeCase {
    std::string text;
    std::vector<std::string> read;  // names read, "!" + fault for a fault
};

// A fault costs one attribute, not the rest of the tag. A value without a closing quote swallows
// everything behind it, so nothing follows that fault.
TEST(XmlAttributes, reports_a_malformed_attribute_and_reads_on_behind_it) {
    const std::vector<AttributeCase> cases = {
        {" a=\"1\" b c=\"3\"", {"a", "!attribute b has no value", "c"}},
        {" a=1 c=\"3\"", {"!the value of a is not in quotes", "c"}},
        {" a=\"1\"b=\"2\" c='3'", {"a", "!no blank before attribute b", "c"}},
        {" =\"1\" c='3'", {"!unexpected \"=\"1\"\"", "c"}},
        {" a=\"x<y\" c='3'", {"!the value of a holds a \"<\"", "c"}},
        {" a=\"open", {"!the value of a has no closing quote"}},
        {" a = \"1\"\t\r\nb\n=\n'2' ", {"a", "b"}},
        {"", {}},
    };
    for (const AttributeCase& c : cases) {
        pptx_file::XmlAttributes attributes(c.text);
        pptx_file::XmlAttribute attribute;
        std::vector<std::string> read;
        // Bounds the calls, so a reader that kept reporting the same fault would fail the
        // comparison below rather than loop forever.
        for (int guard = 0; guard < 10; ++guard) {
            auto more = attributes.next(attribute);
            if (!more.ok()) {
                read.push_back("!" + more.error());
                continue;
            }
            if (!*more) break;
            read.emplace_back(attribute.name);
        }
        EXPECT_EQ(read, c.read) << c.text;
    }
}

TEST(DecodeXml, decodes_the_predefined_entities_and_character_references) {
    struct Case {
        std::string raw;
        std::string decoded;  // empty: refused
    };
    // Decoding runs once: "&amp;amp;" becomes "&amp;", not "&". Well-formed numbers are still
    // refused when they name no XML character, such as zero, a surrogate, U+FFFE, anything past
    // U+10FFFF, or a number too large for 64 bits.
    const std::vector<Case> cases = {
        {"x &amp; y", "x & y"},
        {"&lt;&gt;&quot;&apos;&amp;amp;", "<>\"'&amp;"},
        {"&#65;&#x42;&#x1F600;&#x9;&#10;", "AB\xF0\x9F\x98\x80\t\n"},
        {"plain", "plain"},
        {"&foo;", ""},
        {"&#0;", ""},
        {"&#x1;", ""},
        {"&#xD800;", ""},
        {"&#xFFFE;", ""},
        {"&#x110000;", ""},
        {"&#99999999999999999999;", ""},
        {"a & b", ""},
        {"&amp", ""},
        {"&#x;", ""},
    };
    for (const Case& c : cases) {
        auto decoded = pptx_file::decode_xml(c.raw);
        if (c.decoded.empty()) {
            EXPECT_FALSE(decoded.ok()) << c.raw;
        } else {
            ASSERT_TRUE(decoded.ok()) << c.raw << ": " << decoded.error();
            EXPECT_EQ(*decoded, c.decoded) << c.raw;
        }
    }
    auto fault = pptx_file::decode_xml("a &foo; b");
    ASSERT_FALSE(fault.ok());
    EXPECT_EQ(fault.error(), "\"&foo;\" is no reference XML defines");
}

TEST(StripXmlForbidden, drops_what_xml_cannot_hold_and_keeps_the_rest) {
    struct Case {
        std::string text;
        std::string kept;
    };
    // The explicit length keeps the NUL, which would otherwise end the string after "a". U+FFFE
    // and U+FFFF are dropped, whereas a byte that is not UTF-8 is replaced by U+FFFD. Markup
    // characters pass unescaped.
    const std::vector<Case> cases = {
        {std::string("a\0b", 3), "ab"},
        {"\x01\x08\x0B\x0C\x0E\x1F", ""},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},
        {"\xEF\xBF\xBD \xC2\x85 \x7F \xF0\x9F\x98\x80", "\xEF\xBF\xBD \xC2\x85 \x7F \xF0\x9F\x98\x80"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"<&>\"'", "<&>\"'"},
    };
    for (const Case& c : cases) EXPECT_EQ(pptx_file::strip_xml_forbidden(c.text), c.kept) << c.text;
}

}  // namespace
