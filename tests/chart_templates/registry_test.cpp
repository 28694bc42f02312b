// The compiled-in chart-settings registry and the reader behind it.
#include "chart_templates/chart_templates.h"
#include "core/json.h"

#include <gtest/gtest.h>

#include <set>

namespace chart_templates {
// A const at namespace scope has internal linkage unless it is declared extern, so this
// declaration must match the definition in name, type and namespace or the test does not link.
extern const std::string_view kSettingsJson;
}

namespace {

using chart_templates::SettingType;

// The order is part of the contract: the document test below compares the parsed registry and the
// raw JSON with its own rows by index, so a setting moved in one place has to move in all of them.
TEST(Registry, holds_the_26_settings_in_document_order) {
    const auto& settings = chart_templates::registry();
    // This has to stop the test, because the loop below uses positions of the expected list as
    // indexes into the registry.
    ASSERT_EQ(settings.size(), 26u);
    const std::vector<std::string> expected{
        "font.family",      "title.size",         "title.color",          "title.visible",
        "subtitle.visible", "subtitle.size",      "subtitle.color",       "palette",
        "legend.visible",   "legend.position",    "dataLabels.visible",   "dataLabels.format",
        "totals.visible",   "totals.format",      "axis.format",          "gridlines.visible",
        "gridlines.style",  "axis.range.visible", "axis.range.tickMarks", "axis.domain.tickMarks",
        "number.prefix",    "number.postfix",     "number.decimals",      "number.format",
        "layout.aspect",    "chart.background"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(settings[i].id, expected[i]);
        EXPECT_TRUE(settings[i].templatable) << settings[i].id;
        EXPECT_FALSE(settings[i].label.empty()) << settings[i].id;
        // One place for each setting is also what makes the schema limit tests expect 26
        // unresolved places for a tool list that matches nothing.
        EXPECT_EQ(settings[i].mcp.size(), 1u) << settings[i].id;
    }
}

TEST(Registry, settings_carry_their_types_and_limits) {
    // An empty pair of braces in a row means no limit at all, and comparing optionals checks that
    // too. The minimum of 0 for number.decimals is therefore different from the missing minimum of
    // font.family.
    const struct {
        const char* id;
        SettingType type;
        std::optional<std::int64_t> min, max;
        // For title.color the 7 is a hash and six digits, which is why the sanitize tests see
        // "#1a2b3c99" cut to "#1a2b3c". For a text setting the length counts characters, for a
        // list the items limits count elements.
        std::optional<std::uint64_t> max_length, min_items, max_items;
        // Where this is true a text may be empty and is not trimmed either: a number.prefix of one
        // blank survives sanitizing, while a font.family of two blanks is dropped.
        bool allow_empty;
    } cases[] = {
        {"font.family", SettingType::string, {}, {}, 80, {}, {}, false},
        {"title.size", SettingType::integer, 8, 48, {}, {}, {}, false},
        {"title.color", SettingType::string, {}, {}, 7, {}, {}, false},
        {"palette", SettingType::color_list, {}, {}, {}, 1, 12, false},
        {"legend.visible", SettingType::boolean, {}, {}, {}, {}, {}, false},
        {"gridlines.style", SettingType::string, {}, {}, 16, {}, {}, false},
        {"number.prefix", SettingType::string, {}, {}, 8, {}, {}, true},
        {"number.decimals", SettingType::integer, 0, 10, {}, {}, {}, false},
        {"number.format", SettingType::string, {}, {}, 29, {}, {}, true},
        {"chart.background", SettingType::string, {}, {}, {}, {}, {}, false},
    };
    for (const auto& c : cases) {
        const auto* setting = chart_templates::find_setting(c.id);
        // The expectations below read through the pointer, so a missing id has to end the test
        // here.
        ASSERT_NE(setting, nullptr) << c.id;
        EXPECT_EQ(setting->type, c.type) << c.id;
        EXPECT_EQ(setting->min, c.min) << c.id;
        EXPECT_EQ(setting->max, c.max) << c.id;
        EXPECT_EQ(setting->max_length, c.max_length) << c.id;
        EXPECT_EQ(setting->min_items, c.min_items) << c.id;
        EXPECT_EQ(setting->max_items, c.max_items) << c.id;
        EXPECT_EQ(setting->allow_empty, c.allow_empty) << c.id;
    }
    // A colour is an ordinary string setting told apart by its format, not by a type of its own.
    // The format decides which limit is written to a tool schema: a pattern instead of a length.
    // The last row of the loop has already shown that this pointer is not null.
    EXPECT_EQ(chart_templates::find_setting("chart.background")->format, "color");
    const auto* position = chart_templates::find_setting("legend.position");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->type, SettingType::enumeration);
    EXPECT_EQ(position->options.size(), 13u);
    // Aliases are short names for options: a style that says "top" comes out as "topCenter". Each
    // target has to be an option, since the value is replaced by it.
    EXPECT_EQ(position->aliases,
              (std::map<std::string, std::string>{
                  {"bottom", "bottomCenter"}, {"left", "leftTop"}, {"right", "rightTop"}, {"top", "topCenter"}}));
    // The vectors are compared in order, and the order matters outside this test too: options are
    // written to a tool's enum in the order in which they are declared.
    EXPECT_EQ(chart_templates::find_setting("layout.aspect")->options,
              (std::vector<std::string>{"16:9", "4:3", "square", "slide", "wide"}));
}

