/*
 * Builds the bytes of a one-slide PowerPoint package from XML texts held as constants. The texts
 * are written with shorthand tokens between at signs, and kBlankParts pairs each with its path in
 * the ZIP. On the first request packed_blank spells out the tokens, adds the parts to a Package
 * and keeps the packed result in a static string; later requests copy that string. The parts refer
 * to one another by path, relationship id and content type, so renaming or adding one touches
 * several constants.
 */
#include "slide_templates/blank_deck.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "core/text.h"
#include "pptx_file/package.h"

namespace slide_templates {
namespace {

struct DeckPart {
    // Path inside the package without a leading slash, such as ppt/slides/slide1.xml;
    // kContentTypes names the same part as /ppt/slides/slide1.xml.
    std::string_view name;
    // The XML with its tokens still in place; it has to go through spelt_out before it is packed.
    std::string_view text;
};

// The two Default entries go by extension, which is enough for the .rels parts. An .xml part
// without an Override would count as plain application/xml, and a reader would not recognise it as
// a slide or a theme. With its token spelt out, the slide's type becomes
// application/vnd.openxmlformats-officedocument.presentationml.slide+xml.
constexpr std::string_view kContentTypes =
    R"(@DECL@<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/ppt/presentation.xml" ContentType="@PML@.presentation.main+xml"/>
<Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="@PML@.slideMaster+xml"/>
<Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="@PML@.slideLayout+xml"/>
<Override PartName="/ppt/slides/slide1.xml" ContentType="@PML@.slide+xml"/>
<Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>
<Override PartName="/ppt/presProps.xml" ContentType="@PML@.presProps+xml"/>
<Override PartName="/ppt/viewProps.xml" ContentType="@PML@.viewProps+xml"/>
<Override PartName="/ppt/tableStyles.xml" ContentType="@PML@.tableStyles+xml"/>
<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>
<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>
</Types>)";

// A reader starts at this part and follows the officeDocument relationship to the presentation.
// Targets here are relative to the package root.
constexpr std::string_view kPackageRels =
    R"(@DECL@@RELS@
<Relationship Id="rId1" Type="@OR@/officeDocument" Target="ppt/presentation.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>
<Relationship Id="rId3" Type="@OR@/extended-properties" Target="docProps/app.xml"/>
</Relationships>)";

// Holds an empty title and no author or creation time, so nothing in it depends on when the deck
// is made.
constexpr std::string_view kCoreProps =
    R"(@DECL@<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<dc:title></dc:title>
</cp:coreProperties>)";

// The slide count is written by hand and has to match the single entry in kPresentation's
// sldIdLst.
constexpr std::string_view kAppProps =
    R"(@DECL@<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">
<Application>Hub</Application>
<Slides>1</Slides>
<PresentationFormat>Widescreen</PresentationFormat>
</Properties>)";

// The r:id values are looked up in kPresentationRels, so rId1 must stay the master and rId2 the
// slide. The format wants slide ids from 256 up, and master and layout ids from 2147483648 up and
// distinct from each other, which is why kMaster gives its layout 2147483649. Sizes are in EMU,
// 914400 to the inch: 12192000 by 6858000 is 13.333 by 7.5 inches, or 16:9.
constexpr std::string_view kPresentation =
    R"(@DECL@<p:presentation@NS@ saveSubsetFonts="1">
<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>
<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>
<p:sldSz cx="12192000" cy="6858000"/>
<p:notesSz cx="6858000" cy="9144000"/>
<p:defaultTextStyle>
<a:defPPr><a:defRPr lang="en-US"/></a:defPPr>
<a:lvl1pPr marL="0" algn="l" defTabSz="914400" rtl="0" eaLnBrk="1" latinLnBrk="0" hangingPunct="1"><a:defRPr sz="1800" kern="1200"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mn-lt"/><a:ea typeface="+mn-ea"/><a:cs typeface="+mn-cs"/></a:defRPr></a:lvl1pPr>
</p:defaultTextStyle>
</p:presentation>)";

