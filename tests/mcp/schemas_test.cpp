// The schema builders: the shapes other schemas embed, the sections of the
// chart-creating tools, floats that must stay floats, and the Google Slides
// editor profile.
#include "core/json.h"
#include "mcp/catalog.h"
#include "mcp/schemas.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using core::Json;
using namespace mcp::tools;

// Collects the names directly under "properties", not those of nested objects. The set makes
// comparisons independent of order. A schema without "properties" makes at() throw, which fails
// the calling test.
std::set<std::string> property_names(const Json& schema) {
    std::set<std::string> names;
    for (const auto& [name, property] : schema.at("properties").items()) names.insert(name);
    return names;
}

TEST(Schemas, small_builders_give_exactly_their_shape) {
    const struct {
        const char* name;
        Json built;
        const char* expected;
    } cases[] = {
        {"typography", typography_schema(),
         R"({"additionalProperties":false,"properties":{"fontColor":{"type":"string"},"fontFamily":{"type":"string"},)"
         R"("fontSize":{"type":"number"}},"type":"object"})"},
        {"titled text", titled_text_schema(),
         R"({"additionalProperties":false,"properties":{"fontColor":{"type":"string"},"fontFamily":{"type":"string"},)"
         R"("fontSize":{"type":"number"},"visible":{"type":"boolean"}},"type":"object"})"},
        {"legend dock", legend_dock_property("Dock it."),
         R"({"description":"Dock it.","enum":["top","bottom","left","right","topLeft","topCenter","topRight",)"
         R"("bottomLeft","bottomCenter","bottomRight","leftTop","leftCenter","leftBottom","rightTop","rightCenter",)"
         R"("rightBottom","free"],"type":"string"})"},
        {"size key text", size_key_text_property(),
         R"({"additionalProperties":false,"description":"Text of this part of the size key; unset fields follow the )"
         R"(key's text.","properties":{"bold":{"type":"boolean"},"fontColor":{"type":"string"},"fontFamily":)"
         R"({"type":"string"},"fontSize":{"minimum":1,"type":"number"},"italic":{"type":"boolean"}},"type":"object"})"},
        {"section array", section_array(Json{{"type", "object"}}, "Some."),
         R"({"description":"Some.","items":{"type":"object"},"minItems":1,"type":"array"})"},
    };
    // Comparing the serialized text pins the whole shape: an extra key, a missing key or a
    // reordered enum fails. The expected texts have their keys in alphabetical order, so a new key
    // belongs at its sorted place.
    for (const auto& c : cases) EXPECT_EQ(core::to_compact_json(c.built), c.expected) << c.name;
}

// The bounds are compared as text because Json equality treats 1 and 1.0 as the same number. Here
// "1.0" must not shrink to "1", nor "0" grow to "0.0": the hole minimum is written as an integer,
// the text box minimum as a float.
TEST(Schemas, bounds_keep_the_number_kind_they_are_written_with) {
    const struct {
        const char* name;
        Json schema;
        const char* pointer;
        const char* text;
    } cases[] = {
        {"pie size minimum", setup_chart_type_schema(), "/properties/pie/properties/scaleFactor/minimum", "0.1"},
        {"pie size maximum", setup_chart_type_schema(), "/properties/pie/properties/size/maximum", "1.0"},
        {"hole minimum", setup_chart_type_schema(), "/properties/pie/properties/holeSize/minimum", "0"},
        {"hole maximum", setup_chart_type_schema(), "/properties/pie/properties/innerRadiusRatio/maximum", "0.95"},
        {"column index", setup_chart_type_schema(),
         "/properties/waterfall/properties/totals/items/properties/columnIndex/minimum", "0"},
        {"text box left", manage_text_boxes_schema(), "/properties/leftXPercentage/minimum", "0.0"},
        {"text box top", manage_text_boxes_schema(), "/properties/topYPercentage/maximum", "1.0"},
        {"decimals", configure_axes_schema(), "/properties/numberFormat/properties/decimals/maximum", "10"},
        {"scale factor", create_and_export_schema(), "/properties/scale_factor/maximum", "8"},
    };
    for (const auto& c : cases) {
        const Json::json_pointer pointer(c.pointer);
        // A missing pointer would make at() throw, so its presence is asserted first and the
        // failure carries the case's name.
        ASSERT_TRUE(c.schema.contains(pointer)) << c.name;
        EXPECT_EQ(core::to_compact_json(c.schema.at(pointer)), c.text) << c.name;
    }
}

