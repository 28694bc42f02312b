// Where the editor puts a new child: DrawingML and PresentationML fix the
// order of child elements, and PowerPoint refuses a part whose children are
// out of order. Each list names, by local name, the siblings that come after
// the new element; it goes before the first of them present.
#pragma once

#include <string_view>

namespace pptx::xml::followers {

// xfrm into spPr or grpSpPr.
inline constexpr std::string_view xfrm[] = {
    "custGeom", "prstGeom", "noFill", "solidFill", "gradFill", "blipFill", "pattFill",
    "grpFill", "ln", "effectLst", "effectDag", "scene3d", "sp3d", "extLst"};

// off, and ext, into xfrm.
inline constexpr std::string_view offset[] = {"ext", "chOff", "chExt"};
inline constexpr std::string_view extent[] = {"chOff", "chExt"};

// A fill (solidFill, noFill) into spPr.
inline constexpr std::string_view shape_fill[] = {"ln", "effectLst", "effectDag", "scene3d", "sp3d", "extLst"};

// ln into spPr (replacing one that is there).
inline constexpr std::string_view line[] = {"effectLst", "effectDag", "scene3d", "sp3d", "extLst"};

// A new shape into spTree; txBody into sp.
inline constexpr std::string_view shape[] = {"extLst"};

// bodyPr, and lstStyle, into txBody.
inline constexpr std::string_view body_properties[] = {"lstStyle", "p"};
inline constexpr std::string_view list_style[] = {"p"};

// A new empty paragraph into txBody.
inline constexpr std::string_view paragraph[] = {"extLst"};

// noAutofit, normAutofit or spAutoFit into bodyPr.
inline constexpr std::string_view autofit[] = {"scene3d", "sp3d", "flatTx", "extLst"};

// spcBef and spcAft into pPr (replacing one that is there).
inline constexpr std::string_view space_before[] = {
    "spcAft", "buClrTx", "buClr", "buSzTx", "buSzPct", "buSzPts", "buFontTx", "buFont",
    "buNone", "buAutoNum", "buChar", "buBlip", "tabLst", "defRPr", "extLst"};
inline constexpr std::string_view space_after[] = {
    "buClrTx", "buClr", "buSzTx", "buSzPct", "buSzPts", "buFontTx", "buFont",
    "buNone", "buAutoNum", "buChar", "buBlip", "tabLst", "defRPr", "extLst"};

// buFont into pPr.
inline constexpr std::string_view bullet_font[] = {"buNone", "buAutoNum", "buChar", "buBlip", "tabLst", "defRPr", "extLst"};

// buNone, buAutoNum or buChar into pPr.
inline constexpr std::string_view bullet[] = {"tabLst", "defRPr", "extLst"};

// solidFill into rPr.
inline constexpr std::string_view run_fill[] = {
    "effectLst", "effectDag", "highlight", "uLnTx", "uLn", "uFillTx", "uFill", "latin",
    "ea", "cs", "sym", "hlinkClick", "hlinkMouseOver", "rtl", "extLst"};

// latin into rPr (replacing one that is there).
inline constexpr std::string_view latin_font[] = {"ea", "cs", "sym", "hlinkClick", "hlinkMouseOver", "rtl", "extLst"};

// sldIdLst into the presentation's root, and into a section of the section list.
inline constexpr std::string_view slide_list[] = {
    "sldSz", "notesSz", "smartTags", "embeddedFontLst", "custShowLst", "photoAlbum",
    "custDataLst", "kinsoku", "defaultTextStyle", "modifyVerifier", "extLst"};
inline constexpr std::string_view section_slide_list[] = {"extLst"};

}  // namespace pptx::xml::followers
