// Running out of memory anywhere inside an import: one allocation after
// another is made to fail, and each time the import must give the reader's
// own error and let go of everything it built (ASan reports any leak).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ctx_zip.h"
#include "failing_new.h"
#include "pptx/read/import.h"

namespace {

using sheetloom_pptx::PptxError;
using sheetloom_pptx::read::import_checked;

// The text begins with a space so that it can be joined straight onto an open tag such as
// "<p:sld". Each root built below needs it, because the bodies use the p, a and r prefixes without
// declaring them.
constexpr const char* kNs =
    R"( xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")"
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// The kind becomes the last segment of the type address: rel(2, "slide", "slides/slide1.xml") has
// Id "rId2" and a Type ending in "/slide". Nothing is escaped, so the arguments must already be
// fit for an XML attribute. Ids need to be unique only within one relationships part.
std::string rel(int id, const std::string& kind, const std::string& target) {
  return "<Relationship Id=\"rId" + std::to_string(id) +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + kind + "\" Target=\"" +
         target + "\"/>";
}

std::string rels(const std::string& items) {
  return R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" + items +
         "</Relationships>";
}

// The root group takes id 1, which is why the shapes passed in are numbered from 2.
std::string tree(const std::string& shapes) {
  return "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" + shapes + "</p:spTree></p:cSld>";
}

// A deck that walks most readers: a master with a text style, a layout, and
// a slide holding a text shape, a group and a table.
std::vector<std::uint8_t> small_deck() {
  // The master, the layout and the slide all hold this shape, so each of them has a title
  // placeholder. Its text mixes a run with an escaped line feed, a break, a field and a second
  // paragraph.
  const std::string text_shape =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr>"
      "<p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"457200\"/></a:xfrm>"
      "<a:prstGeom prst=\"roundRect\"><a:avLst><a:gd name=\"adj\" fmla=\"val 20000\"/></a:avLst></a:prstGeom>"
      "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></p:spPr>"
      "<p:txBody><a:bodyPr anchor=\"ctr\"/><a:lstStyle/><a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr lang=\"en-US\" sz=\"2400\" "
      "b=\"1\"/><a:t>Hello&#10;there</a:t></a:r><a:br/><a:fld type=\"slidenum\"><a:t>1</a:t></a:fld></a:p>"
      "<a:p><a:r><a:t>Second paragraph</a:t></a:r></a:p></p:txBody></p:sp>";
  // The child space of 50 by 50 is mapped onto 100 by 100, so the group scales what it holds by
  // two. The inner ellipse has no position of its own.
  const std::string group =
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"3\" name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>"
      "<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"50\" "
      "cy=\"50\"/></a:xfrm></p:grpSpPr><p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"In\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
      "<p:spPr><a:prstGeom prst=\"ellipse\"/></p:spPr></p:sp></p:grpSp>";
  // The grid declares two columns while the row holds one cell, so the reader also meets a row
  // shorter than its grid.
  const std::string table =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"T\"/><p:cNvGraphicFramePr/><p:nvPr/>"
      "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/></p:xfrm><a:graphic>"
      "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblGrid>"
      "<a:gridCol w=\"50\"/><a:gridCol w=\"50\"/></a:tblGrid><a:tr h=\"20\"><a:tc><a:txBody><a:bodyPr/><a:p><a:r>"
      "<a:t>cell</a:t></a:r></a:p></a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  // Both entries of the slide list name rId2, so one slide part is read as two slides. The test
  // below counts on that when it expects a size of 2.
  return ctx_zip::zip({
      {"[Content_Types].xml",
       R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"},
      {"_rels/.rels", rels(rel(1, "officeDocument", "ppt/presentation.xml"))},
      {"ppt/_rels/presentation.xml.rels",
       rels(rel(1, "slideMaster", "slideMasters/slideMaster1.xml") + rel(2, "slide", "slides/slide1.xml"))},
      {"ppt/presentation.xml",
       std::string("<p:presentation") + kNs +
           "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst><p:sldIdLst>"
           "<p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"257\" r:id=\"rId2\"/></p:sldIdLst>"
           "<p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:defaultTextStyle><a:lvl1pPr><a:defRPr sz=\"1800\"/>"
           "</a:lvl1pPr></p:defaultTextStyle></p:presentation>"},
      {"ppt/slideMasters/slideMaster1.xml",
       std::string("<p:sldMaster") + kNs + ">" + tree(text_shape) +
           "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst><p:txStyles>"
           "<p:titleStyle><a:lvl1pPr><a:defRPr sz=\"4400\"/></a:lvl1pPr></p:titleStyle></p:txStyles></p:sldMaster>"},
      {"ppt/slideMasters/_rels/slideMaster1.xml.rels", rels(rel(1, "slideLayout", "../slideLayouts/slideLayout1.xml"))},
      {"ppt/slideLayouts/slideLayout1.xml", std::string("<p:sldLayout") + kNs + " type=\"title\">" + tree(text_shape) +
                                                "</p:sldLayout>"},
      {"ppt/slides/slide1.xml", std::string("<p:sld") + kNs + ">" + tree(text_shape + group + table) + "</p:sld>"},
      {"ppt/slides/_rels/slide1.xml.rels", rels(rel(1, "slideLayout", "../slideLayouts/slideLayout1.xml"))},
  });
}

TEST(ImportOutOfMemory, EveryFailedAllocationGivesTheReadersError) {
  const std::vector<std::uint8_t> deck = small_deck();
  // The counter is read after the deck is built, so the difference taken below covers the import
  // and not the making of the archive.
  const std::uint64_t before = hubtest::allocations();
  {
    auto whole = import_checked(deck);
    ASSERT_TRUE(whole.ok()) << whole.error().display();
    ASSERT_EQ(whole.value().presentation.slides.size(), 2u);
  }
  const std::uint64_t needed = hubtest::allocations() - before;
  // This shows that the counter really counts, and it guarantees that the first 64 points lie
  // inside the import.
  ASSERT_GT(needed, 100u);

  // The first allocations one by one (opening the package, the first
  // parts), then an even spread over the rest of the read.
  std::vector<std::uint64_t> points;
  for (std::uint64_t n = 1; n <= 64; ++n) points.push_back(n);
  // The step is a whole division, and the maximum keeps it from becoming zero, which would loop
  // for ever. With 10000 allocations the step is 25 and gives 398 points from 65 on; with 300 it
  // would be 0, becomes 1, and each one from 65 to 299 is tried.
  for (std::uint64_t n = 65; n < needed; n += std::max<std::uint64_t>(1, needed / 400)) points.push_back(n);
  for (const std::uint64_t n : points) {
    // The number counts from this call, so point n is the nth allocation of the import below. That
    // holds because the same deck asks for memory in the same way on each pass.
    hubtest::fail_allocation(n);
    auto imported = import_checked(deck);
    // The flag is read first and the failure switched off next, before any assertion: a failing
    // assertion builds its message on the heap and must not meet the planned failure itself.
    const bool failed = hubtest::allocation_failed();
    hubtest::fail_allocation(0);
    // Without this check a point that was never reached would look like an import that survived a
    // failure.
    ASSERT_TRUE(failed) << "allocation " << n << " of " << needed << " was never made";
    ASSERT_FALSE(imported.ok()) << "allocation " << n << " failed and the import still succeeded";
    // The whole error is compared, so a failure turned into another kind, such as a broken
    // package, does not pass.
    EXPECT_EQ(imported.error(), PptxError::out_of_memory()) << "allocation " << n;
    EXPECT_EQ(imported.error().display(), "not enough memory to read the deck");
  }
}

}  // namespace