TEST(Registry, finds_settings_by_exact_id_only) {
    // The lookup neither trims, folds case nor matches part of an id. The five keys are an empty
    // one, a wrong capital, a group prefix, a trailing blank and an index into a list setting.
    for (const char* missing : {"", "Title.size", "title", "title.size ", "palette.0"}) {
        EXPECT_EQ(chart_templates::find_setting(missing), nullptr) << missing;
    }
}

// A registry with a newer type must still load, so the type becomes unsupported instead of an
// error. Such a setting is not templatable, although it names a place for a tool, and the schema
// tests show that even a maxLength on it writes nothing.
TEST(Registry, a_later_version_s_unknown_type_is_kept_without_limits) {
    auto parsed = chart_templates::parse_registry(
        R"({"settings": [{"id": "a", "label": "A", "type": "gradient", "mcp": ["t:/x"]}]})");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->at(0).type, SettingType::unsupported);
    EXPECT_FALSE(parsed->at(0).templatable);
}

TEST(RegistryDeathTest, a_compiled_in_text_that_does_not_read_stops_the_program) {
    // In this style the child process runs the test binary again from its start instead of only
    // carrying on after a fork, which matters when the parent already has other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The entry has an id but no label and no type, so it cannot be read. The second argument is a
    // pattern searched for in what the child writes to stderr, and the child must also end with a
    // failure.
    EXPECT_DEATH(chart_templates::parse_compiled_registry(R"({"settings": [{"id": "a"}]})"), "settings.json is valid");
    // An empty list is valid and gives an empty registry, so the death above comes from the bad
    // entry and not from merely calling the function.
    EXPECT_EQ(chart_templates::parse_compiled_registry(R"({"settings": []})").size(), 0u);
}

