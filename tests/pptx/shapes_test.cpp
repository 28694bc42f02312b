// The shape tree of a slide and the facts of its shapes, on hand-written
// slides, layouts and masters and on a deck of the corpus.
#include "pptx/shapes.h"

#include "core/json.h"
#include "editor_fixtures.h"
#include "pptx/opc.h"
#include "pptx/shape_list.h"
#include "slide_ops/language.h"
#include "support/peers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace shapes_test {

using namespace editor_test;
using pptx::shapes::Frame;
using pptx::shapes::ShapeInfo;
using pptx::shapes::SlideDoc;
using pptx_file::Package;

// The part name that load_slide, deck_package and first_shape_info share: packages are written
// under it and loaded from it, so a test that hands its own package to first_shape_info has to put
// the slide here.
constexpr std::string_view kSlidePart = "ppt/slides/slide1.xml";

// The pieces that sp() pastes into a p:sp. They go in as raw markup without escaping, so a name
// must already be valid inside an attribute. Designated initializers have to follow the order of
// these members.
struct Sp {
    int id = 0;
    std::string name = {};
    std::string ph = {};           // inside p:nvPr
    std::string properties = {};   // inside p:spPr
    std::string after = {};        // after p:spPr (p:style, p:txBody)
    // Pasted straight after the tag name, so a value has to begin with a space, as in '
    // txBox="1"'.
    std::string shape_attrs = {};  // on p:cNvSpPr
};

// Writes p:spPr even when no properties are given, so a default Sp has an empty p:spPr and
// therefore no frame of its own.
std::string sp(const Sp& s) {
    return fmt::format(R"(<p:sp><p:nvSpPr><p:cNvPr id="{}" name="{}"/><p:cNvSpPr{}/><p:nvPr>{}</p:nvPr></p:nvSpPr>)"
                       R"(<p:spPr>{}</p:spPr>{}</p:sp>)",
                       s.id, s.name, s.shape_attrs, s.ph, s.properties, s.after);
}

// Offsets and extents are in EMU (914400 to the inch, 9525 to the pixel at 96 dpi). The attrs
// follow the tag name directly, so they need their own leading space, as in ' rot="5400000"'.
std::string xfrm(std::int64_t x, std::int64_t y, std::int64_t cx, std::int64_t cy, std::string_view attrs = "") {
    return fmt::format(R"(<a:xfrm{}><a:off x="{}" y="{}"/><a:ext cx="{}" cy="{}"/></a:xfrm>)", attrs, x, y, cx, cy);
}

// A picture with an empty p:nvPr, so it is no placeholder, and a frame of 10 x 10 EMU. That is
// about 0.001 px, which is why the listing test further down expects 0.0 for its width and height.
std::string pic(int id, std::string_view name) {
    return fmt::format(R"(<p:pic><p:nvPicPr><p:cNvPr id="{}" name="{}"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>)"
                       R"(<p:blipFill/><p:spPr>{}</p:spPr></p:pic>)",
                       id, name, xfrm(0, 0, 10, 10));
}

// Unlike the other shapes, a graphic frame holds its position in a p:xfrm of its own rather than
// in an a:xfrm under p:spPr. The graphicData stays empty, so a test that tells tables from charts
// has nothing but the uri to go by.
std::string graphic_frame(int id, std::string_view uri) {
    return fmt::format(R"(<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="{}" name="Frame {}"/><p:cNvGraphicFramePr/>)"
                       R"(<p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x="1" y="2"/><a:ext cx="3" cy="4"/></p:xfrm>)"
                       R"(<a:graphic><a:graphicData uri="{}"/></a:graphic></p:graphicFrame>)",
                       id, id, uri);
}

// The caller passes the whole mc:Choice, so an empty string gives a wrapper with nothing but its
// Fallback. The mc prefix is declared on the element itself, which lets the markup stand in a
// slide whose root does not declare it.
std::string alternate(std::string_view inner) {
    return fmt::format(R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
                       R"({}<mc:Fallback/></mc:AlternateContent>)",
                       inner);
}

// Parses the shapes inside the shape tree that slide() writes. That tree opens with nvGrpSpPr and
// grpSpPr at indices 0 and 1, so the first shape passed in has index 2; the indices in these tests
// count from there. The package ends with this call, while the returned document goes on being
// used and edited.
SlideDoc load_slide(std::string_view shapes) {
    const Package package = package_of({{kSlidePart, slide(shapes)}});
    auto loaded = SlideDoc::load(package, kSlidePart);
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
    return std::move(loaded).value();
}

// The names of the top-level shapes, in order, and the local names of the
// other children of the shape tree where they stand.
std::vector<std::string> tree_listing(const SlideDoc& slide) {
    // Text and comment nodes are skipped here but do take up an index in the tree. A position in
    // this listing equals a tree index only when the shapes are written without blanks or comments
    // between them.
    std::vector<std::string> listing;
    for (const auto& node : slide.tree().children) {
        const auto* element = node.element();
        if (element == nullptr) continue;
        // The id is the one in the shape's own non-visual properties. nvGrpSpPr, grpSpPr and
        // extLst give none and are listed by their local names.
        const auto id = pptx::shapes::shape_id_of(*element);
        listing.push_back(id ? fmt::format("#{}", *id) : std::string(pptx::xml::local_name(element->name)));
    }
    return listing;
}

// Three ways to fail, each naming the part: a slide without p:spTree, a part the package does not
// hold, and markup that does not parse. For the last one just the start of the message is checked,
// so the parser's own wording may change freely.
TEST(SlideDocLoad, needs_a_shape_tree_and_names_the_part) {
    const Package package = package_of({
        {"ppt/slides/slide1.xml", fmt::format(R"(<p:sld xmlns:p="{}"><p:cSld/></p:sld>)", kPresentationNs)},
        {"ppt/slides/slide2.xml", "<p:sld"},
    });
    EXPECT_EQ(SlideDoc::load(package, "ppt/slides/slide1.xml").error(),
              "ppt/slides/slide1.xml has no shape tree (p:cSld/p:spTree).");
    EXPECT_EQ(SlideDoc::load(package, "ppt/slides/slide3.xml").error(), "the package has no ppt/slides/slide3.xml");
    EXPECT_TRUE(SlideDoc::load(package, "ppt/slides/slide2.xml").error().starts_with("ppt/slides/slide2.xml: XML "));
}

