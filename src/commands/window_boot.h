// What a new chart window starts with, and what it tells the Hub about its
// document.
//
// A chart window's page starts empty and fetches its boot payload once
// ("initialCd", "initialFilePath", "documentCreatedAt", and for new charts
// "useChartDefaults"); the opener stored it under the window's label before
// the window existed. While the user works, the page reports its file and
// unsaved state, which the Hub keeps as the window's WindowState and shows in
// its title.
#pragma once

#include "commands/command_table.h"
#include "core/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace commands {

inline constexpr std::string_view kSetTitleFailedText = "failed to set window title: {}";
inline constexpr std::string_view kUntitledName = "Untitled";

// The payload of a new chart: the chart data as given, no file, created now.
Json new_chart_boot_payload(Json chart_data, bool use_chart_defaults);

// The payload of a chart read from a picture: `file_path` null for one
// that has no file (bytes held by the page).
Json file_boot_payload(Json chart_data, std::optional<std::string> file_path);

// "{name} – {product}", with "• " before it when the window has unsaved
// changes; the name is the last component of `file_path`, or "Untitled".
std::string chart_window_title(const std::optional<std::string>& file_path, bool dirty);

Outcome get_window_boot(Call& call);
Outcome patch_window_state(Call& call);

}  // namespace commands
