// Writing the registry's limits into tool input schemas.
#include "chart_templates/chart_templates.h"
#include "core/json.h"

#include <gtest/gtest.h>

namespace {

using core::Json;

// Takes the text of the settings array and wraps it in the smallest document the reader accepts.
// An ASSERT cannot be used in a function that returns a value, so a text that does not read is
// recorded as a failure and an empty registry is returned in place of a result that is not there.
chart_templates::Registry registry_of(const char* settings) {
    auto parsed = chart_templates::parse_registry(std::string(R"({"settings": )") + settings + "}");
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return parsed.ok() ? *parsed : chart_templates::Registry();
}

// One tool "t" whose schema has one property "p" of the given schema.
Json one_tool(const char* property) {
    // Json::array makes the outer braces a list with one tool in it. Further in, pairs that start
    // with a text turn into objects, which gives the same shape as a real tool list.
    return Json::array({{{"name", "t"}, {"inputSchema", {{"properties", {{"p", Json::parse(property)}}}}}}});
}

// Limits replace what the schema already says and leave its other members alone: a minimum of 0
// becomes -3 while the type stays "number". An enum lists the options as declared and then the
// alias names in byte order, so options b and a with aliases z and Y give b, a, Y, z. A colour
// gets only a pattern, even when the setting has a maxLength of 9.
TEST(SchemaLimits, each_setting_type_writes_its_own_limits) {
    const struct {
        const char* name;
        const char* setting;
        const char* before;
        const char* after;
    } cases[] = {
        {"text length", R"({"type": "string", "maxLength": 12})", R"({"type":"string"})",
         R"({"type":"string","maxLength":12})"},
        {"colour", R"({"type": "string", "format": "color", "maxLength": 9})", R"({"type":"string"})",
         R"({"type":"string","pattern":"^(transparent|#?[0-9a-fA-F]{6})$"})"},
        {"text without a limit", R"({"type": "string"})", R"({"type":"string"})", R"({"type":"string"})"},
        {"integer range", R"({"type": "integer", "min": -3, "max": 4})", R"({"type":"number","minimum":0})",
         R"({"type":"number","minimum":-3,"maximum":4})"},
        {"integer floor only", R"({"type": "integer", "min": 2})", R"({})", R"({"minimum":2})"},
        {"enum with aliases in byte order",
         R"({"type": "enum", "options": ["b", "a"], "aliases": {"z": "a", "Y": "b"}})",
         R"({"type":"string","enum":["old"]})", R"({"type":"string","enum":["b","a","Y","z"]})"},
        {"enum without options", R"({"type": "enum"})", R"({})", R"({"enum":[]})"},
        {"colour list", R"({"type": "colorList", "minItems": 2, "maxItems": 3})", R"({"type":"array","items":{}})",
         R"({"type":"array","items":{"pattern":"^#?[0-9a-fA-F]{6}$","type":"string"},"minItems":2,"maxItems":3})"},
        {"boolean", R"({"type": "boolean"})", R"({"type":"boolean"})", R"({"type":"boolean"})"},
        {"unknown type", R"({"type": "gradient", "maxLength": 3})", R"({"type":"string"})", R"({"type":"string"})"},
    };
    for (const auto& c : cases) {
        // The rows hold only the type and its limits. The id, label and place are the same for all
        // of them and are added here, so that the reader accepts the entry.
        Json setting = Json::parse(c.setting);
        setting["id"] = "s";
        setting["label"] = "S";
        // A place is a tool name, a colon and a JSON Pointer that starts at the tool's
        // inputSchema. Braces around the one text make a list, not a plain text.
        setting["mcp"] = {"t:/properties/p"};
        const auto settings = registry_of(("[" + setting.dump() + "]").c_str());
        Json tools = one_tool(c.before);
        // The tools are changed in place and the return value lists only the places that were not
        // found, so an empty list means that the limit reached its property.
        EXPECT_EQ(chart_templates::inject_schema_limits(tools, settings), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(tools[0]["inputSchema"]["properties"]["p"], Json::parse(c.after)) << c.name;
    }
}

TEST(SchemaLimits, places_that_lead_nowhere_are_returned_and_the_rest_still_written) {
    // Three places resolve: the plain property, list/1, and a~1b, where ~1 stands for a slash in a
    // JSON Pointer. The others fail one by one, for example list/01 for its leading zero, bad~2
    // for an unknown escape, t:properties/p for the missing first slash, and flag because its
    // schema is true and not an object.
    const auto settings = registry_of(R"([
        {"id": "a", "label": "A", "type": "string", "maxLength": 5,
         "mcp": ["t:/properties/p", "no colon here", "missing:/properties/p", "t:/properties/q", "t:/properties/flag",
                 "bare:/properties/p", "t:properties/p", "t:/properties/list/1", "t:/properties/list/01",
                 "t:/properties/a~1b", "t:/properties/bad~2"]}])");
    Json tools = Json::parse(R"([
        {"name": "t", "inputSchema": {"properties": {"p": {}, "flag": true, "list": [{}, {}], "a/b": {}}}},
        {"name": "t", "inputSchema": {"properties": {"q": {}}}},
        {"name": "bare"}])");
    // The unresolved places come back exactly as written and in the order of the setting's list.
    const std::vector<std::string> expected{"missing:/properties/p", "t:/properties/q", "t:/properties/flag",
                                            "bare:/properties/p",    "t:properties/p",  "t:/properties/list/01",
                                            "t:/properties/bad~2"};
    EXPECT_EQ(chart_templates::inject_schema_limits(tools, settings), expected);
    EXPECT_EQ(tools[0]["inputSchema"]["properties"]["p"], Json::parse(R"({"maxLength":5})"));
    EXPECT_EQ(tools[0]["inputSchema"]["properties"]["list"][1], Json::parse(R"({"maxLength":5})"));
    EXPECT_EQ(tools[0]["inputSchema"]["properties"]["a/b"], Json::parse(R"({"maxLength":5})"));
    // A schema of true cannot hold a limit, and it must not be turned into an object to make room
    // for one.
    EXPECT_EQ(tools[0]["inputSchema"]["properties"]["flag"], true);
    // Only the first tool of a name is looked at.
    EXPECT_EQ(tools[1]["inputSchema"]["properties"]["q"], Json::object());
}

// Settings are applied in registry order and both write maxLength, so 32 is written first and then
// replaced by 29. Reordering the registry can therefore change a tool's schema.
TEST(SchemaLimits, a_later_setting_on_the_same_place_wins) {
    const auto settings = registry_of(R"([
        {"id": "a", "label": "A", "type": "string", "maxLength": 32, "mcp": ["t:/properties/p"]},
        {"id": "b", "label": "B", "type": "string", "maxLength": 29, "mcp": ["t:/properties/p"]}])");
    Json tools = one_tool("{}");
    chart_templates::inject_schema_limits(tools, settings);
    EXPECT_EQ(tools[0]["inputSchema"]["properties"]["p"], Json::parse(R"({"maxLength":29})"));
}

TEST(SchemaLimits, a_list_that_is_not_a_tool_list_resolves_nothing) {
    // An object, null and a text are accepted as input just like an empty list. None of them
    // throws, and none of them is changed into a list.
    for (const char* text : {"[]", "{}", "null", R"("tools")"}) {
        Json tools = Json::parse(text);
        const Json before = tools;
        // Without a second argument the compiled-in registry is used. Its 26 settings name one
        // place each, and here all of them come back.
        const auto unresolved = chart_templates::inject_schema_limits(tools);
        EXPECT_EQ(unresolved.size(), 26u) << text;
        EXPECT_EQ(tools, before) << text;
    }
}

TEST(SchemaLimits, a_list_without_set_layout_keeps_the_other_tools_limits) {
    // Only format_numbers is offered, with a type on decimals that has to survive and three empty
    // schemas to be filled.
    Json tools =
        Json::parse(R"([{"name": "format_numbers", "inputSchema": {"properties": {"decimals": {"type": "integer"},
        "format": {}, "prefix": {}, "postfix": {}}}}])");
    const auto unresolved = chart_templates::inject_schema_limits(tools);
    // The range comes from number.decimals, and the 29 below from number.format.
    EXPECT_EQ(tools[0]["inputSchema"]["properties"]["decimals"],
              Json::parse(R"({"type":"integer","minimum":0,"maximum":10})"));
    EXPECT_EQ(tools[0]["inputSchema"]["properties"]["format"], Json::parse(R"({"maxLength":29})"));
    EXPECT_NE(std::find(unresolved.begin(), unresolved.end(), "set_layout:/properties/backgroundColor"),
              unresolved.end());
    // None of this tool's own places may be reported, so prefix and postfix were found as well,
    // although their schemas are not compared here.
    EXPECT_EQ(std::count_if(unresolved.begin(), unresolved.end(),
                            [](const std::string& place) { return place.starts_with("format_numbers:"); }),
              0);
}

}  // namespace
