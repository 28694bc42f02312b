/*
 * Builds colour references, orders gradient stops and tells whether any effect is set.
 */
#include "model/style.h"

#include <algorithm>
#include <cmath>

namespace sheetloom_model::style {

ColorRef ColorRef::scheme(std::string_view slot_name) {
  return scheme(SchemeSlot::from_xml(slot_name).value_or(SchemeSlot::Tx1));
}

ColorRef ColorRef::with(ColorTransform transform) && {
  transforms.push_back(transform);
  return std::move(*this);
}

void Gradient::sort_stops() {
  for (GradientStop& stop : stops) {
    // Runs before the sort because a NaN would break its ordering; 1.7 becomes 1.
    stop.position = std::isfinite(stop.position) ? std::clamp(stop.position, 0.0, 1.0) : 0.0;
  }
  std::ranges::stable_sort(stops, {}, &GradientStop::position);
}

// A glow of radius 0 still counts as set.
bool Effects::empty() const { return *this == Effects{}; }

}  // namespace sheetloom_model::style
