/*
 * Checks the argument validator from whole calls down to its parts. Most tests are tables: a row
 * holds JSON text, which is parsed and judged against a schema, and the exact message expected, or
 * nullopt when the call should pass. The whole-call messages contain the suggestions, hints and
 * type wording that later tests check on their own, so a change in one part usually shows in
 * several tables. The schemas at the top are shared constants that the rows point to. The last
 * test runs Python as a child process and compares its edit distances with ours through files in a
 * temporary folder.
 */
#include "mcp/arg_schema.h"

#include "core/json.h"
#include "support/child_process.h"
#include "support/env.h"
#include "support/json_text.h"
#include "support/peers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace arg_schema = mcp::arg_schema;
using core::Json;
using hubtest::json_text;

// A tool schema in the catalog's shape: object, properties, required and no
// unknown arguments.
Json tool_schema(std::string_view properties, std::string_view required = "[]") {
    // Both parts are spliced in as raw text, so they must be valid JSON themselves: an object for
    // the properties and an array for the required names. The copies to std::string are there
    // because a string_view cannot be joined to a string with +.
    return json_text(R"({"type": "object", "additionalProperties": false, "properties": )" + std::string(properties) +
                     R"(, "required": )" + std::string(required) + "}");
}

// The smallest schema with a required name. The tables keep pointers to this and the constants
// below, which works because they live as long as the program.
const Json kCheckChart = tool_schema(R"({"chart_ref": {"type": "string"}})", R"(["chart_ref"])");

// A cut-down create_chart: enough of its shape for the messages below.
const Json kCreateChart = tool_schema(R"({
    "type": {"type": "string", "enum": ["clusteredBar", "stackedBar", "stackedBar100", "line", "pie"]},
    "title": {"type": "string"},
    "series": {"type": "array", "items": {"type": "object", "additionalProperties": false,
               "required": ["name", "values"],
               "properties": {"name": {"type": "string"}, "values": {"type": "array", "items": {"type": "number"}},
                              "color": {"type": "string"}}}},
    "furniture": {"type": "object", "additionalProperties": false,
                  "properties": {"title": {"type": "boolean"}, "legend": {"type": "boolean"}}},
    "style_series": {"type": "array", "minItems": 1, "items": {"type": "object", "additionalProperties": true}},
    "annotations": {"type": "array", "minItems": 2, "items": {"type": "object"}},
    "aspect_ratio": {"type": ["string", "number"]},
    "scale_factor": {"type": "integer", "minimum": 1, "maximum": 8},
    "opacity": {"type": "number", "minimum": 0, "maximum": 2.5},
    "chart_data": {"type": "object", "additionalProperties": true}
})");

// Has no "labels" but a name that contains it, so that one call brings up both a suggestion and a
// hint. The hint depends on the tool's name and not on the schema, which is why the row using this
// one still says create_chart.
const Json kLabelledChart = tool_schema(R"({"title": {"type": "string"}, "labelsStyle": {"type": "object"}})");

// Leaves out "title" on purpose, so that a call passing it is an unknown argument and gets the
// pointer to edit_chart.
const Json kSetChartFurniture = tool_schema(R"({"chart_ref": {"type": "string"}, "dataLabels": {"type": "boolean"},
    "legendPosition": {"type": "string", "enum": ["top", "bottom"]}})",
                                            R"(["chart_ref"])");

// One call and its verdict. The schema is only pointed to, and the arguments stay as text until
// the loop parses them, so a row can also hold null, a string or a list in place of an object.
struct MessageCase {
    const char* what;
    const Json* schema;
    const char* tool;
    const char* arguments;
    // Nullopt means that the call must pass without any message.
    std::optional<std::string> message;
};

