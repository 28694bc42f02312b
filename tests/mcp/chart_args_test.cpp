// The chart type in any letter case, chart documents given inline or as a
// file, and the recipe lines of a create answer.
#include "chart_png/png_builder.h"
#include "core/json.h"
#include "mcp/chart_tools.h"
#include "support/env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

using core::Json;
using mcp::tools::chart_data_arg;
using mcp::tools::normalize_chart_type_arg;
using mcp::tools::recipe_lines;

TEST(NormalizeChartType, matches_any_letter_case_and_surrounding_blanks) {
    // Each pair holds the arguments as given and as expected afterwards. A known type takes its
    // canonical spelling, so "STACKEDBAR100" becomes "stackedBar100", and the trimming covers the
    // Unicode blanks U+00A0 and U+2003 as well as ASCII ones. Whatever is not recognised comes
    // back unchanged: "Column" keeps its capital, and a numeric type, an absent type and arguments
    // that are no object pass through without an error.
    const std::pair<Json, Json> cases[] = {
        {Json{{"type", " Donut\t"}}, Json{{"type", "donut"}}},
        {Json{{"type", "STACKEDBAR100"}}, Json{{"type", "stackedBar100"}}},
        {Json{{"type", "clusteredBar"}}, Json{{"type", "clusteredBar"}}},
        {Json{{"type", "\u00a0barmekko\u2003"}}, Json{{"type", "barMekko"}}},
        // No aliases: a bare bar is no chart type and stays as written.
        {Json{{"type", "bar"}}, Json{{"type", "bar"}}},
        {Json{{"type", "Column"}}, Json{{"type", "Column"}}},
        {Json{{"type", 3}}, Json{{"type", 3}}},
        {Json{{"title", "no type"}}, Json{{"title", "no type"}}},
        {Json::array({"donut"}), Json::array({"donut"})},
    };
    for (const auto& [given, expected] : cases) {
        // The function edits its argument in place, so each case works on a copy and the failure
        // message can still print the original.
        Json arguments = given;
        normalize_chart_type_arg(arguments);
        EXPECT_EQ(arguments, expected) << given.dump();
    }
}

class ChartDataArg : public testing::Test {
protected:
    // Writes the bytes exactly as given and returns the full path. The path has to be absolute,
    // because chart_data_arg refuses relative ones.
    std::string path_of(const std::string& name, const std::string& bytes) {
        const auto path = dir.path() / name;
        hubtest::write_file(path, bytes);
        return path.string();
    }

    hubtest::TempDir dir;
};

TEST_F(ChartDataArg, takes_an_inline_document_and_ignores_a_null_one) {
    const Json document{{"chartType", "line"}, {"seriesData", Json::array()}};
    // The inline document wins and the path beside it is not read; a lookup of that file would
    // have ended in an error instead of a value.
    EXPECT_EQ(chart_data_arg(Json{{"chart_data", document}, {"chart_data_path", "/ignored.json"}}).value(), document);
    EXPECT_EQ(chart_data_arg(Json{{"chart_data", Json::object()}}).value(), Json::object());
    // Null counts as not given. The call succeeds and holds nullopt, which differs from a refusal:
    // the caller learns that no document was passed. A blank path, a path that is no string and
    // empty arguments end the same way.
    EXPECT_EQ(chart_data_arg(Json{{"chart_data", nullptr}}).value(), std::nullopt);
    EXPECT_EQ(chart_data_arg(Json{{"chart_data_path", "   "}}).value(), std::nullopt);
    EXPECT_EQ(chart_data_arg(Json{{"chart_data_path", 7}}).value(), std::nullopt);
    EXPECT_EQ(chart_data_arg(Json::object()).value(), std::nullopt);
    // A string that contains JSON is refused rather than parsed, so an inline document must arrive
    // as a real object. An empty array is refused too, while the empty object above is accepted.
    for (const Json& refused : {Json("{\"chartType\":\"line\"}"), Json::array(), Json(1)}) {
        EXPECT_EQ(chart_data_arg(Json{{"chart_data", refused}}).error(), "chart_data must be a chartData object.");
    }
}

TEST_F(ChartDataArg, reads_json_files_and_their_wrapper) {
    const Json document{{"chartType", "pie"}};
    const std::string bare = path_of("bare.json", document.dump());
    // An object with a chart_data member is unwrapped to that member, and siblings such as ok are
    // dropped.
    const std::string wrapped = path_of("wrapped.json", Json{{"chart_data", document}, {"ok", true}}.dump());
    EXPECT_EQ(chart_data_arg(Json{{"chart_data_path", bare}}).value(), document);
    EXPECT_EQ(chart_data_arg(Json{{"chart_data_path", " " + wrapped + "\n"}}).value(), document);

    // This parses as JSON but is no object, so it gets a different error from the broken text
    // below.
    const std::string list = path_of("list.json", "[1,2]");
    EXPECT_EQ(chart_data_arg(Json{{"chart_data_path", list}}).error(),
              "chart_data_path " + list + " does not hold a chartData object.");
    const std::string broken = path_of("broken.json", "{\"chartType\":");
    // Only the beginning is compared, since the rest of the message is the parser's own wording.
    EXPECT_TRUE(chart_data_arg(Json{{"chart_data_path", broken}}).error().starts_with(
        "chart_data_path " + broken + " is not valid JSON: "));
    // The byte 0xE9 would open a three-byte UTF-8 sequence, but a quote follows it, so the file is
    // not valid UTF-8. The expected text is the read error and not the JSON one, so the encoding
    // is judged first.
    const std::string latin1 = path_of("latin1.json", "{\"t\":\"\xe9\"}");
    EXPECT_EQ(chart_data_arg(Json{{"chart_data_path", latin1}}).error(),
              "could not read chart_data_path " + latin1 + ": the file is not UTF-8 text");
}

