// The slides a guide's notes are about: the slide map and slide pictures of
// a template, and the slide map of any deck, local or on Google Slides.
//
// A PowerPoint deck is read and drawn on the blocking pool; Google decks are
// read with a missing grant kept quiet (the views ask on their own, so no
// grant prompt pops up for them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "gslides_head/head.h"
#include "runtime/forward.h"

namespace template_guides {

inline constexpr std::string_view kNoSlidesText = "Only Google Slides and PowerPoint templates have slides.";
inline constexpr std::string_view kCouldNotReadDeckText = "Could not read {}: {}";
inline constexpr std::string_view kOutsideProjectText =
    "{} is not inside the project folder (it may be a link to a file elsewhere).";
inline constexpr std::uint32_t kThumbnailWidth = 480;

// The template's slide map (Google Slides or PowerPoint templates only).
runtime::Task<core::Result<core::Json>> template_slides(gslides_head::App app, std::string reference);
// The PNG bytes of the template's slide of that key.
runtime::Task<core::Result<std::string>> template_thumbnail(gslides_head::App app, std::string reference,
                                                            std::string key);
// The slide map of a local .pptx path, or of a Google Slides address,
// "gslides:" reference or presentation id.
runtime::Task<core::Result<core::Json>> deck_slide_map(gslides_head::App app, std::string reference);

// Refuses a path that lies in a project folder but resolves to a place
// outside every project, and a path outside the projects that passes
// through a link; kCouldNotReadDeckText when it cannot be resolved.
core::Status check_deck_path(std::string_view path);

}  // namespace template_guides
