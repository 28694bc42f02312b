// The built-in Blank presentation: one 16:9 slide on a blank layout, its
// theme's accents the six house colours. Made from part texts compiled into
// the program.
#pragma once

#include <string>

namespace slide_templates {

// A fresh copy of the Blank deck's .pptx bytes (the same bytes every call).
std::string blank_pptx_bytes();

}  // namespace slide_templates
