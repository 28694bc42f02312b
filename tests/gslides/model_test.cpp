/*
 * Checks how a presentation reply in JSON is read into a deck of pages, elements, tables, notes
 * and layouts, and how that deck is then edited and signed. Most tests are tables of cases: a
 * literal is parsed, passed through one model function or the whole deck reader, and the result is
 * compared with values worked out by hand. Lengths end up as whole EMU, 12700 to the point. Single
 * elements are read with empty lookup tables, while tests of inheritance and of master elements
 * build a full reply, because those results depend on other pages. The last test needs Python and
 * sha256sum, which recompute the signatures independently.
 */
#include "gslides/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/peers.h"

namespace {

using core::Json;
using gslides::model::Affine;
using gslides::model::Frame;
using gslides::model::FrameTable;
using gslides::model::Page;
using gslides::model::Size;
using gslides::model::SizeTable;

Json model_json(const char* text) { return Json::parse(text); }

// Reads one element with empty frame and size tables. Nothing can be inherited from a layout or
// master this way, so what comes back depends on the element's own JSON alone.
gslides::model::Element read_alone(const Json& page_element) {
    return gslides::model::element(page_element, {}, FrameTable{}, SizeTable{});
}

// Width and height fall back separately: a usable width is kept even when the height is missing,
// and the other way round. The fallbacks are 9144000 by 5143500 EMU, which is 720 by 405 points.
TEST(DeckPageSize, falls_back_per_dimension_and_reads_points) {
    struct Case {
        const char* reply;
        std::int64_t width;
        std::int64_t height;
    };
    // Points are multiplied by 12700, so 720 PT gives 9144000 and 405 PT gives 5143500. A missing
    // or unknown unit counts as EMU: 100.5 becomes 101 and -2.5 with unit "X" becomes -3, so a
    // negative value is not replaced by the fallback. A dimension without a magnitude, or with the
    // magnitude as a string such as "720", does take the fallback.
    const Case cases[] = {
        {R"({})", 9144000, 5143500},
        {R"({"pageSize": {"width": {"magnitude": 720, "unit": "PT"}, "height": {"magnitude": 405, "unit": "PT"}}})",
         9144000, 5143500},
        {R"({"pageSize": {"width": {"magnitude": 6000000, "unit": "EMU"}}})", 6000000, 5143500},
        {R"({"pageSize": {"width": {"unit": "EMU"}, "height": {"magnitude": 100.5}}})", 9144000, 101},
        {R"({"pageSize": {"width": {"magnitude": "720", "unit": "PT"}, "height": {"magnitude": -2.5, "unit": "X"}}})",
         9144000, -3},
    };
    for (const auto& c : cases) {
        const auto deck = gslides::model::deck(model_json(c.reply));
        EXPECT_EQ(deck.width, c.width) << c.reply;
        EXPECT_EQ(deck.height, c.height) << c.reply;
    }
}

// Converting an out-of-range double to an integer is undefined in C++, so the rounding has to
// clamp before it converts. Huge values and infinity stop at the 64-bit limits, and NaN, which
// compares with nothing, gives 0. The value 2.4999 guards against a rounding that goes up too
// early.
TEST(RoundEmu, rounds_halves_away_from_zero_and_holds_the_ends) {
    const std::pair<double, std::int64_t> cases[] = {
        {2.5, 3},
        {-2.5, -3},
        {2.4999, 2},
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {-1e300, std::numeric_limits<std::int64_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::max()},
        {std::nan(""), 0},
    };
    for (const auto& [value, rounded] : cases) EXPECT_EQ(gslides::model::round_emu(value), rounded) << value;
}

// A frame is the unrotated box around the element's centre, not the bounding box of the turned
// shape. Rotation is kept beside it in degrees.
TEST(ElementPlacement, composes_transforms_into_frames_and_rotations) {
    struct Case {
        const char* element;
        std::optional<Frame> frame;
        double rotation;
    };
    // In the second case the centre (50, 25) maps to x = -1 * 25 = -25 and y = 1 * 50 = 50. Taking
    // half of 100 by 50 from that centre gives the corner (-75, 25), with a rotation of 90. In the
    // point case the width is 10 * 12700 * 2 = 254000 and the height 12700 * 0.5 = 6350. Scaling
    // both axes by -1 counts as a turn of 180 degrees: the centre (50, 50) goes to (50, 50) after
    // the shift by 100, so the frame stays at the origin.
    const Case cases[] = {
        {R"({"size": {"width": {"magnitude": 300}, "height": {"magnitude": 200}}})", Frame{0, 0, 300, 200}, 0},
        {R"({"size": {"width": {"magnitude": 100}, "height": {"magnitude": 50}},
             "transform": {"scaleX": 0, "shearX": -1, "shearY": 1, "scaleY": 0, "translateX": 0, "translateY": 0}})",
         Frame{-75, 25, 100, 50}, 90},
        // Points apply to the translation only; the size is in points as well.
        {R"({"size": {"width": {"magnitude": 10, "unit": "PT"}, "height": {"magnitude": 1, "unit": "PT"}},
             "transform": {"scaleX": 2, "scaleY": 0.5, "translateX": 10, "translateY": -1, "unit": "PT"}})",
         Frame{127000, -12700, 254000, 6350}, 0},
        // A size with one dimension missing gives no frame.
        {R"({"size": {"width": {"magnitude": 10}}, "transform": {"translateX": 5}})", std::nullopt, 0},
        {R"({"size": {"width": {"magnitude": 100}, "height": {"magnitude": 100}},
             "transform": {"scaleX": -1, "scaleY": -1, "translateX": 100, "translateY": 100}})",
         Frame{0, 0, 100, 100}, 180},
    };
    for (const auto& c : cases) {
        const auto read = read_alone(model_json(c.element));
        EXPECT_EQ(read.frame, c.frame) << c.element;
        // Frames hold whole numbers and are compared exactly, but the rotation is a floating-point
        // angle and needs a small tolerance.
        EXPECT_NEAR(read.rotation, c.rotation, 1e-9) << c.element;
        EXPECT_FALSE(read.frame_from_layout);
    }
}

