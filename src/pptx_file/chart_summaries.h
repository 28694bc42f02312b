// What agents read of a chart instead of its whole chart data: a title, a
// one-line overview, a short table of values, a trimmed copy for editing and,
// for a chart picture in a local file, a summary of the picture.
//
// Every presentation kind describes its charts with these functions, so
// their output is what agents read everywhere. Objects are built with their
// keys in ascending byte order (agents read series and categories that way),
// and a key set twice keeps the later value. Nothing here fails: what cannot
// be described is left out.
#pragma once

#include "core/json.h"
#include "pptx_file/chart_pictures.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pptx_file {

// Limits that keep what agents read short.
inline constexpr std::size_t kMaxValueSeries = 8;
inline constexpr std::size_t kMaxValueCategories = 40;
inline constexpr std::size_t kMaxOverviewNames = 6;
inline constexpr std::size_t kMaxEditValues = 300;
inline constexpr std::size_t kMaxRecoverySubfolders = 64;

// The title as plain text: markup dropped, "&amp;" and "&nbsp;" decoded,
// blanks collapsed. None when there is no title text.
std::optional<std::string> chart_title(const core::Json& chart_data);

// Series (or, for a pie or donut, slices) keyed by name, each a map of
// category to value, at most 8 × 40, with "truncated" saying so when cut.
std::optional<core::Json> chart_values(const core::Json& chart_data);

// "bar | categories: A, B | 2 series: S1, S2 | axes shown: left | annotations: cagr c1";
// empty when nothing is known.
std::string chart_overview(const core::Json& chart_data);

// {"categories": [...], "series": [{"name", "values"}]} for a grid of at most
// 300 values; none for a larger or malformed grid.
std::optional<core::Json> chart_edit_data(const core::Json& chart_data);

// The summary of one chart picture of the local file with id `file_id`.
core::Json chart_summary(const ChartInfo& info, std::string_view file_id);

// A chart PNG beside the deck (in its folder or one of its first 64
// sub-folders) named like the picture's description or name, that still
// carries chart data: where a picture that lost its data can be recovered
// from. Only regular files of at most 64 MiB are read; links to folders are
// not followed. Blocking.
std::optional<std::filesystem::path> recovery_candidate(const std::filesystem::path& deck, const ChartInfo& info);

}  // namespace pptx_file