TEST(ArgSchema, reports_the_first_problem_with_its_message) {
    // Only the first problem is reported, so the rows also fix the order of the checks: the kind
    // of the arguments, unknown names, missing names, then the values. For "clusteredColumn"
    // closeness alone is not enough: its 15 characters allow a distance of 5, and turning "column"
    // into "bar" takes 6, so the suggestion needs column to be read as bar. "Ba" is contained in
    // three entries but gets only the longest, stackedBar100, where "bar" with its three letters
    // gets all of them.
    const MessageCase cases[] = {
        {"null arguments are an empty object", &kCheckChart, "check_chart", "null",
         "[check_chart] missing required argument \"chart_ref\". Required: chart_ref."},
        {"a null argument counts as missing", &kCheckChart, "check_chart", R"({"chart_ref": null})",
         "[check_chart] missing required argument \"chart_ref\". Required: chart_ref."},
        {"an unknown argument comes before the missing one", &kCheckChart, "check_chart", R"({"chartRef": "c1"})",
         "[check_chart] unknown argument \"chartRef\". Did you mean \"chart_ref\"? Accepted arguments: chart_ref."},
        {"arguments that are not an object", &kCheckChart, "check_chart", R"(["chart_ref"])",
         "[check_chart] arguments must be a JSON object, received an array."},
        {"a string as arguments", &kCheckChart, "check_chart", R"("c1")",
         "[check_chart] arguments must be a JSON object, received a string."},
        {"a fitting call", &kCheckChart, "check_chart", R"({"chart_ref": ""})", std::nullopt},
        {"the legend belongs in furniture", &kCreateChart, "create_chart", R"({"legend": true})",
         "[create_chart] unknown argument \"legend\". The legend goes in furniture: { legend: true, legendPosition }. "
         "Accepted arguments: annotations, aspect_ratio, chart_data, furniture, opacity, scale_factor, series, "
         "style_series, title, type."},
        {"a suggestion comes before the hint", &kLabelledChart, "create_chart", R"({"labels": true})",
         "[create_chart] unknown argument \"labels\". Did you mean \"labelsStyle\"? Data labels go in furniture: "
         "{ dataLabels: true, dataLabelParts: [\"absolute\"|\"percentage\"] }. On a pie or donut they are drawn "
         "inside the slices; setup: { pie: { labelPosition: \"inside\" } } also hides the names around it. "
         "Accepted arguments: labelsStyle, title."},
        {"several entries contain the value", &kCreateChart, "create_chart", R"({"type": "bar"})",
         "[create_chart] argument \"type\" has unsupported value \"bar\". Did you mean one of \"clusteredBar\", "
         "\"stackedBar\", \"stackedBar100\"? Accepted: clusteredBar, stackedBar, stackedBar100, line, pie."},
        {"a column is a bar", &kCreateChart, "create_chart", R"({"type": "clusteredColumn"})",
         "[create_chart] argument \"type\" has unsupported value \"clusteredColumn\". Did you mean \"clusteredBar\"? "
         "Accepted: clusteredBar, stackedBar, stackedBar100, line, pie."},
        {"two letters get one suggestion at most", &kCreateChart, "create_chart", R"({"type": "Ba"})",
         "[create_chart] argument \"type\" has unsupported value \"Ba\". Did you mean \"stackedBar100\"? "
         "Accepted: clusteredBar, stackedBar, stackedBar100, line, pie."},
        {"a value near no entry", &kCreateChart, "create_chart", R"({"type": "histogram"})",
         "[create_chart] argument \"type\" has unsupported value \"histogram\". "
         "Accepted: clusteredBar, stackedBar, stackedBar100, line, pie."},
        {"a type list none of whose names fits", &kCreateChart, "create_chart",
         R"({"type": "line", "title": "T", "scale_factor": 2, "aspect_ratio": {"b": 1, "a": [true]}})",
         "[create_chart] argument \"aspect_ratio\" must be one of string | number, received an object."},
        {"an integer written with a fraction of zero", &kCreateChart, "create_chart", R"({"scale_factor": 3.0})",
         std::nullopt},
        {"an integer with a fraction", &kCreateChart, "create_chart", R"({"scale_factor": 3.5})",
         "[create_chart] argument \"scale_factor\" must be an integer, received a number."},
        {"below the minimum", &kCreateChart, "create_chart", R"({"scale_factor": 0})",
         "[create_chart] argument \"scale_factor\" must be >= 1, received 0."},
        {"above the maximum", &kCreateChart, "create_chart", R"({"scale_factor": 9})",
         "[create_chart] argument \"scale_factor\" must be <= 8, received 9."},
        {"bounds and values in their shortest form", &kCreateChart, "create_chart", R"({"opacity": 2.75})",
         "[create_chart] argument \"opacity\" must be <= 2.5, received 2.75."},
        {"a negative value under a zero minimum", &kCreateChart, "create_chart", R"({"opacity": -1})",
         "[create_chart] argument \"opacity\" must be >= 0, received -1."},
        {"a large value without an exponent", &kCreateChart, "create_chart", R"({"opacity": 1e21})",
         "[create_chart] argument \"opacity\" must be <= 2.5, received 1000000000000000000000."},
        {"one entry needed", &kCreateChart, "create_chart", R"({"style_series": []})",
         "[create_chart] argument \"style_series\" needs at least 1 entry, received 0."},
        {"two entries needed", &kCreateChart, "create_chart", R"({"annotations": [{}]})",
         "[create_chart] argument \"annotations\" needs at least 2 entries, received 1."},
        {"list elements that must be objects", &kCreateChart, "create_chart", R"({"style_series": [{}, 4]})",
         "[create_chart] argument \"style_series[1]\" must be an object, received a number."},
        {"a nested unknown key", &kCreateChart, "create_chart", R"({"furniture": {"legnd": true}})",
         "[create_chart] unknown key \"furniture.legnd\". Did you mean \"legend\"? Accepted keys: legend, title."},
        {"an object given a string names its keys", &kCreateChart, "create_chart", R"({"furniture": "legend"})",
         "[create_chart] argument \"furniture\" must be an object, received a string. Expected keys: legend, title."},
        {"a nested type misfit gets no hint", &kCreateChart, "create_chart", R"({"furniture": {"title": "Sales"}})",
         "[create_chart] argument \"furniture.title\" must be a boolean, received a string."},
        {"a missing key of a list element", &kCreateChart, "create_chart",
         R"({"series": [{"name": "a", "values": [1]}, {"values": [2]}]})",
         "[create_chart] \"series[1]\" is missing required key \"name\"."},
        {"a misspelt key of a list element", &kCreateChart, "create_chart",
         R"({"series": [{"nmae": "a", "values": [1]}]})",
         "[create_chart] unknown key \"series[0].nmae\". Did you mean \"name\"? Accepted keys: color, name, values."},
        {"a number list with a text in it", &kCreateChart, "create_chart",
         R"({"series": [{"name": "a", "values": [1, "2"]}]})",
         "[create_chart] argument \"series[0].values[1]\" must be a number, received a string."},
        {"any object passes as chart data", &kCreateChart, "create_chart", R"({"chart_data": {"anything": [1]}})",
         std::nullopt},
        {"a data-label type misfit gets its hint", &kSetChartFurniture, "set_chart_furniture",
         R"({"chart_ref": "c", "dataLabels": "yes"})",
         "[set_chart_furniture] argument \"dataLabels\" must be a boolean, received a string. dataLabels is true or "
         "false; choose the content with dataLabelParts ([\"absolute\"], [\"percentage\"] or both). On a pie or "
         "donut the labels are drawn inside the slices."},
        {"the title belongs to edit_chart", &kSetChartFurniture, "set_chart_furniture",
         R"({"chart_ref": "c", "title": "Sales"})",
         "[set_chart_furniture] unknown argument \"title\". The title is set with edit_chart { title }. "
         "Accepted arguments: chart_ref, dataLabels, legendPosition."},
    };
    for (const auto& c : cases) {
        // Compares optionals, so an unexpected message and an absent one both fail. The other rows
        // still run after a failure, and `what` tells which row it was.
        EXPECT_EQ(arg_schema::validate(c.schema, c.tool, json_text(c.arguments)), c.message) << c.what;
    }
}

