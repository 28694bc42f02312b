// Repairing chart styles against the registry, and which thumbnails are kept.
#include "chart_templates/sanitize.h"
#include "core/json.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/peers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using core::Json;

TEST(SanitizeStyle, values_are_kept_repaired_or_dropped_by_their_setting) {
    // Overflow and underflow of numeric text differ: "1e999" is too large for a double and is
    // dropped, while "1e-400" is too small for one and counts as 0. Text must be a decimal number
    // from end to end apart from blanks around it, which rules out "12px", "0x10", "nan" and
    // "inf".
    const struct {
        // In the nested form the axes are searched for the first one that has gridlines, so false
        // from the second axis wins over true from the third. Of number_formats only the first
        // entry counts: with "x" in front, the prefix of the second is not used. Converted values
        // are then repaired like flat ones, as decimals "2" becomes 2. An empty house_style
        // converts nothing, so the flat font.family stays.
        const char* in;
        // Lengths count characters and not bytes: ten euro signs are cut to eight, which is 24
        // bytes in UTF-8. A palette is kept or dropped as a whole, so one element that is no
        // colour loses the valid ones too, whereas too many colours are only cut.
        const char* out;
    } cases[] = {
        // Not an object at all.
        {R"([1, 2])", "{}"},
        {R"("title.size")", "{}"},
        {"null", "{}"},
        // Integers: any number or numeric text, halves away from zero, then the range.
        {R"({"title.size": 7.5})", R"({"title.size": 8})"},
        {R"({"title.size": "60"})", R"({"title.size": 48})"},
        {R"({"title.size": " 20.5 "})", R"({"title.size": 21})"},
        {R"({"title.size": "2e1"})", R"({"title.size": 20})"},
        {R"({"title.size": "-.5e1"})", R"({"title.size": 8})"},
        {R"({"number.decimals": -0.5})", R"({"number.decimals": 0})"},
        {R"({"number.decimals": 2.5})", R"({"number.decimals": 3})"},
        {R"({"number.decimals": 9.49})", R"({"number.decimals": 9})"},
        {R"({"number.decimals": 18446744073709551615})", R"({"number.decimals": 10})"},
        {R"({"number.decimals": "1e300"})", R"({"number.decimals": 10})"},
        {R"({"number.decimals": "-1e300"})", R"({"number.decimals": 0})"},
        {R"({"number.decimals": "1e-400"})", R"({"number.decimals": 0})"},
        {R"({"title.size": "big"})", "{}"},
        {R"({"title.size": null})", "{}"},
        {R"({"title.size": ""})", "{}"},
        {R"({"title.size": "1e999"})", "{}"},
        {R"({"title.size": "nan"})", "{}"},
        {R"({"title.size": "inf"})", "{}"},
        {R"({"title.size": "0x10"})", "{}"},
        {R"({"title.size": "12px"})", "{}"},
        {R"({"title.size": "."})", "{}"},
        {R"({"title.size": true})", "{}"},
        // Enums: aliases, then the options, both case-sensitive.
        {R"({"legend.position": "top"})", R"({"legend.position": "topCenter"})"},
        {R"({"legend.position": "rightBottom"})", R"({"legend.position": "rightBottom"})"},
        {R"({"legend.position": "Top"})", "{}"},
        {R"({"legend.position": " top"})", "{}"},
        {R"({"layout.aspect": 169})", "{}"},
        // Colours.
        {R"({"chart.background": " 1a2b3c "})", R"({"chart.background": "#1a2b3c"})"},
        {R"({"chart.background": "#ABCDEF"})", R"({"chart.background": "#ABCDEF"})"},
        {R"({"chart.background": "TRANSPARENT"})", R"({"chart.background": "transparent"})"},
        {R"({"chart.background": "Transpa"})", R"({"chart.background": "transparent"})"},
        {R"({"chart.background": "#12345"})", "{}"},
        {R"({"chart.background": "red"})", "{}"},
        // Texts: trimmed unless empty ones are allowed, then cut to their length.
        {R"({"number.prefix": " "})", R"({"number.prefix": " "})"},
        {R"({"number.format": ""})", R"({"number.format": ""})"},
        {R"({"font.family": "  "})", "{}"},
        {R"({"font.family": "\u00a0Inter\u2003"})", R"({"font.family": "Inter"})"},
        {R"({"title.color": "#1a2b3c99"})", R"({"title.color": "#1a2b3c"})"},
        {R"({"number.prefix": "€€€€€€€€€€"})", R"({"number.prefix": "€€€€€€€€"})"},
        // Booleans are only booleans.
        {R"({"legend.visible": false})", R"({"legend.visible": false})"},
        {R"({"legend.visible": "true"})", "{}"},
        {R"({"legend.visible": 1})", "{}"},
        // Colour lists: every element a colour, at least one, at most twelve kept.
        {R"({"palette": []})", "{}"},
        {R"({"palette": ["112233", "red"]})", "{}"},
        {R"({"palette": [" 112233 ", "#AABBCC"]})", R"({"palette": ["#112233", "#AABBCC"]})"},
        {R"({"palette": "112233"})", "{}"},
        // Unknown keys are left out, known ones come out in byte order.
        {R"({"title.visible": true, "legend": 1, "font.family": "B", "Title.size": 9})",
         R"({"font.family": "B", "title.visible": true})"},
        // The nested form: converted values win over flat ones.
        {R"({"house_style": {"fontFamily": "Inter", "palette": ["112233"]},
             "furniture": {"legend": true, "legendPosition": "bottom"}, "title.size": 20})",
         R"({"font.family": "Inter", "legend.position": "bottomCenter", "legend.visible": true,
             "palette": ["#112233"], "title.size": 20})"},
        {R"({"house_style": {"fontFamily": "A"}, "font.family": "B"})", R"({"font.family": "A"})"},
        {R"({"house_style": {}, "font.family": "B"})", R"({"font.family": "B"})"},
        {R"({"house_style": [1], "furniture": "x", "legend.visible": true})", R"({"legend.visible": true})"},
        {R"({"axes": [{}, {"gridlines": false}, {"gridlines": true}], "number_formats": [{"prefix": "$",
             "postfix": " m", "decimals": "2"}, {"prefix": "£"}], "layout": {"aspectPreset": "4:3"}})",
         R"({"gridlines.visible": false, "layout.aspect": "4:3", "number.decimals": 2, "number.postfix": " m",
             "number.prefix": "$"})"},
        {R"({"number_formats": ["x", {"prefix": "$"}], "furniture": {"dataLabels": true}})",
         R"({"dataLabels.visible": true})"},
    };
    for (const auto& c : cases) {
        const Json out = chart_templates::sanitize_style(Json::parse(c.in));
        EXPECT_EQ(out, Json::parse(c.out)) << c.in;
        // The text form shows the order of the members, so this fails when the right values come
        // out in the wrong order.
        EXPECT_EQ(out.dump(), Json::parse(c.out).dump()) << "member order of " << c.in;
    }
}

