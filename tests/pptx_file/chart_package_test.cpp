// Chart pictures in a package: finding pictures on slides, reading their
// chart data from tags and image, and writing a chart onto a picture by
// splices that leave every other byte of the slide as it was.
#include "pptx_file/chart_pictures.h"

#include "chart_png/png_builder.h"
#include "crypto/crypto.h"
#include "pptx_file/package.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using core::Json;
using pptx_file::ChartInfo;
using pptx_file::Package;
using pptx_file::RawPic;
using testing::HasSubstr;
using testing::Not;

// Builds small decks in memory and checks how chart pictures are found on slides, read from tags
// and image, and written back. The free functions make slide, picture and relationship markup as
// strings; Deck stores them in a Package with a presentation that lists the slides. The tests then
// call the parsing functions directly, or go through charts, find_chart and replace_chart.
// Relationship ids tie the pieces together: a picture embeds rId2, image_rel supplies rId2, and
// the first id a write can add is then rId3. Expected slides are mostly made by editing the text
// taken before the write, so one comparison covers the whole slide.
constexpr std::string_view kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr std::string_view kImageType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr std::string_view kTagsType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/tags";
// Written without spaces, because the ChartInfo cases compare this literal with the output of
// to_compact_json. A space added here would fail them although the chart was read correctly.
constexpr std::string_view kChartJson = R"({"chartType":"bar","seriesData":[["","A"],["S",1]]})";

// The shapes go in as they are, without escaping. The prefixes are declared on the root in the
// order a, r, p, and the prefix test of ReplaceChart searches for that exact text, the adjacent r
// and p declarations included, so a change of order or spacing here breaks its replacements.
std::string slide_xml(std::string_view shapes) {
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<p:sld xmlns:a=\"{}\" xmlns:r=\"{}\" xmlns:p=\"{}\"><p:cSld><p:spTree>{}</p:spTree></p:cSld></p:sld>",
        kA, kR, kP, shapes);
}

// The defaults fit the other helpers: shape 4 is what ReplaceChart::replace writes to, and rId2 is
// the id that image_rel gives. Designated initializers must follow the order of these fields, so a
// reordering here stops the tests from compiling.
struct PicFields {
    int id = 4;
    std::string embed = "rId2";
    std::string nv_pr = "<p:nvPr/>";
    std::string crop = "";  // a default keeps designated initializers quiet
    std::string frame = R"(<a:xfrm><a:off x="10" y="20"/><a:ext cx="30" cy="40"/></a:xfrm>)";
};

// The id is used three times, so id 4 also gives the name "Chart 4" and the description
// C:\charts\c4.png, which a parsing test expects. The crop stands between the blip and the
// stretch; an empty one leaves no trace in the markup.
std::string pic_xml(const PicFields& fields) {
    return fmt::format(
        R"(<p:pic><p:nvPicPr><p:cNvPr id="{}" name="Chart {}" descr="C:\charts\c{}.png"/><p:cNvPicPr/>{}</p:nvPicPr>)"
        R"(<p:blipFill><a:blip r:embed="{}"/>{}<a:stretch/></p:blipFill><p:spPr>{}</p:spPr></p:pic>)",
        fields.id, fields.id, fields.id, fields.nv_pr, fields.embed, fields.crop, fields.frame);
}

std::string rels_xml(std::string_view relationships) {
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">{}</Relationships>",
        relationships);
}

// Values are put between double quotes without escaping, so callers pass text that can stand in an
// attribute. With no TargetMode the relationship is internal; tests that need an external one
// write the element out by hand.
std::string rel(std::string_view id, std::string_view type, std::string_view target) {
    return fmt::format(R"(<Relationship Id="{}" Type="{}" Target="{}"/>)", id, type, target);
}

// The image and the tag text below are made from the same v1_payload bytes, raw for the PNG and
// base64 for the tag, so after a write both copies hold the same chart.
std::string chart_png() { return hubtest::chart_png(hubtest::v1_payload(kChartJson)); }
std::string payload() { return crypto::base64_encode(hubtest::v1_payload(kChartJson)); }

// An error comes back as text in parentheses instead of stopping the test. A failed comparison
// then prints the reason, and a slide that does not exist gives the same text before and after a
// write, which the shared image test relies on.
std::string text_of(const Package& deck, std::string_view part) {
    const auto text = deck.part_str(part);
    return text.ok() ? std::string(*text) : "(" + text.error() + ")";
}

// A deck in memory: slides with ids 256, 257, ... whose parts and
// relationships the tests give.
class Deck {
public:
    // Only the xml extension has a content type here. A png entry found later must therefore have
    // been added by the write, which is what the first ReplaceChart test looks for.
    Deck() {
        package.set_part("[Content_Types].xml",
                         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                         "\r\n"
                         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                         R"(<Default Extension="xml" ContentType="application/xml"/></Types>)");
    }

    // Slide n has the id 255 + n unless the test gives one.
    Deck& slide(std::string shapes, std::string relationships, std::optional<std::uint32_t> id = std::nullopt) {
        // Taken before the id is pushed, so the first slide gets n = 1, the part slide1.xml and
        // the default id 255 + 1 = 256. Part names follow the position even when the test gives an
        // id of its own.
        const std::size_t n = slides_.size() + 1;
        slides_.push_back(id.value_or(static_cast<std::uint32_t>(255 + n)));
        package.set_part(fmt::format("ppt/slides/slide{}.xml", n), slide_xml(shapes));
        package.set_part(fmt::format("ppt/slides/_rels/slide{}.xml.rels", n), rels_xml(relationships));
        // The whole slide list is written again after each slide, so the deck is complete at every
        // step of a chain. A test that wants its own presentation.xml must set it after the last
        // call of slide, or it is overwritten.
        write_presentation();
        return *this;
    }
    // Also used to put new bytes over a part that slide has already written, such as a slide whose
    // namespace declarations a test changes.
    Deck& part(std::string name, std::string bytes) {
        package.set_part(name, std::move(bytes));
        return *this;
    }

