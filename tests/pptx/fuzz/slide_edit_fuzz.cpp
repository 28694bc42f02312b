// The shape tree and its setters on any slide text and any text arguments.
// The input is a slide part, then a NUL byte, then the JSON of a text
// operation. The slide is also its own layout and master, so the facts'
// inheritance walks run over the same text. Every shape is read, turned
// into its JSON, moved, filled, turned, renamed, given the text and moved
// up; none of it may crash, and the part written afterwards must read back.
#include "core/json.h"
#include "pptx/opc.h"
#include "pptx/shapes.h"
#include "pptx/text.h"
#include "pptx_file/package.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

constexpr std::string_view kSlide = "ppt/slides/slide1.xml";

// The slide's relationships: the slide is its own layout and master.
constexpr std::string_view kSelfRelated =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout\" "
    "Target=\"slide1.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster\" "
    "Target=\"slide1.xml\"/></Relationships>";

void edit_every_shape(pptx_file::Package& package, pptx::shapes::SlideDoc& slide, const pptx::text::TextSpec* spec) {
    const core::Json fill = "none";
    const core::Json line = {{"width", 1.5}, {"color", "#abc"}};
    for (std::size_t i = 0; i < slide.tree().children.size(); ++i) {
        const pptx::xml::Element* shape = slide.tree().children[i].element();
        if (shape == nullptr) continue;
        const std::string_view local = pptx::xml::local_name(shape->name);
        if (local != "sp" && local != "pic" && local != "grpSp" && local != "cxnSp" && local != "contentPart" &&
            local != "graphicFrame" && local != "AlternateContent")
            continue;
        const pptx::shapes::ShapeInfo info = slide.info_at(package, i);
        (void)info.to_json().dump();
        (void)slide.set_frame(i, pptx::shapes::Frame{-1, 2, -3, 4});
        (void)slide.set_fill(i, &fill, &line);
        (void)slide.set_rotation(i, -450.5);
        (void)slide.set_name(i, std::string("renamed\x01"), std::string("described"));
        if (spec != nullptr) (void)slide.set_text(i, *spec);
        (void)slide.reorder(i, "forward");
    }
    (void)slide.next_shape_id();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view slide_text = input.substr(0, split);
    const std::string_view arguments = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    pptx_file::Package package;
    package.set_part(kSlide, std::string(slide_text));
    package.set_part("ppt/slides/_rels/slide1.xml.rels", std::string(kSelfRelated));

    auto slide = pptx::shapes::SlideDoc::load(package, kSlide);
    if (!slide.ok()) {
        if (slide.error().empty()) fault("refused without a message", "");
        return 0;
    }
    std::optional<pptx::text::TextSpec> spec;
    if (auto operation = core::read_json(arguments, 64); operation.ok()) {
        auto read = pptx::text::TextSpec::from(*operation);
        if (read.ok()) spec = std::move(read).value();
    }
    edit_every_shape(package, *slide, spec ? &*spec : nullptr);

    pptx::opc::put_doc(package, kSlide, slide->doc);
    const auto again = pptx::opc::doc(package, kSlide);
    if (!again.ok()) fault("an edited slide does not read back", again.error());
    return 0;
}
