// Small decks for the save tests: slides of pictures, some of which carry a
// chart's data in their tags, their PNG or both, as the Hub writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace savetest {

// Where a picture keeps its chart's data.
enum class Data { none, tags_and_png, tags_only, png_only };

struct Pic {
    std::uint32_t id = 0;
    Data data = Data::none;
};

struct SlideSpec {
    std::uint32_t id = 0;
    std::vector<Pic> pictures;
};

// The .pptx bytes of a deck with these slides in order; each picture is
// named "Chart {id}" and has an image of its own. `note` goes into the first
// slide as a comment, so two decks of one layout can differ in their bytes.
std::string deck_bytes(const std::vector<SlideSpec>& slides, const std::string& note = "");

}  // namespace savetest