// The part makes the presentation namespace its default, binds DrawingML to d and has no
// relationships namespace. Loading keeps the two prefixes it finds, the empty one included, and
// adds the one that is absent to the root as xmlns:r.
TEST(SlideDocLoad, declares_the_prefixes_a_part_lacks) {
    const Package package = package_of({{kSlidePart, fmt::format(R"(<sld xmlns="{}" xmlns:d="{}"><cSld><spTree/></cSld></sld>)",
                                                                 kPresentationNs, kDrawingNs)}});
    const auto loaded = SlideDoc::load(package, kSlidePart);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->ns.p_prefix, "");
    EXPECT_EQ(loaded->ns.a_prefix, "d");
    EXPECT_EQ(loaded->ns.r_prefix, "r");
    EXPECT_EQ(loaded->doc.root.attr("xmlns:r"), std::string(kRelationshipsNs));
}

// An XML name cannot begin with a digit, so a tag such as 2:xfrm would make the part unreadable
// even though the namespace is bound to 2. A new prefix is then needed, and it must not take over
// one in use: with a and a1 both bound elsewhere, the choice moves on to a2.
TEST(SlideDocLoad, names_new_elements_with_prefixes_that_can_begin_a_tag) {
    struct Case {
        const char* label;
        std::string declarations;
        const char* a_prefix;
    };
    const std::vector<Case> cases = {
        {"DrawingML bound to a prefix no tag can begin with", fmt::format(R"(xmlns:2="{}")", kDrawingNs), "a"},
        {"and the preferred prefix bound elsewhere", fmt::format(R"(xmlns:2="{}" xmlns:a="urn:other" xmlns:a1="urn:x")", kDrawingNs),
         "a2"},
        {"a prefix of a letter and digits", fmt::format(R"(xmlns:a14="{}")", kDrawingNs), "a14"},
    };
    for (const Case& c : cases) {
        const std::string text = fmt::format(R"(<p:sld xmlns:p="{}" {}><p:cSld><p:spTree/></p:cSld></p:sld>)",
                                             kPresentationNs, c.declarations);
        pptx_file::Package package = package_of({{kSlidePart, text}});
        auto slide = SlideDoc::load(package, kSlidePart);
        ASSERT_TRUE(slide.ok()) << c.label;
        EXPECT_EQ(slide->ns.a_prefix, c.a_prefix) << c.label;
        // append takes over the element it is given, so the p:spPr is added through the returned
        // index and not to the original. The frame goes into that p:spPr.
        const std::size_t index = slide->append(pptx::xml::Element(slide->ns.p("sp")));
        slide->tree().children[index].element()->children.emplace_back(pptx::xml::Element(slide->ns.p("spPr")));
        ASSERT_TRUE(slide->set_frame(index, Frame{1, 2, 3, 4}).ok()) << c.label;
        // Writes the edited tree back into the package. Up to this call the part still holds the
        // text it was loaded from, and the checks below read the part.
        pptx::opc::put_doc(package, kSlidePart, slide->doc);
        // xmllint refuses these inputs' own declarations; the tree reads them.
        const std::string written = part_text(package, kSlidePart);
        EXPECT_NE(written.find(fmt::format("<{0}:xfrm><{0}:off x=\"1\" y=\"2\"/>", c.a_prefix)), std::string::npos)
            << written;
        const auto again = SlideDoc::load(package, kSlidePart);
        ASSERT_TRUE(again.ok()) << c.label << ": " << again.error();
        // The text search sees just the tag's prefix. Loading the written part again shows that it
        // still parses and that the same index yields the same frame.
        EXPECT_EQ(again->info_at(package, index).frame, (Frame{1, 2, 3, 4})) << c.label;
    }
}

// The schema of a shape tree puts extLst last, so a shape placed after it would make the slide
// invalid. Here the tree holds two property elements, #2, #3 and extLst: the picture takes index 4
// and extLst moves to 5.
TEST(ShapeTree, appends_before_the_trees_extLst_and_returns_the_new_index) {
    SlideDoc slide = load_slide(sp({.id = 2, .name = "A"}) + sp({.id = 3, .name = "B"}) + "<p:extLst/>");
    pptx::xml::Element picture("p:pic");
    picture.children.emplace_back(pptx::xml::Element("p:nvPicPr"));
    // The id sits two levels down, in p:nvPicPr/p:cNvPr, which is where shape_id_of finds it.
    // Without this child the listing would show the picture as "pic" instead of "#9".
    picture.children.back().element()->children.emplace_back(pptx::xml::Element("p:cNvPr").with_attr("id", "9"));
    const std::size_t index = slide.append(std::move(picture));
    EXPECT_EQ(tree_listing(slide), (std::vector<std::string>{"nvGrpSpPr", "grpSpPr", "#2", "#3", "#9", "extLst"}));
    EXPECT_EQ(pptx::shapes::shape_id_of(slide.shape(index)), 9);

    SlideDoc bare = load_slide("");
    EXPECT_EQ(bare.append(pptx::xml::Element("p:sp")), 2u) << "after nvGrpSpPr and grpSpPr";
}

// Indices count the children of the tree as they stand at the time of the call, so a removal
// shifts those behind it down by one.
TEST(ShapeTree, inserts_at_a_position_or_at_the_end_and_removes_by_index) {
    SlideDoc slide = load_slide(sp({.id = 2, .name = "A"}) + sp({.id = 3, .name = "B"}));
    pptx::xml::Element removed = slide.remove(2);
    EXPECT_EQ(pptx::shapes::shape_id_of(removed), 2);
    // A position past the end means the end. After the removal the tree has three children, so 99
    // puts shape 2 at index 3, behind shape 3.
    slide.insert_at(99, std::move(removed));
    EXPECT_EQ(tree_listing(slide), (std::vector<std::string>{"nvGrpSpPr", "grpSpPr", "#3", "#2"}));
    // The argument is evaluated first, so shape 2 has already left index 3 when it is inserted.
    // Position 0 is taken literally, even ahead of nvGrpSpPr: insert_at does not look for the
    // first place where a shape may stand.
    slide.insert_at(0, slide.remove(3));
    EXPECT_EQ(tree_listing(slide), (std::vector<std::string>{"#2", "nvGrpSpPr", "grpSpPr", "#3"}));

    // A position that names no element is the caller's fault, never a read past the tree.
    SlideDoc spaced = load_slide(sp({.id = 2, .name = "A"}) + "\n");
    // The children are nvGrpSpPr, grpSpPr, the shape and the line break, so 3 names a text node
    // and 4 is past the end. Both throw instead of returning an error value, unlike the lookups by
    // id or name.
    EXPECT_THROW(spaced.remove(3), std::out_of_range);
    EXPECT_THROW(spaced.remove(4), std::out_of_range);
    EXPECT_THROW((void)spaced.info_at(pptx_file::Package(), 3), std::out_of_range);
}