    Package package;

private:
    // Slide n gets rId{n} both in the slide list and in the relationships, so the two parts
    // written here agree. Relationship targets are relative to ppt/, where presentation.xml lies.
    void write_presentation() {
        std::string ids;
        std::string relationships;
        for (std::size_t n = 1; n <= slides_.size(); ++n) {
            ids += fmt::format(R"(<p:sldId id="{}" r:id="rId{}"/>)", slides_[n - 1], n);
            relationships += rel(fmt::format("rId{}", n), "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide",
                                 fmt::format("slides/slide{}.xml", n));
        }
        package.set_part("ppt/presentation.xml",
                         fmt::format(R"(<p:presentation xmlns:r="{}" xmlns:p="{}"><p:sldIdLst>{}</p:sldIdLst></p:presentation>)",
                                     kR, kP, ids));
        package.set_part("ppt/_rels/presentation.xml.rels", rels_xml(relationships));
    }
    // Slide ids in order of position: slide n is at index n - 1. The size also gives the number
    // for the next slide's part.
    std::vector<std::uint32_t> slides_;
};

// The id is fixed at rId2 to match the default embed of PicFields. The target is relative to
// ppt/slides, so the default names ppt/media/image1.png.
std::string image_rel(std::string_view target = "../media/image1.png") { return rel("rId2", kImageType, target); }

// ---------------------------------------------------------------- scanning a slide

TEST(ParsePictures, finds_pictures_at_any_depth_but_not_under_a_fallback) {
    // Four pictures are written and three are expected: one in a group, one under the Choice, and
    // one unprefixed. The copy under the Fallback stands for the same shape 3 and would appear as
    // a second picture if it were read. The unprefixed picture has the namespace urn:x, so it is
    // found by its local name, and its id "+9" reads as 9.
    const std::string shapes =
        R"(<p:grpSp><p:nvGrpSpPr/>)" + pic_xml({.id = 2}) + R"(</p:grpSp>)"
        R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">)"
        R"(<mc:Choice Requires="x">)" + pic_xml({.id = 3}) + R"(</mc:Choice>)"
        R"(<mc:Fallback>)" + pic_xml({.id = 3}) + R"(</mc:Fallback></mc:AlternateContent>)"
        R"(<pic xmlns="urn:x"><nvPicPr><cNvPr id="+9" name="bare"/></nvPicPr></pic>)";
    const auto pictures = pptx_file::parse_pictures(slide_xml(shapes));
    ASSERT_TRUE(pictures.ok()) << pictures.error();
    ASSERT_EQ(pictures->size(), 3u);
    EXPECT_EQ((*pictures)[0].shape_id, 2u);
    EXPECT_EQ((*pictures)[1].shape_id, 3u);
    EXPECT_EQ((*pictures)[2].shape_id, 9u);
    // The prefix is kept because tags written into a picture must use the same one as its other
    // presentation elements; an unprefixed picture has an empty prefix.
    EXPECT_EQ((*pictures)[2].prefix, "");
    EXPECT_EQ((*pictures)[0].prefix, "p");
}

TEST(ParsePictures, records_the_places_that_a_chart_is_written_into) {
    // An nvPr with content, an empty custDataLst, an extLst and a crop together fill nearly every
    // place the parser records; the one left out is the empty nvPr tag.
    const std::string pic = pic_xml({.nv_pr = R"(<p:nvPr><p:custDataLst/><p:extLst><p:ext uri="u"/></p:extLst></p:nvPr>)",
                                     .crop = R"(<a:srcRect l="5"/>)"});
    const std::string slide = slide_xml(pic);
    const auto pictures = pptx_file::parse_pictures(slide);
    ASSERT_TRUE(pictures.ok()) << pictures.error();
    ASSERT_EQ(pictures->size(), 1u);
    const RawPic& found = pictures->front();
    // Ranges are byte offsets into the slide text, with the end one past the last byte. Cutting
    // the same string that was parsed shows that the offsets are exact, which splicing depends on.
    const auto text_at = [&](const std::optional<pptx_file::ByteRange>& range) {
        return range ? slide.substr(range->begin, range->end - range->begin) : "(none)";
    };
    EXPECT_EQ(found.shape_id, 4u);
    EXPECT_EQ(found.name, "Chart 4");
    EXPECT_EQ(found.descr, "C:\\charts\\c4.png");
    EXPECT_EQ(found.embed, "rId2");
    EXPECT_EQ(text_at(found.blip_tag), R"(<a:blip r:embed="rId2"/>)");
    EXPECT_EQ(text_at(found.src_rect_tag), R"(<a:srcRect l="5"/>)");
    EXPECT_EQ(text_at(found.cust_data_empty_tag), "<p:custDataLst/>");
    // An nvPr is either an empty element or has an end tag. Here it has content, so the empty tag
    // is unset and the position of the end tag is set instead.
    EXPECT_EQ(found.nvpr_empty_tag, std::nullopt);
    // Both positions are those of the opening angle bracket, so text inserted there lands before
    // the extLst, or just inside the end of the nvPr.
    EXPECT_EQ(slide.substr(*found.ext_lst_at, 10), "<p:extLst>");
    EXPECT_EQ(slide.substr(*found.nvpr_close_at, 9), "</p:nvPr>");
    EXPECT_EQ(found.offset, (pptx_file::EmuPair{10, 20}));
    EXPECT_EQ(found.extent, (pptx_file::EmuPair{30, 40}));
    EXPECT_EQ(found.tags_rid, std::nullopt);
}