TEST(ArgSchema, walks_keys_in_byte_order_whatever_order_they_were_written_in) {
    Json schema = Json::object();
    schema["additionalProperties"] = false;
    schema["properties"] = Json::object();
    // Written in none of the orders that the messages use. By bytes the capital comes first, which
    // gives Beta, alpha, zeta in the list of accepted arguments.
    for (const char* name : {"zeta", "Beta", "alpha"}) schema["properties"][name] = {{"type", "integer"}};
    // Neither sorted nor in the order of the properties, so the message about a missing name can
    // only have taken its order from this list.
    schema["required"] = {"zeta", "alpha"};

    Json arguments = Json::object();
    // Both names are unknown and "zz" goes in first, yet "aa" has to be the one reported.
    arguments["zz"] = 1;
    arguments["aa"] = 1;
    EXPECT_EQ(arg_schema::validate(&schema, "t", arguments),
              "[t] unknown argument \"aa\". Accepted arguments: Beta, alpha, zeta.");
    // Bytes compare unsigned: "q" (71) comes before "é" (C3 A9).
    EXPECT_EQ(arg_schema::validate(&schema, "t", json_text(R"({"é": 1, "q": 1})")),
              "[t] unknown argument \"q\". Accepted arguments: Beta, alpha, zeta.");

    // Required names keep the list's order.
    EXPECT_EQ(arg_schema::validate(&schema, "t", Json::object()),
              "[t] missing required argument \"zeta\". Required: zeta, alpha.");

    // Both values have the wrong type. "alpha" is reported although "zeta" was added first and
    // also leads the required list: values are checked in byte order, unlike missing names.
    Json values = Json::object();
    values["zeta"] = "z";
    values["alpha"] = "a";
    EXPECT_EQ(arg_schema::validate(&schema, "t", values), "[t] argument \"alpha\" must be an integer, received a string.");
}

