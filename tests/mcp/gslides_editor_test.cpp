// The Google Slides editor's tools as the presentation tools they become.
#include "mcp/gslides_editor.h"

#include <gtest/gtest.h>

#include "support/json_text.h"

namespace {

using core::Json;
using mcp::tools::gslides_editor_call;
using mcp::tools::PresentationCall;

TEST(GSlidesEditorCall, each_editor_tool_becomes_a_presentation_tool_with_only_its_own_arguments) {
    const struct {
        const char* tool;
        const char* arguments;
        PresentationCall call;
    } cases[] = {
        {"read_slides", R"({})", {"inspect_presentation", Json::object()}},
        // Whatever slides holds is the inspection's business; nothing else is carried over.
        {"read_slides",
         R"({"slides":[2,3],"presentation_url":"x","edits":[1]})",
         {"inspect_presentation", hubtest::json_text(R"({"slides":[2,3]})")}},
        {"read_slides", R"({"slides":null})", {"inspect_presentation", hubtest::json_text(R"({"slides":null})")}},
        {"read_slides", R"("not an object")", {"inspect_presentation", Json::object()}},
        {"render_slide",
         R"({"slide":4})",
         {"inspect_presentation", hubtest::json_text(R"({"slides":[4],"thumbnails":true})")}},
        {"render_slide",
         R"({"slide":1,"shape":"  img_7 "})",
         {"inspect_presentation", hubtest::json_text(R"({"image_shape":"img_7","slides":[1],"thumbnails":false})")}},
        // A blank or non-text shape asks for the slide after all.
        {"render_slide",
         R"({"slide":2,"shape":" \t"})",
         {"inspect_presentation", hubtest::json_text(R"({"slides":[2],"thumbnails":true})")}},
        {"render_slide",
         R"({"slide":2,"shape":7})",
         {"inspect_presentation", hubtest::json_text(R"({"slides":[2],"thumbnails":true})")}},
        {"edit_slides",
         R"({"edits":[{"slide":1,"ops":[]}],"thumbnails":true})",
         {"update_presentation", hubtest::json_text(R"({"edits":[{"slide":1,"ops":[]}],"thumbnails":false})")}},
    };
    for (const auto& c : cases) {
        const auto mapped = gslides_editor_call(c.tool, hubtest::json_text(c.arguments));
        ASSERT_TRUE(mapped.ok()) << c.tool << " " << c.arguments << ": " << mapped.error();
        EXPECT_EQ(mapped->tool, c.call.tool) << c.tool << " " << c.arguments;
        EXPECT_EQ(mapped->arguments.dump(), c.call.arguments.dump()) << c.tool << " " << c.arguments;
    }
}

TEST(GSlidesEditorCall, missing_slides_and_edits_and_unknown_tools_are_refused_with_what_to_pass) {
    const std::string needs_slide = "render_slide needs slide (a slide number from read_slides).";
    const std::string needs_edit = "edit_slides needs at least one edit.";
    const struct {
        const char* tool;
        const char* arguments;
        std::string error;
    } cases[] = {
        {"render_slide", R"({})", needs_slide},
        {"render_slide", R"({"slide":0})", needs_slide},
        {"render_slide", R"({"slide":-2})", needs_slide},
        {"render_slide", R"({"slide":2.0})", needs_slide},
        {"render_slide", R"({"slide":"2"})", needs_slide},
        {"edit_slides", R"({})", needs_edit},
        {"edit_slides", R"({"edits":[]})", needs_edit},
        {"edit_slides", R"({"edits":{"slide":1}})", needs_edit},
        {"inspect_presentation", R"({})",
         "inspect_presentation is not a Google Slides editor tool; the tools are read_slides, render_slide and "
         "edit_slides."},
        {"Read_Slides", R"({})",
         "Read_Slides is not a Google Slides editor tool; the tools are read_slides, render_slide and edit_slides."},
    };
    for (const auto& c : cases) {
        const auto mapped = gslides_editor_call(c.tool, hubtest::json_text(c.arguments));
        ASSERT_FALSE(mapped.ok()) << c.tool << " " << c.arguments;
        EXPECT_EQ(mapped.error(), c.error) << c.tool << " " << c.arguments;
    }
}

}  // namespace