// The group's transform is applied on top of the child's own, so child frames come out in page
// coordinates. The group has no size of its own here: its frame is the union of the frames its
// children have.
TEST(ElementPlacement, places_group_members_through_the_group_and_unites_their_frames) {
    const Json group = model_json(R"({
        "objectId": "g", "transform": {"scaleX": 2, "scaleY": 2, "translateX": 1000, "translateY": 0},
        "elementGroup": {"children": [
            {"objectId": "a", "size": {"width": {"magnitude": 100}, "height": {"magnitude": 50}},
             "transform": {"translateX": 10, "translateY": 20}, "shape": {"shapeType": "ELLIPSE"}},
            {"objectId": "b", "size": {"width": {"magnitude": 10}, "height": {"magnitude": 10}},
             "transform": {"translateX": 200, "translateY": -30}, "line": {}},
            {"objectId": "c", "shape": {}}
        ]}})");
    const auto read = read_alone(group);
    EXPECT_EQ(read.kind, "group");
    ASSERT_EQ(read.children.size(), 3u);
    // Child "a" starts at x = 2 * 10 + 1000 = 1020 and y = 2 * 20 = 40, and its 100 by 50 size
    // doubles. A scale missing from a transform counts as 1, otherwise the child would collapse to
    // nothing.
    EXPECT_EQ(read.children[0].frame, (Frame{1020, 40, 200, 100}));
    EXPECT_EQ(read.children[1].frame, (Frame{1400, -60, 20, 20}));
    // Child "c" has no size and so no frame. It stays in the list of children but adds nothing to
    // the union below.
    EXPECT_EQ(read.children[2].frame, std::nullopt);
    // The union runs in x from 1020 to 1400 + 20 = 1420, and in y from -60 to 40 + 100 = 140,
    // which gives 400 by 200.
    EXPECT_EQ(read.frame, (Frame{1020, -60, 400, 200}));
    EXPECT_EQ(read.size, std::nullopt);

    // When no child has a frame there is nothing to unite, and the group must report no frame
    // instead of an empty one at the origin. The children are still kept.
    const auto empty = read_alone(model_json(R"({"elementGroup": {"children": [{"shape": {}}, {"image": {}}]}})"));
    EXPECT_EQ(empty.frame, std::nullopt);
    EXPECT_EQ(empty.children.size(), 2u);
}

// Both single frames and the union of frames must stop at the 64-bit limits, since signed overflow
// is undefined in C++.
TEST(ElementPlacement, holds_frames_beyond_64_bits_at_the_ends) {
    constexpr auto kMost = std::numeric_limits<std::int64_t>::max();
    const auto read = read_alone(model_json(R"({"elementGroup": {"children": [
        {"size": {"width": {"magnitude": 1e300}, "height": {"magnitude": 1e300}}},
        {"size": {"width": {"magnitude": 1}, "height": {"magnitude": 1}}, "transform": {"translateX": -10, "translateY": -1e300}}
    ]}})"));
    ASSERT_EQ(read.children.size(), 2u);
    EXPECT_EQ(read.children[0].frame, (Frame{0, 0, kMost, kMost}));
    EXPECT_EQ(read.children[1].frame, (Frame{-10, std::numeric_limits<std::int64_t>::min(), 1, 1}));
    // The true height runs from the lowest 64-bit value up to the highest, about twice what the
    // type can hold, and the true width is ten more than the maximum. Both are held at the maximum
    // instead of wrapping to a negative number.
    EXPECT_EQ(read.frame, (Frame{-10, std::numeric_limits<std::int64_t>::min(), kMost, kMost}));
}