// The largest id counts, not the first gap: with 2 and 7 in use the answer is 8, not 3. Ids have
// to be unique across the slide, so the search goes into groups: the group has 20, the shape
// inside it 41, and the next is 42.
TEST(ShapeTree, next_shape_id_is_one_past_the_largest_cNvPr_id_anywhere) {
    struct Case {
        const char* label;
        std::string shapes;
        std::uint32_t expected;
    };
    const std::string group = R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="20" name="G"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"
                              R"(<p:grpSpPr/>)" + sp({.id = 41, .name = "inner"}) + "</p:grpSp>";
    const std::vector<Case> cases = {
        {"ids 1, 2 and 7", sp({.id = 2, .name = "a"}) + sp({.id = 7, .name = "b"}), 8},
        {"an id that is no number is skipped", R"(<p:sp><p:nvSpPr><p:cNvPr id="x" name="a"/></p:nvSpPr></p:sp>)" +
                                                   sp({.id = 4, .name = "b"}),
         5},
        {"ids inside groups count", group, 42},
    };
    for (const Case& c : cases) EXPECT_EQ(load_slide(c.shapes).next_shape_id(), c.expected) << c.label;

    // Written out by hand because slide() would add the tree's own nvGrpSpPr. With no cNvPr to
    // read, the answer is 2, as if the largest id were 1.
    const Package bare = package_of({{kSlidePart, fmt::format(R"(<p:sld xmlns:p="{}"><p:cSld><p:spTree/></p:cSld></p:sld>)",
                                                              kPresentationNs)}});
    const auto slide = SlideDoc::load(bare, kSlidePart);
    ASSERT_TRUE(slide.ok());
    EXPECT_EQ(slide->next_shape_id(), 2u) << "no cNvPr at all";
}

// The rules are tried over the whole slide one after the other, so a better match further back
// wins over a weaker one in front. "title 1" takes index 3, its exact name, although "Title 1" at
// 2 matches it when case is folded. The numbers behind the shapes are their tree indices.
TEST(ShapeTree, locates_by_id_exact_name_folded_name_then_placeholder_type) {
    const SlideDoc slide = load_slide(
        sp({.id = 2, .name = "Title 1", .ph = R"(<p:ph type="title"/>)"}) +         // 2
        sp({.id = 3, .name = "title 1"}) +                                           // 3
        sp({.id = 4, .name = "Content", .ph = R"(<p:ph idx="1"/>)"}) +               // 4
        sp({.id = 5, .name = "Sub", .ph = R"(<p:ph type="subTitle" idx="2"/>)"}) +   // 5
        pic(6, "Photo") +                                                            // 6
        alternate(R"(<mc:Choice Requires="x">)" + sp({.id = 12, .name = "Wrapped"}) + "</mc:Choice>") +  // 7
        sp({.id = 70, .name = "BODY"}));                                             // 8
    // A case with an id goes through locate_id, and its name and types are not used. Without one,
    // locate_name gets the name and the placeholder types that the name may also stand for.
    struct Case {
        std::optional<std::uint32_t> id;
        std::string name;
        std::vector<std::string_view> types;
        std::optional<std::size_t> index;
    };
    const std::vector<Case> cases = {
        {2, "", {}, 2},
        {12, "", {}, 7},  // through mc:Choice
        {6, "", {}, 6},
        {std::nullopt, "title 1", {"title", "ctrTitle"}, 3},
        {std::nullopt, "Title 1", {}, 2},
        {std::nullopt, "TITLE 1", {}, 2},  // folded: the first in order
        {std::nullopt, "Title", {"title", "ctrTitle"}, 2},
        {std::nullopt, "body", {"body", "obj"}, 8},  // a shape named BODY wins over placeholder types
        {std::nullopt, "content", {"body", "obj"}, 4},
        {std::nullopt, "subtitle", {"subTitle"}, 5},
        {std::nullopt, "wrapped", {}, 7},
    };
    for (const Case& c : cases) {
        const auto found = c.id ? slide.locate_id(*c.id) : slide.locate_name(c.name, c.types);
        ASSERT_TRUE(found.ok()) << c.name << c.id.value_or(0) << ": " << found.error();
        EXPECT_EQ(*found, c.index) << c.name << c.id.value_or(0);
    }
    // The messages repeat the id or name as the caller gave it, not folded, so a misspelling can
    // be recognised.
    EXPECT_EQ(slide.locate_id(13).error(),
              "this slide has no top-level shape with id 13; inspect_presentation lists them.");
    EXPECT_EQ(slide.locate_name("Titel", std::vector<std::string_view>{}).error(),
              "this slide has no top-level shape with name \"Titel\"; inspect_presentation lists them.");
    // Neither rule stretches: the name has to match as a whole, and the types are compared
    // literally. The slide's "title" placeholder does not answer to "ctrTitle", so a caller that
    // wants either one has to list both.
    EXPECT_EQ(slide.locate_name("Subtitle 2", std::vector<std::string_view>{"ctrTitle"}).error(),
              "this slide has no top-level shape with name \"Subtitle 2\"; inspect_presentation lists them.");
}

