// The agent-facing texts compiled into the program, written in the product's
// own words (the brand rewrite turns them into this build's on the way out).
// Their sources are the Markdown files in src/mcp/guides/.
#pragma once

#include <string_view>

namespace mcp::guide_texts {

extern const std::string_view instructions;
extern const std::string_view workflow;
extern const std::string_view chart_types;
extern const std::string_view troubleshooting;
extern const std::string_view tool_contract;
extern const std::string_view capabilities;

}  // namespace mcp::guide_texts
