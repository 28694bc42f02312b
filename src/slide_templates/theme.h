// A template's theme reduced to plain values: colours as "#RRGGBB" texts and
// one typeface name, from a .pptx package or from a Google Slides
// presentation resource. Pure: no file, no network, no failure; a search
// that finds nothing answers an empty list or nothing.
#pragma once

#include "core/json_fwd.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pptx_file {
class Package;
}

namespace slide_templates {

// The twelve colour names of a .pptx theme and of a Slides colour scheme,
// in the same order; accents are entries 4 to 9.
extern const std::vector<std::string_view> kThemeColorNames;
extern const std::vector<std::string_view> kSlidesColorTypes;

// .pptx bytes.
std::vector<std::string> theme_scheme(std::string_view pptx_bytes);
std::vector<std::string> theme_accents(std::string_view pptx_bytes);
std::optional<std::string> theme_font(std::string_view pptx_bytes);

// The theme part of the first master (or of the presentation).
std::optional<std::string> theme_xml(const pptx_file::Package& package);
// The colours of the elements so named, in the order of `names`.
std::vector<std::string> named_colors(std::string_view theme_text, const std::vector<std::string_view>& names);

// A Slides presentation resource.
std::vector<std::string> slides_named_colors(const core::Json& presentation,
                                             const std::vector<std::string_view>& types);
std::optional<std::string> slides_theme_font(const core::Json& presentation);

// A typeface name fit to show and to pass on, or nothing.
std::optional<std::string> clean_typeface(std::string_view text);

}  // namespace slide_templates
