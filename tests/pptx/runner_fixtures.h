// A small deck written by hand for the edit runner's and the inspection's
// tests: one master with two layouts ("Title and Content" with a title and a
// body placeholder, "Blank"), and slides whose shape trees each test writes,
// so every case shows the shapes that matter to it.
#pragma once

#include "core/json.h"
#include "pptx_file/package.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace runner_test {

inline constexpr std::string_view kContentLayout = "ppt/slideLayouts/slideLayout1.xml";
inline constexpr std::string_view kBlankLayout = "ppt/slideLayouts/slideLayout2.xml";

// A relationship of a slide: (id, short type, target relative to the slide).
using SlideRel = std::tuple<std::string, std::string, std::string>;

struct DeckSlide {
    std::string shapes;  // shape markup after the group properties
    std::string layout_target = "../slideLayouts/slideLayout1.xml";  // empty: no layout relationship
    std::vector<SlideRel> rels;  // besides the layout's rId1
};

struct DeckPlan {
    std::int64_t width = 12'192'000;
    std::int64_t height = 6'858'000;
    std::vector<DeckSlide> slides;
    // Parts added as they are: media, tags, notes.
    std::vector<std::pair<std::string, std::string>> parts;
};

// Slides are "ppt/slides/slide{n}.xml" with ids 256, 257, ... in order.
pptx_file::Package deck(const DeckPlan& plan);

// A deck of `count` slides on the content layout, each holding a text box
// "Label" (id 2) that reads "slide {n}".
pptx_file::Package labelled_deck(std::size_t count, std::int64_t width = 12'192'000, std::int64_t height = 6'858'000);

// Shape markup with the usual p and a prefixes.
std::string text_box(std::uint32_t id, std::string_view name, std::int64_t x, std::int64_t y, std::int64_t cx,
                     std::int64_t cy, std::string_view text = "");
std::string picture(std::uint32_t id, std::string_view name, std::int64_t x, std::int64_t y, std::int64_t cx,
                    std::int64_t cy, std::string_view image_rel, std::string_view tags_rel = "");
// A title placeholder without a frame of its own: it takes the layout's.
std::string title_placeholder(std::uint32_t id, std::string_view text);

// A 16 x 12 red PNG.
std::string red_png();

// The package as ZIP bytes; fails the current test when it cannot be written.
std::string bytes_of(const pptx_file::Package& package);

// A program run through /usr/bin/env (so PATH finds it), with its standard
// output and error; no exit code when it could not start or ran past the limit.
struct Ran {
    std::optional<int> exit_code;
    std::string out;
    std::string err;
};
Ran run_program(std::vector<std::string> args, std::chrono::seconds limit = std::chrono::seconds(60));

// The JSON of a literal, for tables of edits.
core::Json json(std::string_view text);

}  // namespace runner_test
