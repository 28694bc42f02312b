// Addressing a document's inline objects by id. Object ids are Google's and
// may hold any character, "/" and "~" included, so an id becomes one JSON
// Pointer reference token before it is looked up.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace gdocs_head {

// The text as one JSON Pointer reference token: "~" becomes "~0", then "/"
// becomes "~1".
std::string pointer_token(std::string_view text);

// The embedded object of the inline object with that id, or nullptr.
const core::Json* embedded_object(const core::Json& document, std::string_view object_id);

}  // namespace gdocs_head
