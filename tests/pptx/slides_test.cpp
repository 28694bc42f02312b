// Slide operations on small decks written by hand, so each case shows the
// parts that matter to it; the same operations on real decks, checked by
// LibreOffice, are in slides_soffice_test.cpp.
#include "pptx/slides.h"

#include "core/json.h"
#include "editor_fixtures.h"
#include "pptx/opc.h"
#include "pptx/xml.h"
#include "pptx_file/chart_pictures.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace slides_test {
namespace {

using editor_test::kDeclaration;
using pptx_file::Package;
using pptx_file::Slide;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace slides = pptx::slides;

// Also part of an expected result: the test of a whole new slide compares the slide's text with
// this string, so the order of the three declarations matters, not just their values.
constexpr std::string_view kNamespaces =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
constexpr std::string_view kP14 = "http://schemas.microsoft.com/office/powerpoint/2010/main";
constexpr std::string_view kSlideType = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
constexpr std::string_view kLayoutType =
    "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml";
constexpr std::string_view kChartType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

// A layout placeholder written as p:sp.
std::string ph_sp(int id, std::string_view name, std::string_view ph_attrs) {
    // The frame and the "Click to edit" text are there to be left behind. A new slide must take
    // over the placeholder but neither its position nor its prompt, and a fixture without them
    // could not show that.
    return fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvSpPr/><p:nvPr><p:ph {}/></p:nvPr></p:nvSpPr>"
        "<p:spPr><a:xfrm><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/></a:xfrm></p:spPr>"
        "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Click to edit</a:t></a:r></a:p></p:txBody></p:sp>",
        id, name, ph_attrs);
}

std::string layout_xml(std::string_view name, std::string_view type, std::string_view shapes) {
    // An empty type leaves the attribute out altogether, which is how a layout of no declared type
    // looks. The listing then falls back to "cust".
    const std::string type_attr = type.empty() ? "" : fmt::format(" type=\"{}\"", type);
    return fmt::format(
        "{}<p:sldLayout {}{}><p:cSld name=\"{}\"><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/>"
        "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>{}</p:spTree></p:cSld></p:sldLayout>",
        kDeclaration, kNamespaces, type_attr, name, shapes);
}

// Writes a master whose id list names its layouts as consecutive relationships: four layouts give
// rId1 to rId4 with ids 2147483649 to 2147483652. The caller must supply a relationships part with
// matching ids. The ids don't fit a 32-bit int, hence the long long literal.
std::string master_xml(int layouts, int first_rel = 1) {
    std::string list;
    for (int i = 0; i < layouts; ++i) {
        list += fmt::format("<p:sldLayoutId id=\"{}\" r:id=\"rId{}\"/>", 2147483649LL + i, first_rel + i);
    }
    return fmt::format(
        "{}<p:sldMaster {}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
        "</p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld><p:sldLayoutIdLst>{}</p:sldLayoutIdLst></p:sldMaster>",
        kDeclaration, kNamespaces, list);
}

std::string slide_xml(std::string_view text) {
    // The text goes into the markup unescaped, so callers must pass words without angle brackets
    // or ampersands.
    return editor_test::slide(fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Label\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr/>"
        "<p:txBody><a:bodyPr/><a:p><a:r><a:t>{}</a:t></a:r></a:p></p:txBody></p:sp>",
        text));
}

using Section = std::pair<std::string, std::vector<std::uint32_t>>;

// What a test wants different from the plain three-slide deck. The setters change the plan and
// return it, so they can be chained on a temporary; a test that needs the plan again stores a
// copy.
struct DeckPlan {
    // In slide order: the first id belongs to slide1.xml, the second to slide2.xml. The number of
    // ids decides how many slides the deck has.
    std::vector<std::uint32_t> ids{256, 257, 258};
    std::optional<std::vector<Section>> sections;  // none: no section list at all
    std::string shows;                              // custShowLst markup
    // Text between entries becomes text nodes next to the slide elements, which shows whether an
    // operation counts slides or child nodes. It is written after the last entry too.
    std::string between_ids;                        // written between the sldId elements

    DeckPlan& with_ids(std::vector<std::uint32_t> value) { ids = std::move(value); return *this; }
    DeckPlan& with_sections(std::vector<Section> value) { sections = std::move(value); return *this; }
    DeckPlan& with_shows(std::string value) { shows = std::move(value); return *this; }
    DeckPlan& with_blanks(std::string value) { between_ids = std::move(value); return *this; }
};

