// The edit runner on any list of edits: the input is the JSON of the list,
// carried out on a small deck of two slides (a title placeholder, a text box
// and a picture) on two layouts. Nothing may crash or throw out of apply;
// every edit gets one report whose status agrees with the count of failed
// edits; a failed report carries its message; every XML part afterwards
// still parses; and a list whose edits all failed leaves the package's
// bytes as they were.
#include "core/json.h"
#include "pptx/edit.h"
#include "pptx/xml.h"
#include "pptx_file/package.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns the fuzzer's bytes into edits, applies them to a freshly built deck and aborts as soon as
// a check on the result fails, which the fuzzer records as a crash. The deck is put together from
// string constants and two text builders whose ids and relationship numbers have to agree with
// each other. A run parses the input, copies the deck before the edits change it, then checks the
// reports, the XML parts and last the bytes against that copy. No package carries over from one
// run to the next.
[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

constexpr std::string_view kNs =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
constexpr std::string_view kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kTypeBase = "application/vnd.openxmlformats-officedocument.presentationml.";

// Ids follow the order of the list from rId1 on, and the r:id and r:embed values in the parts are
// written by hand to match. Swapping two entries repoints those references without any error here.
std::string rels(std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
    std::string text = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    int id = 1;
    for (const auto& [type, target] : entries) {
        text += fmt::format("<Relationship Id=\"rId{}\" Type=\"{}{}\" Target=\"{}\"/>", id++, kRelBase, type, target);
    }
    return text + "</Relationships>";
}

// The root name is used twice, for the opening and the closing tag. attrs follows the namespaces
// with no separator, so it must bring its own leading space. tail lands after p:cSld, where the
// master's layout list goes. The tree's own group takes shape id 1, so the shapes passed in start
// at 2.
std::string tree(std::string_view root, std::string_view attrs, std::string_view shapes, std::string_view tail = "") {
    return fmt::format("<p:{0} {1}{2}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/>"
                       "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>{3}</p:spTree></p:cSld>{4}</p:{0}>",
                       root, kNs, attrs, shapes, tail);
}

// Has no a:xfrm, so on slide1 its frame can only come from the title placeholder of the layout,
// which is made of this same text.
const std::string kTitle =
    "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title 1\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/></p:nvPr>"
    "</p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>Title</a:t>"
    "</a:r></a:p></p:txBody></p:sp>";
// Has its own frame, at 914400 EMU to the inch: one inch from the left and the top, two inches
// wide and one high.
const std::string kBox =
    "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Box\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>"
    "<a:off x=\"914400\" y=\"914400\"/><a:ext cx=\"1828800\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\">"
    "<a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" sz=\"1800\"/>"
    "<a:t>hello</a:t></a:r></a:p></p:txBody></p:sp>";
// The image must be the second entry in the relationships of any slide that holds this picture, as
// it is for slide1.
const std::string kPicture =
    "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"Photo\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>"
    "<a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm>"
    "<a:off x=\"4572000\" y=\"1828800\"/><a:ext cx=\"1905000\" cy=\"1428750\"/></a:xfrm><a:prstGeom prst=\"rect\">"
    "<a:avLst/></a:prstGeom></p:spPr></p:pic>";

// A part added here needs its bytes, an override in the list below unless the default for its
// extension fits, and an entry in the relationships of the part that refers to it. slide1 sits on
// the layout with the title, slide2 on the blank one, so both cases of inheritance are present.
pptx_file::Package small_deck() {
    pptx_file::Package package;
    std::string types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>";
    for (const auto& [part, type] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"ppt/presentation.xml", "presentation.main+xml"},
             {"ppt/slideMasters/slideMaster1.xml", "slideMaster+xml"},
             {"ppt/slideLayouts/slideLayout1.xml", "slideLayout+xml"},
             {"ppt/slideLayouts/slideLayout2.xml", "slideLayout+xml"},
             {"ppt/slides/slide1.xml", "slide+xml"},
             {"ppt/slides/slide2.xml", "slide+xml"}}) {
        types += fmt::format("<Override PartName=\"/{}\" ContentType=\"{}{}\"/>", part, kTypeBase, type);
    }
    package.set_part("[Content_Types].xml", types + "</Types>");
    package.set_part("ppt/presentation.xml",
                     fmt::format("<p:presentation {}><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                                 "</p:sldMasterIdLst><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/>"
                                 "<p:sldId id=\"257\" r:id=\"rId3\"/></p:sldIdLst>"
                                 "<p:sldSz cx=\"12192000\" cy=\"6858000\"/></p:presentation>",
                                 kNs));
    package.set_part("ppt/_rels/presentation.xml.rels",
                     rels({{"slideMaster", "slideMasters/slideMaster1.xml"},
                           {"slide", "slides/slide1.xml"},
                           {"slide", "slides/slide2.xml"}}));
    package.set_part("ppt/slideMasters/slideMaster1.xml",
                     tree("sldMaster", "", "",
                          "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
                          "<p:sldLayoutId id=\"2147483650\" r:id=\"rId2\"/></p:sldLayoutIdLst>"));
    package.set_part("ppt/slideMasters/_rels/slideMaster1.xml.rels",
                     rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"},
                           {"slideLayout", "../slideLayouts/slideLayout2.xml"}}));
    package.set_part("ppt/slideLayouts/slideLayout1.xml", tree("sldLayout", " type=\"title\"", kTitle));
    package.set_part("ppt/slideLayouts/slideLayout2.xml", tree("sldLayout", " type=\"blank\"", ""));
    package.set_part("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                     rels({{"slideMaster", "../slideMasters/slideMaster1.xml"}}));
    package.set_part("ppt/slideLayouts/_rels/slideLayout2.xml.rels",
                     rels({{"slideMaster", "../slideMasters/slideMaster1.xml"}}));
    package.set_part("ppt/slides/slide1.xml", tree("sld", "", kTitle + kBox + kPicture));
    package.set_part("ppt/slides/_rels/slide1.xml.rels",
                     rels({{"slideLayout", "../slideLayouts/slideLayout1.xml"}, {"image", "../media/image1.png"}}));
    package.set_part("ppt/slides/slide2.xml", tree("sld", "", kBox));
    package.set_part("ppt/slides/_rels/slide2.xml.rels", rels({{"slideLayout", "../slideLayouts/slideLayout2.xml"}}));
    package.set_part("ppt/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8));
    return package;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto list = core::read_json(input, 64);
    // Input that is not JSON holds no edits to run, so it ends the run as a pass.
    if (!list.ok()) return 0;
    std::vector<core::Json> edits;
    if (list->is_array()) {
        edits.assign(list->begin(), list->end());
    } else {
        // A lone value runs as a list of one, so an object or even a bare number reaches apply().
        edits.push_back(*list);
    }

    pptx_file::Package package = small_deck();
    // Has to be taken before apply(), which changes package in place; the byte check at the end
    // needs the untouched deck.
    const pptx_file::Package original = package;
    const pptx::edit::EditOutcome outcome = pptx::edit::apply(package, edits);

    // Comes first because comparing failed with edits.size() further down only makes sense when
    // reports and edits pair up.
    if (outcome.reports.size() != edits.size()) fault("one report per edit", core::Json(outcome.reports).dump());
    std::size_t failed = 0;
    for (const core::Json& report : outcome.reports) {
        // A report without a status reads as an empty string here and is not counted as failed.
        if (report.value("status", "") != "failed") continue;
        ++failed;
        if (report.value("error", "").empty()) fault("a failed edit without its message", report.dump());
    }
    if (failed != outcome.failed) fault("the failed count", core::Json(outcome.reports).dump());

    for (const pptx_file::Part& part : package.parts()) {
        // The picture's bytes are not XML, so parts are chosen by the ending of their names.
        if (!part.name.ends_with(".xml") && !part.name.ends_with(".rels")) continue;
        if (auto parsed = pptx::xml::Document::parse(*part.bytes); !parsed.ok()) {
            fault("a written part that does not parse", part.name + ": " + parsed.error());
        }
    }
    // An empty list lands here too, as 0 equals 0, and must also leave the bytes alone. With one
    // failure out of two edits the comparison is skipped, since the other edit may have changed
    // the deck.
    if (failed == edits.size()) {
        const auto before = original.to_bytes();
        const auto after = package.to_bytes();
        if (!before.ok() || !after.ok() || *before != *after) fault("failed edits left a trace", "");
    }
    (void)core::to_compact_json(core::Json(outcome.reports));
    return 0;
}
