/*
 * Builds a PowerPoint presentation of the install guide from fixed text, as a package of XML
 * parts. The slide texts live in guide_slides; small functions format the parts as strings, and
 * install_guide_deck names them, adds the relationship files that link them and returns the packed
 * bytes. Parts refer to one another by relationship ids such as rId1, so an id written in a part's
 * XML has to match the one in its relationship file. The look is inherited: slides take positions
 * and text styles from the layout and master, and colours and fonts from the theme.
 */
#include "guide_deck/deck.h"

#include "core/text.h"
#include "pptx_file/package.h"

#include <fmt/format.h>

namespace guide_deck {
namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Root elements of the presentation parts splice this in; the fragments built below use the a:, r:
// and p: prefixes without declaring them, so they are valid XML only inside such a root.
constexpr std::string_view kNamespaces =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
constexpr std::string_view kRelationshipTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kPresentationMl = "application/vnd.openxmlformats-officedocument.presentationml.";

// 16:9, 13.333 by 7.5 inches.
constexpr long kSlideWidth = 12192000;
// Lengths are in EMU, 914400 to the inch: 6858000 / 914400 = 7.5.
constexpr long kSlideHeight = 6858000;
// Master ids start above 2^31; a layout's id follows its master's.
constexpr unsigned long kMasterId = 2147483648UL;
constexpr unsigned long kLayoutId = 2147483649UL;
// The format allows slide ids from 256 up; presentation counts on from here.
constexpr unsigned kFirstSlideId = 256;

// The ampersand goes first; done last, it would turn the &lt; made from a less-than sign into
// &amp;lt;. Quotes stay as they are, so the result fits element text but not an attribute value.
std::string escaped(std::string_view text) {
    return core::replace_all(core::replace_all(core::replace_all(text, "&", "&amp;"), "<", "&lt;"), ">", "&gt;");
}

// One link from a part to another. The id needs to be unique only within its own relationship
// file, and the target is resolved against the folder of the part that owns the file.
struct Relationship {
    std::string id;
    std::string type;  // full type URI
    std::string target;
};

std::string relationships(const std::vector<Relationship>& rels) {
    std::string xml = fmt::format("{}<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">",
                                  kDeclaration);
    for (const auto& rel : rels) {
        xml += fmt::format("<Relationship Id=\"{}\" Type=\"{}\" Target=\"{}\"/>", rel.id, rel.type, rel.target);
    }
    return xml + "</Relationships>";
}

// Shortens links whose type lies under the common office URI: "slide" becomes that prefix plus
// "slide". The core-properties type has another base and is written out in full where it is used.
Relationship office(std::string id, std::string_view type, std::string target) {
    return {std::move(id), fmt::format("{}{}", kRelationshipTypes, type), std::move(target)};
}

std::string slide_part(std::size_t number) { return fmt::format("ppt/slides/slide{}.xml", number); }

// Parts ending in .rels are typed by the first default; the other parts get an override, as the
// plain XML default does not say what a part is. A part added to install_guide_deck needs a line
// here too.
std::string content_types(std::size_t slides) {
    std::string xml = fmt::format(
        "{}<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>",
        kDeclaration);
    const auto over = [&xml](std::string_view part, std::string_view type) {
        xml += fmt::format("<Override PartName=\"/{}\" ContentType=\"{}\"/>", part, type);
    };
    over("ppt/presentation.xml", fmt::format("{}presentation.main+xml", kPresentationMl));
    over("ppt/slideMasters/slideMaster1.xml", fmt::format("{}slideMaster+xml", kPresentationMl));
    over("ppt/slideLayouts/slideLayout1.xml", fmt::format("{}slideLayout+xml", kPresentationMl));
    for (std::size_t n = 1; n <= slides; ++n) over(slide_part(n), fmt::format("{}slide+xml", kPresentationMl));
    over("ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
    over("ppt/presProps.xml", fmt::format("{}presProps+xml", kPresentationMl));
    over("ppt/viewProps.xml", fmt::format("{}viewProps+xml", kPresentationMl));
    over("ppt/tableStyles.xml", fmt::format("{}tableStyles+xml", kPresentationMl));
    over("docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
    over("docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml");
    return xml + "</Types>";
}

// No dates: the deck must come out the same whenever it is made.
std::string core_properties() {
    // front() needs guide_slides to hold at least one slide; the first slide's title doubles as
    // the document title.
    return fmt::format(
        "{}<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<dc:title>{}</dc:title><dc:creator>Quenda</dc:creator></cp:coreProperties>",
        kDeclaration, escaped(guide_slides().front().title));
}

std::string app_properties(std::size_t slides) {
    return fmt::format(
        "{}<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
        "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
        "<Application>Quenda Hub</Application><Slides>{}</Slides></Properties>",
        kDeclaration, slides);
}

std::string presentation(std::size_t slides) {
    std::string ids;
    for (std::size_t n = 1; n <= slides; ++n) {
        // Slide 1 gets id 256 and rId3, since rId1 and rId2 belong to the master and the theme.
        // presentation_relationships uses the same n + 2, and the two must change together.
        ids += fmt::format("<p:sldId id=\"{}\" r:id=\"rId{}\"/>", kFirstSlideId + n - 1, n + 2);
    }
    return fmt::format(
        "{}<p:presentation {} saveSubsetFonts=\"1\">"
        "<p:sldMasterIdLst><p:sldMasterId id=\"{}\" r:id=\"rId1\"/></p:sldMasterIdLst>"
        "<p:sldIdLst>{}</p:sldIdLst>"
        "<p:sldSz cx=\"{}\" cy=\"{}\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
        "</p:presentation>",
        kDeclaration, kNamespaces, kMasterId, ids, kSlideWidth, kSlideHeight);
}

std::string presentation_relationships(std::size_t slides) {
    std::vector<Relationship> rels{
        office("rId1", "slideMaster", "slideMasters/slideMaster1.xml"),
        office("rId2", "theme", "theme/theme1.xml"),
    };
    for (std::size_t n = 1; n <= slides; ++n) {
        // The target is relative to the ppt folder, which is why slide_part, with its "ppt/"
        // prefix, is not used.
        rels.push_back(office(fmt::format("rId{}", n + 2), "slide", fmt::format("slides/slide{}.xml", n)));
    }
    // These follow the last slide: with five slides, rId3 to rId7 are slides and the three parts
    // take rId8, rId9 and rId10.
    rels.push_back(office(fmt::format("rId{}", slides + 3), "presProps", "presProps.xml"));
    rels.push_back(office(fmt::format("rId{}", slides + 4), "viewProps", "viewProps.xml"));
    rels.push_back(office(fmt::format("rId{}", slides + 5), "tableStyles", "tableStyles.xml"));
    return relationships(rels);
}

constexpr std::string_view kGroupProperties =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>"
    "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";

// A placeholder shape: `placeholder` is the ph element's attributes,
// `frame` its spPr contents (empty: inherited), `paragraphs` its text.
std::string placeholder_shape(int id, std::string_view name, std::string_view placeholder, std::string_view frame,
                              std::string_view body_properties, std::string_view paragraphs) {
    // `body_properties` lands straight after the element name, so a non-empty value must begin
    // with a blank, as the master's anchor does. Everything is inserted as given: text in
    // `paragraphs` has to be escaped already.
    return fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr>"
        "<p:nvPr><p:ph {}/></p:nvPr></p:nvSpPr><p:spPr>{}</p:spPr>"
        "<p:txBody><a:bodyPr{}/><a:lstStyle/>{}</p:txBody></p:sp>",
        id, name, placeholder, frame, body_properties, paragraphs);
}

std::string frame(long x, long y, long cx, long cy) {
    return fmt::format("<a:xfrm><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm>"
                       "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>",
                       x, y, cx, cy);
}

constexpr std::string_view kEmptyParagraph = "<a:p><a:endParaRPr lang=\"en-US\"/></a:p>";
// A slide's shape inherits from the layout shape with the matching placeholder attributes, so
// slide and slide_layout share these constants instead of spelling them out.
constexpr std::string_view kTitlePlaceholder = "type=\"title\"";
constexpr std::string_view kBodyPlaceholder = "idx=\"1\"";

// The names point at the theme's fonts instead of a typeface: "mj" gives +mj-lt for the major
// font, "mn" gives +mn-lt for the minor one. Changing a font in theme therefore reaches the text
// of the slides.
std::string font_refs(std::string_view kind) {
    return fmt::format("<a:latin typeface=\"+{0}-lt\"/><a:ea typeface=\"+{0}-ea\"/><a:cs typeface=\"+{0}-cs\"/>", kind);
}

std::string slide_master() {
    // The only shapes with a frame of their own. Both are 10515600 wide from 838200, leaving
    // 12192000 - 838200 - 10515600 = 838200 free on the right as on the left; the title ends at
    // 365125 + 1325563 = 1690688, above the body's top at 1981200.
    const std::string title = placeholder_shape(2, "Title Placeholder 1", kTitlePlaceholder,
                                                frame(838200, 365125, 10515600, 1325563), " anchor=\"b\"", kEmptyParagraph);
    const std::string body = placeholder_shape(3, "Text Placeholder 2", fmt::format("type=\"body\" {}", kBodyPlaceholder),
                                               frame(838200, 1981200, 10515600, 4195763), "", kEmptyParagraph);
    // Font sizes are in hundredths of a point, so titles are 40 pt and body text 24 pt. The rId1
    // of the layout entry is resolved through the master's own relationship file, not the
    // presentation's.
    return fmt::format(
        "{}<p:sldMaster {}>"
        "<p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg>"
        "<p:spTree>{}{}{}</p:spTree></p:cSld>"
        "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
        "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
        "folHlink=\"folHlink\"/>"
        "<p:sldLayoutIdLst><p:sldLayoutId id=\"{}\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
        "<p:txStyles>"
        "<p:titleStyle><a:lvl1pPr algn=\"l\"><a:lnSpc><a:spcPct val=\"90000\"/></a:lnSpc>"
        "<a:defRPr lang=\"en-US\" sz=\"4000\" b=\"1\"><a:solidFill><a:schemeClr val=\"tx2\"/></a:solidFill>{}</a:defRPr>"
        "</a:lvl1pPr></p:titleStyle>"
        "<p:bodyStyle><a:lvl1pPr marL=\"0\" indent=\"0\" algn=\"l\"><a:spcBef><a:spcPts val=\"1400\"/></a:spcBef>"
        "<a:buNone/><a:defRPr lang=\"en-US\" sz=\"2400\"><a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill>{}"
        "</a:defRPr></a:lvl1pPr></p:bodyStyle>"
        "<p:otherStyle><a:defPPr><a:defRPr lang=\"en-US\"/></a:defPPr></p:otherStyle>"
        "</p:txStyles></p:sldMaster>",
        kDeclaration, kNamespaces, kGroupProperties, title, body, kLayoutId, font_refs("mj"), font_refs("mn"));
}

std::string slide_layout() {
    const std::string title = placeholder_shape(2, "Title 1", kTitlePlaceholder, "", "", kEmptyParagraph);
    const std::string body = placeholder_shape(3, "Text Placeholder 2", kBodyPlaceholder, "", "", kEmptyParagraph);
    return fmt::format(
        "{}<p:sldLayout {} type=\"obj\" preserve=\"1\"><p:cSld name=\"Title and Content\">"
        "<p:spTree>{}{}{}</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>",
        kDeclaration, kNamespaces, kGroupProperties, title, body);
}

std::string run_paragraph(std::string_view text) {
    return fmt::format("<a:p><a:r><a:rPr lang=\"en-US\"/><a:t>{}</a:t></a:r></a:p>", escaped(text));
}

std::string slide(const GuideSlide& content) {
    std::string lines;
    // Each line becomes its own paragraph. A slide needs at least one line, or its text body would
    // hold no paragraph, which the schema does not allow.
    for (const auto line : content.lines) lines += run_paragraph(line);
    const std::string title = placeholder_shape(2, "Title 1", kTitlePlaceholder, "", "", run_paragraph(content.title));
    const std::string body = placeholder_shape(3, "Text 2", kBodyPlaceholder, "", "", lines);
    return fmt::format(
        "{}<p:sld {}><p:cSld><p:spTree>{}{}{}</p:spTree></p:cSld>"
        "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>",
        kDeclaration, kNamespaces, kGroupProperties, title, body);
}

std::string scheme_colour(std::string_view name, std::string_view rgb) {
    return fmt::format("<a:{0}><a:srgbClr val=\"{1}\"/></a:{0}>", name, rgb);
}

// The theme's style lists require at least three entries each, so one entry is repeated to fill
// them.
std::string three(std::string_view element) { return fmt::format("{0}{0}{0}", element); }

std::string theme() {
    std::string colours;
    // The schema fixes this order of the twelve slots; the master's colour map refers to them by
    // name.
    for (const auto& [name, rgb] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"dk1", "1F2933"}, {"lt1", "FFFFFF"}, {"dk2", "243B53"}, {"lt2", "F0F4F8"},
             {"accent1", "2F6FDE"}, {"accent2", "E8833A"}, {"accent3", "3BA776"}, {"accent4", "C44D58"},
             {"accent5", "8E6CC9"}, {"accent6", "2AA4B8"}, {"hlink", "2F6FDE"}, {"folHlink", "8E6CC9"}}) {
        colours += scheme_colour(name, rgb);
    }
    const auto font = [](std::string_view kind) {
        return fmt::format("<a:{0}><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:{0}>", kind);
    };
    // phClr stands for the colour chosen by the shape that uses the style, so the theme fixes no
    // colour here.
    const std::string solid = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    // Widths are in EMU, 12700 to the point: 6350, 12700 and 19050 are 0.5, 1 and 1.5 pt.
    const auto line = [&solid](int width) { return fmt::format("<a:ln w=\"{}\">{}</a:ln>", width, solid); };
    return fmt::format(
        "{}<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Install guide\">"
        "<a:themeElements><a:clrScheme name=\"Install guide\">{}</a:clrScheme>"
        "<a:fontScheme name=\"Install guide\">{}{}</a:fontScheme>"
        "<a:fmtScheme name=\"Install guide\">"
        "<a:fillStyleLst>{}</a:fillStyleLst><a:lnStyleLst>{}{}{}</a:lnStyleLst>"
        "<a:effectStyleLst>{}</a:effectStyleLst><a:bgFillStyleLst>{}</a:bgFillStyleLst>"
        "</a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>",
        kDeclaration, colours, font("majorFont"), font("minorFont"), three(solid), line(6350), line(12700), line(19050),
        three("<a:effectStyle><a:effectLst/></a:effectStyle>"), three(solid));
}

}  // namespace

