// Decks written by the test as package XML, zipped and read back through
// the presentation reader, so that a drawing check covers what the reader
// makes of the markup as well as the rasteriser.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pptx/read/import.h"
#include "pptx_reader/ctx_zip.h"
#include "render/render.h"

namespace xml_deck {

// Builds a one-slide presentation package in memory out of markup strings and draws it. The small
// builders return XML fragments for the string fields of Deck, and png() can make its picture;
// bytes() wraps them in package parts, relationships and content types and zips the result, and
// draw() passes that through the reader to the renderer. Fragments and package agree on two fixed
// relationship ids, rId8 for the chart and rId9 for the picture. Strings are joined in without XML
// escaping, so callers must pass well-formed markup and already escaped text.
inline const std::string kNs =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
    "xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\"";

// One point is 12700 EMU. Adding 0.5 before the truncating cast rounds values from zero up to the
// nearest whole unit: 540 points give 6858000, and a third of a point, 4233.33, gives 4233. The
// result is an integer because the markup's coordinates are whole numbers.
inline std::string emu(double points) { return std::to_string(static_cast<long long>(points * 12700 + 0.5)); }

// A shape tree holding `shapes`.
inline std::string tree(const std::string& shapes) {
  // The group itself takes id 1, so the shapes passed in should number theirs from 2 to keep ids
  // unique on the slide.
  return "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" +
         shapes + "</p:spTree>";
}

// A preset shape at (x, y) of w × h points with `properties` after its
// geometry inside spPr (fills, lines, effect lists).
inline std::string shape(int id, double x, double y, double w, double h, const std::string& properties,
                         const std::string& preset = "rect") {
  // The order inside spPr is fixed by the schema: transform, geometry, then fill, line and
  // effects. That is why the properties are appended after prstGeom, and why a caller passing
  // several must give them in that same order.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s" + std::to_string(id) +
         "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"" + emu(x) + "\" y=\"" + emu(y) +
         "\"/><a:ext cx=\"" + emu(w) + "\" cy=\"" + emu(h) + "\"/></a:xfrm><a:prstGeom prst=\"" + preset +
         "\"><a:avLst/></a:prstGeom>" + properties + "</p:spPr></p:sp>";
}

// A blip fill of relationship rId9 (the deck's picture).
inline std::string blip_fill(const std::string& blip_children, const std::string& mode) {
  // The element is in the drawing namespace, so the result serves as a fill among the properties
  // of shape(). The mode, a stretch or tile element, has to follow the closed blip, while effects
  // on the picture go inside it. The id resolves only when Deck::picture is filled, since bytes()
  // writes no image relationship otherwise.
  return "<a:blipFill><a:blip r:embed=\"rId9\">" + blip_children + "</a:blip>" + mode + "</a:blipFill>";
}

// What a test deck holds. Parts left empty take plain defaults.
struct Deck {
  // The size goes through emu() into the presentation's slide size; draw() renders at scale 1, so
  // these are also the expected pixel measures.
  double width = 960;  // points
  double height = 540;
  // Must be the complete element, not just its content, because bytes() puts it directly before
  // the shape tree, where the schema wants the background.
  std::string master_bg;      // the master's <p:bg> element, if any
  std::string master_shapes;
  std::string layout_shapes;
  std::string slide_bg;       // the slide's <p:bg> element, if any
  std::string slide_shapes;
  // Replaces the whole list, so give all three entries; theme() falls back to three plain
  // placeholder-colour fills only when this is empty.
  std::string bg_fill_styles;  // the theme's background fill styles (three)
  // Only these four attributes can be changed here. The master's markup adds the accent and
  // hyperlink mappings itself, so a replacement must name all four and must not repeat an accent,
  // since a duplicate attribute makes the XML ill-formed.
  std::string clr_map = "bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\"";
  std::vector<std::uint8_t> picture;  // a PNG every part (the chart's too) reaches as rId9
  // A whole chartSpace element as column_chart() returns it, without an XML declaration, which
  // bytes() puts in front. The slide shows it only if its shapes also include a chart_frame().
  std::string chart;                  // a chart part the slide reaches as rId8
  // Has an effect only together with a chart: bytes() looks at it inside the branch for a
  // non-empty chart.
  std::string chart_theme;            // the chart's theme override part, if any
  std::string default_text_style;     // the children of the deck's <p:defaultTextStyle>, if any
  std::string master_text_styles;     // the children of the master's <p:txStyles>, if any
};

// A text shape with one paragraph of `text`: a placeholder of `type` when
// `type` is not empty, else a text box.
inline std::string text_shape(int id, const std::string& type, const std::string& text) {
  // An empty type must leave out the placeholder element altogether, as its presence is what makes
  // a shape inherit from the layout and master.
  const std::string nv = type.empty() ? "<p:cNvSpPr txBox=\"1\"/><p:nvPr/>"
                                      : "<p:cNvSpPr/><p:nvPr><p:ph type=\"" + type + "\"/></p:nvPr>";
  // The box is fixed at the slide's origin, 300 by 100 points, and bodyPr, lstStyle and the run
  // carry no formatting of their own, so the look of the text comes from inherited styles such as
  // default_text_style or master_text_styles.
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"t" + std::to_string(id) + "\"/>" + nv +
         "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + emu(300) + "\" cy=\"" + emu(100) +
         "\"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + text +
         "</a:t></a:r></a:p></p:txBody></p:sp>";
}

// A graphic frame showing the slide's chart (rId8).
inline std::string chart_frame(int id, double x, double y, double w, double h) {
  // A graphic frame has its transform as p:xfrm directly under the frame, unlike the a:xfrm inside
  // a shape's spPr. The chart is held by reference only, so Deck::chart must be filled for rId8 to
  // lead anywhere.
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + std::to_string(id) +
         "\" name=\"c\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"" + emu(x) +
         "\" y=\"" + emu(y) + "\"/><a:ext cx=\"" + emu(w) + "\" cy=\"" + emu(h) +
         "\"/></p:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
         "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId8\"/>"
         "</a:graphicData></a:graphic></p:graphicFrame>";
}

// A clustered column chart of one series with literal names and values,
// `space` the chart space's extra children (its spPr, txPr), `value_axis`
// the value axis' (gridlines).
inline std::string column_chart(const std::vector<std::string>& names, const std::vector<double>& values,
                                const std::string& space, const std::string& value_axis = "") {
  // Literal caches (strLit, numLit) keep the data in the chart part itself, so no embedded
  // workbook is needed. Each count is taken from its own vector; pass names and values of equal
  // length to give each column a category.
  std::string cat = "<c:cat><c:strLit><c:ptCount val=\"" + std::to_string(names.size()) + "\"/>";
  for (std::size_t i = 0; i < names.size(); ++i)
    cat += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + names[i] + "</c:v></c:pt>";
  cat += "</c:strLit></c:cat>";
  std::string val = "<c:val><c:numLit><c:ptCount val=\"" + std::to_string(values.size()) + "\"/>";
  // std::to_string writes doubles with six decimals, so 2.5 becomes 2.500000 and anything finer
  // than a millionth is lost.
  for (std::size_t i = 0; i < values.size(); ++i)
    val += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + std::to_string(values[i]) + "</c:v></c:pt>";
  val += "</c:numLit></c:val>";
  // The two axes are tied by id: the bar chart lists 1 and 2, the category axis is 1 and crosses
  // 2, the value axis is 2 and crosses 1. Extra value axis children go before crossAx, where the
  // schema places gridlines, and the space children follow the chart element. Including kNs lets
  // both use the drawing prefix without declaring it.
  return "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" " + kNs +
         "><c:chart><c:autoTitleDeleted val=\"1\"/><c:plotArea><c:barChart><c:barDir val=\"col\"/>"
         "<c:grouping val=\"clustered\"/><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/>" +
         cat + val +
         "</c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/>"
         "<c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/>" +
         value_axis + "<c:crossAx val=\"1\"/></c:valAx>"
         "</c:plotArea></c:chart>" +
         space + "</c:chartSpace>";
}

inline std::string theme(const Deck& d) {
  // The placeholder colour phClr is replaced by the colour of whatever style reference picks the
  // entry, so one string can serve fills, lines and backgrounds alike.
  const std::string solid = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  // A custom list affects backgrounds only; the ordinary fill style list further down keeps the
  // three solid entries.
  const std::string bg = d.bg_fill_styles.empty() ? solid + solid + solid : d.bg_fill_styles;
  return "<a:theme " + kNs +
         " name=\"t\"><a:themeElements><a:clrScheme name=\"c\">"
         "<a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
         "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
         "<a:accent1><a:srgbClr val=\"00A0A0\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
         "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
         "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
         "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
         "</a:clrScheme><a:fontScheme name=\"f\"><a:majorFont><a:latin typeface=\"DejaVu Sans\"/><a:ea typeface=\"\"/>"
         "<a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"DejaVu Sans\"/><a:ea typeface=\"\"/>"
         "<a:cs typeface=\"\"/></a:minorFont></a:fontScheme><a:fmtScheme name=\"m\"><a:fillStyleLst>" +
         solid + solid + solid +
         "</a:fillStyleLst><a:lnStyleLst><a:ln w=\"9525\">" + solid + "</a:ln><a:ln w=\"25400\">" + solid +
         "</a:ln><a:ln w=\"38100\">" + solid +
         "</a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle>"
         "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>"
         "</a:effectStyleLst><a:bgFillStyleLst>" +
         bg + "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
}

inline std::vector<std::uint8_t> bytes(const Deck& d) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // Ids come from position, except for image and chart, which get the fixed ids the fragments use.
  // The slide's list of layout, chart and image thus becomes rId1, rId8 and rId9. The order of a
  // list therefore matters: the presentation markup expects its master as rId1 and its slide as
  // rId2, so swapping them would break both references.
  const auto rels = [&](std::vector<std::pair<std::string, std::string>> list) {
    std::string out = head + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string id = list[i].first == "image"   ? "rId9"
                             : list[i].first == "chart" ? "rId8"
                                                        : "rId" + std::to_string(i + 1);
      out += "<Relationship Id=\"" + id + "\" Type=\"" + kRel + list[i].first + "\" Target=\"" + list[i].second +
             "\"/>";
    }
    return out + "</Relationships>";
  };
  // The image is appended last so that it cannot shift the numbered ids before it. Without a
  // picture no relationship is written, as its target would not exist in the package.
  const auto with_picture = [&](std::vector<std::pair<std::string, std::string>> list) {
    if (!d.picture.empty()) list.emplace_back("image", "../media/image1.png");
    return rels(std::move(list));
  };
  const std::string ct = "application/vnd.openxmlformats-officedocument.";
  ctx_zip::Entries e;
  // Part names here must match the entry names added below, with a leading slash. The chart's
  // override is written only when the chart part is, so that the list names no absent part.
  e.emplace_back("[Content_Types].xml",
                 head + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
                        "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                        "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"" +
                     ct + "presentationml.presentation.main+xml\"/><Override PartName=\"/ppt/slideMasters/"
                          "slideMaster1.xml\" ContentType=\"" +
                     ct + "presentationml.slideMaster+xml\"/><Override PartName=\"/ppt/slideLayouts/"
                          "slideLayout1.xml\" ContentType=\"" +
                     ct + "presentationml.slideLayout+xml\"/><Override PartName=\"/ppt/slides/slide1.xml\" "
                          "ContentType=\"" +
                     ct + "presentationml.slide+xml\"/><Override PartName=\"/ppt/theme/theme1.xml\" ContentType=\"" +
                     ct + "theme+xml\"/>" +
                     (d.chart.empty() ? std::string()
                                      : "<Override PartName=\"/ppt/charts/chart1.xml\" ContentType=\"" + ct +
                                            "drawingml.chart+xml\"/>") +
                     "</Types>");
  e.emplace_back("_rels/.rels", rels({{"officeDocument", "ppt/presentation.xml"}}));
  e.emplace_back("ppt/presentation.xml",
                 head + "<p:presentation " + kNs +
                     "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
                     "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/></p:sldIdLst><p:sldSz cx=\"" +
                     emu(d.width) + "\" cy=\"" + emu(d.height) +
                     "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>" +
                     (d.default_text_style.empty() ? std::string()
                                                   : "<p:defaultTextStyle>" + d.default_text_style + "</p:defaultTextStyle>") +
                     "</p:presentation>");
  e.emplace_back("ppt/_rels/presentation.xml.rels", rels({{"slideMaster", "slideMasters/slideMaster1.xml"},
                                                          {"slide", "slides/slide1.xml"},
                                                          {"theme", "theme/theme1.xml"}}));
  // The master's colour map is completed here with the fixed accent and hyperlink pairs. Its rId1
  // is the layout, the first entry of the relationship list that follows, and the layout's id
  // differs from the master's because the two share one number range.
  e.emplace_back("ppt/slideMasters/slideMaster1.xml",
                 head + "<p:sldMaster " + kNs + "><p:cSld>" + d.master_bg + tree(d.master_shapes) +
                     "</p:cSld><p:clrMap " + d.clr_map +
                     " accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" "
                     "accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
                     "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>" +
                     (d.master_text_styles.empty() ? std::string()
                                                   : "<p:txStyles>" + d.master_text_styles + "</p:txStyles>") +
                     "</p:sldMaster>");
  e.emplace_back("ppt/slideMasters/_rels/slideMaster1.xml.rels",
                 with_picture({{"slideLayout", "../slideLayouts/slideLayout1.xml"}, {"theme", "../theme/theme1.xml"}}));
  e.emplace_back("ppt/slideLayouts/slideLayout1.xml", head + "<p:sldLayout " + kNs + "><p:cSld>" +
                                                          tree(d.layout_shapes) + "</p:cSld></p:sldLayout>");
  e.emplace_back("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                 with_picture({{"slideMaster", "../slideMasters/slideMaster1.xml"}}));
  e.emplace_back("ppt/slides/slide1.xml",
                 head + "<p:sld " + kNs + "><p:cSld>" + d.slide_bg + tree(d.slide_shapes) + "</p:cSld></p:sld>");
  // Gathered first and written after the chart branch, since a chart adds an entry to it.
  std::vector<std::pair<std::string, std::string>> slide_rels{{"slideLayout", "../slideLayouts/slideLayout1.xml"}};
  if (!d.chart.empty()) {
    slide_rels.emplace_back("chart", "../charts/chart1.xml");
    e.emplace_back("ppt/charts/chart1.xml", head + d.chart);
    std::vector<std::pair<std::string, std::string>> chart_rels;
    if (!d.chart_theme.empty()) {
      chart_rels.emplace_back("themeOverride", "../theme/themeOverride1.xml");
      e.emplace_back("ppt/theme/themeOverride1.xml", head + d.chart_theme);
    }
    // The chart gets a relationships part only if it has something to point at. With both extras
    // the theme override is rId1 and the picture rId9, so picture fills inside the chart use the
    // same id as on the slide.
    if (!d.picture.empty() || !chart_rels.empty())
      e.emplace_back("ppt/charts/_rels/chart1.xml.rels", with_picture(std::move(chart_rels)));
  }
  e.emplace_back("ppt/slides/_rels/slide1.xml.rels", with_picture(std::move(slide_rels)));
  e.emplace_back("ppt/theme/theme1.xml", head + theme(d));
  // Built from iterators so that zero bytes in the PNG are kept.
  if (!d.picture.empty()) e.emplace_back("ppt/media/image1.png", std::string(d.picture.begin(), d.picture.end()));
  return ctx_zip::zip(e);
}

