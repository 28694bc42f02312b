// The catalog agents list: its order, titles, hints, the generated tools it
// appends, the chart-settings limits written into it and the schema lookup.
#include "core/json.h"
#include "mcp/catalog.h"
#include "mcp/project_tools.h"
#include "mcp/schemas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace {

using core::Json;
using mcp::tools::catalog;
using mcp::tools::catalog_unlimited;

// Expected names in the order the catalog must list them; tests compare the whole vector, so
// position counts as much as presence. Adding, moving or removing a built-in tool means changing
// this list, and a new tool also has to be placed in the hint groups or the count of 12 in
// hints_follow_the_tool_name.
const std::vector<std::string> kBuiltInNames{"list_charts",
                                             "get_active_chart",
                                             "list_open_presentations",
                                             "wait_for_chart_ready",
                                             "export_chart_png",
                                             "export_chart_svg",
                                             "get_chart_state",
                                             "get_chart_data",
                                             "set_chart_data",
                                             "get_chart_layout",
                                             "explain_label_placement",
                                             "render_chart_preview",
                                             "save_chart",
                                             "save_chart_as",
                                             "place_chart",
                                             "close_chart",
                                             "create_chart",
                                             "apply_chart_ops",
                                             "check_chart",
                                             "create_and_export_chart_png",
                                             "edit_chart",
                                             "format_numbers",
                                             "set_chart_furniture",
                                             "configure_axes",
                                             "apply_house_style",
                                             "style_series",
                                             "setup_chart_type",
                                             "manage_annotations",
                                             "manage_axis_breaks",
                                             "manage_text_boxes",
                                             "set_layout",
                                             "describe_chart_types",
                                             "get_recipe",
                                             "update_presentation",
                                             "inspect_presentation",
                                             "create_presentation",
                                             "open_presentation_preview",
                                             "open_file",
                                             "create_file",
                                             "file_tools",
                                             "file_call",
                                             "list_projects",
                                             "save_file",
                                             "close_file"};

// The generated tool set's lists, when it has them, in catalog order.
const std::vector<std::string> kGeneratedNames{"get_project_settings",
                                               "set_project_goal",
                                               "rename_project",
                                               "list_colleagues",
                                               "add_member",
                                               "set_member_role",
                                               "remove_member",
                                               "transfer_ownership",
                                               "leave_project",
                                               "set_project_chart_defaults",
                                               "remove_chart_defaults",
                                               "list_templates_outside_project",
                                               "add_template",
                                               "add_template_from_link",
                                               "remove_template",
                                               "add_powerpoint_template",
                                               "replace_powerpoint_template",
                                               "read_template_guide",
                                               "read_example_deck",
                                               "write_template_guide",
                                               "show_project_page",
                                               "list_files",
                                               "read_csv",
                                               "list_templates",
                                               "copy_google_deck",
                                               "get_project_context",
                                               "read_markdown",
                                               "find_in_markdown",
                                               "edit_markdown",
                                               "write_markdown"};

// Reads with at() and get, so an entry without a string name throws and fails the test instead of
// being skipped. Duplicates are kept, which lets the callers' vector comparisons catch them.
std::vector<std::string> names_of(const Json& tools) {
    std::vector<std::string> names;
    for (const Json& tool : tools) names.push_back(tool.at("name").get<std::string>());
    return names;
}

// Builds the expected generated names straight from the generated set, separately from the catalog
// code, so the two can be compared. The result is empty when the set has none of the three lists.
std::vector<std::string> generated_names_in_set() {
    std::vector<std::string> names;
    // The order of these keys is the order in which the catalog appends the lists; swapping two
    // would break the comparison with catalog().
    for (std::string_view list : {"tools", "office_tools", "workspace_tools"}) {
        const Json* elements = core::json_member(&mcp::project_tools::generated(), list);
        // A list that is absent or not an array adds nothing, the same treatment assemble_catalog
        // gives "workspace_tools": "not a list" in the test below.
        if (!elements || !elements->is_array()) continue;
        // An element without a name still yields "", because assembling keeps such an element as
        // an entry with an empty name. Dropping it here would shift each later name by one.
        for (const Json& element : *elements) names.push_back(element.value("name", ""));
    }
    return names;
}

