// One slide of a deck's bytes drawn by its id, through the slide renderer,
// whose caches make asking again for the same bytes cheap.
#include "pptx_slide_map/slide_map.h"

#include "core/text.h"
#include "pptx_file/numbers.h"
#include "slide_render/slide_render.h"

#include <algorithm>

namespace pptx_slide_map {
namespace {

std::optional<std::uint32_t> read_slide_id(std::string_view text) {
    if (!core::is_valid_utf8(text)) return std::nullopt;
    return pptx_file::parse_u32(core::trim_unicode_whitespace(text));
}

}  // namespace

core::Result<std::vector<std::uint8_t>> slide_png(std::string_view pptx_bytes, std::string_view slide_id,
                                                 std::uint32_t width) {
    // Messages quote the id as the caller gave it, blanks and all.
    const std::string quoted = core::to_utf8_lossy(slide_id);
    const std::optional<std::uint32_t> id = read_slide_id(slide_id);
    if (!id) return core::fail("\"{}\" is not a slide id.", quoted);

    const auto deck = TRY(slide_render::load(pptx_bytes));
    const auto& slides = deck->slides;
    const auto found = std::find_if(slides.begin(), slides.end(),
                                    [&](const slide_render::SlideInfo& slide) { return slide.id == *id; });
    if (found == slides.end()) return core::fail("The deck has no slide {}.", quoted);

    const slide_render::Png png =
        TRY(slide_render::png(deck->revision, static_cast<std::uint64_t>(found - slides.begin()), width));
    return std::vector<std::uint8_t>(png->begin(), png->end());
}

}  // namespace pptx_slide_map