TEST_F(ChartDataArg, reads_the_chart_png_at_the_trimmed_path_in_any_letter_case) {
    const Json document{{"chartType", "donut"}, {"title", "Mix"}};
    const std::string png = path_of("chart.PNG", hubtest::chart_png(hubtest::v1_payload(document.dump())));
    EXPECT_EQ(chart_data_arg(Json{{"chart_data_path", "  " + png + " "}}).value(), document);

    const std::string plain = path_of("plain.png", hubtest::plain_png());
    EXPECT_EQ(chart_data_arg(Json{{"chart_data_path", plain}}).error(),
              "chart_data_path " + plain + " is a PNG without Quenda chart data.");
    // Not a picture at all: the picture reader's text, not a JSON error.
    const std::string text = path_of("text.png", "{\"chartType\":\"line\"}");
    // The content would be acceptable in a .json file, so it is the extension and not the bytes
    // that picks the reader.
    EXPECT_EQ(chart_data_arg(Json{{"chart_data_path", text}}).error(),
              "chart_data_path " + text + ": invalid png signature");
}

// Paths come from agents: only regular files of bounded size are read, and
// nothing that could hold the call (a FIFO without a writer) is waited on.
TEST_F(ChartDataArg, refuses_what_is_no_bounded_regular_file) {
    const auto fifo = dir.path() / "pipe.json";
    // Asserted, because without the FIFO the case below would meet a missing file and report a
    // different error.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // JSON and PNG paths word their errors differently, so each kind gets its own FIFO.
    const auto fifo_png = dir.path() / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo_png.c_str(), 0600), 0);
    const auto huge = dir.path() / "huge.json";
    {
        std::ofstream out(huge);
    }
    // The limit is 64 << 20 = 67108864 bytes, and this file is one byte longer, the smallest size
    // that must be refused. Setting the length avoids writing that much data, and the stream above
    // is already closed by its block.
    std::filesystem::resize_file(huge, (std::uint64_t{64} << 20) + 1);

    struct Case {
        std::string path;
        std::string error;
    };
    // The relative names are refused for their form, before it matters whether such a file exists.
    // /dev/zero would never reach an end if it were read.
    const Case cases[] = {
        {fifo.string(), "could not read chart_data_path " + fifo.string() + ": not a regular file"},
        {fifo_png.string(), "chart_data_path " + fifo_png.string() + ": failed to read png file: not a regular file"},
        {"/dev/zero", "could not read chart_data_path /dev/zero: not a regular file"},
        {dir.path().string(), "could not read chart_data_path " + dir.path().string() + ": not a regular file"},
        {huge.string(), "could not read chart_data_path " + huge.string() + ": larger than 67108864 bytes"},
        {"chart.json", "could not read chart_data_path chart.json: the path is not absolute"},
        {"chart.png", "chart_data_path chart.png: failed to read png file: the path is not absolute"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chart_data_arg(Json{{"chart_data_path", c.path}}).error(), c.error);
    }
    const auto missing = dir.path() / "missing.json";
    EXPECT_EQ(chart_data_arg(Json{{"chart_data_path", missing.string()}}).error(),
              "could not read chart_data_path " + missing.string() + ": No such file or directory");
}

TEST(RecipeLines, reads_the_recipe_details_of_a_create_answer) {
    // Values of the wrong type are left out one by one: the number 4 among the notes, the string
    // "true" for used_example, and notes that are a string instead of an array. The recipe name is
    // the exception. When it is no string, no line appears at all, even with used_example set to
    // true.
    const std::pair<Json, std::vector<std::string>> cases[] = {
        {Json{{"details", {{"recipe", "pl-bridge"}, {"used_example", true}, {"notes", Json::array({"Start at revenue", 4})}}}},
         {"recipe: pl-bridge", "recipe_data: worked example (pass categories and series to use your own)",
          "recipe_note: Start at revenue"}},
        {Json{{"details", {{"recipe", "pl-bridge"}, {"used_example", "true"}, {"notes", "one"}}}}, {"recipe: pl-bridge"}},
        {Json{{"details", {{"recipe", 5}, {"used_example", true}}}}, {}},
        {Json{{"details", nullptr}}, {}},
        {Json{{"ok", true}}, {}},
    };
    for (const auto& [answer, lines] : cases) EXPECT_EQ(recipe_lines(answer), lines) << answer.dump();
}

}  // namespace
