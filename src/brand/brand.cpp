/*
 * Rewrites product names in agent texts in three passes: the phrases to keep are swapped for
 * placeholders, the rewrite table is applied, and the placeholders are turned back. agent_json
 * applies this to each string value of a JSON tree.
 */
#include "brand/brand.h"

#include "core/json.h"
#include "core/text.h"
#include "paths/paths.h"

#include <array>
#include <string>

namespace brand {
namespace {

// Phrases that name the maker's own products; they survive the rewrite.
constexpr std::array<std::string_view, 3> kKeptPhrases = {
    "Plotwright Chrome extension",
    "Plotwright for PowerPoint",
    "Plotwright charts",
};

// Index 0 gives NUL, "KEPT0", NUL: no rewrite matches inside it, and the closing NUL keeps index 1
// from matching the start of index 10.
std::string placeholder(std::size_t index) {
    std::string out(1, '\0');
    out += "KEPT";
    out += std::to_string(index);
    out += '\0';
    return out;
}

struct Rewrite {
    std::string from;
    std::string to;
};

// Order matters: the longer phrases go before the bare product word.
const std::array<Rewrite, 4>& rewrites() {
    static const std::array<Rewrite, 4> table = {{
        {"~/.plotwright/", std::string("~/") + paths::kProductFolderName + "/"},
        {"plotwright --mcp", std::string(paths::kBrandWord) + " --mcp"},
        {"Plotwright Hub", paths::kProductName},
        {"Plotwright", paths::kProductName},
    }};
    return table;
}

}  // namespace

std::string agent_text(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < kKeptPhrases.size(); ++i) out = core::replace_all(out, kKeptPhrases[i], placeholder(i));
    // Each row works on the result of the rows before it, so a replacement containing a later
    // row's "from" would be rewritten again.
    for (const auto& rewrite : rewrites()) out = core::replace_all(out, rewrite.from, rewrite.to);
    for (std::size_t i = 0; i < kKeptPhrases.size(); ++i) out = core::replace_all(out, placeholder(i), kKeptPhrases[i]);
    return out;
}

core::Json agent_json(core::Json value) {
    if (value.is_string()) return agent_text(value.get_ref<const std::string&>());
    if (value.is_array() || value.is_object()) {
        for (auto& element : value) element = agent_json(std::move(element));
    }
    return value;
}

}  // namespace brand
