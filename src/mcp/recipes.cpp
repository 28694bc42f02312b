#include "mcp/recipes.h"

#include "core/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace mcp::recipes {

std::span<const Recipe> index() { return {}; }

const std::string& guide() {
    static const std::string text = [] {
        std::string out = "# Analysis recipes\n";
        std::vector<std::string_view> categories;
        for (const Recipe& recipe : index()) {
            if (std::find(categories.begin(), categories.end(), recipe.category) == categories.end()) {
                categories.push_back(recipe.category);
            }
        }
        for (std::string_view category : categories) {
            out += fmt::format("\n## {}\n\n", category);
            for (const Recipe& recipe : index()) {
                if (recipe.category != category) continue;
                out += fmt::format("- `{}` ({}): {} Use when {}\n", recipe.id, recipe.chart_type, recipe.summary,
                                   recipe.when_to_use);
            }
        }
        return out;
    }();
    return text;
}

core::Json property() {
    core::Json ids = core::Json::array();
    for (const Recipe& recipe : index()) ids.push_back(recipe.id);
    return {{"type", "string"},
            {"enum", std::move(ids)},
            {"description",
             "Build a ready-made analysis exhibit instead of styling from scratch. Pass your own categories and "
             "series in the shape get_recipe shows, or leave them out for the recipe's worked example; styling "
             "sections still apply on top. The recipes are listed in the recipes guide and by get_recipe."}};
}

}  // namespace mcp::recipes