// Edits work on indices of the top-level tree, where a shape inside a group has none. So the inner
// shape is not found by id or by name, while the group around it is found at 2.
TEST(ShapeTree, locates_only_top_level_shapes) {
    const SlideDoc slide = load_slide(R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="2" name="Group"/><p:cNvGrpSpPr/><p:nvPr/>)"
                                      R"(</p:nvGrpSpPr><p:grpSpPr/>)" +
                                      sp({.id = 3, .name = "Inner"}) + "</p:grpSp>");
    EXPECT_FALSE(slide.locate_id(3).ok());
    EXPECT_FALSE(slide.locate_name("Inner", std::vector<std::string_view>{}).ok());
    EXPECT_EQ(*slide.locate_name("group", std::vector<std::string_view>{}), 2u);
}

// The line break and the comment stand between the shapes as nodes of their own: A is at 2, the
// break at 3, B at 4, the comment at 5, C at 6. A step forward therefore has to pass the next
// shape, not merely the next node, or B would trade places with the comment and the drawing order
// would stay the same.
TEST(ShapeTree, reorders_among_the_top_level_shapes_only) {
    const std::string shapes = sp({.id = 1, .name = "A"}) + "\n" + sp({.id = 2, .name = "B"}) + "<!-- c -->" +
                               sp({.id = 3, .name = "C"}) + "<p:extLst/>";
    struct Case {
        const char* shape;
        const char* word;
        std::vector<std::string> order;
    };
    // What a move yields when the shape is already at that end. It also shows the limits of every
    // move: the back is behind grpSpPr and the front is before extLst, never outside them.
    const std::vector<std::string> unchanged = {"nvGrpSpPr", "grpSpPr", "#1", "#2", "#3", "extLst"};
    const std::vector<Case> cases = {
        {"B", "forward", {"nvGrpSpPr", "grpSpPr", "#1", "#3", "#2", "extLst"}},
        {"B", "backward", {"nvGrpSpPr", "grpSpPr", "#2", "#1", "#3", "extLst"}},
        {"A", "front", {"nvGrpSpPr", "grpSpPr", "#2", "#3", "#1", "extLst"}},
        {"C", "back", {"nvGrpSpPr", "grpSpPr", "#3", "#1", "#2", "extLst"}},
        {"A", "forward", {"nvGrpSpPr", "grpSpPr", "#2", "#1", "#3", "extLst"}},
        {"C", "front", unchanged},
        {"A", "back", unchanged},
        {"A", "backward", unchanged},
        {"C", "forward", unchanged},
    };
    for (const Case& c : cases) {
        SlideDoc slide = load_slide(shapes);
        const std::size_t index = *slide.locate_name(c.shape, std::vector<std::string_view>{});
        const std::string before = slide.doc.to_text();
        ASSERT_TRUE(slide.reorder(index, c.word).ok()) << c.shape << " " << c.word;
        EXPECT_EQ(tree_listing(slide), c.order) << c.shape << " " << c.word;
        // tree_listing leaves out blanks and comments, so equal listings do not prove that nothing
        // moved. Comparing the whole text does: a move without effect must leave the part as it
        // was, byte for byte.
        if (c.order == unchanged) {
            EXPECT_EQ(slide.doc.to_text(), before) << c.shape << " " << c.word;
        }
    }

    // Refused moves: the word is compared with its case, index 0 is nvGrpSpPr and index 3 is a
    // text node. A refusal comes back as an error and leaves the document untouched, which the
    // last comparison checks.
    SlideDoc slide = load_slide(shapes);
    const std::string before = slide.doc.to_text();
    EXPECT_EQ(slide.reorder(2, "Front").error(), "z_order \"Front\" must be front, back, forward or backward.");
    EXPECT_EQ(slide.reorder(0, "front").error(), "not a shape");
    EXPECT_EQ(slide.reorder(3, "front").error(), "not a shape") << "the blank between A and B";
    EXPECT_EQ(slide.doc.to_text(), before);
}

// The kind comes from the element's name, then from what it holds: a placeholder counts as one
// whatever its geometry, a graphic frame goes by the uri of its graphicData and is an "object"
// when the uri is of no listed sort or absent, and an AlternateContent takes the kind of the shape
// in its Choice, or "other" when there is none.
TEST(ShapeFacts, tells_each_kind_of_shape) {
    struct Case {
        std::string shape;
        std::string kind;
        std::optional<std::string> geometry;
    };
    // The same preset geometry goes to a text box, a shape and a placeholder. Its name is reported
    // for the plain shape alone, and a custom geometry has no preset name to report.
    const std::string preset = R"(<a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom>)";
    const std::vector<Case> cases = {
        {sp({.id = 2, .name = "t", .properties = preset, .shape_attrs = R"( txBox="1")"}), "text_box", std::nullopt},
        {sp({.id = 2, .name = "t", .properties = preset, .shape_attrs = R"( txBox="true")"}), "shape", "roundRect"},
        {sp({.id = 2, .name = "p", .ph = R"(<p:ph type="body"/>)", .properties = preset}), "placeholder", std::nullopt},
        {sp({.id = 2, .name = "c", .properties = "<a:custGeom/>"}), "shape", std::nullopt},
        {pic(2, "p"), "picture", std::nullopt},
        {R"(<p:grpSp><p:nvGrpSpPr/><p:grpSpPr/></p:grpSp>)", "group", std::nullopt},
        {R"(<p:cxnSp><p:nvCxnSpPr/></p:cxnSp>)", "connector", std::nullopt},
        {graphic_frame(2, "http://schemas.openxmlformats.org/drawingml/2006/table"), "table", std::nullopt},
        {graphic_frame(2, "http://schemas.openxmlformats.org/drawingml/2006/chart"), "native_chart", std::nullopt},
        {graphic_frame(2, "http://schemas.openxmlformats.org/drawingml/2006/diagram"), "smartart", std::nullopt},
        {graphic_frame(2, "http://schemas.openxmlformats.org/presentationml/2006/ole"), "object", std::nullopt},
        {R"(<p:graphicFrame><p:nvGraphicFramePr/></p:graphicFrame>)", "object", std::nullopt},
        {R"(<p:contentPart r:id="rId1"/>)", "other", std::nullopt},
        {alternate(R"(<mc:Choice Requires="x">)" + pic(2, "p") + "</mc:Choice>"), "picture", std::nullopt},
        {alternate(""), "other", std::nullopt},
        {alternate(R"(<mc:Choice Requires="x"/>)"), "other", std::nullopt},
    };
    for (const Case& c : cases) {
        const SlideDoc slide = load_slide(c.shape);
        const pptx::shapes::Kind kind = pptx::shapes::kind_of(slide.shape(2));
        EXPECT_EQ(kind.word, c.kind) << c.shape;
        EXPECT_EQ(kind.geometry, c.geometry) << c.shape;
    }
}

