// What agents read of a Google Slides deck before they edit it: the deck's
// inspection, the summary of one picture for chart lists, the chart list of
// a deck, the overview of the open chart sessions, and two walks over page
// elements that the slide map uses. Nothing here calls Google except
// `list`, which reads the deck.
#pragma once

#include "gslides_head/head.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gslides_head {

// {"brand"?, "layouts", "slide_count", "slide_size_px", "slides"} of the
// slides whose numbers are listed (all when none are).
Json inspect_json(const Deck& deck, const std::vector<std::uint64_t>& slide_numbers, const ProbeMap& probes);

GSlidesRef chart_ref(std::string_view presentation_id, std::string_view slide_id, const Element& picture);

// One picture of a chart list; `probe` null when it was not probed.
Json summary(std::string_view presentation_id, const Page& slide, const Element& picture, const Probe* probe);

// {"open_in_chrome", "sessions"}: every open chart session and the decks
// open in the browser extension's tabs.
Json overview(const App& app);

// The chart list of a deck (POST /mcp/file/charts): the deck read fresh,
// its pictures probed and summarised, with their sessions and the browser
// extension's charts on their slides.
runtime::Task<Outcome<Json>> list(App app, std::string deck_text);

// Elements of the kind, counted through groups.
std::size_t count_kind(const std::vector<Element>& elements, std::string_view kind);

// One text-bearing element of a slide.
struct TextBox {
    std::string placeholder;
    std::string name;
    std::string text;
    bool operator==(const TextBox&) const = default;
};
// Appends the text-bearing elements in document order, group members at
// their group's place.
void collect_text_boxes(const std::vector<Element>& elements, std::vector<TextBox>& boxes);

}  // namespace gslides_head
