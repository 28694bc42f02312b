// A diagnostic beside the text layout's entry points (`layout` and
// `fit_height`, declared with the layout records): how many single-scale
// layouts they have made on the calling thread, so that a caller can see
// what the autofit search of one body cost.
#pragma once

#include <cstdint>

namespace sheetloom_text {

// Layouts at one font scale made by `layout` and `fit_height` on this
// thread since it began; read it before and after a call for that call's
// count (one, or up to fourteen while shrinking text to fit).
std::uint64_t scaled_layouts_on_thread();

}  // namespace sheetloom_text
