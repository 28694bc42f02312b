// Slide pictures of Google Slides decks: each slide's thumbnail fetched
// from Google once per slide signature and kept as a PNG file in the
// thumbnail cache (found again after a restart), the slide map that
// template guides read, and the deck preview of the front end.
#pragma once

#include "gslides/errors.h"
#include "gslides_head/head.h"

#include <filesystem>
#include <string>

namespace gslides_head {

// A slide id the deck does not have.
inline constexpr std::string_view kNoSlideText = "the presentation has no slide {}.";

// The cached PNG of the slide's current thumbnail.
runtime::Task<gslides::client::GResult<std::filesystem::path>> thumbnail_png(App app, std::string presentation_id,
                                                                             Deck deck, std::string slide_id);

// The bytes of the slide's thumbnail; the cached deck is used when it has
// the slide.
runtime::Task<Outcome<std::string>> slide_png(App app, std::string presentation_ref, std::string slide_id);

// {"presentation_id", "slides", "title"} of the deck read fresh.
runtime::Task<Outcome<Json>> slide_map(App app, std::string presentation_ref);

// The front end's deck preview: {"presentation_url", "revision_id",
// "slide_size_px", "slides": [{"signature", "slide_id"}], "title"}.
runtime::Task<Outcome<Json>> preview_deck(App app, std::string preview_ref);

}  // namespace gslides_head