// A slide on a layout on a master, each part written by hand.
struct Deck {
    // These strings are the entire content of each p:spTree; no nvGrpSpPr or grpSpPr is added. The
    // first shape therefore has index 0 here, not 2 as with load_slide.
    std::string slide_shapes = {};
    std::string layout_shapes = {};
    std::string master_shapes = {};
    // Goes after p:cSld, because p:txStyles is a child of the master itself and not part of its
    // shape tree.
    std::string master_text_styles = {};
};

// Links the slide to its layout and the layout to the master through relationship parts. The
// slide's first relationship is a notesSlide whose target is not in the package, and the layout
// comes second, so the layout has to be picked by relationship type; taking the first entry would
// break the inheritance tests.
Package deck_package(const Deck& deck) {
    const auto part = [](std::string_view root, std::string_view shapes, std::string_view after = "") {
        return fmt::format(R"({}<p:{} xmlns:a="{}" xmlns:r="{}" xmlns:p="{}"><p:cSld><p:spTree>{}</p:spTree></p:cSld>{}</p:{}>)",
                           kDeclaration, root, kDrawingNs, kRelationshipsNs, kPresentationNs, shapes, after, root);
    };
    return package_of({
        {kSlidePart, part("sld", deck.slide_shapes)},
        {"ppt/slides/_rels/slide1.xml.rels",
         rels({{"rId1", "notesSlide", "../notesSlides/notesSlide1.xml"},
               {"rId2", "slideLayout", "../slideLayouts/slideLayout3.xml"}})},
        {"ppt/slideLayouts/slideLayout3.xml", part("sldLayout", deck.layout_shapes)},
        {"ppt/slideLayouts/_rels/slideLayout3.xml.rels", rels({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}})},
        {"ppt/slideMasters/slideMaster1.xml", part("sldMaster", deck.master_shapes, deck.master_text_styles)},
    });
}

// A text body whose own list style sets the size of first-level paragraphs. sz is in hundredths of
// a point, so 2000 stands for 20 pt.
std::string list_style(int size) {
    return fmt::format(R"(<p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr><a:defRPr sz="{}"/></a:lvl1pPr></a:lstStyle><a:p/></p:txBody>)",
                       size);
}

// The master's default sizes for titles and for body text, again in hundredths of a point: 4400
// and 3200 give 44 and 32 pt.
std::string text_styles(int title, int body) {
    return fmt::format(R"(<p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz="{}"/></a:lvl1pPr></p:titleStyle>)"
                       R"(<p:bodyStyle><a:lvl1pPr><a:defRPr sz="{}"/></a:lvl1pPr></p:bodyStyle></p:txStyles>)",
                       title, body);
}

// Looks the shape up by id 2, since deck_package trees start at another index than those of
// load_slide. Layout and master shapes may use id 2 as well, because the lookup stays within the
// slide. The package is needed a second time in info_at, which follows the relationships to the
// layout and the master.
ShapeInfo first_shape_info(const Package& package) {
    const auto slide = SlideDoc::load(package, kSlidePart);
    EXPECT_TRUE(slide.ok());
    const auto index = slide->locate_id(2);
    EXPECT_TRUE(index.ok());
    return slide->info_at(package, *index);
}

// The order is the shape's own xfrm, the layout placeholder with the same idx whatever its type, a
// layout placeholder of a matching type, then the master by type alone. A placeholder that matches
// but has no xfrm does not end the search. A p:ph without a type counts as obj, the schema's
// default.
TEST(ShapeFacts, inherits_frames_from_the_layout_then_the_master) {
    const std::string body_ph = R"(<p:ph type="body" idx="1"/>)";
    // The idx values are set to catch a match by idx on the master: a slide's dt with idx 7 shares
    // that number with the body here, yet must get 1, 2, 3, 4 from the date and not 50, 60, 70, 80
    // from the body.
    const std::string master =
        sp({.id = 2, .name = "MT", .ph = R"(<p:ph type="title"/>)", .properties = xfrm(10, 20, 30, 40)}) +
        sp({.id = 3, .name = "MB", .ph = R"(<p:ph type="body" idx="7"/>)", .properties = xfrm(50, 60, 70, 80)}) +
        sp({.id = 4, .name = "MD", .ph = R"(<p:ph type="dt" idx="2"/>)", .properties = xfrm(1, 2, 3, 4)});
    struct Case {
        const char* label;
        std::string slide_ph;
        std::string slide_properties;
        std::string layout;
        std::optional<Frame> frame;
        // True for a frame taken from the master as well as from the layout; it tells an inherited
        // frame from the shape's own. It stays false when no frame is found.
        bool from_layout;
    };
    const std::vector<Case> cases = {
        {"own frame", R"(<p:ph idx="1"/>)", xfrm(5, 6, 7, 8), "", Frame{5, 6, 7, 8}, false},
        {"layout placeholder with the same idx", R"(<p:ph type="pic" idx="13"/>)", "",
         sp({.id = 2, .name = "L", .ph = R"(<p:ph type="body" idx="13"/>)", .properties = xfrm(1, 1, 2, 2)}),
         Frame{1, 1, 2, 2}, true},
        {"layout by type when no idx matches", R"(<p:ph type="body" idx="9"/>)", "",
         sp({.id = 2, .name = "L", .ph = body_ph, .properties = xfrm(3, 3, 4, 4)}), Frame{3, 3, 4, 4}, true},
        {"a layout match without a frame falls to the master", R"(<p:ph type="body" idx="1"/>)", "",
         sp({.id = 2, .name = "L", .ph = body_ph}), Frame{50, 60, 70, 80}, true},
        {"subTitle takes the master's body", R"(<p:ph type="subTitle" idx="1"/>)", "", "", Frame{50, 60, 70, 80}, true},
        {"obj takes the master's body", R"(<p:ph idx="4"/>)", "", "", Frame{50, 60, 70, 80}, true},
        {"ctrTitle takes the master's title", R"(<p:ph type="ctrTitle"/>)", "", "", Frame{10, 20, 30, 40}, true},
        {"the master is not matched by idx", R"(<p:ph type="dt" idx="7"/>)", "", "", Frame{1, 2, 3, 4}, true},
        {"a title matches a layout's centred title", R"(<p:ph type="title"/>)", "",
         sp({.id = 2, .name = "L", .ph = R"(<p:ph type="ctrTitle"/>)", .properties = xfrm(9, 9, 9, 9)}),
         Frame{9, 9, 9, 9}, true},
        {"nothing to inherit", R"(<p:ph type="ftr" idx="11"/>)", "", "", std::nullopt, false},
        {"a shape without placeholder inherits nothing", "", "", "", std::nullopt, false},
        {"an xfrm without ext is no frame", "", R"(<a:xfrm><a:off x="1" y="2"/></a:xfrm>)", "", std::nullopt, false},
        {"a missing off is 0, 0", "", R"(<a:xfrm><a:ext cx="5" cy="6"/></a:xfrm>)", "", Frame{0, 0, 5, 6}, false},
    };
    for (const Case& c : cases) {
        // The same master stands behind each case, so the case with a frame of its own also shows
        // that 5, 6, 7, 8 wins over the master's 50, 60, 70, 80.
        const Package package = deck_package({
            .slide_shapes = sp({.id = 2, .name = "S", .ph = c.slide_ph, .properties = c.slide_properties}),
            .layout_shapes = c.layout,
            .master_shapes = master,
        });
        const ShapeInfo info = first_shape_info(package);
        EXPECT_EQ(info.frame, c.frame) << c.label;
        EXPECT_EQ(info.frame_from_layout, c.from_layout) << c.label;
    }
}

