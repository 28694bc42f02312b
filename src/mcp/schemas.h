// The input schemas of the catalog's tools and the property schemas they
// share. Every builder takes nothing it depends on, cannot fail and returns
// a fresh value the caller owns, with the members of every object in
// ascending byte order of their keys (arrays keep their order). Bounds
// written with a decimal point are floats (0.1, 1.0), the others integers.
#pragma once

#include "core/json_fwd.h"

#include <array>
#include <span>
#include <string_view>

namespace mcp::tools {

// The fourteen chart types, as `type` accepts them.
inline constexpr std::array<std::string_view, 14> kChartTypes{
    "clusteredBar", "stackedBar", "stackedBar100", "line",      "stackedArea", "stackedArea100", "pie",
    "donut",        "scatter",    "bubble",        "waterfall", "mekko",       "barMekko",       "combo"};

// The chart operations a batch may hold, in the order agents are shown them.
inline constexpr std::array<std::string_view, 11> kBatchableOps{
    "edit_chart",         "format_numbers",    "set_chart_furniture", "configure_axes",
    "apply_house_style",  "style_series",      "setup_chart_type",    "manage_annotations",
    "manage_axis_breaks", "manage_text_boxes", "set_layout"};

// The seventeen places a legend or size key docks: four short forms, three
// docks on each side, and free.
inline constexpr std::array<std::string_view, 17> kDockNames{
    "top",        "bottom",     "left",         "right",       "topLeft", "topCenter",
    "topRight",   "bottomLeft", "bottomCenter", "bottomRight", "leftTop", "leftCenter",
    "leftBottom", "rightTop",   "rightCenter",  "rightBottom", "free"};

// Presentation targets.
core::Json presentation_url_property();
core::Json document_url_property();
// The whole schema of a tool that takes only a file: `file_path` (described
// by `purpose` and how list_files paths are given), `presentation_url` and
// `project`.
core::Json file_path_only_schema(std::string_view purpose);

// Chart content.
core::Json chart_type_property();
core::Json semantic_series_schema();
core::Json chart_data_property();
core::Json chart_data_path_property();
core::Json create_chart_schema();
core::Json create_and_export_schema();

// The twelve styling properties of the two chart-creating tools, as one
// object from property name to schema.
core::Json styling_section_properties();
// A tool's schema as a section of a chart-creating tool: without
// `chart_ref`, without the `drop` names and non-texts in "required", with
// `description`. A value that is not an object comes back unchanged.
core::Json section_schema(core::Json schema, std::span<const std::string_view> drop, std::string_view description);
// {"type": "array", "description", "minItems": 1, "items": item}
core::Json section_array(const core::Json& item, std::string_view description);

// The chart operations' schemas.
core::Json typography_schema();
core::Json titled_text_schema();
core::Json apply_house_style_schema();
core::Json legend_dock_property(std::string_view description);
core::Json size_key_text_property();
core::Json manage_text_boxes_schema();
core::Json setup_chart_type_schema();
core::Json style_series_schema();
core::Json axis_target_property();
// The 22 properties of one axis update, as a "properties" object.
core::Json axis_entry_properties();
core::Json configure_axes_schema();
core::Json manage_annotations_schema();
core::Json manage_axis_breaks_schema();
core::Json set_layout_schema();

// Presentations.
core::Json update_presentation_schema();
// The editor profile of a Google Slides deck: its instructions (the first
// names the deck as "{file_name}", left for the reader to fill in) and its
// three tools in function-calling form.
core::Json gslides_editor_profile();

}  // namespace mcp::tools