// chart_ref leaves both "properties" and "required", whereas a key named in the drop list leaves
// "required" alone. In the first case ["a",5,"chart_ref","action","b"] becomes ["a","b"], the
// non-string 5 going too, while "action" stays among the properties.
TEST(Schemas, section_schema_drops_the_chart_reference_and_the_named_keys_only_from_required) {
    const std::string_view action[] = {"action"};
    const struct {
        const char* name;
        Json schema;
        bool drop_action;
        const char* expected;
    } cases[] = {
        {"required cleaned", Json::parse(R"({"type":"object","required":["a",5,"chart_ref","action","b"],
                                            "properties":{"chart_ref":{},"action":{},"a":{}}})"),
         true, R"({"description":"D.","properties":{"a":{},"action":{}},"required":["a","b"],"type":"object"})"},
        {"emptied list stays", Json::parse(R"({"required":["chart_ref"],"properties":{"chart_ref":{}}})"), false,
         R"({"description":"D.","properties":{},"required":[]})"},
        {"odd members untouched", Json::parse(R"({"properties":[1],"required":"chart_ref","description":"old"})"),
         false, R"({"description":"D.","properties":[1],"required":"chart_ref"})"},
        {"not an object", Json("text"), true, R"("text")"},
    };
    for (const auto& c : cases) {
        // The span doesn't own its names; it points into the action array, which therefore has to
        // outlive the call. An empty span still drops chart_ref.
        const auto drop =
            c.drop_action ? std::span<const std::string_view>(action) : std::span<const std::string_view>();
        // The given description is added or replaces the old one, as "old" becomes "D.". A
        // "required" list that runs empty stays as [], members of an unexpected type are left
        // alone, and a schema that isn't an object comes back unchanged, without a description.
        EXPECT_EQ(core::to_compact_json(section_schema(c.schema, drop, "D.")), c.expected) << c.name;
    }
}

