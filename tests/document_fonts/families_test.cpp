// Family names read out of documents: .docx parts in their order, .odt font
// declarations (LibreOffice's quoted names among them), .rtf font tables,
// and the cleaning, de-duplication and limits every reader shares.
#include "document_fonts/families.h"

#include "core/text.h"
#include "pptx_file/package.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using document_fonts::FamilyList;
using Parts = std::vector<std::pair<std::string, std::string>>;

// Builds the archive in memory, so the tests need no files on disk. If packing fails, the
// expectation records the error without stopping, and the empty string returned keeps value() from
// being called on a failed result.
std::string archive(const Parts& parts) {
    pptx_file::Package package;
    for (const auto& [name, bytes] : parts) package.set_part(name, bytes);
    auto bytes = package.to_bytes();
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    return bytes.ok() ? std::move(bytes).value() : std::string();
}

// Names go into the XML unescaped, so a caller must pass names without quotes, ampersands or angle
// brackets.
std::string font_table(const std::vector<std::string>& names) {
    std::string xml = R"(<?xml version="1.0"?><w:fonts xmlns:w="urn:w">)";
    for (const std::string& name : names) xml += "<w:font w:name=\"" + name + "\"/>";
    return xml + "</w:fonts>";
}

// One row of the table: the file name matters because its extension picks the reader, and expected
// is compared in order, so a row checks the sequence of names as well as the set.
struct DocumentCase {
    const char* what;
    const char* file_name;
    std::string bytes;
    FamilyList expected;
};

class DocumentFamilies : public testing::TestWithParam<DocumentCase> {};

TEST_P(DocumentFamilies, reads_the_names_the_document_gives) {
    const DocumentCase& c = GetParam();
    EXPECT_EQ(document_fonts::document_families(c.file_name, c.bytes), c.expected);
}