// The kind depends on which key is present, not on whether its value is usable.
TEST(ElementKinds, follow_the_first_key_the_element_has) {
    struct Case {
        const char* element;
        const char* kind;
        std::optional<std::string> shape_type;
    };
    // A null "placeholder" still makes a placeholder, and a null "shape" still makes a shape. A
    // shape type that is missing or not a string becomes "RECTANGLE". With both "image" and
    // "table" present the image wins, so the order of the checks matters. An element with none of
    // the known keys is "other". Only the plain shape kind carries a shape type; text boxes and
    // placeholders leave it unset.
    const Case cases[] = {
        {R"({"shape": {"placeholder": null, "shapeType": "TEXT_BOX"}})", "placeholder", std::nullopt},
        {R"({"shape": {"shapeType": "TEXT_BOX"}})", "text_box", std::nullopt},
        {R"({"shape": {"shapeType": "ROUND_RECTANGLE"}})", "shape", "ROUND_RECTANGLE"},
        {R"({"shape": {"shapeType": 7}})", "shape", "RECTANGLE"},
        {R"({"shape": null})", "shape", "RECTANGLE"},
        {R"({"image": {}, "table": {}})", "picture", std::nullopt},
        {R"({"elementGroup": {}})", "group", std::nullopt},
        {R"({"line": {}})", "line", std::nullopt},
        {R"({"table": {}})", "table", std::nullopt},
        {R"({"sheetsChart": {}})", "sheets_chart", std::nullopt},
        {R"({"video": {}})", "video", std::nullopt},
        {R"({"wordArt": {}})", "word_art", std::nullopt},
        {R"({"speakerSpotlight": {}})", "other", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = read_alone(model_json(c.element));
        EXPECT_EQ(read.kind, c.kind) << c.element;
        EXPECT_EQ(read.shape_type, c.shape_type) << c.element;
    }
}

TEST(ElementKinds, read_ids_texts_placeholders_and_picture_addresses) {
    const auto picture = read_alone(model_json(R"({"objectId": "p1", "title": "Logo", "description": "d",
        "image": {"contentUrl": "https://lh3.example/x", "sourceUrl": 5}})"));
    EXPECT_EQ(picture.object_id, "p1");
    EXPECT_EQ(picture.title, "Logo");
    EXPECT_EQ(picture.description, "d");
    EXPECT_EQ(picture.content_url, "https://lh3.example/x");
    // A source address that is not a string is treated as absent, and does not stop the rest of
    // the element from being read.
    EXPECT_EQ(picture.source_url, std::nullopt);
    EXPECT_TRUE(picture.paragraphs.empty());

    const auto placeholder = read_alone(model_json(R"({"shape": {"placeholder": {"index": -1}}})"));
    // A placeholder without a type counts as "BODY", and a negative index becomes 0 because the
    // index is unsigned; a plain cast would turn -1 into a huge number.
    EXPECT_EQ(placeholder.placeholder_type, "BODY");
    EXPECT_EQ(placeholder.placeholder_index, 0u);
    const auto subtitle = read_alone(model_json(R"({"shape": {"placeholder": {"type": "SUBTITLE", "index": 3}}})"));
    EXPECT_EQ(subtitle.placeholder_type, "SUBTITLE");
    EXPECT_EQ(subtitle.placeholder_index, 3u);
    // The "BODY" default applies only where a placeholder key exists. A plain shape must leave the
    // type unset, or it would be mistaken for body text.
    EXPECT_EQ(read_alone(model_json(R"({"shape": {}})")).placeholder_type, std::nullopt);
}

// Builds one text run for a "textElements" list. The nested braces are read as key and value pairs
// and so make objects. Without a style the "style" key is left out entirely, which is a different
// input from an empty style.
Json text_run(const char* content, const char* style = nullptr) {
    Json run = {{"textRun", {{"content", content}}}};
    if (style) run["textRun"]["style"] = model_json(style);
    return run;
}

// Paragraphs begin at markers, not at line feeds: a line feed inside the text stays in it, and
// only the trailing ones are cut. The expected values list text, level, bullet and size in points,
// in that order.
TEST(TextOf, splits_paragraphs_with_bullets_levels_and_first_sizes) {
    using gslides::model::Paragraph;
    struct Case {
        const char* name;
        Json elements;
        std::vector<Paragraph> paragraphs;
    };
    const Json marker = {{"paragraphMarker", Json::object()}};
    // The size comes from the first run that is not blank and has a magnitude, so the 40 point
    // blank run is passed over for the 18 point one. A font size without a unit is in points, and
    // 228600 EMU / 12700 = 18. A bullet without a glyph gets a default one, and a level of 1.5
    // falls back to 0. A "textRun" key hides an "autoText" beside it even when its content is
    // unusable. One empty plain paragraph counts as no text, but two of them, or one with a
    // bullet, are kept.
    const Case cases[] = {
        {"a lone line feed", Json::array({marker, text_run("\n")}), {}},
        {"no text elements", Json::array(), {}},
        {"bullet without glyph",
         Json::array({model_json(R"({"paragraphMarker": {"bullet": {"nestingLevel": 2}}})"), text_run("Point\n")}),
         {Paragraph{"Point", 2, "\u2022", std::nullopt}}},
        {"glyph trimmed, level not an integer",
         Json::array({model_json(R"({"paragraphMarker": {"bullet": {"glyph": " \u25e6\u00a0", "nestingLevel": 1.5}}})"),
                      text_run("x")}),
         {Paragraph{"x", 0, "\u25e6", std::nullopt}}},
        {"blank first run",
         Json::array({marker, text_run("  ", R"({"fontSize": {"magnitude": 40, "unit": "PT"}})"),
                      text_run("Big\n", R"({"fontSize": {"magnitude": 18, "unit": "PT"}})"),
                      text_run("later", R"({"fontSize": {"magnitude": 9, "unit": "PT"}})")}),
         {Paragraph{"  Big\nlater", 0, std::nullopt, 18.0}}},
        {"size in EMU",
         Json::array({marker, text_run("a", R"({"fontSize": {"magnitude": 228600, "unit": "EMU"}})")}),
         {Paragraph{"a", 0, std::nullopt, 18.0}}},
        {"size without magnitude waits for a later run",
         Json::array({marker, text_run("a", R"({"fontSize": {"unit": "PT"}})"),
                      text_run("b", R"({"fontSize": {"magnitude": 11}})")}),
         {Paragraph{"ab", 0, std::nullopt, 11.0}}},
        {"runs before any marker, auto text, trailing line feeds only",
         Json::array({text_run("one\n\n"), marker,
                      model_json(R"({"autoText": {"content": "7", "style": {"fontSize": {"magnitude": 12}}}})"),
                      model_json(R"({"textRun": {"content": 5}, "autoText": {"content": "skipped"}})"),
                      text_run("\v\n")}),
         {Paragraph{"one", 0, std::nullopt, std::nullopt}, Paragraph{"7\v", 0, std::nullopt, 12.0}}},
        {"two empty paragraphs stay",
         Json::array({marker, text_run("\n"), marker, text_run("\n")}),
         {Paragraph{}, Paragraph{}}},
        {"one empty bulleted paragraph stays",
         Json::array({model_json(R"({"paragraphMarker": {"bullet": {"glyph": "-"}}})"), text_run("\n")}),
         {Paragraph{"", 0, "-", std::nullopt}}},
    };
    for (const auto& c : cases) {
        const Json text = {{"textElements", c.elements}};
        EXPECT_EQ(gslides::model::text_of(&text), c.paragraphs) << c.name;
    }
    // Callers may pass a null pointer for an element without text and get an empty list back.
    EXPECT_TRUE(gslides::model::text_of(nullptr).empty());
}

// A layout and a master whose placeholders chain to each other, and one slide.
Json inheritance_reply(const char* slide_elements, const char* layout_elements, const char* master_elements) {
    // The three arguments are pasted in as they are, so each must be a complete JSON array, with
    // "[]" for a page without elements. Anything else breaks the document and the parse fails.
    std::string text = R"({"slides": [{"objectId": "s1", "pageElements": )";
    text += slide_elements;
    text += R"(}], "layouts": [{"objectId": "L", "pageElements": )";
    text += layout_elements;
    text += R"(}], "masters": [{"objectId": "M", "pageElements": )";
    text += master_elements;
    text += "}]}";
    return Json::parse(text);
}

// A slide placeholder without a size borrows the frame of the placeholder named by its
// "parentObjectId", one step up and no further. Text sizes, tested below, follow the chain for
// longer.
TEST(PlaceholderInheritance, takes_the_frame_of_the_direct_parent_only) {
    const Json reply = inheritance_reply(
        R"([{"objectId": "a", "shape": {"placeholder": {"type": "TITLE", "parentObjectId": "lt"}}},
            {"objectId": "b", "shape": {"placeholder": {"type": "BODY", "parentObjectId": "lb"}}},
            {"objectId": "c", "shape": {"placeholder": {"type": "TITLE", "parentObjectId": "lt"}},
             "size": {"width": {"magnitude": 10}, "height": {"magnitude": 20}},
             "transform": {"translateX": 5, "translateY": 6}}])",
        R"([{"objectId": "lt", "shape": {"placeholder": {"type": "TITLE", "parentObjectId": "mt"}},
             "size": {"width": {"magnitude": 1000}, "height": {"magnitude": 500}},
             "transform": {"scaleX": 0, "shearX": -1, "shearY": 1, "scaleY": 0, "translateX": 3000, "translateY": 0}},
            {"objectId": "lb", "shape": {"placeholder": {"type": "BODY", "parentObjectId": "mb"}}}])",
        R"([{"objectId": "mb", "shape": {"placeholder": {"type": "BODY"}},
             "size": {"width": {"magnitude": 400}, "height": {"magnitude": 300}}}])");
    const auto deck = gslides::model::deck(reply);
    ASSERT_EQ(deck.slides.size(), 1u);
    const auto& elements = deck.slides[0].elements;
    ASSERT_EQ(elements.size(), 3u);

    // The layout's title is turned by 90 degrees about its centre.
    const Frame layout_title{2250, 250, 1000, 500};
    EXPECT_EQ(elements[0].frame, layout_title);
    EXPECT_TRUE(elements[0].frame_from_layout);
    EXPECT_EQ(elements[0].size, (Size{1000, 500}));
    // The title's centre (500, 250) maps to (2750, 500), and taking off half of 1000 by 500 gives
    // the corner (2250, 250). Only this upright frame is inherited: the slide's element gets a
    // plain shift to the corner and a rotation of 0, although its parent is turned.
    EXPECT_EQ(elements[0].affine, (Affine{1, 0, 0, 1, 2250, 250}));
    EXPECT_EQ(elements[0].rotation, 0);

    // "lb" has no size, and the master's frame is not looked for.
    EXPECT_EQ(elements[1].frame, std::nullopt);
    EXPECT_FALSE(elements[1].frame_from_layout);

    // Element "c" names the same parent as "a" but has its own size, and an element's own
    // placement beats the inherited one.
    EXPECT_EQ(elements[2].frame, (Frame{5, 6, 10, 20}));
    EXPECT_FALSE(elements[2].frame_from_layout);

    ASSERT_EQ(deck.layouts.size(), 1u);
    ASSERT_EQ(deck.layouts[0].placeholders.size(), 2u);
    EXPECT_EQ(deck.layouts[0].placeholders[0].frame, layout_title);
    EXPECT_EQ(deck.layouts[0].placeholders[0].type, "TITLE");
    // The layout's own list obeys the same limit: "lb" has no size and does not pick up the frame
    // that its master placeholder "mb" has.
    EXPECT_EQ(deck.layouts[0].placeholders[1].frame, std::nullopt);
}

