/*
 * Feeds small text bodies through the XML parser into ParagraphInfo::read and checks the text,
 * size, level and bullet that come back. Both tests go through paragraphs_of, which turns a body
 * that does not parse into a failed check and an empty vector. The ASSERT_EQ on the count then
 * ends the test before an index can run past the end.
 */
#include "pptx/paragraph_info.h"

#include "pptx/xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pptx::text::ParagraphInfo;

std::vector<ParagraphInfo> paragraphs_of(std::string_view body) {
    auto document = pptx::xml::Document::parse(body);
    EXPECT_TRUE(document.ok()) << document.error();
    return document.ok() ? ParagraphInfo::read(document->root) : std::vector<ParagraphInfo>{};
}

TEST(ParagraphInfo, reads_text_size_level_and_bullet_of_each_paragraph) {
    const auto paragraphs = paragraphs_of(
        "<p:txBody><a:bodyPr/><a:lstStyle/>"
        "<a:p><a:r><a:t>Hello</a:t></a:r><a:br><a:rPr sz=\"900\"/></a:br><a:r><a:rPr lang=\"en\" sz=\"2400\"/>"
        "<a:t>world &amp; more</a:t></a:r><a:endParaRPr sz=\"1000\"/></a:p>"
        "<a:p><a:pPr lvl=\"2\"><a:buChar char=\"&#8226;\"/></a:pPr><a:fld id=\"{1}\" type=\"slidenum\"><a:rPr sz=\"1200\"/>"
        "<a:t>3</a:t></a:fld><a:r><a:rPr sz=\"1800\"/><a:t>!</a:t></a:r></a:p>"
        "<a:p><a:pPr lvl=\"-1\"><a:buChar char=\"x\"/><a:buNone/></a:pPr></a:p>"
        "<a:p><a:pPr lvl=\"one\"><a:buAutoNum type=\"arabicPeriod\"/></a:pPr><a:r><a:rPr sz=\"big\"/><a:t>a</a:t></a:r></a:p>"
        "<a:p><a:pPr><a:buAutoNum/></a:pPr></a:p>"
        "<a:extLst/></p:txBody>");
    ASSERT_EQ(paragraphs.size(), 5u);

    EXPECT_EQ(paragraphs[0].text, "Hello\nworld & more");
    // The first run has no size, so the second run's 2400 counts, in hundredths of a point. The
    // 900 on the break and the 1000 on endParaRPr do not.
    EXPECT_EQ(paragraphs[0].size_pt, 24.0);
    EXPECT_EQ(paragraphs[0].level, 0u);
    EXPECT_EQ(paragraphs[0].bullet, std::nullopt);

    EXPECT_EQ(paragraphs[1].text, "3!");
    // The field's 1200 comes before the run's 1800, and the first size wins.
    EXPECT_EQ(paragraphs[1].size_pt, 12.0);
    EXPECT_EQ(paragraphs[1].level, 2u);
    EXPECT_EQ(paragraphs[1].bullet, "\xE2\x80\xA2");

    EXPECT_EQ(paragraphs[2].text, "");
    EXPECT_EQ(paragraphs[2].size_pt, std::nullopt);
    // A level of -1 falls back to 0, as the non-numeric "one" does below.
    EXPECT_EQ(paragraphs[2].level, 0u);
    EXPECT_EQ(paragraphs[2].bullet, "none");

    EXPECT_EQ(paragraphs[3].size_pt, std::nullopt);
    EXPECT_EQ(paragraphs[3].level, 0u);
    EXPECT_EQ(paragraphs[3].bullet, "arabicPeriod");

    // Automatic numbering without a type counts as no bullet.
    EXPECT_EQ(paragraphs[4].bullet, std::nullopt);
}

TEST(ParagraphInfo, takes_only_what_runs_and_fields_hold) {
    const auto paragraphs = paragraphs_of(
        "<txBody><p><r><t>a</t><t>b</t></r><r/><x><t>hidden</t></x><fld><rPr sz=\"1050\"/></fld><r><t>c</t></r></p></txBody>");
    ASSERT_EQ(paragraphs.size(), 1u);
    // Names match without a namespace prefix too. The second t of a run and the text under x are
    // left out.
    EXPECT_EQ(paragraphs[0].text, "ac");
    // A field without text still gives the size: 1050 / 100 = 10.5.
    EXPECT_EQ(paragraphs[0].size_pt, 10.5);
}

}  // namespace
