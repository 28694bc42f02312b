// The argument readers and reply texts the tool layer shares.
#include "mcp/tool_args.h"

#include "support/json_text.h"
#include "support/peers.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

namespace tools = mcp::tools;
using hubtest::json_text;

TEST(ToolArgs, require_ref_takes_any_string_and_nothing_else) {
    EXPECT_EQ(*tools::require_ref(json_text(R"({"chart_ref":" ce:x "})")), " ce:x ");
    EXPECT_EQ(*tools::require_ref(json_text(R"({"chart_ref":""})")), "");
    for (const char* arguments : {R"({"chart_ref":7})", R"({"chart_ref":null})", R"({})", R"(["chart_ref"])", "null"}) {
        const auto reference = tools::require_ref(json_text(arguments));
        ASSERT_FALSE(reference.ok()) << arguments;
        EXPECT_EQ(reference.error(), "chart_ref is required.");
    }
}

TEST(ToolArgs, arg_str_reads_strings_only) {
    const core::Json arguments = json_text(R"({"a":"x","empty":"","n":1,"z":null})");
    EXPECT_EQ(tools::arg_str(arguments, "a"), "x");
    EXPECT_EQ(tools::arg_str(arguments, "empty"), "");
    EXPECT_EQ(tools::arg_str(arguments, "n"), std::nullopt);
    EXPECT_EQ(tools::arg_str(arguments, "z"), std::nullopt);
    EXPECT_EQ(tools::arg_str(arguments, "missing"), std::nullopt);
    EXPECT_EQ(tools::arg_str(json_text(R"(["a"])"), "a"), std::nullopt);
}