// Linear search in the shared catalog that returns a reference into it, not a copy. The schema_for
// tests rely on that, since they compare addresses inside the returned entry.
const Json& entry(std::string_view name) {
    for (const Json& tool : catalog()) {
        if (tool.at("name") == name) return tool;
    }
    // Static so that the returned reference stays valid after the call. ADD_FAILURE does not stop
    // the test, so the caller goes on with this null value, and its next at() throws and ends the
    // test.
    static const Json none;
    ADD_FAILURE() << "no catalog entry " << name;
    return none;
}

// Every object inside `value` whose keys are not in ascending byte order,
// by JSON pointer.
void collect_unsorted(const Json& value, const std::string& where, std::vector<std::string>& found) {
    if (value.is_object()) {
        // The keys are gathered in the order the object holds them, then checked as they stand;
        // sorting them first would hide the very thing being looked for. std::string compares
        // bytes as unsigned, so "Z" comes before "a" and non-ASCII bytes come after both.
        std::vector<std::string> keys;
        for (const auto& [key, member] : value.items()) keys.push_back(key);
        if (!std::is_sorted(keys.begin(), keys.end())) found.push_back(where);
        // Descends even when this object is already reported, so one run lists each unsorted
        // object, nested ones included. Called with "" at the root, an unsorted schema of the
        // fourth tool shows up as "/3/inputSchema".
        for (const auto& [key, member] : value.items()) collect_unsorted(member, where + "/" + key, found);
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            collect_unsorted(value[i], where + "/" + std::to_string(i), found);
    }
}

// Every place inside `value` that holds `key`, by JSON pointer.
void collect_key(const Json& value, std::string_view key, const std::string& where, std::vector<std::string>& found) {
    // Records the path of the object that holds the key, not of the key itself: looking for
    // "default" in {"properties":{"a":{"default":1}}} gives "/properties/a", and a match at the
    // root gives "". The match is on key names alone, so a property that happens to be called
    // "default" is reported too.
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
            if (name == key) found.push_back(where);
            // A matching member is searched as well, so a key nested below another of the same
            // name is also found.
            collect_key(member, key, where + "/" + name, found);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            collect_key(value[i], key, where + "/" + std::to_string(i), found);
    }
}

// Comparing whole vectors checks names, order and count at once: a missing, doubled or moved tool
// fails here.
TEST(Catalog, holds_the_44_built_in_tools_in_catalog_order) { EXPECT_EQ(names_of(catalog_unlimited()), kBuiltInNames); }

// The expected list is the built-in names followed by whatever the generated set holds at the
// moment, so the test works with an empty set too, when catalog() must list just the built-in
// tools.
TEST(Catalog, appends_the_generated_lists_in_their_order_after_the_built_in_tools) {
    std::vector<std::string> expected = kBuiltInNames;
    const std::vector<std::string> generated = generated_names_in_set();
    expected.insert(expected.end(), generated.begin(), generated.end());
    EXPECT_EQ(names_of(catalog()), expected);
    // The generated set brings all thirty tools or, before it lands, none.
    if (!generated.empty()) {
        // The comparison above takes its expectation from the set itself and would accept a set
        // that lost or reordered a tool. This one pins the contents to the fixed list.
        EXPECT_EQ(generated, kGeneratedNames);
    }
}

