// The classic chart part (c:chartSpace) as a chart model, and the chart's
// companion parts (colours, style, embedded workbook, drawings) copied raw.
// Lenient and bounded: what is not understood keeps the model's default,
// every list has a ceiling, and the only outcome besides a chart is none.
// Warnings (kept parts only) go to log::kReadChart.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/chart.h"
#include "model/style.h"
#include "pptx/opc.h"
#include "pptx/read/context.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read::chart {

using sheetloom_model::chart::Chart;
using sheetloom_model::chart::ChartKept;
using sheetloom_model::chart::ChartPart;
using sheetloom_model::style::ColorRef;
using sheetloom_model::style::Fill;

// Texts one chart part may produce in all, and in one list.
inline constexpr std::uint64_t kPointBudget = 1'000'000;
inline constexpr std::uint64_t kListCap = 100'000;
// pt elements looked at in one cache.
inline constexpr std::size_t kMaxPts = 100'000;
inline constexpr std::size_t kMaxSeriesPerGroup = 1000;
inline constexpr std::size_t kMaxTrendlines = 16;
inline constexpr std::size_t kMaxKeptParts = 256;
inline constexpr int kMaxKeptDepth = 8;

// Reads the chart space's spPr fill where simple_fill passes it over (a
// picture, texture or pattern): those reach the package through the chart
// part's relationships, which only the deck reader holds.
using SpaceFill = std::function<std::optional<Fill>(const xml::El& sp_pr)>;

// The part's bytes; nothing when they are not XML, the root is not
// chartSpace, or the plot area holds no chart group this reader knows.
std::optional<Chart> read_chart_xml(std::string_view bytes, const SpaceFill& space_fill = {});
std::optional<Chart> read_chart_xml(std::span<const std::uint8_t> bytes, const SpaceFill& space_fill = {});

// A chartSpace element already parsed (alternate content settled).
std::optional<Chart> chart_within(const xml::El& root, const SpaceFill& space_fill = {});

// The chart part's relationships and the companion parts they reach.
ChartKept capture_kept(const opc::Package& package, std::string_view chart_part);

// Copies one companion part and, through its relationships, what it
// reaches; `seen` maps a normalised part name to whether it was kept, so
// cycles and repeats stop there. False when the part is not kept.
bool copy_part(const opc::Package& package, std::string_view part, std::vector<ChartPart>& parts,
               TextMap<bool>& seen, int depth);

// The texts of the first cache or literal below the element (a string
// cache before a number cache, literals after, then a multi-level cache's
// first level, then a direct v child). `budget` is what the chart part may
// still produce; each call takes at most 100,000 of it and subtracts what
// it produced.
std::vector<std::string> strings(const xml::El& element, std::uint64_t& budget);
// The same texts as numbers: each finite decimal, or absent.
std::vector<std::optional<double>> numbers(const xml::El& element, std::uint64_t& budget);

// The text of a title-like element's tx: its rich paragraphs joined with
// "\n", or the first v below it.
std::optional<std::string> rich_text(const xml::El& element);

// The first gradFill, solidFill or noFill child; other fill kinds are
// passed over.
std::optional<Fill> simple_fill(const xml::El* element);
// The line of an spPr element (its "ln" child): width and plain fill; none
// without one.
std::optional<sheetloom_model::style::Line> simple_line(const xml::El* sp);

namespace text_size {
// The first run-property size (points, 1..400) below the element, depth
// first, at most nine levels down.
std::optional<double> rec(const xml::El& element, int depth);
}  // namespace text_size

namespace text_color {
// The first run-property solid colour below the element, walked as
// text_size::rec walks.
std::optional<ColorRef> rec(const xml::El& element, int depth);
}  // namespace text_color

}  // namespace sheetloom_pptx::read::chart