// Makes a body placeholder as JSON text, ready to be joined into a list of elements. The run's
// text is not blank, because a blank run would not count as a source for the size. Without a size
// the run has no style at all, so a search has to go on to the parent.
std::string sized_placeholder(const std::string& id, const std::string& parent, std::optional<int> size) {
    Json element = {{"objectId", id}, {"shape", {{"placeholder", {{"type", "BODY"}}}}}};
    if (!parent.empty()) element["shape"]["placeholder"]["parentObjectId"] = parent;
    Json run = text_run(" text ");
    if (size) run["textRun"]["style"] = {{"fontSize", {{"magnitude", *size}, {"unit", "PT"}}}};
    element["shape"]["text"] = {{"textElements", Json::array({{{"paragraphMarker", Json::object()}}, run})}};
    return element.dump();
}

// The slide's own placeholder is not counted: its parent is the first step. In the "fourth step"
// case the path is a, b, c, d and finds 14 at "d"; one more link puts the size at "e", out of
// reach. The limit also ends a cycle between "a" and "b", which would otherwise be followed
// forever.
TEST(PlaceholderInheritance, finds_the_nearest_text_size_within_four_steps) {
    struct Case {
        const char* name;
        std::string slide_parent;
        std::vector<std::string> design;  // placeholders of the layout, then the master
        std::optional<double> inherited;
    };
    const Case cases[] = {
        {"layout sized", "l1", {sized_placeholder("l1", "m1", 20), sized_placeholder("m1", "", 32)}, 20.0},
        {"master sized", "l1", {sized_placeholder("l1", "m1", std::nullopt), sized_placeholder("m1", "", 32)}, 32.0},
        {"nothing sized",
         "l1",
         {sized_placeholder("l1", "m1", std::nullopt), sized_placeholder("m1", "", std::nullopt)},
         std::nullopt},
        {"unknown parent", "zz", {sized_placeholder("l1", "", 20)}, std::nullopt},
        {"fourth step",
         "a",
         {sized_placeholder("a", "b", std::nullopt), sized_placeholder("b", "c", std::nullopt),
          sized_placeholder("c", "d", std::nullopt), sized_placeholder("d", "", 14)},
         14.0},
        {"fifth step is too far",
         "a",
         {sized_placeholder("a", "b", std::nullopt), sized_placeholder("b", "c", std::nullopt),
          sized_placeholder("c", "d", std::nullopt), sized_placeholder("d", "e", std::nullopt),
          sized_placeholder("e", "", 14)},
         std::nullopt},
        {"a cycle ends",
         "a",
         {sized_placeholder("a", "b", std::nullopt), sized_placeholder("b", "a", std::nullopt)},
         std::nullopt},
    };
    for (const auto& c : cases) {
        std::string layout = "[";
        for (std::size_t i = 0; i < c.design.size(); ++i) layout += (i ? "," : "") + c.design[i];
        layout += "]";
        // The slide's placeholder is given no size of its own, so the value found can only come
        // from its chain of parents.
        const std::string slide = "[" + sized_placeholder("s", c.slide_parent, std::nullopt) + "]";
        // The whole chain is put into the layout and the master is left empty. This works because
        // parents are looked up by object id, whichever page they stand on.
        const auto deck = gslides::model::deck(inheritance_reply(slide.c_str(), layout.c_str(), "[]"));
        EXPECT_EQ(deck.slides.at(0).elements.at(0).inherited_size_pt, c.inherited) << c.name;
    }
}

TEST(PlaceholderInheritance, lets_a_master_entry_replace_a_layout_entry_of_the_same_id) {
    // Layouts and masters share one table of ids, and the master's entry of 40 wins over the
    // layout's 10. The joined strings are temporaries that live until the end of this full
    // expression, so their pointers stay valid for the call; storing the pointers first would
    // leave them dangling.
    const auto deck = gslides::model::deck(inheritance_reply(
        ("[" + sized_placeholder("s", "x", std::nullopt) + "]").c_str(),
        ("[" + sized_placeholder("x", "", 10) + "]").c_str(), ("[" + sized_placeholder("x", "", 40) + "]").c_str()));
    EXPECT_EQ(deck.slides.at(0).elements.at(0).inherited_size_pt, 40.0);
}

// A reply may list fewer cells in a row than the table has columns, because positions hidden by a
// merge can be left out. Such rows are spread over the grid again, and positions under a merge are
// marked as covered.
TEST(ParseTable, regrids_short_rows_and_covers_merged_positions) {
    using gslides::model::TableCell;
    // Names the cell's parts in order: text, row span, column span, and whether another cell's
    // merge covers it.
    const auto cell = [](const char* text, std::uint64_t rows, std::uint64_t columns, bool covered) {
        return TableCell{text, rows, columns, covered};
    };
    struct Case {
        const char* name;
        const char* table;
        std::uint64_t rows;
        std::uint64_t columns;
        std::vector<std::vector<TableCell>> cells;
    };
    // In "row span regridded past the merge" the first cell spans 2 by 2, so columns 0 and 1 of
    // the second row are taken and its only listed cell, "r1", lands in column 2. When the rows
    // are already full, cells stay where they are listed, and a covered one keeps its text, as
    // "hidden" does. A stated row count is kept even if fewer rows are listed. Spans of 2^64 - 1
    // must be cut at the table's edge without adding them to a position, which would wrap around;
    // the cell itself still reports the span it was given.
    const Case cases[] = {
        {"column span regridded",
         R"({"columns": 2, "tableRows": [
              {"tableCells": [{"columnSpan": 2, "text": {"textElements": [{"textRun": {"content": "Head\n"}}]}}]},
              {"tableCells": [{"text": {"textElements": [{"textRun": {"content": "a\n"}}]}}, {}]}]})",
         2,
         2,
         {{cell("Head", 1, 2, false), cell("", 1, 1, true)}, {cell("a", 1, 1, false), cell("", 1, 1, false)}}},
        {"no columns: the first row's length",
         R"({"tableRows": [{"tableCells": [{}, {}, {}]}, {"tableCells": [{}]}]})",
         2,
         3,
         {{cell("", 1, 1, false), cell("", 1, 1, false), cell("", 1, 1, false)}, {cell("", 1, 1, false)}}},
        {"row span over a full grid, given rows kept",
         R"({"rows": 7, "columns": 2, "tableRows": [
              {"tableCells": [{"rowSpan": 2}, {"text": {"textElements": [{"paragraphMarker": {}},
                  {"textRun": {"content": "x\n"}}, {"paragraphMarker": {}}, {"textRun": {"content": "y\n"}}]}}]},
              {"tableCells": [{"text": {"textElements": [{"textRun": {"content": "hidden"}}]}}, {}]}]})",
         7,
         2,
         {{cell("", 2, 1, false), cell("x\ny", 1, 1, false)}, {cell("hidden", 1, 1, true), cell("", 1, 1, false)}}},
        {"row span regridded past the merge",
         R"({"columns": 3, "tableRows": [
              {"tableCells": [{"rowSpan": 2, "columnSpan": 2}, {}]},
              {"tableCells": [{"text": {"textElements": [{"textRun": {"content": "r1"}}]}}]}]})",
         2,
         3,
         {{cell("", 2, 2, false), cell("", 1, 1, true), cell("", 1, 1, false)},
          {cell("", 1, 1, true), cell("", 1, 1, true), cell("r1", 1, 1, false)}}},
        {"spans past the table's end are cut there",
         R"({"columns": 2, "tableRows": [{"tableCells": [{"rowSpan": 18446744073709551615, "columnSpan": 18446744073709551615}]},
              {"tableCells": []}]})",
         2,
         2,
         {{cell("", 18446744073709551615u, 18446744073709551615u, false), cell("", 1, 1, true)},
          {cell("", 1, 1, true), cell("", 1, 1, true)}}},
        {"more cells than columns are dropped",
         R"({"columns": 2, "tableRows": [{"tableCells": [{"columnSpan": 5}, {}]}, {"tableCells": []}]})",
         2,
         2,
         {{cell("", 1, 5, false), cell("", 1, 1, true)}, {cell("", 1, 1, true), cell("", 1, 1, true)}}},
    };
    for (const auto& c : cases) {
        const auto table = gslides::model::parse_table(model_json(c.table));
        EXPECT_EQ(table.rows, c.rows) << c.name;
        EXPECT_EQ(table.columns, c.columns) << c.name;
        EXPECT_EQ(table.cells, c.cells) << c.name;
    }
}

