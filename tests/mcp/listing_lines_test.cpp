// The blocks that list_charts and get_active_chart are made of.
#include "mcp/listing_lines.h"

#include "support/json_text.h"

#include <gtest/gtest.h>

namespace {

using core::Json;
using hubtest::json_text;
namespace tools = mcp::tools;

std::vector<std::string> labels(const std::vector<const Json*>& windows) {
    std::vector<std::string> out;
    for (const Json* window : windows) out.push_back(window->at("window_label").get<std::string>());
    return out;
}

TEST(ListingLines, chart_windows_come_first_and_popovers_and_unlabelled_windows_not_at_all) {
    const Json windows = json_text(R"([
        {"window_label": "popover-7"}, {"window_label": "chart-a"}, {"window_label": "hub"},
        {"window_label": "chart-file-b"}, {"window_label": ""}, {"window_label": 3}, {"title": "no label"},
        {"window_label": "popover"}, {"window_label": "chart-c"}])");
    EXPECT_EQ(labels(tools::filter_chart_windows(windows)),
              (std::vector<std::string>{"chart-a", "chart-file-b", "chart-c", "hub", "popover"}));
    EXPECT_TRUE(tools::filter_chart_windows(json_text(R"({"window_label": "chart-a"})")).empty());
}

TEST(ListingLines, writes_each_kind_of_chart_as_its_block) {
    const std::pair<std::string (*)(const Json&), std::pair<const char*, const char*>> cases[] = {
        {tools::format_window,
         {R"({"window_label": "chart-1", "title": "Sales", "file_path": "/d/s.png"})",
          "chart_ref: chart-1\nwindow_label: chart-1\nsurface: hubwindow\nkind: chart\ntitle: Sales\nfile_path: /d/s.png"}},
        {tools::format_window,
         {R"({"window_label": "hub", "title": ""})", "chart_ref: hub\nwindow_label: hub\nsurface: hubwindow\nkind: window"}},
        {tools::format_window,
         {R"({"window_label": "chart-2", "kind": ""})", "chart_ref: chart-2\nwindow_label: chart-2\nsurface: hubwindow\nkind: "}},
        {tools::format_ce_session,
         {R"({"chartRef": "pptx:s1", "title": "Q3", "presentationId": "p", "slideId": null, "tabId": 7})",
          "chart_ref: pptx:s1\nsurface: pptx\nkind: pptx_session\ntitle: Q3\npresentation_id: p\nslide_id: null\ntab_id: 7"}},
        {tools::format_ce_session,
         {R"({"session_id": "s2", "tab_id": "t"})", "chart_ref: ce:s2\nsurface: ce\nkind: ce_session\ntab_id: t"}},
        // A present chartRef hides chart_ref, even when it is null.
        {tools::format_ce_session,
         {R"({"chartRef": null, "chart_ref": "ce:x", "sessionId": "s3", "session_id": "s4"})",
          "chart_ref: ce:s3\nsurface: ce\nkind: ce_session"}},
        {tools::format_ce_session, {R"({})", "chart_ref: ce:\nsurface: ce\nkind: ce_session"}},
        {tools::format_file_session,
         {R"({"chart_ref": "gslides:d/s/i", "file_path": "", "unwritten_changes": true})",
          "chart_ref: gslides:d/s/i\nsurface: google_slides\nkind: presentation_file_chart\nfile_path: \n"
          "unwritten_changes: true (save_chart or update_presentation writes them)"}},
        {tools::format_file_session,
         {R"({"chart_ref": "pptx-file:f/1/2", "unwritten_changes": "yes"})",
          "chart_ref: pptx-file:f/1/2\nsurface: pptx_file\nkind: presentation_file_chart"}},
        {tools::format_file_chart,
         {R"({"chart_ref": "pptx-file:f/1/2", "slide": 3, "name": "Chart 1", "title": null, "description": "",
              "frame_px": {"width": 640.5}, "editing": true, "unwritten_changes": true, "recover_from": "",
              "open_in_chrome_editor": null, "error": {"code": 1}})",
          "chart_ref: pptx-file:f/1/2\nslide: 3\nname: Chart 1\nframe_px: 640.5x0 at (0, 0)\n"
          "editing: true (unwritten changes)\n"
          "recover_from:  (pass as chart_data_path in update_presentation)\nerror: {\"code\":1}"}},
        {tools::format_file_chart,
         {R"({"chart_ref": null, "frame_px": {"width": 640, "height": 360.25, "x": 1e21, "y": -0.001},
              "editing": false, "unwritten_changes": true, "open_in_chrome_editor": "tab 4"})",
          "chart_ref: \nframe_px: 640x360.25 at (1000000000000000000000, -0.001)\n"
          "open_in_chrome_editor: tab 4 (edit it there, or save and close it first)"}},
    };
    for (const auto& [format, io] : cases) {
        EXPECT_EQ(format(json_text(io.first)), io.second) << io.first;
    }
}

TEST(ListingLines, hints_point_at_presentations_the_agent_could_open) {
    EXPECT_EQ(tools::presentation_in_hub_hint(json_text(R"({"file_path": "/p/q3.pptx"})")),
              "/p/q3.pptx is open in Hub's presentation view: list_charts with file_path \"/p/q3.pptx\" lists its "
              "charts, and update_presentation edits them.");
    EXPECT_EQ(tools::presentation_in_hub_hint(json_text(R"({"file_path": "/p/q3.pptx", "file_name": ""})")),
              " is open in Hub's presentation view: list_charts with file_path \"/p/q3.pptx\" lists its charts, and "
              "update_presentation edits them.");
    EXPECT_EQ(tools::presentation_in_hub_hint(json_text(R"({"file_name": "q3.pptx"})")), std::nullopt);

    EXPECT_EQ(tools::slides_in_chrome_hint(json_text(R"({"open_in_chrome": [
                  {"presentation_url": "https://s/1", "title": "Board"}, {"title": "no url"},
                  {"presentation_url": "https://s/2", "title": ""}]})")),
              "Google Slides decks open in Chrome (list_charts or inspect_presentation with presentation_url reads "
              "one):\n- Board: https://s/1\n- Untitled: https://s/2");
    EXPECT_EQ(tools::slides_in_chrome_hint(json_text(R"({"open_in_chrome": [{"title": "no url"}]})")), std::nullopt);
    EXPECT_EQ(tools::slides_in_chrome_hint(json_text(R"({"open_in_chrome": {}})")), std::nullopt);
}

}  // namespace
