// The install-guide deck: a few slides that walk the user through adding
// the PowerPoint add-in by hand.
#pragma once

#include "core/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace guide_deck {

struct GuideSlide {
    std::string_view title;
    std::vector<std::string_view> lines;  // one paragraph each
};

// The slides, in order.
const std::vector<GuideSlide>& guide_slides();

// The deck as .pptx bytes: one master, one title-and-text layout, a theme
// and the slides, with nothing that depends on when or where it is made.
core::Result<std::string> install_guide_deck();

}  // namespace guide_deck
