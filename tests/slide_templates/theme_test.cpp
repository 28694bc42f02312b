/*
 * Checks the slide_templates colour and typeface readers in two ways: against literal answers on
 * small inputs built in memory, and against a second reading of real decks through unzip and
 * xmllint. Package cases nest the builders, so theme_text goes into deck_bytes, which adds
 * relationships from rels_text; Slides cases assemble JSON in the same fashion. For real decks,
 * compare_decks first has theme_by_peer find the theme text, then passes that text to
 * scheme_by_peer and font_by_peer and expects equal lists. The peer shares clean_typeface with the
 * code under test, so agreement there shows which typeface was found, not how it was cleaned.
 */
#include "slide_templates/theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "pptx_file/package.h"
#include "slide_templates/office_peer.h"
#include "slide_templates/theme_peer.h"
#include "support/env.h"
#include "support/peers.h"

namespace {

using Colors = std::vector<std::string>;

// The trailing slash matters: the peer matches types by endings such as "/theme", which appear
// only once a short type name is appended to this prefix.
constexpr std::string_view kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Pairs become rId1, rId2 and so on in the order given, and that order decides which master is
// first. Targets are inserted without escaping, so they must already be valid attribute text.
std::string rels_text(const std::vector<std::pair<std::string, std::string>>& type_and_target) {
    std::string text = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    int id = 1;
    for (const auto& [type, target] : type_and_target) {
        text += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + std::string(kRelType) + type +
                "\" Target=\"" + target + "\"/>";
    }
    return text + "</Relationships>";
}

// Both fragments go in as raw XML. Only the prefix a is declared here, so a fragment that uses
// another prefix has to declare it itself.
std::string theme_text(std::string_view scheme, std::string_view fonts = "") {
    return "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:themeElements>"
           "<a:clrScheme name=\"t\">" +
           std::string(scheme) + "</a:clrScheme><a:fontScheme name=\"f\">" + std::string(fonts) +
           "</a:fontScheme></a:themeElements></a:theme>";
}

// A package whose first master points at theme1 (unless `master_has_theme`
// is false) and whose presentation part may point at theme2 directly.
std::string deck_bytes(const std::string& theme1, bool master_has_theme = true,
                       const std::optional<std::string>& theme2 = std::nullopt) {
    pptx_file::Package package;
    package.set_part("ppt/presentation.xml", std::string("<p:presentation/>"));
    std::vector<std::pair<std::string, std::string>> presentation_rels = {
        {"slideMaster", "slideMasters/slideMaster1.xml"}};
    // The presentation's own theme is linked only on request, which lets a case tell the fallback
    // apart from the master's theme.
    if (theme2) presentation_rels.emplace_back("theme", "theme/theme2.xml");
    package.set_part("ppt/_rels/presentation.xml.rels", rels_text(presentation_rels));
    package.set_part("ppt/slideMasters/slideMaster1.xml", std::string("<p:sldMaster/>"));
    // The layout relationship comes first so that a reader taking the first target, whatever its
    // type, would fail.
    std::vector<std::pair<std::string, std::string>> master_rels = {{"slideLayout", "../slideLayouts/l1.xml"}};
    // The theme1 part is stored even when this link is left out. A reader that guessed the part by
    // its usual name would then find colours where the case expects none.
    if (master_has_theme) master_rels.emplace_back("theme", "../theme/theme1.xml");
    package.set_part("ppt/slideMasters/_rels/slideMaster1.xml.rels", rels_text(master_rels));
    package.set_part("ppt/theme/theme1.xml", theme1);
    if (theme2) package.set_part("ppt/theme/theme2.xml", *theme2);
    auto bytes = package.to_bytes();
    EXPECT_TRUE(bytes.ok());
    // A failed write is recorded by the EXPECT above and yields an empty string. ASSERT cannot be
    // used in a function that returns a value.
    return bytes.ok() ? *bytes : std::string();
}

std::string srgb(std::string_view name, std::string_view value) {
    return "<a:" + std::string(name) + "><a:srgbClr val=\"" + std::string(value) + "\"/></a:" + std::string(name) + ">";
}

// Each accent repeats its own digit, so a misplaced or missing one shows at once in a failed
// comparison.
std::string six_accents() {
    return srgb("accent1", "111111") + srgb("accent2", "222222") + srgb("accent3", "333333") +
           srgb("accent4", "444444") + srgb("accent5", "555555") + srgb("accent6", "666666");
}

TEST(ThemeColors, read_each_colour_element_by_the_documented_rules) {
    struct Case {
        std::string name;
        std::string element;  // inside <a:dk1>
        // No value means the result list must be empty, not hold a blank entry.
        std::optional<std::string> expected;
    };
    // References are decoded before the rules apply: "&#x34;4&#x37;2c4" becomes "4472c4", and
    // "&#10;" becomes a real newline that must be trimmed. Hashes are stripped before the length
    // is checked, so "##00ff7f" still counts as six digits.
    const std::vector<Case> cases = {
        {"srgb upper-cased", R"(<a:srgbClr val="4472c4"/>)", "#4472C4"},
        {"blanks around the value", R"(<a:srgbClr val="  00ff7f &#10;"/>)", "#00FF7F"},
        {"leading hashes", R"(<a:srgbClr val="##00ff7f"/>)", "#00FF7F"},
        {"three digits", R"(<a:srgbClr val="0f7"/>)", std::nullopt},
        {"seven digits", R"(<a:srgbClr val="00ff7f0"/>)", std::nullopt},
        {"not hex", R"(<a:srgbClr val="00ff7g"/>)", std::nullopt},
        {"system colour with its last value", R"(<a:sysClr val="windowText" lastClr="000000"/>)", "#000000"},
        {"system colour without it", R"(<a:sysClr val="windowText"/>)", std::nullopt},
        {"system colour with a hex val", R"(<a:sysClr val="abcdef"/>)", "#ABCDEF"},
        {"scheme reference", R"(<a:schemeClr val="accent1"/>)", std::nullopt},
        {"preset colour", R"(<a:prstClr val="black"/>)", std::nullopt},
        {"prefixed attribute is not val", R"(<a:srgbClr x:val="123456" xmlns:x="urn:x"/>)", std::nullopt},
        {"escaped value", R"(<a:srgbClr val="&#x34;4&#x37;2c4"/>)", "#4472C4"},
        {"first colour decides, modifiers ignored",
         R"(<a:srgbClr val="101010"><a:lumMod val="75000"/></a:srgbClr><a:srgbClr val="202020"/>)", "#101010"},
        {"a later colour after one that gives nothing", R"(<a:schemeClr val="tx1"/><a:srgbClr val="303030"/>)",
         "#303030"},
        {"a different prefix", R"(<x:srgbClr xmlns:x="urn:y" val="404040"/>)", "#404040"},
    };
    for (const Case& c : cases) {
        const std::string theme = theme_text("<a:dk1>" + c.element + "</a:dk1>");
        const Colors got = slide_templates::named_colors(theme, {"dk1"});
        const Colors want = c.expected ? Colors{*c.expected} : Colors{};
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST(ThemeColors, keep_table_order_and_close_up_over_missing_accents) {
    // Accent6 is written first and accent3 holds only a scheme reference. The answer must follow
    // the table's order, not the document's, and leave no gap: five accents come back, with
    // #444444 directly after #222222.
    std::string scheme = srgb("accent6", "666666") + srgb("accent1", "111111") + srgb("accent2", "222222") +
                         "<a:accent3><a:schemeClr val=\"bg1\"/></a:accent3>" + srgb("accent4", "444444") +
                         srgb("accent5", "555555") + srgb("dk1", "000000") + srgb("hlink", "0000FF");
    const std::string bytes = deck_bytes(theme_text(scheme));
    EXPECT_EQ(slide_templates::theme_accents(bytes), (Colors{"#111111", "#222222", "#444444", "#555555", "#666666"}));
    EXPECT_EQ(slide_templates::theme_scheme(bytes),
              (Colors{"#000000", "#111111", "#222222", "#444444", "#555555", "#666666", "#0000FF"}));
}

TEST(ThemeColors, only_the_first_occurrence_that_yields_a_colour_counts) {
    // Stopping at the first accent1 would give nothing, and keeping the last would give #FEDCBA;
    // only skipping the empty one and then stopping gives #ABCDEF.
    const std::string theme = theme_text("<a:accent1><a:schemeClr val=\"tx1\"/></a:accent1>" +
                                         srgb("accent1", "ABCDEF") + srgb("accent1", "FEDCBA"));
    EXPECT_EQ(slide_templates::named_colors(theme, {"accent1"}), (Colors{"#ABCDEF"}));
}

TEST(ThemeColors, malformed_xml_gives_no_colours) {
    // Accent1 is complete before the mismatched closing tag, so this also checks that colours read
    // ahead of an error are dropped.
    const std::string theme = srgb("accent1", "ABCDEF") + "<a:accent2><a:srgbClr val=\"x\"></a:accent2>";
    EXPECT_TRUE(slide_templates::named_colors(theme, {"accent1"}).empty());
}

TEST(ThemePart, found_through_the_first_master_else_the_presentation) {
    // The two themes differ in number of accents as well as in values, so the result shows which
    // part was read.
    const std::string first = theme_text(six_accents());
    const std::string second = theme_text(srgb("accent1", "ABABAB"));
    struct Case {
        std::string name;
        std::string bytes;
        Colors expected;
    };
    const std::vector<Case> cases = {
        {"master's theme wins",
         deck_bytes(first, true, second),
         {"#111111", "#222222", "#333333", "#444444", "#555555", "#666666"}},
        {"master without a theme falls back to the presentation's", deck_bytes(first, false, second), {"#ABABAB"}},
        {"no theme relationship anywhere", deck_bytes(first, false), {}},
        {"not a package", "not a zip at all", {}},
    };
    // Input that is not a zip must give an empty list just as a missing theme does.
    for (const Case& c : cases) EXPECT_EQ(slide_templates::theme_accents(c.bytes), c.expected) << c.name;
}

// The first master has no relationships and the second has a theme. The search must not move on to
// the second, and the presentation links no theme to fall back on.
TEST(ThemePart, only_the_first_master_is_looked_at) {
    pptx_file::Package package;
    package.set_part("ppt/presentation.xml", std::string("<p:presentation/>"));
    package.set_part("ppt/_rels/presentation.xml.rels", rels_text({{"slideMaster", "slideMasters/slideMaster1.xml"},
                                                                   {"slideMaster", "slideMasters/slideMaster2.xml"}}));
    package.set_part("ppt/slideMasters/_rels/slideMaster2.xml.rels", rels_text({{"theme", "../theme/theme2.xml"}}));
    package.set_part("ppt/theme/theme2.xml", theme_text(srgb("accent1", "ABABAB")));
    EXPECT_FALSE(slide_templates::theme_xml(package).has_value());
}

TEST(ThemeFont, prefers_body_then_title_and_cleans_the_typeface) {
    // Exactly at the length limit; adding one "G" gives the 81 bytes that must be refused.
    const std::string eighty(80, 'F');
    struct Case {
        std::string name;
        std::string fonts;
        std::optional<std::string> expected;
    };
    // The refused characters are written as references so that they reach the reader: "A&lt;b"
    // decodes to "A<b", and "&#9;" stays a tab where a literal tab in an attribute would be turned
    // into a space.
    const std::vector<Case> cases = {
        {"body wins",
         R"(<a:majorFont><a:latin typeface="Georgia"/></a:majorFont>)"
         R"(<a:minorFont><a:latin typeface="Calibri"/></a:minorFont>)",
         "Calibri"},
        {"theme reference in the body falls to the title",
         R"(<a:minorFont><a:latin typeface="+mn-lt"/></a:minorFont><a:majorFont><a:latin typeface="Georgia"/></a:majorFont>)",
         "Georgia"},
        {"trimmed", R"(<a:minorFont><a:latin typeface="  Open Sans "/></a:minorFont>)", "Open Sans"},
        {"80 bytes kept", "<a:minorFont><a:latin typeface=\"" + eighty + "\"/></a:minorFont>", eighty},
        {"81 bytes refused", "<a:minorFont><a:latin typeface=\"" + eighty + "G\"/></a:minorFont>", std::nullopt},
        {"angle bracket refused", R"(<a:minorFont><a:latin typeface="A&lt;b"/></a:minorFont>)", std::nullopt},
        {"control character refused", R"(<a:minorFont><a:latin typeface="A&#9;b"/></a:minorFont>)", std::nullopt},
        {"only latin counts", R"(<a:minorFont><a:ea typeface="MS Gothic"/></a:minorFont>)", std::nullopt},
        {"first latin of the role counts",
         R"(<a:minorFont><a:latin typeface="One"/><a:latin typeface="Two"/></a:minorFont>)", "One"},
        {"latin outside a role ignored", R"(<a:latin typeface="Stray"/>)", std::nullopt},
        {"no fonts", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string bytes = deck_bytes(theme_text(six_accents(), c.fonts));
        EXPECT_EQ(slide_templates::theme_font(bytes), c.expected) << c.name;
    }
}

TEST(CleanTypeface, refuses_what_cannot_be_shown_or_passed_on) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    // The bytes C2 85 are the control character U+0085 and are refused, while C2 A0 is a no-break
    // space and is kept. The z after them also ends the hex escape; a letter from a to f there
    // would become part of it.
    const std::vector<Case> cases = {
        {"Roboto", "Roboto"},         {" Roboto\t", "Roboto"},
        {"", std::nullopt},           {"   ", std::nullopt},
        {"+mj-lt", std::nullopt},     {"A\x7f", std::nullopt},
        {"A\xc2\x85z", std::nullopt}, {"A\xc2\xa0z", "A\xc2\xa0z"},
        {"a>b", std::nullopt},        {"Noto Sans CJK", "Noto Sans CJK"},
    };
    for (const Case& c : cases) EXPECT_EQ(slide_templates::clean_typeface(c.text), c.expected) << c.text;
}

core::Json presentation_with(std::initializer_list<core::Json> masters) {
    core::Json presentation = core::Json::object();
    presentation["masters"] = core::Json::array();
    for (const core::Json& master : masters) presentation["masters"].push_back(master);
    return presentation;
}

core::Json master_scheme(const core::Json& colors) {
    return core::Json{{"pageProperties", {{"colorScheme", {{"colors", colors}}}}}};
}

// Takes rows 4 to 9, the end being excluded, as the six accents. Reordering the table or adding a
// row before them changes what these tests ask for.
std::vector<std::string_view> slides_accent_types() {
    const auto& all = slide_templates::kSlidesColorTypes;
    return {all.begin() + 4, all.begin() + 10};
}

TEST(SlidesColors, read_the_first_master_with_colours) {
    // Channels are clamped to 0..1, scaled to 255 and rounded, and a missing one counts as 0.
    // ACCENT2 gives FF, 00 and 0.2 * 255 = 51 = 33; ACCENT5 gives green 127.5, rounded to 128 =
    // 80. ACCENT3 and ACCENT4 show two other places where the channels may sit, and ACCENT1 and
    // ACCENT6 yield nothing.
    const core::Json scheme = core::Json::parse(R"([
        {"type": "ACCENT5", "color": {"rgbColor": {"red": 1, "green": 0.5}}},
        {"type": "ACCENT2", "color": {"rgbColor": {"red": 1.2, "green": -0.1, "blue": 0.2}}},
        {"type": "DARK1", "color": {"rgbColor": {}}},
        {"type": "LIGHT1", "color": {"themeColor": "DARK1"}},
        {"type": "ACCENT1"},
        {"type": "ACCENT3", "color": {"opaqueColor": {"rgbColor": {"blue": 1}}}},
        {"type": "ACCENT4", "color": {"red": 0.0, "blue": 0.0}},
        {"type": "ACCENT6", "color": {"rgbColor": "red"}}
    ])");
    // The first master has no colour scheme, so the reader has to pass over it and use the second.
    const core::Json presentation =
        presentation_with({core::Json{{"pageProperties", core::Json::object()}}, master_scheme(scheme)});
    EXPECT_EQ(slide_templates::slides_named_colors(presentation, slides_accent_types()),
              (Colors{"#FF0033", "#0000FF", "#000000", "#FF8000"}));
    // The first of two masters with colours answers alone.
    const core::Json two = presentation_with(
        {master_scheme(core::Json::parse(R"([{"type": "ACCENT2", "color": {"rgbColor": {"red": 1}}}])")),
         master_scheme(scheme)});
    EXPECT_EQ(slide_templates::slides_named_colors(two, slides_accent_types()), (Colors{"#FF0000"}));
    // All twelve rows: the empty rgbColor object is black, the theme reference nothing.
    const Colors all = slide_templates::slides_named_colors(presentation, slide_templates::kSlidesColorTypes);
    // Calling front() on an empty vector is undefined, so the test must stop here if nothing was
    // read.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "#000000");
}

TEST(SlidesColors, wrong_shapes_give_nothing) {
    // Each text breaks the expected shape one level deeper, from a missing list of masters to a
    // colour type that is a number. The reader must ignore these, as an exception would fail the
    // test too.
    for (const char* text : {R"({})", R"({"masters": {}})", R"({"masters": [1, "x", null]})",
                             R"({"masters": [{"pageProperties": {"colorScheme": {"colors": {}}}}]})",
                             R"({"masters": [{"pageProperties": {"colorScheme": {"colors": [{"type": 5}]}}}]})"}) {
        EXPECT_TRUE(slide_templates::slides_named_colors(core::Json::parse(text), slides_accent_types()).empty())
            << text;
    }
}

// Lists are built element by element: a one-element brace list of JSON
// values is not reliably an array.
core::Json json_list(const std::vector<core::Json>& items) {
    core::Json list = core::Json::array();
    for (const core::Json& item : items) list.push_back(item);
    return list;
}

core::Json shape_element(std::string_view placeholder, const std::vector<core::Json>& text_elements) {
    core::Json shape = core::Json::object();
    shape["text"]["textElements"] = json_list(text_elements);
    // An empty placeholder leaves the key out altogether, which stands for a shape that is neither
    // title nor body.
    if (!placeholder.empty()) shape["placeholder"] = {{"type", placeholder}};
    return core::Json{{"shape", shape}};
}

core::Json run_in(std::string_view family) {
    return core::Json{{"textRun", {{"content", "x"}, {"style", {{"fontFamily", family}}}}}};
}

TEST(SlidesFont, prefers_body_then_title_then_the_first_usable) {
    const core::Json marker = core::Json{{"paragraphMarker", {{"style", core::Json::object()}}}};
    // Here the family sits one level deeper and there is no plain fontFamily, so the reader must
    // try both places.
    const core::Json weighted =
        core::Json{{"textRun", {{"style", {{"weightedFontFamily", {{"fontFamily", "Lato"}}}}}}}};
    struct Case {
        std::string name;
        std::vector<core::Json> elements;
        std::optional<std::string> expected;
    };
    // In the first case the title comes earlier in the page but the body still wins. In the third,
    // "+mn-lt" is refused, the walk goes on within the same shape to "Lato", and the later shape's
    // "X" is not used.
    const std::vector<Case> cases = {
        {"body after a marker",
         std::vector<core::Json>(
             {shape_element("TITLE", {run_in("Georgia")}), shape_element("BODY", {marker, run_in("Roboto")})}),
         "Roboto"},
        {"title when no body", std::vector<core::Json>({shape_element("CENTERED_TITLE", {run_in("Georgia")})}),
         "Georgia"},
        {"first usable otherwise",
         std::vector<core::Json>(
             {shape_element("SUBTITLE", {run_in("+mn-lt"), weighted}), shape_element("", {run_in("X")})}),
         "Lato"},
        {"first typeface of a shape ends its walk",
         std::vector<core::Json>({shape_element("BODY", {run_in("One"), run_in("Two")})}), "One"},
        {"nothing usable", std::vector<core::Json>({shape_element("BODY", {marker}), core::Json{{"line", {}}}}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        const core::Json presentation = presentation_with({core::Json{{"pageElements", json_list(c.elements)}}});
        EXPECT_EQ(slide_templates::slides_theme_font(presentation), c.expected) << c.name;
    }
    EXPECT_EQ(slide_templates::slides_theme_font(core::Json::parse(R"({"masters": 3})")), std::nullopt);
}

}  // namespace

// ---------------------------------------------------------------- against xmllint

namespace theme_peer {

namespace fs = std::filesystem;
using slide_templates_test::xpath_string;

// XPath 1.0 has no ends-with.
std::string rel_of_type(std::string_view suffix) {
    const std::string s(suffix);
    // XPath counts characters from 1, so a suffix of 6 such as "/theme" starts at length - 5. The
    // translate call lowers just the letters of "external", and a missing TargetMode compares as
    // empty and is kept. The outer brackets make [1] the first match in the whole document. The
    // suffix must be non-empty and hold no apostrophe.
    return "(//*[local-name()='Relationship'][substring(@Type, string-length(@Type) - " + std::to_string(s.size() - 1) +
           ") = '" + s + "'][not(translate(@TargetMode, 'EXTRNAL', 'extrnal') = 'external')])[1]/@Target";
}

// A relationship target as a part name, resolved against the source part.
std::string resolve_target(const std::string& source, std::string target) {
    // A leading slash means the package root, so the source's folder plays no part.
    if (target.starts_with("/")) return target.substr(1);
    std::vector<std::string> parts;
    std::string folder = source.substr(0, source.rfind('/') == std::string::npos ? 0 : source.rfind('/'));
    std::string joined = folder.empty() ? target : folder + "/" + target;
    std::size_t start = 0;
    // With "<=" a path ending in a slash gives one last empty piece, which is skipped. After the
    // final piece start is size + 1, which ends the loop.
    while (start <= joined.size()) {
        const std::size_t slash = std::min(joined.find('/', start), joined.size());
        const std::string piece = joined.substr(start, slash - start);
        if (piece == "..") {
            // For example "ppt/slideMasters/../theme/theme1.xml" drops slideMasters and becomes
            // "ppt/theme/theme1.xml". A ".." at the root has nothing to drop and is ignored.
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& piece : parts) out += (out.empty() ? "" : "/") + piece;
    return out;
}

// Relationships sit in a _rels folder beside the part: "ppt/presentation.xml" gives
// "ppt/_rels/presentation.xml.rels". A part without a folder gives "_rels/" plus its name.
std::string rels_name(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    return folder + "_rels/" + part.substr(slash == std::string::npos ? 0 : slash + 1) + ".rels";
}

std::optional<std::string> target_from(const fs::path& deck, const std::string& part, std::string_view type) {
    auto rels = slide_templates_test::unzip_entry(deck, rels_name(part));
    if (!rels) return std::nullopt;
    const std::string target = xpath_string(*rels, "string(" + rel_of_type(type) + ")");
    // XPath's string() of no match is empty, so an absent relationship and an empty target are
    // treated alike.
    if (target.empty()) return std::nullopt;
    return resolve_target(part, target);
}

// The theme part's text by the first master, else by the presentation.
std::optional<std::string> theme_by_peer(const fs::path& deck) {
    const std::string presentation = "ppt/presentation.xml";
    if (auto master = target_from(deck, presentation, "/slideMaster")) {
        if (auto theme = target_from(deck, *master, "/theme")) {
            // A master whose theme link names an entry that cannot be read also falls through to
            // the presentation.
            if (auto text = slide_templates_test::unzip_entry(deck, *theme)) return text;
        }
    }
    if (auto theme = target_from(deck, presentation, "/theme")) return slide_templates_test::unzip_entry(deck, *theme);
    return std::nullopt;
}

std::optional<std::string> colour_rule(std::string value) {
    const auto first = value.find_first_not_of(" \t\r\n");
    // Empty or all-blank text stops here, so the trimming below can rely on finding a last
    // character.
    if (first == std::string::npos) return std::nullopt;
    value = value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
    while (!value.empty() && value.front() == '#') value.erase(0, 1);
    if (value.size() != 6 || value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    // The cast to unsigned char is needed because toupper is undefined for negative values.
    for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "#" + value;
}

// The scheme as xmllint reads it: for each name, the first srgbClr or
// sysClr under an element of that name, lastClr before val for sysClr.
std::vector<std::string> scheme_by_peer(const std::string& theme, const std::vector<std::string_view>& names) {
    // The empty string lets each name's pieces start with a comma. One expression covers all the
    // names, so the peer is asked once per theme.
    std::string expression = "concat(''";
    for (std::string_view name : names) {
        const std::string x =
            "(//*[local-name()='" + std::string(name) + "']//*[local-name()='srgbClr' or local-name()='sysClr'])[1]";
        // A system colour comes back as "sysClr=000000/windowText|", and a name without a match as
        // "=/|", so entries stay in the order of the names.
        expression += ", local-name(" + x + "), '=', " + x + "/@lastClr, '/', " + x + "/@val, '|'";
    }
    expression += ")";
    const std::string answer = xpath_string(theme, expression);
    std::vector<std::string> colours;
    std::size_t start = 0;
    // Each entry ends with its own bar, so anything after the last bar, such as a newline, is left
    // unread.
    for (std::size_t bar = answer.find('|'); bar != std::string::npos; bar = answer.find('|', start)) {
        const std::string entry = answer.substr(start, bar - start);
        start = bar + 1;
        const std::size_t eq = entry.find('=');
        const std::size_t slash = entry.find('/', eq);
        const std::string kind = entry.substr(0, eq);
        const std::string last = entry.substr(eq + 1, slash - eq - 1);
        const std::string val = entry.substr(slash + 1);
        std::optional<std::string> colour;
        // A non-empty lastClr decides alone; if it is not a valid colour, val is not tried.
        if (kind == "sysClr") colour = colour_rule(!last.empty() ? last : val);
        if (kind == "srgbClr") colour = colour_rule(val);
        // A name without a colour adds nothing, so the list closes up in the same way as the
        // reader's.
        if (colour) colours.push_back(*colour);
    }
    return colours;
}

std::optional<std::string> font_by_peer(const std::string& theme) {
    for (const char* role : {"minorFont", "majorFont"}) {
        // Looks at up to three latin elements of the body before turning to the title. A position
        // that does not exist gives empty text, which clean_typeface refuses.
        for (int i = 1; i <= 3; ++i) {
            const std::string typeface =
                xpath_string(theme, "string((//*[local-name()='" + std::string(role) + "']//*[local-name()='latin'])[" +
                                        std::to_string(i) + "]/@typeface)");
            if (auto clean = slide_templates::clean_typeface(typeface)) return clean;
        }
    }
    return std::nullopt;
}

// Compares our readers with the peer's on each deck; answers how many decks
// had a theme.
std::size_t compare_decks(const std::vector<fs::path>& decks) {
    std::size_t themed = 0;
    for (const fs::path& deck : decks) {
        // Adds the deck's path to failures inside the loop, which would otherwise not say which
        // file disagreed.
        SCOPED_TRACE(deck.string());
        const std::string bytes = hubtest::read_file(deck);
        // Decks the package reader rejects are skipped without a failure or a count, so callers
        // must check the returned number.
        if (!pptx_file::Package::read(bytes).ok()) continue;
        const std::optional<std::string> theme = theme_by_peer(deck);
        if (!theme) {
            // When the peer finds no theme, our reader must find no colours either.
            EXPECT_TRUE(slide_templates::theme_scheme(bytes).empty());
            continue;
        }
        ++themed;
        const auto& names = slide_templates::kThemeColorNames;
        EXPECT_EQ(slide_templates::theme_scheme(bytes), scheme_by_peer(*theme, names));
        // The braces hold an iterator range over rows 4 to 9, the accents, with the end excluded.
        EXPECT_EQ(slide_templates::theme_accents(bytes),
                  scheme_by_peer(*theme, {names.begin() + 4, names.begin() + 10}));
        EXPECT_EQ(slide_templates::theme_font(bytes), font_by_peer(*theme));
    }
    return themed;
}

}  // namespace theme_peer

TEST(ThemePeer, corpus_decks_agree_with_xmllint) {
    HUB_NEED("unzip", "xmllint", "corpus/pptx");
    const std::vector<std::filesystem::path> decks = peers::corpus_decks();
    // The lower bound keeps the test from passing when most decks were skipped or had no theme.
    EXPECT_GT(theme_peer::compare_decks(decks), 50u);
}

TEST(ThemePeer, libreoffice_presentation_templates_agree_with_xmllint) {
    HUB_NEED("soffice", "unzip", "xmllint", "/usr/lib/libreoffice/share/template/common/presnt");
    std::vector<std::filesystem::path> templates;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/libreoffice/share/template/common/presnt")) {
        if (entry.path().extension() == ".otp") templates.push_back(entry.path());
    }
    // Without this an empty folder would pass, since comparing no decks returns 0 and 0 decks were
    // converted.
    ASSERT_FALSE(templates.empty()) << "LibreOffice's presentation templates folder holds no .otp";
    // Directory iteration has no set order; sorting keeps runs and their failure output
    // comparable.
    std::sort(templates.begin(), templates.end());
    // Declared in the test's own scope so that the folder outlives the comparison that reads the
    // converted decks from it.
    hubtest::TempDir out;
    const auto decks = slide_templates_test::soffice_convert(templates, "pptx", out.path());
    ASSERT_EQ(decks.size(), templates.size());
    // Stricter than the corpus test: each converted deck must be readable and have a theme.
    EXPECT_EQ(theme_peer::compare_decks(decks), decks.size());
}