// The stated column count comes from the reply and can be far larger than the listed cells.
// Filling the grid here would ask for 10^12 cells per row, so the rows stay as listed and only the
// count is reported.
TEST(ParseTable, leaves_a_grid_of_millions_of_columns_as_listed) {
    const auto table = gslides::model::parse_table(
        model_json(R"({"columns": 1000000000000, "tableRows": [{"tableCells": [{}]}, {"tableCells": [{}]}]})"));
    EXPECT_EQ(table.columns, 1000000000000u);
    ASSERT_EQ(table.cells.size(), 2u);
    // One listed cell stays one cell. Code that walks the cells must therefore go by the length of
    // the row and not by the column count.
    EXPECT_EQ(table.cells[0].size(), 1u);
}

// A column with no magnitude adds nothing to the sum. A size is given only when both totals are
// usable: a missing, empty or negative side gives none.
TEST(TableSize, sums_column_widths_and_row_heights) {
    // The widths add up as 100 * 12700 + 0 + 50 = 1270050 and the heights as 10 * 12700 + 7 =
    // 127007. Units are read per entry, so points and EMU can be mixed in one table.
    const std::pair<const char*, std::optional<Size>> cases[] = {
        {R"({"tableColumns": [{"columnWidth": {"magnitude": 100, "unit": "PT"}}, {"columnWidth": {}},
             {"columnWidth": {"magnitude": 50}}],
            "tableRows": [{"rowHeight": {"magnitude": 10, "unit": "PT"}}, {"rowHeight": {"magnitude": 7}}]})",
         Size{1270050, 127007}},
        {R"({"tableColumns": [{"columnWidth": {"magnitude": 100}}], "tableRows": []})", std::nullopt},
        {R"({"tableColumns": {}, "tableRows": [{"rowHeight": {"magnitude": 7}}]})", std::nullopt},
        {R"({"tableColumns": [], "tableRows": [{"rowHeight": {"magnitude": 7}}]})", std::nullopt},
        {R"({"tableColumns": [{"columnWidth": {"magnitude": 5}}], "tableRows": [{"rowHeight": {"magnitude": -7}}]})",
         std::nullopt},
    };
    for (const auto& [table, size] : cases) EXPECT_EQ(gslides::model::table_size(model_json(table)), size) << table;

    // The table's own columns and rows decide its frame, whatever its size says.
    const auto read = read_alone(model_json(R"({"size": {"width": {"magnitude": 1}, "height": {"magnitude": 1}},
        "transform": {"scaleX": 2, "scaleY": 1, "translateX": 10},
        "table": {"tableColumns": [{"columnWidth": {"magnitude": 100}}], "tableRows": [{"rowHeight": {"magnitude": 40},
                  "tableCells": [{}]}]}})"));
    EXPECT_EQ(read.size, (Size{100, 40}));
    // The width of 100 from the column is scaled by 2 and the height of 40 by 1, then shifted by
    // 10. Starting from the stated size of 1 by 1 would give a frame 2 wide.
    EXPECT_EQ(read.frame, (Frame{10, 0, 200, 40}));
    ASSERT_TRUE(read.table);
    // No "columns" key is given, so the count is taken from the single cell of the first row.
    EXPECT_EQ(read.table->columns, 1u);
}

// The notes text and the flag are found in different ways: the text joins only the body
// placeholders, while the flag is set by visible text in other elements of the notes page too.
TEST(SpeakerNotes, join_body_placeholders_and_see_text_anywhere) {
    struct Case {
        const char* name;
        const char* notes_elements;
        std::string notes;
        bool has_notes;
    };
    // The text box in the first case sets the flag but leaves the notes empty. In the second, the
    // empty middle paragraph is kept as a blank line, and the two placeholders are joined by one
    // line feed. Blank notes keep their spaces, yet a non-breaking space does not count as visible
    // text, so the flag stays false. The last case does have a notes page, but with null for its
    // elements; it still has to give the notes object id.
    const Case cases[] = {
        {"no body placeholder",
         R"([{"shape": {"shapeType": "TEXT_BOX", "text": {"textElements": [{"textRun": {"content": "aside"}}]}}}])", "",
         true},
        {"two body placeholders",
         R"([{"shape": {"placeholder": {"type": "BODY"}, "text": {"textElements": [
                {"paragraphMarker": {}}, {"textRun": {"content": "one\n"}},
                {"paragraphMarker": {}}, {"textRun": {"content": "\n"}},
                {"paragraphMarker": {}}, {"textRun": {"content": "three\n"}}]}}},
             {"shape": {"placeholder": {"type": "SLIDE_IMAGE"}}},
             {"shape": {"placeholder": {"type": "BODY"}, "text": {"textElements": [{"textRun": {"content": "four"}}]}}}])",
         "one\n\nthree\nfour", true},
        {"blank notes", R"([{"shape": {"placeholder": {"type": "BODY"}, "text": {"textElements": [
                {"textRun": {"content": " \u00a0\n"}}]}}}])",
         " \u00a0", false},
        {"no notes page", "null", "", false},
    };
    for (const auto& c : cases) {
        // The piece added at the end closes the notes page, the slide properties and the slide, in
        // that order.
        const std::string slide_text =
            std::string(R"({"objectId": "s", "slideProperties": {"notesPage": {"notesProperties":
                {"speakerNotesObjectId": "n1"}, "pageElements": )") +
            c.notes_elements + "}}}";
        const Json reply = {{"slides", Json::array({Json::parse(slide_text)})}};
        const auto deck = gslides::model::deck(reply);
        EXPECT_EQ(deck.slides.at(0).notes, c.notes) << c.name;
        EXPECT_EQ(deck.slides.at(0).has_notes, c.has_notes) << c.name;
        EXPECT_EQ(deck.slides.at(0).notes_object_id, "n1") << c.name;
        // The notes can also be read straight from the slide's raw JSON, and both ways must give
        // the same text.
        EXPECT_EQ(gslides::model::notes_text(reply["slides"][0]), c.notes) << c.name;
    }
}