// A deck of one master with four layouts:
//   1 "Title Slide" (title): centre title, subtitle, date, footer, slide number
//   2 "Title and Content" (obj): title, content (idx 1), date, footer, slide number
//   3 "Title Only" (titleOnly): title, date, footer, slide number
//   4 "Picture with Caption" (picTx): title, a picture placeholder, a vertical body
// and slides ppt/slides/slide{n}.xml on layout 2, related from the
// presentation as rId{10 + n}.
Package deck(const DeckPlan& plan = {}) {
    // Shared by the first three layouts; the picture layout has none. Their ids 10 to 12 lie apart
    // from the content placeholders' ids, so a copied id would stand out.
    const std::string footers = ph_sp(10, "Date Placeholder 3", "type=\"dt\" sz=\"half\" idx=\"10\"") +
                                ph_sp(11, "Footer Placeholder 4", "type=\"ftr\" sz=\"quarter\" idx=\"11\"") +
                                ph_sp(12, "Slide Number Placeholder 5", "type=\"sldNum\" sz=\"quarter\" idx=\"12\"");
    // Written as a picture element, unlike the other placeholders, to show that placeholders are
    // found by their ph element and not by the kind of shape around it.
    const std::string picture_placeholder =
        "<p:pic><p:nvPicPr><p:cNvPr id=\"3\" name=\"Picture Placeholder 2\"/><p:cNvPicPr/>"
        "<p:nvPr><p:ph type=\"pic\" idx=\"1\"/></p:nvPr></p:nvPicPr><p:blipFill/><p:spPr/></p:pic>";

    // Holds views, not strings. The two name lists below are therefore filled completely before
    // their names are added here, and must not grow or change afterwards, or the views would
    // dangle.
    std::vector<std::pair<std::string_view, std::string_view>> overrides{
        {"ppt/presentation.xml", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"},
        {"ppt/slideMasters/slideMaster1.xml",
         "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"},
    };
    std::vector<std::string> layout_names;
    for (int i = 1; i <= 4; ++i) layout_names.push_back(fmt::format("ppt/slideLayouts/slideLayout{}.xml", i));
    for (const auto& name : layout_names) overrides.emplace_back(name, kLayoutType);
    std::vector<std::string> slide_names;
    for (std::size_t i = 1; i <= plan.ids.size(); ++i) slide_names.push_back(fmt::format("ppt/slides/slide{}.xml", i));
    for (const auto& name : slide_names) overrides.emplace_back(name, kSlideType);

    std::string types = editor_test::content_types();
    std::string override_text;
    for (const auto& [part, type] : overrides)
        override_text += fmt::format("<Override PartName=\"/{}\" ContentType=\"{}\"/>", part, type);
    // Goes in ahead of the closing tag, so the defaults that content_types() wrote stay in front.
    types.insert(types.rfind("</Types>"), override_text);

    std::string sld_ids;
    std::string presentation_rels = fmt::format(
        "<Relationship Id=\"rId1\" Type=\"{}slideMaster\" Target=\"slideMasters/slideMaster1.xml\"/>",
        editor_test::kRelTypeBase);
    for (std::size_t i = 0; i < plan.ids.size(); ++i) {
        // Slides start at rId11: slide 1 is rId11 and slide 2 is rId12. The gap after the master's
        // rId1 leaves low ids free for tests that add relationships of their own, such as the
        // second master's rId2.
        sld_ids += fmt::format("{}<p:sldId id=\"{}\" r:id=\"rId{}\"/>", plan.between_ids, plan.ids[i], 11 + i);
        presentation_rels += fmt::format("<Relationship Id=\"rId{}\" Type=\"{}slide\" Target=\"slides/slide{}.xml\"/>",
                                         11 + i, editor_test::kRelTypeBase, i + 1);
    }
    sld_ids += plan.between_ids;
    std::string section_list;
    if (plan.sections) {
        // Doubled braces come out as single ones, as the format library requires. A plan with an
        // empty list of sections still writes the element; a plan without a list writes no
        // extension at all.
        section_list = fmt::format(
            "<p:extLst><p:ext uri=\"{{521415D9-36F7-43E2-AB2F-B90AF26B5E84}}\"><p14:sectionLst xmlns:p14=\"{}\">",
            kP14);
        for (std::size_t s = 0; s < plan.sections->size(); ++s) {
            const auto& [name, ids] = (*plan.sections)[s];
            // The section's index becomes the last digit of the first group, so section 1 gets
            // {00000001-...}. This keeps the ids distinct and of the right length for up to ten
            // sections.
            section_list += fmt::format("<p14:section name=\"{}\" id=\"{{0000000{}-0000-0000-0000-000000000000}}\">"
                                        "<p14:sldIdLst>",
                                        name, s);
            for (const std::uint32_t id : ids) section_list += fmt::format("<p14:sldId id=\"{}\"/>", id);
            section_list += "</p14:sldIdLst></p14:section>";
        }
        section_list += "</p14:sectionLst></p:ext></p:extLst>";
    }
    // The order of the children follows the schema: masters, slides, the two sizes, custom shows,
    // then extensions.
    const std::string presentation = fmt::format(
        "{}<p:presentation {}><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
        "<p:sldIdLst>{}</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
        "{}{}</p:presentation>",
        kDeclaration, kNamespaces, sld_ids, plan.shows, section_list);

    Package package;
    package.set_part("[Content_Types].xml", types);
    package.set_part("ppt/presentation.xml", presentation);
    package.set_part("ppt/_rels/presentation.xml.rels",
                     fmt::format("{}<Relationships xmlns=\"{}\">{}</Relationships>", kDeclaration,
                                 editor_test::kPackageRelationshipsNs, presentation_rels));
    package.set_part("ppt/slideMasters/slideMaster1.xml", master_xml(4));
    package.set_part("ppt/slideMasters/_rels/slideMaster1.xml.rels",
                     editor_test::rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                        {"rId2", "slideLayout", "../slideLayouts/slideLayout2.xml"},
                                        {"rId3", "slideLayout", "../slideLayouts/slideLayout3.xml"},
                                        {"rId4", "slideLayout", "../slideLayouts/slideLayout4.xml"}}));
    package.set_part(layout_names[0],
                     layout_xml("Title Slide", "title",
                                ph_sp(2, "Title 1", "type=\"ctrTitle\"") +
                                    ph_sp(3, "Subtitle 2", "type=\"subTitle\" idx=\"1\"") + footers));
    package.set_part(layout_names[1], layout_xml("Title and Content", "obj",
                                                 ph_sp(2, "Title 1", "type=\"title\"") +
                                                     ph_sp(3, "Content Placeholder 2", "idx=\"1\"") + footers));
    package.set_part(layout_names[2],
                     layout_xml("Title Only", "titleOnly", ph_sp(2, "Title 1", "type=\"title\"") + footers));
    package.set_part(layout_names[3],
                     layout_xml("Picture with Caption", "picTx",
                                ph_sp(2, "Title 1", "type=\"title\"") + picture_placeholder +
                                    ph_sp(4, "Text Placeholder 3", "type=\"body\" orient=\"vert\" sz=\"quarter\" idx=\"2\"")));
    // Slides differ in their text and are alike otherwise. Each has one relationship, to layout 2,
    // so whatever else turns up in a slide's relationships came from the operation or from the
    // test.
    for (std::size_t i = 0; i < plan.ids.size(); ++i) {
        package.set_part(slide_names[i], slide_xml(fmt::format("slide {}", i + 1)));
        package.set_part(pptx_file::rels_part_for(slide_names[i]),
                         editor_test::rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout2.xml"}}));
    }
    return package;
}

// The slide ids in deck order as the package itself reads them. A package that can't be listed
// gives an empty list and a recorded failure, so the comparison that follows fails as well.
std::vector<std::uint32_t> deck_ids(const Package& package) {
    std::vector<std::uint32_t> ids;
    auto slides = package.slides();
    EXPECT_TRUE(slides.ok()) << slides.error();
    if (slides.ok()) {
        for (const Slide& s : *slides) ids.push_back(s.id);
    }
    return ids;
}

pptx::xml::Document part_doc(const Package& package, std::string_view part) {
    auto document = pptx::opc::doc(package, part);
    EXPECT_TRUE(document.ok()) << document.error();
    // An unreadable part gives an empty document after the failure is recorded, so callers find
    // nothing in it instead of crashing.
    return document.ok() ? std::move(document).value() : pptx::xml::Document{};
}

// The sections of the deck by name, each with the ids it lists in order.
std::vector<Section> sections_of(const Package& package) {
    // Kept in a local variable for the whole function, because the element pointers below point
    // into it. It is not const since find_mut needs a document it may change.
    pptx::xml::Document presentation = part_doc(package, "ppt/presentation.xml");
    std::vector<Section> found;
    const pptx::xml::Element* list = presentation.root.find_mut("sectionLst");
    if (!list) return found;
    for (const auto& node : list->children) {
        const pptx::xml::Element* section = node.element();
        if (!section) continue;
        // A section without an id list keeps its place with no ids. That way the tests can tell an
        // emptied section from one that was dropped.
        Section entry{section->attr("name").value_or(""), {}};
        if (const pptx::xml::Element* ids = section->child("sldIdLst")) {
            for (const auto& id_node : ids->children) {
                if (const pptx::xml::Element* id = id_node.element())
                    entry.second.push_back(static_cast<std::uint32_t>(id->attr_i64("id").value_or(0)));
            }
        }
        found.push_back(std::move(entry));
    }
    return found;
}

// The relationships of a part as (short type, target) pairs.
std::vector<std::pair<std::string, std::string>> rel_targets(const Package& package, std::string_view part) {
    std::vector<std::pair<std::string, std::string>> found;
    const auto rels = package.rels(part);
    EXPECT_TRUE(rels.ok()) << rels.error();
    if (!rels.ok()) return found;
    for (const pptx_file::Rel& rel : *rels) {
        // Keeps what follows the last slash, so ".../relationships/slideLayout" becomes
        // "slideLayout". The targets come back as full part names: "../media/image1.png" in a
        // slide's relationships reads as "ppt/media/image1.png" in the expectations.
        found.emplace_back(rel.rel_type.substr(rel.rel_type.rfind('/') + 1), rel.target);
    }
    return found;
}

// Every part the operation added or changed reads as XML for xmllint.
void expect_changed_parts_well_formed(const Package& before, const Package& after) {
    for (const pptx_file::Part& part : after.parts()) {
        if (!part.name.ends_with(".xml") && !part.name.ends_with(".rels")) continue;
        const pptx_file::PartBytes old = before.part(part.name);
        // Unchanged parts are passed over, so xmllint judges what the operation wrote and not what
        // the test planted. Parts the operation removed are not in the new package and don't come
        // up here.
        if (old && *old == *part.bytes) continue;
        EXPECT_EQ(editor_test::xmllint_errors(*part.bytes), "") << part.name;
    }
}

Slide slide_at(const Package& package, std::uint64_t number) {
    auto slide = slides::resolve(package, number, std::nullopt);
    EXPECT_TRUE(slide.ok()) << slide.error();
    // A number that does not resolve records a failure and gives a blank Slide, which the
    // operation under test then receives.
    return slide.ok() ? *slide : Slide{};
}

