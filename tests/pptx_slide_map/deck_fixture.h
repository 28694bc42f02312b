// Small decks made part by part for the slide-map tests: slides with the
// shapes a test names, layouts, and whatever broken parts a case needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace slide_map_test {

// The shared corpus of real decks (it may be absent: tests then skip).
std::filesystem::path corpus_dir();

// A shape with text: <p:sp> with a cNvPr name, an optional placeholder
// element (the whole element, e.g. R"(<p:ph type="title"/>)") and one
// paragraph per entry, each a single run.
std::string text_shape(std::string_view name, const std::vector<std::string>& paragraphs,
                       std::string_view placeholder = "");

// A picture element as a slide holds it.
std::string picture(std::string_view name);

// A slide part around these shape elements.
std::string slide_xml(std::string_view shapes);

// A layout part whose cSld carries this name.
std::string layout_xml(std::string_view name);

class DeckFixture {
public:
    // Slide `id` at the next position, its part named slideN.xml; with a
    // layout part given, the slide's rels point at it.
    DeckFixture& slide(std::uint32_t id, std::string xml, std::string layout_part = "");
    // A slide the deck lists whose part is missing.
    DeckFixture& missing_slide(std::uint32_t id);
    // Any other part, as is (a layout, a broken rels part, ...).
    DeckFixture& part(std::string name, std::string bytes);
    // The .pptx bytes; fails the test when the package cannot be written.
    std::string bytes() const;

private:
    std::string list_slide(std::uint32_t id);  // the new slide's part name

    std::vector<std::pair<std::string, std::string>> parts_;
    std::string slide_list_;
    std::string presentation_rels_;
    int slides_ = 0;
};

}  // namespace slide_map_test
