// The package's light XML reading and splicing: elements and attributes,
// relationships, the slide list and the content types.
#include "pptx_file/package.h"
#include "pptx_file/relationships.h"
#include "pptx_file/xml_scan.h"

#include "pptx_file/package_support.h"

#include <gtest/gtest.h>

namespace {

using namespace pptx_file;
using namespace std::string_literals;
using package_test::part_bytes;
using package_test::small_deck;

// The first start or empty-element tag of a text.
XmlTag first_tag(std::string_view xml) {
    // Stays default-constructed when the text holds no tag, so a caller that expects one fails on
    // its own checks.
    XmlTag found;
    bool seen = false;
    // The scan goes on through the whole text and calls back for each tag; the flag keeps later
    // tags from overwriting the first. A text the scan refuses is recorded as a failure, but the
    // function still returns.
    EXPECT_TRUE(scan_tags(xml, [&](const XmlTag& tag) {
                    if (!seen) found = tag;
                    seen = true;
                }).ok());
    return found;
}

// The name is compared whole after the prefix is taken off: p:sldId, sldId and x:sldId match,
// while p:sldIdLst and p:sldIdList, which merely begin alike, do not. Matches come in document
// order, whatever their depth.
TEST(XmlScan, elements_match_the_local_name_under_any_prefix_at_any_depth) {
    const std::string xml =
        R"(<p:presentation xmlns:p="urn:p"><p:sldIdLst><p:sldId id="256" r:id="rId2"/>)"
        R"(<sldId id="257"></sldId><x:deeper><x:sldId id='258' name="a &amp; b &#x41;&#66;"/></x:deeper>)"
        R"(<p:sldIdList id="no"/></p:sldIdLst></p:presentation>)";
    const auto found = elements(xml, "sldId");
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_EQ(found->size(), 3u);
    // Attribute names keep their prefix, unlike element names, so id and r:id stay two separate
    // entries.
    EXPECT_EQ((*found)[0], (Attributes{{"id", "256"}, {"r:id", "rId2"}}));
    EXPECT_EQ((*found)[1], (Attributes{{"id", "257"}}));
    // Single quotes delimit a value as well as double ones. References are decoded: &#x41; is
    // hexadecimal 41, the letter A, and &#66; is decimal 66, the letter B.
    EXPECT_EQ((*found)[2], (Attributes{{"id", "258"}, {"name", "a & b AB"}}));
}

// One unreadable attribute costs only itself, not the element: the unknown entity, the character
// reference without hex digits and the value without a name are dropped, and five, which follows
// them, is still read. Blanks around the equals sign are allowed.
TEST(XmlScan, elements_leave_out_attributes_that_cannot_be_read_or_decoded) {
    const auto found = elements(R"(<a one="1" two="&foo;" three="&#xZZ;" four = "4" =bad five="5"/>)", "a");
    ASSERT_TRUE(found.ok()) << found.error();
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->front(), (Attributes{{"one", "1"}, {"four", "4"}, {"five", "5"}}));
}

TEST(XmlScan, elements_fail_on_xml_the_reader_refuses) {
    // In order: crossed elements, an end tag of another name, an end tag with nothing open, a tag
    // cut off before its bracket, and a quote that never closes. None of them may give a partial
    // list, even where a complete <a> start tag came first.
    const char* broken[] = {"<a><b></a></b>", "<a></b>", "</a>", "<a", "<a b='1/>"};
    for (const char* xml : broken) {
        const auto found = elements(xml, "a");
        ASSERT_FALSE(found.ok()) << xml;
        EXPECT_TRUE(found.error().starts_with("XML: ")) << found.error();
    }
}

TEST(XmlScan, attr_takes_the_first_exact_name_and_attr_suffix_the_first_ending) {
    // The unquoted value in the middle checks that an unreadable attribute does not hide the ones
    // after it.
    const XmlTag tag = first_tag(R"(<a:blip id="plain" bad=unquoted r:embed="rId&amp;1" rel:embed="rId9" r:id="rIdX"/>)");
    EXPECT_EQ(attr(tag, "id"), "plain");
    EXPECT_EQ(attr(tag, "r:embed"), "rId&1");
    // The prefix is part of the name for attr, so a bare "embed" finds neither r:embed nor
    // rel:embed.
    EXPECT_EQ(attr(tag, "embed"), std::nullopt);
    // Both r:embed and rel:embed end in ":embed"; the earlier one wins. The suffix lookup lets a
    // caller find an attribute whatever prefix the document bound to the namespace.
    EXPECT_EQ(attr_suffix(tag, ":embed"), "rId&1");
    // The plain id comes first but lacks the colon, so it does not count as ending in ":id".
    EXPECT_EQ(attr_suffix(tag, ":id"), "rIdX");
    EXPECT_EQ(attr_suffix(tag, ":link"), std::nullopt);
    // The first match decides even when its value does not decode.
    const XmlTag undecodable = first_tag(R"(<a r:id="&nope;" x:id="rId2"/>)");
    // Falling through to x:id would give rId2, a value from another attribute than the one that
    // matched.
    EXPECT_EQ(attr_suffix(undecodable, ":id"), std::nullopt);
}

TEST(XmlScan, insert_before_close_goes_before_the_last_closing_tag_or_opens_an_empty_element) {
    // The result column holds the new text on success and the error message on failure. A
    // self-closed element is opened up to take the insertion, and with two Types elements only the
    // last is touched. The name must match with its prefix here, so p:Types is not found as Types,
    // although elements() would find it. A start tag without its closing tag is an error of its
    // own.
    const struct {
        std::string xml;
        std::string name;
        std::string result;
    } cases[] = {
        {"<Types><Default/></Types>", "Types", "<Types><Default/><X/></Types>"},
        {"<Types></Types><Types></Types>", "Types", "<Types></Types><Types><X/></Types>"},
        {R"(<?xml version="1.0"?><Relationships xmlns="urn:r"/>)", "Relationships",
         R"(<?xml version="1.0"?><Relationships xmlns="urn:r"><X/></Relationships>)"},
        {"<p:Types/>", "Types", "no <Types> element"},
        {"<Types>", "Types", "malformed <Types>"},
        {"", "Relationships", "no <Relationships> element"},
    };
    for (const auto& c : cases) {
        const auto out = insert_before_close(c.xml, c.name, "<X/>");
        // Comparing one string for both outcomes also catches a case that succeeds where it should
        // fail, since the text then stands where the message was expected.
        EXPECT_EQ(out.ok() ? *out : out.error(), c.result) << c.xml;
    }
}

// The input is plain text, never already escaped: "&amp;" becomes "&amp;amp;" so that decoding
// gives back exactly what went in. The apostrophe may stay because add_rel puts values in double
// quotes.
TEST(XmlScan, escape_attr_escapes_markup_and_drops_what_xml_cannot_hold) {
    // Tab, line feed and carriage return are the only characters below U+0020 that XML 1.0 allows,
    // so nul, bell and escape vanish. U+FFFE and U+FFFF vanish too, while their neighbour U+FFFD
    // and a four-byte character stay. The s suffix on the third text keeps the nul from ending the
    // string early.
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {R"(a&b<c>d"e'f)", "a&amp;b&lt;c&gt;d&quot;e'f"},
        {"&amp;", "&amp;amp;"},
        {"tab\tlf\ncr\r nul\0 bell\x07 esc\x1b"s, "tab\tlf\ncr\r nul bell esc"},
        {"not \xEF\xBF\xBE or \xEF\xBF\xBF, but \xEF\xBF\xBD and \xF0\x9F\x93\x88", "not  or , but \xEF\xBF\xBD and \xF0\x9F\x93\x88"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_attr(c.text), c.escaped) << c.text;
}

// ---- relationships ----

TEST(Relationships, rels_part_for_puts_the_rels_part_beside_its_part) {
    // The folder stays, _rels/ is put in before the file name and .rels after it.
    EXPECT_EQ(rels_part_for("ppt/slides/slide1.xml"), "ppt/slides/_rels/slide1.xml.rels");
    EXPECT_EQ(rels_part_for("ppt/presentation.xml"), "ppt/_rels/presentation.xml.rels");
    // An empty part name stands for the package itself, whose relationships are in _rels/.rels.
    EXPECT_EQ(rels_part_for(""), "_rels/.rels");
    EXPECT_EQ(rels_part_for("root.xml"), "_rels/root.xml.rels");
}

// Nine relationships go in and seven come out: the one without an Id and the one without a Target
// are dropped, while a missing Type merely reads as empty. An external target is decoded but not
// resolved, and its mode is recognised in lower case too.
TEST(Relationships, parse_rels_resolves_targets_against_the_source_part) {
    const std::string rels =
        R"(<Relationships xmlns="urn:r">)"
        R"(<Relationship Id="rId1" Type="urn:image" Target="../media/image2.png"/>)"
        R"(<Relationship Id="rId2" Target="/ppt/media/a.png"/>)"
        R"(<Relationship Id="rId3" Type="urn:link" Target="https://example.com/a b?x=1&amp;y=2" TargetMode="external"/>)"
        R"(<Relationship Id="rId4" Type="urn:t" Target="../../x.xml"/>)"
        R"(<Relationship Id="rId5" Type="urn:t" Target="../../../up.xml"/>)"
        R"(<Relationship Id="rId6" Type="urn:t" Target="./sub//slide2.xml"/>)"
        R"(<Relationship Type="urn:t" Target="no-id.xml"/><Relationship Id="rId8" Type="urn:t"/>)"
        R"(<Relationship Id="rId9" Type="urn:t" Target="x.xml" TargetMode="Internal"/>)"
        "</Relationships>";
    const auto parsed = parse_rels(rels, "ppt/slides/slide1.xml");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // Relative targets start from ppt/slides. For rId4 two steps up reach the root, giving x.xml;
    // rId5 takes a third step, which stops at the root and gives up.xml instead of failing. In
    // rId6 the "." and the empty segment between the slashes are dropped. A leading slash, as in
    // rId2, starts at the root.
    const std::vector<Rel> expected = {
        {"rId1", "urn:image", "ppt/media/image2.png", false},
        {"rId2", "", "ppt/media/a.png", false},
        {"rId3", "urn:link", "https://example.com/a b?x=1&y=2", true},
        {"rId4", "urn:t", "x.xml", false},
        {"rId5", "urn:t", "up.xml", false},
        {"rId6", "urn:t", "ppt/slides/sub/slide2.xml", false},
        {"rId9", "urn:t", "ppt/slides/x.xml", false},
    };
    EXPECT_EQ(*parsed, expected);
    // With an empty source part, targets resolve from the package root, which suits _rels/.rels.
    EXPECT_EQ(parse_rels(R"(<Relationships><Relationship Id="rId1" Target="ppt/presentation.xml"/></Relationships>)", "")
                  ->front()
                  .target,
              "ppt/presentation.xml");
}

// Shared leading folders are left out, and one "../" is written for each folder of the source that
// is not shared. From ppt/slides to docProps nothing is shared, so two steps up are needed; a
// source at the root needs none.
TEST(Relationships, relative_target_climbs_only_as_far_as_the_folders_differ) {
    const struct {
        const char* from;
        const char* to;
        const char* target;
    } cases[] = {
        {"ppt/slides/slide1.xml", "ppt/media/plotwright1.png", "../media/plotwright1.png"},
        {"ppt/slides/slide1.xml", "ppt/tags/tag2.xml", "../tags/tag2.xml"},
        {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "slide2.xml"},
        {"ppt/presentation.xml", "ppt/slides/slide1.xml", "slides/slide1.xml"},
        {"ppt/slides/slide1.xml", "docProps/app.xml", "../../docProps/app.xml"},
        {"root.xml", "ppt/media/a.png", "ppt/media/a.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relative_target(c.from, c.to), c.target) << c.from << " -> " << c.to;
        // What the rels part says resolves back to the part it was made for.
        const std::string rels = fmt::format(R"(<Relationships><Relationship Id="rId1" Target="{}"/></Relationships>)", c.target);
        // The targets are put into the XML unescaped, which works while no case holds a markup
        // character.
        const auto parsed = parse_rels(rels, c.from);
        ASSERT_TRUE(parsed.ok() && parsed->size() == 1) << rels;
        EXPECT_EQ(parsed->front().target, c.to);
    }
}

TEST(Relationships, next_rel_id_follows_the_highest_numbered_id) {
    // Builds relationships that carry nothing but an id, the one field the numbering looks at.
    const auto ids = [](std::initializer_list<const char*> list) {
        std::vector<Rel> rels;
        for (const char* id : list) rels.push_back(Rel{.id = id, .rel_type = {}, .target = {}});
        return rels;
    };
    // The gap between 1 and 7 is not filled; counting goes on from the highest number.
    EXPECT_EQ(next_rel_id(ids({"rId1", "rId7", "rIdX"})), "rId8");
    EXPECT_EQ(next_rel_id({}), "rId1");
    // Only rId+4 counts, its plus sign being accepted, so the answer is 5. The prefix is
    // case-sensitive, which leaves RId9 out, and a negative or missing number is ignored.
    EXPECT_EQ(next_rel_id(ids({"rId", "rIdA", "rId-1", "rId+4", "RId9"})), "rId5");
    // The largest 32-bit number is still read, and adding one to it does not wrap round to rId0.
    EXPECT_EQ(next_rel_id(ids({"rId4294967295"})), "rId4294967296");
    // One past 32 bits is not read as a number at all, so rId2 is the highest and rId3 follows.
    EXPECT_EQ(next_rel_id(ids({"rId4294967296", "rId2"})), "rId3");
}

TEST(Relationships, add_rel_appends_one_escaped_internal_relationship) {
    const auto added = add_rel(R"(<Relationships xmlns="urn:r"/>)", "rId2", "urn:image", "../media/a&b\".png");
    ASSERT_TRUE(added.ok()) << added.error();
    // The empty Relationships element is opened by the insertion, and no TargetMode is written,
    // which parse_rels reads as internal.
    EXPECT_EQ(*added, R"(<Relationships xmlns="urn:r"><Relationship Id="rId2" Type="urn:image" Target="../media/a&amp;b&quot;.png"/></Relationships>)");
    const auto parsed = parse_rels(*added, "ppt/slides/slide1.xml");
    // Reading the text back undoes the escaping and resolves the relative target.
    EXPECT_EQ(parsed->front(), (Rel{"rId2", "urn:image", "ppt/media/a&b\".png", false}));
    EXPECT_EQ(add_rel("<Types/>", "rId1", "t", "x").error(), "no <Relationships> element");
}

TEST(PackageRels, reads_the_rels_part_of_a_part_or_none) {
    Package package = small_deck();
    // A part without a rels part has no relationships; that is a normal state and not an error.
    EXPECT_EQ(package.rels("ppt/slides/slide1.xml")->size(), 0u);
    const auto rels = package.rels("ppt/presentation.xml");
    ASSERT_TRUE(rels.ok()) << rels.error();
    EXPECT_EQ(*rels, (std::vector<Rel>{{"rId2", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide",
                                        "ppt/slides/slide1.xml", false}}));

    package.set_part("ppt/slides/_rels/slide1.xml.rels", "\xff\xfe");
    // The encoding is checked before any XML is read, and the message names the rels part, not the
    // part that was asked about.
    EXPECT_EQ(package.rels("ppt/slides/slide1.xml").error(), "ppt/slides/_rels/slide1.xml.rels is not UTF-8");
    package.set_part("ppt/slides/_rels/slide1.xml.rels", "<Relationships><Relationship></Relationships>");
    EXPECT_TRUE(package.rels("ppt/slides/slide1.xml").error().starts_with("XML: "));
}

// ---- slides ----

TEST(PackageSlides, lists_the_slides_that_resolve_numbered_without_gaps) {
    // Eight entries follow, and only three have both a usable slide id and an internal
    // relationship. The prefix of the relationship id does not matter (rel:id works like r:id),
    // and the plus sign in "+259" is accepted.
    Package package = small_deck();
    package.set_part("ppt/presentation.xml",
                     R"(<p:presentation xmlns:p="urn:p" xmlns:r="urn:r"><p:sldIdLst>)"
                     R"(<p:sldId id="256" r:id="rId2"/>)"
                     R"(<p:sldId id="257" r:id="rId9"/>)"           // no such relationship
                     R"(<p:sldId id="258" r:id="rIdLink"/>)"        // external
                     R"(<p:sldId id="+259" rel:id="rId3"/>)"
                     R"(<p:sldId id="x" r:id="rId4"/>)"             // not a number
                     R"(<p:sldId id="4294967296" r:id="rId4"/>)"    // past 32 bits
                     R"(<p:sldId id="260"/>)"                       // no relationship id
                     R"(<p:sldId id="4294967295" r:id="rId4"/>)"
                     R"(</p:sldIdLst></p:presentation>)");
    package.set_part("ppt/_rels/presentation.xml.rels",
                     R"(<Relationships><Relationship Id="rId2" Target="slides/slide1.xml"/>)"
                     R"(<Relationship Id="rIdLink" Target="slides/slide5.xml" TargetMode="External"/>)"
                     R"(<Relationship Id="rId3" Target="slides/slide3.xml"/>)"
                     R"(<Relationship Id="rId4" Target="/ppt/slides/slide4.xml"/></Relationships>)");
    const auto slides = package.slides();
    ASSERT_TRUE(slides.ok()) << slides.error();
    // The second field numbers the slides that were kept, not the entries read: slide3 is the
    // fourth entry but slide number 2. The last id is the largest that fits 32 bits.
    EXPECT_EQ(*slides, (std::vector<Slide>{{"ppt/slides/slide1.xml", 1, 256},
                                          {"ppt/slides/slide3.xml", 2, 259},
                                          {"ppt/slides/slide4.xml", 3, 4294967295u}}));
}

TEST(PackageSlides, the_slide_list_of_a_file_is_read_from_its_presentation_part_alone) {
    Package package = small_deck();
    package.set_part("ppt/slides/slide9.xml", "not read");
    // The extra part holds no XML, so a reader that parsed every slide would stumble over it.
    const auto bytes = package.to_bytes();
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    const auto listed = Package::read_slides(*bytes);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(*listed, package.slides().value());
    // Without this, two empty lists would pass the comparison above.
    EXPECT_FALSE(listed->empty());

    Package bare;
    bare.set_part("[Content_Types].xml", "<Types/>");
    const auto no_presentation = bare.to_bytes();
    ASSERT_TRUE(no_presentation.ok());
    // Reading only the list must word its failures as reading the whole package does, both for a
    // package without a presentation and for bytes that are no zip.
    EXPECT_EQ(Package::read_slides(*no_presentation).error(), Package::read(*no_presentation).error());
    EXPECT_EQ(Package::read_slides("not a zip").error(), Package::read("not a zip").error());
}

// The order of the steps shows the order of the checks. When the rels part is broken near the end,
// the presentation part still holds the stray byte from the step before, yet the rels error is the
// one reported: relationships are read first.
TEST(PackageSlides, passes_on_what_keeps_the_presentation_from_being_read) {
    Package package = small_deck();
    package.set_part("ppt/presentation.xml", "<p:presentation><p:sldIdLst></p:presentation>");
    EXPECT_TRUE(package.slides().error().starts_with("presentation.xml: ")) << package.slides().error();
    package.set_part("ppt/presentation.xml", "\xc3");
    EXPECT_EQ(package.slides().error(), "ppt/presentation.xml is not UTF-8");
    package.set_part("ppt/_rels/presentation.xml.rels", "<Relationships></Relationship>");
    EXPECT_TRUE(package.slides().error().starts_with("XML: ")) << package.slides().error();
    EXPECT_EQ(Package().slides().error(), "the package has no ppt/presentation.xml");
}

// ---- content types ----

TEST(PackageContentTypes, an_extension_or_part_already_mapped_in_any_case_changes_nothing) {
    Package package = small_deck();
    // Kept so that the pointers can be compared afterwards. That shows the part was not even
    // rewritten with equal bytes.
    const PartBytes before = package.part("[Content_Types].xml");
    ASSERT_TRUE(package.ensure_default_content_type("png", "image/png").ok());
    // The name matches without regard to case, and the type already mapped stands; "whatever" does
    // not replace it.
    ASSERT_TRUE(package.ensure_override_content_type("PPT/Presentation.xml", "whatever").ok());
    EXPECT_EQ(package.part("[Content_Types].xml").get(), before.get());
}

TEST(PackageContentTypes, adds_a_missing_default_or_override_before_the_end_of_types) {
    Package package = small_deck();
    // A copy of its own, since the expected text is built from it after the part has changed.
    const std::string before(part_bytes(package, "[Content_Types].xml"));
    ASSERT_TRUE(package.ensure_default_content_type("emf", "image/x-emf").ok());
    ASSERT_TRUE(package.ensure_override_content_type("ppt/tags/tag1.xml",
                                                     "application/vnd.openxmlformats-officedocument.presentationml.tags+xml")
                    .ok());
    ASSERT_TRUE(package.ensure_override_content_type("ppt/media/a&b.xml", "text/xml").ok());
    // The closing </Types> is 8 characters, so cutting 8 off the end leaves everything before it;
    // this needs the deck's part to end exactly there. Additions stand in the order of the calls,
    // and part names gain the leading slash that content types use.
    const std::string expected =
        before.substr(0, before.size() - 8) + R"(<Default Extension="emf" ContentType="image/x-emf"/>)" +
        R"(<Override PartName="/ppt/tags/tag1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.tags+xml"/>)" +
        R"(<Override PartName="/ppt/media/a&amp;b.xml" ContentType="text/xml"/>)" + "</Types>";
    EXPECT_EQ(part_bytes(package, "[Content_Types].xml"), expected);
    // Replacing the bytes must not move the part from its place at the front.
    EXPECT_EQ(package.parts().front().name, "[Content_Types].xml");
}

TEST(PackageContentTypes, fails_without_changing_the_package_when_types_cannot_be_found) {
    const struct {
        std::string content_types;
        std::string message;
    } cases[] = {
        {"<Typo/>", "no <Types> element"},
        {"<Types><Default></Types>", "XML: "},
        {"\xff", "[Content_Types].xml is not UTF-8"},
    };
    for (const auto& c : cases) {
        // A fresh deck for each case, so that no case sees the broken part of the one before.
        Package package = small_deck();
        package.set_part("[Content_Types].xml", c.content_types);
        const auto added = package.ensure_default_content_type("png2", "image/png");
        ASSERT_FALSE(added.ok()) << c.content_types;
        // Only the start is compared, because the message of the XML reader goes on with its own
        // details.
        EXPECT_TRUE(added.error().starts_with(c.message)) << added.error();
        EXPECT_EQ(part_bytes(package, "[Content_Types].xml"), c.content_types);
    }
    EXPECT_EQ(Package().ensure_override_content_type("a.xml", "t").error(), "the package has no [Content_Types].xml");
}

}  // namespace