// The reader reports problems as a failed result and does not throw, even for broken JSON. A fault
// inside an entry starts with its index, as in "settings[0]: min is above max" for a minimum of 5
// and a maximum of 1, while a fault of the whole document has no index.
TEST(Registry, a_malformed_document_is_refused_with_the_place_at_fault) {
    const struct {
        const char* text;
        // Only a fragment that must occur in the message, so text before or after it may change
        // without breaking the row.
        const char* error;
    } cases[] = {
        {"{", "invalid JSON"},
        {R"({"version": 2})", "missing field \"settings\""},
        {R"({"settings": [7]})", "settings[0]: expected an object, got a number"},
        {R"({"settings": [{"label": "A", "type": "string"}]})", "settings[0]: missing field \"id\""},
        {R"({"settings": [{"id": "a", "label": "A", "type": "integer", "min": 5, "max": 1}]})",
         "settings[0]: min is above max"},
        {R"({"settings": [{"id": "a", "label": "A", "type": "string", "maxLength": -1}]})",
         "settings[0]: field \"maxLength\" must be a whole number of at least 0"},
        {R"({"settings": [{"id": "a", "label": "A", "type": "enum", "options": ["x", 1]}]})",
         "settings[0]: field \"options\" must hold only texts"},
        {R"({"settings": [{"id": "a", "label": "A", "type": "enum", "aliases": {"y": 2}}]})",
         "settings[0]: alias \"y\" must name an option"},
    };
    for (const auto& c : cases) {
        auto parsed = chart_templates::parse_registry(c.text);
        // The error text exists only on a failed result, so a document that was read after all
        // must end the test before the next line asks for it.
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_NE(parsed.error().find(c.error), std::string::npos) << c.text << " gave " << parsed.error();
    }
}