TEST(ParsePictures, reads_numbers_as_far_as_they_are_numbers) {
    // An id that cannot be read becomes 0 and the picture stays in the list. 4294967296 is 2^32,
    // one more than 32 bits can hold. A pair counts only when both halves are whole numbers: an
    // offset with x alone gives none, and cy="2.5" drops the extent although cx was read.
    const struct {
        const char* name;
        std::string cnvpr_id;
        std::string frame;
        std::uint32_t shape_id;
        std::optional<pptx_file::EmuPair> offset;
        std::optional<pptx_file::EmuPair> extent;
    } cases[] = {
        {"signs", "+7", R"(<a:xfrm><a:off x="-5" y="+6"/><a:ext cx="1" cy="2"/></a:xfrm>)", 7, {{-5, 6}}, {{1, 2}}},
        {"an id past 32 bits", "4294967296", "", 0, std::nullopt, std::nullopt},
        {"a half-read pair", "x", R"(<a:xfrm><a:off x="1"/><a:ext cx="1" cy="2.5"/></a:xfrm>)", 0, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pic = fmt::format(
            R"(<p:pic><p:nvPicPr><p:cNvPr id="{}" name="n"/><p:nvPr/></p:nvPicPr><p:spPr>{}</p:spPr></p:pic>)",
            c.cnvpr_id, c.frame);
        const auto pictures = pptx_file::parse_pictures(slide_xml(pic));
        ASSERT_TRUE(pictures.ok()) << pictures.error();
        ASSERT_EQ(pictures->size(), 1u);
        EXPECT_EQ(pictures->front().shape_id, c.shape_id);
        EXPECT_EQ(pictures->front().offset, c.offset);
        EXPECT_EQ(pictures->front().extent, c.extent);
    }
}

TEST(ParsePictures, refuses_a_slide_that_is_not_well_formed_and_drops_an_unfinished_picture) {
    const auto mismatched = pptx_file::parse_pictures("<p:sld><p:pic></p:sp></p:sld>");
    ASSERT_FALSE(mismatched.ok());
    EXPECT_THAT(mismatched.error(), testing::StartsWith("slide XML: "));
    const auto stray = pptx_file::parse_pictures("</p:sld>");
    ASSERT_FALSE(stray.ok());
    EXPECT_THAT(stray.error(), testing::StartsWith("slide XML: "));
    // Input that ends with elements still open is not an error, unlike an end tag that does not
    // match. The picture was never closed, so it is not in the result.
    const auto unfinished = pptx_file::parse_pictures("<p:sld><p:pic><p:nvPicPr>");
    ASSERT_TRUE(unfinished.ok()) << unfinished.error();
    EXPECT_TRUE(unfinished->empty());
}

TEST(PictureFrom, has_a_frame_only_with_an_extent_and_names_parts_through_internal_relationships) {
    const pptx_file::Slide slide{"ppt/slides/slide3.xml", 3, 260};
    // Two relationships share rId1, the external one first, so a lookup that stopped at the first
    // match would miss the media part. Targets here are already full part names, not paths
    // relative to the slide.
    const std::vector<pptx_file::Rel> rels{
        {"rId1", std::string(kImageType), "http://example.com/x.png", true},
        {"rId1", std::string(kImageType), "ppt/media/image1.png", false},
        {"rId5", std::string(kTagsType), "ppt/tags/tag1.xml", false},
    };
    RawPic pic;
    pic.shape_id = 7;
    pic.embed = "rId1";
    // No relationship has this id, so the picture gets no tags part and the call still returns a
    // picture.
    pic.tags_rid = "rId9";
    pic.extent = pptx_file::EmuPair{30, 40};
    auto picture = pptx_file::picture_from(slide, rels, pic);
    // No offset was set, so the frame starts at 0, 0. The reverse does not hold: once the extent
    // is gone, an offset alone gives no frame.
    EXPECT_EQ(picture.frame, (pptx_file::Frame{0, 0, 30, 40}));
    EXPECT_EQ(picture.media, "ppt/media/image1.png");
    EXPECT_EQ(picture.tags_part, std::nullopt);
    EXPECT_EQ(picture.slide_index, 3u);
    EXPECT_EQ(picture.slide_id, 260u);
    pic.extent.reset();
    pic.offset = pptx_file::EmuPair{1, 2};
    EXPECT_EQ(pptx_file::picture_from(slide, rels, pic).frame, std::nullopt);
}

// ---------------------------------------------------------------- tags parts

TEST(TagsXml, writes_a_tags_part_that_reads_back_with_forbidden_characters_left_out) {
    // The second value ends with the control character 1, the bytes of U+FFFE and an apostrophe.
    // XML 1.0 allows neither of the first two, even escaped, so they are dropped, and the value
    // read back is shorter than the one written. The apostrophe needs no escape between double
    // quotes.
    const std::vector<pptx_file::Tag> tags{{"PLOTWRIGHT", "1"}, {"NOTE", "a<b & \"c\"\x01\xEF\xBF\xBE'"}};
    const std::string xml = pptx_file::tags_xml(tags);
    EXPECT_EQ(xml, fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                               "<p:tagLst xmlns:a=\"{}\" xmlns:r=\"{}\" xmlns:p=\"{}\">"
                               "<p:tag name=\"PLOTWRIGHT\" val=\"1\"/>"
                               "<p:tag name=\"NOTE\" val=\"a&lt;b &amp; &quot;c&quot;'\"/></p:tagLst>",
                               kA, kR, kP));
    const std::vector<pptx_file::Tag> read = pptx_file::parse_tags(xml);
    const std::vector<pptx_file::Tag> expected{{"PLOTWRIGHT", "1"}, {"NOTE", "a<b & \"c\"'"}};
    EXPECT_EQ(read, expected);
}

TEST(ParseTags, keeps_document_order_drops_nameless_tags_and_reads_nothing_from_broken_xml) {
    // The tag b has no val and reads as an empty value, while the tag with a val and no name is
    // left out. The prefixes x and t are not declared, so tags are matched by local name, and name
    // may come after val.
    const std::vector<pptx_file::Tag> expected{{"b", ""}, {"a", "2"}};
    EXPECT_EQ(pptx_file::parse_tags(R"(<tagLst><tag name="b"/><x:tag val="1"/><t:tag val="2" name="a"/></tagLst>)"),
              expected);
    // The tag b is complete before the wrong end tag is met, yet it is not returned: broken XML
    // gives an empty list, not the part read so far.
    EXPECT_TRUE(pptx_file::parse_tags(R"(<tagLst><tag name="b"/></tagList>)").empty());
}

TEST(ReplaceAttrValue, rewrites_only_the_embed_value_between_its_own_quotes) {
    // The new value holds a double quote, so a rewritten tag must show it as &quot; to stay well
    // formed, even between single quotes. Any prefix before embed will do, but a bare embed is not
    // the relationship attribute. The last two tags are cut off before or inside the value and
    // give nothing.
    const struct {
        const char* tag;
        std::optional<std::string> rewritten;
    } cases[] = {
        {R"(<a:blip r:embed="rId2" cstate="print"/>)", R"(<a:blip r:embed="rId&quot;9" cstate="print"/>)"},
        {R"(<a:blip rel:embed='rId2'/>)", R"(<a:blip rel:embed='rId&quot;9'/>)"},
        {R"(<a:blip embed="rId2"/>)", std::nullopt},
        {R"(<a:blip r:embed=)", std::nullopt},
        {R"(<a:blip r:embed="rId2/>)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(pptx_file::replace_attr_value(c.tag, "rId\"9"), c.rewritten);
    }
}