TEST(Schemas, the_styling_sections_take_their_tools_shapes_without_the_chart_reference) {
    const Json sections = styling_section_properties();
    // The sections are a bare map of properties, so they are wrapped in an object to suit
    // property_names. The set is exact: adding or removing a section means changing this list.
    EXPECT_EQ(
        property_names(Json{{"properties", sections}}),
        (std::set<std::string>{"annotations", "axes", "axis_breaks", "chart_template", "furniture", "house_style",
                               "ignore_template", "layout", "number_formats", "setup", "style_series", "text_boxes"}));
    for (const auto& [name, section] : sections.items()) {
        EXPECT_TRUE(section.contains("description")) << name;
        // A section that is a list must hold at least one entry, so an empty array doesn't pass as
        // a request to style something.
        if (section.at("type") == "array") {
            EXPECT_EQ(section.at("minItems"), 1) << name;
        }
    }
    // These two sections reuse the tool's item schema whole, so full equality is checked rather
    // than names alone.
    EXPECT_EQ(sections.at("style_series").at("items"),
              style_series_schema().at("/properties/series/items"_json_pointer));
    EXPECT_EQ(sections.at("axes").at("items"), configure_axes_schema().at("/properties/axes/items"_json_pointer));

    // An empty pointer selects the section itself, for tools that are called once; "/items"
    // selects the element of a section that lists several calls.
    const struct {
        const char* section;
        Json tool_schema;
        const char* pointer;  // to the section's schema of one object
    } derived[] = {
        {"layout", set_layout_schema(), ""},
        {"setup", setup_chart_type_schema(), ""},
        {"house_style", apply_house_style_schema(), ""},
        {"annotations", manage_annotations_schema(), "/items"},
        {"axis_breaks", manage_axis_breaks_schema(), "/items"},
        {"text_boxes", manage_text_boxes_schema(), "/items"},
    };
    for (const auto& d : derived) {
        const Json& section = sections.at(d.section).at(Json::json_pointer(d.pointer));
        // The expected names are taken from the tool's own schema, less chart_ref. A property
        // added to the tool must therefore show up in its section as well, without an edit to this
        // test.
        std::set<std::string> expected = property_names(d.tool_schema);
        expected.erase("chart_ref");
        EXPECT_EQ(property_names(section), expected) << d.section;
        // Nothing may remain required inside a section, yet the empty list itself must be there.
        // If a tool gains a required key, that key also has to be dropped when its section is
        // built.
        EXPECT_EQ(section.at("required"), Json::array()) << d.section;
        EXPECT_EQ(section.at("additionalProperties"), false) << d.section;
    }
    EXPECT_EQ(sections.at("/annotations/items/description"_json_pointer), "One manage_annotations call.");
    EXPECT_EQ(sections.at("/axis_breaks/items/description"_json_pointer), "One manage_axis_breaks add.");
    EXPECT_EQ(sections.at("/text_boxes/items/description"_json_pointer), "One manage_text_boxes call.");
    // Unlike the derived sections above, furniture and the entries of number_formats accept keys
    // the schema doesn't name.
    EXPECT_EQ(sections.at("furniture").at("additionalProperties"), true);
    EXPECT_EQ(sections.at("number_formats").at("items"),
              Json::parse(R"({"additionalProperties":true,"type":"object"})"));
}

TEST(Schemas, the_two_creation_schemas_differ_only_where_their_tools_do) {
    const Json create = create_chart_schema();
    const Json create_and_export = create_and_export_schema();
    EXPECT_FALSE(create.contains("required"));
    EXPECT_EQ(create_and_export.at("required"), Json::parse(R"(["type","categories","series"])"));
    // These sets hold the permitted differences. A property of the create schema that is in none
    // of them must be identical in the export schema, description included.
    const std::set<std::string> only_create{"chart_data", "chart_data_path", "pptx_connection_id", "presentation_id"};
    const std::set<std::string> only_export{"background_color", "file_path", "scale_factor"};
    const std::set<std::string> own_text{"aspect_ratio", "show", "surface"};
    for (const auto& [name, property] : create.at("properties").items()) {
        // The loop walks the create schema, so names found in the export schema alone are checked
        // separately below it. Names in own_text are exempt from the comparison; the surface lists
        // are compared further down.
        if (only_create.contains(name)) {
            EXPECT_FALSE(create_and_export.at("properties").contains(name)) << name;
        } else if (!own_text.contains(name)) {
            EXPECT_EQ(property, create_and_export.at("properties").at(name)) << name;
        }
    }
    for (const std::string& name : only_export) EXPECT_TRUE(create_and_export.at("properties").contains(name)) << name;
    // Three members leave no room for a "required" list or a top-level description.
    EXPECT_EQ(create.size(), 3u);  // type, properties, additionalProperties
    // Creating a chart can target "pptx" as well, a surface the export schema doesn't offer.
    EXPECT_EQ(create.at("/properties/surface/enum"_json_pointer), Json::parse(R"(["hubwindow","ce","pptx"])"));
    EXPECT_EQ(create_and_export.at("/properties/surface/enum"_json_pointer), Json::parse(R"(["hubwindow","ce"])"));
    EXPECT_EQ(create.at("/properties/aspect_ratio/type"_json_pointer), Json::parse(R"(["string","number"])"));
    EXPECT_EQ(create.at("/properties/type"_json_pointer), chart_type_property());
    EXPECT_EQ(create.at("/properties/series"_json_pointer), semantic_series_schema());
}

