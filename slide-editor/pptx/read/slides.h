// Masters with their layouts, slides with their notes and comments, and the
// notes and handout masters, made from the parts the driver preloaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/presentation.h"
#include "pptx/read/context.h"
#include "pptx/xml.h"

namespace sheetloom_pptx::read {

// Normalised part name → the part's parsed tree, alternate content resolved.
using PartTable = TextMap<xml::Doc>;

// One slide the driver will read.
struct SlideEntry {
  std::string part;  // normalised
  std::uint32_t file_id = 0;
  sheetloom_model::SlideId id{};
};

// What the master, layout and slide readers share with the driver.
struct DeckState {
  PartTable parts;
  // Normalised layout part name → layout id, across all masters.
  TextMap<std::uint32_t> layout_ids;
  // The file's slide id → the slide's id; a later slide replaces an earlier.
  std::unordered_map<std::uint32_t, sheetloom_model::SlideId> slide_by_file_id;
  std::uint32_t fallback_layout = 0;
};

// A colour map element's attributes as written, declarations left out.
sheetloom_model::ColorMap color_map_pairs(const xml::El& element);

// The root's first extension list as text; nothing when there is none or
// it refers to any relationship.
std::optional<std::string> kept_extension_list(const Part& part, const xml::El& root);

// The masters of the list in order, each with its layouts; the default
// master when none reads. Sets the fallback layout.
void read_masters(Imp& imp, DeckState& deck, const std::vector<std::string>& master_parts,
                  sheetloom_model::Presentation& presentation);

// The slides of the entries in order, with notes and comments.
void read_slides(Imp& imp, DeckState& deck, const Part& presentation_part,
                 const std::vector<SlideEntry>& entries, sheetloom_model::Presentation& presentation);

// The notes master and the handout master the presentation part names.
void read_notes_and_handout_masters(Imp& imp, const Part& presentation_part,
                                    sheetloom_model::Presentation& presentation);

}  // namespace sheetloom_pptx::read
