/*
 * Builds small .pptx files in memory from a list of slides, each with chosen slide and picture ids
 * and a choice of where a picture carries its chart data. deck_bytes first writes the parts the
 * whole deck shares, then each slide with its relationships and a plain PNG for each picture.
 * put_chart follows once those parts are in the package, because it changes a slide and media that
 * must already exist. Failures are recorded as gtest failures and not returned to the caller.
 */
#include "slide_save/deck_builder.h"

#include "chart_png/chart_png.h"
#include "chart_png/png_builder.h"
#include "crypto/crypto.h"
#include "pptx_file/package.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace savetest {
namespace {

constexpr std::string_view kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
// Belongs to the root of the .rels parts. kR is the namespace of the r:id and r:embed attributes
// that refer to their entries.
constexpr std::string_view kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kSlideType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
constexpr std::string_view kImageType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// The id names the shape, and put_chart passes the same id on to find the picture. The number n
// must match the rId in the slide's relationships. The size is in EMU, 914400 to the inch, so the
// picture is 1 by 0.75 inches.
std::string pic_xml(std::uint32_t id, std::size_t n) {
    return fmt::format(
        R"(<p:pic><p:nvPicPr><p:cNvPr id="{}" name="Chart {}"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>)"
        R"(<p:blipFill><a:blip r:embed="rId{}"/><a:stretch/></p:blipFill>)"
        R"(<p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="685800"/></a:xfrm></p:spPr></p:pic>)",
        id, id, n);
}

// Doubled braces are how fmt writes a single one. Picture 4 on slide 256 gets the title "Chart 4
// on 256" and the value 4, so charts can be told apart by their data.
std::string chart_json(std::uint32_t slide, std::uint32_t picture) {
    return fmt::format(R"({{"chartType":"bar","title":"Chart {} on {}","seriesData":[["","Q1"],["S",{}]]}})", picture,
                       slide, picture);
}

void put_chart(pptx_file::Package& deck, const std::string& slide_part, std::uint32_t slide_id, const Pic& pic,
               const std::string& media) {
    const std::string png = hubtest::chart_png(hubtest::v1_payload(chart_json(slide_id, pic.id)));
    if (pic.data == Data::png_only) {
        deck.set_part(media, png);
        return;
    }
    // Reading the payload back out of the PNG gives replace_chart the same bytes that the picture
    // holds, so the two copies agree.
    const auto payload = chart_png::extract_chart_payload_bytes(png);
    ASSERT_TRUE(payload.ok() && payload->has_value());
    const auto replaced = deck.replace_chart(slide_part, pic.id, png, crypto::base64_encode(**payload),
                                             fmt::format("chart-{}-{}", slide_id, pic.id));
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    // This has to follow replace_chart, which is given the PNG with the payload. The plain picture
    // then takes the place under the media name.
    if (pic.data == Data::tags_only) deck.set_part(media, hubtest::plain_png());
}

}  // namespace

// The note becomes an XML comment in the first slide, which changes the deck's bytes but not its
// shapes. It must not contain "--", which XML forbids inside a comment. Without slides the note is
// dropped.
std::string deck_bytes(const std::vector<SlideSpec>& slides, const std::string& note) {
    pptx_file::Package deck;
    deck.set_part("[Content_Types].xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                  R"(<Default Extension="xml" ContentType="application/xml"/>)"
                  R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                  R"(<Default Extension="png" ContentType="image/png"/></Types>)");
    std::string ids;
    std::string presentation_rels;
    for (std::size_t s = 0; s < slides.size(); ++s) {
        // The slide id comes from the caller, while the rId counts from 1. The same s + 1 has to
        // appear in the relationship, its target and the part name further down.
        ids += fmt::format(R"(<p:sldId id="{}" r:id="rId{}"/>)", slides[s].id, s + 1);
        presentation_rels +=
            fmt::format(R"(<Relationship Id="rId{}" Type="{}" Target="slides/slide{}.xml"/>)", s + 1, kSlideType, s + 1);
    }
    deck.set_part("ppt/presentation.xml",
                  fmt::format(R"(<p:presentation xmlns:r="{}" xmlns:p="{}"><p:sldIdLst>{}</p:sldIdLst></p:presentation>)",
                              kR, kP, ids));
    deck.set_part("ppt/_rels/presentation.xml.rels",
                  fmt::format(R"(<Relationships xmlns="{}">{}</Relationships>)", kRelsNs, presentation_rels));

    for (std::size_t s = 0; s < slides.size(); ++s) {
        std::string shapes = s == 0 && !note.empty() ? fmt::format("<!-- {} -->", note) : "";
        std::string rels;
        for (std::size_t n = 0; n < slides[s].pictures.size(); ++n) {
            const Pic& pic = slides[s].pictures[n];
            shapes += pic_xml(pic.id, n + 1);
            // The slide's number is part of the name, so picture 4 on the second slide is
            // image2-4.png and shares nothing with picture 4 on the first. Two pictures with one
            // id on the same slide would share a file.
            const std::string media = fmt::format("ppt/media/image{}-{}.png", s + 1, pic.id);
            rels += fmt::format(R"(<Relationship Id="rId{}" Type="{}" Target="../media/image{}-{}.png"/>)", n + 1,
                                kImageType, s + 1, pic.id);
            deck.set_part(media, hubtest::plain_png());
        }
        const std::string part = fmt::format("ppt/slides/slide{}.xml", s + 1);
        deck.set_part(part, fmt::format(R"(<p:sld xmlns:a="{}" xmlns:r="{}" xmlns:p="{}"><p:cSld><p:spTree>{}</p:spTree></p:cSld></p:sld>)",
                                        kA, kR, kP, shapes));
        deck.set_part(fmt::format("ppt/slides/_rels/slide{}.xml.rels", s + 1),
                      fmt::format(R"(<Relationships xmlns="{}">{}</Relationships>)", kRelsNs, rels));
        for (const Pic& pic : slides[s].pictures) {
            if (pic.data != Data::none) put_chart(deck, part, slides[s].id, pic, fmt::format("ppt/media/image{}-{}.png", s + 1, pic.id));
        }
    }
    const auto bytes = deck.to_bytes();
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    // After a recorded failure the caller gets an empty string, so no value is read from an error.
    return bytes.ok() ? *bytes : std::string();
}

}  // namespace savetest