TEST(Catalog, assembles_generated_elements_into_entries_in_list_order) {
    // A small set with one case of each kind: a complete element, one with no name and a numeric
    // description, a second list, and a list of the wrong type. One built-in entry plus two, one
    // and zero generated ones makes the four expected below.
    const Json set = Json::parse(R"({
        "tools": [{"name": "add_member", "description": "Add one.", "inputSchema": {"type": "object", "properties": {}}},
                  {"description": 7}],
        "office_tools": [{"name": "read_csv", "description": "Read.", "inputSchema": {"type": "object"}}],
        "workspace_tools": "not a list"
    })");
    const Json tools =
        mcp::tools::assemble_catalog(Json::array({mcp::tools::tool("list_charts", "d", Json::object())}), set);
    // Fatal on purpose: the lines below index up to tools[3], and reading past the end of a const
    // JSON array is undefined.
    ASSERT_EQ(tools.size(), 4u);
    EXPECT_EQ(names_of(tools), (std::vector<std::string>{"list_charts", "add_member", "", "read_csv"}));
    EXPECT_EQ(tools[1].at("description"), "Add one.");
    // The description was the number 7. A value that is not a string becomes an empty string, and
    // the missing name gives an empty name and title, so the malformed element keeps its place
    // without failing the whole assembly.
    EXPECT_EQ(tools[2].at("description"), "");
    EXPECT_EQ(tools[2].at("title"), "");
    // The input says nothing about hints; this one is derived from the name read_csv.
    EXPECT_EQ(tools[3].at("annotations").at("readOnlyHint"), true);
}

TEST(Catalog, a_generated_tool_without_a_usable_schema_gets_an_object_schema_never_null) {
    // A null schema is invalid MCP, and clients then reject the whole list.
    const struct {
        const char* element;
        const char* schema;
    } cases[] = {
        {R"({"name": "a", "description": "d"})", R"({"type":"object"})"},
        {R"({"name": "a", "inputSchema": null})", R"({"type":"object"})"},
        {R"({"name": "a", "inputSchema": "object"})", R"({"type":"object"})"},
        {R"({"name": "a", "inputSchema": []})", R"({"type":"object"})"},
        {R"({"name": "a", "inputSchema": {"type": "object", "required": ["x"]}})",
         R"({"type":"object","required":["x"]})"},
    };
    for (const auto& c : cases) {
        const Json entry = mcp::tools::generated_entry(Json::parse(c.element));
        EXPECT_EQ(entry.at("inputSchema"), Json::parse(c.schema)) << c.element;
    }
}

TEST(Catalog, titles_make_names_readable) {
    // Each underscore becomes one space, so "a__b" keeps two and leading or trailing ones survive.
    // The first letter of each word is raised, and the words png, svg and cagr go fully upper case
    // only as whole lower-case words: "svgs" gives "Svgs", "Png" stays "Png", and csv gets no such
    // treatment. In the Unicode row one letter turns into two, so a title can have more letters
    // than its name.
    const struct {
        const char* name;
        const char* title;
    } cases[] = {
        {"list_charts", "List Charts"},
        {"get_recipe", "Get Recipe"},
        {"open_presentation_preview", "Open Presentation Preview"},
        {"export_chart_svg", "Export Chart SVG"},
        {"create_and_export_chart_png", "Create And Export Chart PNG"},
        {"list_templates_outside_project", "List Templates Outside Project"},
        {"read_csv", "Read Csv"},
        {"add_powerpoint_template", "Add Powerpoint Template"},
        {"cagr_of_png", "CAGR Of PNG"},
        {"Png_svgs", "Png Svgs"},
        {"a__b", "A  B"},
        {"x_", "X "},
        {"_x", " X"},
        {"", ""},
        {"\xc3\x9f_\xc3\xa9t\xc3\xa9", "SS \xc3\x89t\xc3\xa9"},  // ß and é by their Unicode mappings
        {"\xff_a", "\xff A"},                                    // not UTF-8: left as it is
    };
    for (const auto& c : cases) EXPECT_EQ(mcp::tools::tool_title(c.name), c.title) << c.name;
}

