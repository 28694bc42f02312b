// What a chart default may hold. Every style the Hub keeps or hands out
// passes through sanitize_style first, so a stored style holds only known,
// well-typed settings; a thumbnail is kept only when it is an SVG picture
// that can neither run code nor reach outside itself.
#pragma once

#include "core/json_fwd.h"

#include <string>
#include <string_view>

namespace chart_templates {

// The style repaired against the settings registry: never fails. A value
// that is not an object gives {}; the older nested form ("house_style",
// "furniture", "layout", "number_formats", "axes") is converted first; keys
// that are no templatable setting, and values that cannot be repaired, are
// left out. The result's members are in ascending byte order of their keys.
core::Json sanitize_style(const core::Json& style);

// Six hex digits after trimming white space and every leading "#".
bool is_hex_color(std::string_view text);

// The trimmed thumbnail when it is a safe SVG picture of at most 200,000
// bytes, else the empty text.
std::string clean_thumbnail(std::string_view text);

}  // namespace chart_templates