TEST(ArgSchema, fixing_one_problem_reveals_the_next) {
    // The limit has a lower bound so that its value can be wrong while the names are still being
    // put right.
    const Json schema = tool_schema(R"({"chart_ref": {"type": "string"}, "limit": {"type": "integer", "minimum": 1}})",
                                    R"(["chart_ref"])");
    // Each row mends what the row before it was told. The limit is 0 in all four, but its bound is
    // mentioned only in the last, once no name is unknown or missing.
    const char* steps[][2] = {
        {R"({"limt": 0, "limit": 0})", "[list] unknown argument \"limt\". Did you mean \"limit\"? Accepted arguments: chart_ref, limit."},
        {R"({"limit": 0, "chartref": "c"})", "[list] unknown argument \"chartref\". Did you mean \"chart_ref\"? Accepted arguments: chart_ref, limit."},
        {R"({"limit": 0})", "[list] missing required argument \"chart_ref\". Required: chart_ref."},
        {R"({"limit": 0, "chart_ref": "c"})", "[list] argument \"limit\" must be >= 1, received 0."},
    };
    for (const auto& [arguments, message] : steps) {
        EXPECT_EQ(arg_schema::validate(&schema, "list", json_text(arguments)), message) << arguments;
    }
    // With the limit raised to 1, exactly its minimum, nothing is left to report.
    EXPECT_EQ(arg_schema::validate(&schema, "list", json_text(R"({"limit": 1, "chart_ref": "c"})")), std::nullopt);
}

TEST(ArgSchema, names_a_near_miss_beside_a_missing_required_name) {
    // Without additionalProperties false the unknown name passes, so the hint
    // comes with the missing argument instead.
    const Json open = json_text(R"({"type": "object", "properties": {"chart_ref": {"type": "string"}},
                                   "required": ["chart_ref"]})");
    // The outer object refuses unknown names but "pie" does not, so the misspelt key inside it
    // gets through and shows up only beside the missing one.
    const Json nested = tool_schema(
        R"({"pie": {"type": "object", "required": ["labelPosition"], "properties": {"labelPosition": {"type": "string"}}}})");
    struct Case { const Json* schema; const char* arguments; const char* message; };
    // "chart_reference" folds to "chartreference", which contains "chartref", and "chart_rf" folds
    // to one edit away from it. "limit" resembles neither, so its row has no hint. The message for
    // a nested key ends without the list of required names that the top level adds.
    const Case cases[] = {
        {&open, R"({"chart_reference": "c"})",
         "[t] missing required argument \"chart_ref\". Received \"chart_reference\", which is not a recognised "
         "argument. Required: chart_ref."},
        {&open, R"({"chart_rf": "c"})",
         "[t] missing required argument \"chart_ref\". Received \"chart_rf\", which is not a recognised argument. "
         "Required: chart_ref."},
        // A key that folds to the very name is not a near miss: it is null.
        {&open, R"({"chart_ref": null, "ChartRef": "c"})",
         "[t] missing required argument \"chart_ref\". Required: chart_ref."},
        {&open, R"({"limit": 3})", "[t] missing required argument \"chart_ref\". Required: chart_ref."},
        {&nested, R"({"pie": {"labelposition_x": "inside"}})",
         "[t] \"pie\" is missing required key \"labelPosition\". Received \"labelposition_x\", which is not a "
         "recognised argument."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(arg_schema::validate(c.schema, "t", json_text(c.arguments)), c.message) << c.arguments;
    }
}

TEST(ArgSchema, leaves_what_it_does_not_understand_to_the_tool) {
    // Everything here is either a keyword the validator does not apply or one in a place where it
    // does not look: length and pattern limits, limits on the entries of a list, a list of types
    // for entries, an object without properties, a schema for additional properties, and an
    // unknown type name.
    const Json schema = tool_schema(R"({
        "name": {"type": "string", "maxLength": 3, "minLength": 2, "pattern": "^a+$"},
        "palette": {"type": "array", "maxItems": 1, "uniqueItems": true,
                    "items": {"type": "string", "enum": ["#000000"], "maxLength": 7}},
        "sizes": {"type": "array", "items": {"type": "number", "minimum": 0}},
        "refs": {"type": "array", "items": {"type": ["string", "integer"]}},
        "loose": {"type": "object", "required": ["a"], "additionalProperties": false},
        "extra": {"type": "object", "additionalProperties": {"type": "string"}, "properties": {}},
        "anything": {"type": "whatever"}
    })");
    // A full JSON Schema validator would refuse the first six. The palette alone breaks four
    // rules: two entries where one is allowed, a repeated entry, a value outside the enum, and --
    // no, its length is fine.
    const char* passing[] = {
        R"({"name": "bbbbbb"})",
        R"({"palette": ["red", "red"]})",
        R"({"sizes": [-5]})",
        R"({"refs": [true, 1.5]})",
        R"({"loose": {"b": 1}})",
        R"({"extra": {"b": 1}})",
        R"({"anything": [null]})",
    };
    for (const char* arguments : passing) {
        EXPECT_EQ(arg_schema::validate(&schema, "t", json_text(arguments)), std::nullopt) << arguments;
    }
    // Without a schema even the kind of the arguments goes unchecked, so a bare number passes.
    EXPECT_EQ(arg_schema::validate(nullptr, "t", json_text("42")), std::nullopt);
    // A schema that is not an object sets no rules for the names or values. It still counts as a
    // schema, though, so arguments that are not an object are refused, unlike with a null pointer.
    const Json not_an_object = json_text("[1]");
    EXPECT_EQ(arg_schema::validate(&not_an_object, "t", json_text(R"({"a": 1})")), std::nullopt);
    EXPECT_EQ(arg_schema::validate(&not_an_object, "t", json_text("7")),
              "[t] arguments must be a JSON object, received a number.");
    // Without additionalProperties false, unknown arguments pass.
    const Json open = json_text(R"({"type": "object", "properties": {"a": {"type": "string"}}})");
    EXPECT_EQ(arg_schema::validate(&open, "t", json_text(R"({"b": 1})")), std::nullopt);
}