// ---------------------------------------------------------------- reading charts

std::string tags_part(std::vector<pptx_file::Tag> tags) { return pptx_file::tags_xml(tags); }

TEST(ChartInfo, reads_the_tags_first_and_the_image_second) {
    // The slide links to tag1.xml in every case, but the part is written only when a case has
    // tags. The cases without tags thus also show that a link to an absent part is not reported as
    // an error.
    const std::string tags_rel = rel("rId3", kTagsType, "../tags/tag1.xml");
    const std::string tagged_pic = pic_xml({.nv_pr = R"(<p:nvPr><p:custDataLst><p:tags r:id="rId3"/></p:custDataLst></p:nvPr>)"});
    // A chart unlike kChartJson, put into the image of the first case. As kChartJson is the
    // expected result there, the data must have come from the tags.
    const std::string other_chart = R"({"chartType":"pie"})";
    // The status tells which copies hold chart data. "missing" is a picture marked as a chart with
    // no data in either copy, and "none" is one that is not marked at all. An error can stand
    // beside a good result: the tags payload "%%%%" is reported while the chart is read from the
    // image.
    const struct {
        const char* name;
        std::vector<pptx_file::Tag> tags;  // none: no tags part
        std::string image;
        const char* status;
        pptx_file::ChartSource source;
        std::string chart;
        std::optional<std::string> error;
    } cases[] = {
        {"both copies", {{"PLOTWRIGHT", "1"}, {"PLOTWRIGHTPAYLOAD", payload()}, {"PLOTWRIGHTID", "c-1"}},
         hubtest::chart_png(hubtest::v1_payload(other_chart)), "tags+png", pptx_file::ChartSource::tags,
         std::string(kChartJson), std::nullopt},
        {"names in any case, a payload ending in a line break",
         {{"plotwright", "1"}, {"plotwrightpayload", payload() + "\n"}}, hubtest::plain_png(), "tags",
         pptx_file::ChartSource::tags, std::string(kChartJson), std::nullopt},
        {"only the image", {}, chart_png(), "png", pptx_file::ChartSource::png, std::string(kChartJson), std::nullopt},
        {"a payload that is not base64 leaves the data to the image",
         {{"PLOTWRIGHT", "1"}, {"PLOTWRIGHTPAYLOAD", "%%%%"}}, chart_png(), "png", pptx_file::ChartSource::png,
         std::string(kChartJson), "shape tags: payload is not base64: invalid base64 character"},
        {"marked, no payload, an image without data", {{"PLOTWRIGHT", "1"}}, hubtest::plain_png(), "missing",
         pptx_file::ChartSource::none, "", std::nullopt},
        {"a damaged image", {{"PLOTWRIGHT", "1"}}, "\x89PNG broken", "missing", pptx_file::ChartSource::none, "",
         "picture: invalid png signature"},
        {"a photograph", {}, "\xFF\xD8\xFF\xE0 jpeg", "none", pptx_file::ChartSource::none, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deck deck;
        deck.slide(tagged_pic, image_rel() + tags_rel).part("ppt/media/image1.png", c.image);
        if (!c.tags.empty()) deck.part("ppt/tags/tag1.xml", tags_part(c.tags));
        const auto charts = deck.package.charts();
        ASSERT_TRUE(charts.ok()) << charts.error();
        ASSERT_EQ(charts->size(), 1u);
        const ChartInfo& info = charts->front();
        EXPECT_EQ(pptx_file::payload_status(info), c.status);
        EXPECT_EQ(info.source, c.source);
        EXPECT_EQ(info.chart_data ? core::to_compact_json(*info.chart_data) : "", c.chart);
        EXPECT_EQ(info.error, c.error);
    }
}

TEST(ChartInfo, keeps_the_chart_id_and_the_first_tag_of_each_name) {
    Deck deck;
    // The target starts with a slash, so it is resolved from the package root and not from
    // ppt/slides. The two tag names below differ only in case and count as the same name, so the
    // first value wins.
    deck.slide(pic_xml({.nv_pr = R"(<p:nvPr><p:custDataLst><p:tags r:id="rId3"/></p:custDataLst></p:nvPr>)"}),
               image_rel() + rel("rId3", kTagsType, "/ppt/tags/tag1.xml"))
        .part("ppt/media/image1.png", hubtest::plain_png())
        .part("ppt/tags/tag1.xml", tags_part({{"PLOTWRIGHTID", "first"}, {"PlotwrightId", "second"}}));
    const auto info = deck.package.find_chart(256, 4);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->chart_id, "first");
    EXPECT_EQ(info->picture.tags_part, "ppt/tags/tag1.xml");
    EXPECT_EQ(pptx_file::payload_status(*info), "none");  // an id alone does not mark a chart
}

TEST(Charts, lists_every_picture_of_every_slide_and_passes_over_a_missing_slide) {
    Deck deck;
    // The first slide has two pictures on one image, the second will be made unreadable, and the
    // third points to an image that is not there and has no frame. Three pictures are therefore
    // expected.
    deck.slide(pic_xml({.id = 2}) + pic_xml({.id = 3}), image_rel())
        .slide("", "")
        .slide(pic_xml({.id = 5, .frame = ""}), image_rel("../media/missing.png"))
        .part("ppt/media/image1.png", chart_png());
    // Put in after the slides are built, because slide always writes a full document. The third
    // slide still reports position 3 and id 258, so passing over a slide does not shift those
    // after it.
    deck.package.set_part("ppt/slides/slide2.xml", "\xFF not UTF-8");
    const auto charts = deck.package.charts();
    ASSERT_TRUE(charts.ok()) << charts.error();
    ASSERT_EQ(charts->size(), 3u);
    EXPECT_EQ((*charts)[0].picture.shape_id, 2u);
    EXPECT_EQ((*charts)[1].picture.shape_id, 3u);
    EXPECT_EQ((*charts)[2].picture.slide_index, 3u);
    EXPECT_EQ((*charts)[2].picture.slide_id, 258u);
    EXPECT_EQ((*charts)[2].picture.frame, std::nullopt);
    EXPECT_EQ(pptx_file::payload_status((*charts)[2]), "none");

    // Text that is not UTF-8 is passed over, but a slide that decodes and is not well formed makes
    // the whole listing fail.
    deck.package.set_part("ppt/slides/slide3.xml", "<p:sld><p:pic></p:sld>");
    const auto broken = deck.package.charts();
    ASSERT_FALSE(broken.ok());
    EXPECT_THAT(broken.error(), testing::StartsWith("slide XML: "));
}

