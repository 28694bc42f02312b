/*
 * Checks the exact JSON that presentation elements, decks and transforms are written as. Raw page
 * elements or a whole API reply are parsed into the model, to_json() writes them out again, and
 * sorted_text() brings both sides to one key order and number format before they are compared.
 * Other cases fill Element, Table, Deck or Affine directly, so that a single value such as a
 * rotation or a span can be set exactly. Where member order or rounding matters, the compact
 * writer's text is compared instead. The tests share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "gslides/model.h"

namespace {

using core::Json;
using gslides::model::Affine;
using gslides::model::Element;
using gslides::model::Paragraph;

// Compact text with keys in byte order: what agents read, floats with their decimal point.
std::string sorted_text(const Json& value) { return core::to_sorted_json(value); }

// Parses a lone page element with the three remaining arguments empty, so nothing can be
// inherited; a test that needs a layout goes through model::deck() instead.
Element element_of(const char* page_element) { return gslides::model::element(Json::parse(page_element), {}, {}, {}); }

// Frames are in pixels of 9525 EMU: a width of 95250 gives 10.0, and a translateY of 4762 gives
// 0.49995, shown as 0.5. An empty title falls back to the object id, and an empty description is
// left out. The turned line's angle is about 0.005 degrees, too small for a rotation member. The
// bullet glyph loses its surrounding spaces and each paragraph its closing line feed.
TEST(ElementJson, names_and_describes_elements) {
    struct Case {
        const char* name;
        const char* element;
        const char* json;
    };
    const Case cases[] = {
        {"untitled shape with empty description", R"({"objectId": "e1", "title": "", "description": "",
            "shape": {"shapeType": "ELLIPSE"}})",
         R"({"geometry":"ELLIPSE","kind":"shape","name":"e1","shape_id":"e1"})"},
        {"titled picture with description and frame", R"({"objectId": "p", "title": "Logo", "description": "our logo",
            "image": {}, "size": {"width": {"magnitude": 95250}, "height": {"magnitude": 47625}},
            "transform": {"translateX": 9525, "translateY": 4762}})",
         R"({"description":"our logo","frame_px":{"height":5.0,"width":10.0,"x":1.0,"y":0.5},"kind":"picture",)"
         R"("name":"Logo","shape_id":"p"})"},
        {"slightly turned line", R"({"objectId": "l", "line": {}, "size": {"width": {"magnitude": 10},
            "height": {"magnitude": 0}}, "transform": {"scaleX": 0.9999999962, "shearY": 0.0000872665}})",
         R"({"frame_px":{"height":0.0,"width":0.0,"x":0.0,"y":0.0},"kind":"line","name":"l","shape_id":"l"})"},
        {"placeholder without index", R"({"objectId": "b", "shape": {"placeholder": {"type": "BODY"}}})",
         R"({"kind":"placeholder","name":"b","placeholder":{"idx":0,"type":"BODY"},"shape_id":"b"})"},
        {"text box paragraphs", R"({"objectId": "t", "shape": {"shapeType": "TEXT_BOX", "text": {"textElements": [
            {"paragraphMarker": {}}, {"textRun": {"content": "plain\n"}},
            {"paragraphMarker": {"bullet": {"glyph": " \u25cf ", "nestingLevel": 1}}},
            {"textRun": {"content": "point\n", "style": {"fontSize": {"magnitude": 12, "unit": "PT"}}}}]}}})",
         R"({"kind":"text_box","name":"t","paragraphs":[{"text":"plain"},)"
         R"({"bullet":"\u25cf","level":1,"size_pt":12.0,"text":"point"}],"shape_id":"t"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorted_text(element_of(c.element).to_json()), sorted_text(Json::parse(c.json))) << c.name;
}

// The limit applies to the angle before rounding: 0.0101 is above it and is written although it
// rounds to 0.0, while -0.01 lies on it and is left out. Halves round away from zero on both
// sides, so 0.05 gives 0.1 and -0.05 gives -0.1.
TEST(ElementJson, shows_rotation_to_one_decimal_above_a_hundredth) {
    // A null text means that the rotation member must be absent.
    const std::pair<double, const char*> cases[] = {
        {0.005, nullptr}, {-0.01, nullptr}, {0.0101, "0.0"}, {44.96, "45.0"},
        {-90, "-90.0"},   {0.05, "0.1"},    {-0.05, "-0.1"},
    };
    for (const auto& [degrees, text] : cases) {
        Element element;
        element.object_id = "r";
        element.kind = "shape";
        element.rotation = degrees;
        const Json json = element.to_json();
        if (!text) {
            EXPECT_FALSE(json.contains("rotation")) << degrees;
            continue;
        }
        // A fatal check, so that the lines below never index a missing member.
        ASSERT_TRUE(json.contains("rotation")) << degrees;
        EXPECT_TRUE(json["rotation"].is_number_float());
        EXPECT_EQ(json["rotation"].dump(), text) << degrees;
    }
}

// The slide's title has no size or transform of its own, so it takes the frame of the layout
// element its parentObjectId names: 952500 by 95250 EMU at 95250, 190500 becomes 100 by 10 pixels
// at 10, 20. The font size is settled for each paragraph: the first has none and shows the
// layout's 24, the second keeps its own 12.
TEST(ElementJson, marks_frames_taken_from_the_layout_and_inherited_sizes) {
    const Json reply = Json::parse(R"({
        "slides": [{"objectId": "s", "pageElements": [
            {"objectId": "t", "shape": {"placeholder": {"type": "TITLE", "parentObjectId": "lt"}, "text": {"textElements": [
                {"paragraphMarker": {}}, {"textRun": {"content": "inherits\n"}},
                {"paragraphMarker": {}}, {"textRun": {"content": "own\n", "style": {"fontSize": {"magnitude": 12}}}}]}}}]}],
        "layouts": [{"objectId": "L", "pageElements": [
            {"objectId": "lt", "shape": {"placeholder": {"type": "TITLE"}, "text": {"textElements": [
                {"textRun": {"content": "x", "style": {"fontSize": {"magnitude": 24, "unit": "PT"}}}}]}},
             "size": {"width": {"magnitude": 952500}, "height": {"magnitude": 95250}},
             "transform": {"translateX": 95250, "translateY": 190500}}]}]})");
    const auto deck = gslides::model::deck(reply);
    const Json json = deck.slides.at(0).elements.at(0).to_json();
    EXPECT_EQ(
        sorted_text(json),
        sorted_text(Json::parse(R"({"frame_from_layout":true,"frame_px":{"height":10.0,"width":100.0,"x":10.0,"y":20.0},
                  "kind":"placeholder","name":"t","paragraphs":[{"size_pt":24.0,"text":"inherits"},
                  {"size_pt":12.0,"text":"own"}],"placeholder":{"idx":0,"type":"TITLE"},"shape_id":"t"})")));

    Element unplaced;
    unplaced.frame_from_layout = true;  // without a frame it is not shown
    EXPECT_FALSE(unplaced.to_json().contains("frame_from_layout"));
    EXPECT_FALSE(unplaced.to_json().contains("frame_px"));
}

// The first row of "tbl" holds a single cell spanning two columns, so the grid is filled up with a
// null to keep two entries in each row. The table "plain" states no counts: its size of 1 by 1
// comes from its cells, and without spans it gets neither the merge list nor the note.
TEST(ElementJson, nests_group_members_and_writes_tables_with_merges) {
    const Element group = element_of(R"({"objectId": "g", "elementGroup": {"children": [
        {"objectId": "inner", "elementGroup": {"children": [{"objectId": "leaf", "video": {}}]}},
        {"objectId": "tbl", "table": {"rows": 2, "columns": 2, "tableRows": [
            {"tableCells": [{"columnSpan": 2, "text": {"textElements": [{"textRun": {"content": "Head\n"}}]}}]},
            {"tableCells": [{"text": {"textElements": [{"textRun": {"content": "a"}}]}},
                            {"text": {"textElements": [{"textRun": {"content": "b"}}]}}]}]}},
        {"objectId": "plain", "table": {"tableRows": [{"tableCells": [{}]}]}}]}})");
    EXPECT_EQ(sorted_text(group.to_json()), sorted_text(Json::parse(R"({"children":[
        {"children":[{"kind":"video","name":"leaf","shape_id":"leaf"}],"kind":"group","name":"inner","shape_id":"inner"},
        {"kind":"table","name":"tbl","shape_id":"tbl","table":{"cells":[["Head",null],["a","b"]],"columns":2,
         "merged":[{"column":0,"column_span":2,"row":0,"row_span":1}],
         "merged_note":"null cells are covered by a merged cell; write to the merge's top-left cell.","rows":2}},
        {"kind":"table","name":"plain","shape_id":"plain","table":{"cells":[[""]],"columns":1,"rows":1}}],
        "kind":"group","name":"g","shape_id":"g"})")));

    // Spans of 0 count as 1 in the merge list; covered cells keep their text but show null.
    gslides::model::Table table;
    table.rows = 2;
    table.columns = 1;
    // Each cell lists its text, row span, column span and covered flag, in that order.
    table.cells = {{{"top", 2, 0, false}}, {{"under", 1, 1, true}}};
    Element holder;
    holder.table = table;
    EXPECT_EQ(sorted_text(holder.to_json()["table"]),
              sorted_text(Json::parse(R"({"cells":[["top"],[null]],"columns":1,"merged":[{"column":0,"column_span":1,
                  "row":0,"row_span":2}],"merged_note":"null cells are covered by a merged cell; write to the merge's )"
                                      R"(top-left cell.","rows":2})")));
}

// A quarter turn (scales 0, shears -1 and 1) adds a rotation to the frame, text, title and
// description, so many optional members are present at once. The two texts are equal only if
// to_json() adds them in sorted order already; a new member must therefore be inserted at its
// sorted place.
TEST(ElementJson, writes_members_in_byte_order_as_built) {
    const Element element = element_of(R"({"objectId": "z", "title": "T", "description": "d",
        "shape": {"shapeType": "STAR_5", "text": {"textElements": [{"textRun": {"content": "x"}}]}},
        "size": {"width": {"magnitude": 10}, "height": {"magnitude": 10}},
        "transform": {"scaleX": 0, "shearX": -1, "shearY": 1, "scaleY": 0}})");
    // The compact writer keeps insertion order, so this shows the order they were added in.
    EXPECT_EQ(core::to_compact_json(element.to_json()), sorted_text(element.to_json()));
}

// One pixel is 9525 EMU, so the limit between 0 and 1 lies between 4762 and 4763. Negative sizes
// round by distance from zero: -14288 is just beyond -1.5 and gives -2.0, -14287 gives -1.0.
TEST(DeckSizePx, rounds_whole_pixels_as_floats) {
    const std::pair<std::pair<std::int64_t, std::int64_t>, const char*> cases[] = {
        {{9144000, 5143500}, R"({"height":540.0,"width":960.0})"},
        {{4762, 4763}, R"({"height":1.0,"width":0.0})"},
        {{-14288, 12700000}, R"({"height":1333.0,"width":-2.0})"},
        {{-14287, 14287}, R"({"height":1.0,"width":-1.0})"},
    };
    for (const auto& [size, text] : cases) {
        gslides::model::Deck deck;
        deck.width = size.first;
        deck.height = size.second;
        EXPECT_EQ(core::to_compact_json(deck.size_px()), text);
    }
    // A deck that was given no size counts as 960 by 540 pixels.
    EXPECT_EQ(core::to_compact_json(gslides::model::Deck{}.size_px()), R"({"height":540.0,"width":960.0})");
}

TEST(AffineJson, writes_the_slides_transform_with_whole_emu_translations) {
    const std::pair<Affine, const char*> cases[] = {
        {Affine{},
         R"({"scaleX":1.0,"scaleY":1.0,"shearX":0.0,"shearY":0.0,"translateX":0.0,"translateY":0.0,"unit":"EMU"})"},
        {Affine{0.5, -0.25, 0.125, 2, 12.5, -12.5},
         R"({"scaleX":0.5,"scaleY":2.0,"shearX":-0.25,"shearY":0.125,"translateX":13.0,"translateY":-13.0,"unit":"EMU"})"},
        {Affine{1, 0, 0, 1, 914400.49, -0.4},
         R"({"scaleX":1.0,"scaleY":1.0,"shearX":0.0,"shearY":0.0,"translateX":914400.0,"translateY":0.0,"unit":"EMU"})"},
    };
    for (const auto& [affine, text] : cases) EXPECT_EQ(core::to_compact_json(affine.to_json()), text);
}

}  // namespace
