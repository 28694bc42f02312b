// Google Docs: how agents, the front end and the local HTTP API name a
// document and an inline picture in it.
#pragma once

#include "core/result.h"

#include <string>
#include <string_view>

namespace gdocs {

// The id of the document a text names: a "gdocs:" reference, an editor
// address ".../document/d/{id}/..." or a bare id. The error quotes the
// trimmed text.
core::Result<std::string> document_id(std::string_view text);

}  // namespace gdocs