TEST(SanitizeStyle, a_long_palette_keeps_its_first_twelve_and_a_long_font_name_eighty_characters) {
    Json palette = Json::array();
    // Each colour is its own index in six hex digits without a hash, from "000000" to "00000e", so
    // a kept element tells which position it came from.
    for (int i = 0; i < 15; ++i) palette.push_back(fmt::format("{:06x}", i));
    const Json out =
        chart_templates::sanitize_style(Json{{"palette", palette}, {"font.family", std::string(100, 'x')}});
    // Stops the test before the twelfth element is read from a shorter list.
    ASSERT_EQ(out["palette"].size(), 12u);
    // Index 11 is 0b in hex. Seeing it last shows that the cut takes from the end, and the hash
    // shows that kept colours are still normalised.
    EXPECT_EQ(out["palette"][11], "#00000b");
    EXPECT_EQ(out["font.family"], std::string(80, 'x'));
}

// Saved styles can pass through the repair again, so its output must be a fixed point. Here "13.5"
// becomes 14, "abcdef" becomes "#abcdef" and "left" becomes "leftTop", which has to be accepted as
// an option the second time. The blank in front of the dollar sign must survive both passes.
TEST(SanitizeStyle, a_style_already_sanitized_comes_back_unchanged) {
    const Json style = chart_templates::sanitize_style(Json::parse(
        R"({"house_style": {"palette": ["#112233", "445566"]}, "title.size": "13.5", "chart.background": "abcdef",
            "legend.position": "left", "number.prefix": " $"})"));
    EXPECT_EQ(chart_templates::sanitize_style(style), style);
}

