// The text writer, element by element: a text body is written by hand, an
// operation is applied, and the body's children are compared with what must
// stand there afterwards, attribute order included.
#include "pptx/text.h"

#include "editor_fixtures.h"
#include "pptx/xml.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace text_test {

using namespace editor_test;
using core::Json;
using pptx::text::TextSpec;

// Result of one trip through the writer. Either field can be filled without the other: an
// operation refused while it is being read leaves children empty, while one refused during the
// write still carries whatever the body held at that moment.
struct Written {
    std::string children;  // the body's children as written
    std::string error;     // empty on success
};

// Wraps the fragment in a p:txBody, parses it, reads the operation into a TextSpec, applies it to
// the root and serialises the root's children. Errors from reading the operation and from writing
// it end up in the same error field, so a caller cannot tell the two stages apart.
Written write_text(std::string_view inner, const Json& operation, bool placeholder = false) {
    // The wrapper binds the a, p and r prefixes, so the fragments in the tables can use them
    // without declaring them. The fragment goes in as a format argument, not as part of the format
    // string, so braces inside it would not be interpreted.
    auto document = pptx::xml::Document::parse(
        fmt::format(R"(<p:txBody xmlns:a="{}" xmlns:p="{}" xmlns:r="{}">{}</p:txBody>)", kDrawingNs, kPresentationNs,
                    kRelationshipsNs, inner));
    // EXPECT records the failure together with the fragment but lets the function go on, which is
    // why the next line has to leave before the document is dereferenced.
    EXPECT_TRUE(document.ok()) << inner;
    // The empty result has no error text and looks like a success; the test is already marked as
    // failed by the expectation above.
    if (!document.ok()) return {};
    const pptx::xml::Ns ns = pptx::xml::Ns::of(*document);
    auto spec = TextSpec::from(operation);
    // Leaves before the document is touched, so neither the children nor the xmllint check come
    // into play for an operation that cannot be read.
    if (!spec.ok()) return {"", spec.error()};
    // The result is kept rather than tested at once, so that the children are serialised and the
    // document is linted after a failed write too.
    const auto written = pptx::text::write(document->root, *spec, placeholder, ns);
    Written out;
    // Serialising child by child keeps the txBody tag and its namespace declarations out of the
    // expected strings. Nodes that are not elements, such as text directly under the body, give a
    // null element and are skipped. Each write appends to the same string, so the children stand
    // in document order.
    for (const auto& child : document->root.children) {
        if (const auto* element = child.element()) element->write(out.children);
    }
    if (!written.ok()) out.error = written.error();
    // Comparing strings only shows that the output is as expected; this also has xmllint look at
    // the whole document, wrapper included.
    EXPECT_EQ(xmllint_errors(document->to_text()), "") << out.children;
    return out;
}

// A run as a new body without templates writes it.
std::string run(std::string_view text, std::string_view extra = "") {
    // The extra attributes land between lang and dirty and must bring their own leading space: "
    // i=\"1\"" gives lang="en-US" i="1" dirty="0". The text is inserted unescaped, so a caller has
    // to pass it in the form it has in XML.
    return fmt::format(R"(<a:r><a:rPr lang="en-US"{} dirty="0"/><a:t>{}</a:t></a:r>)", extra, text);
}
// Kept apart from run() because empty text is written as a self-closed a:t, whereas run("") would
// give an opening and a closing tag and never match.
std::string empty_run() { return R"(<a:r><a:rPr lang="en-US" dirty="0"/><a:t/></a:r>)"; }
// Also expected where the input body has no children at all: the writer adds both elements, in
// this order, ahead of the paragraphs.
constexpr std::string_view kFrame = "<a:bodyPr/><a:lstStyle/>";

// One table row, shared by the first two tests. Rows are filled by position, so the order of the
// fields matters.
struct WriteCase {
    const char* label;
    // Children of the body before the operation; an empty string means a txBody with nothing in
    // it.
    std::string inner;
    Json operation;
    // Passed on to the writer. When true, the indents that a level or bullet would otherwise bring
    // (marL and indent) are not written.
    bool placeholder;
    // Compared character by character, so attribute order and self-closing tags count.
    std::string expected;
};

