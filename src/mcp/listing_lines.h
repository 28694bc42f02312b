// The blocks of reply lines that list_charts and get_active_chart are made
// of: one block per chart the agent can address (a Hub chart window, a chart
// session of the extension or the add-in, a chart session on a presentation
// file or a Google deck, a chart picture inside a presentation), each
// beginning "chart_ref: " with the reference the other chart tools take, and
// two hints that point at presentations the agent could open.
//
// The inputs are the local HTTP API's answers. Every field is optional and a
// field of the wrong JSON type counts as missing; nothing here fails or
// fetches anything.
#pragma once

#include "core/json_fwd.h"

#include <optional>
#include <string>
#include <vector>

namespace mcp::tools {

// The windows whose `window_label` is a non-empty text not beginning
// "popover-", those beginning "chart-" first, each group in listing order.
std::vector<const core::Json*> filter_chart_windows(const core::Json& windows);

// A Hub chart window: chart_ref, window_label, surface, kind, then title and
// file_path when they are non-empty texts.
std::string format_window(const core::Json& window);

// A chart session of the extension ("ce:") or the add-in ("pptx:").
std::string format_ce_session(const core::Json& session);

// A chart session on a local presentation file or a Google deck.
std::string format_file_session(const core::Json& session);

// One picture of a presentation, with what the agent can do about it.
std::string format_file_chart(const core::Json& item);

// "{name} is open in Hub's presentation view: list_charts with file_path ..."
// for the presentation the Hub shows; nothing without a `file_path` text.
std::optional<std::string> presentation_in_hub_hint(const core::Json& active_presentation);

// The Google Slides decks open in Chrome, one "- {title}: {url}" line each;
// nothing when no deck has a URL.
std::optional<std::string> slides_in_chrome_hint(const core::Json& google_slides);

}  // namespace mcp::tools
