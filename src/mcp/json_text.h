// How the agent set-up writes JSON for people: pretty-printed with two-space
// indentation and the members of every object in ascending key order.
#pragma once

#include "core/json_fwd.h"

#include <string>

namespace mcp {

std::string to_sorted_pretty_json(const core::Json& value);

}  // namespace mcp