// The deck's first slide drawn at one pixel per point; empty when the
// reader refuses the deck.
inline sheetloom_render::Image draw(const Deck& deck) {
  auto imported = sheetloom_pptx::import(bytes(deck));
  // The reader's error is dropped, so a failing import shows up only as an image without pixels;
  // check for that before reading any.
  if (!imported.ok()) return {};
  sheetloom_render::RenderOptions options;
  options.scale = 1;
  return sheetloom_render::render_slide(imported.value(), 0, options);
}

// A PNG of w × h pixels, each from `at(x, y)` as straight RGBA.
template <class F>
std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h, F at) {
  sheetloom_render::Image image;
  image.width = w;
  image.height = h;
  // Starting from size_t makes the whole product size_t, where two 32-bit factors alone could
  // wrap.
  image.pixels.reserve(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Colours are scaled by alpha with rounding: 200 at alpha 128 gives (25600 + 127) / 255 =
      // 100. Low alpha loses detail, since at alpha 1 every value from 128 to 255 becomes 1, and
      // at alpha 0 all become 0; tests of exact colours should use higher alphas.
      const std::array<std::uint8_t, 4> c = at(x, y);
      // The image is premultiplied; the PNG is written straight.
      for (int i = 0; i < 3; ++i) image.pixels.push_back(static_cast<std::uint8_t>((c[i] * c[3] + 127) / 255));
      image.pixels.push_back(c[3]);
    }
  }
  return image.to_png();
}

}  // namespace xml_deck