// The rows show what makes the writer rebuild paragraphs. Text, paragraphs or align do; body
// settings such as vertical_align, autofit or wrap leave existing paragraphs alone, even when bold
// or size is given beside them. A rebuild takes the first paragraph's properties and first run's
// properties as templates for all the new ones. Style keys of the wrong type are skipped, but
// false is a value of its own: bold gives b="0" and underline gives u="none".
TEST(TextWriter, writes_paragraphs_runs_and_body_properties) {
    // The two paragraphs differ on purpose, so the output shows where a template came from. After
    // a rebuild marL="5", fr-FR and 1200 appear on every paragraph or run, while the second
    // paragraph's lvl="2" and i="1" are gone. The run without a:rPr shows that bare runs receive
    // the template too.
    const std::string two_old_paragraphs =
        R"(<a:bodyPr/><a:lstStyle/><a:p><a:pPr marL="5"/><a:r><a:rPr lang="fr-FR" sz="1200"/><a:t>first</a:t></a:r>)"
        R"(<a:br/><a:r><a:t>line</a:t></a:r></a:p><a:p><a:pPr lvl="2"/><a:r><a:rPr i="1"/><a:t>second</a:t></a:r></a:p>)";
    // Has no dirty attribute, and a rebuilt run always gets dirty="0" in this table, so any
    // rewrite of this paragraph would show up even if bold and language came out the same.
    const std::string kept_paragraph = R"(<a:p><a:r><a:rPr lang="de-DE" b="1"/><a:t>keep</a:t></a:r></a:p>)";
    // Sizes are written in hundredths of a point: 10.5 becomes 1050. In the precedence row the
    // run's 30 gives 3000, the paragraph's 14 gives 1400 for the run without a size, and the
    // operation's 12 never appears. A line feed in text starts a paragraph, but inside a run it
    // becomes a:br. The literal with control characters is split after each hex escape because a
    // following b, c or d would otherwise be read as another hex digit.
    const std::vector<WriteCase> cases = {
        {"two lines", "", {{"text", "one\ntwo"}}, false,
         fmt::format("{}<a:p>{}</a:p><a:p>{}</a:p>", kFrame, run("one"), run("two"))},
        {"a trailing line feed gives an empty last paragraph", "", {{"text", "one\n"}}, false,
         fmt::format("{}<a:p>{}</a:p><a:p>{}</a:p>", kFrame, run("one"), empty_run())},
        {"an empty text is one empty run", "", {{"text", ""}}, false, fmt::format("{}<a:p>{}</a:p>", kFrame, empty_run())},
        {"carriage returns stay in the text", "", {{"text", "a\rb\tc"}}, false,
         fmt::format("{}<a:p>{}</a:p>", kFrame, run("a\rb\tc"))},
        {"nothing to write still leaves the body a paragraph", "", Json::object(), false,
         fmt::format("{}<a:p/>", kFrame)},
        {"vertical_align alone changes the body properties only",
         "<a:bodyPr wrap=\"none\"><a:normAutofit/></a:bodyPr><a:lstStyle/>" + kept_paragraph,
         {{"vertical_align", "bottom"}, {"bold", true}}, false,
         "<a:bodyPr wrap=\"none\" anchor=\"b\"><a:normAutofit/></a:bodyPr><a:lstStyle/>" + kept_paragraph},
        {"autofit replaces every autofit element and keeps the rest",
         "<a:bodyPr rtlCol=\"0\"><a:spAutoFit/><a:noAutofit/><a:scene3d/></a:bodyPr>" + kept_paragraph,
         {{"autofit", "shrink"}, {"wrap", false}, {"size", 30}}, false,
         "<a:bodyPr rtlCol=\"0\" wrap=\"none\"><a:normAutofit/><a:scene3d/></a:bodyPr><a:lstStyle/>" + kept_paragraph},
        {"wrap true and a middle anchor", "<a:bodyPr anchor=\"t\"/>",
         {{"wrap", true}, {"vertical_align", "middle"}, {"autofit", "resize"}}, false,
         "<a:bodyPr anchor=\"ctr\" wrap=\"square\"><a:spAutoFit/></a:bodyPr><a:lstStyle/><a:p/>"},
        {"align and bold rewrite the old paragraphs from the first one's templates", two_old_paragraphs,
         {{"align", "right"}, {"bold", true}}, false,
         std::string(kFrame) +
             R"(<a:p><a:pPr marL="5" algn="r"/><a:r><a:rPr lang="fr-FR" sz="1200" b="1" dirty="0"/><a:t>first</a:t></a:r>)"
             R"(<a:br/><a:r><a:rPr lang="fr-FR" sz="1200" b="1" dirty="0"/><a:t>line</a:t></a:r></a:p>)"
             R"(<a:p><a:pPr marL="5" algn="r"/><a:r><a:rPr lang="fr-FR" sz="1200" b="1" dirty="0"/><a:t>second</a:t></a:r></a:p>)"},
        {"align alone keeps text and breaks, not levels or run formatting", two_old_paragraphs, {{"align", "centre"}},
         false,
         std::string(kFrame) +
             R"(<a:p><a:pPr marL="5" algn="ctr"/><a:r><a:rPr lang="fr-FR" sz="1200" dirty="0"/><a:t>first</a:t></a:r>)"
             R"(<a:br/><a:r><a:rPr lang="fr-FR" sz="1200" dirty="0"/><a:t>line</a:t></a:r></a:p>)"
             R"(<a:p><a:pPr marL="5" algn="ctr"/><a:r><a:rPr lang="fr-FR" sz="1200" dirty="0"/><a:t>second</a:t></a:r></a:p>)"},
        {"paragraph entries of each kind", "",
         {{"paragraphs", Json::array({"s", {{"text", "t"}}, {{"runs", Json::array({"u", {{"text", "v"}, {"italic", true}}})}},
                                      Json::object()})}},
         false,
         fmt::format("{}<a:p>{}</a:p><a:p>{}</a:p><a:p>{}{}</a:p><a:p/>", kFrame, run("s"), run("t"), run("u"),
                     run("v", " i=\"1\""))},
        {"runs win over text; a run object without text is empty", "",
         {{"paragraphs", Json::array({{{"runs", Json::array({Json::object()})}, {"text", "ignored"}},
                                      {{"runs", 5}, {"text", "used"}}})}},
         false, fmt::format("{}<a:p>{}</a:p><a:p>{}</a:p>", kFrame, empty_run(), run("used"))},
        {"line feeds inside a run break lines, runs follow without a break", "",
         {{"paragraphs", Json::array({{{"runs", Json::array({"a\nb\nc", "d"})}}})}}, false,
         fmt::format("{}<a:p>{}<a:br/>{}<a:br/>{}{}</a:p>", kFrame, run("a"), run("b"), run("c"), run("d"))},
        {"the first run's properties are the template, without dirty and err",
         R"(<a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB" b="1" sz="2400" dirty="1" err="1"/><a:t>old</a:t></a:r></a:p>)",
         {{"text", "new"}}, false,
         std::string(kFrame) + R"(<a:p><a:r><a:rPr lang="en-GB" b="1" sz="2400" dirty="0"/><a:t>new</a:t></a:r></a:p>)"},
        {"without a run the end-of-paragraph properties are the template",
         R"(<a:p><a:endParaRPr lang="ja-JP" sz="1000" dirty="0"/></a:p>)", {{"text", "x"}}, false,
         std::string(kFrame) + R"(<a:p><a:r><a:rPr lang="ja-JP" sz="1000" dirty="0"/><a:t>x</a:t></a:r></a:p>)"},
        {"every style field", "",
         {{"text", "x"}, {"bold", false}, {"italic", true}, {"underline", true}, {"size", 10.5}, {"color", "1b7a6e"},
          {"font", "Inter"}},
         false,
         std::string(kFrame) +
             R"(<a:p><a:r><a:rPr lang="en-US" b="0" i="1" u="sng" sz="1050" dirty="0"><a:solidFill><a:srgbClr val="1B7A6E"/>)"
             R"(</a:solidFill><a:latin typeface="Inter"/></a:rPr><a:t>x</a:t></a:r></a:p>)"},
        {"underline false, and style keys of the wrong kind are ignored", "",
         {{"text", "x"}, {"underline", false}, {"bold", "yes"}, {"color", 5}, {"font", true}}, false,
         fmt::format("{}<a:p>{}</a:p>", kFrame, run("x", " u=\"none\""))},
        {"a colour replaces the template's fill, a font its latin typeface",
         R"(<a:p><a:r><a:rPr lang="en-US"><a:gradFill/><a:latin typeface="Old"/><a:cs typeface="C"/></a:rPr><a:t>o</a:t></a:r></a:p>)",
         {{"text", "n"}, {"color", "#abc"}, {"font", "New"}}, false,
         std::string(kFrame) +
             R"(<a:p><a:r><a:rPr lang="en-US" dirty="0"><a:solidFill><a:srgbClr val="AABBCC"/></a:solidFill>)"
             R"(<a:latin typeface="New"/><a:cs typeface="C"/></a:rPr><a:t>n</a:t></a:r></a:p>)"},
        {"run size over paragraph font_size over the operation's size", "",
         {{"size", 12}, {"paragraphs", Json::array({{{"font_size", 14}, {"runs", Json::array({{{"text", "r"}, {"size", 30}}, "s"})}}})}},
         false, fmt::format("{}<a:p>{}{}</a:p>", kFrame, run("r", " sz=\"3000\""), run("s", " sz=\"1400\""))},
        {"a trailing extLst stays after the paragraphs",
         R"(<a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>o</a:t></a:r></a:p><a:extLst/>)", {{"text", "a\nb"}}, false,
         fmt::format("{}<a:p>{}</a:p><a:p>{}</a:p><a:extLst/>", kFrame, run("a"), run("b"))},
        {"characters XML cannot hold are dropped, the special ones escaped", "",
         {{"text", "a\x01" "b\x0b" "c\xef\xbf\xbf" "d<&>'\""}, {"font", "F\x02"}}, false,
         std::string(kFrame) +
             R"(<a:p><a:r><a:rPr lang="en-US" dirty="0"><a:latin typeface="F"/></a:rPr><a:t>abcd&lt;&amp;&gt;&apos;&quot;</a:t></a:r></a:p>)"},
    };
    // Each row gets its own freshly parsed document, so no row depends on the ones before it.
    for (const WriteCase& c : cases) {
        const Written written = write_text(c.inner, c.operation, c.placeholder);
        // Checked before the children so that a refused operation is reported with its message.
        // EXPECT lets the remaining rows run, and the label tells which one failed.
        EXPECT_EQ(written.error, "") << c.label;
        EXPECT_EQ(written.children, c.expected) << c.label;
    }
}