TEST(ToolArgs, value_to_plain_writes_strings_bare_and_the_rest_compact) {
    struct Case { const char* json; const char* plain; };
    const Case cases[] = {
        {R"("say \"hi\"")", R"(say "hi")"}, {"null", "null"}, {"true", "true"}, {"2.5", "2.5"}, {"-3", "-3"},
        {R"({"k":1})", R"({"k":1})"}, {R"({"b":[1, {"d":0,"c":"x"}],"a":null})", R"({"a":null,"b":[1,{"c":"x","d":0}]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(tools::value_to_plain(json_text(c.json)), c.plain) << c.json;
}

TEST(ToolArgs, strip_surface_args_keeps_only_what_describes_the_chart) {
    const core::Json arguments = json_text(
        R"({"type":"line","surface":"ce","show":true,"file_path":"/a.png","scale_factor":2,"background_color":"#fff",)"
        R"("pptx_connection_id":"c","presentation_id":"p","chart_data":{},"chart_data_path":"/d.json","setup":{},)"
        R"("house_style":{},"style_series":[],"axes":[],"axis_breaks":[],"furniture":{},"number_formats":[],)"
        R"("annotations":[],"text_boxes":[],"layout":{},"title":"T","categories":["a"],"recipe":"pl-bridge"})");
    EXPECT_EQ(tools::strip_surface_args(arguments),
              json_text(R"({"type":"line","title":"T","categories":["a"],"recipe":"pl-bridge"})"));
    EXPECT_EQ(tools::strip_surface_args(json_text(R"({"surface":"ce","type":"pie"})")), json_text(R"({"type":"pie"})"));
    EXPECT_EQ(tools::strip_surface_args(json_text(R"([{"surface":1}])")), json_text(R"([{"surface":1}])"));
}

TEST(ToolArgs, persist_note_sends_each_runtime_where_it_saves) {
    constexpr const char* kNotSaved = "note: not saved to disk (use save_chart to persist)";
    constexpr const char* kNotWritten =
        "note: not written to the presentation yet (save_chart writes this chart; update_presentation writes several "
        "in one save)";
    constexpr const char* kSession =
        "note: edit session on the Slides tab; Save from the Chrome extension to place it on the slide";
    struct Case { const char* reference; const char* note; };
    const Case cases[] = {
        {"chart-1", kNotSaved}, {"pptx:s1", kNotSaved}, {"", kNotSaved}, {"gdocs:d/i", kNotSaved},
        {"pptx-file:f/1/2", kNotWritten}, {"gslides:d/p/i", kNotWritten},
        {"ce:abc", kSession}, {"  ce:abc", kSession}, {"CE:abc", kNotSaved},
    };
    for (const auto& c : cases) EXPECT_EQ(tools::persist_note(c.reference), c.note) << c.reference;
}

TEST(ToolArgs, reject_ce_disk_path_refuses_extension_sessions_only) {
    EXPECT_EQ(tools::reject_ce_disk_path(" ce:s9", "save_chart"),
              "save_chart is not supported on CE sessions (ce:*). Save from the Chrome extension, or use a Hub chart-* ref.");
    for (const char* reference : {"pptx:s9", "chart-2", "gslides:a/b/c", "Ce:s9"}) {
        EXPECT_EQ(tools::reject_ce_disk_path(reference, "export_chart_svg"), std::nullopt) << reference;
    }
}

TEST(ToolArgs, truncate_counts_characters_not_bytes) {
    struct Case { const char* text; std::size_t n; const char* result; };
    const Case cases[] = {
        {"abcdef", 3, "abc\u2026"},   {"caf\u00e9s", 5, "caf\u00e9s"}, {"caf\u00e9s", 4, "caf\u00e9\u2026"},
        {"x", 0, "\u2026"},           {"", 0, ""},                     {"\U0001F600\U0001F600", 1, "\U0001F600\u2026"},
        {"abc", 3, "abc"},            {"abc", 99, "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(tools::truncate(c.text, c.n), c.result) << c.text << " " << c.n;
    // A stray byte counts as one character and is kept as it is.
    EXPECT_EQ(tools::truncate("a\xff" "bc", 2), "a\xff\u2026");
}

TEST(ToolArgs, export_error_advises_waiting_only_for_a_busy_chart) {
    constexpr const char* kAdvice =
        " The chart is still rendering or already exporting: call wait_for_chart_ready on it, then retry once.";
    EXPECT_EQ(tools::export_error("chart-1", "png export timed out"),
              std::string("export of chart-1 failed: png export timed out") + kAdvice);
    EXPECT_EQ(tools::export_error("ce:x", "chart is still rendering"),
              std::string("export of ce:x failed: chart is still rendering") + kAdvice);
    EXPECT_EQ(tools::export_error("chart-1", "Timed Out"), "export of chart-1 failed: Timed Out");
    EXPECT_EQ(tools::export_error("chart-1", "window not found"), "export of chart-1 failed: window not found");
}

TEST(ToolArgs, urlencode_keeps_unreserved_characters_only) {
    EXPECT_EQ(tools::urlencode("-._~AZaz09"), "-._~AZaz09");
    EXPECT_EQ(tools::urlencode("chart 1/ce:x?&="), "chart%201%2Fce%3Ax%3F%26%3D");
    EXPECT_EQ(tools::urlencode("\u00e9"), "%C3%A9");
    EXPECT_EQ(tools::urlencode(std::string("\0\xff", 2)), "%00%FF");
}

// Python's urllib.parse.quote with the same safe characters is the reference.
std::vector<std::string> python_quote(const std::vector<std::string>& texts) {
    std::string command =
        "/usr/bin/python3 -c \"import sys, urllib.parse\n"
        "for h in sys.argv[1:]: print(urllib.parse.quote(bytes.fromhex(h).decode('utf-8'), safe='-._~'))\"";
    for (const auto& text : texts) {
        command += " '";
        for (const unsigned char byte : text) command += fmt::format("{:02x}", byte);
        command += "'";
    }
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::vector<std::string> quoted;
    if (!pipe) return quoted;
    std::string output;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
    for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        quoted.push_back(output.substr(start, end - start));
    }
    return quoted;
}

TEST(ToolArgs, urlencode_agrees_with_python_quote) {
    HUB_NEED("/usr/bin/python3");
    std::string every_ascii;
    for (int c = 0; c < 128; ++c) every_ascii += static_cast<char>(c);
    const std::vector<std::string> texts{
        "", "chart-1", "ce:3f2a-9b", "pptx-file:ab12/256/4", "gslides:1AbC_d-e/p1/img", "a b+c&d=e?f#g%h",
        "~user/.hidden_file", every_ascii, "caf\u00e9", "Stra\u00dfe \u00c4rger", "\u6708\u5ea6\u5831\u544a",
        "\u0645\u0628\u064a\u0639\u0627\u062a", "\U0001F4C8 chart", "e\u0301 combining", "\u2028line\u00a0nbsp",
    };
    const std::vector<std::string> expected = python_quote(texts);
    ASSERT_EQ(expected.size(), texts.size()) << "python3 did not answer every text";
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(tools::urlencode(texts[i]), expected[i]) << texts[i];
}

}  // namespace