TEST(Charts, lists_the_pictures_of_a_slide_part_the_slide_list_names_again_once) {
    Deck deck;
    deck.slide(pic_xml({.id = 2}), image_rel()).slide(pic_xml({.id = 3}), image_rel())
        .part("ppt/media/image1.png", chart_png());
    // Slide 1's part listed again, third, under an id of its own.
    deck.package.set_part("ppt/presentation.xml",
                          fmt::format(R"(<p:presentation xmlns:r="{}" xmlns:p="{}"><p:sldIdLst><p:sldId id="256" )"
                                      R"(r:id="rId1"/><p:sldId id="257" r:id="rId2"/><p:sldId id="300" r:id="rId1"/>)"
                                      R"(</p:sldIdLst></p:presentation>)",
                                      kR, kP));
    // The slide list itself keeps all three entries. Only the chart listing goes by part, so the
    // picture of slide 1 appears once, under 256, the id of the first entry.
    ASSERT_EQ(deck.package.slides()->size(), 3u);
    const auto charts = deck.package.charts();
    ASSERT_TRUE(charts.ok()) << charts.error();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> listed;
    for (const ChartInfo& info : *charts) listed.emplace_back(info.picture.slide_id, info.picture.shape_id);
    EXPECT_THAT(listed, testing::ElementsAre(std::pair(256u, 2u), std::pair(257u, 3u)));
    // The later listing still finds the picture by its own id.
    const auto again = deck.package.find_chart(300, 2);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again->picture.slide_index, 3u);
}

TEST(FindChart, names_the_slide_by_id_and_reports_it_by_position) {
    Deck deck;
    // The ids are out of order on purpose: 260 stands third, after 300, so the position has to
    // come from the slide list and cannot be worked out from the id. Two pictures share shape id
    // 4, and the lookup still succeeds.
    deck.slide("", "", 256).slide("", "", 300).slide(pic_xml({.id = 4}) + pic_xml({.id = 4}), image_rel(), 260)
        .part("ppt/media/image1.png", chart_png());
    const auto found = deck.package.find_chart(260, 4);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->picture.slide_index, 3u);
    EXPECT_EQ(pptx_file::payload_status(*found), "png");
    // The message gives the position, 3, although the caller asked by id 260. When the id itself
    // is unknown there is no position to give, so the next message names the id.
    EXPECT_EQ(deck.package.find_chart(260, 7).error(), "slide 3 has no picture with shape id 7.");
    EXPECT_EQ(deck.package.find_chart(261, 4).error(),
              "the presentation has no slide with id 261 (it may have been deleted).");
    // Where the listing passes over a slide it cannot read, a lookup names it.
    deck.package.set_part("ppt/slides/slide3.xml", "\xFF");
    EXPECT_EQ(deck.package.find_chart(260, 4).error(), "ppt/slides/slide3.xml is not UTF-8");
}

// ---------------------------------------------------------------- writing a chart

class ReplaceChart : public testing::Test {
protected:
    // The image, the payload and the chart id are the same in every call, and
    // expect_chart_reads_back looks for exactly these. The defaults name the first slide and the
    // default shape of pic_xml.
    core::Result<void> replace(std::string_view slide = "ppt/slides/slide1.xml", std::uint32_t shape = 4) {
        return deck.package.replace_chart(slide, shape, chart_png(), payload(), "chart-1");
    }
    std::string slide_text(int n = 1) { return text_of(deck.package, fmt::format("ppt/slides/slide{}.xml", n)); }
    std::string rels_text(int n = 1) { return text_of(deck.package, fmt::format("ppt/slides/_rels/slide{}.xml.rels", n)); }
    // Expects "tags+png", so both copies must have been written and must decode. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void expect_chart_reads_back(std::uint32_t slide_id = 256, std::uint32_t shape = 4) {
        const auto info = deck.package.find_chart(slide_id, shape);
        ASSERT_TRUE(info.ok()) << info.error();
        EXPECT_EQ(pptx_file::payload_status(*info), "tags+png");
        EXPECT_EQ(info->chart_id, "chart-1");
        ASSERT_TRUE(info->chart_data);
        EXPECT_EQ(*info->chart_data, Json::parse(kChartJson));
    }

    // Tests that loop over cases assign a new Deck each time. Without that, the slide of the next
    // case would become slide2.xml while replace went on writing to slide1.xml.
    Deck deck;
};

// Changes only the first match, which tests with two pictures rely on: the one to be changed must
// come first on the slide. When the text is not found the test fails, and the text comes back
// unchanged.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST_F(ReplaceChart, overwrites_an_image_nothing_else_shows_and_links_new_tags) {
    const std::string pic = pic_xml({});
    // One relationship and one picture use the image and it is a PNG, so its bytes are replaced in
    // place: the embed stays rId2, and the only new relationship is rId3 for the tags.
    deck.slide(pic, image_rel()).part("ppt/media/image1.png", hubtest::plain_png());
    const std::string before = slide_text();
    ASSERT_TRUE(replace().ok());
    EXPECT_EQ(*deck.package.part("ppt/media/image1.png"), chart_png());
    EXPECT_EQ(slide_text(), replaced(before, "<p:nvPr/>",
                                     R"(<p:nvPr><p:custDataLst><p:tags r:id="rId3"/></p:custDataLst></p:nvPr>)"));
    EXPECT_EQ(rels_text(), rels_xml(image_rel() + rel("rId3", kTagsType, "../tags/tag1.xml")));
    EXPECT_EQ(text_of(deck.package, "ppt/tags/tag1.xml"),
              pptx_file::tags_xml({{"PLOTWRIGHT", "1"}, {"PLOTWRIGHTPAYLOAD", payload()}, {"PLOTWRIGHTID", "chart-1"}}));
    // The png type is added as a default for the extension, while the tags part needs an override
    // of its own, since the xml default would give it application/xml.
    const std::string types = text_of(deck.package, "[Content_Types].xml");
    EXPECT_THAT(types, HasSubstr(R"(<Default Extension="png" ContentType="image/png"/>)"));
    EXPECT_THAT(types, HasSubstr(R"(<Override PartName="/ppt/tags/tag1.xml" )"
                                 R"(ContentType="application/vnd.openxmlformats-officedocument.presentationml.tags+xml"/>)"));
    expect_chart_reads_back();

    // Written again, the chart keeps its tags part and relationship.
    const auto parts_before = deck.package.parts().size();
    // Taken after the first write. The second must find the link to rId3 and reuse it; a new tags
    // part would raise the part count, and a new link would change the slide.
    const std::string slide_before = slide_text();
    ASSERT_TRUE(deck.package.replace_chart("ppt/slides/slide1.xml", 4, chart_png(), payload(), "chart-1").ok());
    EXPECT_EQ(deck.package.parts().size(), parts_before);
    EXPECT_EQ(slide_text(), slide_before);
    EXPECT_EQ(rels_text(), rels_xml(image_rel() + rel("rId3", kTagsType, "../tags/tag1.xml")));
}