// Builds the larger inputs first and the table last. Several inputs hold more entries than the
// reader may return, so a reader that picked up the wrong ones would lose expected names to the
// limit instead of merely adding extras.
std::vector<DocumentCase> document_cases() {
    // As Word writes them: the theme's major and minor fonts, then some sixty
    // fallbacks per script; a hundred latent styles before the styles' fonts.
    std::string theme = R"(<a:theme xmlns:a="urn:a"><a:majorFont><a:latin typeface="Calibri Light" panose="0"/>)"
                        R"(<a:ea typeface=""/><a:cs typeface=""/>)";
    // None of these sixty script fallbacks is expected in the result. If they counted, they would
    // use up the 24 names before the minor font is reached, and "Noto Serif CJK JP" would be
    // missing.
    for (int i = 0; i < 60; ++i) theme += "<a:font script=\"S" + std::to_string(i) + "\" typeface=\"Script " + std::to_string(i) + "\"/>";
    // The minor font tests three rules at once: "calibri" repeats the font table's "Calibri" and
    // is dropped, "+mn-cs" is a theme slot and not a family, and the &apos; references must be
    // decoded before the quotes around the Noto name can be stripped.
    theme += R"(</a:majorFont><a:minorFont><a:latin typeface="calibri"/><a:cs typeface="+mn-cs"/>)"
             R"(<a:ea typeface="&apos;Noto Serif CJK JP&apos;"/></a:minorFont></a:theme>)";
    std::string styles = R"(<w:styles xmlns:w="urn:w"><w:latentStyles>)";
    // Latent styles use the same w:name attribute as font table entries, so looking for that
    // attribute in the styles part would return "heading 1" and its followers as families.
    for (int i = 1; i <= 100; ++i) styles += "<w:lsdException w:name=\"heading " + std::to_string(i) + "\"/>";
    // Only w:ascii counts here: the w:hAnsi value is left out, and w:asciiTheme must not be
    // mistaken for w:ascii. The last value needs its spaces and then its apostrophes removed to
    // give "Carlito".
    styles += R"(</w:latentStyles><w:rFonts w:ascii="Liberation Serif" w:hAnsi="Ignored"/>)"
              R"(<w:rFonts w:asciiTheme="minorHAnsi"/><w:rFonts w:ascii=" 'Carlito' "/></w:styles>)";
    // The parts are added in the reverse of the order in which their names are expected, so the
    // result must follow the reader's own order: font table, theme, then styles.
    const std::string docx = archive({{"word/styles.xml", styles},
                                      {"word/theme/theme1.xml", theme},
                                      {"word/fontTable.xml", font_table({"Calibri", "Times New Roman"})}});
    const FamilyList docx_families = {"Calibri", "Times New Roman", "Calibri Light", "Noto Serif CJK JP",
                                      "Liberation Serif", "Carlito"};

    std::vector<std::string> many;
    for (int i = 1; i <= 30; ++i) many.push_back("Family " + std::to_string(i));
    FamilyList first_24(many.begin(), many.begin() + 24);
    // The two theme slots stand in front on purpose. If they used up places in the limit of 24,
    // the list would end at "Family 22" instead of "Family 24".
    std::vector<std::string> many_with_slots = {"+mj-lt", "+mn-lt"};
    many_with_slots.insert(many_with_slots.end(), many.begin(), many.end());

    const std::string odt_styles =
        R"(<office:document-styles><style:font-face style:name="Liberation Serif" )"
        R"(svg:font-family="&apos;Liberation Serif&apos;" style:font-family-generic="roman"/>)"
        R"(<style:font-face style:name="Carlito" svg:font-family="Carlito"/>)"
        R"(<style:font-face svg:font-family="Black &amp; White"/>)"
        R"(<style:font-face svg:font-family="&#39;DejaVu Sans&#x27;"/>)"
        R"(<style:font-face svg:font-family="AT&amp;T &quot;Mono&quot; &lt;1&gt;"/></office:document-styles>)";
    // The unquoted-looking "liberation serif" matches a name already found in the styles part,
    // ASCII case aside, and adds nothing. The bare ampersand in "Stray & Sign" is not a valid
    // reference and has to come through unchanged.
    const std::string odt_content =
        R"(<office:document-content><style:font-face svg:font-family="'Noto Sans'"/>)"
        R"(<style:font-face svg:font-family="liberation serif"/>)"
        R"(<style:font-face svg:font-family="Stray & Sign"/></office:document-content>)";
    // content.xml is added before styles.xml, yet the styles part's names are expected first, so
    // here too the order of entries in the archive must not decide the result.
    const std::string odt = archive({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                     {"content.xml", odt_content},
                                     {"styles.xml", odt_styles}});

    // Each entry must lose its control words, its nested panose group and its closing semicolon,
    // and the double space in "Liberation  Sans" shrinks to one. The entry for f4 repeats f0 in
    // lower case, so five entries give four names.
    const std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
        "{\\f1\\fswiss\\fprq2\\fcharset0 Liberation  Sans;}"
        "{\\f2\\fbidi \\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}Cambria Math;}"
        "{\\f3\\fnil\\fcharset2 Symbol;}{\\f4 times new roman;}}\n{\\pard Body\\par}}";
    // The sixty names all differ, so nothing is lost as a duplicate and the result is exactly R0
    // to R23.
    std::string rtf_many = "{\\rtf1{\\fonttbl";
    for (int i = 0; i < 60; ++i) rtf_many += "{\\f" + std::to_string(i) + " R" + std::to_string(i) + ";}";
    rtf_many += "}}";
    FamilyList rtf_first;
    for (int i = 0; i < 24; ++i) rtf_first.push_back("R" + std::to_string(i));
    // A font table past the window: only what starts inside it counts.
    std::string rtf_far = "{\\rtf1{\\fonttbl{\\f0 Near;}" + std::string(70'000, ' ') + "{\\f1 Far;}}}";
    // Bytes that are not UTF-8 are replaced, not taken for the end of the table.
    const std::string rtf_latin1 = "{\\rtf1{\\fonttbl{\\f0 Caf\xe9 Sans;}{\\f1 Plain;}}}";

    // The last rows show that the name, not the content, selects the reader: the same bytes that
    // give six families as "Report.docx" give none as "docx", which has no extension. Unreadable
    // or unsupported input is expected to yield an empty list, not an error.
    return {
        {"docx: the font table's, the theme's major and minor and the styles' fonts, each name once, no slots",
         "Report.docx", docx, docx_families},
        {"the extension in capitals", "REPORT.DOCX", docx, docx_families},
        {"the first 24 names, theme slots not counted", "many.docx",
         archive({{"word/fontTable.xml", font_table(many_with_slots)}}), first_24},
        {"a docx without font parts", "empty.docx", archive({{"word/document.xml", "<w:document/>"}}), {}},
        {"a docx that is no archive", "broken.docx", "PK\x03\x04 not really", {}},
        {"odt: entities and character references decoded before the apostrophes go", "Report.odt", odt,
         {"Liberation Serif", "Carlito", "Black & White", "DejaVu Sans", "AT&T \"Mono\" <1>", "Noto Sans",
          "Stray & Sign"}},
        {"rtf: the plain text of each font-table entry", "Letter.rtf", rtf,
         {"Times New Roman", "Liberation Sans", "Cambria Math", "Symbol"}},
        {"rtf: 48 pieces at most, then 24 names", "many.rtf", rtf_many, rtf_first},
        {"rtf: the table is searched 65,536 bytes from its marker", "far.rtf", rtf_far, {"Near"}},
        {"rtf: bytes that are not UTF-8 replaced", "latin1.rtf", rtf_latin1, {"Caf\xEF\xBF\xBD Sans", "Plain"}},
        {"rtf without a font table", "plain.rtf", "{\\rtf1 {\\f0 Not;} a table}", {}},
        {"a .doc is a document without names", "Old.doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", {}},
        {"an unknown extension", "notes.txt", "w:name=\"Arial\"", {}},
        {"no extension", "docx", docx, {}},
    };
}

// Cases are named by index, counted from zero, because GoogleTest allows only letters, digits and
// underscores in such names and the descriptions hold spaces and punctuation. Inserting a row
// therefore renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Documents, DocumentFamilies, testing::ValuesIn(document_cases()),
                         [](const testing::TestParamInfo<DocumentCase>& info) {
                             return "case_" + std::to_string(info.index);
                         });