// A bullet indents by 285750 EMU (22.5 pt) for each level, counted from one: level 1 gives marL 2
// × 285750 = 571500 with a hanging indent of -285750. A level without a bullet key indents by
// 457200 a level, so level 2 gives 914400. Switching the bullet off with false or "none" writes
// buNone and no indent at all, even at level 1.
TEST(TextWriter, writes_levels_bullets_alignment_and_spacing_into_the_paragraph_properties) {
    // Wraps a single entry as an operation whose paragraphs array has just that element. The entry
    // is taken by value so that it can be moved into the array.
    const auto paragraph = [](Json entry) { return Json{{"paragraphs", Json::array({std::move(entry)})}}; };
    // Every row using this has the text "x", so only the paragraph properties vary. An empty
    // argument means that no a:pPr may be written, as for levels that count as 0.
    const auto expected = [](std::string_view properties) {
        return fmt::format("{}<a:p>{}{}</a:p>", kFrame, properties, run("x"));
    };
    // The level comes from the entry, not the template: the row starting from lvl="3" ends without
    // lvl. Points become hundredths, so 6.125 gives 612.5 and rounds to 613, and 1584 gives
    // 158400. A space_before given as the string "6" is ignored, which leaves the template's
    // spcBef in place. Children must come out as spcBef, spcAft, bullet elements, defRPr, wherever
    // the template had them.
    const std::vector<WriteCase> cases = {
        {"bullet at level 1 hangs 22.5 pt per level", "", paragraph({{"text", "x"}, {"level", 1}, {"bullet", true}}),
         false,
         expected(R"(<a:pPr lvl="1" marL="571500" indent="-285750"><a:buFont typeface="Arial"/><a:buChar char="•"/></a:pPr>)")},
        {"a placeholder keeps its inherited indents", "", paragraph({{"text", "x"}, {"level", 1}, {"bullet", true}}),
         true, expected(R"(<a:pPr lvl="1"><a:buFont typeface="Arial"/><a:buChar char="•"/></a:pPr>)")},
        {"level 2 without a bullet indents half an inch a level", "", paragraph({{"text", "x"}, {"level", 2}}), false,
         expected(R"(<a:pPr lvl="2" marL="914400"/>)")},
        {"level 2 on a placeholder", "", paragraph({{"text", "x"}, {"level", 2}}), true,
         expected(R"(<a:pPr lvl="2"/>)")},
        {"level -1 counts as 0", "", paragraph({{"text", "x"}, {"level", -1}}), false, expected("")},
        {"level 2.5 counts as 0", "", paragraph({{"text", "x"}, {"level", 2.5}}), false, expected("")},
        {"level 8 is the deepest", "", paragraph({{"text", "x"}, {"level", 8}}), true, expected(R"(<a:pPr lvl="8"/>)")},
        {"a dash bullet", "", paragraph({{"text", "x"}, {"bullet", "–"}}), false,
         expected(R"(<a:pPr marL="285750" indent="-285750"><a:buFont typeface="Arial"/><a:buChar char="–"/></a:pPr>)")},
        {"two characters make a bullet", "", paragraph({{"text", "x"}, {"bullet", ">>"}}), true,
         expected(R"(<a:pPr><a:buFont typeface="Arial"/><a:buChar char="&gt;&gt;"/></a:pPr>)")},
        {"A) numbers although the message does not list it", "", paragraph({{"text", "x"}, {"bullet", "A)"}}), false,
         expected(R"(<a:pPr marL="285750" indent="-285750"><a:buAutoNum type="alphaUcParenR"/></a:pPr>)")},
        {"numbered", "", paragraph({{"text", "x"}, {"bullet", "numbered"}}), true,
         expected(R"(<a:pPr><a:buAutoNum type="arabicPeriod"/></a:pPr>)")},
        {"roman numbers", "", paragraph({{"text", "x"}, {"bullet", "I."}}), true,
         expected(R"(<a:pPr><a:buAutoNum type="romanUcPeriod"/></a:pPr>)")},
        {"false is no bullet and no indent", "", paragraph({{"text", "x"}, {"level", 1}, {"bullet", false}}), false,
         expected(R"(<a:pPr lvl="1"><a:buNone/></a:pPr>)")},
        {"none is no bullet", "", paragraph({{"text", "x"}, {"bullet", "none"}}), false,
         expected(R"(<a:pPr><a:buNone/></a:pPr>)")},
        {"a new bullet drops the template's bullet elements and goes before defRPr",
         R"(<a:p><a:pPr lvl="3"><a:buFontTx/><a:buChar char="x"/><a:defRPr/></a:pPr></a:p>)",
         paragraph({{"text", "x"}, {"bullet", "1."}}), false,
         fmt::format("{}<a:p>{}{}</a:p>", kFrame,
                     R"(<a:pPr marL="285750" indent="-285750"><a:buAutoNum type="arabicPeriod"/><a:defRPr/></a:pPr>)",
                     run("x"))},
        {"the paragraph's align over the operation's", "",
         {{"align", "left"}, {"paragraphs", Json::array({{{"text", "x"}, {"align", "justify"}}, "x"})}}, false,
         fmt::format("{}<a:p><a:pPr algn=\"just\"/>{}</a:p><a:p><a:pPr algn=\"l\"/>{}</a:p>", kFrame, run("x"),
                     run("x"))},
        {"spacing in hundredths of a point, halves away from zero", "",
         paragraph({{"text", "x"}, {"space_before", 6}, {"space_after", 6.125}}), false,
         expected(R"(<a:pPr><a:spcBef><a:spcPts val="600"/></a:spcBef><a:spcAft><a:spcPts val="613"/></a:spcAft></a:pPr>)")},
        {"spacing replaces the template's and keeps schema order",
         R"(<a:p><a:pPr><a:spcBef><a:spcPct val="1"/></a:spcBef><a:buChar char="-"/></a:pPr></a:p>)",
         paragraph({{"text", "x"}, {"space_after", 1584}, {"space_before", "6"}}), true,
         fmt::format("{}<a:p>{}{}</a:p>", kFrame,
                     R"(<a:pPr><a:spcBef><a:spcPct val="1"/></a:spcBef><a:spcAft><a:spcPts val="158400"/></a:spcAft><a:buChar char="-"/></a:pPr>)",
                     run("x"))},
        {"zero spacing", "", paragraph({{"text", "x"}, {"space_before", 0}}), false,
         expected(R"(<a:pPr><a:spcBef><a:spcPts val="0"/></a:spcBef></a:pPr>)")},
    };
    // The placeholder flag matters in this table: the same level 1 bullet appears with both values
    // and differs only in marL and indent.
    for (const WriteCase& c : cases) {
        const Written written = write_text(c.inner, c.operation, c.placeholder);
        EXPECT_EQ(written.error, "") << c.label;
        EXPECT_EQ(written.children, c.expected) << c.label;
    }
}

