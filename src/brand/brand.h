// Rewrites texts written for agents in the maker's words into this build's
// brand before the MCP server hands them out (server instructions, tool and
// resource lists, guide texts). Tool results and errors are not rewritten.
#pragma once

#include "core/json_fwd.h"

#include <string>
#include <string_view>

namespace brand {

// The text with the product folder, the command and the product name
// rewritten; the names of the companion products and "Plotwright charts"
// are kept as they are.
std::string agent_text(std::string_view text);

// The same value with every string inside it rewritten by agent_text; member
// names, order and non-string values are unchanged.
core::Json agent_json(core::Json value);

}  // namespace brand
