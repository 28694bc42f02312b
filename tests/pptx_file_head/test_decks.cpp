#include "test_decks.h"

#include "chart_png/png_builder.h"
#include "runner_fixtures.h"

#include <fmt/format.h>

namespace head_test {
namespace {

std::string picture_media(PictureKind kind) {
    return kind == PictureKind::chart_png ? sample_chart_png() : hubtest::plain_png();
}

}  // namespace

std::string sample_chart_png() { return hubtest::chart_png(hubtest::v1_payload(core::to_compact_json(sample_chart()))); }

Json sample_chart() {
    return Json{{"type", "clusteredBar"},
                {"title", "Revenue"},
                {"categories", Json::array({"Q1", "Q2", "Q3"})},
                {"series", Json::array({Json{{"name", "Sales"}, {"values", Json::array({3, 5, 8})}}})},
                {"canvas", Json{{"width", 640}, {"height", 360}}}};
}

pptx_file::Package test_deck(std::size_t slides, const std::vector<std::pair<std::size_t, PictureKind>>& pictures) {
    runner_test::DeckPlan plan;
    for (std::size_t n = 1; n <= slides; ++n) {
        runner_test::DeckSlide slide;
        slide.shapes = runner_test::text_box(2, "Label", 914400, 914400, 3657600, 914400, fmt::format("slide {}", n));
        for (const auto& [number, kind] : pictures) {
            if (number != n || kind == PictureKind::none) continue;
            const std::string media = fmt::format("ppt/media/image{}.png", n);
            // A plain picture is named after the file it was placed from, so
            // a chart PNG of that name beside the deck can restore it.
            const std::string name = kind == PictureKind::chart_png ? fmt::format("Chart {}", n) : fmt::format("Chart {}.png", n);
            slide.shapes += runner_test::picture(kPictureId, name, 914400, 914400, 320 * 9525, 180 * 9525, "rId2");
            slide.rels.emplace_back("rId2", "image", fmt::format("../media/image{}.png", n));
            plan.parts.emplace_back(media, picture_media(kind));
        }
        plan.slides.push_back(std::move(slide));
    }
    return runner_test::deck(plan);
}

}  // namespace head_test