// A reply in which the three slides reach their master in different ways. "s1" names M2, but its
// layout L1 names M1. "s2" names a layout that does not exist, and "s3" uses L2, whose master id
// is a number and so not usable. L1 also has an element without a size, and both L1 and M1 contain
// title placeholders, to check what is left out.
Json design_reply() {
    return model_json(R"({
        "slides": [
            {"objectId": "s1", "slideProperties": {"layoutObjectId": "L1", "masterObjectId": "M2"}},
            {"objectId": "s2", "slideProperties": {"layoutObjectId": "nope", "masterObjectId": "M2"}},
            {"objectId": "s3", "slideProperties": {"layoutObjectId": "L2", "masterObjectId": "M2"}}
        ],
        "layouts": [
            {"objectId": "L1", "layoutProperties": {"masterObjectId": "M1", "name": "TITLE_AND_BODY",
                                                    "displayName": "Title and body"},
             "pageElements": [
                {"objectId": "lt", "shape": {"placeholder": {"type": "TITLE"}},
                 "size": {"width": {"magnitude": 10}, "height": {"magnitude": 10}}},
                {"objectId": "lb", "shape": {"placeholder": {"type": "BODY"}},
                 "size": {"width": {"magnitude": 10}, "height": {"magnitude": 10}}},
                {"objectId": "ln", "shape": {"placeholder": {"type": "SLIDE_NUMBER", "index": 2}},
                 "size": {"width": {"magnitude": 30}, "height": {"magnitude": 20}},
                 "transform": {"translateX": 900, "translateY": 500}},
                {"objectId": "unsized", "shape": {"shapeType": "RECTANGLE"}}
             ]},
            {"objectId": "L2", "layoutProperties": {"masterObjectId": 3}, "pageElements": []}
        ],
        "masters": [
            {"objectId": "M1", "pageElements": [
                {"objectId": "logo", "title": "Logo", "image": {"contentUrl": "u"},
                 "size": {"width": {"magnitude": 5, "unit": "PT"}, "height": {"magnitude": 5, "unit": "PT"}}},
                {"objectId": "mt", "shape": {"placeholder": {"type": "CENTERED_TITLE"}},
                 "size": {"width": {"magnitude": 10}, "height": {"magnitude": 10}}}
            ]},
            {"objectId": "M2", "pageElements": [
                {"objectId": "bar", "shape": {"shapeType": "RECTANGLE"},
                 "size": {"width": {"magnitude": 100}, "height": {"magnitude": 4}}}
            ]}
        ]})");
}

// Elements of the layout come first, then those of the master, each marked with its source. Title
// and body placeholders are left out, as a slide brings its own content for them, and so is the
// "unsized" rectangle, which has no frame.
TEST(MasterElements, keep_the_design_behind_the_slide_but_its_content_placeholders) {
    const auto deck = gslides::model::deck(design_reply());
    ASSERT_EQ(deck.slides.size(), 3u);

    const auto& first = deck.slides[0].master_elements;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].source, "layout");
    EXPECT_EQ(first[0].element.object_id, "ln");
    // A slide number placeholder is the exception among placeholders: it is kept and given the
    // kind "footer", while its original type can still be read next to it.
    EXPECT_EQ(first[0].element.kind, "footer");
    EXPECT_EQ(first[0].element.placeholder_type, "SLIDE_NUMBER");
    EXPECT_EQ(first[0].element.frame, (Frame{900, 500, 30, 20}));
    // The layout names M1 as its master, so the slide's own M2 is not used.
    EXPECT_EQ(first[1].source, "master");
    EXPECT_EQ(first[1].element.object_id, "logo");
    EXPECT_EQ(first[1].element.kind, "picture");
    EXPECT_EQ(first[1].element.frame, (Frame{0, 0, 63500, 63500}));

    // An unknown layout, and a layout without a master id, fall back to the slide's master.
    for (const std::size_t i : {1u, 2u}) {
        const auto& elements = deck.slides[i].master_elements;
        ASSERT_EQ(elements.size(), 1u) << i;
        EXPECT_EQ(elements[0].source, "master");
        EXPECT_EQ(elements[0].element.object_id, "bar");
        EXPECT_EQ(elements[0].element.shape_type, "RECTANGLE");
    }
}

// An empty title counts as missing and the object id is used; an id that is not a string leads to
// the fixed text "master element".
TEST(MasterElementBox, labels_by_title_then_id) {
    struct Case {
        const char* element;
        std::optional<std::pair<std::string, Frame>> box;
    };
    // In the first case the "PT" unit applies to the translation only: x is 1 * 12700, while the
    // width is 10 * 2 = 20 and the height keeps its 4, as the missing vertical scale counts as 1.
    // The height in the last case has a unit but no magnitude, so there is no box at all, whatever
    // the label.
    const Case cases[] = {
        {R"({"title": "Logo", "objectId": "x", "size": {"width": {"magnitude": 10}, "height": {"magnitude": 4}},
             "transform": {"scaleX": 2, "translateX": 1, "unit": "PT"}})",
         std::pair{std::string("Logo"), Frame{12700, 0, 20, 4}}},
        {R"({"title": "", "objectId": "x", "size": {"width": {"magnitude": 1, "unit": "PT"}, "height": {"magnitude": 1}}})",
         std::pair{std::string("x"), Frame{0, 0, 12700, 1}}},
        {R"({"objectId": 5, "size": {"width": {"magnitude": 1}, "height": {"magnitude": 1}}})",
         std::pair{std::string("master element"), Frame{0, 0, 1, 1}}},
        {R"({"objectId": "x", "size": {"width": {"magnitude": 1}, "height": {"unit": "PT"}}})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gslides::model::master_element_box(model_json(c.element)), c.box) << c.element;
}

TEST(ReadDeck, reads_ids_numbers_layouts_and_finds_pages) {
    Json reply = design_reply();
    reply["presentationId"] = "deck1";
    reply["title"] = "Quarterly";
    reply["revisionId"] = "rev-9";
    const auto deck = gslides::model::deck(reply);
    EXPECT_EQ(deck.id, "deck1");
    EXPECT_EQ(deck.title, "Quarterly");
    EXPECT_EQ(deck.revision_id, "rev-9");
    // Slide numbers count from 1 while the list index counts from 0, so index 2 holds slide 3.
    EXPECT_EQ(deck.slides[2].number, 3u);
    EXPECT_EQ(deck.slides[0].layout_object_id, "L1");
    ASSERT_EQ(deck.layouts.size(), 2u);
    EXPECT_EQ(deck.layouts[0].name, "TITLE_AND_BODY");
    EXPECT_EQ(deck.layouts[0].display_name, "Title and body");
    // L1 has four elements but only three placeholders; the plain rectangle is not listed among
    // them.
    ASSERT_EQ(deck.layouts[0].placeholders.size(), 3u);
    EXPECT_EQ(deck.layouts[0].placeholders[2].object_id, "ln");
    EXPECT_EQ(deck.layouts[0].placeholders[2].index, 2u);
    EXPECT_EQ(deck.layouts[0].placeholders[2].frame, (Frame{900, 500, 30, 20}));

    ASSERT_NE(deck.page("s2"), nullptr);
    EXPECT_EQ(deck.page("s2")->number, 2u);
    EXPECT_EQ(deck.page("s4"), nullptr);
    // An empty id finds no page, and the result is a null pointer, so callers have to check before
    // they use it.
    EXPECT_EQ(deck.page(""), nullptr);

    // An object where the list of slides should be gives a deck without slides, and a revision id
    // that is a number is treated as absent. Neither may make the read fail.
    const auto bare = gslides::model::deck(model_json(R"({"slides": {}, "revisionId": 4})"));
    EXPECT_TRUE(bare.slides.empty());
    EXPECT_EQ(bare.revision_id, std::nullopt);
}

