// Chart windows: the native windows whose page is the chart editor.
//
// Users open them from the front end, menus, dialogs and dropped files;
// agents through the local HTTP API, visibly or hidden ("staged", see
// renderer.h). This creates, finds, focuses, lists, sizes and force-closes
// them. The registry entries a window gets and loses are registry.h's.
//
// Sizes and positions are logical points, as the shell reports displays and
// windows. Every operation here talks to the shell, which may wait for its
// main thread, so tasks of the run time call them through run_blocking, and
// the main thread never calls one while it waits for such a task.
#pragma once

#include "chart_png/chart_png.h"
#include "core/result.h"
#include "platform/shell.h"
#include "popup/app_state.h"
#include "popup/forward.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace popup {

inline constexpr std::string_view kChartPageUrl = "hubwindow://localhost/index.html";
inline constexpr platform::Size kDefaultChartWindowSize{1180, 703};
// A chart window is its chart's canvas plus the editor's side panel and bar.
inline constexpr platform::Size kChartChrome{280, 28};
inline constexpr platform::Size kChartWindowMinSize{320, 240};

inline constexpr std::string_view kNotAChartWindowText = "not a chart window";
inline constexpr std::string_view kChartWindowNotOpenText = "chart window is not open";

// The canvas size of chart data (it lives beside the chart PNG codec, so the
// slide editor below this layer shares it).
using chart_png::canvas_dimensions_from_chart_data;

// The inner size of a new chart or renderer window: the canvas of the boot
// payload's "initialCd" plus kChartChrome, else kDefaultChartWindowSize.
platform::Size chart_window_size(const Json& boot_payload);

// "Untitled – " and the product name: a new window's title until its page
// retitles it.
std::string untitled_chart_title();

// Opens a chart window on kChartPageUrl with the boot payload and answers its
// label ("chart-" and a new UUID). A user's visible window (for_agent false)
// refreshes the status labels, makes the application a regular one, and is
// shown and focused; an agent's visible window is shown without focus. Both
// are then fitted into their display's work area. A hidden window is staged:
// kept on screen invisibly with the size from its chart data. When the
// native window cannot be built the registration is undone and the error is
// "failed to create popup window: {}".
core::Result<std::string> create_chart_window(App app, Json boot_payload, bool for_agent, bool visible);

// Finds a blank chart window for an agent, or opens one, and claims it: an
// open chart window that is not claimed, has no unsaved changes and no file,
// and has no saved picture in mcp_results; the first by label, in byte
// order. A new window is visible and unfocused, with an empty chart. Holds
// mcp_create throughout, so two agents never get the same window. A table
// that cannot be locked means a new window, not an error.
core::Result<std::string> open_or_reuse_blank_chart(App app);

// Brings a chart window to the front, revealing it first when it was
// staged. "not a chart window", "chart window is not open",
// "failed to show chart window: {}", "failed to focus chart window: {}".
core::Status focus_hub_chart(App app, const std::string& label);

// One chart window in the status and bridge lists.
struct HubChartLink {
    std::string window_label;
    std::string title;  // the display name
    bool staged = false;
    bool operator==(const HubChartLink&) const = default;
};
Json to_json(const HubChartLink& link);  // {"windowLabel", "title", "staged"}

// The name a chart window goes by in lists: its title trimmed, without a
// leading "•" (unsaved changes) and without everything from " — " on;
// "Untitled chart" when nothing is left or it is "untitled".
std::string hub_chart_display_name(std::string_view title);

// The open chart windows (never renderers or popovers), by display name
// compared in lower case; equal names keep the shell's window order.
std::vector<HubChartLink> list_hub_charts(App app);

// The windows an agent may address: every window but popovers, renderers and
// the presenter, as {"window_label", "kind" ("chart" or "window"), "title",
// "file_path" (the saved picture in mcp_results, or null)}. No order.
std::vector<Json> window_list_for_agents(App app);

// The open window whose stored file is `path`: each stored file path is
// made canonical (skipped when it cannot be) and compared with `path` as
// given, component by component. The first match in the table's order.
std::optional<std::string> chart_window_for_path(App app, const std::filesystem::path& path);

// Destroys a window without the save prompt, after marking it in
// force_close_windows. "window not found: {}", "failed to destroy window: {}".
core::Status force_close_window(App app, const std::string& label);

// Resizes a window's inner size within its display's work area.
// "window not found: {}", or set_window_size_within_screen's errors.
core::Status resize_window_inner(App app, const std::string& label, double width, double height);

// Where a window of the requested size goes within a work area, given its
// current position: at most the work area and at least 1 by 1, moved only as
// far as needed to lie inside it.
struct Placement {
    platform::Size size;
    platform::Point position;
    bool operator==(const Placement&) const = default;
};
Placement fit_within_work_area(const platform::Rect& work_area, platform::Point position, platform::Size requested);

// The work area of the display the window is on, else of the primary display.
std::optional<platform::Rect> work_area_for(const platform::Shell& shell, std::string_view label);

// Sets the window's inner size to fit its work area and moves it inside;
// logs "[popup] clamped {label} to the display: {w}x{h} -> {w'}x{h'}" when
// the size had to shrink. "failed to resize window: {}" when the shell
// refuses the size; a refused move is ignored.
core::Status set_window_size_within_screen(platform::Shell& shell, const std::string& label, double width,
                                           double height);

}  // namespace popup
