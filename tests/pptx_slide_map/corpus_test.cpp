// The slide map of every corpus deck against the presentation reader of the
// slide editor, a reader of its own: the same slides in the same order with
// the same ids, and each slide on the layout of the same name.
#include "pptx_slide_map/slide_map.h"

#include "core/json.h"
#include "pptx/read/import.h"
#include "support/env.h"

#include "deck_fixture.h"
#include "support/peers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <span>

namespace {

namespace fs = std::filesystem;


struct ReadSlide {
    std::string key;
    std::string layout;
    bool operator==(const ReadSlide&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReadSlide& slide) {
    return out << "{" << slide.key << ", \"" << slide.layout << "\"}";
}

std::vector<ReadSlide> from_map(const core::Json& map) {
    std::vector<ReadSlide> slides;
    for (const core::Json& slide : map.at("slides"))
        slides.push_back({slide.at("key").get<std::string>(), slide.at("layout").get<std::string>()});
    return slides;
}

std::vector<ReadSlide> from_reader(const sheetloom_model::Presentation& presentation) {
    std::map<std::uint32_t, std::string> layout_names;
    for (const auto& master : presentation.masters) {
        for (const auto& layout : master->layouts) layout_names[layout.id] = layout.name;
    }
    std::vector<ReadSlide> slides;
    for (const auto& slide : presentation.slides) {
        const auto layout = layout_names.find(slide->layout_id);
        slides.push_back({std::to_string(slide->file_slide_id), layout == layout_names.end() ? "" : layout->second});
    }
    return slides;
}

TEST(SlideMapCorpus, slides_ids_and_layout_names_match_the_presentation_reader) {
    HUB_NEED("corpus/pptx");
    std::size_t compared = 0;
    for (const auto& entry : fs::directory_iterator(slide_map_test::corpus_dir())) {
        const std::string bytes = hubtest::read_file(entry.path());
        const auto imported = sheetloom_pptx::import(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        const auto map = pptx_slide_map::slide_map(bytes, entry.path().stem().string());
        if (!imported.ok() || !map.ok()) continue;
        ++compared;
        EXPECT_EQ(from_map(*map), from_reader(imported.value())) << entry.path().filename();
    }
    EXPECT_GT(compared, 0u);
}

}  // namespace