std::string serialized_shapes(const Package& package, std::string_view part) {
    pptx::xml::Document slide = part_doc(package, part);
    std::string out;
    pptx::xml::Element* tree = slide.root.path_mut({"cSld", "spTree"});
    if (!tree) return out;
    for (const auto& node : tree->children) {
        const pptx::xml::Element* shape = node.element();
        // The tree starts with the group's own two property elements; they are skipped to leave
        // the shapes. The names are compared with their p: prefix, which holds for the slides
        // written here.
        if (!shape || shape->name == "p:nvGrpSpPr" || shape->name == "p:grpSpPr") continue;
        shape->write(out);
    }
    return out;
}

// --- resolving slides -------------------------------------------------------

struct ResolveCase {
    std::optional<std::uint64_t> number;
    std::optional<std::uint64_t> id;
    std::optional<std::uint32_t> expected_id;
    std::string error;
};

TEST(SlideResolve, FindsBySlideIdFirstThenByNumberAndSaysWhatIsMissing) {
    // The ids have gaps and don't follow the numbers, so finding a slide by the wrong key gives a
    // different slide: number 2 is id 300, and id 420 is number 4.
    const Package package = deck(DeckPlan().with_ids({256, 300, 301, 420, 421}));
    // The large id is 2^32 + 256. Cut down to 32 bits it would be 256, the first slide's id, so it
    // has to be compared at full width and refused. The number 1 beside it shows that a failed id
    // does not fall back to the number.
    const std::vector<ResolveCase> cases{
        {2, std::nullopt, 300, ""},
        {5, std::nullopt, 421, ""},
        {2, 420, 420, ""},             // the id wins over the number
        {std::nullopt, 301, 301, ""},
        {6, std::nullopt, std::nullopt, "the presentation has 5 slides; there is no slide 6."},
        {0, std::nullopt, std::nullopt, "the presentation has 5 slides; there is no slide 0."},
        {std::nullopt, 999, std::nullopt, "the presentation has no slide with id 999."},
        {1, 4294967552ull, std::nullopt, "the presentation has no slide with id 4294967552."},
        {std::nullopt, std::nullopt, std::nullopt, "name the slide: slide (its number) or slide_id."},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(fmt::format("number {} id {}", c.number.value_or(0), c.id.value_or(0)));
        const auto slide = slides::resolve(package, c.number, c.id);
        if (c.expected_id) {
            ASSERT_TRUE(slide.ok()) << slide.error();
            EXPECT_EQ(slide->id, *c.expected_id);
        } else {
            ASSERT_FALSE(slide.ok());
            EXPECT_EQ(slide.error(), c.error);
        }
    }
    // All three fields must describe the slide the id names. The index is 4, counted from 1,
    // although the call also passed number 2.
    const Slide fourth = slides::resolve(package, 2, 420).value();
    EXPECT_EQ(fourth, (Slide{.part = "ppt/slides/slide4.xml", .index = 4, .id = 420}));
}

// --- layouts ----------------------------------------------------------------

TEST(SlideLayouts, ListsEveryMastersLayoutsInTheOrderOfTheirIdLists) {
    Package package = deck();
    // A second master, listed first in the relationships but second in the
    // presentation's master list, whose id list reverses its relationships.
    package.set_part("ppt/slideMasters/slideMaster2.xml", master_xml(2, 1));
    package.set_part("ppt/slideMasters/_rels/slideMaster2.xml.rels",
                     editor_test::rels({{"rId2", "slideLayout", "../slideLayouts/slideLayout5.xml"},
                                        {"rId1", "slideLayout", "../slideLayouts/slideLayout6.xml"}}));
    package.set_part("ppt/slideLayouts/slideLayout5.xml", layout_xml("Second B", "", ""));
    package.set_part("ppt/slideLayouts/slideLayout6.xml", "<p:sldLayout><unclosed");
    // The new master goes in at the end of the master list, behind rId1.
    std::string presentation = editor_test::part_text(package, "ppt/presentation.xml");
    presentation.replace(presentation.find("</p:sldMasterIdLst>"), 0,
                         "<p:sldMasterId id=\"2147483660\" r:id=\"rId2\"/>");
    package.set_part("ppt/presentation.xml", presentation);
    std::string rels = editor_test::part_text(package, "ppt/_rels/presentation.xml.rels");
    // The search text ends in a space, so it finds the first relationship and not the enclosing
    // Relationships element. Placing the entry there puts the second master first in the
    // relationships and leaves it second in the master list.
    rels.replace(rels.find("<Relationship "), 0,
                 fmt::format("<Relationship Id=\"rId2\" Type=\"{}slideMaster\" Target=\"slideMasters/slideMaster2.xml\"/>",
                             editor_test::kRelTypeBase));
    package.set_part("ppt/_rels/presentation.xml.rels", rels);

    // Compared as JSON, so one expectation covers the numbering, the master's number, the name and
    // the type together.
    std::vector<core::Json> listed;
    for (const slides::Layout& layout : slides::layouts(package)) listed.push_back(layout.to_json());
    const auto entry = [](int index, int master, std::string_view name, std::string_view type) {
        return core::Json{{"index", index}, {"master", master}, {"name", name}, {"type", type}};
    };
    // Numbering runs on across masters: the first has 1 to 4, so the second starts at 5. The
    // layout that does not parse keeps its place, because dropping it would shift the number of
    // the one behind it.
    EXPECT_THAT(listed, ElementsAre(entry(1, 1, "Title Slide", "title"), entry(2, 1, "Title and Content", "obj"),
                                    entry(3, 1, "Title Only", "titleOnly"),
                                    entry(4, 1, "Picture with Caption", "picTx"),
                                    // rId1 of master 2 is layout 6, which does not parse
                                    entry(5, 2, "", "cust"), entry(6, 2, "Second B", "cust")));
    EXPECT_EQ(slides::layouts(package)[4].part, "ppt/slideLayouts/slideLayout6.xml");
    // Pins the exact text, including the order of the keys, which a comparison by value may not
    // notice.
    EXPECT_EQ(listed[0].dump(), R"({"index":1,"master":1,"name":"Title Slide","type":"title"})");
}

TEST(SlideLayouts, OrderedTargetsFallBackToTheRelationshipsWhenTheListNamesNone) {
    Package package = deck();
    const std::vector<std::string> in_list_order{"ppt/slideLayouts/slideLayout1.xml",
                                                 "ppt/slideLayouts/slideLayout2.xml",
                                                 "ppt/slideLayouts/slideLayout3.xml",
                                                 "ppt/slideLayouts/slideLayout4.xml"};
    EXPECT_EQ(slides::ordered_targets(package, "ppt/slideMasters/slideMaster1.xml", "sldLayoutIdLst", "slideLayout"),
              in_list_order);
    // Entries that name no relationship are skipped; a list naming none at
    // all gives the relationships part's order.
    package.set_part("ppt/slideMasters/slideMaster1.xml",
                     fmt::format("{}<p:sldMaster {}><p:sldLayoutIdLst><p:sldLayoutId id=\"1\" r:id=\"rId9\"/>"
                                 "<p:sldLayoutId id=\"2\" r:id=\"rId3\"/></p:sldLayoutIdLst></p:sldMaster>",
                                 kDeclaration, kNamespaces));
    // One usable entry is enough to trust the list: the answer is layout 3 alone, and the other
    // related layouts are not added behind it.
    EXPECT_THAT(slides::ordered_targets(package, "ppt/slideMasters/slideMaster1.xml", "sldLayoutIdLst", "slideLayout"),
                ElementsAre("ppt/slideLayouts/slideLayout3.xml"));
    package.set_part("ppt/slideMasters/slideMaster1.xml",
                     fmt::format("{}<p:sldMaster {}><p:sldLayoutIdLst><p:sldLayoutId id=\"1\" r:id=\"rId9\"/>"
                                 "</p:sldLayoutIdLst></p:sldMaster>",
                                 kDeclaration, kNamespaces));
    EXPECT_EQ(slides::ordered_targets(package, "ppt/slideMasters/slideMaster1.xml", "sldLayoutIdLst", "slideLayout"),
              in_list_order);
    package.set_part("ppt/slideMasters/slideMaster1.xml", "not xml");
    // A master that does not parse has no list to follow, so the relationships decide here too.
    EXPECT_EQ(slides::ordered_targets(package, "ppt/slideMasters/slideMaster1.xml", "sldLayoutIdLst", "slideLayout"),
              in_list_order);
    // The fallback still filters by relationship type. The master has no image relationship, so
    // nothing comes back.
    EXPECT_THAT(slides::ordered_targets(package, "ppt/slideMasters/slideMaster1.xml", "sldLayoutIdLst", "image"),
                IsEmpty());
}

