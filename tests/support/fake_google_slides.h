// Pieces shared by the fake's Slides request kinds: finding page elements
// in a stored deck and the member shapes of the requests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "support/fake_google_state.h"

namespace hubtest::fake_google::slides {

// A page element and the list that holds it: a slide's pageElements, a
// group's children or a notes page's elements.
struct Placed {
    core::Json* element = nullptr;
    core::Json* list = nullptr;
    std::size_t position = 0;
    core::Json* slide = nullptr;  // the slide it belongs to
    bool top_level = false;       // directly on the slide
};
std::optional<Placed> find_element(core::Json& deck, std::string_view object_id);
std::string missing_object(std::string_view object_id);

// Member shapes reused by several request kinds.
core::Json dimension_shape();
core::Json range_shape();
core::Json cell_location_shape();
core::Json optional_color_shape();
core::Json opaque_color_shape();
core::Json solid_fill_shape();
core::Json link_shape();

// insertText, deleteText, updateTextStyle, updateParagraphStyle,
// createParagraphBullets and deleteParagraphBullets.
void add_text_kinds(State& state);

}  // namespace hubtest::fake_google::slides
