// What agents are told of one DrawingML paragraph: its text, the first
// explicit font size of its runs, its outline level and its bullet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pptx::xml {
class Element;
}

namespace pptx::text {

struct ParagraphInfo {
    // The runs' and fields' text, a line feed for each line break.
    std::string text;
    // Points, from the first run or field whose properties give a size.
    std::optional<double> size_pt;
    // 0 when lvl is missing, negative or no number.
    std::uint32_t level = 0;
    // "none", the bullet character, or the auto-numbering scheme.
    std::optional<std::string> bullet;

    // One entry per paragraph of a text body (p:txBody, a:txBody, ...).
    static std::vector<ParagraphInfo> read(const xml::Element& text_body);
};

}  // namespace pptx::text
