// The placement and matching rules of the operations that add an element,
// apart from the requests they send, so each rule can be checked alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "gslides/brand.h"
#include "gslides/compile.h"

namespace gslides::compile {

// How far a new text box may reach into a master element (2 px) before it
// counts as covering it, and how far it keeps clear when moved (6 px).
inline constexpr std::int64_t kOverlapToleranceEmu = 19050;
inline constexpr std::int64_t kMasterClearanceEmu = 57150;

// A text box's frame when the op gives none: a wide strip near the top,
// moved off the master's logos and footers and kept on the slide.
Frame text_box_start(std::int64_t width, std::int64_t height, const std::vector<brand::MasterElement>& masters);
// The first master element the frame reaches into on all four sides.
const brand::MasterElement* covered_master(const Frame& frame, const std::vector<brand::MasterElement>& masters);

// The Slides shape type of a preset, matched on the preset's name or the
// shape type itself, ASCII case aside.
std::optional<std::string_view> shape_type_of(std::string_view geometry);
// Every geometry add_shape takes, as the refusal lists them.
std::string geometry_list();

// Whether the bytes and the path's extension make a picture Google takes.
bool uploadable_picture(std::string_view path, std::string_view bytes);

// A new chart's frame without a shape to replace: its canvas (960 × 540 px
// when the data names none), at most 80 % of the slide each way, centred.
Frame chart_start(const core::Json& chart_data, std::int64_t width, std::int64_t height);

}  // namespace gslides::compile
