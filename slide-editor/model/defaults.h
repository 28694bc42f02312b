// The default deck, built in memory: a master with its eleven standard
// layouts and text styles, the deck's default text style, a blank deck and
// new slides that follow a layout. Boxes are laid out on a 960 × 540 grid
// and scaled to the slide.
#pragma once

#include <cstdint>
#include <optional>

#include "model/presentation.h"

namespace sheetloom_model::defaults {

struct MasterStyles {
  text::ListStyle title;
  text::ListStyle body;
  text::ListStyle other;
};

// Ids count up from `last_id` (shapes, then each layout after its shapes,
// then the master); the master's next free id is its id plus one.
Master build_master(Theme theme, std::uint32_t last_id, double width, double height);
MasterStyles master_styles();
text::ListStyle default_text_style();
// A deck with the default master (from last id 1), an id counter of at
// least 256 and, when asked, a first slide on "Title Slide".
Presentation blank_presentation(Theme theme, bool first_slide, double width, double height);
// A slide on that layout with fresh copies of its content placeholders;
// none once the id counter is exhausted. The counter is advanced.
std::optional<Slide> new_slide(Presentation& presentation, std::uint32_t layout_id);

}  // namespace sheetloom_model::defaults
