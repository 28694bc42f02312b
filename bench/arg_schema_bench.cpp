// The argument check that runs before every tool call: a create_chart call
// with all ten styling sections against the create_chart schema, accepted and
// refused deep inside (where the refusal folds names and measures edit
// distances for its suggestion).
#include "core/json.h"
#include "mcp/arg_schema.h"
#include "mcp/catalog.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// The catalog's own create_chart schema, found as a tool call finds it.
const core::Json& create_chart_schema() {
    // Every benchmark here holds this reference for its whole run, so the schema has to stay in
    // place that long. A null pointer means the catalog has no tool of that name, and the throw
    // stops the run before anything is timed.
    const core::Json* schema = mcp::tools::schema_for("create_chart");
    if (!schema) throw std::runtime_error("the catalog has no create_chart");
    return *schema;
}

// What an agent sends for a finished combo chart in one call.
constexpr std::string_view kCreateChartCall = R"({
  "type": "combo", "title": "Revenue and margin", "subtitle": "FY2023 to FY2025, $M", "footnote": "Source: filings",
  "categories": ["Q1 23", "Q2 23", "Q3 23", "Q4 23", "Q1 24", "Q2 24", "Q3 24", "Q4 24", "Q1 25", "Q2 25", "Q3 25", "Q4 25"],
  "series": [
    {"name": "Revenue", "values": [112, 118, 121, 130, 128, 135, 141, 152, 149, 158, 163, 171], "color": "#1F77B4"},
    {"name": "Cost", "values": [80, 83, 85, 90, 91, 94, 97, 103, 104, 108, 110, 114]},
    {"name": "Other", "values": [5, 6, 5, 7, 6, 6, 8, 9, 7, 8, 9, 10]},
    {"name": "Margin %", "values": [0.29, 0.3, 0.3, 0.31, 0.29, 0.3, 0.31, 0.32, 0.3, 0.32, 0.33, 0.33]}
  ],
  "dimensions": {"width": 960, "height": 540}, "aspect_ratio": "16:9", "surface": "hubwindow", "show": false,
  "setup": {"combo": {"seriesTypes": [{"name": "Revenue", "type": "bar"}, {"name": "Cost", "type": "bar"},
                                      {"index": 3, "type": "line"}],
                      "barLayout": "clustered", "rightAxisSeries": ["Margin %"]}},
  "house_style": {"fontFamily": "Inter", "title": {"fontSize": 20, "fontColor": "#111111", "visible": true},
                  "subtitle": {"fontSize": 14, "fontColor": "#555555"}, "footnote": {"fontSize": 9},
                  "axisLabels": {"fontSize": 11}, "legend": {"fontSize": 11}, "dataLabels": {"fontSize": 10},
                  "totals": {"fontSize": 10}, "palette": ["#1F77B4", "#FF7F0E", "#2CA02C", "#D62728"]},
  "style_series": [
    {"name": "Revenue", "categoryColors": [{"category": "Q4 25", "color": "#003366"}, {"categoryIndex": 7, "color": "#003366"}]},
    {"index": 3, "line": {"width": 2, "dashStyle": "dashed", "drawPoints": true}},
    {"name": "Other", "visible": false}
  ],
  "axes": [
    {"target": "domain", "title": "Quarter", "labelPosition": "bottom", "overflowStrategy": "rotation"},
    {"target": "primaryRange", "title": "$M", "min": 0, "max": 200, "tickInterval": 50, "gridlines": true,
     "numberFormat": {"prefix": "$", "decimals": 0, "scale": "none"}},
    {"target": "secondaryRange", "min": 0, "max": null, "numberFormat": {"postfix": "%", "decimals": 1}}
  ],
  "axis_breaks": [{"domainStart": 20, "domainEnd": 60, "gapPixels": 6, "style": "wave", "coverageMode": "local"}],
  "furniture": {"legend": true, "legendPosition": "bottomCenter", "dataLabels": false, "totals": true},
  "number_formats": [{"target": "totals", "prefix": "$", "scale": "M", "decimals": 1}, {"target": "dataLabels", "decimals": 0}],
  "annotations": [
    {"kind": "cagr", "startCategory": 0, "endCategory": "Q4 25", "seriesName": "Revenue"},
    {"action": "add", "kind": "horizontalLine", "value": 150, "rangeAxis": "primaryRange", "dashStyle": "dotted",
     "label": "Target"}
  ],
  "text_boxes": [{"text": "Record quarter", "leftXPercentage": 0.78, "topYPercentage": 0.1, "textAlign": "center"}],
  "layout": {"canvas": {"width": 960, "height": 540}, "plotMargins": {"left": 0.08, "right": 0.92, "top": 0.12, "bottom": 0.86},
             "marginPreset": {"side": "bottom", "amount": "more"}, "legendArea": "bottomCenter"}
})";