// Copying a deck shares its pages until one of them is written. Writes have to go through edit(),
// which gives the clone its own page first; reading through the index must not copy, not even on a
// deck that is not const, or the address checks here would fail.
TEST(ReadDeck, gives_clones_that_edit_apart) {
    const auto cached = gslides::model::deck(design_reply());
    auto clone = cached;
    // Unchanged slides are shared; the first write gives the clone its own.
    EXPECT_EQ(&clone.slides[0], &cached.slides[0]);
    // The change is made deep inside the page, in a nested element. It must not show in the cached
    // deck, so the nested list has to be copied together with its page.
    clone.slides.edit(0).master_elements[0].element.kind = "shape";
    clone.slides.edit(1).object_id = "edited";
    EXPECT_NE(&clone.slides[0], &cached.slides[0]);
    EXPECT_EQ(&clone.slides[2], &cached.slides[2]);
    EXPECT_EQ(cached.slides[0].master_elements[0].element.kind, "footer");
    // Looking up a page by id must follow the edit: the renamed slide is gone from the clone under
    // its old id, but the cached deck still finds it.
    EXPECT_NE(cached.page("s2"), nullptr);
    EXPECT_EQ(clone.page("s2"), nullptr);
    EXPECT_NE(clone, cached);

    // A slide only this deck holds is written in place.
    Page& own = clone.slides.edit(0);
    // The second edit returns the same address, so no further copy is made and a reference from an
    // earlier edit still points at the live page.
    EXPECT_EQ(&clone.slides.edit(0), &own);
}

// Makes a page with nothing but an id, which is enough to follow its place in the list.
Page page_named(const char* id) {
    Page page;
    page.object_id = id;
    return page;
}

// The target of a move is the index the page has afterwards. Moving "a" from 0 to 2 gives b, c, a,
// d, so the target is not counted in the list as it was before the page was taken out.
TEST(DeckSlides, insert_erase_and_move_keep_the_order_a_list_would) {
    struct Case {
        const char* name;
        std::function<void(gslides::model::Slides&)> change;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases = {
        {"insert at the front", [](auto& s) { s.insert(0, page_named("n")); }, {"n", "a", "b", "c", "d"}},
        {"insert at the end", [](auto& s) { s.insert(4, page_named("n")); }, {"a", "b", "c", "d", "n"}},
        {"erase the middle", [](auto& s) { s.erase(1); }, {"a", "c", "d"}},
        {"move later", [](auto& s) { s.move(0, 2); }, {"b", "c", "a", "d"}},
        {"move to the end", [](auto& s) { s.move(1, 3); }, {"a", "c", "d", "b"}},
        {"move earlier", [](auto& s) { s.move(3, 1); }, {"a", "d", "b", "c"}},
        {"move in place", [](auto& s) { s.move(2, 2); }, {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) {
        gslides::model::Deck original;
        for (const char* id : {"a", "b", "c", "d"}) original.slides.push_back(page_named(id));
        // The change is made on a copy that starts out sharing its pages with the original. The
        // checks at the end of the loop make sure that inserting, erasing and moving do not reach
        // back into the original's list.
        auto changed = original;
        c.change(changed.slides);
        std::vector<std::string> order;
        for (const Page& page : changed.slides) order.push_back(page.object_id);
        EXPECT_EQ(order, c.order) << c.name;
        EXPECT_EQ(original.slides.size(), 4u) << c.name;
        EXPECT_EQ(original.slides.back().object_id, "d") << c.name;
    }
}

// Tests placing() by a round trip: the new transform, applied to the element's own size, must give
// back the requested frame, and the angle must be that of the old transform. The old translation
// and scale do not matter for the result.
TEST(AffinePlacing, puts_an_element_back_into_its_frame_at_its_rotation) {
    struct Case {
        Affine affine;
        Frame frame;
        Size own;
    };
    // The sine and the cosine of 45 degrees are both the square root of one half, so this single
    // number fills all four places of a turn by 45 degrees.
    const double s = std::sqrt(0.5);
    // The first case needs a scale of 10 in both directions, since 30 by 40 has to fill 300 by
    // 400. The last one is mirrored in x, with a scale of -2 against 3, and checks that its angle
    // survives too.
    const Case cases[] = {
        {Affine{}, Frame{100, 200, 300, 400}, Size{30, 40}},
        {Affine{0, -1, 1, 0, 0, 0}, Frame{-75, 25, 100, 50}, Size{100, 50}},
        {Affine{s, -s, s, s, 9, 9}, Frame{1000, 2000, 914400, 457200}, Size{3000000, 1500000}},
        {Affine{-2, 0, 0, 3, 0, 0}, Frame{-5, -5, 12700, 25400}, Size{7, 9}},
    };
    for (const auto& c : cases) {
        const Affine placed = c.affine.placing(c.frame, c.own.width, c.own.height);
        const Frame back = placed.frame(c.own.width, c.own.height);
        // frame() returns whole EMU, so a translation or scale that is not a whole number may come
        // back one unit off.
        EXPECT_NEAR(back.x, c.frame.x, 1);
        EXPECT_NEAR(back.y, c.frame.y, 1);
        EXPECT_NEAR(back.width, c.frame.width, 1);
        EXPECT_NEAR(back.height, c.frame.height, 1);
        EXPECT_NEAR(placed.rotation(), c.affine.rotation(), 1e-9);
    }
}

// Has a "contentUrl" both inside a picture and at the top of the slide, so that a search at only
// one depth would be noticed.
Json signed_slide() {
    return model_json(R"({"objectId": "s1", "pageElements": [
        {"objectId": "pic", "image": {"contentUrl": "https://lh7.example/a?sig=1", "sourceUrl": "https://s.example/x.png"},
         "size": {"width": {"magnitude": 10}, "height": {"magnitude": 10}}}],
        "contentUrl": "top"})");
}

// The signature tells whether a slide has changed between two replies. Picture addresses are left
// out, so a new address for the same picture does not count as a change, but the source address
// does count.
TEST(Signature, ignores_picture_addresses_and_sees_every_other_change) {
    const Json slide = signed_slide();
    const std::string base = gslides::model::signature(slide);
    // The signature is 16 lower-case hexadecimal digits, the first 64 bits of the digest.
    EXPECT_EQ(base.size(), 16u);
    EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);

    // One address gets a new value and the other is removed entirely. Both must leave the
    // signature alone, so the key has to be dropped with its value; signing it with an empty value
    // would not be enough.
    Json readdressed = slide;
    readdressed["pageElements"][0]["image"]["contentUrl"] = "https://lh7.example/a?sig=2";
    readdressed.erase("contentUrl");
    EXPECT_EQ(gslides::model::signature(readdressed), base);

    // The keys are added in another order, and the top "contentUrl" is left out because it does
    // not count. The signature must not depend on the order in which keys arrive.
    Json reordered = Json::object();
    reordered["pageElements"] = slide["pageElements"];
    reordered["objectId"] = "s1";
    EXPECT_EQ(gslides::model::signature(reordered), base);

    // The number 10.0 must differ from the 10 in the slide, because the signature is taken from
    // the written text and not from the numeric value. "contentUrls" shows that only the exact key
    // is ignored and not longer names that begin with it.
    const std::vector<std::pair<std::string, Json>> changes = {
        {"/pageElements/0/image/sourceUrl", "https://s.example/y.png"},
        {"/pageElements/0/size/width/magnitude", 10.0},
        {"/pageElements/0/size/width/magnitude", 11},
        {"/pageElements/0/contentUrls", "x"},
        {"/objectId", "s2"},
    };
    for (const auto& [pointer, value] : changes) {
        Json changed = slide;
        // Assigning through a JSON pointer creates the last key if it is missing, which is how
        // "contentUrls" gets into the slide. Each change starts from a fresh copy, so the changes
        // do not add up.
        changed[Json::json_pointer(pointer)] = value;
        EXPECT_NE(gslides::model::signature(changed), base) << pointer;
    }

    // strip() returns a cleaned copy and drops the key at both depths, while the source address
    // beside it stays.
    const Json stripped = gslides::model::strip(slide);
    EXPECT_FALSE(stripped.contains("contentUrl"));
    EXPECT_FALSE(stripped["pageElements"][0]["image"].contains("contentUrl"));
    EXPECT_EQ(stripped["pageElements"][0]["image"]["sourceUrl"], "https://s.example/x.png");

    // A deck's pages carry the signature of their slide objects.
    const auto deck = gslides::model::deck(Json{{"slides", Json::array({slide, readdressed})}});
    EXPECT_EQ(deck.slides[0].signature, base);
    EXPECT_EQ(deck.slides[1].signature, base);
}