// Built on the first call and kept for the rest of the program, so the reference stays valid. The
// number of entries drives content types, slide ids and relationships, so a new slide takes only
// an entry here.
const std::vector<GuideSlide>& guide_slides() {
    static const std::vector<GuideSlide> slides{
        {"Install the Plotwright add-in for PowerPoint",
         {"With the add-in, charts made in Hub go straight onto your slides,",
          "and agents can work on the presentation you have open.",
          "Adding it takes a minute; these slides show the way."}},
        {"1. Find the add-in",
         {"In PowerPoint, choose Home, then Add-ins.",
          "(In older versions: Insert, then Get Add-ins.)",
          "Search for Plotwright and choose Add."}},
        {"2. Open it beside your slides",
         {"Choose Plotwright on the Home tab: its pane opens on the right.",
          "Keep Hub running. The pane tells you when it has found Hub."}},
        {"3. Put a chart on a slide",
         {"Make or open a chart in Hub and send it to PowerPoint.",
          "It lands on the current slide as a picture that keeps its chart data,",
          "so you can open it in Hub again and change it later."}},
        {"If the add-in does not show up",
         {"Quit PowerPoint completely and open it again.",
          "If your organisation manages add-ins, ask your administrator to deploy Plotwright.",
          "Check that Hub is running: its icon is in the menu bar."}},
    };
    return slides;
}

