// The chart types an agent can ask for, as the describe_chart_types tool
// explains them: each type's data layout and how to choose between types
// that look alike.
#pragma once

#include <string>

namespace mcp::tools {

// The reply of describe_chart_types: the same text on every call, whatever
// the arguments, and never an error.
const std::string& describe_chart_types();

}  // namespace mcp::tools