// The hints of the built-in tools, by group: read-only, destructive, idempotent.
TEST(Catalog, hints_follow_the_tool_name) {
    // These three sets are the test's own statement of which hints a tool should have, kept apart
    // from the catalog's logic. A tool belongs in one of them at most; one that is in none is
    // expected to have its read-only, destructive and idempotent hints all false.
    const std::set<std::string> read_only{
        "list_charts",          "get_active_chart",          "list_open_presentations",
        "wait_for_chart_ready", "get_chart_state",           "get_chart_data",
        "get_chart_layout",     "explain_label_placement",   "render_chart_preview",
        "check_chart",          "describe_chart_types",      "get_recipe",
        "inspect_presentation", "open_presentation_preview", "file_tools",
        "list_projects"};
    // Setters are both destructive and idempotent: they overwrite what was there, and repeating
    // the same call is expected to change nothing further.
    const std::set<std::string> setters{"set_chart_data",    "format_numbers", "set_chart_furniture", "configure_axes",
                                        "apply_house_style", "style_series",   "setup_chart_type",    "set_layout"};
    const std::set<std::string> destructive_only{"close_chart",         "apply_chart_ops",    "edit_chart",
                                                 "manage_annotations",  "manage_axis_breaks", "manage_text_boxes",
                                                 "update_presentation", "file_call"};
    // Counts the tools that are in none of the sets. With 44 tools, 16 read-only, 8 setters and 8
    // destructive only, 44 - 16 - 8 - 8 leaves 12.
    std::size_t all_false = 0;
    for (const Json& tool : catalog_unlimited()) {
        const std::string name = tool.at("name");
        const Json& hints = tool.at("annotations");
        const bool ro = read_only.contains(name);
        const bool destructive = setters.contains(name) || destructive_only.contains(name);
        // Read-only tools count as idempotent too, so the idempotent hint is true for 16 + 8 = 24
        // tools and false for the other 20.
        const bool idempotent = ro || setters.contains(name);
        EXPECT_EQ(hints.at("readOnlyHint"), ro) << name;
        EXPECT_EQ(hints.at("destructiveHint"), destructive) << name;
        EXPECT_EQ(hints.at("idempotentHint"), idempotent) << name;
        EXPECT_EQ(hints.at("openWorldHint"), false) << name;
        EXPECT_EQ(hints.at("title"), tool.at("title")) << name;
        if (!ro && !destructive) ++all_false;
    }
    // A new tool with all hints false would pass each check in the loop without anyone having
    // decided on its group. The fixed count makes that decision necessary.
    EXPECT_EQ(all_false, 12u);

    // Generated tools: the read-only ones are known by name; a project tool
    // that changes something is destructive, office and workspace tools never.
    const struct {
        const char* name;
        bool read_only;
    } generated[] = {{"list_colleagues", true}, {"read_csv", true},          {"get_project_context", true},
                     {"add_member", false},     {"copy_google_deck", false}, {"write_markdown", false},
                     {"sample_tool", false}};
    // Entries are built directly with tool() instead of being looked up, so these rows are checked
    // even when the generated set is empty. The empty description and schema play no part, as the
    // hints come from the name.
    for (const auto& g : generated) {
        // Held by value, so the hints stay usable whatever the lifetime of the entry they were
        // taken from.
        const Json hints = mcp::tools::tool(g.name, "", Json::object()).at("annotations");
        EXPECT_EQ(hints.at("readOnlyHint"), g.read_only) << g.name;
        EXPECT_EQ(hints.at("idempotentHint"), g.read_only) << g.name;
        // Destructive takes two conditions: not read-only, and known to is_project_tool. The
        // expectation asks that function instead of adding a column to the table, so the hint and
        // the function have to agree for each name.
        EXPECT_EQ(hints.at("destructiveHint"), !g.read_only && mcp::project_tools::is_project_tool(g.name)) << g.name;
        EXPECT_EQ(hints.at("openWorldHint"), false) << g.name;
    }
    EXPECT_EQ(mcp::tools::tool("sample_tool", "", Json::object()).at("title"), "Sample Tool");
}