TEST(ArgSchema, compares_enum_entries_as_json_values) {
    // Mixes a string, a number, an object and null, and has no "type", so the enum alone decides.
    const Json schema = json_text(R"({"enum": ["a", 1, {"x": 1, "y": [2]}, null]})");
    struct Case { const char* value; std::optional<std::string> message; };
    // 1.0 equals the entry 1, and the order of an object's keys does not matter. An object that
    // lacks a key of the entry is a different value. Refused values are quoted as compact JSON
    // with their keys sorted, and the accepted list names only the string entry, "a". "A" differs
    // from it in case, which is enough to be refused but also to be suggested.
    const Case cases[] = {
        {R"(1.0)", std::nullopt},
        {R"({"y": [2], "x": 1})", std::nullopt},
        {R"(null)", std::nullopt},
        {R"(2)", "[t] argument \"v\" has unsupported value 2. Accepted: a."},
        {R"({"y": [2]})", "[t] argument \"v\" has unsupported value {\"y\":[2]}. Accepted: a."},
        {R"({"z": "é", "b": true})", "[t] argument \"v\" has unsupported value {\"b\":true,\"z\":\"é\"}. Accepted: a."},
        {R"("A")", "[t] argument \"v\" has unsupported value \"A\". Did you mean \"a\"? Accepted: a."},
    };
    for (const auto& c : cases) {
        // Calls the check for a single value directly, so the schema needs no object around it;
        // "v" is just the name the message should use.
        EXPECT_EQ(arg_schema::check_value("t", "v", schema, json_text(c.value)), c.message) << c.value;
    }
}

