// What the Templates view shows of a presentation template's theme, and the
// one change it makes to it: the accent colours, the body typeface, the full
// colour scheme and (for a Google Slides template) the masters as Google
// describes them; and new theme colours written into every master of a
// Google Slides template's deck.
//
// A PowerPoint template (Blank included) is read from its .pptx bytes, a
// Google Slides template from the Slides API with the deck's access token.
// Every call reads the store and the template afresh.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "gslides/client.h"
#include "runtime/forward.h"

namespace slide_templates {

inline constexpr std::string_view kOnlySlidesShowThemeText = "Only Google Slides templates show their theme here.";
inline constexpr std::string_view kNoThemeColorsText = "This presentation has no theme colors.";
inline constexpr std::string_view kNoThemeFontText = "This presentation has no theme font.";
inline constexpr std::string_view kThemeSignInText = "Sign in to Google in Hub to see the theme.";
inline constexpr std::string_view kThemeNoAccessText =
    "Hub can't open this deck yet. Click the access prompt in Hub, then open this tab again.";
inline constexpr std::string_view kOnlySlidesHaveColorsText = "Only Google Slides templates have theme colors here.";
inline constexpr std::string_view kThemeNeedsColorText = "The theme needs a color for {}.";
inline constexpr std::string_view kNotAColorText = "\"{}\" is not a color like #1A2B3C.";
inline constexpr std::string_view kNoSlideMasterText = "This presentation has no slide master.";

// The deck's title, page size and masters as Google sends them.
runtime::Task<core::Result<core::Json>> presentation_template_theme(gslides::client::Google google, std::string id);
// "#RRGGBB" texts of the six accents found, in accent order.
runtime::Task<core::Result<std::vector<std::string>>> presentation_template_theme_colors(gslides::client::Google google,
                                                                                         std::string id);
// The body typeface, else the title one.
runtime::Task<core::Result<std::string>> presentation_template_theme_font(gslides::client::Google google,
                                                                          std::string id);
// The colours found of the twelve scheme names; never a grant prompt, and a
// deck Hub may not open yet shows an empty scheme.
runtime::Task<core::Result<std::vector<std::string>>> presentation_template_theme_scheme(gslides::client::Google google,
                                                                                         std::string id);

// The {"red", "green", "blue"} (0..1) of a colour typed as six hexadecimal
// digits, with white space around and any number of leading "#"; nothing
// for anything else.
std::optional<core::Json> typed_theme_color(std::string_view text);
// The twelve {"type", "color"} pairs in scheme order, or the message about
// the first name without a usable colour. Members of other names are ignored.
core::Result<core::Json> theme_color_pairs(const core::Json& colors);
// One colour-scheme update for each master with an id, in their order; an
// empty list when the reply names none.
core::Json color_scheme_requests(const core::Json& theme, const core::Json& pairs);

// Writes the twelve colours into every master of the template's deck in one
// batch update (no revision guard). `colors` is an object of texts.
runtime::Task<core::Status> presentation_template_set_theme_colors(gslides::client::Google google, std::string id,
                                                                   core::Json colors);

}  // namespace slide_templates