TEST(Catalog, every_object_lists_its_keys_in_byte_order) {
    // Both catalogs report into one vector, so a path in a failure does not say which of the two
    // it came from; the second contains the built-in tools only.
    std::vector<std::string> unsorted;
    collect_unsorted(catalog(), "", unsorted);
    collect_unsorted(catalog_unlimited(), "", unsorted);
    EXPECT_EQ(unsorted, std::vector<std::string>{});
    // Written as it is held, the catalog reads the same as its sorted form.
    EXPECT_EQ(core::to_compact_json(catalog()), core::to_sorted_json(catalog()));
    std::vector<std::string> keys;
    // Pins the exact member set of an entry as well as its order: a sixth member would fail here
    // even if it were sorted correctly.
    for (const auto& [key, value] : catalog().front().items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"annotations", "description", "inputSchema", "name", "title"}));
}

// Runs over the built-in tools only; generated schemas are passed on as they come and need not
// follow these rules.
TEST(Catalog, built_in_schemas_are_closed_objects_without_defaults) {
    for (const Json& tool : catalog_unlimited()) {
        const std::string name = tool.at("name");
        const Json& schema = tool.at("inputSchema");
        EXPECT_EQ(schema.at("type"), "object") << name;
        EXPECT_EQ(schema.at("additionalProperties"), false) << name;
        EXPECT_TRUE(schema.at("properties").is_object()) << name;
        // "required" is there only when something is required.
        if (schema.contains("required")) {
            // An empty "required" array fails: when nothing is required the member has to be left
            // out altogether.
            EXPECT_FALSE(schema.at("required").empty()) << name;
        }
        // A fresh vector for each tool, so a failure shows the paths of that tool alone, next to
        // its name.
        std::vector<std::string> defaults;
        collect_key(schema, "default", "", defaults);
        EXPECT_EQ(defaults, std::vector<std::string>{}) << name;
        // chart_ref, where a tool has it, is a required string.
        if (schema.at("properties").contains("chart_ref")) {
            EXPECT_EQ(schema.at("properties").at("chart_ref").at("type"), "string") << name;
            // A tool that has chart_ref but no "required" member makes at() throw, which fails the
            // test as it should.
            const Json& required = schema.at("required");
            EXPECT_NE(std::find(required.begin(), required.end(), "chart_ref"), required.end()) << name;
        }
    }
}

// Equality here is by content, not by address: two calls must agree in each value, so nothing in
// the result may vary from call to call.
TEST(Catalog, two_builds_are_equal) { EXPECT_EQ(catalog_unlimited(), catalog_unlimited()); }