// Compares the exact message, including the path to the offending value where there is one. Sizes,
// levels and spacing name their place, such as paragraphs[0].runs[1].size with indexes from 0,
// while align, bullet and color messages carry only the value.
TEST(TextWriter, refuses_what_it_cannot_write_with_a_message_that_names_the_value) {
    // Has no label because the dumped operation identifies the row when it fails.
    struct Case {
        Json operation;
        std::string message;
    };
    const auto paragraph = [](Json entry) { return Json{{"paragraphs", Json::array({std::move(entry)})}}; };
    // Holds one placeholder for the refused value. It is a run-time string, so the rows must pass
    // it through fmt::runtime; fmt would otherwise demand a format string known at compile time.
    const std::string bullet_message =
        "bullet \"{}\" must be true, a bullet character like \"•\" or \"–\", a numbering style (\"number\", \"1.\", "
        "\"1)\", \"a.\", \"a)\", \"A.\", \"i.\", \"I.\") or \"none\".";
    // A key that is present with null counts as given: null paragraphs are refused although a
    // valid text stands beside them. Limits are tested from just outside, such as 0.5 and 4001 for
    // size, 9 for level and 1584.5 for spacing. With both a bad size and a bad color, the size is
    // the one reported. Names are matched with their case, so "Center" is refused.
    const std::vector<Case> cases = {
        {{{"paragraphs", "x"}}, "paragraphs must be an array of strings or paragraph objects."},
        {{{"paragraphs", nullptr}, {"text", "x"}}, "paragraphs must be an array of strings or paragraph objects."},
        {{{"text", 5}}, "text must be a string (one paragraph per line)."},
        {{{"autofit", "grow"}}, "autofit \"grow\" must be shrink (text shrinks to fit), resize (the box grows) or none."},
        {{{"vertical_align", "center"}}, "vertical_align \"center\" must be top, middle or bottom."},
        {{{"text", "x"}, {"size", "12"}}, "text.size must be a number of points"},
        {{{"text", "x"}, {"font_size", 0.5}}, "text.size 0.5 is outside 1–4000 pt"},
        {{{"text", "x"}, {"size", 4001}, {"color", "red"}}, "text.size 4001 is outside 1–4000 pt"},
        {{{"text", "x"}, {"color", " red"}}, "color \" red\" must be a hex color like #1B7A6E"},
        {paragraph(5), "paragraphs[0] must be a string or a paragraph object."},
        {paragraph({{"text", 5}}), "paragraphs[0] needs text (a string) or runs (an array)."},
        {paragraph({{"runs", "x"}}), "paragraphs[0] needs text (a string) or runs (an array)."},
        {paragraph({{"text", "x"}, {"level", 9}}), "paragraphs[0].level must be 0–8."},
        {paragraph({{"text", "x"}, {"align", "Center"}}), "align \"Center\" must be left, center, right or justify."},
        {{{"text", "x"}, {"align", "middle"}}, "align \"middle\" must be left, center, right or justify."},
        {paragraph({{"text", "x"}, {"bullet", "abc"}}), fmt::format(fmt::runtime(bullet_message), "abc")},
        {paragraph({{"text", "x"}, {"bullet", ""}}), fmt::format(fmt::runtime(bullet_message), "")},
        {paragraph({{"text", "x"}, {"bullet", 1}}), "bullet must be true, false, a bullet character or a numbering style."},
        {paragraph({{"text", "x"}, {"bullet", nullptr}}),
         "bullet must be true, false, a bullet character or a numbering style."},
        {paragraph({{"runs", Json::array({"a", 5})}}), "paragraphs[0].runs[1] must be a string or { text, bold, … }."},
        {paragraph({{"runs", Json::array({"a", {{"text", "b"}, {"size", 0}}})}}),
         "paragraphs[0].runs[1].size 0 is outside 1–4000 pt"},
        {{{"paragraphs", Json::array({"a", {{"text", "b"}, {"bold", true}, {"color", "#12345"}}})}},
         "color \"#12345\" must be a hex color like #1B7A6E"},
        {paragraph({{"text", "x"}, {"space_before", -3}}), "paragraphs[0].space_before -3 is outside 0–1584 pt"},
        {paragraph({{"text", "x"}, {"space_after", 1584.5}}), "paragraphs[0].space_after 1584.5 is outside 0–1584 pt"},
    };
    for (const Case& c : cases) {
        // Only the error is compared, so a row says nothing about the state the body is left in.
        EXPECT_EQ(write_text("", c.operation).error, c.message) << c.operation.dump();
    }
}

