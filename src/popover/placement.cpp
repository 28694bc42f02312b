#include "popover/popover.h"

#include <algorithm>

namespace popover {

namespace {

double area_of(const platform::Rect& rect) { return rect.size.width * rect.size.height; }

std::optional<platform::Monitor> primary_of(const std::vector<platform::Monitor>& monitors) {
    for (const auto& monitor : monitors) {
        if (monitor.primary) return monitor;
    }
    return std::nullopt;
}

// One axis: open towards the far edge unless that would cross it, then keep
// clear of the near edge (which wins when the popover is larger than the area).
double place_on_axis(double anchor, double extent, double near_edge, double far_edge) {
    double at = anchor + extent > far_edge ? anchor - extent : anchor;
    return std::min(std::max(at, near_edge + kEdgeMargin), std::max(far_edge - extent, near_edge + kEdgeMargin));
}

}  // namespace

std::optional<platform::Monitor> choose_monitor(const std::vector<platform::Monitor>& monitors, platform::Point point,
                                                std::optional<platform::Monitor> fallback) {
    const platform::Monitor* best = nullptr;
    for (const auto& monitor : monitors) {
        if (!monitor.work_area.contains(point)) continue;
        // Nested work areas (a display mirrored inside a larger one) resolve
        // to the most specific one.
        if (!best || area_of(monitor.work_area) < area_of(best->work_area)) best = &monitor;
    }
    if (best) return *best;
    return fallback;
}

platform::Point place_in_work_area(const platform::Rect& work_area, platform::Point anchor, platform::Size size) {
    const double left = work_area.origin.x;
    const double top = work_area.origin.y;
    const double right = left + work_area.size.width - kEdgeMargin;
    const double bottom = top + work_area.size.height - kEdgeMargin;
    return {place_on_axis(anchor.x, size.width, left, right), place_on_axis(anchor.y, size.height, top, bottom)};
}

// The shell speaks logical points throughout, and a window's position is the
// top-left corner of its content area, so the anchor needs no scaling here.
core::Result<Placement> position_for(platform::Shell& shell, const PopoverAnchor& anchor, double width, double height) {
    const auto parent = shell.window_info(anchor.parent);
    if (!parent) return core::fail(fmt::runtime(kParentNotFoundText), anchor.parent);
    const platform::Point point{parent->position.x + anchor.x, parent->position.y + anchor.y};
    const auto monitors = shell.monitors();
    std::optional<platform::Monitor> fallback = shell.monitor_of(anchor.parent);
    if (!fallback) fallback = primary_of(monitors);
    const auto monitor = choose_monitor(monitors, point, std::move(fallback));
    if (!monitor) return core::fail(std::string(kNoMonitorText));
    const platform::Size size{width, height};
    return Placement{place_in_work_area(monitor->work_area, point, size), size};
}

HubWindowFrame hub_window_frame(const std::optional<platform::Monitor>& primary) {
    if (!primary) return {80, 40, 1180, 900};
    // The work area in physical pixels, divided by a scale of at least 1: a
    // display that reports a scale below 1 is taken at its pixel size.
    const double factor = primary->scale_factor / std::max(primary->scale_factor, 1.0);
    const platform::Rect& area = primary->work_area;
    const double w = area.size.width * factor;
    const double h = area.size.height * factor;
    double width = std::clamp(w * 1180.0 / 1512.0, 960.0, 1400.0);
    width = std::min(width, std::max(w, 1.0));
    const double height = std::max(h, 560.0);
    return {area.origin.x * factor + std::max((w - width) * 0.5, 0.0), area.origin.y * factor, width, height};
}

}  // namespace popover