TEST(Schemas, lists_come_from_one_place) {
    const Json types = chart_type_property().at("enum");
    // The sizes must match before the loop, since indexing a const Json array past its end is
    // undefined. Comparing by index also fixes the order of the enum, not just its contents.
    ASSERT_EQ(types.size(), kChartTypes.size());
    for (std::size_t i = 0; i < kChartTypes.size(); ++i) EXPECT_EQ(types[i], kChartTypes[i]);
    EXPECT_EQ(types.front(), "clusteredBar");
    EXPECT_EQ(types.back(), "combo");

    const Json* batch = schema_for("apply_chart_ops");
    // schema_for returns a pointer, so null is ruled out before it is dereferenced.
    ASSERT_NE(batch, nullptr);
    const Json& batchable = batch->at("/properties/ops/items/properties/tool/enum"_json_pointer);
    ASSERT_EQ(batchable.size(), kBatchableOps.size());
    for (std::size_t i = 0; i < kBatchableOps.size(); ++i) EXPECT_EQ(batchable[i], kBatchableOps[i]);

    // The update schema's edit texts name every batchable tool.
    const std::string ops_text =
        update_presentation_schema().at("/properties/edits/items/properties/ops/description"_json_pointer);
    // The description is prose, so each tool name is searched for in it. A tool added to
    // kBatchableOps has to be mentioned there too.
    for (std::string_view tool : kBatchableOps) EXPECT_NE(ops_text.find(tool), std::string::npos) << tool;
}

// The fields of all twelve operations sit side by side in one object. Which of them matter depends
// on "op", so the edit has no "required" list, while additionalProperties false still turns away
// unknown names.
TEST(Schemas, update_presentation_holds_one_edit_object_for_every_kind_of_edit) {
    const Json schema = update_presentation_schema();
    EXPECT_EQ(property_names(schema), (std::set<std::string>{"check", "document_url", "dry_run", "edits", "file_path",
                                                             "presentation_url", "preview_ref", "show", "thumbnails"}));
    EXPECT_EQ(schema.at("required"), Json::parse(R"(["edits"])"));
    const Json& edit = schema.at("/properties/edits/items"_json_pointer);
    EXPECT_EQ(schema.at("/properties/edits/minItems"_json_pointer), 1);
    // This count is a tripwire: adding or removing an edit field means updating it here.
    EXPECT_EQ(edit.at("properties").size(), 28u);
    EXPECT_EQ(edit.at("additionalProperties"), false);
    EXPECT_FALSE(edit.contains("required"));
    EXPECT_EQ(edit.at("/properties/op/enum"_json_pointer),
              Json::parse(R"(["add_slide","duplicate_slide","delete_slide","move_slide","replace_all_text",
                              "replace_range","insert_text","delete_range","insert_chart","set_paragraph_style",
                              "format_text","set_bullets"])"));
    // Array equality depends on order, so slide_id has to list "integer" first and layout "string"
    // first.
    EXPECT_EQ(edit.at("/properties/slide_id/type"_json_pointer), Json::parse(R"(["integer","string"])"));
    EXPECT_EQ(edit.at("/properties/layout/type"_json_pointer), Json::parse(R"(["string","integer"])"));
    EXPECT_EQ(edit.at("/properties/ops/items"_json_pointer),
              Json::parse(R"({"additionalProperties":true,"type":"object"})"));
    // A second build must equal the first, so nothing done to build the schema may carry over
    // between calls.
    EXPECT_EQ(schema, update_presentation_schema());
}