// Sizes are looked for in the shape's own list style, the layout placeholder, the master's
// placeholder and last the master's text styles. On the master they follow just two families,
// title and body. A date thus takes its frame from the master's date but its size from the body:
// 20 pt here, not the date's own 12.
TEST(ShapeFacts, inherits_text_sizes_from_layout_master_placeholder_and_master_styles) {
    const std::string master_body =
        sp({.id = 3, .name = "MB", .ph = R"(<p:ph type="body" idx="1"/>)", .after = list_style(2000)});
    struct Case {
        const char* label;
        std::string slide_ph;
        std::string slide_body;
        std::string layout;
        std::string master;
        // In points, a hundredth of the sz in the markup: 1100 reads as 11.0. Empty when no source
        // applies.
        std::optional<double> size;
    };
    const std::vector<Case> cases = {
        {"the shape's own list style", R"(<p:ph type="body" idx="1"/>)", list_style(1100), "", master_body, 11.0},
        {"the layout placeholder with the same idx", R"(<p:ph type="body" idx="5"/>)", "",
         sp({.id = 2, .name = "L", .ph = R"(<p:ph type="pic" idx="5"/>)", .after = list_style(1400)}), master_body, 14.0},
        {"the master's body placeholder", R"(<p:ph type="body" idx="5"/>)", "", "", master_body, 20.0},
        {"a date takes the master's body size too", R"(<p:ph type="dt" idx="5"/>)", "", "",
         master_body + sp({.id = 4, .name = "MD", .ph = R"(<p:ph type="dt" idx="2"/>)", .after = list_style(1200)}),
         20.0},
        {"the master's body style", R"(<p:ph type="body" idx="5"/>)", "", "", "", 32.0},
        {"the master's title style", R"(<p:ph type="ctrTitle"/>)", "", "", master_body, 44.0},
        {"no size for a shape that is no placeholder", "", "", "", master_body, std::nullopt},
    };
    // Text styles of 44 and 32 pt are there in every case, so an 11, 14 or 20 shows that a nearer
    // source won. The shape without a placeholder gets no size although the styles are present.
    for (const Case& c : cases) {
        const Package package = deck_package({
            .slide_shapes = sp({.id = 2, .name = "S", .ph = c.slide_ph, .after = c.slide_body}),
            .layout_shapes = c.layout,
            .master_shapes = c.master,
            .master_text_styles = text_styles(4400, 3200),
        });
        EXPECT_EQ(first_shape_info(package).text_size, c.size) << c.label;
    }
}

TEST(ShapeFacts, reads_names_ids_rotation_paragraphs_and_group_children) {
    // Four paragraphs, of which two are kept: the one with text, and the one that has no text but
    // does have a bullet character. An empty a:p and a buChar without its char carry nothing to
    // show.
    const std::string body =
        R"(<p:txBody><a:bodyPr/><a:p><a:r><a:t>one</a:t></a:r></a:p><a:p/><a:p><a:pPr lvl="2"><a:buChar char="-"/></a:pPr></a:p>)"
        R"(<a:p><a:pPr><a:buChar/></a:pPr></a:p></p:txBody>)";
    // Three shapes count as children: the sp, the picture and the bare p:sp, which has no id. The
    // line break between them and the group's own property elements do not count.
    const std::string group =
        R"(<p:grpSp><p:nvGrpSpPr><p:cNvPr id="9" name="G" descr="a group"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>)" +
        sp({.id = 10, .name = "a"}) + "\n" + pic(11, "b") + "<p:sp/></p:grpSp>";
    // Tree indices: the rotated shape is 2, the group 3, the empty AlternateContent 4 and the last
    // shape 5. rot is in 60000ths of a degree, so -2700000 reads as -45 and 5400000 as 90.
    const SlideDoc slide = load_slide(sp({.id = 2, .name = "R", .properties = xfrm(0, 0, 1, 1, R"( rot="-2700000")"),
                                          .after = body}) +
                                      group + alternate("") +
                                      sp({.id = 5, .name = "Q", .properties = xfrm(0, 0, 1, 1, R"( rot="5400000")")}));
    // An empty package will do: without relationships there is no layout to follow, and these
    // facts come from the slide's own markup.
    const Package package;
    const ShapeInfo rotated = slide.info_at(package, 2);
    EXPECT_EQ(rotated.rotation, -45.0);
    ASSERT_EQ(rotated.paragraphs.size(), 2u) << "the empty paragraph and the one with an empty bullet are left out";
    EXPECT_EQ(rotated.paragraphs[0].text, "one");
    EXPECT_EQ(rotated.paragraphs[1].bullet, "-");
    EXPECT_EQ(rotated.paragraphs[1].level, 2u);

    const ShapeInfo grouped = slide.info_at(package, 3);
    EXPECT_EQ(grouped.kind, "group");
    EXPECT_EQ(grouped.children, 3u);
    EXPECT_EQ(grouped.shape_id, 9u);
    EXPECT_EQ(grouped.name, "G");
    EXPECT_EQ(grouped.description, "a group");

    // A wrapper without a shape inside still gets an entry, with id 0 standing for no id and
    // without a frame, so that indices and shapes stay in step.
    const ShapeInfo wrapped = slide.info_at(package, 4);
    EXPECT_EQ(wrapped.kind, "other");
    EXPECT_EQ(wrapped.shape_id, 0u);
    EXPECT_EQ(wrapped.frame, std::nullopt);

    EXPECT_EQ(slide.info_at(package, 5).rotation, 90.0);
}