// Targets are relative to ppt/, the folder of presentation.xml. The first two ids are used in
// kPresentation's text; the others are found by their relationship type.
constexpr std::string_view kPresentationRels =
    R"(@DECL@@RELS@
<Relationship Id="rId1" Type="@OR@/slideMaster" Target="slideMasters/slideMaster1.xml"/>
<Relationship Id="rId2" Type="@OR@/slide" Target="slides/slide1.xml"/>
<Relationship Id="rId3" Type="@OR@/presProps" Target="presProps.xml"/>
<Relationship Id="rId4" Type="@OR@/viewProps" Target="viewProps.xml"/>
<Relationship Id="rId5" Type="@OR@/theme" Target="theme/theme1.xml"/>
<Relationship Id="rId6" Type="@OR@/tableStyles" Target="tableStyles.xml"/>
</Relationships>)";

// An empty element, present so that rId3 in kPresentationRels and the Override in kContentTypes
// have a part to point at.
constexpr std::string_view kPresProps = R"(@DECL@<p:presentationPr@NS@/>)";

// The pane sizes are in thousandths of a percent, so 15620 is 15.62%. The grid spacing is in EMU,
// 76200 being a twelfth of an inch.
constexpr std::string_view kViewProps =
    R"(@DECL@<p:viewPr@NS@>
<p:normalViewPr><p:restoredLeft sz="15620"/><p:restoredTop sz="94660"/></p:normalViewPr>
<p:gridSpacing cx="76200" cy="76200"/>
</p:viewPr>)";

// Defines no style itself; def only gives the id of the default table style.
constexpr std::string_view kTableStyles =
    R"(@DECL@<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" def="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"/>)";

// Sets the colours and text styles that the layout and slide inherit, and has no placeholders.
// clrMap turns the names used in text into theme slots: tx1 becomes dk1, 000000 in kTheme, and bg1
// becomes lt1, FFFFFF, so default text is black on white. Font sizes are hundredths of a point, so
// 4400 is 44 pt. The body's indent of -228600 cancels its marL on the first line, which hangs the
// bullet a quarter inch left of the text.
constexpr std::string_view kMaster =
    R"(@DECL@<p:sldMaster@NS@>
<p:cSld>
<p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg>
@TREE@
</p:cSld>
<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>
<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>
<p:txStyles>
<p:titleStyle><a:lvl1pPr algn="l" defTabSz="914400" rtl="0" eaLnBrk="1" latinLnBrk="0" hangingPunct="1"><a:lnSpc><a:spcPct val="90000"/></a:lnSpc><a:spcBef><a:spcPct val="0"/></a:spcBef><a:buNone/><a:defRPr sz="4400" kern="1200"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mj-lt"/><a:ea typeface="+mj-ea"/><a:cs typeface="+mj-cs"/></a:defRPr></a:lvl1pPr></p:titleStyle>
<p:bodyStyle><a:lvl1pPr marL="228600" indent="-228600" algn="l" defTabSz="914400" rtl="0" eaLnBrk="1" latinLnBrk="0" hangingPunct="1"><a:lnSpc><a:spcPct val="90000"/></a:lnSpc><a:spcBef><a:spcPts val="1000"/></a:spcBef><a:buFont typeface="Arial"/><a:buChar char="&#8226;"/><a:defRPr sz="2800" kern="1200"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mn-lt"/><a:ea typeface="+mn-ea"/><a:cs typeface="+mn-cs"/></a:defRPr></a:lvl1pPr></p:bodyStyle>
<p:otherStyle><a:defPPr><a:defRPr lang="en-US"/></a:defPPr><a:lvl1pPr marL="0" algn="l" defTabSz="914400" rtl="0" eaLnBrk="1" latinLnBrk="0" hangingPunct="1"><a:defRPr sz="1800" kern="1200"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mn-lt"/><a:ea typeface="+mn-ea"/><a:cs typeface="+mn-cs"/></a:defRPr></a:lvl1pPr></p:otherStyle>
</p:txStyles>
</p:sldMaster>)";

