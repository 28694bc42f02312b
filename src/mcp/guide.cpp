/*
 * Serves a fixed table of Markdown guides. list() describes the rows for a resource listing and
 * read() finds one by its URI, both walking kGuides in order, so a new row shows up in both. The
 * texts are reached through pointers into guide_texts; a null pointer sends read() to the recipe
 * index instead.
 */
#include "mcp/guide.h"

#include "core/json.h"
#include "mcp/guide_texts.h"
#include "mcp/recipes.h"

namespace mcp::guide {
namespace {

// Holds a pointer to the text's view, not a copy of the view: the address is fixed before any
// start-up code runs, so the table does not depend on when the texts themselves are initialised.
struct Guide {
    std::string_view uri;
    std::string_view name;
    std::string_view description;
    // None for the recipes guide, which is built from the recipe index.
    const std::string_view* text;
};

// Row order is the order agents see in list(). Keep each uri unique, as read() stops at the first
// match.
const Guide kGuides[] = {
    {"plotwright://guide/recipes", "Analysis recipes",
     "Ready-made consulting-grade exhibits for common business questions (bridges, cohorts, churn, segmentation, "
     "market maps, KPIs). Check before building a chart from scratch.",
     nullptr},
    {"plotwright://guide/workflow", "Chart authoring workflow",
     "One-call authoring, the ordering rules between mutations, the verification ladder, and the gotchas that most "
     "often produce a wrong-looking chart.",
     &guide_texts::workflow},
    {"plotwright://guide/chart-types", "Chart type reference",
     "Every supported chart type, its required data layout, and how to choose between look-alikes. Same content as "
     "describe_chart_types.",
     &guide_texts::chart_types},
    {"plotwright://guide/troubleshooting", "Troubleshooting",
     "What each failure class means: Hub not running, login gate, chart not ready, CE session limits.",
     &guide_texts::troubleshooting},
    {"plotwright://guide/tool-contract", "Plotwright MCP tool contract",
     "Tool planes, kinds, release maturity, heads, and compatibility guarantees.", &guide_texts::tool_contract},
    {"plotwright://guide/capabilities", "Chart head capabilities",
     "What Hub chart windows, Google Slides CE sessions, and presentation-file charts support.",
     &guide_texts::capabilities},
};

}  // namespace

core::Json list() {
    core::Json entries = core::Json::array();
    for (const Guide& guide : kGuides) {
        entries.push_back({{"uri", guide.uri},
                           {"name", guide.name},
                           {"description", guide.description},
                           {"mimeType", kMimeType}});
    }
    return entries;
}

std::optional<std::string> read(std::string_view uri) {
    for (const Guide& guide : kGuides) {
        if (guide.uri != uri) continue;
        // Has to come before the dereference below, since the recipes row has no text to point at.
        if (!guide.text) return recipes::guide();
        return std::string(*guide.text);
    }
    return std::nullopt;
}

std::string_view base_instructions() { return guide_texts::instructions; }

}  // namespace mcp::guide