TEST(Catalog, writes_the_chart_settings_limits_and_leaves_none_unresolved) {
    // Starts with a dummy entry to prove that assemble_catalog empties the vector it is given. If
    // it only appended, "not cleared" would still be there and the comparison with an empty vector
    // would fail.
    std::vector<std::string> unresolved{"not cleared"};
    // Only the list of unresolved limits matters here, so the assembled catalog is dropped. The
    // checks below read the shared catalog through entry() instead.
    mcp::tools::assemble_catalog(catalog_unlimited(), mcp::project_tools::generated(), &unresolved);
    EXPECT_EQ(unresolved, std::vector<std::string>{});

    // Pointers start at the tool's inputSchema. A row that names a whole property compares all of
    // it, so an extra or missing limit fails; a row ending in a keyword or in enum/0 checks that
    // one value and leaves its neighbours free. The footnote fontSize row expects a bare number
    // type, while title and subtitle are held to 8 to 48.
    const struct {
        const char* tool;
        const char* pointer;
        const char* value;
    } cases[] = {
        {"apply_house_style", "/properties/fontFamily", R"({"maxLength":80,"type":"string"})"},
        {"apply_house_style", "/properties/title/properties/fontSize", R"({"maximum":48,"minimum":8,"type":"number"})"},
        {"apply_house_style", "/properties/subtitle/properties/fontSize",
         R"({"maximum":48,"minimum":8,"type":"number"})"},
        {"apply_house_style", "/properties/title/properties/fontColor", R"({"maxLength":7,"type":"string"})"},
        {"apply_house_style", "/properties/subtitle/properties/fontColor", R"({"maxLength":7,"type":"string"})"},
        {"apply_house_style", "/properties/title/properties/visible", R"({"type":"boolean"})"},
        {"apply_house_style", "/properties/footnote/properties/fontSize", R"({"type":"number"})"},
        {"apply_house_style", "/properties/palette",
         R"({"items":{"pattern":"^#?[0-9a-fA-F]{6}$","type":"string"},"maxItems":12,"minItems":1,"type":"array"})"},
        {"set_chart_furniture", "/properties/legendPosition/enum",
         R"(["topLeft","topCenter","topRight","bottomLeft","bottomCenter","bottomRight","leftTop","leftCenter",
             "leftBottom","rightTop","rightCenter","rightBottom","free","bottom","left","right","top"])"},
        {"set_chart_furniture", "/properties/legend", R"({"type":"boolean"})"},
        {"set_chart_furniture", "/properties/sizeKey/properties/position/enum/0", R"("top")"},
        {"format_numbers", "/properties/format/maxLength", "29"},
        {"format_numbers", "/properties/prefix", R"({"maxLength":8,"type":"string"})"},
        {"format_numbers", "/properties/postfix", R"({"maxLength":8,"type":"string"})"},
        {"format_numbers", "/properties/decimals", R"({"maximum":10,"minimum":0,"type":"integer"})"},
        {"configure_axes", "/properties/axes/items/properties/gridlineStyle/maxLength", "16"},
        {"configure_axes", "/properties/axes/items/properties/tickMarks", R"({"type":"boolean"})"},
        {"set_layout", "/properties/aspectPreset/enum", R"(["16:9","4:3","square","slide","wide"])"},
        {"set_layout", "/properties/backgroundColor",
         R"({"pattern":"^(transparent|#?[0-9a-fA-F]{6})$","type":"string"})"},
        {"set_layout", "/properties/legendArea/enum/0", R"("top")"},
    };
    for (const auto& c : cases) {
        const Json::json_pointer pointer(c.pointer);
        const Json& schema = entry(c.tool).at("inputSchema");
        // Checked before at(), which would throw without saying which pointer was missing. Being
        // fatal, it also ends the test, so later rows and the checks after the loop do not run.
        ASSERT_TRUE(schema.contains(pointer)) << c.tool << c.pointer;
        EXPECT_EQ(schema.at(pointer), Json::parse(c.value)) << c.tool << c.pointer;
    }
    // The top-level shortcut and the copies in the creation tools' sections
    // carry no limit: the registry binds only the styling tools' entries.
    EXPECT_FALSE(
        entry("configure_axes").at("inputSchema").at("/properties/gridlineStyle"_json_pointer).contains("maxLength"));
    // Each tool's schema is searched at any depth for the three keywords, all into one vector, and
    // a reported path is the object carrying the limit. Numeric bounds such as minimum and maximum
    // are not looked for.
    for (const char* tool : {"create_chart", "create_and_export_chart_png", "style_series", "update_presentation"}) {
        std::vector<std::string> limits;
        for (const char* key : {"maxLength", "pattern", "maxItems"})
            collect_key(entry(tool).at("inputSchema"), key, "", limits);
        EXPECT_EQ(limits, std::vector<std::string>{}) << tool;
    }
}

TEST(Catalog, schema_for_finds_a_schema_by_exact_name_without_copying_it) {
    // Held by reference so that the next check can compare addresses. schema_for must return a
    // pointer into the shared catalog itself; an equal copy would fail. Such pointers are valid
    // only as long as the catalog is neither rebuilt nor changed.
    const Json& catalog_entry = entry("create_chart");
    EXPECT_EQ(mcp::tools::schema_for("create_chart"), &catalog_entry.at("inputSchema"));
    EXPECT_EQ(mcp::tools::schema_for("create_chart"), mcp::tools::schema_for("create_chart"));
    // Tools the production channel hides still have their schema.
    for (const char* hidden : {"place_chart", "explain_label_placement", "list_open_presentations"}) {
        // Fatal because the next line dereferences the result.
        ASSERT_NE(mcp::tools::schema_for(hidden), nullptr) << hidden;
        EXPECT_EQ(*mcp::tools::schema_for(hidden), entry(hidden).at("inputSchema"));
    }
    // Names match byte for byte: an empty name, different case, a trailing space and an unknown
    // tool all give a null pointer, so callers must test the result before using it.
    for (const char* missing : {"", "List_Charts", "list_charts ", "no_such_tool"}) {
        EXPECT_EQ(mcp::tools::schema_for(missing), nullptr) << missing;
    }
    // Generated tools must be found by the same lookup; with an empty set this loop does nothing.
    for (const std::string& name : generated_names_in_set()) EXPECT_NE(mcp::tools::schema_for(name), nullptr) << name;
}

TEST(Catalog, is_built_once_for_threads_that_ask_together) {
    // Given its full size before the threads start. Each thread writes only its own element and
    // the vector never grows, so no lock is needed.
    std::vector<const Json*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop goes on changing i while the thread
        // runs; seen is captured by reference because it outlives the threads, which are joined
        // below.
        threads.emplace_back([&seen, i] { seen[i] = mcp::tools::schema_for("set_layout"); });
    }
    // Joining makes the writes visible to this thread before they are read, and a std::thread
    // destroyed while still joinable would end the program.
    for (auto& thread : threads) thread.join();
    // Equal addresses, not just equal schemas, show that all eight threads were given the same
    // catalog.
    for (const Json* schema : seen) EXPECT_EQ(schema, &entry("set_layout").at("inputSchema"));
}

TEST(Catalog, file_tools_share_the_project_tools_project_argument) {
    const Json project = mcp::tools::project_property();
    const Json* tools = core::json_member(&mcp::project_tools::generated(), "tools");
    // With generated tools at hand, the shared argument has to equal the one in the first element
    // of "tools", so that tool must have a project property or at() throws. Without them a plain
    // non-empty string is expected.
    if (tools && tools->is_array() && !tools->empty()) {
        EXPECT_EQ(project, tools->front().at("/inputSchema/properties/project"_json_pointer));
    } else {
        EXPECT_EQ(project, Json::parse(R"({"minLength":1,"type":"string"})"));
    }
    // These six built-in tools carry the same argument as the project tools, so changing
    // project_property changes all of them together.
    for (const char* tool : {"open_file", "create_file", "file_tools", "file_call", "save_file", "close_file"}) {
        EXPECT_EQ(entry(tool).at("/inputSchema/properties/project"_json_pointer), project) << tool;
    }
}

TEST(Catalog, file_call_names_the_editor_tools_per_file_kind) {
    const Json* editor_tools = core::json_member(&mcp::project_tools::generated(), "editor_tools");
    // The expected text depends on whether the set has a non-empty "editor_tools" object. The
    // Google Slides part ends both versions, so it does not hang on that object; the deck,
    // document and workbook parts do. The longer text is written out in full here, so a change to
    // the generated editor tools has to be repeated in it.
    const std::string expected =
        editor_tools && editor_tools->is_object() && !editor_tools->empty()
            ? "Tool name, as the open_file result lists it for this file's kind. a deck: inspect_presentation, "
              "inspect_slide, list_commands, run_command, batch, set_text, add_slide, go_to_slide, render_slide, "
              "list_charts, get_chart, insert_chart, update_chart; a document: read_document, read_paragraph, find, "
              "render_page, edit_document, replace_all, insert_table, edit_table, insert_chart, comment, "
              "track_changes, list_commands, run_command, batch; a workbook: inspect_workbook, read_range, get_cell, "
              "write_range, set_cell, format_range, evaluate_formula, select, list_commands, run_command, batch; a "
              "Google Slides deck: read_slides, render_slide, edit_slides."
            : "Tool name, as the open_file result lists it for this file's kind. a Google Slides deck: read_slides, "
              "render_slide, edit_slides.";
    EXPECT_EQ(entry("file_call").at("/inputSchema/properties/tool/description"_json_pointer), expected);
}

TEST(Catalog, descriptions_keep_their_rules_word_for_word) {
    // Fragments that must appear in the description exactly, punctuation included. Text around
    // them may change freely, except that nothing may come before a fragment with the FEEDBACK
    // LOOP label.
    const struct {
        const char* tool;
        const char* sentence;
    } cases[] = {
        {"check_chart", "FEEDBACK LOOP (start here):"},
        {"get_chart_state", "FEEDBACK LOOP (cheapest, no pixels):"},
        {"get_chart_layout", "FEEDBACK LOOP (full geometry, no vision):"},
        {"explain_label_placement", "DEBUG / FEEDBACK LOOP (solver internals, no pixels):"},
        {"render_chart_preview", "FEEDBACK LOOP (visual truth, MOST EXPENSIVE tool — "},
        {"save_chart", "Uses file_path if given, else ~/.plotwright/exports/."},
        {"close_file", "Save and close a file's tab in Hub when you are done with it."},
        {"get_recipe", "Full catalogue: plotwright://guide/recipes."},
        {"manage_text_boxes", "Position with leftXPercentage/topYPercentage (0–1)."},
        {"inspect_presentation",
         "kind (placeholder | text_box | shape | picture | plotwright_chart | table | group | …)"},
        {"create_presentation",
         "Templates are saved by the user in Hub → Templates; a template name belongs to one kind."},
        {"open_file", "opens the workspace's \"MCP tool calls\" conversation with the file as a tab."},
    };
    for (const auto& c : cases) {
        const std::string description = entry(c.tool).at("description");
        const std::string_view sentence = c.sentence;
        EXPECT_NE(description.find(sentence), std::string::npos) << c.tool << ": " << sentence;
        // Looks for the label in the expected fragment, not in the description, so the table
        // decides which rows are strict. The search is for a substring, so "DEBUG / FEEDBACK LOOP"
        // counts as well.
        const bool starts_with_label = sentence.find("FEEDBACK LOOP") != std::string_view::npos;
        if (starts_with_label) {
            EXPECT_TRUE(description.starts_with(sentence)) << c.tool;
        }
    }
    // One paragraph each, except create_presentation's five; no brand name
    // but the product's own.
    for (const Json& tool : catalog_unlimited()) {
        const std::string description = tool.at("description");
        const auto breaks = std::count(description.begin(), description.end(), '\n');
        // Paragraphs are separated by a blank line, which is two newlines: five paragraphs have
        // four gaps, 4 * 2 = 8. Other descriptions may not contain a single line break.
        EXPECT_EQ(breaks, tool.at("name") == "create_presentation" ? 8 : 0) << tool.at("name");
        EXPECT_EQ(description.find("Quenda"), std::string::npos) << tool.at("name");
    }
    // The styling tools' descriptions quote nothing, so they read the same
    // wherever an agent's client embeds them.
    for (std::string_view tool : mcp::tools::kBatchableOps) {
        // edit_chart is exempt, so its description may contain double quotes.
        if (tool == "edit_chart") continue;
        const std::string description = entry(tool).at("description");
        // A double quote inside a JSON string has to be written with a backslash, so a description
        // without one needs no such escape when it is embedded.
        EXPECT_EQ(description.find('"'), std::string::npos) << tool;
    }
}

}  // namespace