core::Result<std::string> install_guide_deck() {
    const auto& slides = guide_slides();
    pptx_file::Package deck;
    deck.set_part("[Content_Types].xml", content_types(slides.size()));
    // The package's entry point: a reader starts here and finds the presentation and the two
    // property parts. Targets are relative to the package root.
    deck.set_part("_rels/.rels", relationships({
                                     office("rId1", "officeDocument", "ppt/presentation.xml"),
                                     {"rId2", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                                              "core-properties",
                                      "docProps/core.xml"},
                                     office("rId3", "extended-properties", "docProps/app.xml"),
                                 }));
    deck.set_part("docProps/core.xml", core_properties());
    deck.set_part("docProps/app.xml", app_properties(slides.size()));
    deck.set_part("ppt/presentation.xml", presentation(slides.size()));
    deck.set_part("ppt/_rels/presentation.xml.rels", presentation_relationships(slides.size()));
    deck.set_part("ppt/slideMasters/slideMaster1.xml", slide_master());
    // rId1 is the id slide_master writes for its layout. Targets are relative to ppt/slideMasters,
    // hence the "..".
    deck.set_part("ppt/slideMasters/_rels/slideMaster1.xml.rels",
                  relationships({office("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"),
                                 office("rId2", "theme", "../theme/theme1.xml")}));
    deck.set_part("ppt/slideLayouts/slideLayout1.xml", slide_layout());
    deck.set_part("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                  relationships({office("rId1", "slideMaster", "../slideMasters/slideMaster1.xml")}));
    deck.set_part("ppt/theme/theme1.xml", theme());
    // Part numbers start at 1 and vector indexes at 0, so slide1.xml holds slides[0]. Each slide
    // links only to the layout and reaches master and theme through it.
    for (std::size_t n = 1; n <= slides.size(); ++n) {
        deck.set_part(slide_part(n), slide(slides[n - 1]));
        deck.set_part(fmt::format("ppt/slides/_rels/slide{}.xml.rels", n),
                      relationships({office("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml")}));
    }
    deck.set_part("ppt/presProps.xml", fmt::format("{}<p:presentationPr {}/>", kDeclaration, kNamespaces));
    deck.set_part("ppt/viewProps.xml", fmt::format("{}<p:viewPr {}/>", kDeclaration, kNamespaces));
    // The doubled braces are fmt's escape for single ones, so the attribute comes out as one
    // braced id. The list itself holds no styles.
    deck.set_part("ppt/tableStyles.xml",
                  fmt::format("{}<a:tblStyleLst xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                              "def=\"{{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}}\"/>",
                              kDeclaration));
    return deck.to_bytes();
}

}  // namespace guide_deck
