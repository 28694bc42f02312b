/*
 * Turns a deck's bytes into a JSON outline and finds the layout name of a slide. slide_map opens
 * the package, takes its slide list and hands each slide to slide_entry, which joins three
 * sources: the slide list for id and position, parse_slide for text shapes and the picture count,
 * and layout_name, which goes through the slide's relationships to the layout part. Failures to
 * open the package or to list its slides are returned; below that level a failure becomes an empty
 * value, so one bad slide does not cost the outline.
 */
#include "pptx_slide_map/slide_map.h"

#include "core/json.h"
#include "pptx_file/package.h"
#include "pptx_file/xml_reader.h"
#include "pptx_file/xml_scan.h"

namespace pptx_slide_map {
namespace {

constexpr std::string_view kLayoutFolder = "slideLayouts/";

// The title placeholder's text, else the first text on the slide.
std::string slide_title(const std::vector<TextShape>& shapes) {
    // parse_slide records types in upper case, so ctrTitle in the XML arrives as CTRTITLE. Shapes
    // without text were not recorded, so an empty title placeholder falls through to the first
    // text.
    for (const TextShape& shape : shapes) {
        if (shape.placeholder == "CTRTITLE" || shape.placeholder == "TITLE") return shape.text;
    }
    return shapes.empty() ? std::string() : shapes.front().text;
}

// Members are set in ascending key order: the outline is written as the
// program writes every JSON object it builds, keys sorted by byte.
core::Json text_box(const TextShape& shape) {
    core::Json box = core::Json::object();
    box["name"] = shape.name;
    box["placeholder"] = shape.placeholder;
    box["text"] = shape.text;
    return box;
}

core::Json slide_entry(const pptx_file::Package& package, const pptx_file::Slide& slide) {
    const auto xml = package.part_str(slide.part);
    const SlideContent content = xml.ok() ? parse_slide(*xml) : SlideContent();
    core::Json boxes = core::Json::array();
    // The cap is on the boxes written: of 15 shapes the first 12 are listed, while the title below
    // is still sought among all 15.
    for (std::size_t i = 0; i < content.shapes.size() && i < kMaxTextBoxes; ++i) boxes.push_back(text_box(content.shapes[i]));

    core::Json entry = core::Json::object();
    entry["images_and_charts"] = content.pictures_and_charts;
    entry["key"] = std::to_string(slide.id);
    entry["layout"] = layout_name(package, slide.part);
    entry["number"] = slide.index;
    entry["text_boxes"] = std::move(boxes);
    entry["title"] = slide_title(content.shapes);
    return entry;
}

// The "name" of the first cSld element of a layout part.
std::string common_slide_name(std::string_view layout_xml) {
    pptx_file::XmlReader reader(layout_xml);
    for (;;) {
        const auto event = reader.next();
        if (!event.ok() || *event == pptx_file::XmlEvent::end) return {};
        if (*event != pptx_file::XmlEvent::start_tag && *event != pptx_file::XmlEvent::empty_tag) continue;
        // A cSld without a decodable name ends the search with an empty string.
        if (pptx_file::local_name(reader.tag().name) == "cSld") return pptx_slide_map::attr(reader.tag(), "name").value_or(std::string());
    }
}

}  // namespace

std::string layout_name(const pptx_file::Package& package, std::string_view slide_part) {
    const auto rels = package.rels(slide_part);
    if (!rels.ok()) return {};
    for (const pptx_file::Rel& rel : *rels) {
        if (rel.external || rel.target.find(kLayoutFolder) == std::string::npos) continue;
        // Only the first layout relationship counts, readable or not.
        const auto xml = package.part_str(rel.target);
        return xml.ok() ? common_slide_name(*xml) : std::string();
    }
    return {};
}

core::Result<core::Json> slide_map(std::string_view pptx_bytes, std::string_view title) {
    const pptx_file::Package package = TRY(pptx_file::Package::read(pptx_bytes));
    const std::vector<pptx_file::Slide> slides = TRY(package.slides());
    core::Json entries = core::Json::array();
    for (const pptx_file::Slide& slide : slides) entries.push_back(slide_entry(package, slide));

    core::Json map = core::Json::object();
    map["slides"] = std::move(entries);
    map["title"] = std::string(title);
    return map;
}

}  // namespace pptx_slide_map
