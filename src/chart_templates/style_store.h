// The style of one chart default, named by id or name, for the charts the
// Hub and agents make: agents' chart tools ask for a style before they
// create a chart, the presentation tools for a deck's chart defaults.
#pragma once

#include "chart_templates/defaults_store.h"
#include "core/json.h"
#include "core/result.h"

#include <functional>
#include <optional>
#include <string_view>

namespace chart_templates {

// Finds the style of a chart-defaults set of a shared project (the sharing
// cache), by set id; nothing when no cached set has that id.
using SharedSetLookup = std::function<std::optional<core::Json>(std::string_view set_id)>;

// Installs the process-wide lookup of shared projects' sets; an empty
// function removes it. The desktop installs it once sharing is set up.
void set_shared_set_lookup(SharedSetLookup lookup);

// The style `key` names in `file`. No key, or one that is blank, names the
// first entry (an empty style when there is none). Otherwise an entry matches
// when its id is the trimmed key exactly or its trimmed name equals it
// ignoring ASCII case; the first match in list order wins. Without a match, a
// shared project's set of that id (through `shared`) gives its repaired
// style; else the error names every entry there is.
core::Result<core::Json> resolve_style(const File& file, std::optional<std::string_view> key,
                                       const SharedSetLookup& shared);

// The same over the store file and the installed lookup. Takes
// file_lock::LOCK while it reads: never call it with the lock held.
core::Result<core::Json> resolve_style(std::optional<std::string_view> key);

}  // namespace chart_templates