TEST(ShapeFacts, reads_placeholders_of_a_corpus_deck_through_its_layouts_and_master) {
    HUB_NEED("corpus/pptx");
    Package package = corpus_deck("pypptx-default.pptx");
    // The deck has layouts but no slide: one is added on each of two layouts,
    // with placeholders as a new slide has them, without frames of their own.
    const std::string placeholders = sp({.id = 2, .name = "T", .ph = R"(<p:ph type="title"/>)"}) +
                                     sp({.id = 3, .name = "C", .ph = R"(<p:ph idx="1"/>)"}) +
                                     sp({.id = 4, .name = "D", .ph = R"(<p:ph type="dt" sz="half" idx="10"/>)"}) +
                                     sp({.id = 5, .name = "F", .ph = R"(<p:ph type="ftr" sz="quarter" idx="11"/>)"}) +
                                     sp({.id = 6, .name = "N", .ph = R"(<p:ph type="sldNum" sz="quarter" idx="12"/>)"});
    const std::string title_slide = sp({.id = 2, .name = "T", .ph = R"(<p:ph type="ctrTitle"/>)"}) +
                                    sp({.id = 3, .name = "S", .ph = R"(<p:ph type="subTitle" idx="1"/>)"});
    package.set_part("ppt/slides/slide1.xml", slide(placeholders));
    package.set_part("ppt/slides/_rels/slide1.xml.rels", rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout2.xml"}}));
    package.set_part("ppt/slides/slide2.xml", slide(title_slide));
    package.set_part("ppt/slides/_rels/slide2.xml.rels", rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"}}));

    // The index is the place of the placeholder in the strings above, counted from 2. Frames are
    // in EMU: the content of slide 1 starts at 457200, half an inch, and is 8229600 wide, which
    // leaves the same half inch on the right of a slide 9144000 wide.
    struct Case {
        const char* part;
        std::size_t index;
        Frame frame;
        double size;
    };
    const std::vector<Case> cases = {
        // The layout's title and content have no frame: the master's title and body.
        {"ppt/slides/slide1.xml", 2, {457200, 274638, 8229600, 1143000}, 44},
        {"ppt/slides/slide1.xml", 3, {457200, 1600200, 8229600, 4525963}, 32},
        // Date, footer and number: the layout's have no frame, the master's of the same type do.
        {"ppt/slides/slide1.xml", 4, {457200, 6356350, 2133600, 365125}, 32},
        {"ppt/slides/slide1.xml", 5, {3124200, 6356350, 2895600, 365125}, 32},
        {"ppt/slides/slide1.xml", 6, {6553200, 6356350, 2133600, 365125}, 32},
        // The title slide's layout places its own title and subtitle.
        {"ppt/slides/slide2.xml", 2, {685800, 2130425, 7772400, 1470025}, 44},
        {"ppt/slides/slide2.xml", 3, {1371600, 3886200, 6400800, 1752600}, 32},
    };
    // The added slides are not entered in the presentation part. That does not matter here, since
    // SlideDoc loads a part by its name and inheritance runs from the slide's own relationships
    // upwards.
    for (const Case& c : cases) {
        const auto slide_doc = SlideDoc::load(package, c.part);
        ASSERT_TRUE(slide_doc.ok()) << slide_doc.error();
        const ShapeInfo info = slide_doc->info_at(package, c.index);
        EXPECT_EQ(info.frame, c.frame) << c.part << " " << info.name;
        EXPECT_TRUE(info.frame_from_layout) << c.part << " " << info.name;
        EXPECT_EQ(info.text_size, c.size) << c.part << " " << info.name;
    }
}

}  // namespace shapes_test

namespace shapes_test {

// Covers the path from an edit's JSON to a tree index. A number under "shape" or "shape_id" is an
// id, and so is a string that reads as a number, even with blanks and a plus sign: " +7 " finds id
// 7. Other text is a name first and a placeholder word second, so "TITLE" reaches the ctrTitle
// placeholder named "Heading".
TEST(ShapeTree, locates_what_an_op_selector_names) {
    const SlideDoc slide = load_slide(sp({.id = 7, .name = "Seven"}) +
                                      sp({.id = 8, .name = "Heading", .ph = R"(<p:ph type="ctrTitle"/>)"}));
    struct Case {
        // The inner braces hold one key and value pair, which the JSON type reads as an object:
        // {"shape": 7}, not an array.
        core::Json op;
        std::size_t index;
    };
    const std::vector<Case> cases = {
        {{{"shape", 7}}, 2},
        {{{"shape", " +7 "}}, 2},
        {{{"shape_id", 8}}, 3},
        {{{"shape", "seven"}}, 2},
        {{{"shape", "TITLE"}}, 3},
    };
    for (const Case& c : cases) {
        const auto selector = slide_ops::Selector::from(c.op);
        ASSERT_TRUE(selector.ok()) << c.op.dump() << ": " << selector.error();
        const auto found = slide.locate(*selector);
        ASSERT_TRUE(found.ok()) << c.op.dump() << ": " << found.error();
        EXPECT_EQ(*found, c.index) << c.op.dump();
    }
    // The word "subtitle" stands for the subtitle placeholder alone and does not fall back to a
    // centred title, so this slide has no match for it.
    EXPECT_EQ(slide.locate(*slide_ops::Selector::from({{"shape", "subtitle"}})).error(),
              "this slide has no top-level shape with name \"subtitle\"; inspect_presentation lists them.");
}

TEST(ShapeJson, shows_each_member_under_its_condition_in_key_order) {
    struct Case {
        const char* label;
        ShapeInfo info;
        std::string json;
    };
    // The arguments in the order of ParagraphInfo: text, size in points, level and bullet.
    const auto paragraph = [](std::string text, std::optional<double> size, std::uint32_t level,
                              std::optional<std::string> bullet) {
        return pptx::text::ParagraphInfo{std::move(text), size, level, std::move(bullet)};
    };
    // Starts from a default ShapeInfo, so a case sets just the members it is about and the
    // expected JSON shows which of the others are left out.
    const auto shape = [](auto&& fill) {
        ShapeInfo info;
        fill(info);
        return info;
    };
    // Frames turn from EMU into pixels by dividing by 9525 and rounding to a tenth: 914400 gives
    // 96.0, 4763 gives 0.5, 11906 gives 1.2 and 14288 gives 1.5.
    const std::vector<Case> cases = {
        {"the least a shape shows", shape([](ShapeInfo& s) { s.kind = "other"; }),
         R"({"kind":"other","name":"","shape_id":0})"},
        {"a placeholder with an inherited frame and size", shape([&](ShapeInfo& s) {
             s.shape_id = 3;
             s.name = "Title 2";
             s.kind = "placeholder";
             s.frame = Frame{914400, 4763, 11906, 14288};
             s.frame_from_layout = true;
             // The shape's size fills in for a paragraph that has none: "Hello" shows 44.0, while
             // "small" keeps its own 10.5. Level 0 and an absent bullet are left out.
             s.text_size = 44;
             s.paragraphs = {paragraph("Hello", std::nullopt, 0, std::nullopt), paragraph("small", 10.5, 2, "\u2022")};
             // A placeholder without an idx shows it as null instead of dropping the key, unlike
             // the optional members of the shape itself.
             s.placeholder = pptx::shapes::Placeholder{"title", std::nullopt};
         }),
         R"({"frame_from_layout":true,"frame_px":{"height":1.5,"width":1.2,"x":96.0,"y":0.5},"kind":"placeholder",)"
         R"("name":"Title 2","paragraphs":[{"size_pt":44.0,"text":"Hello"},{"bullet":"•","level":2,"size_pt":10.5,)"
         R"("text":"small"}],"placeholder":{"idx":null,"type":"title"},"shape_id":3})"},
        {"a rotated shape with a geometry and a description", shape([&](ShapeInfo& s) {
             s.shape_id = 4;
             s.name = "Arrow";
             s.kind = "shape";
             s.geometry = "rightArrow";
             // A shape may lie partly off the slide, so a negative offset keeps its sign: -9525
             // gives -1.0.
             s.frame = Frame{-9525, 0, 95250, 9525};
             // With no size on the paragraph or on the shape, size_pt is left out altogether.
             s.paragraphs = {paragraph("no size anywhere", std::nullopt, 0, std::nullopt)};
             s.description = "points right";
             s.rotation = -45;
         }),
         R"({"description":"points right","frame_px":{"height":1.0,"width":10.0,"x":-1.0,"y":0.0},"geometry":"rightArrow",)"
         R"("kind":"shape","name":"Arrow","paragraphs":[{"text":"no size anywhere"}],"rotation":-45.0,"shape_id":4})"},
        {"a group counts its children, a placeholder its idx", shape([](ShapeInfo& s) {
             s.shape_id = 9;
             s.name = "G";
             // The kind decides whether children is shown: a group has it even at 0, and the other
             // kinds here do not.
             s.kind = "group";
             s.placeholder = pptx::shapes::Placeholder{"body", 13};
         }),
         R"({"children":0,"kind":"group","name":"G","placeholder":{"idx":13,"type":"body"},"shape_id":9})"},
    };
    // Compares the dumped text, so key order and number format count too: 44 has to appear as
    // 44.0.
    for (const Case& c : cases) EXPECT_EQ(c.info.to_json().dump(), c.json) << c.label;
}

TEST(ShapeJson, lists_a_slides_shapes_in_order_with_chart_pictures_marked) {
    const SlideDoc slide = load_slide(sp({.id = 2, .name = "Title"}) + pic(3, "Plotwright Chart 2") + pic(4, "Photo"));
    // Marks are keyed by slide id and shape id together, because shape ids are unique within one
    // slide only. The second entry has the same shape id as "Photo" but belongs to slide 257, so
    // on slide 256 "Photo" must stay a plain picture.
    const pptx::shapes::ChartMarks charts = {
        {{256, 3}, core::Json{{"chart_ref", "pptx-file:ab/256/3"}, {"title", "Sales"}}},
        {{257, 4}, core::Json{{"title", "another slide's"}}},
    };
    // The marked picture gets the mark's JSON under "chart" and another kind; its name, id and
    // frame stay. "Title" has no xfrm and so no frame_px.
    const core::Json list = pptx::shapes::shape_list(pptx_file::Package(), slide, 256, charts);
    EXPECT_EQ(list.dump(),
              R"([{"kind":"shape","name":"Title","shape_id":2},)"
              R"({"chart":{"chart_ref":"pptx-file:ab/256/3","title":"Sales"},"frame_px":{"height":0.0,"width":0.0,"x":0.0,"y":0.0},)"
              R"("kind":"plotwright_chart","name":"Plotwright Chart 2","shape_id":3},)"
              R"({"frame_px":{"height":0.0,"width":0.0,"x":0.0,"y":0.0},"kind":"picture","name":"Photo","shape_id":4}])");
    // A slide without shapes gives an empty array, not null, and the tree's own nvGrpSpPr and
    // grpSpPr do not turn up as entries.
    EXPECT_EQ(pptx::shapes::shape_list(pptx_file::Package(), load_slide(""), 256, charts), core::Json::array());
}

}  // namespace shapes_test
