#include "chart_templates/style_store.h"

#include "core/text.h"

#include <fmt/format.h>

namespace chart_templates {

core::Result<std::vector<StyleEntry>> read_style_entries() { return std::vector<StyleEntry>{}; }

core::Result<core::Json> resolve_style(const std::vector<StyleEntry>& entries, std::optional<std::string_view> key) {
    const std::string_view wanted = key ? core::trim_unicode_whitespace(*key) : std::string_view{};
    if (wanted.empty()) return entries.empty() ? core::Json::object() : entries.front().style;
    for (const StyleEntry& entry : entries) {
        if (entry.id == wanted || core::iequals_ascii(core::trim_unicode_whitespace(entry.name), wanted)) {
            return entry.style;
        }
    }
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const StyleEntry& entry : entries) names.push_back(fmt::format("\"{}\"", entry.name));
    return core::fail("No chart template \"{}\". Hub has {}.", wanted, fmt::join(names, ", "));
}

core::Result<core::Json> resolve_style(std::optional<std::string_view> key) {
    const std::vector<StyleEntry> entries = TRY(read_style_entries());
    return resolve_style(entries, key);
}

}  // namespace chart_templates
