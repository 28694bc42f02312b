/*
 * Checks compile::write_text, which replaces the text of a shape and emits the Google Slides
 * requests for it, along with compile::alignment and compile::units. An op's JSON goes in with an
 * optional deck brand; out come requests, notes, a paragraph count and an updated Element. The
 * expected requests run in a fixed order: frame options, removal of old text, insertion, run
 * styles, paragraph styles, then bullets from the last range to the first. Text indexes are in
 * UTF-16 units, and the tests at the end have Python measure the same strings as an independent
 * check. Request lists from successful runs are mostly passed to hubtest::keep_requests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "gslides/compile.h"
#include "gslides/request_dump.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/peers.h"

namespace {

using core::Json;
using gslides::brand::TextBrand;
using gslides::model::Element;
using gslides::model::Paragraph;
namespace compile = gslides::compile;

// Kept different from the name in the style tests so that the requests of the two sets are not
// mixed.
constexpr const char* kTextRequests = "compile_text";

// The note quotes the bullet character itself. It is shared by two tests that both use an en dash
// and expect the note once, however many paragraphs have that bullet.
const std::string kDashNote = "Google Slides has no \"\u2013\" bullet preset; used the nearest one.";

// Also used for single values such as "2.0" or "true", where the parser decides between integer,
// floating point, boolean and text.
Json parsed_text(const char* text) { return Json::parse(text); }

// With text, the shape holds three paragraphs of 12 points at level 0 without bullets. Their
// number is the count of 3 expected wherever an op leaves the text alone, and their presence is
// what makes write_text send a deleteText first.
Element text_shape(bool with_text) {
    Element element;
    element.object_id = "sh";
    element.kind = "shape";
    if (with_text) {
        for (const char* text : {"one", "two", "three"}) element.paragraphs.push_back({text, 0, std::nullopt, 12.0});
    }
    return element;
}

// The middle part is taken from describe(), so these tests fix the sentence around the brand but
// not how a brand is put into words.
std::string brand_note(const TextBrand& brand) {
    return "new text took the deck's brand (" + brand.describe() + "); an op's own font, color or bold wins.";
}

// The members are font, color and bold. One brand sets just bold and the other just font and
// color, so a case can show which of the brand's values got through.
const TextBrand kBoldBrand{std::nullopt, std::nullopt, true};
const TextBrand kFontBrand{"Roboto", "#1a73e8", std::nullopt};

// One row of the golden table: the op in args runs on a shape with or without earlier text, and
// requests, notes and count are what must come out.
struct TextCase {
    const char* name;
    bool with_text;
    const char* args;
    // An empty optional means that the deck has no brand, in which case no brand note may appear.
    std::optional<TextBrand> brand;
    const char* requests;
    std::vector<std::string> notes;
    // What write_text returns: the number of paragraphs the shape has afterwards. Empty text still
    // counts as 1, and an op that does not touch the text returns the old number.
    std::size_t count;
};

// Golden requests: member order and 2 against 2.0 are part of what is checked.
TEST(CompileWriteText, emits_the_golden_requests) {
    // Ranges can be followed by hand. "Top\n\t\tDeep\nPlain" puts Top at 0-3, the tabs at 4-6,
    // Deep at 6-10 and Plain at 11-16, so the shared bullet range is 0-10 and the indent covers
    // 11-16. Slides reads leading tabs as the nesting level when it creates bullets, then removes
    // them, which shifts all later indexes. That is why bullets come after the other styles and
    // why the last range goes first.
    const TextCase cases[] = {
        {"two lines on a shape without text",
         false,
         R"({"text":"Hello\nWorld"})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"Hello\nWorld"}}])",
         {},
         2},
        {"two lines on a shape with text",
         true,
         R"({"text":"Hello\nWorld"})",
         {},
         R"([{"deleteText":{"objectId":"sh","textRange":{"type":"ALL"}}},
             {"insertText":{"insertionIndex":0,"objectId":"sh","text":"Hello\nWorld"}}])",
         {},
         2},
        {"no paragraphs but an alignment",
         true,
         R"({"paragraphs":[],"align":"center"})",
         {},
         R"([{"updateParagraphStyle":{"fields":"alignment","objectId":"sh","style":{"alignment":"CENTER"},
              "textRange":{"type":"ALL"}}}])",
         {},
         3},
        {"no paragraphs and no alignment", true, R"({"paragraphs":[],"align":7})", {}, "[]", {}, 3},
        {"neither paragraphs nor text", false, R"({"bold":true})", kBoldBrand, "[]", {}, 0},
        {"empty text on a shape with text",
         true,
         R"({"text":""})",
         kBoldBrand,
         R"([{"deleteText":{"objectId":"sh","textRange":{"type":"ALL"}}}])",
         {},
         1},
        {"empty text on a shape without text", false, R"({"text":""})", {}, "[]", {}, 1},
        {"a bold run beside a plain one",
         false,
         R"({"paragraphs":[{"runs":[{"text":"ab","bold":true},"c"]}]})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"abc"}},
             {"updateTextStyle":{"fields":"bold","objectId":"sh","style":{"bold":true},
              "textRange":{"endIndex":2,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {},
         1},
        {"op bold over brand bold, run bold over both",
         false,
         R"({"bold":false,"paragraphs":[{"runs":[{"text":"x","bold":true},"y"]}]})",
         kBoldBrand,
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"xy"}},
             {"updateTextStyle":{"fields":"bold","objectId":"sh","style":{"bold":true},
              "textRange":{"endIndex":1,"startIndex":0,"type":"FIXED_RANGE"}}},
             {"updateTextStyle":{"fields":"bold","objectId":"sh","style":{"bold":false},
              "textRange":{"endIndex":2,"startIndex":1,"type":"FIXED_RANGE"}}}])",
         {brand_note(kBoldBrand)},
         1},
        {"null passes to the brand, another type stops the search",
         false,
         R"({"text":"Hi","bold":null,"italic":"yes","underline":1})",
         kBoldBrand,
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"Hi"}},
             {"updateTextStyle":{"fields":"bold","objectId":"sh","style":{"bold":true},
              "textRange":{"endIndex":2,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {brand_note(kBoldBrand)},
         1},
        {"a paragraph's odd bold hides the brand's",
         false,
         R"({"paragraphs":[{"text":"Hi","bold":"no"}]})",
         kBoldBrand,
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"Hi"}}])",
         {brand_note(kBoldBrand)},
         1},
        {"op colour over brand colour, brand font kept",
         false,
         R"({"text":"Hi","color":"#000"})",
         kFontBrand,
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"Hi"}},
             {"updateTextStyle":{"fields":"foregroundColor,fontFamily","objectId":"sh",
              "style":{"fontFamily":"Roboto","foregroundColor":{"opaqueColor":{"rgbColor":{"blue":0.0,"green":0.0,"red":0.0}}}},
              "textRange":{"endIndex":2,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {brand_note(kFontBrand)},
         1},
        {"every run style at once",
         false,
         R"({"paragraphs":[{"runs":[{"text":"All","bold":true,"italic":false,"underline":true,"size":18,
             "color":"abc","font":"Inter"}]}]})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"All"}},
             {"updateTextStyle":{"fields":"bold,italic,underline,fontSize,foregroundColor,fontFamily","objectId":"sh",
              "style":{"bold":true,"fontFamily":"Inter","fontSize":{"magnitude":18.0,"unit":"PT"},
               "foregroundColor":{"opaqueColor":{"rgbColor":{"blue":0.8,"green":0.733,"red":0.667}}},
               "italic":false,"underline":true},
              "textRange":{"endIndex":3,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {},
         1},
        {"levels: tabs before bullets, an indent without",
         false,
         R"({"paragraphs":[{"text":"Top","bullet":true},{"text":"Deep","level":2,"bullet":true},
             {"text":"Plain","level":2}]})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"Top\n\t\tDeep\nPlain"}},
             {"updateParagraphStyle":{"fields":"indentStart","objectId":"sh",
              "style":{"indentStart":{"magnitude":72.0,"unit":"PT"}},
              "textRange":{"endIndex":16,"startIndex":11,"type":"FIXED_RANGE"}}},
             {"createParagraphBullets":{"bulletPreset":"BULLET_DISC_CIRCLE_SQUARE","objectId":"sh",
              "textRange":{"endIndex":10,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {},
         3},
        {"three numbered paragraphs share one range",
         false,
         R"({"paragraphs":[{"text":"one","bullet":"number"},{"text":"two","bullet":"numbered"},
             {"text":"three","bullet":"1."}]})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"one\ntwo\nthree"}},
             {"createParagraphBullets":{"bulletPreset":"NUMBERED_DIGIT_ALPHA_ROMAN","objectId":"sh",
              "textRange":{"endIndex":13,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {},
         3},
        {"a paragraph without bullet splits the range, the later first",
         false,
         R"({"paragraphs":[{"text":"a","bullet":"1."},{"text":"b","bullet":"1."},"c",{"text":"d","bullet":"1."}]})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"a\nb\nc\nd"}},
             {"createParagraphBullets":{"bulletPreset":"NUMBERED_DIGIT_ALPHA_ROMAN","objectId":"sh",
              "textRange":{"endIndex":7,"startIndex":6,"type":"FIXED_RANGE"}}},
             {"createParagraphBullets":{"bulletPreset":"NUMBERED_DIGIT_ALPHA_ROMAN","objectId":"sh",
              "textRange":{"endIndex":3,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {},
         4},
        {"removals merge, a different preset does not",
         false,
         R"({"paragraphs":[{"text":"x","bullet":false},{"text":"y","bullet":"none"},{"text":"z","bullet":"\u2605"}]})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"x\ny\nz"}},
             {"createParagraphBullets":{"bulletPreset":"BULLET_STAR_CIRCLE_SQUARE","objectId":"sh",
              "textRange":{"endIndex":5,"startIndex":4,"type":"FIXED_RANGE"}}},
             {"deleteParagraphBullets":{"objectId":"sh",
              "textRange":{"endIndex":3,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {},
         3},
        {"an empty last paragraph gets no style or bullet",
         false,
         R"({"paragraphs":[{"text":"a","bullet":true,"align":"right"},{"text":"","bullet":"1.","align":"right"}]})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"a\n"}},
             {"updateParagraphStyle":{"fields":"alignment","objectId":"sh","style":{"alignment":"END"},
              "textRange":{"endIndex":1,"startIndex":0,"type":"FIXED_RANGE"}}},
             {"createParagraphBullets":{"bulletPreset":"BULLET_DISC_CIRCLE_SQUARE","objectId":"sh",
              "textRange":{"endIndex":1,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {},
         2},
        {"text ending in a line feed",
         false,
         R"({"text":"a\n","align":"left"})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"a\n"}},
             {"updateParagraphStyle":{"fields":"alignment","objectId":"sh","style":{"alignment":"START"},
              "textRange":{"endIndex":1,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {},
         2},
        {"an empty middle paragraph covers its line feed",
         false,
         R"({"paragraphs":[{"text":"a","bullet":"1."},{"text":"","bullet":"\u2192","space_before":6},
             {"text":"b","bullet":"1."}]})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"a\n\nb"}},
             {"updateParagraphStyle":{"fields":"spaceAbove","objectId":"sh",
              "style":{"spaceAbove":{"magnitude":6.0,"unit":"PT"}},
              "textRange":{"endIndex":3,"startIndex":2,"type":"FIXED_RANGE"}}},
             {"createParagraphBullets":{"bulletPreset":"NUMBERED_DIGIT_ALPHA_ROMAN","objectId":"sh",
              "textRange":{"endIndex":4,"startIndex":3,"type":"FIXED_RANGE"}}},
             {"createParagraphBullets":{"bulletPreset":"BULLET_ARROW_DIAMOND_DISC","objectId":"sh",
              "textRange":{"endIndex":3,"startIndex":2,"type":"FIXED_RANGE"}}},
             {"createParagraphBullets":{"bulletPreset":"NUMBERED_DIGIT_ALPHA_ROMAN","objectId":"sh",
              "textRange":{"endIndex":1,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {},
         3},
        {"an emoji counts two",
         false,
         R"({"paragraphs":[{"runs":[{"text":"\ud83d\ude00","italic":true},{"text":"x","underline":true}]}]})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"\ud83d\ude00x"}},
             {"updateTextStyle":{"fields":"italic","objectId":"sh","style":{"italic":true},
              "textRange":{"endIndex":2,"startIndex":0,"type":"FIXED_RANGE"}}},
             {"updateTextStyle":{"fields":"underline","objectId":"sh","style":{"underline":true},
              "textRange":{"endIndex":3,"startIndex":2,"type":"FIXED_RANGE"}}}])",
         {},
         1},
        {"a dash bullet: the disc and one note",
         false,
         R"({"paragraphs":[{"text":"a","bullet":"\u2013"},{"text":"b","bullet":"\u2013"}]})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"a\nb"}},
             {"createParagraphBullets":{"bulletPreset":"BULLET_DISC_CIRCLE_SQUARE","objectId":"sh",
              "textRange":{"endIndex":3,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {kDashNote},
         2},
        {"a run's line feed becomes a line break",
         false,
         R"({"paragraphs":[{"runs":[{"text":"a\nb","underline":false}]}]})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"a\u000bb"}},
             {"updateTextStyle":{"fields":"underline","objectId":"sh","style":{"underline":false},
              "textRange":{"endIndex":3,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {},
         1},
        {"colour, font, alignment and spacing",
         false,
         R"({"align":"left","paragraphs":[{"runs":[{"text":"Hi","color":"#1B7A6E","font":"Inter"}],
             "align":"justify","space_after":4}]})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"Hi"}},
             {"updateTextStyle":{"fields":"foregroundColor,fontFamily","objectId":"sh",
              "style":{"fontFamily":"Inter",
               "foregroundColor":{"opaqueColor":{"rgbColor":{"blue":0.431,"green":0.478,"red":0.106}}}},
              "textRange":{"endIndex":2,"startIndex":0,"type":"FIXED_RANGE"}}},
             {"updateParagraphStyle":{"fields":"alignment,spaceBelow","objectId":"sh",
              "style":{"alignment":"JUSTIFIED","spaceBelow":{"magnitude":4.0,"unit":"PT"}},
              "textRange":{"endIndex":2,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {},
         1},
        {"a paragraph's non-text align falls back to the op's",
         false,
         R"({"align":"centre","paragraphs":[{"text":"a","align":3,"space_before":"6pt","level":1,
             "space_after":1.5}]})",
         {},
         R"([{"insertText":{"insertionIndex":0,"objectId":"sh","text":"a"}},
             {"updateParagraphStyle":{"fields":"alignment,spaceBelow,indentStart","objectId":"sh",
              "style":{"alignment":"CENTER","indentStart":{"magnitude":36.0,"unit":"PT"},
               "spaceBelow":{"magnitude":1.5,"unit":"PT"}},
              "textRange":{"endIndex":1,"startIndex":0,"type":"FIXED_RANGE"}}}])",
         {},
         1},
        {"the frame's request comes first",
         false,
         R"({"text":"x","vertical_align":"top"})",
         {},
         R"([{"updateShapeProperties":{"fields":"contentAlignment","objectId":"sh",
              "shapeProperties":{"contentAlignment":"TOP"}}},
             {"insertText":{"insertionIndex":0,"objectId":"sh","text":"x"}}])",
         {},
         1},
    };
    // The rows also fix when the brand note appears: once text has been inserted with a brand,
    // even if the op's own values hide the brand's, but not when the text is empty or left alone.
    // An empty last paragraph has no characters to cover and gets no style or bullet, whereas an
    // empty middle one uses its line feed, as in the range 2-3 of "a\n\nb".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new element and new lists, since write_text changes all three and the
        // second call on an element would start with a deleteText.
        Element element = text_shape(c.with_text);
        std::vector<Json> requests;
        std::vector<std::string> notes;
        const auto got = compile::write_text(element, parsed_text(c.args), c.brand, requests, notes);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(*got, c.count);
        // The dumps are compared, not the values, because a size sent as 18 instead of 18.0 would
        // otherwise count as equal.
        EXPECT_EQ(Json(requests).dump(), parsed_text(c.requests).dump());
        EXPECT_EQ(notes, c.notes);
        hubtest::keep_requests(kTextRequests, requests);
    }
}

// A size is found run → paragraph → op, `size` before `font_size` in each.
TEST(CompileWriteText, sends_sizes_as_floating_points) {
    // points is a double, so the expected request built from it below always shows a decimal
    // point, also for whole sizes such as 4000.
    struct Case {
        const char* args;
        double points;
    };
    // A null does not end the search. In the fourth row the paragraph's size is null, so its
    // font_size of 20 is used before the op's size of 10. In the fifth the run's own size, 11,
    // wins over its font_size and over the paragraph's 30. The values 1 and 4000 are the two ends
    // of the allowed range and must both be accepted.
    const Case cases[] = {
        {R"({"text":"a","size":12.5})", 12.5},
        {R"({"text":"a","font_size":4000})", 4000},
        {R"({"text":"a","size":1})", 1},
        {R"({"size":10,"paragraphs":[{"text":"a","font_size":20,"size":null}]})", 20},
        {R"({"size":10,"paragraphs":[{"runs":[{"text":"a","font_size":9,"size":11}],"size":30}]})", 11},
        {R"({"font_size":10,"size":null,"paragraphs":[{"text":"a","size":null}]})", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Element element = text_shape(false);
        std::vector<Json> requests;
        std::vector<std::string> notes;
        const auto got = compile::write_text(element, parsed_text(c.args), {}, requests, notes);
        ASSERT_TRUE(got.ok()) << got.error();
        // One insertText and one updateTextStyle. Any further request would mean that something
        // besides the size was set.
        ASSERT_EQ(requests.size(), 2u);
        const Json& style = requests[1]["updateTextStyle"];
        // The mask must name the size alone; another name in it would make Slides reset a property
        // that has no value in the style.
        EXPECT_EQ(style["fields"], "fontSize");
        EXPECT_EQ(style["style"]["fontSize"].dump(), Json({{"magnitude", c.points}, {"unit", "PT"}}).dump());
        hubtest::keep_requests(kTextRequests, requests);
    }
}

// The op is checked in full before the element or the list of requests is touched, so a fault in
// the last paragraph costs nothing in the first.
TEST(CompileWriteText, refuses_bad_input_and_leaves_the_element_and_lists) {
    struct Case {
        const char* args;
        std::string error;
        std::vector<std::string> notes = {};  // what frame_style left
    };
    // The shared tail of the message for a bullet that is text but not a known one. A bullet of
    // another type, such as 3 or null, has a shorter message of its own.
    const std::string bullet_error =
        "must be true, a bullet character like \"\u2022\" or \"\u2013\", a numbering style (\"number\", \"1.\", "
        "\"1)\", \"a.\", \"a)\", \"A.\", \"i.\", \"I.\") or \"none\".";
    // A few rows fix less obvious rules. A paragraphs key decides the matter even when it is null,
    // so the text beside it is not used. Plain text is treated as paragraphs with one run each,
    // which is why a bad size on the op is reported as paragraphs[0].runs[0].size. An alignment on
    // the op is checked even when the list of paragraphs is empty. Indexes in the messages count
    // from 0.
    const Case cases[] = {
        {R"({"paragraphs":"abc"})", "paragraphs must be an array of strings or paragraph objects."},
        {R"({"paragraphs":null,"text":"a"})", "paragraphs must be an array of strings or paragraph objects."},
        {R"({"text":5})", "text must be a string (one paragraph per line)."},
        {R"({"paragraphs":[5]})", "paragraphs[0] must be a string or a paragraph object."},
        {R"({"paragraphs":["ok",{"runs":"x"}]})", "paragraphs[1] needs text (a string) or runs (an array)."},
        {R"({"paragraphs":[{"text":null}]})", "paragraphs[0] needs text (a string) or runs (an array)."},
        {R"({"paragraphs":[{"text":"a","level":9}]})", "paragraphs[0].level must be 0\u20138."},
        {R"({"paragraphs":[{"text":"a","bullet":"abc"}]})", "bullet \"abc\" " + bullet_error},
        {R"({"paragraphs":[{"text":"a","bullet":""}]})", "bullet \"\" " + bullet_error},
        {R"({"paragraphs":[{"text":"a","bullet":3}]})",
         "bullet must be true, false, a bullet character or a numbering style."},
        {R"({"paragraphs":[{"text":"a","bullet":null}]})",
         "bullet must be true, false, a bullet character or a numbering style."},
        {R"({"paragraphs":[{"runs":["a",7]}]})", "paragraphs[0].runs[1] must be a string or { text, bold, \u2026 }."},
        {R"({"text":"a","size":0.5})", "paragraphs[0].runs[0].size 0.5 is outside 1\u20134000 pt"},
        {R"({"text":"a","size":4000.01})", "paragraphs[0].runs[0].size 4000.01 is outside 1\u20134000 pt"},
        {R"({"text":"a\nb","font_size":"12"})", "paragraphs[0].runs[0].size must be a number of points"},
        {R"({"paragraphs":["a",{"runs":["b",{"text":"c","size":0}]}]})",
         "paragraphs[1].runs[1].size 0 is outside 1\u20134000 pt"},
        {R"({"text":"a\nb","color":"#12345"})", "color \"#12345\" must be a hex color like #1B7A6E"},
        {R"({"text":"a","align":"middle"})", "align \"middle\" must be left, center, right or justify."},
        {R"({"paragraphs":[],"align":"Left"})", "align \"Left\" must be left, center, right or justify."},
        {R"({"text":"a","vertical_align":"centre"})", "vertical_align \"centre\" must be top, middle or bottom."},
        // Notes of paragraphs that went well do not outlive the failure ...
        {R"({"paragraphs":[{"text":"a","bullet":"\u2013"},{"text":"b","level":9}]})",
         "paragraphs[1].level must be 0\u20138."},
        // ... but frame_style's do.
        {R"({"wrap":true,"paragraphs":[7]})",
         "paragraphs[0] must be a string or a paragraph object.",
         {"Google Slides always wraps text in a box; wrap was ignored."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The shape has text on purpose: a deleteText sent too early or paragraphs cleared too
        // early would then be visible.
        Element element = text_shape(true);
        const Element before = element;
        std::vector<Json> requests;
        std::vector<std::string> notes;
        // A brand is passed so that the test also proves that its note is not added on failure; no
        // row expects it.
        const auto got = compile::write_text(element, parsed_text(c.args), kBoldBrand, requests, notes);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), c.error);
        EXPECT_TRUE(requests.empty()) << Json(requests).dump();
        // frame_style has already run by the time the paragraphs are read, so its note stays
        // although the call as a whole fails. Notes about bullets are held back until the text is
        // known to be good.
        EXPECT_EQ(notes, c.notes);
        EXPECT_EQ(element, before);
    }
}

// A level that is not a whole non-negative number counts as 0 without an error. This differs from
// 9, which is a valid number out of range and is refused in the test above.
TEST(CompileWriteText, takes_only_whole_non_negative_levels) {
    struct Case {
        const char* level;
        std::uint64_t expected;
    };
    // "2.0" and "2e0" are equal to 2, but JSON parses them as floating points, and those are not
    // taken as levels. 8 is the highest level allowed.
    const Case cases[] = {{"-1", 0},   {"2.5", 0},  {"\"2\"", 0}, {"2.0", 0}, {"2e0", 0},
                          {"true", 0}, {"null", 0}, {"0", 0},     {"2", 2},   {"8", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Element element = text_shape(false);
        std::vector<Json> requests;
        std::vector<std::string> notes;
        // The braces matter: the inner pair of key-value lists makes one object, and the pair
        // around it makes the array that holds it. With one pair less, paragraphs would be an
        // object and the op would be refused.
        const Json args = {{"paragraphs", {{{"text", "a"}, {"level", parsed_text(c.level)}}}}};
        const auto got = compile::write_text(element, args, {}, requests, notes);
        ASSERT_TRUE(got.ok()) << got.error();
        ASSERT_EQ(element.paragraphs.size(), 1u);
        EXPECT_EQ(element.paragraphs[0].level, c.expected);
        hubtest::keep_requests(kTextRequests, requests);
        // Level 0 must leave insertText as the sole request. A level above 0 without a bullet adds
        // an indentStart in a paragraph style, as there are no tabs to carry the nesting.
        const bool indented = requests.size() == 2 && requests[1].contains("updateParagraphStyle");
        EXPECT_EQ(indented, c.expected > 0);
        if (indented) {
            // The indent is 36 points for each level: 72 for level 2 and 288 for level 8.
            EXPECT_EQ(requests[1]["updateParagraphStyle"]["style"]["indentStart"]["magnitude"].get<double>(),
                      36.0 * static_cast<double>(c.expected));
        }
    }
}

// Every row of the bullet table, and its near misses: comparisons are exact
// and characters are Unicode scalar values, not bytes or UTF-16 units.
TEST(CompileWriteText, maps_each_bullet_value_to_its_preset) {
    // The bullet is written as JSON so that true and false can stand in the same table as text.
    struct Case {
        const char* bullet;  // JSON
        const char* preset;  // "" for a removal
        // Whether the preset is a substitute. A character with a preset of its own gives no note,
        // whereas a near match does.
        bool note;
    };
    // Values fall into three groups. Known characters and numbering styles map straight to a
    // preset. Numbering styles without one, such as "a." or "i.", take the digit preset with a
    // note. Any other text of one or two scalar values takes the disc with a note, so "II" and a
    // bullet followed by a space are accepted. The limit of two is why a flag made of two scalar
    // values passes although it takes four UTF-16 units.
    const Case cases[] = {
        {"true", "BULLET_DISC_CIRCLE_SQUARE", false},
        {"false", "", false},
        {"\"none\"", "", false},
        {"\"\u2022\"", "BULLET_DISC_CIRCLE_SQUARE", false},
        {"\"\u25CF\"", "BULLET_DISC_CIRCLE_SQUARE", false},
        {"\"\u25C6\"", "BULLET_DIAMOND_CIRCLE_SQUARE", false},
        {"\"\u2666\"", "BULLET_DIAMOND_CIRCLE_SQUARE", false},
        {"\"\u2756\"", "BULLET_DIAMOND_CIRCLE_SQUARE", false},
        {"\">\"", "BULLET_ARROW_DIAMOND_DISC", false},
        {"\"\u27A2\"", "BULLET_ARROW_DIAMOND_DISC", false},
        {"\"\u27A4\"", "BULLET_ARROW_DIAMOND_DISC", false},
        {"\"\u2192\"", "BULLET_ARROW_DIAMOND_DISC", false},
        {"\"\u25BA\"", "BULLET_ARROW_DIAMOND_DISC", false},
        {"\"\u2605\"", "BULLET_STAR_CIRCLE_SQUARE", false},
        {"\"\u2606\"", "BULLET_STAR_CIRCLE_SQUARE", false},
        {"\"\u2713\"", "BULLET_CHECKBOX", false},
        {"\"\u2714\"", "BULLET_CHECKBOX", false},
        {"\"\u2610\"", "BULLET_CHECKBOX", false},
        {"\"\u2751\"", "BULLET_CHECKBOX", false},
        {"\"number\"", "NUMBERED_DIGIT_ALPHA_ROMAN", false},
        {"\"numbered\"", "NUMBERED_DIGIT_ALPHA_ROMAN", false},
        {"\"1.\"", "NUMBERED_DIGIT_ALPHA_ROMAN", false},
        {"\"1)\"", "NUMBERED_DIGIT_ALPHA_ROMAN_PARENS", false},
        {"\"A.\"", "NUMBERED_UPPERALPHA_ALPHA_ROMAN", false},
        {"\"I.\"", "NUMBERED_UPPERROMAN_UPPERALPHA_DIGIT", false},
        {"\"a.\"", "NUMBERED_DIGIT_ALPHA_ROMAN", true},
        {"\"a)\"", "NUMBERED_DIGIT_ALPHA_ROMAN", true},
        {"\"A)\"", "NUMBERED_DIGIT_ALPHA_ROMAN", true},
        {"\"i.\"", "NUMBERED_DIGIT_ALPHA_ROMAN", true},
        {"\"\u2013\"", "BULLET_DISC_CIRCLE_SQUARE", true},
        {"\"-\"", "BULLET_DISC_CIRCLE_SQUARE", true},
        {"\"*\"", "BULLET_DISC_CIRCLE_SQUARE", true},
        {"\"\u2022 \"", "BULLET_DISC_CIRCLE_SQUARE", true},
        {"\"II\"", "BULLET_DISC_CIRCLE_SQUARE", true},
        {"\"e\u0301\"", "BULLET_DISC_CIRCLE_SQUARE", true},               // decomposed: two scalar values
        {"\"\U0001F1EB\U0001F1F7\"", "BULLET_DISC_CIRCLE_SQUARE", true},  // a flag: two scalar values
        {"\"\U0001F44D\U0001F3FD\"", "BULLET_DISC_CIRCLE_SQUARE", true},  // four UTF-16 units, two scalars
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bullet);
        Element element = text_shape(false);
        std::vector<Json> requests;
        std::vector<std::string> notes;
        const Json args = {{"paragraphs", {{{"text", "item"}, {"bullet", parsed_text(c.bullet)}}}}};
        const auto got = compile::write_text(element, args, {}, requests, notes);
        ASSERT_TRUE(got.ok()) << got.error();
        // The insertion and the bullet request. The paragraph has no level, style or alignment, so
        // nothing may come between them.
        ASSERT_EQ(requests.size(), 2u);
        hubtest::keep_requests(kTextRequests, requests);
        const Json& last = requests.back();
        // Looks at the first character of the preset: the empty string that marks a removal ends
        // at once and goes to the other branch.
        if (*c.preset) {
            ASSERT_TRUE(last.contains("createParagraphBullets")) << last.dump();
            EXPECT_EQ(last["createParagraphBullets"]["bulletPreset"], c.preset);
            // The model does not keep the character that was asked for. Every bullet, numbered
            // ones included, is stored as the same round one, so code that reads the model can
            // tell that there is a bullet but not which.
            EXPECT_EQ(element.paragraphs[0].bullet, std::optional<std::string>("\u2022"));
        } else {
            ASSERT_TRUE(last.contains("deleteParagraphBullets")) << last.dump();
            EXPECT_EQ(element.paragraphs[0].bullet, std::nullopt);
        }
        // The note quotes the bullet as text. For true and false there is nothing to quote, and
        // none of those rows expects a note, so the empty string is not used.
        const std::string value = parsed_text(c.bullet).is_string() ? parsed_text(c.bullet).get<std::string>() : "";
        const auto expected_notes = c.note ? std::vector<std::string>{"Google Slides has no \"" + value +
                                                                      "\" bullet preset; used the nearest one."}
                                           : std::vector<std::string>{};
        EXPECT_EQ(notes, expected_notes);
    }
    // Three or more scalar values, however few bytes or units they take.
    for (const char* bullet : {"Number", "e\u0301\u0301", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "1.)"}) {
        // "Number" is here because the comparison is exact: with its capital it is not the
        // numbering style but a text of six characters. The letter with two accents shows as one
        // character and "1.)" is just three bytes long, yet both are three scalar values and are
        // refused.
        SCOPED_TRACE(bullet);
        Element element = text_shape(false);
        std::vector<Json> requests;
        std::vector<std::string> notes;
        const Json args = {{"paragraphs", {{{"text", "item"}, {"bullet", bullet}}}}};
        const auto got = compile::write_text(element, args, {}, requests, notes);
        ASSERT_FALSE(got.ok());
        // Just the start is compared, which is enough to show that the right value is quoted; the
        // full message is checked in the test of refusals.
        EXPECT_TRUE(got.error().starts_with(fmt::format("bullet \"{}\" must be true", bullet))) << got.error();
    }
}

// Later operations read the text the model now holds.
TEST(CompileWriteText, replaces_the_models_paragraphs_and_adds_notes_once) {
    // The element starts without text, so the first call has nothing to delete and the second
    // does. The two lists are kept across both calls, as they would be for several operations in
    // one batch.
    Element element = text_shape(false);
    std::vector<Json> requests;
    std::vector<std::string> notes;
    // The four paragraphs cover a line feed inside a run, a null size beside a font_size, an
    // explicit removal of a bullet, and an emoji that shares the dash bullet with the first
    // paragraph.
    const Json args = parsed_text(R"({"size":11,"paragraphs":[
        {"runs":["a\nb",{"text":"!","size":30}],"bullet":"\u2013","level":1},
        {"text":"c","font_size":14,"size":null},
        {"text":"d","bullet":false},
        {"text":"\ud83d\ude00","bullet":"\u2013"}]})");
    const auto first = compile::write_text(element, args, kFontBrand, requests, notes);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(*first, 4u);
    // The model keeps the line feed in "a\nb!", although the request sends it as a vertical tab.
    // The first paragraph's size is the op's 11, which its first run has, and not the 30 of the
    // run after it. The dash bullets are stored as the round one, and the tab that carries level 1
    // is not part of the stored text.
    const std::vector<Paragraph> expected = {
        {"a\nb!", 1, "\u2022", 11.0},
        {"c", 0, std::nullopt, 14.0},
        {"d", 0, std::nullopt, 11.0},
        {"\U0001F600", 0, "\u2022", 11.0},
    };
    EXPECT_EQ(element.paragraphs, expected);
    ASSERT_FALSE(requests.empty());
    // With no old text to remove and no frame options in the op, the insertion must come first; a
    // deleteText on an empty shape is an error in the Slides API.
    EXPECT_TRUE(requests.front().contains("insertText"));

    // The same op again must leave the same paragraphs: they are replaced, not appended to the
    // four already there.
    const auto second = compile::write_text(element, args, kFontBrand, requests, notes);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(element.paragraphs, expected);
    // Counts over the requests of both calls, so the one deleteText can come just from the second.
    const auto deletes = std::count_if(requests.begin(), requests.end(),
                                       [](const Json& request) { return request.contains("deleteText"); });
    EXPECT_EQ(deletes, 1);
    // Both calls produce the same two notes, and the list must hold them once. The bullet's note
    // comes before the brand's.
    EXPECT_EQ(notes, (std::vector<std::string>{kDashNote, brand_note(kFontBrand)}));
    hubtest::keep_requests(kTextRequests, requests);
}

// alignment turns an op's word into the API's name for it. Left and right become START and END,
// which follow the direction of the text.
TEST(CompileTextWords, maps_alignment_words_exactly) {
    // Both spellings of centre are accepted, though the error message lists just one of them.
    const std::pair<const char*, const char*> known[] = {
        {"left", "START"}, {"right", "END"}, {"center", "CENTER"}, {"centre", "CENTER"}, {"justify", "JUSTIFIED"}};
    for (const auto& [word, expected] : known) {
        const auto got = compile::alignment(word);
        ASSERT_TRUE(got.ok()) << word;
        EXPECT_EQ(*got, expected);
    }
    // Case, blanks and near words all count as unknown. Even the API's own "CENTER" is refused,
    // and so is "justified", although the result for "justify" is JUSTIFIED.
    for (const char* word : {"Left", "CENTER", "middle", "", "justified", " left"}) {
        const auto got = compile::alignment(word);
        ASSERT_FALSE(got.ok()) << word;
        EXPECT_EQ(got.error(), fmt::format("align \"{}\" must be left, center, right or justify.", word));
    }
}

// Texts whose UTF-8 bytes, scalar values and UTF-16 units all differ.
const std::vector<std::string> kUnicodeTexts = {
    "caf\u00E9",                                                   // precomposed
    "cafe\u0301",                                                  // decomposed
    "\u6F22\u5B57\u304B\u306A",                                    // CJK
    "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466",  // family, joined by ZWJ
    "\U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7",                    // two flags
    "a\tb\t",                                                      // tabs
    "line\nfeed",                                                  // a line feed inside a run
    "\U0001D11E clef \u00DCn\u00EFc\u00F6d\u00E9 \U0001F600",
    "",
    "plain",
};

// Python counts UTF-16 units of the same texts, the way the Slides API does.
std::vector<std::size_t> python_units(const std::vector<std::string>& texts) {
    // The texts travel in a file rather than as arguments, so that tabs, line feeds and the empty
    // text arrive unchanged.
    hubtest::TempDir dir;
    const auto input = dir / "texts.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement. A named
    // stream still open here could leave Python reading a file that is not complete.
    std::ofstream(input) << Json(texts).dump();
    // UTF-16 uses two bytes a unit, so half the encoded length is the number of units. The "-le"
    // form matters: plain "utf-16" puts a byte order mark in front and would make every length one
    // too high.
    const auto python = hubtest::run_to_end({"/usr/bin/python3", "-c",
                                             "import json, sys\n"
                                             "for s in json.load(open(sys.argv[1], encoding='utf-8')):\n"
                                             "    print(len(s.encode('utf-16-le')) // 2)\n",
                                             input.string()},
                                            std::chrono::seconds(20));
    // EXPECT is used because googletest's ASSERT macros return without a value and do not compile
    // in a function that returns one. Callers check the size themselves before they use an index.
    EXPECT_EQ(python.exit_code, 0) << python.err;
    std::vector<std::size_t> lengths;
    std::istringstream lines(python.out);
    for (std::size_t n = 0; lines >> n;) lengths.push_back(n);
    EXPECT_EQ(lengths.size(), texts.size());
    return lengths;
}

TEST(CompileTextUnits, equal_pythons_utf16_lengths) {
    HUB_NEED("python3");
    const auto expected = python_units(kUnicodeTexts);
    // Stops the test if Python gave too few numbers, since the loop below would otherwise read
    // past the end of the vector.
    ASSERT_EQ(expected.size(), kUnicodeTexts.size());
    for (std::size_t i = 0; i < kUnicodeTexts.size(); ++i) {
        // An emoji above U+FFFF counts 2 and an accent that follows its letter counts 1 more, so
        // neither bytes nor scalar values would give these numbers. The empty text must give 0.
        EXPECT_EQ(compile::units(kUnicodeTexts[i]), expected[i]) << kUnicodeTexts[i];
    }
}

// Every index a request carries is the UTF-16 length of the text before that
// point, measured by Python on the inserted text itself.
TEST(CompileTextUnits, every_range_matches_python_over_the_inserted_text) {
    HUB_NEED("python3");
    // Each text is a bold run followed by a plain one; every other paragraph
    // is a nested bullet, so tabs lead it; each paragraph is centred.
    Json paragraphs = Json::array();
    for (std::size_t i = 0; i < kUnicodeTexts.size(); ++i) {
        // The plain run, a middle dot and a light bulb, is 1 + 2 = 3 units long. It keeps every
        // paragraph from being empty, so the last one gets a style as well, and any mistake in its
        // length would shift all the paragraphs after it.
        Json paragraph = {{"align", "center"},
                          {"runs", {{{"bold", true}, {"text", kUnicodeTexts[i]}}, "\u00B7\U0001F4A1"}}};
        // Bulleting every other paragraph stops ranges from merging, since equal bullets side by
        // side would share one. It also mixes paragraphs with and without leading tabs in the same
        // text.
        if (i % 2 == 0) {
            paragraph["bullet"] = "\u25BA";
            paragraph["level"] = 2;
        }
        paragraphs.push_back(paragraph);
    }
    // A shape with old text makes the deleteText request number 0 and the insertion number 1,
    // which is the index used further down.
    Element element = text_shape(true);
    std::vector<Json> requests;
    std::vector<std::string> notes;
    const auto got = compile::write_text(element, {{"paragraphs", paragraphs}}, {}, requests, notes);
    ASSERT_TRUE(got.ok()) << got.error();
    hubtest::keep_requests(kTextRequests, requests);

    // The same text put together here, with the byte offsets where each run
    // and paragraph starts and ends.
    std::string full;
    // runs holds the bold runs and spans the whole paragraphs. They differ at the front: a
    // paragraph's range takes in its leading tabs, a run's range starts after them.
    std::vector<std::pair<std::size_t, std::size_t>> runs, spans;
    for (std::size_t i = 0; i < kUnicodeTexts.size(); ++i) {
        if (i > 0) full += '\n';
        // Taken after the line feed that separates the paragraphs and before the tabs, so that the
        // line feed belongs to neither range.
        const std::size_t start = full.size();
        if (i % 2 == 0) full += "\t\t";
        std::string text = kUnicodeTexts[i];
        // A line feed inside a run is sent as a vertical tab, which Slides shows as a line break
        // within the paragraph. It is one byte for one byte, so the offsets are not affected.
        for (auto& c : text) c = c == '\n' ? '\v' : c;
        const std::size_t run_start = full.size();
        full += text;
        // An empty run covers no characters and gets no style request, so it must not add a pair
        // here either. With ten texts, one of them empty, there are nine pairs.
        if (!text.empty()) runs.emplace_back(run_start, full.size());
        full += "\u00B7\U0001F4A1";
        spans.emplace_back(start, full.size());
    }
    // If the text put together here differed from the one sent, the comparison of indexes below
    // would mean nothing, so the test stops.
    ASSERT_EQ(requests[1]["insertText"]["text"], full);

    // An index is the length of all the text before it, so each byte offset becomes a prefix to be
    // measured. The order is a start and end for each run, then a start and end for each
    // paragraph, then the full text; the comparison below depends on it. Cutting at these offsets
    // is sound because none of them falls inside a character.
    std::vector<std::string> prefixes;
    for (const auto& [start, end] : runs) {
        prefixes.push_back(full.substr(0, start));
        prefixes.push_back(full.substr(0, end));
    }
    for (const auto& [start, end] : spans) {
        prefixes.push_back(full.substr(0, start));
        prefixes.push_back(full.substr(0, end));
    }
    prefixes.push_back(full);
    // All prefixes go to Python in one call, which starts a single process instead of one for each
    // index.
    const auto lengths = python_units(prefixes);
    ASSERT_EQ(lengths.size(), prefixes.size());

    // Collected in the same order as the prefixes. Going through the requests once for each kind
    // puts all run ranges before all paragraph ranges, whatever their order in the list.
    std::vector<std::size_t> sent;
    for (const char* kind : {"updateTextStyle", "updateParagraphStyle"}) {
        for (const auto& request : requests) {
            if (!request.contains(kind)) continue;
            sent.push_back(request[kind]["textRange"]["startIndex"].get<std::size_t>());
            sent.push_back(request[kind]["textRange"]["endIndex"].get<std::size_t>());
        }
    }
    // Matches the last prefix, the full text, so that compile::units is held to the same measure
    // as the ranges.
    sent.push_back(compile::units(full));
    EXPECT_EQ(sent, lengths);

    // The bullets: one range a bulleted paragraph, the later ones first.
    std::vector<std::size_t> bullet_ends;
    for (const auto& request : requests) {
        if (request.contains("createParagraphBullets")) {
            bullet_ends.push_back(request["createParagraphBullets"]["textRange"]["endIndex"].get<std::size_t>());
        }
    }
    std::vector<std::size_t> expected_ends;
    // Counts down from the last paragraph to the first. The test and the decrement are one
    // expression because i is unsigned: it is compared before it is lowered, so the body sees 9
    // down to 0.
    for (std::size_t i = kUnicodeTexts.size(); i-- > 0;) {
        // The run lengths come first, two for each run, and then a start and an end for each
        // paragraph. With nine runs, the end of paragraph 0 is at 2 * 9 + 0 + 1 = 19 and that of
        // paragraph 8 at 18 + 16 + 1 = 35.
        if (i % 2 == 0) expected_ends.push_back(lengths[2 * runs.size() + 2 * i + 1]);
    }
    // Comparing the vectors checks the number of bullet ranges and their order along with the
    // values. A range that came too early would see its indexes moved when the tabs of the
    // paragraphs before it are removed.
    EXPECT_EQ(bullet_ends, expected_ends);
}

}  // namespace
