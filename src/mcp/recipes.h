// Analysis recipes: ready-made exhibits an agent can build in one call. The
// recipe index arrives with the chart tools; until then it is empty and the
// guide holds only its title.
#pragma once

#include "core/json_fwd.h"

#include <span>
#include <string>
#include <string_view>

namespace mcp::recipes {

struct Recipe {
    std::string_view id;
    std::string_view category;
    std::string_view chart_type;
    std::string_view summary;
    std::string_view when_to_use;
};

std::span<const Recipe> index();

// The recipes guide: the title "Analysis recipes", then one section per
// category (in the order categories first appear) and one line per recipe.
// Built once.
const std::string& guide();

// The schema of a tool's `recipe` argument: a string whose enum is every
// recipe id in index order.
core::Json property();

}  // namespace mcp::recipes
