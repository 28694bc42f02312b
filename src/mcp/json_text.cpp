#include "mcp/json_text.h"

#include "core/json.h"

namespace mcp {

std::string to_sorted_pretty_json(const core::Json& value) {
    // nlohmann::json keeps its members in a sorted map.
    const nlohmann::json sorted(value);
    return sorted.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace mcp
