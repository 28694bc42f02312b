// The saved chart defaults a chart is styled from, and the lookup of one of
// them by id or name. Agents' chart tools ask for a style before they create
// a chart; the presentation tools ask for a deck's.
#pragma once

#include "core/json.h"
#include "core/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chart_templates {

// One saved chart default: its id, the name the user gave it and its style
// (a flat object keyed by setting id, validated when it was saved).
struct StyleEntry {
    std::string id;
    std::string name;
    core::Json style;
};

// The saved chart defaults in the user's order. This build has no store file
// and no editor for chart defaults yet, so the list is empty; the lookup
// below already works on whatever the list holds.
core::Result<std::vector<StyleEntry>> read_style_entries();

// The style `key` names among `entries`. No key, or one that is blank, names
// the first entry (an empty style when there is none). Otherwise an entry
// matches when its id is the trimmed key exactly or its trimmed name equals
// it ignoring ASCII case; the first match in list order wins. No match is an
// error that lists the names there are.
core::Result<core::Json> resolve_style(const std::vector<StyleEntry>& entries, std::optional<std::string_view> key);

// The same over the saved chart defaults.
core::Result<core::Json> resolve_style(std::optional<std::string_view> key);

}  // namespace chart_templates
