// The guides an agent can read as MCP resources under "plotwright://guide/",
// and the base instructions of the initialize answer.
#pragma once

#include "core/json_fwd.h"

#include <optional>
#include <string>
#include <string_view>

namespace mcp::guide {

inline constexpr std::string_view kMimeType = "text/markdown";

// The six resource entries (uri, name, description, mimeType), in order,
// built afresh at each call and not yet brand-rewritten.
core::Json list();

// The guide's text for a URI compared byte for byte, or none.
std::optional<std::string> read(std::string_view uri);

// The first part of the initialize answer's instructions.
std::string_view base_instructions();

}  // namespace mcp::guide