// Parses the text afresh on each call and hands back a value of the caller's own, so the refused
// benchmarks can edit theirs without touching another's. If the text above stops being valid JSON,
// the parser's own message is thrown.
core::Json create_chart_call() {
    auto call = core::read_json(kCreateChartCall);
    if (!call.ok()) throw std::runtime_error(call.error());
    return *call;
}

// Times the accepting path alone: the schema lookup and the parsing happen before the loop, and
// both inputs are const, so each pass checks the same call.
void validate_accepted_create_chart_call(benchmark::State& state) {
    const core::Json& schema = create_chart_schema();
    const core::Json call = create_chart_call();
    // A result that tests true is the refusal message, and an empty one means accepted. This
    // untimed check comes first because a call that no longer fits the schema would otherwise be
    // timed on the refusing path and reported under the wrong name.
    if (auto problem = mcp::arg_schema::validate(&schema, "create_chart", call)) {
        state.SkipWithError(problem->c_str());
        return;
    }
    for (auto _ : state) {
        auto problem = mcp::arg_schema::validate(&schema, "create_chart", call);
        // The result is otherwise unread, so this keeps the compiler from dropping the work that
        // produces it.
        benchmark::DoNotOptimize(problem);
    }
}
BENCHMARK(validate_accepted_create_chart_call);

// The same check on a call with one wrong key three levels down, so the time covers the walk to
// that key and the building of the message.
void validate_refused_create_chart_call(benchmark::State& state) {
    const core::Json& schema = create_chart_schema();
    // Not const, unlike the accepted call, because the key is swapped in place below.
    core::Json call = create_chart_call();
    // A misspelt key in the last section that is checked.
    call["layout"]["marginPreset"]["amont"] = call["layout"]["marginPreset"]["amount"];
    // Erased only after its value has been copied to the misspelt key, since the other order would
    // leave nothing to copy. The section ends as side "bottom" and amont "more", with no amount.
    call["layout"]["marginPreset"].erase("amount");
    // The test is the reverse of the accepted benchmark's: here an empty result is the failure,
    // because the loop would then time an acceptance.
    if (!mcp::arg_schema::validate(&schema, "create_chart", call)) {
        state.SkipWithError("the misspelt call was accepted");
        return;
    }
    for (auto _ : state) {
        auto problem = mcp::arg_schema::validate(&schema, "create_chart", call);
        benchmark::DoNotOptimize(problem);
    }
}
BENCHMARK(validate_refused_create_chart_call);

// An unknown argument whose name is 20 MB of digits: the refusal must cost
// about what reading the name costs (the target is under 0.2 s of CPU), and
// quote only the name's first 200 characters.
void validate_refused_20_mb_argument_name(benchmark::State& state) {
    const core::Json& schema = create_chart_schema();
    core::Json call = create_chart_call();
    // The fill character only sets the length; the next line overwrites all 20,000,000 characters.
    std::string name(20'000'000, '0');
    // The remainder keeps each character between '0' and '9': index 9 gives '9' and index 10
    // starts again at '0', so the name reads 012345678901 and so on.
    for (std::size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char>('0' + i % 10);
    // Added at the top level beside arguments that are left as they were, so the long name is the
    // one thing changed from the accepted call.
    call[name] = 1;
    // Declared outside the loop so that the last message can still be measured after it.
    auto problem = mcp::arg_schema::validate(&schema, "create_chart", call);
    // The size is read only when there is a problem. The limit of 4096 bytes leaves ample room for
    // a 200-character quote and the text around it, while a message that repeated the whole name
    // would be thousands of times too long.
    if (!problem || problem->size() > 4096) {
        state.SkipWithError("the long name was not refused with a short message");
        return;
    }
    for (auto _ : state) {
        problem = mcp::arg_schema::validate(&schema, "create_chart", call);
        benchmark::DoNotOptimize(problem);
    }
    // Reads the message left by the last pass, which relies on the loop refusing the call just as
    // the check before it did.
    state.counters["message_bytes"] = static_cast<double>(problem->size());
}
// Counts the CPU time of the whole process, not just the benchmark's thread, so work moved to
// another thread would still show. In this unit the 0.2 s target reads as 200 ms.
BENCHMARK(validate_refused_20_mb_argument_name)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