TEST(MarkerValues, continue_after_each_value_and_stop_at_an_unclosed_one) {
    FamilyList families;
    // The marker includes the opening quote, so a value runs from there to the next quote. The
    // search resumes right after that closing quote, which is why "Three" is found with no space
    // before its attribute, while "Open" has no closing quote and is dropped.
    document_fonts::attribute_values(R"(a w:name="One" w:name="Two"w:name="Three" w:name="Open)", "w:name=\"", families);
    EXPECT_EQ(families, (FamilyList{"One", "Two", "Three"}));
}

TEST(MarkerValues, keep_a_value_whose_reference_xml_does_not_define_with_only_its_ampersands_decoded) {
    FamilyList families;
    // XML predefines no &nbsp; and permits no character zero, so neither reference can be decoded.
    // Both stay as written and the value is kept, although &amp; in the first one still becomes a
    // plain ampersand.
    document_fonts::attribute_values(R"(x="A &amp; B &nbsp;" x="&#0;Zero")", "x=\"", families);
    EXPECT_EQ(families, (FamilyList{"A & B &nbsp;", "&#0;Zero"}));
}

// For "' Georgia '" the first trim finds nothing, removing the apostrophes leaves " Georgia ", and
// only the second trim gives "Georgia". White space includes the no-break and em spaces, and an
// apostrophe inside a name, as in "It's", stays.
TEST(AddingANameTest, trims_white_space_then_apostrophes_then_white_space_and_skips_what_is_held) {
    struct Case {
        const char* text;
        const char* added;  // nullptr: nothing added
    };
    const Case cases[] = {
        {"  Arial  ", "Arial"},
        {"' Georgia '", "Georgia"},
        {"\u00A0\u2003'Verdana'\t", "Verdana"},
        {"''", nullptr},
        {"   ", nullptr},
        {"ARIAL", nullptr},  // held already, ASCII case aside
        {"Ärial", "Ärial"},
        {"ärial", "ärial"},  // only ASCII letters are folded
        {"It's", "It's"},
    };
    // One list is shared by all the cases, so their order matters: "ARIAL" is refused only because
    // the first case has already put "Arial" in it.
    FamilyList families;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::size_t before = families.size();
        document_fonts::push_unique(families, c.text);
        if (c.added == nullptr) {
            EXPECT_EQ(families.size(), before);
        } else {
            // This one must be an ASSERT: if nothing was added, back() would compare an older
            // name, or be undefined on an empty list.
            ASSERT_EQ(families.size(), before + 1);
            EXPECT_EQ(families.back(), c.added);
        }
    }
}