// The size is the sz of defRPr under lvl1pPr, in hundredths of a point: 1800 reads as 18.0.
// Anything that does not lead to a usable number gives an empty optional rather than an error.
TEST(TextWriter, reads_the_first_list_level_size_of_a_body) {
    struct Case {
        const char* list_style;
        std::optional<double> points;
    };
    // Spaces around the number are accepted, so " 1050 " gives 10.5, but a fraction such as "12.5"
    // is not. Only the first lvl1pPr counts: when it is empty, a second one with a size is not
    // consulted, and neither is lvl2pPr.
    const std::vector<Case> cases = {
        {R"(<a:lstStyle><a:lvl1pPr><a:defRPr sz="1800"/></a:lvl1pPr></a:lstStyle>)", 18.0},
        {R"(<a:lstStyle><a:lvl1pPr><a:defRPr sz=" 1050 "/></a:lvl1pPr></a:lstStyle>)", 10.5},
        {R"(<a:lstStyle><a:lvl1pPr><a:defRPr/></a:lvl1pPr></a:lstStyle>)", std::nullopt},
        {R"(<a:lstStyle><a:lvl1pPr><a:defRPr sz="12.5"/></a:lvl1pPr></a:lstStyle>)", std::nullopt},
        {R"(<a:lstStyle><a:lvl2pPr><a:defRPr sz="1800"/></a:lvl2pPr></a:lstStyle>)", std::nullopt},
        {R"(<a:lstStyle><a:lvl1pPr/><a:lvl1pPr><a:defRPr sz="1800"/></a:lvl1pPr></a:lstStyle>)", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // Parsed here rather than through write_text because nothing is written. The a:bodyPr in
        // front makes the lookup find the list style among other children.
        auto document = pptx::xml::Document::parse(
            fmt::format(R"(<p:txBody xmlns:a="{}" xmlns:p="{}"><a:bodyPr/>{}<a:p/></p:txBody>)", kDrawingNs,
                        kPresentationNs, c.list_style));
        // ASSERT rather than EXPECT, since the next line dereferences the document.
        ASSERT_TRUE(document.ok());
        // Both sides are optionals, so a missing size and a wrong size both fail; 18.0 and 10.5
        // are exact in binary, which makes the plain comparison sound.
        EXPECT_EQ(pptx::text::list_style_size(document->root), c.points) << c.list_style;
    }
}

// DrawingML is the default namespace here, so elements added by the writer must have no prefix; a
// hard-coded "a:" would be unbound in this document.
TEST(TextWriter, uses_the_prefix_the_part_binds_to_drawingml) {
    auto document = pptx::xml::Document::parse(
        fmt::format(R"(<txBody xmlns="{}"><bodyPr/><p><r><t>old</t></r></p></txBody>)", kDrawingNs));
    ASSERT_TRUE(document.ok());
    // Taken from the parsed document before the write, which needs it to name the elements it
    // creates.
    const pptx::xml::Ns ns = pptx::xml::Ns::of(*document);
    const auto spec = TextSpec::from({{"text", "new"}, {"bold", true}});
    ASSERT_TRUE(spec.ok());
    ASSERT_TRUE(pptx::text::write(document->root, *spec, false, ns).ok());
    std::string written;
    // Writes the root itself, unlike write_text, because the namespace declarations on txBody are
    // part of what is checked.
    document->root.write(written);
    // The p and r declarations are absent from the input but expected on the root afterwards. The
    // missing lstStyle goes between bodyPr and the paragraph, and as the old run has no rPr to
    // serve as template, the new one starts from lang="en-US" and adds the bold flag.
    EXPECT_EQ(written, fmt::format(R"(<txBody xmlns="{}" xmlns:p="{}" xmlns:r="{}"><bodyPr/><lstStyle/>)"
                                   R"(<p><r><rPr lang="en-US" b="1" dirty="0"/><t>new</t></r></p></txBody>)",
                                   kDrawingNs, kPresentationNs, kRelationshipsNs));
}

}  // namespace text_test