TEST_F(ReplaceChart, gives_a_picture_its_own_png_when_its_image_is_shared_or_no_png) {
    // Any of three things calls for a new file: a use on another slide, a second use on the same
    // slide, or an image that is no PNG. In the second case both pictures go through one
    // relationship, rId2, so counting relationships would find just one use; the pictures on the
    // slide have to be counted too.
    const struct {
        const char* name;
        std::string first_slide;
        std::string second_slide;  // empty: none
        std::string target;
    } cases[] = {
        {"shown on another slide too", pic_xml({}), pic_xml({}), "../media/image1.png"},
        {"shown twice on this slide", pic_xml({}) + pic_xml({.id = 5}), "", "../media/image1.png"},
        {"a JPEG", pic_xml({}), "", "../media/image1.jpeg"},
        {"a PNG named in capitals, shared", pic_xml({}), pic_xml({}), "../media/image1.PNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deck = Deck();
        deck.slide(c.first_slide, image_rel(c.target));
        if (!c.second_slide.empty()) deck.slide(c.second_slide, image_rel(c.target));
        // Cuts the nine characters of "../media/", so "../media/image1.jpeg" becomes
        // ppt/media/image1.jpeg.
        const std::string old_media = "ppt/media/" + c.target.substr(9);
        // The first name a new image could take is already used, though no relationship points to
        // it. The write must leave that part alone and go on to plotwright2.png.
        deck.part(old_media, "old image").part("ppt/media/plotwright1.png", "taken");
        const std::string before = slide_text();
        // In the cases without a second slide this is the error text from text_of, and the
        // comparison after the write holds just the same.
        const std::string second_before = slide_text(2);
        ASSERT_TRUE(replace().ok());
        EXPECT_EQ(*deck.package.part(old_media), "old image");
        EXPECT_EQ(*deck.package.part("ppt/media/plotwright2.png"), chart_png());
        // Only this picture's reference changes; the other user keeps the old image.
        std::string expected = replaced(before, R"(<a:blip r:embed="rId2"/>)", R"(<a:blip r:embed="rId3"/>)");
        // The new image takes rId3, the first free id, and the tags follow with rId4. An image
        // replaced in place needs no new relationship, which is why the tags get rId3 in the other
        // tests.
        expected = replaced(expected, "<p:nvPr/>",
                            R"(<p:nvPr><p:custDataLst><p:tags r:id="rId4"/></p:custDataLst></p:nvPr>)");
        EXPECT_EQ(slide_text(), expected);
        EXPECT_EQ(slide_text(2), second_before);
        EXPECT_EQ(rels_text(), rels_xml(image_rel(c.target) + rel("rId3", kImageType, "../media/plotwright2.png") +
                                        rel("rId4", kTagsType, "../tags/tag1.xml")));
        expect_chart_reads_back();
    }
}

TEST_F(ReplaceChart, places_the_tags_where_the_schema_orders_them_with_the_pictures_prefix) {
    const std::string tags = R"(<p:tags r:id="rId3"/>)";
    const std::string ext = R"(<p:extLst><p:ext uri="{X}"/></p:extLst>)";
    // The custDataLst must come before an extLst and after any other content of the nvPr. An empty
    // element is opened up into a start and an end tag, and a list that already holds data keeps
    // it, with the tags added last.
    const struct {
        const char* name;
        std::string nv_pr;
        std::string written;
    } cases[] = {
        {"an empty nvPr", "<p:nvPr/>", "<p:nvPr><p:custDataLst>" + tags + "</p:custDataLst></p:nvPr>"},
        {"an nvPr with an extLst", "<p:nvPr>" + ext + "</p:nvPr>",
         "<p:nvPr><p:custDataLst>" + tags + "</p:custDataLst>" + ext + "</p:nvPr>"},
        {"an nvPr with other content", R"(<p:nvPr><a:audioFile r:link="rId2"/></p:nvPr>)",
         R"(<p:nvPr><a:audioFile r:link="rId2"/><p:custDataLst>)" + tags + "</p:custDataLst></p:nvPr>"},
        {"an empty custDataLst", "<p:nvPr><p:custDataLst/>" + ext + "</p:nvPr>",
         "<p:nvPr><p:custDataLst>" + tags + "</p:custDataLst>" + ext + "</p:nvPr>"},
        {"a custDataLst with data", R"(<p:nvPr><p:custDataLst><p:custData r:id="rId2"/></p:custDataLst></p:nvPr>)",
         R"(<p:nvPr><p:custDataLst><p:custData r:id="rId2"/>)" + tags + "</p:custDataLst></p:nvPr>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deck = Deck();
        deck.slide(pic_xml({.nv_pr = c.nv_pr}), image_rel()).part("ppt/media/image1.png", hubtest::plain_png());
        const std::string before = slide_text();
        ASSERT_TRUE(replace().ok());
        EXPECT_EQ(slide_text(), replaced(before, c.nv_pr, c.written));
        expect_chart_reads_back();
    }
}

// A picture's tags link is followed, never doubled, and never to a part
// that is not a tags part: a hostile deck must not get its content types
// or its slide overwritten with tags.
TEST_F(ReplaceChart, follows_a_tags_link_only_to_a_tags_part) {
    const std::string linked = R"(<p:nvPr><p:custDataLst><p:tags r:id="rId3"/></p:custDataLst></p:nvPr>)";
    // A link is accepted by its type and by where it leads, not by whether the part exists. From
    // ppt/slides, "../../[Content_Types].xml" climbs to the package root. The link of another type
    // points to a name that looks like a tags part and is still refused. In the last case tag7.xml
    // does not exist yet, and the write creates it under that name.
    const struct {
        const char* name;
        std::string rel;  // what rId3 is
        bool ok;
    } cases[] = {
        {"to [Content_Types].xml", rel("rId3", kTagsType, "../../[Content_Types].xml"), false},
        {"to the slide itself", rel("rId3", kTagsType, "slide1.xml"), false},
        {"of another type", rel("rId3", "http://example.com/relationships/slideLayout", "../tags/tag1.xml"), false},
        {"missing", "", false},
        {"to a tags part not yet there", rel("rId3", kTagsType, "../tags/tag7.xml"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deck = Deck();
        deck.slide(pic_xml({.nv_pr = linked}), image_rel() + c.rel).part("ppt/media/image1.png", hubtest::plain_png());
        const std::string slide_before = slide_text();
        // Copied before the write, so that a refused link can be compared part by part. The link
        // has to be checked before the image is replaced, or the media part would differ here.
        const pptx_file::Package before = deck.package;
        const auto result = replace();
        if (!c.ok) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), "the picture's tags link rId3 does not lead to a tags part");
            // Nothing changed, the image included.
            ASSERT_EQ(deck.package.parts().size(), before.parts().size());
            for (std::size_t i = 0; i < before.parts().size(); ++i) {
                EXPECT_EQ(deck.package.parts()[i].name, before.parts()[i].name);
                EXPECT_EQ(*deck.package.parts()[i].bytes, *before.parts()[i].bytes) << before.parts()[i].name;
            }
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error();
        // The picture keeps its one tags element.
        EXPECT_EQ(slide_text(), slide_before);
        expect_chart_reads_back();
    }
}

TEST_F(ReplaceChart, names_the_relationship_with_a_prefix_the_slide_binds_or_declares_one) {
    const std::string bare_pic = R"(<pic><nvPicPr><cNvPr id="4" name="c"/><cNvPicPr/><nvPr/></nvPicPr>)"
                                 R"(<blipFill><a:blip r:embed="rId2"/></blipFill></pic>)";
    // Each case has its own way to name the id attribute. A prefix bound on the root is used as it
    // stands, rel included. One bound only on the blip is out of scope at the nvPr, so the tags
    // element declares r itself. Where r already means the presentation namespace, the tags
    // element declares rel instead.
    const struct {
        const char* name;
        std::string from;  // in the usual slide
        std::string to;
        std::string nv_pr_from;
        std::string nv_pr_to;
    } cases[] = {
        {"relationships bound to rel", fmt::format("xmlns:r=\"{}\"", kR), fmt::format("xmlns:rel=\"{}\"", kR),
         "<p:nvPr/>", R"(<p:nvPr><p:custDataLst><p:tags rel:id="rId3"/></p:custDataLst></p:nvPr>)"},
        {"relationships bound only where used", fmt::format(" xmlns:r=\"{}\"", kR), "", "<p:nvPr/>",
         fmt::format(R"(<p:nvPr><p:custDataLst><p:tags xmlns:r="{}" r:id="rId3"/></p:custDataLst></p:nvPr>)", kR)},
        {"presentation elements unprefixed", fmt::format("xmlns:p=\"{}\"", kP), fmt::format("xmlns=\"{}\"", kP),
         "<nvPr/>", R"(<nvPr><custDataLst><tags r:id="rId3"/></custDataLst></nvPr>)"},
        {"presentation elements under r", fmt::format("xmlns:r=\"{}\" xmlns:p=\"{}\"", kR, kP),
         fmt::format("xmlns:r=\"{}\"", kP), "<r:nvPr/>",
         fmt::format(R"(<r:nvPr><r:custDataLst><r:tags xmlns:rel="{}" rel:id="rId3"/></r:custDataLst></r:nvPr>)", kR)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deck = Deck();
        std::string pic = pic_xml({});
        // The picture has to follow the change made to the root below: once the root binds rel in
        // place of r, an r:embed would have no binding.
        if (std::string_view(c.name) == "relationships bound to rel") pic = replaced(pic, "r:embed", "rel:embed");
        if (std::string_view(c.name) == "relationships bound only where used") {
            pic = replaced(pic, "<a:blip ", fmt::format("<a:blip xmlns:r=\"{}\" ", kR));
        }
        if (std::string_view(c.name) == "presentation elements unprefixed") pic = bare_pic;
        if (std::string_view(c.name) == "presentation elements under r") {
            // The relationships prefix x is bound on the blip alone, so it cannot be used for the
            // tags, and r is taken by the presentation elements.
            pic = fmt::format(R"(<r:pic><r:nvPicPr><r:cNvPr id="4" name="c"/><r:nvPr/></r:nvPicPr>)"
                              R"(<r:blipFill><a:blip xmlns:x="{}" x:embed="rId2"/></r:blipFill></r:pic>)", kR);
        }
        deck.slide(pic, image_rel()).part("ppt/media/image1.png", hubtest::plain_png());
        // slide_xml always writes the usual root, so the declarations are changed afterwards. Only
        // the first match is replaced, which is the root's: in the second case the declaration on
        // the blip stays and keeps the embed valid.
        deck.part("ppt/slides/slide1.xml", replaced(slide_text(), c.from, c.to));
        const std::string before = slide_text();
        ASSERT_TRUE(replace().ok());
        EXPECT_EQ(slide_text(), replaced(before, c.nv_pr_from, c.nv_pr_to));
        expect_chart_reads_back();
    }
}

TEST_F(ReplaceChart, removes_a_crop_written_as_an_empty_element_only) {
    // Shape 4 has a crop written as one empty element, shape 5 one with a child. The first is
    // taken out by the write; the second stays, and the write still succeeds.
    const std::string empty_crop = R"(<a:srcRect t="52941" b="-17647"/>)";
    const std::string crop_with_content = R"(<a:srcRect t="1"><a:extLst/></a:srcRect>)";
    deck.slide(pic_xml({.crop = empty_crop}) + pic_xml({.id = 5, .embed = "rId3", .crop = crop_with_content}),
               image_rel() + rel("rId3", kImageType, "../media/image2.png"))
        .part("ppt/media/image1.png", hubtest::plain_png())
        .part("ppt/media/image2.png", hubtest::plain_png());
    ASSERT_TRUE(replace().ok());
    EXPECT_THAT(slide_text(), Not(HasSubstr(empty_crop)));
    ASSERT_TRUE(replace("ppt/slides/slide1.xml", 5).ok());
    EXPECT_THAT(slide_text(), HasSubstr(crop_with_content));
    // Read again after shape 5 was written, so the second write must have kept the tags and the
    // image of the first picture.
    expect_chart_reads_back(256, 4);
    expect_chart_reads_back(256, 5);
}

TEST_F(ReplaceChart, merges_into_existing_tags_and_keeps_the_others_in_place) {
    // The tags are linked as rId7 in tag9.xml, not under the names a new link would get, so a
    // write that ignored the link would show up as a new tag1.xml.
    deck.slide(pic_xml({.nv_pr = R"(<p:nvPr><p:custDataLst><p:tags r:id="rId7"/></p:custDataLst></p:nvPr>)"}),
               image_rel() + rel("rId7", kTagsType, "../tags/tag9.xml"))
        .part("ppt/media/image1.png", hubtest::plain_png())
        .part("ppt/tags/tag9.xml", tags_part({{"FIRST", "a"}, {"plotwrightid", "old"}, {"LAST", "z"}}));
    const std::string slide_before = slide_text();
    const std::string rels_before = rels_text();
    ASSERT_TRUE(replace().ok());
    EXPECT_EQ(slide_text(), slide_before);
    EXPECT_EQ(rels_text(), rels_before);
    // The old plotwrightid is matched without regard to case and keeps its spelling and its place;
    // only the value changes. The two names not found before are added at the end, after LAST, and
    // the order of the others stays as it was.
    EXPECT_EQ(text_of(deck.package, "ppt/tags/tag9.xml"),
              pptx_file::tags_xml({{"FIRST", "a"}, {"plotwrightid", "chart-1"}, {"LAST", "z"}, {"PLOTWRIGHT", "1"},
                                   {"PLOTWRIGHTPAYLOAD", payload()}}));
    EXPECT_FALSE(deck.package.part("ppt/tags/tag1.xml"));
    expect_chart_reads_back();
}

TEST_F(ReplaceChart, stops_at_the_first_failure_without_touching_the_slide) {
    // The relationships field works in four ways: empty takes the part out of the package, the
    // usual image_rel leaves the deck as built, a lone \xC3 is written raw, and other text is
    // wrapped in a Relationships element.
    const struct {
        const char* name;
        std::string pic;
        std::string relationships;  // empty: no rels part
        std::string error;
    } cases[] = {
        {"no such picture", pic_xml({.id = 5}), image_rel(), "ppt/slides/slide1.xml has no picture with shape id 4"},
        {"no image reference", R"(<p:pic><p:nvPicPr><p:cNvPr id="4" name="c"/><p:nvPr/></p:nvPicPr></p:pic>)",
         image_rel(), "the picture has no image reference (r:embed)"},
        {"no relationships part", pic_xml({}), "", "ppt/slides/slide1.xml has no relationships part"},
        {"relationships not UTF-8", pic_xml({}), "\xC3", "slide relationships are not UTF-8"},
        {"an external image", pic_xml({}),
         R"(<Relationship Id="rId2" Type="t" Target="http://x/a.png" TargetMode="External"/>)",
         "the picture's image relationship is missing"},
        {"no nvPr", R"(<p:pic><p:nvPicPr><p:cNvPr id="4" name="c"/></p:nvPicPr><p:blipFill>)"
                    R"(<a:blip r:embed="rId2"/></p:blipFill></p:pic>)",
         image_rel(), "the picture has no p:nvPr to attach tags to"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deck = Deck();
        deck.slide(c.pic, image_rel()).part("ppt/media/image1.png", hubtest::plain_png());
        if (c.relationships.empty()) {
            // slide always writes a relationships part, so the case without one copies every other
            // part into a new package and puts that in the deck's place.
            deck.package = [&] {
                Package without;
                for (const auto& part : deck.package.parts()) {
                    if (part.name != "ppt/slides/_rels/slide1.xml.rels") without.set_part(part.name, part.bytes);
                }
                return without;
            }();
        } else if (c.relationships != image_rel()) {
            // \xC3 opens a two-byte UTF-8 sequence that never ends, so the part cannot be decoded.
            // It is not wrapped, because the test is about the decoding and not about the XML.
            deck.part("ppt/slides/_rels/slide1.xml.rels",
                      c.relationships == "\xC3" ? c.relationships : rels_xml(c.relationships));
        }
        const std::string before = slide_text();
        const auto result = replace();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(slide_text(), before);
    }
    // No slide was added, so this deck has no presentation.xml. replace_chart names its slide by
    // part, and both of these errors come back without a slide list.
    deck = Deck();
    deck.part("ppt/slides/slide1.xml", "<p:sld><p:pic></p:sld>");
    EXPECT_THAT(replace().error(), testing::StartsWith("slide XML: "));
    EXPECT_EQ(replace("ppt/slides/slide9.xml").error(), "the package has no ppt/slides/slide9.xml");
}

TEST(MediaReferences, counts_internal_relationships_of_every_rels_part) {
    // The first slide counts twice, once by a relative and once by an absolute target, while its
    // external link does not count. The second slide and the package's own relationships add one
    // each, so 2 + 1 + 1 = 4. The two layout parts cannot be read and add nothing, and the .txt
    // part holds relationships but is not a rels part by name.
    Deck deck;
    deck.slide("", image_rel() + rel("rId3", kImageType, "/ppt/media/image1.png") +
                       R"(<Relationship Id="rId4" Type="t" Target="../media/image1.png" TargetMode="External"/>)")
        .slide("", image_rel())
        .part("_rels/.rels", rels_xml(rel("rId1", kImageType, "ppt/media/image1.png")))
        .part("ppt/slideLayouts/_rels/slideLayout1.xml.rels", "\xFF")
        .part("ppt/slideLayouts/_rels/slideLayout2.xml.rels", "<Relationships>")
        .part("ppt/media/image1.png.txt", rels_xml(image_rel()));
    EXPECT_EQ(deck.package.media_references("ppt/media/image1.png"), 4u);
    EXPECT_EQ(deck.package.media_references("ppt/media/image2.png"), 0u);
}

}  // namespace