// What the Hub does not interpret is still part of the document, for the
// front end and the service that read the same registry.
TEST(Registry, the_document_carries_labels_groups_versions_policies_and_bindings) {
    // Parsed as plain JSON and not through parse_registry, because groups, versions, policies and
    // bindings are checked here as they stand in the text.
    const core::Json document = core::Json::parse(chart_templates::kSettingsJson);
    EXPECT_EQ(document["version"], 2);
    EXPECT_EQ(document["surfaces"], core::Json::parse(R"({"ui": {"onViolation": "block"}, "mcp": {"onViolation":
        "adjust"}, "template": {"onViolation": "adjust"}, "load": {"onViolation": "repair"}})"));
    // Order counts in this comparison as well. The number.prefix, number.postfix and
    // number.decimals rows below refer to this list by its name and add a suffix instead of
    // repeating the five paths.
    EXPECT_EQ(document["bindingSets"]["numberFormats"],
              core::Json::parse(R"(["axes.*.labels.numberFormat", "annotations.dataLabels.numberFormat",
        "annotations.dataLabels.numberFormatAbsolute", "annotations.dataLabels.numberFormatPercentage",
        "annotations.totals.numberFormat"])"));
    const struct {
        const char* id;
        const char* label;
        const char* group;
        int since;
        // True stands for exactly ["pie", "donut"] in that order, false for a setting that
        // excludes no chart type.
        bool not_for_pies;
        const char* policy;    // "surface=policy,..."
        const char* bindings;  // "path:p[/shape];set:s/suffix;..."
    } cases[] = {
        {"font.family", "Font", "Typography", 1, false, "ui=orgList,mcp=any",
         "path:axes.*.labels.fontFamily;path:legend.text.fontFamily;path:annotations.dataLabels.fontFamily"},
        {"title.size", "Title size", "Typography", 2, false, "", "path:title.fontSize"},
        {"title.color", "Title color", "Typography", 2, false, "", "path:title.fontColor"},
        {"title.visible", "Title shown", "Typography", 2, false, "", "path:title.visible"},
        {"subtitle.visible", "Subtitle shown", "Typography", 2, false, "", "path:subtitle.visible"},
        {"subtitle.size", "Subtitle size", "Typography", 2, false, "", "path:subtitle.fontSize"},
        {"subtitle.color", "Subtitle color", "Typography", 2, false, "", "path:subtitle.fontColor"},
        {"palette", "Color palette", "Colors", 1, false, "ui=orgPalette,mcp=anyHex", "path:legend.colors.*/item"},
        {"legend.visible", "Legend shown", "Legend", 1, false, "", "path:legend.visible"},
        {"legend.position", "Legend position", "Legend", 1, false, "", "path:legend.position"},
        {"dataLabels.visible", "Data labels", "Labels", 1, false, "", "path:annotations.dataLabels.visible/list"},
        {"dataLabels.format", "Data label format", "Labels", 2, false, "", ""},
        {"totals.visible", "Total labels", "Labels", 2, false, "", "path:annotations.totals.visible"},
        {"totals.format", "Total label format", "Labels", 2, false, "", ""},
        {"axis.format", "Axis label format", "Labels", 2, true, "", ""},
        {"gridlines.visible", "Gridlines", "Axes", 1, true, "", "path:axes.*.gridlines.visible"},
        {"gridlines.style", "Gridline style", "Axes", 2, true, "", ""},
        {"axis.range.visible", "Range axis", "Axes", 2, true, "", "path:axes.*.visible"},
        {"axis.range.tickMarks", "Range axis tick marks", "Axes", 2, true, "", "path:axes.*.tickMarks.visible"},
        {"axis.domain.tickMarks", "Category axis tick marks", "Axes", 2, true, "", "path:axes.*.tickMarks.visible"},
        {"number.prefix", "Number prefix", "Numbers", 1, false, "", "set:numberFormats/customFormat.prefix"},
        {"number.postfix", "Number suffix", "Numbers", 1, false, "", "set:numberFormats/customFormat.postfix"},
        {"number.decimals", "Decimals", "Numbers", 1, false, "", "set:numberFormats/customFormat.decimalPlaces"},
        {"number.format", "Number format", "Numbers", 2, false, "", ""},
        {"layout.aspect", "Aspect ratio", "Layout", 1, false, "", ""},
        {"chart.background", "Background", "Layout", 2, false, "", "path:backgroundColor"},
    };
    const core::Json& settings = document["settings"];
    // Guards the loop, which uses one index for the rows, the document and the registry.
    ASSERT_EQ(settings.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const core::Json& setting = settings[i];
        EXPECT_EQ(setting["id"], c.id);
        // The id above comes from the document and the label from the parsed registry, both held
        // against the same row. This also proves that parsing keeps the document's order.
        EXPECT_EQ(chart_templates::registry()[i].label, c.label);
        EXPECT_EQ(setting["group"], c.group) << c.id;
        EXPECT_EQ(setting["since"], c.since) << c.id;
        // Two plain texts in braces become a JSON array. Braces make an object only when each
        // element is itself a pair that starts with a text.
        const core::Json excluded = c.not_for_pies ? core::Json{"pie", "donut"} : core::Json::array();
        EXPECT_EQ(setting.value("excludeChartTypes", core::Json::array()), excluded) << c.id;
        std::vector<std::string> policy;
        // Kept in a named variable because items() only refers to the object: a temporary would be
        // gone before the loop read it. A setting without a policy falls back to an empty object,
        // which joins to the empty text in its row.
        const core::Json policies = setting.value("surfacePolicy", core::Json::object());
        // Members come in document order, not sorted: the font.family row expects
        // "ui=orgList,mcp=any", with ui before mcp.
        for (const auto& [surface, value] : policies.items()) {
            policy.push_back(surface + "=" + value.get<std::string>());
        }
        EXPECT_EQ(fmt::format("{}", fmt::join(policy, ",")), c.policy) << c.id;
        std::vector<std::string> bindings;
        // Unlike the policy, the bindings are read without a fallback, so each setting must have
        // the member even when the list is empty, as for layout.aspect.
        for (const core::Json& binding : setting["bindings"]) {
            if (binding.contains("path")) {
                bindings.push_back("path:" + binding["path"].get<std::string>() +
                                   (binding.contains("shape") ? "/" + binding["shape"].get<std::string>() : ""));
            } else {
                // A binding without a path must have both a set and a suffix: "numberFormats" and
                // "customFormat.prefix" give "set:numberFormats/customFormat.prefix".
                bindings.push_back("set:" + binding["set"].get<std::string>() + "/" +
                                   binding["suffix"].get<std::string>());
            }
        }
        EXPECT_EQ(fmt::format("{}", fmt::join(bindings, ";")), c.bindings) << c.id;
    }
}

}  // namespace