struct FindLayoutCase {
    core::Json argument;
    std::string expected_part;  // empty: the lookup fails
};

TEST(SlideLayouts, FindsALayoutByNameTypeOrNumber) {
    Package package = deck();
    // A second layout whose name differs from the first only in case: an
    // exact match wins over one that ignores case.
    package.set_part("ppt/slideLayouts/slideLayout3.xml", layout_xml("title only", "titleOnly", ""));
    package.set_part("ppt/slideLayouts/slideLayout4.xml", layout_xml("Title Only", "obj", ""));
    // The order of preference is exact name, name ignoring case, then type. "TITLE ONLY" fits
    // layouts 3 and 4 once case is ignored, and the earlier one wins. "obj" is the type of layouts
    // 2 and 4, and again the first is taken. Numbers must be integers from 1 to 4: 3.0 is refused
    // although its value is whole, while a 4 read from JSON text is accepted.
    const std::vector<FindLayoutCase> cases{
        {"Title Only", "ppt/slideLayouts/slideLayout4.xml"},
        {"title only", "ppt/slideLayouts/slideLayout3.xml"},
        {"TITLE ONLY", "ppt/slideLayouts/slideLayout3.xml"},
        {"TITLE AND CONTENT", "ppt/slideLayouts/slideLayout2.xml"},
        {"obj", "ppt/slideLayouts/slideLayout2.xml"},  // by type: no layout has that name
        {"TITLEONLY", "ppt/slideLayouts/slideLayout3.xml"},
        {3, "ppt/slideLayouts/slideLayout3.xml"},
        {core::Json(std::int64_t{1}), "ppt/slideLayouts/slideLayout1.xml"},
        {0, ""},
        {-1, ""},
        {2.5, ""},
        {3.0, ""},
        {5, ""},
        {"Titles", ""},
        {core::Json::parse("4"), "ppt/slideLayouts/slideLayout4.xml"},
        {true, ""},
        {nullptr, ""},
        {core::Json::array({1}), ""},
    };
    for (const FindLayoutCase& c : cases) {
        SCOPED_TRACE(c.argument.dump());
        const auto found = slides::find_layout(package, c.argument);
        if (c.expected_part.empty()) {
            ASSERT_FALSE(found.ok());
            // The message repeats the argument as JSON, so a string keeps its quotes and a number
            // has none. It then lists the names in deck order, with both spellings of the third
            // and fourth.
            EXPECT_EQ(found.error(),
                      fmt::format("no layout {}; this deck has \"Title Slide\", \"Title and Content\", "
                                  "\"title only\", \"Title Only\".",
                                  c.argument.dump()));
        } else {
            ASSERT_TRUE(found.ok()) << found.error();
            EXPECT_EQ(found->part, c.expected_part);
        }
    }
}

TEST(SlideLayouts, TellsTheLayoutOfASlide) {
    Package package = deck();
    EXPECT_EQ(slides::layout_of(package, "ppt/slides/slide1.xml"), "ppt/slideLayouts/slideLayout2.xml");
    // A slide without a relationships part and one whose relationships don't parse both give no
    // layout rather than an error.
    EXPECT_EQ(slides::layout_of(package, "ppt/slides/slide9.xml"), std::nullopt);
    package.set_part("ppt/slides/_rels/slide1.xml.rels", "<Relationships");
    EXPECT_EQ(slides::layout_of(package, "ppt/slides/slide1.xml"), std::nullopt);
}

TEST(SlideParts, NamesThePartARelationshipsPartDescribes) {
    // The last _rels directory and the .rels ending are taken away. In a/_rels/b/_rels/c.xml.rels
    // the earlier _rels stays, as it is an ordinary folder there. Three names are refused: one
    // lacks the ending, one is not inside a _rels directory, and "_rels/rels" has no dot before
    // its ending.
    const std::vector<std::pair<std::string_view, std::optional<std::string>>> cases{
        {"ppt/slides/_rels/slide2.xml.rels", "ppt/slides/slide2.xml"},
        {"_rels/.rels", ""},
        {"ppt/_rels/presentation.xml.rels", "ppt/presentation.xml"},
        {"a/_rels/b/_rels/c.xml.rels", "a/_rels/b/c.xml"},
        {"ppt/slides/_rels/slide2.xml", std::nullopt},
        {"ppt/slides/slide2.xml.rels", std::nullopt},
        {"_rels/rels", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(slides::source_of_rels(name), expected) << name;
}

// --- adding slides ----------------------------------------------------------

struct AddCase {
    std::optional<std::uint64_t> position;
    std::vector<std::uint32_t> expected_ids;
};

TEST(SlideAdd, PutsTheNewSlideAtItsPositionUnderTheNextId) {
    // The largest id is in the middle, so the next id is 301 and not the last slide's id plus one,
    // 259. Four is one past the end and appends; nine lies further out and appends too, where
    // move_slide would refuse it.
    const std::vector<AddCase> cases{
        {std::nullopt, {256, 300, 258, 301}},
        {1, {301, 256, 300, 258}},
        {2, {256, 301, 300, 258}},
        {4, {256, 300, 258, 301}},
        {9, {256, 300, 258, 301}},
    };
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.position.value_or(0));
        const Package before = deck(DeckPlan().with_ids({256, 300, 258}));
        Package package = before;
        // Looked up in the package under test by name; the layout's part name is compared with the
        // slide's relationship below.
        const slides::Layout layout = slides::find_layout(package, "Title Only").value();
        const auto added = slides::add_slide(package, layout, c.position);
        ASSERT_TRUE(added.ok()) << added.error();
        EXPECT_EQ(added->id, 301u);
        EXPECT_EQ(added->part, "ppt/slides/slide4.xml");
        EXPECT_EQ(deck_ids(package), c.expected_ids);
        // The index reported must be the place the slide really has. For position 2 the new id is
        // at offset 1, so the index is 2; for position 9 it is 4, the place it got and not the one
        // asked for.
        EXPECT_EQ(added->index, static_cast<std::size_t>(std::find(c.expected_ids.begin(), c.expected_ids.end(), 301) -
                                                         c.expected_ids.begin() + 1));
        // The layout is the new slide's one relationship.
        EXPECT_THAT(rel_targets(package, added->part),
                    ElementsAre(std::pair<std::string, std::string>{"slideLayout", layout.part}));
        // The new part needs its own content type entry. Without it the part would count as
        // whatever the default for .xml says, and readers would not take it for a slide.
        EXPECT_NE(editor_test::part_text(package, "[Content_Types].xml")
                      .find(fmt::format("<Override PartName=\"/ppt/slides/slide4.xml\" ContentType=\"{}\"/>",
                                        kSlideType)),
                  std::string::npos);
        expect_changed_parts_well_formed(before, package);
    }
}

TEST(SlideAdd, TakesTheLowestFreePartNameAndRefusesPositionZero) {
    Package package = deck(DeckPlan().with_ids({256, 257, 258}));
    // Leaves slide1.xml and slide3.xml, and the next line takes slide4 under another spelling.
    // Part names are equal when they differ in case alone, so the first new slide fills the gap at
    // 2 and the second has to pass over 3 and 4 and becomes slide5.xml.
    pptx::opc::remove_part(package, "ppt/slides/slide2.xml");
    package.set_part("ppt/slides/Slide4.XML", "taken, ignoring case");
    const slides::Layout layout = slides::layouts(package)[0];
    EXPECT_EQ(slides::add_slide(package, layout, std::nullopt)->part, "ppt/slides/slide2.xml");
    EXPECT_EQ(slides::add_slide(package, layout, std::nullopt)->part, "ppt/slides/slide5.xml");

    Package refused = deck();
    // Zero is an error and not another way to say "first", so a caller that counts from 0 finds
    // out at once.
    const auto zero = slides::add_slide(refused, layout, 0);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error(), "position is a slide number, starting at 1.");
}