TEST(Schemas, the_google_slides_profile_lists_three_function_tools) {
    const Json profile = gslides_editor_profile();
    // A vector is used instead of property_names' set because the order in which the keys come out
    // is checked too.
    std::vector<std::string> keys;
    for (const auto& [key, value] : profile.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"instructions", "kind", "noun", "tools", "version"}));
    EXPECT_EQ(profile.at("kind"), "gslides");
    EXPECT_EQ(profile.at("version"), 5);
    EXPECT_EQ(profile.at("noun"), "deck");
    ASSERT_EQ(profile.at("instructions").size(), 6u);
    const std::string text = core::to_compact_json(profile);
    // The placeholder must occur once in the whole profile, and the check after these places it in
    // the first instruction. If it were absent, first + 1 would wrap round to 0 and the second
    // search would find nothing either, so the first expectation is the one that reports it.
    const auto first = text.find("{file_name}");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("{file_name}", first + 1), std::string::npos);
    EXPECT_NE(profile.at("instructions").at(0).get<std::string>().find("{file_name}"), std::string::npos);

    const struct {
        const char* name;
        const char* required;
    } tools[] = {{"read_slides", "[]"}, {"render_slide", R"(["slide"])"}, {"edit_slides", R"(["edits"])"}};
    ASSERT_EQ(profile.at("tools").size(), 3u);
    // The tools are matched by position, so their order is part of the check. read_slides needs no
    // argument but still carries an empty "required" list.
    for (std::size_t i = 0; i < 3; ++i) {
        const Json& record = profile.at("tools").at(i);
        EXPECT_EQ(record.size(), 2u);
        EXPECT_EQ(record.at("type"), "function");
        EXPECT_EQ(record.at("function").size(), 3u);
        EXPECT_EQ(record.at("/function/name"_json_pointer), tools[i].name);
        EXPECT_EQ(record.at("/function/parameters/required"_json_pointer), Json::parse(tools[i].required));
        // The parameter object leaves additionalProperties out, whereas the edit object nested in
        // edit_slides sets it to false.
        EXPECT_FALSE(record.at("/function/parameters"_json_pointer).contains("additionalProperties"));
    }
    // Index 2 is edit_slides, the third entry of the table. Its edits know just the four slide
    // operations that also open the list in update_presentation.
    const Json& edit = profile.at("/tools/2/function/parameters/properties/edits/items"_json_pointer);
    EXPECT_EQ(edit.at("properties").size(), 9u);
    EXPECT_EQ(edit.at("additionalProperties"), false);
    EXPECT_EQ(edit.at("/properties/op/enum"_json_pointer),
              Json::parse(R"(["add_slide","duplicate_slide","delete_slide","move_slide"])"));
    EXPECT_EQ(profile.at("/tools/2/function/parameters/properties/edits/minItems"_json_pointer), 1);
    EXPECT_EQ(profile, gslides_editor_profile());
}

// Changing a returned schema must not reach what the builder returns next; otherwise one caller's
// edit would leak into every later schema.
TEST(Schemas, builders_give_independent_values) {
    Json first = typography_schema();
    first["properties"]["extra"] = true;
    EXPECT_FALSE(typography_schema().at("properties").contains("extra"));
    Json project = project_property();
    project["minLength"] = 5;
    EXPECT_NE(project_property(), project);
}

// The purpose is put in front of a fixed sentence that starts with a space. An empty purpose
// therefore leaves that leading space in the description, and the second case pins it.
TEST(Schemas, a_file_only_schema_describes_the_path_with_its_purpose) {
    const struct {
        const char* purpose;
        const char* description;
    } cases[] = {
        {"Absolute path.",
         "Absolute path. Or a path from list_files: relative to the project (with `project`), or its "
         "gslides: path."},
        {"", " Or a path from list_files: relative to the project (with `project`), or its gslides: path."},
    };
    for (const auto& c : cases) {
        const Json schema = file_path_only_schema(c.purpose);
        EXPECT_EQ(schema.at("/properties/file_path/description"_json_pointer), c.description);
        EXPECT_EQ(property_names(schema), (std::set<std::string>{"file_path", "presentation_url", "project"}));
        // Nothing is marked as required, so a call may give a presentation_url and leave file_path
        // out without breaking the schema.
        EXPECT_FALSE(schema.contains("required"));
        EXPECT_EQ(schema.at("/properties/presentation_url"_json_pointer), presentation_url_property());
    }
}

}  // namespace
