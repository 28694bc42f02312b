// Flat shape operations in update_presentation's edits, regrouped.
#include "mcp/shape_edits.h"

#include "core/json.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

namespace {

using hubtest::json_text;

// Runs nest_flat_shape_edits on parsed arguments and compares the outcome as JSON. The function
// changes the arguments in place: an edit that carries a slide or slide_id, a known shape
// operation in op and no ops list gets its remaining keys moved into a one-entry ops list. The
// tests take single edits first, then a whole list, then arguments that hold no list to work on.
TEST(ShapeEdits, nests_flat_shape_operations_and_leaves_everything_else) {
    struct Case { const char* edit; const char* expected; };
    // In the first case slide stays outside while op, shape and text move into the ops entry. A
    // slide_id of null still counts as present, so that edit is nested too.
    const Case cases[] = {
        {R"({"slide":2,"op":"set_text","shape":"title","text":"Q3"})",
         R"({"ops":[{"op":"set_text","shape":"title","text":"Q3"}],"slide":2})"},
        {R"({"text":"x","slide_id":"p7","slide":3,"op":"insert_chart"})",
         R"({"ops":[{"op":"insert_chart","text":"x"}],"slide":3,"slide_id":"p7"})"},
        {R"({"slide_id":null,"op":"z_order"})", R"({"ops":[{"op":"z_order"}],"slide_id":null})"},
        // Not flat shape edits: left as they are.
        {R"({"op":"set_text","shape":"t"})", R"({"op":"set_text","shape":"t"})"},
        {R"({"slide":1,"op":"set_text","ops":[]})", R"({"slide":1,"op":"set_text","ops":[]})"},
        {R"({"slide":1,"op":"Set_Text"})", R"({"slide":1,"op":"Set_Text"})"},
        {R"({"slide":1,"op":"add_slide"})", R"({"slide":1,"op":"add_slide"})"},
        {R"({"slide":1,"op":["move"]})", R"({"slide":1,"op":["move"]})"},
        {R"({"slide":1})", R"({"slide":1})"},
        {"7", "7"},
        {R"("move")", R"("move")"},
        {R"([{"slide":1,"op":"move"}])", R"([{"slide":1,"op":"move"}])"},
    };
    for (const auto& c : cases) {
        // The function takes whole arguments, so the edit under test is wrapped as the sole entry
        // of an edits list.
        core::Json arguments{{"edits", core::Json::array({json_text(c.edit)})}};
        mcp::tools::nest_flat_shape_edits(arguments);
        EXPECT_EQ(core::to_compact_json(arguments["edits"][0]), core::to_compact_json(json_text(c.expected))) << c.edit;
    }
}

TEST(ShapeEdits, keeps_the_list_whole_and_in_order) {
    // The middle entry has no op and must come back unchanged between its two nested neighbours.
    core::Json arguments = json_text(
        R"({"file_path":"/d.pptx","edits":[{"slide":1,"op":"move","x":1},{"chart_ref":"c"},{"slide":2,"op":"delete"}]})");
    mcp::tools::nest_flat_shape_edits(arguments);
    EXPECT_EQ(core::to_compact_json(arguments),
              R"({"file_path":"/d.pptx","edits":[{"ops":[{"op":"move","x":1}],"slide":1},{"chart_ref":"c"},)"
              R"({"ops":[{"op":"delete"}],"slide":2}]})");
}

TEST(ShapeEdits, arguments_without_a_list_of_edits_are_untouched) {
    // An object under edits is not taken for a one-entry list, even when it would qualify as an
    // edit itself.
    for (const char* text : {R"({})", R"({"edits":{"slide":1,"op":"move"}})", R"({"edits":[]})", "null", "[1]"}) {
        core::Json arguments = json_text(text);
        mcp::tools::nest_flat_shape_edits(arguments);
        EXPECT_EQ(arguments, json_text(text)) << text;
    }
}

}  // namespace