TEST(SlideAdd, CopiesTheLayoutsPlaceholdersEmptyButNotItsDateFooterOrNumber) {
    Package package = deck();
    const auto from_content = slides::add_slide(package, slides::layouts(package)[1], std::nullopt);
    ASSERT_TRUE(from_content.ok()) << from_content.error();
    // The empty body still has one paragraph, because the schema requires at least one in a text
    // body.
    constexpr std::string_view kEmptyBody = "<p:txBody><a:bodyPr/><a:lstStyle/><a:p/></p:txBody>";
    // Three of the layout's five placeholders are gone, and the two left have ids from 2. Their
    // spPr is empty, so position and size come from the layout. The ph attributes are what ties a
    // slide's placeholder to the layout's; the content placeholder has no type in the layout and
    // gets none here.
    EXPECT_EQ(serialized_shapes(package, from_content->part),
              fmt::format("<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title 1\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/>"
                          "</p:cNvSpPr><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr><p:spPr/>{0}</p:sp>"
                          "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Content Placeholder 2\"/><p:cNvSpPr>"
                          "<a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph idx=\"1\"/></p:nvPr></p:nvSpPr>"
                          "<p:spPr/>{0}</p:sp>",
                          kEmptyBody));

    // A picture placeholder has no text body and, not being p:sp, no name of
    // its own; orient and sz come over in the order ph declares them.
    const auto from_picture = slides::add_slide(package, slides::layouts(package)[3], std::nullopt);
    ASSERT_TRUE(from_picture.ok()) << from_picture.error();
    EXPECT_EQ(serialized_shapes(package, from_picture->part),
              fmt::format("<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title 1\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/>"
                          "</p:cNvSpPr><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr><p:spPr/>{0}</p:sp>"
                          "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Placeholder 3\"/><p:cNvSpPr>"
                          "<a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"pic\" idx=\"1\"/></p:nvPr>"
                          "</p:nvSpPr><p:spPr/></p:sp>"
                          "<p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Text Placeholder 3\"/><p:cNvSpPr>"
                          "<a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr>"
                          "<p:ph type=\"body\" orient=\"vert\" sz=\"quarter\" idx=\"2\"/></p:nvPr></p:nvSpPr>"
                          "<p:spPr/>{0}</p:sp>",
                          kEmptyBody));
}

TEST(SlideAdd, WritesTheWholeNewSlideAsItsTemplateSays) {
    Package package = deck();
    package.set_part("ppt/slideLayouts/slideLayout3.xml", "<p:sldLayout/>");  // no shape tree: no placeholders
    // A layout without a shape tree is not an error; the slide just gets no placeholders, which
    // leaves the bare template to compare.
    const auto added = slides::add_slide(package, slides::layouts(package)[2], std::nullopt);
    ASSERT_TRUE(added.ok()) << added.error();
    // Compared as text down to the attribute order, since nothing but the template is in it.
    EXPECT_EQ(editor_test::part_text(package, added->part),
              fmt::format("{}<p:sld {}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/>"
                          "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/>"
                          "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr></p:spTree>"
                          "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>",
                          kDeclaration, kNamespaces));

    package.set_part("ppt/slideLayouts/slideLayout3.xml", "<unclosed");
    // The listing still includes a layout that does not parse, so it can be picked by number. The
    // refusal comes when add_slide reads it, and the message starts with the name of the part at
    // fault.
    const auto unreadable = slides::add_slide(package, slides::layouts(package)[2], std::nullopt);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_THAT(unreadable.error(), ::testing::StartsWith("ppt/slideLayouts/slideLayout3.xml: "));
}

struct IdCase {
    std::vector<std::string> ids;  // as written in the slide list
    std::uint32_t expected;
};

TEST(SlideAdd, TakesTheNextIdAndTheSmallestFreeOneWhereThatWouldPassTheLastSlideId) {
    // The usual answer is the largest id plus one, but at least 256, so 5 and 7 give 256. Past
    // 2147483647 the smallest free id from 256 up is used: with 256, 257 and the maximum taken it
    // is 258, and with 256, 258 and a huge id it is 257. Spaces around a number are accepted, so "
    // 302 " leads to 303, while "x" is ignored.
    const std::vector<IdCase> cases{
        {{"256", "257"}, 258},
        {{}, 256},
        {{"5", "7"}, 256},
        {{"300", " 302 ", "x"}, 303},
        {{"2147483646"}, 2147483647},
        {{"2147483647"}, 256},
        {{"256", "2147483647", "257"}, 258},
        {{"256", "99999999999999999999"}, 257},      // not an integer: ignored
        {{"256", "9223372036854775807", "258"}, 257},  // no overflow past the largest 64-bit id
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.ids, ",")));
        Package package = deck(DeckPlan().with_ids({256}));
        std::string list;
        for (const std::string& id : c.ids) list += fmt::format("<p:sldId id=\"{}\" r:id=\"rIdX\"/>", id);
        // An entry without any id has to be passed over as well. The relationship ids in this list
        // are made up, since the choice of a new id depends on the ids alone.
        list += "<p:sldId r:id=\"rIdY\"/>";
        std::string presentation = editor_test::part_text(package, "ppt/presentation.xml");
        // Starts right behind the opening tag and runs to the closing one, so the deck's own entry
        // is replaced along with everything else in the list.
        const std::size_t begin = presentation.find("<p:sldIdLst>") + std::string_view("<p:sldIdLst>").size();
        presentation.replace(begin, presentation.find("</p:sldIdLst>") - begin, list);
        package.set_part("ppt/presentation.xml", presentation);
        package.set_part("ppt/slides/slide9.xml", slide_xml("registered"));
        // Called directly, without add_slide, because it picks the id and writes the list entry.
        // Position 99 is beyond each of these lists and means the end.
        const auto id = slides::register_slide(package, "ppt/slides/slide9.xml", 99);
        ASSERT_TRUE(id.ok()) << id.error();
        EXPECT_EQ(*id, c.expected);
        // Finding the part by its new id needs both the list entry and the relationship it names,
        // so this shows that the two were written and agree.
        EXPECT_EQ(slides::resolve(package, std::nullopt, *id)->part, "ppt/slides/slide9.xml");
    }
}

// --- sections ---------------------------------------------------------------

struct SectionCase {
    std::string what;
    std::function<core::Result<Slide>(Package&)> edit;
    std::vector<std::uint32_t> expected_order;
    std::vector<Section> expected_sections;
};