// Blanks are trimmed first, then leading hashes are skipped, then exactly six hex digits must
// remain. Two hashes therefore pass, while "# 1a2b3c" fails because the blank behind the hash is
// no longer at the edge.
TEST(HexColor, six_hex_digits_after_blanks_and_leading_hashes) {
    const struct {
        const char* text;
        bool hex;
    } cases[] = {
        {"1a2B3c", true}, {"#1a2b3c", true},  {"##1a2b3c", true},  {" \t#abcdef\n", true},
        {"abcde", false}, {"abcdefa", false}, {"abcdeg", false},   {"#", false},
        {"", false},      {"1a2b3c#", false}, {"# 1a2b3c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(chart_templates::is_hex_color(c.text), c.hex) << c.text;
}

// The tag is left open so that a test can go on with attributes, ">" or "/>". Both namespaces are
// declared, so a row that uses xlink:href is judged by its value and does not fail for an unknown
// prefix.
constexpr const char* kSvgHead =
    R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")";

// The text is appended as it is, so attributes need a leading blank and the caller has to close
// the tag.
std::string svg(const std::string& rest) { return std::string(kSvgHead) + rest; }

TEST(CleanThumbnail, a_plain_picture_is_kept_trimmed) {
    // Each reference here stays inside the picture, also with blanks or a quote around it as in
    // "url( '#g')" and " #g". The second piece needs its own raw string delimiter because its text
    // contains a bracket followed by a double quote, which would end a plain one.
    const std::string picture =
        svg(R"( viewBox="0 0 10 10"><defs><linearGradient id="g"><stop offset="0"/></linearGradient>)"
            R"x(<style>.a { fill: url(#g); }</style></defs><rect class="a" width="4" height="4" fill="url( '#g')"/>)x"
            R"(<use href="#g"/><use xlink:href=" #g"/><text x="1" y="1">Q3 &amp; &lt;more&gt;</text>)"
            R"(<!-- a note --><![CDATA[ plain ]]></svg>)");
    // Only blanks around the picture go. Everything inside, including entities, the comment and
    // the CDATA section, comes back byte for byte and is not written anew from the parsed tree.
    EXPECT_EQ(chart_templates::clean_thumbnail("\n  " + picture + " \n"), picture);
    // A namespace declaration is not required: the bare element is enough.
    EXPECT_EQ(chart_templates::clean_thumbnail("<svg/>"), "<svg/>");
}

// One bad part refuses the whole picture, nothing is cut out to save the rest. Checks on the raw
// text are not enough for these rows: "&#106;avascript:" spells its j as a character reference,
// "h:script" hides the name behind a prefix, and "\75rl(" is url( with a CSS escape.
TEST(CleanThumbnail, anything_that_could_run_code_or_reach_outside_gives_empty) {
    // The blanks alone fill the limit of 200,000 bytes and the tags push it over. The content is
    // otherwise harmless, so the size is the only reason for refusal.
    const std::string big = svg(">" + std::string(200'000, ' ') + "</svg>");
    // Several rows pair a forbidden element with the harmless reference "#a", so that the element
    // itself must be the reason. The CDATA row holds "<script" as mere text and is refused all the
    // same, since that rule looks at the raw bytes.
    const std::string cases[] = {
        // The plain rules: size, the exact "<svg" start, no "<script".
        "<sv",
        "",
        "<SVG></SVG>",
        "<?xml version=\"1.0\"?><svg/>",
        big,
        "<svg><ScRiPt>alert(1)</ScRiPt></svg>",
        svg("><![CDATA[<script>alert(1)</script>]]></svg>"),
        // Not one well-formed svg tree.
        "<svg>",
        "<svgx/>",
        "<svg/><svg/>",
        "<svg></g>",
        "<svg>&nbsp;</svg>",
        // Handlers and active elements, whatever their case or namespace.
        svg(" onload=\"alert(1)\"/>"),
        svg("><rect ONCLICK=\"x()\"/></svg>"),
        svg(" xmlns:e=\"urn:e\"><rect e:onmouseover=\"x()\"/></svg>"),
        svg("><foreignObject><div xmlns=\"http://www.w3.org/1999/xhtml\">x</div></foreignObject></svg>"),
        svg("><FOREIGNOBJECT/></svg>"),
        svg("><iframe src=\"#a\"/></svg>"),
        svg("><object data=\"#a\"/></svg>"),
        svg("><embed src=\"#a\"/></svg>"),
        svg(" xmlns:h=\"http://www.w3.org/1999/xhtml\"><h:script/></svg>"),
        // Links and references that leave the picture.
        svg("><a href=\"javascript:alert(1)\"><rect/></a></svg>"),
        svg("><a xlink:href=\"&#106;avascript:alert(1)\"><rect/></a></svg>"),
        svg("><a HREF=\"JAVASCRIPT:x\"/></svg>"),
        svg("><image href=\"https://evil.example/p.png\"/></svg>"),
        svg("><use xlink:href=\"other.svg#a\"/></svg>"),
        svg("><use href=\"\"/></svg>"),
        svg("><rect fill=\"url(https://evil.example/#g)\"/></svg>"),
        svg("><rect style=\"fill: URL( 'http://x/#g')\"/></svg>"),
        svg("><style>rect { fill: url(data:image/png;base64,AAAA) }</style></svg>"),
        svg("><style><![CDATA[ @import 'http://x/a.css'; ]]></style></svg>"),
        svg("><style>rect { fill: \\75rl(http://x/) }</style></svg>"),
        svg(" xml:base=\"http://x/\"><use href=\"#a\"/></svg>"),
        svg("><set attributeName=\"href\" to=\"javascript:alert(1)\"/></svg>"),
        svg("><animate attributeName=\"xlink:href\" values=\"javascript:x\"/></svg>"),
        svg("><set attributeName=\"onclick\" to=\"x()\"/></svg>"),
        // Declarations and entities, and instructions that fetch style sheets.
        "<svg><!DOCTYPE svg [<!ENTITY x \"y\">]></svg>",
        svg(">&x;</svg>"),
        svg("><?xml-stylesheet href=\"http://x/a.css\"?></svg>"),
        svg("/><?xml-stylesheet href=\"a.css\"?>"),
        // Not UTF-8.
        std::string("<svg>\xff\xfe</svg>"),
    };
    for (const std::string& text : cases) {
        // The message is cut to 200 characters because one of the texts is longer than 200,000.
        EXPECT_EQ(chart_templates::clean_thumbnail(text), "") << text.substr(0, 200);
    }
}

// A second parser checks the verdict of clean_thumbnail: what it keeps must also be accepted by
// xmllint, so a mistake shared by the code and its own tests can still show up.
TEST(CleanThumbnail, every_kept_picture_is_well_formed_for_xmllint) {
    HUB_NEED("xmllint");
    const std::string candidates[] = {
        "<svg/>",
        svg("><g><rect width=\"1\" fill=\"url(#a)\"/><use href=\"#a\"/></g></svg>"),
        svg("><text>&amp;&#x263A;\u00e9</text><![CDATA[ x < y ]]></svg>"),
        svg("><linearGradient id=\"a\"/><!-- note --></svg>"),
        // Broken or hostile ones must not be kept, so xmllint never sees them.
        "<svg><g></svg>",
        "<svg>&x;</svg>",
        svg(" onload=\"x\"/>"),
    };
    hubtest::TempDir dir;
    int kept = 0;
    for (const std::string& text : candidates) {
        const std::string clean = chart_templates::clean_thumbnail(text);
        if (clean.empty()) continue;
        ++kept;
        // The counter was raised just before, so the files are kept-1.svg, kept-2.svg and so on,
        // and a failed run can be matched to its picture.
        const auto file = dir / fmt::format("kept-{}.svg", kept);
        hubtest::write_file(file, clean);
        // With --noout xmllint prints no tree and with --nonet it fetches nothing, so its exit
        // code depends on the file alone.
        const auto run =
            hubtest::run_to_end({"xmllint", "--noout", "--nonet", file.string()}, std::chrono::seconds(20));
        EXPECT_EQ(run.exit_code, 0) << clean << "\n" << run.err;
    }
    // Without this count the test would also pass if clean_thumbnail refused everything. The first
    // four candidates are kept, the last three are not.
    EXPECT_EQ(kept, 4);
}

}  // namespace
