// The theme part of a master: colour, font and format schemes over the
// built-in theme, plus the theme children the model does not hold, kept as
// XML. Never fails: whatever the part lacks comes from the built-in theme.
#pragma once

#include "model/theme.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read {
struct Imp;
struct Part;
}  // namespace sheetloom_pptx::read

namespace sheetloom_pptx::read::theme {

// The whole theme from the part's root element; the contexts only serve
// picture fills and kept fragments.
sheetloom_model::Theme read_theme(Imp& imp, const Part& part, const xml::El& root);

// A clrScheme element's slots over `scheme`: each slot given a colour that
// needs no scheme to resolve.
void color_scheme(const xml::El& el, sheetloom_model::ColorScheme& scheme);

// A majorFont or minorFont element; null gives empty typefaces and no
// script fonts.
sheetloom_model::FontSet font_set(const xml::El* el);

}  // namespace sheetloom_pptx::read::theme
