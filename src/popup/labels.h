// Window kinds, told by the label alone.
//
//   "chart-" + UUID            a chart window (a user's or an agent's editor)
//   "chart-file-" + UUID       a hidden chart renderer
//   "popover-" + kind + UUID   a popover; the hub window is "control-panel"
//   "presenter"                the presenter view
//   "main"                     the configured window, never created at start
//
// Renderers share the "chart-" prefix, so every test of "is this a chart
// window" must go through is_hub_chart_window: a renderer is never listed,
// focused or reused as a chart window.
#pragma once

#include <string_view>

namespace popup {

inline constexpr std::string_view kChartLabelPrefix = "chart-";
inline constexpr std::string_view kRendererLabelPrefix = "chart-file-";
inline constexpr std::string_view kPopoverLabelPrefix = "popover-";
inline constexpr std::string_view kPresenterLabel = "presenter";

inline bool is_renderer_window(std::string_view label) { return label.starts_with(kRendererLabelPrefix); }
inline bool is_popover_window(std::string_view label) { return label.starts_with(kPopoverLabelPrefix); }
inline bool is_hub_chart_window(std::string_view label) {
    return label.starts_with(kChartLabelPrefix) && !is_renderer_window(label) && !is_popover_window(label);
}

}  // namespace popup