TEST(SlideSections, KeepEverySlideInTheSectionOfTheSlideBeforeIt) {
    const DeckPlan plan = DeckPlan().with_sections({{"A", {256, 257}}, {"B", {258}}});
    const auto layout = [](const Package& package) { return slides::layouts(package)[2]; };
    // Returns a function that runs later, when the loop calls it, so number and position are
    // captured by value. The slide is looked up inside, in the package being edited.
    const auto move = [](std::uint64_t number, std::uint64_t position) {
        return [=](Package& package) -> core::Result<Slide> {
            const Slide slide = slide_at(package, number);
            // On failure this passes the error out of the lambda, and the explicit return type
            // makes that possible. The test then reports the error text.
            TRY(slides::move_slide(package, slide, position));
            return slide;
        };
    };
    // Slide 3 moved to 1 has no slide before it and joins the first section, leaving B empty but
    // present. Slide 1 moved to 3 follows 258 and changes to B. A slide added at 3 lands between
    // the sections and goes with 257 in A, not with 258 behind it. A copy follows the same rule: a
    // copy of slide 1 placed at 4 belongs to B, although its source is in A.
    const std::vector<SectionCase> cases{
        {"move slide 3 to 1", move(3, 1), {258, 256, 257}, {{"A", {258, 256, 257}}, {"B", {}}}},
        {"move slide 1 to 3", move(1, 3), {257, 258, 256}, {{"A", {257}}, {"B", {258, 256}}}},
        {"move slide 2 to 2", move(2, 2), {256, 257, 258}, {{"A", {256, 257}}, {"B", {258}}}},
        {"add at 4", [&](Package& p) { return slides::add_slide(p, layout(p), 4); }, {256, 257, 258, 259},
         {{"A", {256, 257}}, {"B", {258, 259}}}},
        {"add at 3", [&](Package& p) { return slides::add_slide(p, layout(p), 3); }, {256, 257, 259, 258},
         {{"A", {256, 257, 259}}, {"B", {258}}}},
        {"add at 1", [&](Package& p) { return slides::add_slide(p, layout(p), 1); }, {259, 256, 257, 258},
         {{"A", {259, 256, 257}}, {"B", {258}}}},
        {"duplicate slide 2", [](Package& p) { return slides::duplicate_slide(p, slide_at(p, 2), std::nullopt); },
         {256, 257, 259, 258}, {{"A", {256, 257, 259}}, {"B", {258}}}},
        {"duplicate slide 1 to 4", [](Package& p) { return slides::duplicate_slide(p, slide_at(p, 1), 4); },
         {256, 257, 258, 259}, {{"A", {256, 257}}, {"B", {258, 259}}}},
        {"delete slide 3",
         [](Package& p) -> core::Result<Slide> {
             const Slide slide = slide_at(p, 3);
             TRY(slides::delete_slide(p, slide));
             return slide;
         },
         {256, 257}, {{"A", {256, 257}}, {"B", {}}}},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same plan on a fresh deck, so the cases don't build on each
        // other and can be reordered.
        const Package before = deck(plan);
        Package package = before;
        const auto result = c.edit(package);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(deck_ids(package), c.expected_order);
        EXPECT_EQ(sections_of(package), c.expected_sections);
        expect_changed_parts_well_formed(before, package);
    }
}

TEST(SlideSections, ANewFirstSlideJoinsTheFirstSectionEvenWhenItIsEmpty) {
    Package package =
        deck(DeckPlan().with_ids({306}).with_sections({{"cover", {}}, {"contents", {}}, {"chapter", {306}}}));
    // Nothing comes before the new slide, so it goes to "cover", the first section, and not to
    // "chapter", where the slide it pushes back lives. The next call appends behind 306 and so
    // joins "chapter".
    ASSERT_TRUE(slides::add_slide(package, slides::layouts(package)[0], 1).ok());
    ASSERT_TRUE(slides::add_slide(package, slides::layouts(package)[0], std::nullopt).ok());
    EXPECT_EQ(deck_ids(package), (std::vector<std::uint32_t>{307, 306, 308}));
    EXPECT_EQ(sections_of(package),
              (std::vector<Section>{{"cover", {307}}, {"contents", {}}, {"chapter", {306, 308}}}));
    // The entries take the name the section list already uses.
    EXPECT_NE(editor_test::part_text(package, "ppt/presentation.xml").find("<p14:sldIdLst><p14:sldId id=\"307\"/>"),
              std::string::npos);
}

TEST(SlideSections, EntriesOfEmptySectionsTakeTheSectionListsPrefix) {
    Package package = deck(DeckPlan().with_ids({256}).with_sections({{"only", {}}}));
    std::string presentation = editor_test::part_text(package, "ppt/presentation.xml");
    const std::string empty_list = "<p14:sldIdLst></p14:sldIdLst>";
    // The section is left without any id list, so the operation has to create the list as well as
    // the entry. There is no existing entry whose name could be copied, which leaves the section
    // list's own prefix to go by.
    presentation.erase(presentation.find(empty_list), empty_list.size());  // a section without its list
    package.set_part("ppt/presentation.xml", presentation);
    // The slide before the new one is 256, which no section lists. The new slide goes to the only
    // section there is, and 256 stays unlisted.
    ASSERT_TRUE(slides::add_slide(package, slides::layouts(package)[0], std::nullopt).ok());
    EXPECT_NE(editor_test::part_text(package, "ppt/presentation.xml")
                  .find("<p14:section name=\"only\" id=\"{00000000-0000-0000-0000-000000000000}\">"
                        "<p14:sldIdLst><p14:sldId id=\"257\"/></p14:sldIdLst></p14:section>"),
              std::string::npos);
}

TEST(SlideSections, ADeckWithoutSectionsGetsNone) {
    Package package = deck();
    ASSERT_TRUE(slides::add_slide(package, slides::layouts(package)[0], 2).ok());
    // Slide 4 exists because the line above added one to the three. Both an insertion and a move
    // are tried, since either could start a section list.
    ASSERT_TRUE(slides::move_slide(package, slide_at(package, 4), 1).ok());
    EXPECT_EQ(editor_test::part_text(package, "ppt/presentation.xml").find("section"), std::string::npos);
}

// --- moving slides ----------------------------------------------------------

TEST(SlideMove, CountsOnlySlideEntriesAndRefusesPositionsOutsideTheDeck) {
    // A line break and spaces stand between the entries, so the third slide is not the third child
    // node. Positions counted over nodes would put slides in the wrong place.
    const Package before = deck(DeckPlan().with_blanks("\n  "));
    const std::string list_before = editor_test::part_text(before, "ppt/presentation.xml");

    Package same = before;
    ASSERT_TRUE(slides::move_slide(same, slide_at(same, 2), 2).ok());
    // Moving a slide to where it already is must leave the text as it was, blanks included.
    EXPECT_EQ(editor_test::part_text(same, "ppt/presentation.xml"), list_before);

    Package moved = before;
    // The three moves build on one another: 256 257 258 becomes 257 256 258, then 256 258 257,
    // then 257 256 258 again. They cover a step forward, a move to the end and a move to the
    // front.
    ASSERT_TRUE(slides::move_slide(moved, slide_at(moved, 1), 2).ok());
    EXPECT_EQ(deck_ids(moved), (std::vector<std::uint32_t>{257, 256, 258}));
    ASSERT_TRUE(slides::move_slide(moved, slide_at(moved, 1), 3).ok());
    EXPECT_EQ(deck_ids(moved), (std::vector<std::uint32_t>{256, 258, 257}));
    ASSERT_TRUE(slides::move_slide(moved, slide_at(moved, 3), 1).ok());
    EXPECT_EQ(deck_ids(moved), (std::vector<std::uint32_t>{257, 256, 258}));
    expect_changed_parts_well_formed(before, moved);

    // Four is one past the end, which add_slide would accept as an append; a move has no such
    // place. 2^63 does not fit a signed 64-bit number and would turn negative if it were converted
    // before the check.
    for (const std::uint64_t position : {std::uint64_t{0}, std::uint64_t{4}, std::uint64_t{1} << 63}) {
        Package refused = before;
        const auto result = slides::move_slide(refused, slide_at(refused, 1), position);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "position must be between 1 and 3.");
    }
    Package stray = before;
    // Part and index fit slide 1, but the id is in no list entry. The refusal shows that the entry
    // to move is found by its id.
    const auto missing = slides::move_slide(stray, Slide{.part = "ppt/slides/slide1.xml", .index = 1, .id = 999}, 2);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "the slide is not in the slide list");
}

// --- duplicating slides -----------------------------------------------------

constexpr std::string_view kTagsRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/tags";

