#include "pptx/paragraph_info.h"

#include "pptx/xml.h"

#include <limits>

namespace pptx::text {
namespace {

bool is_run(std::string_view local) { return local == "r" || local == "fld"; }

std::string paragraph_text(const xml::Element& paragraph) {
    std::string text;
    for (const xml::Node& node : paragraph.children) {
        const xml::Element* child = node.element();
        if (!child) continue;
        const std::string_view local = xml::local_name(child->name);
        if (is_run(local)) {
            if (const xml::Element* t = child->child("t")) text += t->text();
        } else if (local == "br") {
            text += '\n';
        }
    }
    return text;
}

std::optional<double> first_size(const xml::Element& paragraph) {
    for (const xml::Node& node : paragraph.children) {
        const xml::Element* run = node.element();
        if (!run || !is_run(xml::local_name(run->name))) continue;
        const xml::Element* properties = run->child("rPr");
        if (!properties) continue;
        if (const auto size = properties->attr_i64("sz")) return static_cast<double>(*size) / 100.0;
    }
    return std::nullopt;
}

std::optional<std::string> bullet_of(const xml::Element& properties) {
    if (properties.child("buNone")) return "none";
    if (const xml::Element* character = properties.child("buChar")) return character->attr("char");
    if (const xml::Element* numbering = properties.child("buAutoNum")) return numbering->attr("type");
    return std::nullopt;
}

}  // namespace

std::vector<ParagraphInfo> ParagraphInfo::read(const xml::Element& text_body) {
    std::vector<ParagraphInfo> paragraphs;
    for (const xml::Node& node : text_body.children) {
        const xml::Element* paragraph = node.element();
        if (!paragraph || xml::local_name(paragraph->name) != "p") continue;
        ParagraphInfo info;
        info.text = paragraph_text(*paragraph);
        info.size_pt = first_size(*paragraph);
        if (const xml::Element* properties = paragraph->child("pPr")) {
            const auto level = properties->attr_i64("lvl");
            if (level && *level >= 0 && *level <= std::numeric_limits<std::uint32_t>::max())
                info.level = static_cast<std::uint32_t>(*level);
            info.bullet = bullet_of(*properties);
        }
        paragraphs.push_back(std::move(info));
    }
    return paragraphs;
}

}  // namespace pptx::text
