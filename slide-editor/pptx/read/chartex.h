// The newer chart markup (root cx:chartSpace): histogram, pareto, box and
// whisker, waterfall, funnel, treemap, sunburst and region map charts. The
// part keeps its data in numbered blocks apart from the series that draw
// them; the reader resolves each series against its block and fills the
// flat chart model. Axes, fills, lines and text properties are not read, so
// those fields keep the chart's defaults. Nothing is logged: the outcome is
// a chart or no chart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/chart.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read::chartex {

// Points one level may hold, and pt elements looked at per level.
inline constexpr std::size_t kMaxPoints = 100'000;
// Category levels beyond the first that one dimension may give.
inline constexpr std::size_t kMaxLevels = 16;
// Series one chart may hold; later series elements are not looked at. Each
// costs hundreds of bytes of model from a few bytes of markup.
inline constexpr std::size_t kMaxSeries = 1000;
// Waterfall subtotal indexes one series may name.
inline constexpr std::size_t kMaxSubtotals = 100'000;
// Entries one part may read into its data blocks, and entries it may copy
// from them into the chart (series values, categories and their levels).
// A level's ptCount makes entries from a few bytes, and every series may
// name the same block, so without these a small part could ask for
// gigabytes; real charts stay far below.
inline constexpr std::size_t kReadBudget = 1'000'000;
inline constexpr std::size_t kCopyBudget = 2'000'000;

// One numeric dimension of a data block.
struct Dimension {
  std::vector<std::optional<double>> values;  // absent: blank or not a number
  std::optional<std::string> format_code;     // the level's, as written
  friend bool operator==(const Dimension&, const Dimension&) = default;
};

// One data block (cx:data) of a part.
struct Data {
  std::vector<std::string> categories;           // the category dimension's first level
  std::vector<std::vector<std::string>> levels;  // its further levels, second first
  // By dimension type as written ("val", "size", "colorVal" ...; empty when
  // the dimension names none).
  std::map<std::string, Dimension, std::less<>> dimensions;
  friend bool operator==(const Data&, const Data&) = default;
};

// Entries still to make; every list taken from it is cut to what is left.
struct Budget {
  std::size_t left = kReadBudget;
  // How many of `wanted` entries may be made, taken off what is left.
  std::size_t take(std::size_t wanted);
};

// The chart of a chartex part's bytes, its source set to the bytes as text
// (invalid UTF-8 replaced by U+FFFD); nothing when the bytes are not XML or
// do not hold a chart this reader knows.
std::optional<sheetloom_model::chart::Chart> read_chartex_xml(std::string_view bytes);
std::optional<sheetloom_model::chart::Chart> read_chartex_xml(std::span<const std::uint8_t> bytes);

// The chart under a cx:chartSpace root whose markup compatibility is
// already settled.
std::optional<sheetloom_model::chart::Chart> chartex_from(const xml::El& root);

// A cx:data element's categories, levels and numeric dimensions. The
// overloads with a budget draw every level from it.
Data data(const xml::El& element);
Data data(const xml::El& element, Budget& budget);

// The texts of a cx:lvl element by their idx, gaps left empty; at most
// kMaxPoints (or what the budget has left).
std::vector<std::string> points(const xml::El& lvl);
std::vector<std::string> points(const xml::El& lvl, Budget& budget);

}  // namespace sheetloom_pptx::read::chartex