// Slide 2 gets a chart picture (image and tags), a native chart with its
// workbook, speaker notes and comments.
Package rich_deck(const DeckPlan& plan = {}) {
    // Gathers each kind of relationship that duplicate and delete treat differently: shared
    // (layout, image), copied (tags, chart), left out of a copy (notes, comments) and external
    // (the link). The chart's target is written as an absolute path and the others as relative
    // ones, so both forms must lead to the right part.
    Package package = deck(plan);
    package.set_part("ppt/slides/_rels/slide2.xml.rels",
                     editor_test::rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout2.xml"},
                                        {"rId2", "image", "../media/image1.png"},
                                        {"rId3", "tags", "../tags/tag1.xml"},
                                        {"rId4", "chart", "/ppt/charts/chart1.xml"},
                                        {"rId5", "notesSlide", "../notesSlides/notesSlide1.xml"},
                                        {"rId6", "comments", "../comments/comment1.xml"},
                                        {"rId7", "hyperlink", "https://example.com/"}}));
    std::string rels = editor_test::part_text(package, "ppt/slides/_rels/slide2.xml.rels");
    // The rels helper takes no target mode, so it is put in by hand. Without it the web address
    // would be read as the name of a part inside the package.
    rels.replace(rels.find("Target=\"https://example.com/\""), 0, "TargetMode=\"External\" ");
    package.set_part("ppt/slides/_rels/slide2.xml.rels", rels);
    package.set_part("ppt/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8));
    package.set_part("ppt/tags/tag1.xml", pptx_file::tags_xml({{"PLOTWRIGHT", "1"},
                                                               {"PLOTWRIGHTPAYLOAD", "eyJhIjoxfQ=="},
                                                               {"plotwrightid", "chart-one"},
                                                               {"OTHER", "kept"}}));
    package.set_part("ppt/charts/chart1.xml",
                     fmt::format("{}<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/>",
                                 kDeclaration));
    package.set_part("ppt/charts/_rels/chart1.xml.rels",
                     editor_test::rels({{"rId1", "package", "../embeddings/Microsoft_Excel_Worksheet1.xlsx"},
                                        {"rId2", "chartUserShapes", "../drawings/drawing1.xml"},
                                        {"rId3", "themeOverride", "../theme/themeOverride1.xml"}}));
    package.set_part("ppt/embeddings/Microsoft_Excel_Worksheet1.xlsx", std::string("PK\x03\x04workbook", 12));
    package.set_part("ppt/drawings/drawing1.xml", fmt::format("{}<c:userShapes xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/>",
                                 kDeclaration));
    package.set_part("ppt/theme/themeOverride1.xml", fmt::format("{}<a:themeOverride xmlns:a=\"{}\"/>", kDeclaration, editor_test::kDrawingNs));
    package.set_part("ppt/notesSlides/notesSlide1.xml", fmt::format("{}<p:notes {}/>", kDeclaration, kNamespaces));
    package.set_part("ppt/notesSlides/_rels/notesSlide1.xml.rels",
                     editor_test::rels({{"rId1", "slide", "../slides/slide2.xml"}}));
    package.set_part("ppt/comments/comment1.xml", fmt::format("{}<p:cmLst {}/>", kDeclaration, kNamespaces));
    std::string types = editor_test::part_text(package, "[Content_Types].xml");
    // Chart and tags get their own content type entries because the tests look at what becomes of
    // them: a copy needs an entry of its own, and a deleted part must lose it.
    types.insert(types.rfind("</Types>"),
                 fmt::format("<Override PartName=\"/ppt/charts/chart1.xml\" ContentType=\"{}\"/>"
                             "<Override PartName=\"/ppt/tags/tag1.xml\" ContentType=\"{}\"/>",
                             kChartType, pptx_file::kTagsContentType));
    package.set_part("[Content_Types].xml", types);
    return package;
}

// The value under a name, spelled exactly so, or "(none)", a text that none of the tags here
// holds. A lost tag then fails a comparison with a readable message.
std::string tag_value(const Package& package, std::string_view part, std::string_view name) {
    for (const auto& [tag, value] : pptx_file::parse_tags(editor_test::part_text(package, part))) {
        if (tag == name) return value;
    }
    return "(none)";
}