TEST(ArgSchema, matches_type_names) {
    struct Case { const char* type; const char* value; bool matches; };
    // An integer is any number without a fraction, so 3.0 fits, and so does 1e300, far beyond 64
    // bits. A boolean is not a number. Names that are not known types match everything, and case
    // counts: "Integer" is such a name and lets 1.5 through.
    const Case cases[] = {
        {"string", R"("")", true},     {"string", "1", false},       {"number", "1", true},
        {"number", "1.5", true},       {"number", R"("1")", false},  {"integer", "-3", true},
        {"integer", "3.0", true},      {"integer", "3.5", false},    {"integer", "1e300", true},
        {"integer", "true", false},    {"boolean", "false", true},   {"boolean", "0", false},
        {"array", "[]", true},         {"array", "{}", false},       {"object", "{}", true},
        {"object", "null", false},     {"null", "null", true},       {"null", "0", false},
        {"date", "[1]", true},         {"", "null", true},           {"Integer", "1.5", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(arg_schema::matches_type_name(c.type, json_text(c.value)), c.matches) << c.type << " " << c.value;
    }
}

TEST(ArgSchema, words_the_expected_type) {
    struct Case { const char* type; const char* wording; };
    // The article follows the first letter, also for a name the validator does not know, such as
    // "date". A list keeps only its strings, so the 3 between "string" and "null" disappears. A
    // type that is neither a string nor a list falls back to "a valid value".
    const Case cases[] = {
        {R"("string")", "a string"},   {R"("number")", "a number"},       {R"("boolean")", "a boolean"},
        {R"("array")", "an array"},    {R"("object")", "an object"},      {R"("integer")", "an integer"},
        {R"("null")", "a null"},       {R"("date")", "a date"},           {R"(["string", "array"])", "one of string | array"},
        {R"(["string", 3, "null"])", "one of string | null"},          {"3", "a valid value"},
    };
    for (const auto& c : cases) {
        const Json type = json_text(c.type);
        EXPECT_EQ(arg_schema::expected_type(&type), c.wording) << c.type;
    }
    // A schema without a type arrives here as a null pointer and gets the same fallback.
    EXPECT_EQ(arg_schema::expected_type(nullptr), "a valid value");
}

TEST(ArgSchema, suggests_the_closest_name) {
    // An empty suggestion means that no candidate was close enough.
    struct Case { const char* name; std::vector<std::string> candidates; std::optional<std::string> suggestion; };
    // Case and punctuation are folded away first, so "chartRef" and "chart_ref" are the same text.
    // "titel" is two edits from "title". "legendpos" has nine characters and so allows a distance
    // of 3; "legend" is within that and "legendPosition" is 5 away, yet the longer one wins by
    // containment. Of two equally long matches the first is taken. The pair of nine-letter rows
    // marks the limit: three replaced letters are accepted and four are not.
    const Case cases[] = {
        {"chartRef", {"chart_ref", "limit"}, "chart_ref"},
        {"titel", {"subtitle", "title"}, "title"},
        // The longest containment match wins over a nearer short one.
        {"legendpos", {"legend", "legendPosition"}, "legendPosition"},
        {"legend", {"legend_x", "legend_y"}, "legend_x"},
        // Candidates shorter than three characters never match by containment.
        {"abcdef", {"ab"}, std::nullopt},
        {"abcdef", {"abcd"}, "abcd"},
        // Within a distance of 2, or a third of the name's length when larger.
        {"colr", {"color"}, "color"},
        {"x", {"yz"}, "yz"},
        {"abcdefghi", {"abcxyzghi"}, "abcxyzghi"},
        {"abcdefghi", {"abwxyzghi"}, std::nullopt},
        {"zzz", {}, std::nullopt},
        // Folding reads Unicode letters and digits and lower-cases them.
        {"ÉCHELLE", {"other", "échelle_max"}, "échelle_max"},
        {"Größe", {"groesse"}, std::nullopt},
        {"gröse", {"größe"}, "größe"},
        {"日本語-2", {"日本語2", "x"}, "日本語2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(arg_schema::closest(c.name, c.candidates), c.suggestion) << c.name;
    }
}

TEST(ArgSchema, long_caller_text_is_not_scored_and_is_quoted_cut_to_200_characters) {
    // Names of up to 64 characters are scored, longer ones never.
    const std::string name64 = "chart_ref" + std::string(55, 'x');
    // One character over the limit. It still contains "chart_ref", so only the length can keep it
    // from being suggested.
    const std::string name65 = name64 + "x";
    // The two checks differ only in length: in both the candidate is one character shorter than
    // the name, but 64 characters are still scored and 65 are not.
    EXPECT_EQ(arg_schema::closest(std::string(64, 'e'), {std::string(63, 'e')}), std::string(63, 'e'));
    EXPECT_EQ(arg_schema::closest(std::string(65, 'e'), {std::string(64, 'e')}), std::nullopt);

    // "é" is two bytes: the limits count characters.
    std::string accented200;
    // Gives 400 bytes for 200 characters, so a limit that counted bytes would cut this text in
    // half.
    for (int i = 0; i < 200; ++i) accented200 += "é";
    // The substr counts bytes: 200 of them are 100 more characters, which makes 300.
    const std::string accented300 = accented200 + accented200.substr(0, 200);
    const std::string cut = accented200 + "…";
    // The arguments are built as values here and not parsed from text, since their keys are put
    // together at run time.
    struct Case {
        const char* what;
        const Json* schema;
        const char* tool;
        Json arguments;
        std::string message;
    };
    // The rows cover each place where text from the caller is quoted: a name, a nested key, a
    // value and a number. For the enum value the opening quote takes one of the 200 places,
    // leaving 199 accented characters or 398 bytes, and the closing quote is cut off. Written in
    // full, 1e300 has 301 digits, of which the message keeps the first 200.
    const Case cases[] = {
        {"an unknown argument", &kCheckChart, "check_chart", Json{{"chart_ref", "c"}, {accented300, 1}},
         "[check_chart] unknown argument \"" + cut + "\". Accepted arguments: chart_ref."},
        {"200 characters are quoted whole", &kCheckChart, "check_chart", Json{{"chart_ref", "c"}, {accented200, 1}},
         "[check_chart] unknown argument \"" + accented200 + "\". Accepted arguments: chart_ref."},
        {"a long name holding a property's name", &kCheckChart, "check_chart", Json{{"chart_ref", "c"}, {name65, 1}},
         "[check_chart] unknown argument \"" + name65 + "\". Accepted arguments: chart_ref."},
        {"a 64-character one is still scored", &kCheckChart, "check_chart", Json{{"chart_ref", "c"}, {name64, 1}},
         "[check_chart] unknown argument \"" + name64 + "\". Did you mean \"chart_ref\"? Accepted arguments: chart_ref."},
        {"an unknown key", &kCreateChart, "create_chart", Json{{"furniture", Json{{accented300, true}}}},
         "[create_chart] unknown key \"furniture." + cut + "\". Accepted keys: legend, title."},
        // The value is quoted as JSON: its opening quote is one of the 200.
        {"an enum value", &kCreateChart, "create_chart", Json{{"type", accented300}},
         "[create_chart] argument \"type\" has unsupported value \"" + accented200.substr(0, 398) +
             "…. Accepted: clusteredBar, stackedBar, stackedBar100, line, pie."},
        {"a number past the maximum", &kCreateChart, "create_chart", Json{{"scale_factor", 1e300}},
         "[create_chart] argument \"scale_factor\" must be <= 8, received " + fmt::format("{:.0f}", 1e300).substr(0, 200) +
             "…."},
    };
    for (const Case& c : cases) EXPECT_EQ(arg_schema::validate(c.schema, c.tool, c.arguments), c.message) << c.what;

    // Nor is a near-miss beside a missing required name looked for in a long key.
    EXPECT_EQ(arg_schema::present_but_similar("chart_ref", Json{{name65, 1}}), "");
    // The text starts with a space because it is appended to a sentence that has already ended.
    EXPECT_EQ(arg_schema::present_but_similar("chart_ref", Json{{name64, 1}}),
              " Received \"" + name64 + "\", which is not a recognised argument.");
}

TEST(ArgSchema, lower_cases_each_character_fully) {
    // "İ" lower-cases to "i" and a combining dot, so "İstanbul" is one edit
    // away from "istanbul" instead of folding to the same text.
    const Json arguments = json_text(R"({"İstanbul": 1})");
    // The key keeps its original spelling in the message; the folded form is used for comparing
    // only.
    EXPECT_EQ(arg_schema::present_but_similar("istanbul", arguments),
              " Received \"İstanbul\", which is not a recognised argument.");
    // Here both sides fold to the same text, combining dot included, and a name equal after
    // folding is not a near miss.
    EXPECT_EQ(arg_schema::present_but_similar("İSTANBUL", arguments), "");
    // Arguments that are not an object have no keys to look through, so the answer is empty.
    EXPECT_EQ(arg_schema::present_but_similar("x", json_text("[1]")), "");
}

TEST(ArgSchema, redirects_arguments_that_belong_elsewhere) {
    struct Case { const char* tool; const char* argument; bool has_hint; };
    // The rows without a hint show how strict the lookup is: tool and argument must match exactly,
    // in case as well, a nested path does not count as its last part, and a tool whose name merely
    // resembles another gets nothing.
    const Case cases[] = {
        {"create_chart", "labels", true},        {"create_chart", "dataLabels", true},
        {"create_chart", "legend", true},        {"create_chart", "legendPosition", true},
        {"style_series", "showValue", true},     {"style_series", "showValues", true},
        {"style_series", "dataLabels", true},    {"setup_chart_type", "type", true},
        {"setup_chart_type", "series", true},    {"setup_chart_type", "categories", true},
        {"set_chart_furniture", "title", true},  {"set_chart_furniture", "dataLabels", true},
        {"Create_chart", "legend", false},       {"create_chart", "Legend", false},
        {"create_chart", "furniture.legend", false}, {"edit_chart", "legend", false},
        {"create_and_export_chart_png", "legend", false},
    };
    for (const auto& c : cases) {
        const std::string_view hint = arg_schema::redirect(c.tool, c.argument);
        EXPECT_EQ(!hint.empty(), c.has_hint) << c.tool << " " << c.argument;
        if (!hint.empty()) {
            // The hint is joined straight onto the end of a sentence, so it has to bring its own
            // space.
            EXPECT_EQ(hint.front(), ' ') << c.tool << " " << c.argument;
        }
    }
    EXPECT_EQ(arg_schema::redirect("create_chart", "legend"),
              " The legend goes in furniture: { legend: true, legendPosition }.");
    // Both names lead to the same place and must not drift apart in their wording.
    EXPECT_EQ(arg_schema::redirect("create_chart", "legend"), arg_schema::redirect("create_chart", "legendPosition"));
    EXPECT_EQ(arg_schema::redirect("style_series", "showValue"),
              " Data labels are set with set_chart_furniture { dataLabels: true, dataLabelParts }.");
    EXPECT_EQ(arg_schema::redirect("setup_chart_type", "categories"),
              " To change the chart type or its data use edit_chart { type, categories, series }.");
}

// Pairs on which our distance is compared with Python's Levenshtein module:
// ASCII, accents, combining marks, scripts beyond Latin and characters beyond
// the Basic Multilingual Plane (one character, four bytes, two UTF-16 units).
const std::vector<std::pair<std::string, std::string>> kDistancePairs = {
    {"", ""}, {"", "abc"}, {"abc", ""}, {"kitten", "sitting"}, {"flaw", "lawn"}, {"ab", "ba"},
    {"chart_ref", "chartRef"}, {"chartref", "chartRef"}, {"clusteredbar", "clusteredcolumn"},
    {"legendposition", "legendpos"}, {"stackedBar100", "stackedbar"}, {"a", "a"}, {"aaaa", "aa"},
    {"größe", "grösse"}, {"größe", "GRÖSSE"}, {"café", "cafe\u0301"}, {"naïve", "naive"},
    {"日本語", "日本"}, {"日本語", "中文"}, {"Ελληνικά", "ελληνικα"}, {"русский", "руский"},
    {"😀a", "a"}, {"😀😁", "😁😀"}, {"𝒳𝒴", "XY"}, {"i̇stanbul", "istanbul"}, {"עברית", "ערבית"},
    {"a\u00a0b", "a b"}, {"\t\n", "\n\t"}, {"x😀y", "xy😀"}, {"ﬁle", "file"},
    {"the quick brown fox jumps over the lazy dog", "the quack brown fix jumped over a lazy dog"},
};

TEST(ArgSchema, edit_distance_counts_characters) {
    struct Case { const char* a; const char* b; std::size_t distance; };
    // Swapping two neighbours counts as two edits, as in "ab" and "ba". "ß" against "ss" is one
    // replacement and one insertion. "😀" counts once although it takes four bytes.
    const Case cases[] = {
        {"kitten", "sitting", 3}, {"", "", 0}, {"abc", "", 3}, {"ab", "ba", 2},
        {"größe", "grösse", 2}, {"日本語", "日本", 1}, {"😀a", "a", 1}, {"😀😁", "😁😀", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(arg_schema::edit_distance(c.a, c.b), c.distance) << c.a << " " << c.b;
        // The distance must not depend on which text comes first, so each pair is also tried the
        // other way round.
        EXPECT_EQ(arg_schema::edit_distance(c.b, c.a), c.distance) << c.b << " " << c.a;
    }
}

TEST(ArgSchema, edit_distance_agrees_with_python_levenshtein) {
    const std::filesystem::path python = "/usr/bin/python3";
    HUB_NEED("/usr/bin/python3", "Levenshtein");
    hubtest::TempDir dir;
    std::string pairs;
    // A copy, because the pairs made below are added to it while the shared list stays constant.
    std::vector<std::pair<std::string, std::string>> table = kDistancePairs;
    // Every word against every other, for the cases nobody thought of.
    const std::vector<std::string> words = {"legend", "legnd", "titel", "title", "größe", "日本語", "😀", "ab", ""};
    // Nine words give 81 more pairs, among them each word with itself, both orders of each pair,
    // and the empty text.
    for (const auto& a : words) {
        for (const auto& b : words) table.emplace_back(a, b);
    }
    // One JSON array a line. A pair such as tab and newline stays on its line because JSON escapes
    // control characters inside strings, and the script relies on that when it reads line by line.
    for (const auto& [a, b] : table) pairs += core::to_compact_json(Json::array({a, b})) + "\n";
    hubtest::write_file(dir / "pairs.jsonl", pairs);
    // Prints one number for each line it reads, in the same order. The exit code 3 is kept for a
    // failed import, so that it can be told apart from other errors.
    hubtest::write_file(dir / "distance.py",
                        "import json, sys\n"
                        "try:\n"
                        "    import Levenshtein\n"
                        "except ImportError:\n"
                        "    sys.exit(3)\n"
                        "with open(sys.argv[1], encoding='utf-8') as pairs:\n"
                        "    for line in pairs:\n"
                        "        a, b = json.loads(line)\n"
                        "        print(Levenshtein.distance(a, b))\n");

    // Both streams go to files, so the answers can be read once the child has ended, with no pipe
    // to drain while it runs.
    hubtest::Child child({python.string(), (dir / "distance.py").string(), (dir / "pairs.jsonl").string()},
                         hubtest::ChildStreams{.out = dir / "out.txt", .err = dir / "err.txt"});
    ASSERT_TRUE(child.spawned());
    const auto exit_code = child.wait(std::chrono::seconds(30));
    ASSERT_TRUE(exit_code.has_value());
    // Checked before the general test for 0, so that a missing module is named as such and not
    // reported as a bare exit code.
    ASSERT_NE(*exit_code, 3) << "the Python module Levenshtein did not import";
    ASSERT_EQ(*exit_code, 0) << hubtest::read_file(dir / "err.txt");

    std::istringstream distances(hubtest::read_file(dir / "out.txt"));
    std::size_t expected = 0;
    for (const auto& [a, b] : table) {
        // Answers carry no label and are matched to pairs by position alone. When one is missing
        // the test stops, since the rest would have nothing to be compared with.
        ASSERT_TRUE(distances >> expected) << "Python gave fewer answers than pairs";
        EXPECT_EQ(arg_schema::edit_distance(a, b), expected) << a << " / " << b;
    }
    // One more read has to fail. An extra answer would mean that the two sides had fallen out of
    // step.
    EXPECT_FALSE(distances >> expected) << "Python gave more answers than pairs";
}

}  // namespace