// The slides Python signs, as its json module and sha256sum write and hash them.
Json peer_slides() {
    // Values on which two JSON writers easily differ: negative zero, very small and very large
    // floats, control characters, and keys that sort by code point, with "Zeta" before "alpha" and
    // the Cyrillic key last. 12345678901234567 is above 2^53 and odd, so it would lose its last
    // digit if it passed through a double. In places "contentUrl" holds an object or a list, which
    // must go as a whole. The last entry is a list and not an object, so signing may not assume an
    // object at the top.
    return Json::array({
        signed_slide(),
        model_json(R"({"zeta": {"y": [3, {"b": 1, "a": 0.1, "contentUrl": {"deep": true}}], "x": 1e-07},
            "Zeta": -0.0, "alpha": [], "é": "Grüße \ud83d\udcc8 \u2014 \"quoted\" \\ back\nline\ttab\u0001",
            "ключ": null, "B": {}, "a": 12345678901234567, "big": 18446744073709551615, "neg": -42,
            "floats": [2.5, 100.0, -3.75e-05, 0.30000000000000004, 123456789.125, 1.5e+300],
            "key\"with\\escapes\n": false, "contentUrl": "gone"})"),
        model_json(R"([{"contentUrl": 1}, {"b": {"contentUrl": [1, 2]}, "a": "\u007f\u0080"}])"),
    });
}

// Python drops the "contentUrl" keys, writes each slide as sorted JSON without spaces to a file of
// its own, and sha256sum hashes these files. The script opens them in binary mode so that the
// bytes hashed are exactly the encoded text, with no line feed added. Returns what sha256sum
// prints.
std::string python_signatures(const Json& slides, const hubtest::TempDir& dir) {
    // All slides go into one file as a list, and the position in the list becomes the number in
    // the name of the file Python writes. The caller relies on these names later.
    hubtest::write_file(dir / "slides.json", slides.dump());
    const std::string script = R"(import json, sys, os
def strip(v):
    if isinstance(v, dict):
        return {k: strip(x) for k, x in v.items() if k != "contentUrl"}
    if isinstance(v, list):
        return [strip(x) for x in v]
    return v
folder = sys.argv[1]
with open(os.path.join(folder, "slides.json"), encoding="utf-8") as f:
    slides = json.load(f)
for i, slide in enumerate(slides):
    text = json.dumps(strip(slide), sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    with open(os.path.join(folder, "slide%d.json" % i), "wb") as out:
        out.write(text.encode("utf-8"))
)";
    const auto python =
        hubtest::run_to_end({"/usr/bin/python3", "-c", script, dir.path().string()}, std::chrono::seconds(30));
    // A function that returns a value cannot use the ASSERT macros of GoogleTest, as they return
    // without one. A failure is recorded here and the function goes on.
    EXPECT_EQ(python.exit_code, 0) << python.err;
    // The files are passed in the order of the slides, and sha256sum prints one line per file in
    // that same order, so line i belongs to slide i.
    std::vector<std::string> args{"sha256sum"};
    for (std::size_t i = 0; i < slides.size(); ++i)
        args.push_back((dir / ("slide" + std::to_string(i) + ".json")).string());
    const auto sums = hubtest::run_to_end(args, std::chrono::seconds(30));
    EXPECT_EQ(sums.exit_code, 0) << sums.err;
    return sums.out;
}

TEST(Signature, equals_python_sorted_json_through_sha256sum) {
    HUB_NEED("python3", "sha256sum");
    // The folder has to live until the end of the test, because the texts written by Python are
    // read back from it in the loop.
    const hubtest::TempDir dir;
    const Json slides = peer_slides();
    std::istringstream sums(python_signatures(slides, dir));
    // The buffer is handed to signature() again for each slide and starts with unrelated text. If
    // old content were not cleared first, the digest of the very first slide would already be
    // wrong.
    std::string scratch = "left over from an earlier slide";
    for (std::size_t i = 0; i < slides.size(); ++i) {
        std::string line;
        ASSERT_TRUE(std::getline(sums, line)) << "sha256sum printed too few lines";
        // A line from sha256sum starts with the digest in hexadecimal, and its first 16 characters
        // are what the signature keeps.
        EXPECT_EQ(gslides::model::signature(slides[i], scratch), line.substr(0, 16)) << slides[i].dump();
        // Python's text and ours agree byte for byte, not only in the digest.
        const std::string python_text = hubtest::read_file(dir / ("slide" + std::to_string(i) + ".json"));
        // When the digests differ, this comparison shows where the two texts part, which a hash
        // cannot tell.
        EXPECT_EQ(core::to_sorted_json(gslides::model::strip(slides[i])), python_text);
    }
}

}  // namespace
