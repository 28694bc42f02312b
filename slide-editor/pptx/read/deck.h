// The records that belong to the deck as a whole, and the fix-ups run over
// the finished model once every part is read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/presentation.h"
#include "pptx/read/context.h"
#include "pptx/read/slides.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read::deck {

using sheetloom_model::Presentation;

// Sections from the extension list, and the extensions kept as text (not
// the section list, none that refers to a relationship).
void sections_and_extensions(const Part& part, const xml::El& root, const DeckState& deck,
                             Presentation& presentation);
void custom_shows(const Imp& imp, const Part& part, const xml::El& root, Presentation& presentation);
void guides(const Imp& imp, const Part& part, Presentation& presentation);
void show_settings(const Imp& imp, const Part& part, Presentation& presentation);
void properties(const Imp& imp, Presentation& presentation);
void kept_parts(Imp& imp, const Part& part, Presentation& presentation);

// Every record above, then the notes and handout masters and the rest, in
// the driver's order.
void read_records(Imp& imp, const Part& part, const xml::El& root, const DeckState& deck,
                  Presentation& presentation);

// The four fix-ups, in this order.
void inherit_placeholder_geometry(Presentation& presentation);
void default_text_anchors(Presentation& presentation);
void detect_header_footer(Presentation& presentation);
void embedded_fonts(Imp& imp, const Part& part, const xml::El& root, Presentation& presentation);

}  // namespace sheetloom_pptx::read::deck