// Targets climb out of ppt/slideMasters/ first. rId1 must stay the layout, since sldLayoutIdLst in
// kMaster refers to it.
constexpr std::string_view kMasterRels =
    R"(@DECL@@RELS@
<Relationship Id="rId1" Type="@OR@/slideLayout" Target="../slideLayouts/slideLayout1.xml"/>
<Relationship Id="rId2" Type="@OR@/theme" Target="../theme/theme1.xml"/>
</Relationships>)";

// The schema wants the colour map override after cSld, so the @FOLLOWS_MASTER@ token has to stay
// behind that closing tag.
constexpr std::string_view kLayout =
    R"(@DECL@<p:sldLayout@NS@ type="blank" preserve="1">
<p:cSld name="Blank">@TREE@</p:cSld>@FOLLOWS_MASTER@
</p:sldLayout>)";

// Points back at the master that lists this layout; the format wants the link in both directions.
constexpr std::string_view kLayoutRels =
    R"(@DECL@@RELS@
<Relationship Id="rId1" Type="@OR@/slideMaster" Target="../slideMasters/slideMaster1.xml"/>
</Relationships>)";

// The shape tree holds only its mandatory root group, which takes id 1, so a shape added here
// needs another id.
constexpr std::string_view kSlide =
    R"(@DECL@<p:sld@NS@>
<p:cSld>@TREE@</p:cSld>@FOLLOWS_MASTER@
</p:sld>)";

// The slide names its layout and not the master, which is reached through kLayoutRels.
constexpr std::string_view kSlideRels =
    R"(@DECL@@RELS@
<Relationship Id="rId1" Type="@OR@/slideLayout" Target="../slideLayouts/slideLayout1.xml"/>
</Relationships>)";

// The house colours sit in the accents; the dark and light pairs keep text
// readable on the white background.
constexpr std::string_view kTheme =
    R"(@DECL@<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Hub">
<a:themeElements>
<a:clrScheme name="Hub">
<a:dk1><a:srgbClr val="000000"/></a:dk1>
<a:lt1><a:srgbClr val="FFFFFF"/></a:lt1>
<a:dk2><a:srgbClr val="212121"/></a:dk2>
<a:lt2><a:srgbClr val="EEEEEE"/></a:lt2>
<a:accent1><a:srgbClr val="4285F4"/></a:accent1>
<a:accent2><a:srgbClr val="212121"/></a:accent2>
<a:accent3><a:srgbClr val="78909C"/></a:accent3>
<a:accent4><a:srgbClr val="FFAB40"/></a:accent4>
<a:accent5><a:srgbClr val="0097A7"/></a:accent5>
<a:accent6><a:srgbClr val="EEFF41"/></a:accent6>
<a:hlink><a:srgbClr val="0097A7"/></a:hlink>
<a:folHlink><a:srgbClr val="78909C"/></a:folHlink>
</a:clrScheme>
<a:fontScheme name="Hub">
<a:majorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont>
<a:minorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont>
</a:fontScheme>
<a:fmtScheme name="Hub">
<a:fillStyleLst>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"><a:tint val="50000"/></a:schemeClr></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"><a:shade val="80000"/></a:schemeClr></a:solidFill>
</a:fillStyleLst>
<a:lnStyleLst>
<a:ln w="6350" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/><a:miter lim="800000"/></a:ln>
<a:ln w="12700" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/><a:miter lim="800000"/></a:ln>
<a:ln w="19050" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/><a:miter lim="800000"/></a:ln>
</a:lnStyleLst>
<a:effectStyleLst>
<a:effectStyle><a:effectLst/></a:effectStyle>
<a:effectStyle><a:effectLst/></a:effectStyle>
<a:effectStyle><a:effectLst/></a:effectStyle>
</a:effectStyleLst>
<a:bgFillStyleLst>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"><a:tint val="95000"/></a:schemeClr></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"><a:shade val="90000"/></a:schemeClr></a:solidFill>
</a:bgFillStyleLst>
</a:fmtScheme>
</a:themeElements>
<a:objectDefaults/>
<a:extraClrSchemeLst/>
</a:theme>)";