TEST(SlideDuplicate, CopiesChartsAndTagsWithTheirEmbeddedPartsAndLeavesNotesAndComments) {
    const Package before = rich_deck();
    Package package = before;
    // Without a position the copy goes right behind its source. Slide 2's copy is slide 3, its
    // part is the first free name, slide4.xml, and its id is the largest one plus one, 259.
    const auto copy = slides::duplicate_slide(package, slide_at(package, 2), std::nullopt);
    ASSERT_TRUE(copy.ok()) << copy.error();
    EXPECT_EQ(*copy, (Slide{.part = "ppt/slides/slide4.xml", .index = 3, .id = 259}));
    EXPECT_EQ(deck_ids(package), (std::vector<std::uint32_t>{256, 257, 259, 258}));

    using Rels = std::vector<std::pair<std::string, std::string>>;
    // Layout and image are shared with the source, tags and chart have parts of their own, and the
    // link's address is unchanged. Notes and comments are missing, so the copy has no relationship
    // to parts that belong to slide 2.
    EXPECT_EQ(rel_targets(package, copy->part), (Rels{{"slideLayout", "ppt/slideLayouts/slideLayout2.xml"},
                                                      {"image", "ppt/media/image1.png"},
                                                      {"tags", "ppt/tags/tag2.xml"},
                                                      {"chart", "ppt/charts/chart2.xml"},
                                                      {"hyperlink", "https://example.com/"}}));
    // Copying goes one level deeper for the chart. Its workbook and drawing are duplicated, so the
    // data behind one chart can change without the other, while the theme override stays shared.
    EXPECT_EQ(rel_targets(package, "ppt/charts/chart2.xml"),
              (Rels{{"package", "ppt/embeddings/Microsoft_Excel_Worksheet2.xlsx"},
                    {"chartUserShapes", "ppt/drawings/drawing2.xml"},
                    {"themeOverride", "ppt/theme/themeOverride1.xml"}}));
    EXPECT_EQ(editor_test::part_text(package, "ppt/embeddings/Microsoft_Excel_Worksheet2.xlsx"),
              editor_test::part_text(package, "ppt/embeddings/Microsoft_Excel_Worksheet1.xlsx"));
    // The next free names must be unused, which shows that the shared parts were not copied and
    // then left without a user.
    EXPECT_FALSE(package.part("ppt/theme/themeOverride2.xml"));
    EXPECT_FALSE(package.part("ppt/media/image2.png"));

    // The chart picture's copy is a chart of its own: a new id, the rest kept.
    const std::string new_id = tag_value(package, "ppt/tags/tag2.xml", "plotwrightid");
    // The pattern is that of a random UUID: the 4 that opens the third group is the version, and
    // 8, 9, a or b at the start of the fourth is the variant. Its value changes from run to run,
    // so the form is checked.
    EXPECT_TRUE(std::regex_match(new_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << new_id;
    // The source must keep its id; if both had the new one, or both the old one, the two charts
    // could not be told apart.
    EXPECT_EQ(tag_value(package, "ppt/tags/tag1.xml", "plotwrightid"), "chart-one");
    EXPECT_EQ(tag_value(package, "ppt/tags/tag2.xml", "PLOTWRIGHTPAYLOAD"), "eyJhIjoxfQ==");
    EXPECT_EQ(tag_value(package, "ppt/tags/tag2.xml", "OTHER"), "kept");

    const std::string types = editor_test::part_text(package, "[Content_Types].xml");
    // A copied part needs its own content type entry, since entries go by part name and the
    // source's does not cover it.
    for (const std::string_view part : {"ppt/charts/chart2.xml", "ppt/tags/tag2.xml", "ppt/slides/slide4.xml"}) {
        EXPECT_NE(types.find(fmt::format("PartName=\"/{}\"", part)), std::string::npos) << part;
    }
    // The source keeps all it had.
    EXPECT_EQ(editor_test::part_text(package, "ppt/slides/_rels/slide2.xml.rels"),
              editor_test::part_text(before, "ppt/slides/_rels/slide2.xml.rels"));
    expect_changed_parts_well_formed(before, package);
}

TEST(SlideDuplicate, GoesToItsPositionAndRefusesPositionZero) {
    // The source is the last slide, so "right behind it" and "at the end" are the same place here.
    // Position 7 is beyond the deck and appends.
    const std::vector<std::pair<std::optional<std::uint64_t>, std::vector<std::uint32_t>>> cases{
        {std::nullopt, {256, 257, 258, 259}},
        {1, {259, 256, 257, 258}},
        {2, {256, 259, 257, 258}},
        {7, {256, 257, 258, 259}},
    };
    for (const auto& [position, expected] : cases) {
        Package package = deck();
        ASSERT_TRUE(slides::duplicate_slide(package, slide_at(package, 3), position).ok());
        EXPECT_EQ(deck_ids(package), expected) << position.value_or(0);
    }
    Package package = deck();
    const auto zero = slides::duplicate_slide(package, slide_at(package, 1), 0);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error(), "position is a slide number, starting at 1.");
}

TEST(SlideDuplicate, ACopiedPartWithoutItsTargetIsSharedAsItWas) {
    Package package = rich_deck();
    // The slide's relationship to the chart stays behind and now leads nowhere, as can happen in
    // damaged decks.
    pptx::opc::remove_part(package, "ppt/charts/chart1.xml");
    const auto copy = slides::duplicate_slide(package, slide_at(package, 2), std::nullopt);
    ASSERT_TRUE(copy.ok()) << copy.error();
    const auto rels = rel_targets(package, copy->part);
    // With nothing to copy, the relationship is taken over as it stands, and the duplicate does
    // not fail because of it. The copy has the same dangling target as its source.
    EXPECT_NE(std::find(rels.begin(), rels.end(), std::pair<std::string, std::string>{"chart", "ppt/charts/chart1.xml"}),
              rels.end());
}

// --- deleting slides --------------------------------------------------------

TEST(SlideDelete, TakesTheSlidesNotesTagsChartsAndCommentsButNothingShared) {
    // rId12 is slide 2, as slides start at rId11. The custom show lists it twice, on both sides of
    // slide 1, so removing just the first hit would leave an entry whose relationship is gone.
    const DeckPlan plan = DeckPlan().with_sections({{"A", {256, 257}}, {"B", {258}}}).with_shows(
        "<p:custShowLst><p:custShow name=\"Short\" id=\"0\"><p:sldLst><p:sld r:id=\"rId12\"/>"
                                 "<p:sld r:id=\"rId11\"/><p:sld r:id=\"rId12\"/></p:sldLst></p:custShow>"
                                 "</p:custShowLst>");
    const Package before = rich_deck(plan);
    Package package = before;
    ASSERT_TRUE(slides::delete_slide(package, slide_at(package, 2)).ok());

    EXPECT_EQ(deck_ids(package), (std::vector<std::uint32_t>{256, 258}));
    EXPECT_EQ(sections_of(package), (std::vector<Section>{{"A", {256}}, {"B", {258}}}));
    const std::string presentation = editor_test::part_text(package, "ppt/presentation.xml");
    // One entry is left of three, the one for slide 1. The show itself stays.
    EXPECT_NE(presentation.find("<p:sldLst><p:sld r:id=\"rId11\"/></p:sldLst>"), std::string::npos);
    // Searched as text in the whole relationships part, so a leftover in any form would be found.
    EXPECT_EQ(editor_test::part_text(package, "ppt/_rels/presentation.xml.rels").find("rId12"), std::string::npos);
    // The relationships parts of the slide, its notes and its chart have to go along with the
    // parts they describe.
    for (const std::string_view gone :
         {"ppt/slides/slide2.xml", "ppt/slides/_rels/slide2.xml.rels", "ppt/notesSlides/notesSlide1.xml",
          "ppt/notesSlides/_rels/notesSlide1.xml.rels", "ppt/tags/tag1.xml", "ppt/charts/chart1.xml",
          "ppt/charts/_rels/chart1.xml.rels", "ppt/comments/comment1.xml"}) {
        EXPECT_FALSE(package.part(gone)) << gone;
    }
    // Image and layout stay because deletion does not reach them. The workbook stays as well,
    // although the chart that used it is gone.
    for (const std::string_view kept : {"ppt/media/image1.png", "ppt/slideLayouts/slideLayout2.xml",
                                        "ppt/embeddings/Microsoft_Excel_Worksheet1.xlsx"}) {
        EXPECT_TRUE(package.part(kept)) << kept;
    }
    const std::string types = editor_test::part_text(package, "[Content_Types].xml");
    // A content type entry for a part that no longer exists has to go too.
    EXPECT_EQ(types.find("/ppt/slides/slide2.xml"), std::string::npos);
    EXPECT_EQ(types.find("/ppt/charts/chart1.xml"), std::string::npos);
    expect_changed_parts_well_formed(before, package);
}

TEST(SlideDelete, KeepsAChartOrTagsPartAnotherSlideStillPointsTo) {
    Package package = rich_deck();
    package.set_part("ppt/slides/_rels/slide3.xml.rels",
                     editor_test::rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout2.xml"},
                                        {"rId2", "chart", "../charts/chart1.xml"},
                                        {"rId3", "tags", "../tags/tag1.xml"}}));
    // Slide 3 now points to the same chart and tags. It names the chart by a relative path and
    // slide 2 by an absolute one, so the two are recognised as the same part once the targets are
    // resolved. The notes have no other user and are removed.
    ASSERT_TRUE(slides::delete_slide(package, slide_at(package, 2)).ok());
    EXPECT_TRUE(package.part("ppt/charts/chart1.xml"));
    EXPECT_TRUE(package.part("ppt/tags/tag1.xml"));
    EXPECT_FALSE(package.part("ppt/notesSlides/notesSlide1.xml"));
}

TEST(SlideDelete, KeepsAPartWhenARelationshipsPartThatMightPointToItCannotBeRead) {
    Package package = rich_deck();
    package.set_part("ppt/slides/_rels/slide3.xml.rels", "<Relationships><broken");
    // Slide 3's relationships can't be read, so there is no telling whether it uses the chart.
    // Keeping a part nobody needs costs some space, while removing one in use would break a slide,
    // so the chart stays. The deletion of the slide still goes through.
    ASSERT_TRUE(slides::delete_slide(package, slide_at(package, 2)).ok());
    EXPECT_TRUE(package.part("ppt/charts/chart1.xml"));
    EXPECT_FALSE(package.part("ppt/slides/slide2.xml"));
}

TEST(SlideDelete, RefusesToDeleteTheOnlySlideAndChangesNothing) {
    const Package before = deck(DeckPlan().with_ids({256}));
    Package package = before;
    const auto result = slides::delete_slide(package, slide_at(package, 1));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "a presentation keeps at least one slide; add another before deleting this one.");
    // Comparing the whole packages as bytes covers every part at once. The refusal must come
    // before the first change is written.
    EXPECT_EQ(package.to_bytes().value(), before.to_bytes().value());
}

TEST(SlideDelete, NeedsTheRelationshipFromThePresentation) {
    Package package = deck();
    // A Slide made by hand: its id, 257, is in the slide list, but no relationship of the
    // presentation leads to slide7.xml. Deleting relies on that relationship, so it is refused.
    const auto result =
        slides::delete_slide(package, Slide{.part = "ppt/slides/slide7.xml", .index = 2, .id = 257});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "the slide's relationship from presentation.xml is missing");
}

// --- relationships ----------------------------------------------------------

TEST(SlideRetarget, PointsEveryRelationshipOfThatIdAtTheNewPart) {
    Package package = rich_deck();
    // The new target is passed as a full part name and written relative to the slide's folder,
    // which is why ../tags/tag7.xml is expected below. No such part exists in the package, so
    // retargeting does not require the target to be there first.
    ASSERT_TRUE(slides::retarget(package, "ppt/slides/slide2.xml", "rId3", "ppt/tags/tag7.xml").ok());
    EXPECT_NE(editor_test::part_text(package, "ppt/slides/_rels/slide2.xml.rels")
                  .find(fmt::format("<Relationship Id=\"rId3\" Type=\"{}\" Target=\"../tags/tag7.xml\"/>", kTagsRelType)),
              std::string::npos);
    // Slide 9 has no relationships part. That is an error naming the part that was looked for, not
    // a reason to create it.
    const auto missing = slides::retarget(package, "ppt/slides/slide9.xml", "rId1", "ppt/tags/tag7.xml");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "the package has no ppt/slides/_rels/slide9.xml.rels");
}

}  // namespace
}  // namespace slides_test
