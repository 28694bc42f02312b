// Google Slides: how agents, the front end and the local HTTP API name a
// presentation, turned into the presentation's id.
#pragma once

#include "core/result.h"

#include <string>
#include <string_view>

namespace gslides {

// The id of the presentation a text names, read from (after trimming white
// space) a "gslides:" reference (its first piece, chart references
// included), an editor address ".../presentation/d/{id}/...", or a bare id
// of at least 20 id characters. The error quotes the trimmed text.
core::Result<std::string> presentation_id(std::string_view text);

}  // namespace gslides