// Spaces, punctuation and bytes that are not UTF-8 disappear, so "5.3" becomes "53", while letters
// of other scripts and the superscript two remain. In the last check the combining dot survives
// although it is neither letter nor digit, so filtering the characters again after lower-casing
// would break it.
TEST(Squashing, keeps_letters_and_digits_lower_cased_in_full) {
    struct Case {
        const char* text;
        const char* squashed;
    };
    const Case cases[] = {
        {"Times New Roman", "timesnewroman"},
        {"times-new roman", "timesnewroman"},
        {"TimesNewRoman-BoldItalic", "timesnewromanbolditalic"},
        {"Noto Sans CJK SC", "notosanscjksc"},
        {"Linux Libertine G 5.3", "linuxlibertineg53"},
        {"ÜBER Grotesk", "übergrotesk"},
        {"ΣΙΓΜΑ", "σιγμα"},
        {"源ノ角ゴシック", "源ノ角ゴシック"},
        {"Font²", "font²"},
        {" - _ . ", ""},
        {"Bad\xff\xfeName", "badname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(document_fonts::squash(c.text), c.squashed);
    }
    // Full case mapping: a capital I with a dot becomes two characters.
    EXPECT_EQ(document_fonts::squash("\u0130stanbul"), "i\u0307stanbul");
}

// Every failure gives nullopt, whether the entry is absent, its bytes are not UTF-8 or the input
// is no archive, so a caller cannot tell these apart.
TEST(ZipParts, give_the_text_of_an_entry_and_nothing_for_what_is_not_one) {
    const std::string bytes = archive({{"word/fontTable.xml", "<w:fonts/>"}, {"word/bad.xml", "caf\xe9"}});
    EXPECT_EQ(document_fonts::zip_part(bytes, "word/fontTable.xml"), "<w:fonts/>");
    EXPECT_EQ(document_fonts::zip_part(bytes, "word/fonttable.xml"), std::nullopt) << "names are matched exactly";
    EXPECT_EQ(document_fonts::zip_part(bytes, "word/bad.xml"), std::nullopt) << "not UTF-8";
    EXPECT_EQ(document_fonts::zip_part(bytes, "word/missing.xml"), std::nullopt);
    EXPECT_EQ(document_fonts::zip_part("not a zip", "word/fontTable.xml"), std::nullopt);
    EXPECT_EQ(document_fonts::zip_part("", "word/fontTable.xml"), std::nullopt);
}

TEST(ZipParts, read_a_part_past_the_limit_up_to_the_last_whole_character) {
    // The limit falls inside a three-byte character ("€" is E2 82 AC).
    std::string text = R"(<w:font w:name="Huge"/>)";
    // Padding brings the text to one byte below the limit, so only the first of the euro sign's
    // three bytes fits. Cutting back to a whole character must then leave kMaxPartBytes - 1 bytes.
    text.append(document_fonts::kMaxPartBytes - text.size() - 1, ' ');
    text += "\u20AC tail w:name=\"Beyond\"";
    const std::string bytes = archive({{"word/fontTable.xml", text}});
    const auto part = document_fonts::zip_part(bytes, "word/fontTable.xml");
    // Stops the test here when no part came back, since the lines below dereference it.
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), document_fonts::kMaxPartBytes - 1);
    EXPECT_TRUE(core::is_valid_utf8(*part));
    // The same archive read through the public entry point: an oversized part still gives the
    // names before the cut, and "Beyond", which lies after it, is not found.
    EXPECT_EQ(document_fonts::document_families("big.docx", bytes), (FamilyList{"Huge"}));
}

}  // namespace