// An entry beyond the stated size fails to compile, while a size larger than the list would add
// parts with an empty name and text. A new part also needs an Override in kContentTypes, unless it
// is a .rels part, and a relationship from the part that uses it.
constexpr std::array<DeckPart, 16> kBlankParts = {{
    {"[Content_Types].xml", kContentTypes},
    {"_rels/.rels", kPackageRels},
    {"docProps/core.xml", kCoreProps},
    {"docProps/app.xml", kAppProps},
    {"ppt/presentation.xml", kPresentation},
    {"ppt/_rels/presentation.xml.rels", kPresentationRels},
    {"ppt/slideMasters/slideMaster1.xml", kMaster},
    {"ppt/slideMasters/_rels/slideMaster1.xml.rels", kMasterRels},
    {"ppt/slideLayouts/slideLayout1.xml", kLayout},
    {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", kLayoutRels},
    {"ppt/slides/slide1.xml", kSlide},
    {"ppt/slides/_rels/slide1.xml.rels", kSlideRels},
    {"ppt/theme/theme1.xml", kTheme},
    {"ppt/presProps.xml", kPresProps},
    {"ppt/viewProps.xml", kViewProps},
    {"ppt/tableStyles.xml", kTableStyles},
}};

// The part texts above share their boilerplate through these shorthands,
// spelt out once when the deck is packed.
struct Shorthand {
    // Includes both at signs, so neighbours such as @DECL@@RELS@ stay distinct.
    std::string_view token;
    std::string_view text;
};

// Replacement runs in this order, so a text that used another shorthand would have to stand before
// it; none does now. The text of @NS@ begins with a space because the token directly follows an
// element name, as in p:sld@NS@. @DECL@ must open a part, as an XML declaration may stand only at
// the very start.
constexpr std::array<Shorthand, 7> kShorthands = {{
    {"@FOLLOWS_MASTER@", "\n<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"},
    {"@DECL@", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"},
    {"@NS@",
     " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
     " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
     " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""},
    {"@TREE@",
     "<p:spTree>\n<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>\n"
     "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/>"
     "<a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>\n</p:spTree>"},
    {"@RELS@", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"},
    {"@OR@", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"@PML@", "application/vnd.openxmlformats-officedocument.presentationml"},
}};

// Runs one replacement per shorthand, each on the result of the one before. A token missing from
// kShorthands is not reported and would stay in the XML as it stands.
std::string spelt_out(std::string_view text) {
    std::string out(text);
    for (const Shorthand& shorthand : kShorthands) out = core::replace_all(out, shorthand.token, shorthand.text);
    return out;
}

// Threads that arrive during packing wait in call_once until it is done. The string is not written
// again after that, so it can be read without a lock. An exception from the lambda leaves the flag
// unset, and the next call tries again.
const std::string& packed_blank() {
    static std::once_flag once;
    static std::string bytes;
    std::call_once(once, [] {
        pptx_file::Package package;
        for (const DeckPart& part : kBlankParts) package.set_part(part.name, spelt_out(part.text));
        auto packed = package.to_bytes();
        if (!packed.ok()) {
            // The parts are fixed texts: only a failed allocation gets here.
            std::fprintf(stderr, "the built-in Blank deck could not be packed: %s\n", packed.error().c_str());
            // Ends the process, so no caller receives an empty string in place of a deck.
            std::abort();
        }
        bytes = std::move(*packed);
    });
    return bytes;
}

}  // namespace

// Returns by value, so a caller may change its copy without touching the shared bytes.
std::string blank_pptx_bytes() { return packed_blank(); }

}  // namespace slide_templates
